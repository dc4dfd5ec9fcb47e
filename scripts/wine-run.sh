#!/bin/bash
# Runs a Windows program under Wine in the project's own prefix:
#   wine-run.sh prog.exe ...          x86_64 programs, wine64
#   wine-run.sh --win32 prog.exe ...  i686 programs, 32-bit Wine (wine32:i386)
#                                     in a 32-bit prefix of its own
# WINEPREFIX (x86_64) or ZEL_WINEPREFIX32 (i686) may be given; otherwise a
# prefix under $HOME is used. The prefix is made on first use (wineboot
# needs no network).
set -e
if [ "${1:-}" = "--win32" ]; then
  shift
  LOADER=${ZEL_WINE32:-$(dpkg -L wine32 2>/dev/null | grep '/wine$' | head -1)}
  if [ -z "$LOADER" ]; then echo "wine-run: wine32 (wine32:i386) is not installed" >&2; exit 127; fi
  # Debian's wine starts the 64-bit server when there is one, also for
  # 32-bit prefixes; the server is the same for both.
  SERVER=$(dirname "$LOADER")/wineserver64
  [ -x "$SERVER" ] || SERVER=$(dirname "$LOADER")/wineserver32
  export WINEARCH=win32
  export WINEPREFIX=${ZEL_WINEPREFIX32:-$HOME/.zel-wine32}
else
  LOADER=${ZEL_WINE64:-$(dpkg -L wine64 2>/dev/null | grep '/wine64$' | head -1)}
  if [ -z "$LOADER" ]; then echo "wine-run: wine64 is not installed" >&2; exit 127; fi
  SERVER=$(dirname "$LOADER")/wineserver64
  export WINEPREFIX=${WINEPREFIX:-$HOME/.zel-wine64}
fi
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # Only one process may create the prefix; the others wait for it.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$LOADER" wineboot -i >/dev/null 2>&1 || true
    # A crashing program must end with an error, not wait in the debugger.
    "$LOADER" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d false /f >/dev/null 2>&1 || true
    "$LOADER" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /d 1 /f >/dev/null 2>&1 || true
    "$SERVER" -w 2>/dev/null || true
  fi
  flock -u 9
fi
exec "$LOADER" "$@"
