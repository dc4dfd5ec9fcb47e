#!/bin/bash
# Runs a Windows x86_64 program under wine64 in the project's own prefix.
# WINEPREFIX may be given; otherwise a prefix under $HOME is used. The
# prefix is made on first use (wineboot needs no network).
set -e
WINE64=${ZEL_WINE64:-$(dpkg -L wine64 2>/dev/null | grep '/wine64$' | head -1)}
if [ -z "$WINE64" ]; then echo "wine-run: wine64 is not installed" >&2; exit 127; fi
export WINEPREFIX=${WINEPREFIX:-$HOME/.zel-wine64}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # Only one process may create the prefix; the others wait for it.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$WINE64" wineboot -i >/dev/null 2>&1 || true
    # A crashing program must end with an error, not wait in the debugger.
    "$WINE64" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d false /f >/dev/null 2>&1 || true
    "$WINE64" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /d 1 /f >/dev/null 2>&1 || true
    "$(dirname "$WINE64")/wineserver64" -w 2>/dev/null || true
  fi
  flock -u 9
fi
exec "$WINE64" "$@"
