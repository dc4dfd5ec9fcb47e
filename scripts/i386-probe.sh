#!/bin/bash
# Tells whether this machine's kernel runs 32-bit x86 code itself: builds a
# tiny static `gcc -m32` program and runs it. Exit 0 when it runs natively;
# otherwise exit 1 with one line on stdout saying why. A program that only
# runs because binfmt_misc hands it to qemu does not count: 32-bit Wine
# needs the real thing. With ZEL_NO_32BIT=1 it answers as on a machine
# whose kernel runs no 32-bit code, so that such a machine's path (the
# 32-bit Linux tests under qemu-i386, every Wine test in the x86_64 build,
# the i686 suites skipped) can be run anywhere.
set -u
if [ "${ZEL_NO_32BIT:-0}" != 0 ]; then
  echo "ZEL_NO_32BIT is set: tested as on a machine whose kernel runs no 32-bit code"
  exit 1
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'int main(void) { return 0; }\n' >"$dir/probe.c"
if ! gcc -m32 -static -o "$dir/probe" "$dir/probe.c" >"$dir/log" 2>&1; then
  echo "cannot build a 32-bit program (gcc -m32 -static failed; is g++-multilib installed?)"
  exit 1
fi
if ! out=$("$dir/probe" 2>&1); then
  echo "this machine's kernel does not run 32-bit code (${out##*: })"
  exit 1
fi
for entry in /proc/sys/fs/binfmt_misc/*; do
  [ -f "$entry" ] || continue
  if grep -q '^enabled' "$entry" && grep -q '^interpreter .*qemu-i386' "$entry"; then
    echo "this machine's kernel runs 32-bit code only through qemu (binfmt_misc $(basename "$entry"))"
    exit 1
  fi
done
exit 0
