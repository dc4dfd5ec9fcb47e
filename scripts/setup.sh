#!/bin/bash
# Installs what a fresh Debian machine needs to build and test the tool set.
# Quiet and quick when everything is already there.
set -e
PACKAGES=(
  cmake ninja-build g++ clang
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools
  zlib1g-dev libz-mingw-w64-dev libstb-dev
  googletest libgtest-dev libbenchmark-dev
  wine wine64 xvfb x11-utils imagemagick
)
NO_RECOMMENDS=(pulseaudio pulseaudio-utils)

missing() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

need=($(missing "${PACKAGES[@]}"))
need_nr=($(missing "${NO_RECOMMENDS[@]}"))
if [ ${#need[@]} -eq 0 ] && [ ${#need_nr[@]} -eq 0 ]; then
  exit 0
fi
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "setup: installing ${need[*]} ${need_nr[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
if [ ${#need[@]} -gt 0 ]; then
  $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
if [ ${#need_nr[@]} -gt 0 ]; then
  $SUDO apt-get install -y -qq --no-install-recommends "${need_nr[@]}" >/dev/null
fi
