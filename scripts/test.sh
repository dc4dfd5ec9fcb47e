#!/bin/bash
# Runs every test: native with AddressSanitizer and UBSan, the fuzzers for a
# short fixed number of runs, the x86_64 Windows build under Wine with its own
# display and sound server, and the i686 build (compiled and linked only:
# these machines cannot execute 32-bit code).
set -euo pipefail
ZEL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ZEL_ROOT"
JOBS=$(nproc)

"$ZEL_ROOT/scripts/setup.sh"

step() { echo; echo "==== $*"; }

step "native build with sanitizers"
cmake --preset native-san >/dev/null
cmake --build --preset native-san -j "$JOBS"
step "native tests"
ctest --preset native-san -j "$JOBS"

step "fuzzers (short run)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$JOBS"
"$ZEL_ROOT/scripts/fuzz.sh" "${ZEL_FUZZ_RUNS:-20000}"

step "i686 build (compile and link only)"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$JOBS"

step "x86_64 build"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$JOBS"
step "x86_64 tests under Wine"
source "$ZEL_ROOT/scripts/test-env.sh"
zel_env_start
ctest --preset win64

echo
echo "==== all tests passed"
