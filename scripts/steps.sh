# Sourced by test.sh and main-job.sh: the steps of a run, each saying what
# it does. A build or test run writes everything it prints into a log file
# under build/logs and shows it only when it fails; test runs show their
# progress, and the tests that were skipped are listed, with why, at the end.
#
#   zel_step "what comes now"           a heading with the time so far
#   zel_build PRESET [TARGET...]        configure and build one preset
#   zel_tests PRESET [CTEST ARGS...]    run its tests (ctest)
#   zel_logged NAME COMMAND...          any other command, logged as NAME
#   zel_summary                         the closing lines of the run
ZEL_ROOT=${ZEL_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
ZEL_LOGS=${ZEL_LOGS:-$ZEL_ROOT/build/logs}
ZEL_JOBS=${ZEL_JOBS:-$(nproc)}
ZEL_RUN_START=$SECONDS
mkdir -p "$ZEL_LOGS"
rm -f "$ZEL_LOGS"/*.skipped "$ZEL_LOGS"/*.counts

zel_clock() {
  local s=$((SECONDS - ${1:-$ZEL_RUN_START}))
  printf '%d:%02d' $((s / 60)) $((s % 60))
}

zel_step() {
  echo
  echo "==== $* [$(zel_clock)]"
}

# Shows why a logged command failed: a build's failing commands with their
# messages (ninja marks them with "FAILED:"), otherwise the end of the log.
zel_show_failure() {
  local log=$1
  echo "---- from $log:"
  if grep -q '^FAILED: ' "$log"; then
    sed -n '/^FAILED: /,$p' "$log" | grep -v '^\[[0-9]*/[0-9]*\] ' | head -150
  else
    tail -60 "$log"
  fi
  echo "----"
}

zel_logged() {
  local name=$1
  shift
  local log=$ZEL_LOGS/$name.log
  if ! "$@" >"$log" 2>&1; then
    zel_show_failure "$log"
    echo "FAILED: $name (log: $log)"
    return 1
  fi
}

zel_build() {
  local preset=$1
  shift
  local start=$SECONDS targets=()
  local t
  for t in "$@"; do targets+=(--target "$t"); done
  zel_logged "$preset-configure" cmake --preset "$preset" || return 1
  zel_logged "$preset-build" cmake --build --preset "$preset" -j "$ZEL_JOBS" "${targets[@]}" || return 1
  local steps
  steps=$(grep -c '^\[[0-9]*/[0-9]*\] ' "$ZEL_LOGS/$preset-build.log" || true)
  if [ "$steps" -gt 0 ]; then
    echo "  $preset: built${*:+ $*} ($steps steps, $(zel_clock "$start"))"
  else
    echo "  $preset: up to date${*:+ ($*)}"
  fi
}

# Prints ctest's lines without the dot padding and the "Start" lines; with
# many entries, passed ones only as a count every tenth of the run. Lines
# of tests that did not pass, their output and ctest's summary always show.
zel_ctest_filter() {
  awk -v label="$1" '
    function clock(s) { s = systime() - t0; return sprintf("%d:%02d", int(s / 60), s % 60) }
    BEGIN { t0 = systime(); step = 0; next_at = 0 }
    /^Test project / || /^ *Start +[0-9]+: / || /^$/ { next }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
      split($1, k, "/"); done = k[1] + 0; total = k[2] + 0
      line = $0
      sub(/ +\.+ */, "  ", line); sub(/ *\.+\*\*\*/, "  ***", line)
      if (step == 0) step = total > 60 ? int((total + 9) / 10) : 1
      if (line ~ /  Passed /) {
        if (step == 1) print line
        else if (done >= next_at || done == total) {
          printf "  %s: %d of %d done [%s]\n", label, done, total, clock()
          next_at = done + step
        }
      } else print line
      fflush(); next
    }
    { print; fflush() }'
}

# Collects from ctest's log of the last run of a preset the tests that
# GoogleTest skipped, with the reason each gave, and the test counts.
zel_collect_tests() {
  local preset=$1
  local log=$ZEL_ROOT/build/$preset/Testing/Temporary/LastTest.log
  [ -f "$log" ] || return 0
  tr -d '\r' <"$log" | awk -v preset="$preset" -v skipped="$ZEL_LOGS/$preset.skipped" -v counts="$ZEL_LOGS/$preset.counts" '
    /^\[ RUN      \] / { name = $4; reason = ""; inskip = 0; next }
    /: Skipped$/ { inskip = 1; next }
    /^\[  SKIPPED \] .* \([0-9]+ ms\)$/ {
      gsub(/^ +| +$/, "", reason)
      printf "  [%s] %s: %s\n", preset, $4, reason == "" ? "(no reason given)" : reason >> skipped
      s++; inskip = 0; next
    }
    /^\[       OK \] .* \([0-9]+ ms\)$/ { p++; next }
    /^\[  FAILED  \] .* \([0-9]+ ms\)$/ { f++; next }
    inskip && NF { reason = reason (reason == "" ? "" : " ") $0 }
    END { printf "%d %d %d\n", p, f, s > counts }'
}

zel_tests() {
  local preset=$1
  shift
  local log=$ZEL_LOGS/$preset-tests.log rc
  set +e
  ctest --preset "$preset" --output-on-failure "$@" 2>&1 | tee "$log" | zel_ctest_filter "$preset tests"
  rc=${PIPESTATUS[0]}
  set -e
  zel_collect_tests "$preset"
  if [ "$rc" -ne 0 ]; then
    echo "FAILED: $preset tests (log: $log; each test's whole output: build/$preset/Testing/Temporary/LastTest.log)"
  fi
  return "$rc"
}

# The skipped tests with their reasons, and the counts of every test run
# (GoogleTest's tests, not ctest's entries).
zel_summary() {
  local p=0 f=0 s=0 a b c file
  for file in "$ZEL_LOGS"/*.counts; do
    [ -f "$file" ] || continue
    read -r a b c <"$file"
    p=$((p + a)) f=$((f + b)) s=$((s + c))
  done
  if compgen -G "$ZEL_LOGS/*.skipped" >/dev/null; then
    zel_step "skipped tests"
    cat "$ZEL_LOGS"/*.skipped
  fi
  echo
  echo "tests: $p passed, $f failed, $s skipped"
}
