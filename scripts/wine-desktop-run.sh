#!/bin/bash
# Runs a Windows program under Wine inside a Wine virtual desktop of its
# own (1024x768), where display-mode changes work (plain Xvfb refuses them),
# and ends with the program's exit code. Explorer, which hosts the desktop,
# does not hand the code on, so a batch file writes it down.
#   wine-desktop-run.sh [--win32] prog.exe ...   (--win32: an i686 program)
set -e
ZEL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
wine_run=("$ZEL_ROOT/scripts/wine-run.sh")
if [ "${1:-}" = "--win32" ]; then
  wine_run+=(--win32)
  shift
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
windows() { local p; p=$(realpath -m "$1"); echo "Z:${p//\//\\}"; }
program=$(windows "$1")
shift
printf '@echo off\r\n%s %s\r\necho %%ERRORLEVEL%% > %s\r\n' "$program" "$*" "$(windows "$work/status")" >"$work/run.bat"
"${wine_run[@]}" explorer "/desktop=zeldesk$$,1024x768" cmd /c "$(windows "$work/run.bat")"
code=$(tr -dc '0-9' <"$work/status" 2>/dev/null || true)
exit "${code:-1}"
