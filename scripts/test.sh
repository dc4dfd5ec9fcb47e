#!/bin/bash
# Runs every test: native with AddressSanitizer and UBSan, the portable core
# as 32-bit Linux code (directly or under qemu-i386), the fuzzers for a
# short fixed number of runs, the x86_64 Windows build under Wine with its own
# display and sound server, and the i686 build under 32-bit Wine where the
# machine runs 32-bit code (elsewhere it is built and the skip is reported).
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

step "32-bit Linux build (-m32)"
cmake --preset native-m32 >/dev/null
cmake --build --preset native-m32 -j "$JOBS"
step "32-bit Linux tests ($(if "$ZEL_ROOT/scripts/i386-probe.sh" >/dev/null; then echo directly; else echo under qemu-i386; fi))"
ctest --preset native-m32 -j "$JOBS"

step "fuzzers (short run)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$JOBS"
"$ZEL_ROOT/scripts/fuzz.sh" "${ZEL_FUZZ_RUNS:-20000}"

step "i686 build with its tests"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$JOBS"

step "x86_64 build"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$JOBS"
step "x86_64 tests under Wine"
source "$ZEL_ROOT/scripts/test-env.sh"
zel_env_start
ctest --preset win64

# The i686 tests need a kernel that runs 32-bit code: say so when it cannot.
I686_SKIPPED=""
if why=$("$ZEL_ROOT/scripts/i386-probe.sh"); then
  step "i686 tests under 32-bit Wine"
  zel_env_wine32
  ctest --preset win32
else
  I686_SKIPPED=" except the i686 tests under 32-bit Wine: $why"
  echo
  echo "==== i686 tests under 32-bit Wine SKIPPED: $why"
fi

echo
echo "==== all tests passed$I686_SKIPPED"
