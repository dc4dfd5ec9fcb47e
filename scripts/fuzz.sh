#!/bin/bash
# Runs each built fuzzer on its seed set: a fixed number of runs (first
# argument, default 20000). For a longer local session give a larger count,
# e.g. scripts/fuzz.sh 5000000, or run one fuzzer by hand with -max_total_time.
set -euo pipefail
ZEL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${1:-20000}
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
  echo "fuzz: $name, $RUNS runs"
  "$f" -runs="$RUNS" -max_len=65536 -timeout=10 -rss_limit_mb=2048 "${args[@]}" >"$ZEL_ROOT/build/fuzz/$name.log" 2>&1 || {
    tail -40 "$ZEL_ROOT/build/fuzz/$name.log"; echo "fuzz: $name FAILED"; exit 1; }
  found=$((found + 1))
done
echo "fuzz: $found fuzzers ran clean"
