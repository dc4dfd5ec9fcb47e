#!/bin/bash
# The main job: compresses the built-in test scene into a Vexo file with the
# encoder library, prints what the decoder reads from its header and frame
# index, and plays the file with vexoplay.exe under Wine: in a window on the
# user's display when there is one, otherwise on a private virtual display,
# from which a screenshot of a playing frame is saved.
set -euo pipefail
ZEL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ZEL_ROOT"
source "$ZEL_ROOT/scripts/steps.sh"
"$ZEL_ROOT/scripts/setup.sh"
echo "main-job: building the encoder example and vexoinfo (native; log in build/logs)"
zel_build native vexo_encode_example vexoinfo
OUT=$ZEL_ROOT/build/main-job
mkdir -p "$OUT"
echo "main-job: compressing the tour scene"
"$ZEL_ROOT/build/native/vexo_encode_example" --scene tour --size 320x240 --frames 90 "$OUT/tour.vxo"
"$ZEL_ROOT/build/native/vexoinfo" "$OUT/tour.vxo" | head -16

echo "main-job: building the player vexoplay.exe (x86_64 Windows)"
zel_build win64 vexoplay
source "$ZEL_ROOT/scripts/test-env.sh"
zel_env_start --use-display
# The player suggests a look for updates when the front end lies beside it
# and the last look is old: mark today's as done.
WIN_INI=$WINEPREFIX/drive_c/windows/win.ini
touch "$WIN_INI"
sed -i '/^LastVersionCheckDate=/d' "$WIN_INI"
if grep -q '^\[ZEL Video Tools\]' "$WIN_INI"; then
  sed -i "s/^\[ZEL Video Tools\]\r\?$/&\nLastVersionCheckDate=$(date +%F)\r/" "$WIN_INI"
else
  printf '\r\n[ZEL Video Tools]\r\nLastVersionCheckDate=%s\r\n' "$(date +%F)" >>"$WIN_INI"
fi

PLAYER=$ZEL_ROOT/build/win64/vexoplay.exe
# Windows programs take Windows names: a leading "/" would be a switch.
VIDEO="Z:${OUT//\//\\}\\tour.vxo"
if [ "$ZEL_ENV_XVFB" = 1 ]; then
  echo "main-job: no display here; playing on a virtual display"
  timeout 120 "$ZEL_ROOT/scripts/wine-run.sh" "$PLAYER" "$VIDEO" /L2 &
  player=$!
  sleep 4
  import -window root -display "$DISPLAY" "$OUT/tour-playing.png"
  echo "main-job: screenshot of the playing video in $OUT/tour-playing.png"
  wait "$player"
else
  "$ZEL_ROOT/scripts/wine-run.sh" "$PLAYER" "$VIDEO" /S
fi
