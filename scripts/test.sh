#!/bin/bash
# Runs every test: native with AddressSanitizer and UBSan, native with
# ThreadSanitizer, the portable core as 32-bit Linux code (directly or under
# qemu-i386), the fuzzers for a short fixed number of runs, the x86_64
# Windows build under Wine with its own display and sound server, and the
# i686 build under 32-bit Wine where the machine runs 32-bit code (elsewhere
# it is built and the skip is reported; where they run, the programs
# driven from outside run in the i686 build only). Builds print one line when they
# succeed and their errors when they fail (whole logs in build/logs); tests
# show their progress; the tests that were skipped are listed with their
# reasons at the end. ZEL_JOBS sets the parallel build jobs (default: the
# processor count); the Wine suites run in ZEL_WINE_SLOTS slots side by
# side (default: the processor count, at least 2 and at most 6), each slot
# with a display, sound server and Wine prefixes of its own. ZEL_NO_32BIT=1
# takes the path of a machine whose kernel runs no 32-bit code on any
# machine: the 32-bit Linux tests under qemu-i386, every Wine test (the
# programs driven from outside too) in the x86_64 build, the i686 suites
# skipped with that reason. CI takes whichever path its machine has, so a
# change is run both ways before it is submitted.
set -euo pipefail
ZEL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ZEL_ROOT"
source "$ZEL_ROOT/scripts/steps.sh"
WINE_SLOTS=${ZEL_WINE_SLOTS:-$ZEL_JOBS}
[ "$WINE_SLOTS" -ge 2 ] || WINE_SLOTS=2
[ "$WINE_SLOTS" -le 6 ] || WINE_SLOTS=6

zel_step "setup"
"$ZEL_ROOT/scripts/setup.sh"

zel_step "native build with AddressSanitizer and UBSan"
zel_build native-san
zel_step "native tests with AddressSanitizer and UBSan"
zel_tests native-san -j "$ZEL_JOBS"

zel_step "native build with ThreadSanitizer (the tests of threaded code)"
zel_build native-tsan zel_tests
zel_step "native tests with ThreadSanitizer"
zel_tests native-tsan -j "$ZEL_JOBS"

zel_step "32-bit Linux build (-m32; the tests of what 32-bit code does differently)"
zel_build native-m32 zel_tests check_twins
zel_step "32-bit Linux tests ($(if "$ZEL_ROOT/scripts/i386-probe.sh" >/dev/null; then echo directly; else echo under qemu-i386; fi))"
zel_tests native-m32 -j "$ZEL_JOBS"

zel_step "fuzzers (short run)"
zel_build fuzz zel_fuzzers
"$ZEL_ROOT/scripts/fuzz.sh" "${ZEL_FUZZ_RUNS:-20000}"

zel_step "i686 build with its tests"
zel_build win32

# The i686 tests need a kernel that runs 32-bit code: say so when it cannot.
# Where they run, they run the programs driven from outside (the player,
# the front end and its dialogs: the same code in both builds, most of a
# Wine run), and the x86_64 run leaves those to them but for the tests
# that expect what the build gives (tests/CMakeLists.txt, label "programs").
I686_SKIPPED=""
X86_64_LEAVES=()
if why=$("$ZEL_ROOT/scripts/i386-probe.sh"); then
  X86_64_LEAVES=(-LE programs)
fi

zel_step "x86_64 build"
zel_build win64
zel_step "x86_64 tests under Wine${X86_64_LEAVES:+ (the programs driven from outside: in the i686 run)}"
source "$ZEL_ROOT/scripts/test-env.sh"
zel_env_start --slots "$WINE_SLOTS"
zel_tests win64 -j "$WINE_SLOTS" "${X86_64_LEAVES[@]}"

if [ ${#X86_64_LEAVES[@]} -gt 0 ]; then
  zel_step "i686 tests under 32-bit Wine"
  zel_env_wine32
  zel_tests win32 -j "$WINE_SLOTS"
else
  I686_SKIPPED=" except the i686 tests under 32-bit Wine: $why"
  zel_step "i686 tests under 32-bit Wine SKIPPED: $why"
fi

zel_summary
echo "==== all tests passed$I686_SKIPPED [$(zel_clock)]"
