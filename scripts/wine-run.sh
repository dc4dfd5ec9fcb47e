#!/bin/bash
# Runs a Windows program under Wine in the project's own prefix:
#   wine-run.sh prog.exe ...          x86_64 programs, wine64
#   wine-run.sh --win32 prog.exe ...  i686 programs, 32-bit Wine (wine32:i386)
#                                     in a 32-bit prefix of its own
# WINEPREFIX (x86_64) or ZEL_WINEPREFIX32 (i686) may be given; otherwise a
# prefix under $HOME is used, made on first use. Under ctest with the Wine
# slots of scripts/test-env.sh, the program runs in the slot ctest gave it:
# its display, sound server and prefixes.
set -e
source "$(dirname "$0")/wine-tools.sh"
if [ -n "${CTEST_RESOURCE_GROUP_0_WINE:-}" ] && [ -n "${ZEL_RUN_DIR:-}" ]; then
  slot=${CTEST_RESOURCE_GROUP_0_WINE#id:}
  source "$ZEL_RUN_DIR/slot${slot%%,*}/env"
fi
bits=64
if [ "${1:-}" = "--win32" ]; then
  shift
  bits=32
fi
zel_wine_find $bits || exit 127
if [ $bits = 32 ]; then
  export WINEARCH=win32
  export WINEPREFIX=${ZEL_WINEPREFIX32:-$HOME/.zel-wine32}
else
  export WINEPREFIX=${WINEPREFIX:-$HOME/.zel-wine64}
fi
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
# Without a sound card ALSA can play nothing, and Wine's ALSA driver only
# prints a page of errors on every start: leave it out (sound then goes to
# a PulseAudio server, where there is one).
if ! compgen -G '/dev/snd/pcmC*' >/dev/null; then
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winealsa.drv=d"
fi
# Programs that test the portable core alone run with ZEL_WINE_NO_GSTREAMER
# set: without Wine's GStreamer bridge the system's DirectShow refuses a
# file at once, where GStreamer's parsers now and then wait for ever on a
# damaged one. The system readers are tested by the Windows suites.
if [ -n "${ZEL_WINE_NO_GSTREAMER:-}" ]; then
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winegstreamer=d"
fi
[ -f "$WINEPREFIX/system.reg" ] || zel_wine_make_prefix $bits "$WINEPREFIX" || exit 1
# Tests that only compute run with ZEL_WINE_NICE set, so that beside them
# the tests that play sound or show frames in real time get the processor
# when they need it.
if [ -n "${ZEL_WINE_NICE:-}" ]; then
  exec nice -n "$ZEL_WINE_NICE" "$ZEL_WINE_LOADER" "$@"
fi
exec "$ZEL_WINE_LOADER" "$@"
