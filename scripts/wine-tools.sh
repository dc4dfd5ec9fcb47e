# Sourced by wine-run.sh and test-env.sh: finds Wine's loaders and servers.
# Neither loader is on PATH on Debian (the `wine` wrapper fails here), so
# they are taken from the packages' file lists, which also name folders
# ending the same way (/usr/lib/wine before /usr/lib/wine/wine): only an
# executable regular file counts.
#
#   zel_wine_find 64|32     sets ZEL_WINE_LOADER and ZEL_WINE_SERVER, or
#                           says on stderr what is missing and returns 1
#   zel_wine_loader 64|32   prints the loader (wine64, or the 32-bit wine)
#   zel_wine_server LOADER  prints the server beside a loader

# zel_package_program PACKAGE NAME: the first file called NAME that the
# package installed and that can be run.
zel_package_program() {
  local file
  while IFS= read -r file; do
    if [ "${file##*/}" = "$2" ] && [ -f "$file" ] && [ -x "$file" ]; then
      echo "$file"
      return 0
    fi
  done < <(dpkg -L "$1" 2>/dev/null)
  return 1
}

zel_wine_loader() {
  case $1 in
    64) zel_package_program wine64 wine64 ;;
    32) zel_package_program wine32 wine ;;
    *) return 2 ;;
  esac
}

# The 64-bit server serves 32-bit prefixes too, and Debian's own wrapper
# prefers it; the 32-bit one is there when wine64 is not installed.
zel_wine_server() {
  local dir=${1%/*} name
  for name in wineserver64 wineserver32; do
    if [ -f "$dir/$name" ] && [ -x "$dir/$name" ]; then
      echo "$dir/$name"
      return 0
    fi
  done
  return 1
}

zel_wine_find() {
  local package=wine64
  [ "$1" = 32 ] && package="wine32 (wine32:i386)"
  if ! ZEL_WINE_LOADER=$(zel_wine_loader "$1"); then
    echo "wine: the $1-bit Wine loader was not found: is $package installed?" >&2
    return 1
  fi
  if ! ZEL_WINE_SERVER=$(zel_wine_server "$ZEL_WINE_LOADER"); then
    echo "wine: no wineserver64 or wineserver32 beside $ZEL_WINE_LOADER" >&2
    return 1
  fi
}

# zel_wine_make_prefix BITS PREFIX: makes a Wine prefix on first use
# (wineboot needs no network) under a lock, so that of several processes
# starting at once one makes it and the others wait for it; a crashing
# program must end with an error, not wait in the debugger. Needs
# ZEL_WINE_LOADER and ZEL_WINE_SERVER of the same BITS.
zel_wine_make_prefix() {
  local bits=$1 prefix=$2 aedebug='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
  mkdir -p "${prefix%/*}"
  (
    flock 9
    [ -f "$prefix/system.reg" ] && exit 0
    export WINEPREFIX=$prefix
    [ "$bits" = 32 ] && export WINEARCH=win32
    mkdir -p "$prefix"
    "$ZEL_WINE_LOADER" wineboot -i
    "$ZEL_WINE_LOADER" reg add "$aedebug" /v Debugger /d false /f
    "$ZEL_WINE_LOADER" reg add "$aedebug" /v Auto /d 1 /f
    "$ZEL_WINE_SERVER" -w
  ) 9>"$prefix.lock" </dev/null >/dev/null 2>&1
  [ -f "$prefix/system.reg" ] || { echo "wine: could not make the Wine prefix $prefix" >&2; return 1; }
}
