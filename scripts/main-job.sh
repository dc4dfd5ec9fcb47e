#!/bin/bash
# The main job: makes a short AVI with a sound track from the built-in test
# scene through the media framework's own output files, compresses that AVI
# with its sound into a Vexo file with vexo_encode_example, prints what the
# decoder reads from the file's header and frame index, and plays the file
# with vexoplay.exe under Wine: in a window on the user's display when there
# is one, otherwise on a private virtual display, from which a screenshot of
# a playing frame is saved. What the player sounds goes to a private sound
# server; it is recorded, and the job says how long the sound ran and
# whether it began with the first frame (whose span has a tone of its own).
#
# AVI input is read through Video for Windows, so the AVI is compressed by
# the Windows build of the example under Wine; every other input kind the
# native example reads itself.
#   main-job.sh          plays with the x86_64 player (wine64)
#   main-job.sh --i686   plays with the i686 player (32-bit Wine; only where
#                        the machine runs 32-bit code)
set -euo pipefail
ZEL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ZEL_ROOT"
PLAYER_PRESET=win64
# The native tools' build (ZEL_NATIVE_PRESET may name another, say native-san).
NATIVE_PRESET=${ZEL_NATIVE_PRESET:-native}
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
echo "main-job: building the AVI maker, the sound report, vexoinfo and the encoder example (native; log in build/logs)"
zel_build "$NATIVE_PRESET" make_scene_avi heard_sound_report vexoinfo vexo_encode_example
echo "main-job: building the encoder example (x86_64 Windows) and the player vexoplay.exe ($PLAYER_NAME)"
zel_build win64 vexo_encode_example
zel_build "$PLAYER_PRESET" vexoplay
OUT=$ZEL_ROOT/build/main-job
mkdir -p "$OUT"
FRAMES=90
RATE=15
echo "main-job: making an AVI with sound from the tour scene through the framework's output files"
"$ZEL_ROOT/build/$NATIVE_PRESET/make_scene_avi" --scene tour --size 320x240 --frames $FRAMES --rate $RATE "$OUT/tour.avi"

source "$ZEL_ROOT/scripts/test-env.sh"
zel_env_start --use-display
# Windows programs take Windows names: a leading "/" would be a switch.
winname() { echo "Z:${1//\//\\}"; }
echo "main-job: compressing the AVI and its sound into a Vexo file (1 bit per pixel)"
rm -f "$OUT/tour.vxo"
"$ZEL_ROOT/scripts/wine-run.sh" "$ZEL_ROOT/build/win64/vexo_encode_example.exe" "$(winname "$OUT/tour.avi")" \
  --bpp 1 "$(winname "$OUT/tour.vxo")"
"$ZEL_ROOT/build/$NATIVE_PRESET/vexoinfo" "$OUT/tour.vxo" | head -16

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
VIDEO=$(winname "$OUT/tour.vxo")
# What the player sounds: the private server's sink, recorded from before
# the player starts until well after the clip's end.
RECORDING=$OUT/tour-heard.raw
CLIP_SECONDS=$((FRAMES / RATE))
timeout -s INT $((CLIP_SECONDS + 30)) parec -d "$ZEL_PULSE_SINK.monitor" --latency-msec=20 --format=s16le \
  --rate=22050 --channels=2 "$RECORDING" &
recorder=$!
sleep 0.5
if [ "$ZEL_ENV_XVFB" = 1 ]; then
  echo "main-job: no display here; playing on a virtual display"
  timeout 120 "${WINE_RUN[@]}" "$PLAYER" "$VIDEO" &
  player=$!
  # Wine takes some seconds to start the player: look in the middle of the clip.
  sleep 7
  import -window root -display "$DISPLAY" "$OUT/tour-playing.png"
  echo "main-job: screenshot of the playing video in $OUT/tour-playing.png"
  wait "$player"
else
  "${WINE_RUN[@]}" "$PLAYER" "$VIDEO" /S
fi
sleep 1
kill -INT "$recorder" 2>/dev/null || true
wait "$recorder" 2>/dev/null || true
echo "main-job: what the player sounded (recorded in $RECORDING):"
"$ZEL_ROOT/build/$NATIVE_PRESET/heard_sound_report" "$RECORDING" "$CLIP_SECONDS" $((1000 / RATE))
