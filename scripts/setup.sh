#!/bin/bash
# Installs what a fresh Debian machine needs to build and test the tool set.
# Quiet and quick when everything is already there.
set -e
PACKAGES=(
  cmake ninja-build g++ g++-multilib clang
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools
  zlib1g-dev libz-mingw-w64-dev libstb-dev
  googletest libgtest-dev libbenchmark-dev locales
  wine wine64 xvfb x11-utils imagemagick
  # Wine's DirectShow renders AVI and WAVE through these GStreamer plugins.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
)
# qemu-user runs the 32-bit Linux tests where the kernel cannot; its
# binfmt registration is not wanted.
NO_RECOMMENDS=(pulseaudio pulseaudio-utils qemu-user)
ZEL_ROOT=$(cd "$(dirname "$0")/.." && pwd)

missing() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive

need=($(missing "${PACKAGES[@]}"))
need_nr=($(missing "${NO_RECOMMENDS[@]}"))
if [ ${#need[@]} -gt 0 ] || [ ${#need_nr[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]} ${need_nr[*]}"
  $SUDO apt-get update -qq
  if [ ${#need[@]} -gt 0 ]; then
    $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
  fi
  if [ ${#need_nr[@]} -gt 0 ]; then
    $SUDO apt-get install -y -qq --no-install-recommends "${need_nr[@]}" >/dev/null
  fi
fi

# The -m32 build links the 32-bit zlib: its package needs the i386
# architecture, which only adds files (no 32-bit program has to run).
if [ -n "$(missing zlib1g-dev:i386)" ]; then
  echo "setup: installing zlib1g-dev:i386"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq zlib1g-dev:i386 >/dev/null
fi

# 32-bit Wine for the i686 tests. It installs on every machine, also where
# the kernel cannot run 32-bit code (scripts/test.sh then says that it
# skips those tests), so the scripts that find and start it are checked
# everywhere.
if [ -n "$(missing wine32:i386)" ]; then
  echo "setup: installing wine32:i386"
  $SUDO apt-get install -y -qq wine32:i386 >/dev/null
fi

# A locale with a decimal comma, under which the tests check that numbers
# in switch strings keep their point. It is listed in /etc/locale.gen, so
# that a later locale-gen keeps it.
if ! locale -a 2>/dev/null | grep -qx 'de_DE\.utf8'; then
  echo "setup: making the de_DE.UTF-8 locale"
  if grep -q '^# *de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi
