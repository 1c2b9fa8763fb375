#!/usr/bin/env bash
# Installs the keldll package as a user does, into a venv on Debian's own Python (whose
# setuptools, wheel and pytest are Debian packages; no package index is reached), and runs its
# tests against the simulator. pytest finding no tests fails the run.
#   run_pytest.sh <work folder> <package folder> <tests folder> <libKelDll> <ostrel-sim>
#                 <C++ compiler> [sanitizers]
set -euo pipefail
work="$1" package="$2" tests="$3" library="$4" simulator="$5" compiler="$6" sanitize="${7:-}"
python=/usr/bin/python3

rm -rf "$work"
mkdir -p "$work"
# pip builds in the folder it installs from: a copy keeps the source tree clean.
cp -r "$package" "$work/package"
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --no-index --no-build-isolation --no-deps \
  "$work/package"

export KELDLL_LIBRARY="$library" OSTREL_SIM="$simulator" KELDLL_TEST_VENV="$work/venv"
# A sanitized library needs its sanitizer's run time loaded before anything else in Python.
case "$sanitize" in
  *address*)
    export LD_PRELOAD="$("$compiler" -print-file-name=libasan.so)"
    # Python keeps its objects to the end and the simulator runs apart: no leak report.
    export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" ;;
  *thread*)
    export LD_PRELOAD="$("$compiler" -print-file-name=libtsan.so)" ;;
esac
cd "$work"  # away from the source, so that the installed package is the one imported
status=0
"$work/venv/bin/python" -m pytest -p no:cacheprovider -v "$tests" || status=$?
[ "$status" -ne 5 ] || { echo "pytest collected no tests"; exit 1; }
exit "$status"
