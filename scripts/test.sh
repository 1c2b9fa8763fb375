#!/usr/bin/env bash
# Sets up and runs every test: installs what is missing, configures, builds, runs CTest.
#   KEL_BUILD_DIR  build folder (default: build)
#   KEL_SANITIZE   sanitizers to build with, e.g. address,undefined or thread (default: none)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/deps.sh
build="${KEL_BUILD_DIR:-build}"
jobs="$(nproc)"
cmake -S . -B "$build" -DKEL_WERROR=ON -DKEL_SANITIZE="${KEL_SANITIZE:-}" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
