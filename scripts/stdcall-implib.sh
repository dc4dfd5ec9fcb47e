#!/bin/bash
# Makes the i686 import library of a DLL whose .def names its standard-call
# exports without their @n: callers compiled for i686 refer to such routines
# as Name@n, which an import library made from the plain names cannot
# resolve. The @n of each name is read from the built DLL's symbol table
# (a cdecl routine keeps its plain name); dlltool --kill-at then maps
# Name@n to the plain export name.
#   stdcall-implib.sh DLL DEF OUT.a
set -euo pipefail
dll=$1 def=$2 out=$3
symbols=$(i686-w64-mingw32-nm --defined-only "$dll" | awk '$2 == "T" { print $3 }')
decorated=$(mktemp)
trap 'rm -f "$decorated"' EXIT
{
  echo "LIBRARY $(basename "$dll")"
  echo "EXPORTS"
  sed -n '/^EXPORTS/,$p' "$def" | sed -e 's/;.*//' | awk 'NF && $1 != "EXPORTS" { print $1 }' |
    while read -r name; do
      match=$(printf '%s\n' "$symbols" | grep -m1 -E "^_${name}@[0-9]+$" ||
              printf '%s\n' "$symbols" | grep -m1 -E "^_${name}$" || true)
      [ -n "$match" ] || { echo "stdcall-implib: no symbol for $name" >&2; exit 1; }
      echo "  ${match#_}"
    done
} > "$decorated"
i686-w64-mingw32-dlltool --kill-at -d "$decorated" -D "$(basename "$dll")" -l "$out"
