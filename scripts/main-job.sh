#!/bin/bash
# The main job: compresses the built-in test scene into a Vexo file with the
# encoder library, prints what the decoder reads from its header and frame
# index, and plays the file with vexoplay.exe under Wine: in a window on the
# user's display when there is one, otherwise on a private virtual display,
# from which a screenshot of a playing frame is saved.
#   main-job.sh          plays with the x86_64 player (wine64)
#   main-job.sh --i686   plays with the i686 player (32-bit Wine; only where
#                        the machine runs 32-bit code)
set -euo pipefail
ZEL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ZEL_ROOT"
PLAYER_PRESET=win64
PLAYER_NAME="x86_64 Windows"
WINE_RUN=("$ZEL_ROOT/scripts/wine-run.sh")
if [ "${1:-}" = "--i686" ]; then
  PLAYER_PRESET=win32
  PLAYER_NAME="i686 Windows"
  WINE_RUN=("$ZEL_ROOT/scripts/wine-run.sh" --win32)
elif [ $# -gt 0 ]; then
  echo "usage: main-job.sh [--i686]" >&2
  exit 2
fi
source "$ZEL_ROOT/scripts/steps.sh"
"$ZEL_ROOT/scripts/setup.sh"
if [ "$PLAYER_PRESET" = win32 ] && ! why=$("$ZEL_ROOT/scripts/i386-probe.sh"); then
  echo "main-job: cannot play with the i686 player: $why" >&2
  exit 1
fi
echo "main-job: building the encoder example and vexoinfo (native; log in build/logs)"
zel_build native vexo_encode_example vexoinfo
OUT=$ZEL_ROOT/build/main-job
mkdir -p "$OUT"
echo "main-job: compressing the tour scene"
"$ZEL_ROOT/build/native/vexo_encode_example" --scene tour --size 320x240 --frames 90 "$OUT/tour.vxo"
"$ZEL_ROOT/build/native/vexoinfo" "$OUT/tour.vxo" | head -16

echo "main-job: building the player vexoplay.exe ($PLAYER_NAME)"
zel_build "$PLAYER_PRESET" vexoplay
source "$ZEL_ROOT/scripts/test-env.sh"
zel_env_start --use-display
PLAYER_PREFIX=$WINEPREFIX
if [ "$PLAYER_PRESET" = win32 ]; then
  zel_env_wine32
  PLAYER_PREFIX=$ZEL_WINEPREFIX32
fi
# The player suggests a look for updates when the front end lies beside it
# and the last look is old: mark today's as done.
WIN_INI=$PLAYER_PREFIX/drive_c/windows/win.ini
touch "$WIN_INI"
sed -i '/^LastVersionCheckDate=/d' "$WIN_INI"
if grep -q '^\[ZEL Video Tools\]' "$WIN_INI"; then
  sed -i "s/^\[ZEL Video Tools\]\r\?$/&\nLastVersionCheckDate=$(date +%F)\r/" "$WIN_INI"
else
  printf '\r\n[ZEL Video Tools]\r\nLastVersionCheckDate=%s\r\n' "$(date +%F)" >>"$WIN_INI"
fi

PLAYER=$ZEL_ROOT/build/$PLAYER_PRESET/vexoplay.exe
# Windows programs take Windows names: a leading "/" would be a switch.
VIDEO="Z:${OUT//\//\\}\\tour.vxo"
if [ "$ZEL_ENV_XVFB" = 1 ]; then
  echo "main-job: no display here; playing on a virtual display"
  timeout 120 "${WINE_RUN[@]}" "$PLAYER" "$VIDEO" /L2 &
  player=$!
  sleep 4
  import -window root -display "$DISPLAY" "$OUT/tour-playing.png"
  echo "main-job: screenshot of the playing video in $OUT/tour-playing.png"
  wait "$player"
else
  "${WINE_RUN[@]}" "$PLAYER" "$VIDEO" /S
fi
