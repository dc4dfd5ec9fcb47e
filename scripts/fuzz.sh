#!/bin/bash
# Runs each built fuzzer on its seed set: a fixed number of runs (first
# argument, default 20000), each fuzzer for at most a time limit (second
# argument, default 180 seconds), so fuzzers whose inputs run slowly keep
# the whole run bounded. For a longer local session give larger figures,
# e.g. scripts/fuzz.sh 5000000 3600, or run one fuzzer by hand.
set -euo pipefail
ZEL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${1:-20000}
SECONDS_EACH=${2:-180}
BIN=$ZEL_ROOT/build/fuzz/fuzz
shopt -s nullglob
found=0
for f in "$BIN"/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  seeds=$ZEL_ROOT/fuzz/seeds/$name
  corpus=$ZEL_ROOT/build/fuzz/corpus/$name
  mkdir -p "$corpus"
  args=("$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  echo "fuzz: $name, $RUNS runs or $SECONDS_EACH s"
  "$f" -runs="$RUNS" -max_total_time="$SECONDS_EACH" -max_len=65536 -timeout=10 -rss_limit_mb=2048 "${args[@]}" >"$ZEL_ROOT/build/fuzz/$name.log" 2>&1 || {
    tail -40 "$ZEL_ROOT/build/fuzz/$name.log"; echo "fuzz: $name FAILED"; exit 1; }
  found=$((found + 1))
done
echo "fuzz: $found fuzzers ran clean"
