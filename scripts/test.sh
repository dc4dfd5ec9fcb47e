#!/bin/bash
# Runs every test: native with AddressSanitizer and UBSan, native with
# ThreadSanitizer, the fuzzers for a short fixed number of runs, the i686
# build (compiled and linked only: these machines cannot execute 32-bit
# code) and the x86_64 Windows build under Wine with its own display and
# sound server. Builds print one line when they succeed and their errors
# when they fail (whole logs in build/logs); tests show their progress; the
# tests that were skipped are listed with their reasons at the end.
# ZEL_JOBS sets the parallel build jobs (default: the processor count).
set -euo pipefail
ZEL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ZEL_ROOT"
source "$ZEL_ROOT/scripts/steps.sh"
# Wine entries that use the display or the sound server wait for each
# other (resource locks); the rest share the processors.
WINE_JOBS=$((ZEL_JOBS / 2))
[ "$WINE_JOBS" -ge 1 ] || WINE_JOBS=1
[ "$WINE_JOBS" -le 4 ] || WINE_JOBS=4

zel_step "setup"
"$ZEL_ROOT/scripts/setup.sh"

zel_step "native build with AddressSanitizer and UBSan"
zel_build native-san
zel_step "native tests with AddressSanitizer and UBSan"
zel_tests native-san -j "$ZEL_JOBS"

zel_step "native build with ThreadSanitizer"
zel_build native-tsan
zel_step "native tests with ThreadSanitizer"
zel_tests native-tsan -j "$ZEL_JOBS"

zel_step "fuzzers (short run)"
zel_build fuzz
"$ZEL_ROOT/scripts/fuzz.sh" "${ZEL_FUZZ_RUNS:-20000}"

zel_step "i686 build (compile and link only)"
zel_build win32

zel_step "x86_64 build"
zel_build win64
zel_step "x86_64 tests under Wine"
source "$ZEL_ROOT/scripts/test-env.sh"
zel_env_start
zel_tests win64 -j "$WINE_JOBS"

zel_summary
echo "==== all tests passed [$(zel_clock)]"
