#!/bin/bash
# Runs each built fuzzer on its seed set: a fixed number of runs (first
# argument, default 20000), each fuzzer for at most a time limit (second
# argument, default 180 seconds), so fuzzers whose inputs run slowly keep
# the whole run bounded. For a longer local session give larger figures,
# e.g. scripts/fuzz.sh 5000000 3600, or run one fuzzer by hand.
#
# A fuzzer fails when it ends with an error or when its output holds any
# sanitizer report (also one a fuzzer printed and went on after); the
# failure shows the report. ZEL_FUZZ_BIN and ZEL_FUZZ_WORK may name other
# folders for the fuzzers and for their corpora and logs.
set -euo pipefail
ZEL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${1:-20000}
SECONDS_EACH=${2:-180}
BIN=${ZEL_FUZZ_BIN:-$ZEL_ROOT/build/fuzz/fuzz}
WORK=${ZEL_FUZZ_WORK:-$ZEL_ROOT/build/fuzz}
# The first line of every sanitizer report.
REPORT='runtime error:|ERROR: (Address|Leak|Memory|Thread|UndefinedBehavior)Sanitizer|WARNING: (Address|Leak|Memory|Thread)Sanitizer|SUMMARY: [A-Za-z]*Sanitizer'

# Shows the first report of a log (with what follows it), or else its end.
show_failure() {
  local log=$1 first
  first=$(grep -n -m1 -E "$REPORT" "$log" | cut -d: -f1 || true)
  if [ -n "$first" ]; then
    sed -n "$((first > 5 ? first - 5 : 1)),$((first + 60))p" "$log"
  else
    tail -40 "$log"
  fi
}

shopt -s nullglob
found=0
for f in "$BIN"/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  seeds=$ZEL_ROOT/fuzz/seeds/$name
  corpus=$WORK/corpus/$name
  log=$WORK/$name.log
  mkdir -p "$corpus"
  args=("$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  echo "fuzz: $name, $RUNS runs or $SECONDS_EACH s"
  status=0
  "$f" -runs="$RUNS" -max_total_time="$SECONDS_EACH" -max_len=65536 -timeout=10 -rss_limit_mb=2048 "${args[@]}" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ] || grep -q -E "$REPORT" "$log"; then
    show_failure "$log"
    echo "fuzz: $name FAILED (exit code $status; log $log)"
    exit 1
  fi
  found=$((found + 1))
done
echo "fuzz: $found fuzzers ran clean"
