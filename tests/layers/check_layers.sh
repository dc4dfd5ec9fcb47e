#!/bin/bash
# check_layers.sh ROOT: the layers' dependencies point down only. Reads
# every `#include "..."` line of the sources under the layer folders and of
# the tests, and the link lines of ROOT/CMakeLists.txt and
# ROOT/tests/CMakeLists.txt, maps each end to its layer and prints every one
# that points up or sideways (file, line and both layers). Exits 1 when it
# found any, 0 when there is none.
#
# Sources: a file belongs to the layer of its top folder (runtime/win32/,
# the runtime's display and sound outputs, is a library of its own); the
# public headers of include/ name each other from there and every layer
# may use them.
# Tests: a file under tests/<folder>/ may use what <folder>'s library may
# use, and every fixture under tests/support/; a header of tests/<folder>/
# belongs to <folder>'s layer. Fixtures: tests/support/<name>/ is the
# library zel_test_support_<name>, the files directly under tests/support/
# (and its win32/) are zel_test_support; each has a line in the table.
# Includes without a folder name the file's own folder; benchmarks,
# fuzzers and the processor-twin check (tests/twins) use every layer and
# are not read.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=${1:?usage: check_layers.sh SOURCE_ROOT}
cd "$root"

# What each layer may use, in one place ("*": everything). A layer's
# folder is its library (top CMakeLists.txt); the lines from scripts on are
# the test folders that are no layer and the fixture libraries. A header
# named in a line is the one file of its layer that may be included (the
# layer's library may be linked): the media framework reaches the decoder
# runtime through include/vexo_runtime.h and runtime/vexo_ops.h alone.
table=$(cat <<'TABLE'
# the public headers: standard headers only, and every layer may use them
include:
platform:
base:             platform
audio:            base platform
# the Vexo format: plane bitstream, inverse DCT, open limits
format:           audio base platform
util:             base platform
runtime:          format audio base platform
# the display surfaces and sound outputs of the runtime (zel_runtime_output)
runtime/win32:    runtime audio base platform
encoder:          format audio util base platform
plenker:          audio base platform
media:            plenker runtime/vexo_ops.h audio util base platform
# util include-only: the front end imports it from zelutil.dll
update:           util platform
player:           update runtime runtime/win32 util audio base platform
frontend:         update util base platform
testscene:        encoder runtime format audio util base platform
# the DLL assembly zelutil/win32
zelutil:          media plenker util runtime audio base platform
tools:            *
# tests/scripts: the scripts of the test run, on stand-ins
scripts:
# tests/support: file writers and readers, the scratch folder, seams
support:          format base platform
# Plenker files coded with the Huffman coder of the utility core
support/plenker:  plenker util audio base platform support
support/runtime:  runtime audio base platform support
# clips made with the encoder, for the tests of the layers above it too
support/encoder:  encoder audio util base platform support
support/media:    media plenker runtime/vexo_ops.h audio util base platform support support/plenker
# the player program driven from outside, with clips of the encoder
support/player:   runtime audio base platform support support/encoder
TABLE
)

layer_folders=(include platform base audio format util runtime encoder plenker media update player frontend testscene zelutil tools)
sources=()
for folder in "${layer_folders[@]}" tests; do
  [ -d "$folder" ] || continue
  while IFS= read -r file; do sources+=("$file"); done < <(
    find "$folder" \( -path tests/twins -o -path tests/layers \) -prune -o -type f \
      \( -name '*.cpp' -o -name '*.c' -o -name '*.h' -o -name '*.inc' -o -name '*.rc' \) -print | LC_ALL=C sort)
done
cmake_files=()
for file in CMakeLists.txt tests/CMakeLists.txt; do
  [ -f "$file" ] && cmake_files+=("$file")
done

status=0
{
  printf '%s\n' "$table" | sed -n 's/^\([a-z/0-9_]*\): *\(.*\)$/table \1 \2/p'
  if [ ${#sources[@]} -gt 0 ]; then
    grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${sources[@]}" | sed 's/^/include /' || true
  fi
  for file in "${cmake_files[@]}"; do
    # Comments away (a # outside quotes), one line each, with its number.
    awk -v file="$file" '{
      line = $0; out = ""; quoted = 0
      for (i = 1; i <= length(line); ++i) {
        c = substr(line, i, 1)
        if (c == "\"") quoted = !quoted
        else if (c == "#" && !quoted) break
        out = out c
      }
      print "cmake " file " " NR " " out
    }' "$file"
  done
} | awk -f "$here/check_layers.awk" || status=$?
exit $status
