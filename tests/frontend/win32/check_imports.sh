#!/bin/sh
# zelvideo.exe imports from zelutil.dll exactly the routines it is meant to.
exe=$1
expected=$(printf '%s\n' AddBackslash ExpandFileName GetAndRemoveFirstQuoted GetFilePieces GetSwitch \
  GetSwitchFractional GetSwitchNum GetSwitchStr HasExtension Trim ZELFileAtEnd ZELFileClose ZELFileCreate \
  ZELFileGetLine ZELFileOpen ZELFilePut ZELTimerRead is_64bit utilfree utilmalloc | LC_ALL=C sort)
got=$(x86_64-w64-mingw32-objdump -p "$exe" |
  awk '/DLL Name:/ { f = ($3 == "zelutil.dll"); next } f && NF == 3 && $2 ~ /^[0-9]+$/ { print $3 }' | LC_ALL=C sort)
if [ "$got" != "$expected" ]; then
  echo "zelvideo.exe imports from zelutil.dll:"; echo "$got"
  echo "expected:"; echo "$expected"
  exit 1
fi
echo "zelvideo.exe imports the $(echo "$got" | wc -l) routines from zelutil.dll"
