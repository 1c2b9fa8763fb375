#!/usr/bin/env bash
# Builds the Debian package with CPack, unpacks it into a scratch root with dpkg -x, and checks
# its files, its library's name and that every library the installed libKelDll.so.1 needs is found.
#   check_debian_package.sh <build folder> <package file name>
set -euo pipefail
build="$1" name="$2"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kel-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# CPack first brings the build up to date ("preinstall"); when the tests run it is.
cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" ||
  { cat "$scratch/cpack.log"; exit 1; }
deb="$scratch/out/$name"
[ -f "$deb" ] || { echo "no $name:"; ls "$scratch/out"; exit 1; }
dpkg -x "$deb" "$scratch/root"
files=$(cd "$scratch/root" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
echo "$files"

status=0
lib=$(echo "$files" | grep '/libKelDll\.so\.1$' || true)
[ -n "$lib" ] || { echo "no libKelDll.so.1"; exit 1; }
libdir=$(dirname "$lib")
for want in "$libdir/libKelDll.so" "$libdir/libKelDll.so.1.20.0" "$libdir/libKelSetupApi.so" \
  usr/include/KelDll.h "$libdir/pkgconfig/keldll.pc" "$libdir/cmake/KelDll/KelDllConfig.cmake" \
  "$libdir/cmake/KelDll/KelDllConfigVersion.cmake" "$libdir/cmake/KelDll/KelDllTargets.cmake" \
  usr/bin/ostrel-sim; do
  echo "$files" | grep -qxF "$want" || { echo "missing: $want"; status=1; }
done
# The demo needs Qt, which the package does not depend on; everything lies under /usr.
if echo "$files" | grep -E 'KelDll_Demo|^[^u]|^u[^s]'; then
  echo "files that do not belong in the package (above)"
  status=1
fi

soname=$(objdump -p "$scratch/root/$lib" | awk '$1=="SONAME"{print $2}')
[ "$soname" = "libKelDll.so.1" ] || { echo "SONAME $soname"; status=1; }
ldd "$scratch/root/$lib" | tee "$scratch/ldd.out"
if grep -q 'not found' "$scratch/ldd.out"; then
  echo "libraries of libKelDll.so.1 not found"
  status=1
fi
dpkg-deb -f "$deb" Package Version Architecture Depends
exit $status
