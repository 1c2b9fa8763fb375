#!/usr/bin/env bash
# The main job on a fresh machine: installs what is missing, builds, starts the device simulator,
# points the library's configuration at it and walks through a device session on the command line.
#   KEL_BUILD_DIR  build folder (default: build-run)
#   KEL_SIM_PORT   UDP port of the simulated module on 127.0.0.1 (default: 10001)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/deps.sh
build="${KEL_BUILD_DIR:-build-run}"
port="${KEL_SIM_PORT:-10001}"
cmake -S . -B "$build" -DKEL_WERROR=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target KelDll ostrel-sim kel-walkthrough

out="$build/ostrel-sim.out"
"$build/sim/ostrel-sim" --xport "127.0.0.1:$port" --print-cfg --enum-timeout 100 --enum-retry 1 >"$out" &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q "^XPort=ON" "$out" 2>/dev/null && break
  kill -0 "$sim" 2>/dev/null || { cat "$out"; echo "the simulator did not start"; exit 1; }
  sleep 0.1
done
sed -n '1,/^$/p' "$out" | sed '/^$/d'
# The library loads Kel.cfg from its own folder.
sed '1,/^$/d' "$out" >"$build/lib/Kel.cfg"
echo "Kel.cfg written to $build/lib/Kel.cfg"
"$build/demo/cli/kel-walkthrough" "$build/lib/libKelDll.so"
