#!/usr/bin/env bash
# The main job on a fresh machine: installs what is missing, builds, starts the device simulator,
# writes the Kel.cfg beside the library that points at it, and runs the demo window KelDll_Demo.
# Closing the window stops the simulator. Without a display it says so in one line and runs the
# same device session on the command line instead (kelctl demo).
#   KEL_BUILD_DIR  build folder (default: build-run)
#   KEL_SIM_PORT   UDP port of the simulated module on 127.0.0.1 (default: 10001)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/deps.sh
build="${KEL_BUILD_DIR:-build-run}"
port="${KEL_SIM_PORT:-10001}"
cmake -S . -B "$build" -DKEL_WERROR=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target KelDll KelDll_Demo ostrel-sim kelctl

# The demo's folder: KelDll_Demo, libKelDll.so and Kel.cfg side by side.
folder="$build/demo/bin"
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
sed '1,/^$/d' "$out" >"$folder/Kel.cfg"
echo "Kel.cfg written to $folder/Kel.cfg"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting $folder/KelDll_Demo (click Connect; closing the window stops the simulator)"
  "$folder/KelDll_Demo"
else
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the same session with kelctl demo instead of KelDll_Demo."
  "$build/tools/kelctl/kelctl" --config "$folder/Kel.cfg" demo
fi
