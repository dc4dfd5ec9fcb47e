#!/bin/bash
# The main job: makes a sample Vexo file and opens it again, printing what
# the decoder reads from its header, track tables and frame index.
set -euo pipefail
ZEL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ZEL_ROOT"
"$ZEL_ROOT/scripts/setup.sh"
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" >/dev/null
OUT=$ZEL_ROOT/build/main-job
mkdir -p "$OUT"
"$ZEL_ROOT/build/native/vexoinfo" --make-sample "$OUT/sample.vxo"
"$ZEL_ROOT/build/native/vexoinfo" "$OUT/sample.vxo"
