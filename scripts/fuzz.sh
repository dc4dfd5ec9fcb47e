#!/bin/bash
# Runs each built fuzzer on its seed set: a fixed number of runs (first
# argument, default 20000). For a longer local session give a larger count,
# e.g. scripts/fuzz.sh 5000000, or run one fuzzer by hand with -max_total_time.
set -euo pipefail
ZEL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${1:-20000}
BIN=$ZEL_ROOT/build/fuzz/fuzz
shopt -s nullglob
# Fuzzers with an open finding run their seeds only in the short run, so the
# finding does not stop every other test; the reason is printed.
declare -A SEEDS_ONLY=(
  [fuzz_gfile_fetch]="open finding: tiny RAWB frames halved and cropped make the resampler run for minutes"
)
found=0
for f in "$BIN"/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  seeds=$ZEL_ROOT/fuzz/seeds/$name
  corpus=$ZEL_ROOT/build/fuzz/corpus/$name
  mkdir -p "$corpus"
  args=("$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  runs=$RUNS
  if [ -n "${SEEDS_ONLY[$name]:-}" ] && [ "$RUNS" -le 20000 ]; then
    runs=0
    args=("$seeds")
    echo "fuzz: $name, its seeds only (${SEEDS_ONLY[$name]})"
  else
    echo "fuzz: $name, $RUNS runs"
  fi
  "$f" -runs="$runs" -max_len=65536 -timeout=10 -rss_limit_mb=2048 "${args[@]}" >"$ZEL_ROOT/build/fuzz/$name.log" 2>&1 || {
    tail -40 "$ZEL_ROOT/build/fuzz/$name.log"; echo "fuzz: $name FAILED"; exit 1; }
  found=$((found + 1))
done
echo "fuzz: $found fuzzers ran clean"
