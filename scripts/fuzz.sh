#!/bin/bash
# Runs each built fuzzer on its seed set (every seed runs first), then for a
# fixed number of runs (first argument, default 20000) or at most a time
# limit (second argument), so fuzzers whose inputs run slowly keep the
# whole run bounded. Without a time limit each fuzzer gets its share of
# the run's time, ZEL_FUZZ_BUDGET seconds (default 150) over the fuzzers
# ZEL_JOBS at a time (default: the processor count), from 15 to 180
# seconds. For a longer local session give larger figures, e.g.
# scripts/fuzz.sh 5000000 3600, or run one fuzzer by hand.
#
# Prints one line per fuzzer in the order of their names, with the runs it
# did and the seconds it took. A fuzzer fails when it ends with an error or
# when its output holds any sanitizer report (also one a fuzzer printed and
# went on after); after the list, the first report of each failed fuzzer's
# log is shown and the script ends non-zero. ZEL_FUZZ_BIN and ZEL_FUZZ_WORK
# may name other folders for the fuzzers and for their corpora, logs and
# crash inputs.
set -euo pipefail
ZEL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${1:-20000}
SECONDS_EACH=${2:-}
JOBS=${ZEL_JOBS:-$(nproc)}
BUDGET=${ZEL_FUZZ_BUDGET:-150}
BIN=${ZEL_FUZZ_BIN:-$ZEL_ROOT/build/fuzz/fuzz}
WORK=${ZEL_FUZZ_WORK:-$ZEL_ROOT/build/fuzz}
# The first line of every sanitizer report.
REPORT='runtime error:|ERROR: (Address|Leak|Memory|Thread|UndefinedBehavior)Sanitizer|WARNING: (Address|Leak|Memory|Thread)Sanitizer|SUMMARY: [A-Za-z]*Sanitizer'

if ! [[ $JOBS =~ ^[0-9]+$ ]] || [ "$JOBS" -lt 1 ]; then
  echo "fuzz: ZEL_JOBS must be a whole number of at least 1, not '$JOBS'" >&2
  exit 2
fi
if ! [[ $BUDGET =~ ^[0-9]+$ ]] || [ "$BUDGET" -lt 1 ]; then
  echo "fuzz: ZEL_FUZZ_BUDGET must be a whole number of seconds, not '$BUDGET'" >&2
  exit 2
fi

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

# The runs a fuzzer did, from its final statistics, its closing line or,
# when it stopped early, its last progress line.
runs_done() {
  local log=$1 runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -1)
  [ -n "$runs" ] || runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -1)
  [ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9]*\)[[:space:]].*/\1/p' "$log" | tail -1)
  echo "${runs:-0}"
}

# Runs one fuzzer; writes its exit code and seconds to its result file last,
# so the file's presence tells that the fuzzer has ended.
run_fuzzer() {
  local f=$1 name seeds corpus log start status=0
  name=$(basename "$f")
  seeds=$ZEL_ROOT/fuzz/seeds/$name
  corpus=$WORK/corpus/$name
  log=$WORK/$name.log
  local args=("$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  start=$(date +%s)
  "$f" -runs="$RUNS" -max_total_time="$SECONDS_EACH" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$WORK/$name-" "${args[@]}" >"$log" 2>&1 || status=$?
  echo "$status $(($(date +%s) - start))" >"$WORK/$name.result.part"
  mv "$WORK/$name.result.part" "$WORK/$name.result"
}

shopt -s nullglob
names=()
for f in "$BIN"/fuzz_*; do
  [ -x "$f" ] && names+=("$(basename "$f")")
done
if [ -z "$SECONDS_EACH" ]; then
  SECONDS_EACH=$((BUDGET * JOBS / (${#names[@]} > 0 ? ${#names[@]} : 1)))
  [ "$SECONDS_EACH" -ge 15 ] || SECONDS_EACH=15
  [ "$SECONDS_EACH" -le 180 ] || SECONDS_EACH=180
fi
mkdir -p "$WORK"
for name in "${names[@]}"; do
  mkdir -p "$WORK/corpus/$name"
  rm -f "$WORK/$name.result" "$WORK/$name.result.part"
done
echo "fuzz: ${#names[@]} fuzzers, $RUNS runs or $SECONDS_EACH s each, $JOBS at a time"

# An interrupted run takes its fuzzers with it.
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT

failed=()
shown=0
# Prints the lines of the fuzzers that have ended, in name order, up to the
# first one still running.
print_ended() {
  local name log status seconds runs
  while [ "$shown" -lt "${#names[@]}" ]; do
    name=${names[$shown]}
    log=$WORK/$name.log
    [ -f "$WORK/$name.result" ] || return 0
    read -r status seconds <"$WORK/$name.result"
    runs=$(runs_done "$log")
    if [ "$status" -ne 0 ] || grep -q -E "$REPORT" "$log"; then
      echo "fuzz: $name FAILED after $runs runs in $seconds s (exit code $status; log $log)"
      failed+=("$name")
    else
      echo "fuzz: $name ok, $runs runs in $seconds s"
    fi
    shown=$((shown + 1))
  done
}

for name in "${names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do
    wait -n || true
    print_ended
  done
  run_fuzzer "$BIN/$name" &
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do
  wait -n || true
  print_ended
done
wait
trap - EXIT
print_ended

if [ "${#failed[@]}" -gt 0 ]; then
  for name in "${failed[@]}"; do
    echo
    echo "fuzz: $name, first report of $WORK/$name.log:"
    show_failure "$WORK/$name.log"
  done
  echo "fuzz: ${#failed[@]} of ${#names[@]} fuzzers FAILED: ${failed[*]}"
  exit 1
fi
echo "fuzz: ${#names[@]} fuzzers ran clean"
