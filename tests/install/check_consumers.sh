#!/usr/bin/env bash
# Installs the build into a fresh prefix, builds the consumer program out of tree twice (CMake
# find_package and pkg-config) and runs both against the installed simulator. The installed
# library's folder holds no Kel.cfg, so the simulator's lines reach it through KEL_CONFIG.
#   check_consumers.sh <build folder> <source folder> <C compiler> [compile and link flags]
set -euo pipefail
build="$1" source="$2" cc="$3" flags="${4:-}"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kel-consumers.XXXXXX")
sim=""
cleanup() {
  [ -z "$sim" ] || { kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true; }
  rm -rf "$scratch"
}
trap cleanup EXIT
prefix="$scratch/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name libKelDll.so.1 -print -quit)")
[ -n "$libdir" ] && [ ! -e "$libdir/Kel.cfg" ] || { echo "no installed library, or a Kel.cfg beside it"; exit 1; }

# The simulator prints its modules, a blank line and the lines of Kel.cfg, the last EnumRetry.
coproc SIM { exec "$prefix/bin/ostrel-sim" --xport 127.0.0.1:0 --static-test --print-cfg; }
sim=$SIM_PID
blank=""
while IFS= read -r line <&"${SIM[0]}"; do
  [ -n "$blank" ] && echo "$line" >>"$scratch/Kel.cfg"
  [ -z "$line" ] && blank=yes
  case "$line" in EnumRetry=*) break ;; esac
done
grep -q '^EnumRetry=' "$scratch/Kel.cfg" 2>/dev/null || { echo "the simulator printed no Kel.cfg"; exit 1; }
export KEL_CONFIG="$scratch/Kel.cfg"

echo "kelctl, installed with the library:"
env -u LD_LIBRARY_PATH "$prefix/bin/kelctl" list

echo "CMake find_package:"
cmake -S "$source/consumer" -B "$scratch/cmake-build" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$scratch/cmake-build" >/dev/null
"$scratch/cmake-build/keldll_consumer"

echo "pkg-config --cflags --libs keldll:"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046,SC2086  # the flags are lists of words
"$cc" $flags -o "$scratch/pc-consumer" "$source/consumer/keldll_consumer.c" $(pkg-config --cflags --libs keldll)
LD_LIBRARY_PATH="$libdir" "$scratch/pc-consumer"
