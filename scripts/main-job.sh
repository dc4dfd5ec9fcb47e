#!/bin/bash
# The main job: compresses the built-in test scene into a Vexo file with the
# encoder library, decodes it again (reporting size and picture quality) and
# prints what the decoder reads from its header and frame index.
set -euo pipefail
ZEL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ZEL_ROOT"
"$ZEL_ROOT/scripts/setup.sh"
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" >/dev/null
OUT=$ZEL_ROOT/build/main-job
mkdir -p "$OUT"
"$ZEL_ROOT/build/native/vexo_encode_example" --scene tour --size 320x240 --frames 90 "$OUT/tour.vxo"
"$ZEL_ROOT/build/native/vexoinfo" "$OUT/tour.vxo" | head -16
