#!/bin/bash
# check_layers.sh on a small tree of its own: the tree as made passes; with
# an include and links that point the wrong way it fails, naming each of
# them (file, line, both layers) and nothing else.
set -euo pipefail
check=$(cd "$(dirname "$0")" && pwd)/check_layers.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

put() {
  mkdir -p "$(dirname "$tree/$1")"
  cat >"$tree/$1"
}
put platform/files.h <<'EOF'
#pragma once
EOF
put base/timer.cpp <<'EOF'
#include "base/timer.h"
#include "platform/files.h"
#include "include/zelutil/file.h"
#include <vector>
EOF
# A public header names the others from include/.
put include/zelutil.h <<'EOF'
#include "zelutil/file.h"
EOF
put include/zelutil/file.h <<'EOF'
#include <stdint.h>
EOF
put runtime/decode.cpp <<'EOF'
#include "audio/audio_decoder.h"
#include "decode_tables.h"
EOF
put runtime/win32/surface.cpp <<'EOF'
#include "runtime/decode.h"
EOF
# The framework reaches the runtime through its one header, and links it.
put media/input/vexo_input.cpp <<'EOF'
#include "include/vexo_runtime.h"
#include "runtime/vexo_ops.h"
EOF
put tests/runtime/decode_test.cpp <<'EOF'
#include "runtime/decode.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/scratch_folder.h"
EOF
put tests/support/encoder/encoder_fixtures.h <<'EOF'
#include "encoder/vexomake.h"
#include "tests/support/scratch_folder.h"
EOF
put CMakeLists.txt <<'EOF'
target_link_libraries(zel_base PUBLIC zel_platform)
# target_link_libraries(zel_base PUBLIC zel_media) is only a comment
target_link_libraries(zel_runtime PUBLIC zel_audio
                      zel_base zel_platform)
target_link_libraries(zel_runtime_output PUBLIC zel_runtime user32 "gdi32")
target_link_libraries(zel_media PUBLIC zel_runtime zel_base)
EOF
put tests/CMakeLists.txt <<'EOF'
target_link_libraries(zel_test_support_encoder PUBLIC zel_encoder zel_test_support)
zel_layer_tests(runtime LINKS zel_runtime zel_test_support_encoder WIN32_LINKS zel_runtime_output)
zel_test_program(frontend_ui_tests TEST ui_test.cpp LINKS zel_frontend WIN32_DEPENDS vexoplay)
EOF

if ! out=$(bash "$check" "$tree" 2>&1); then
  fail "the tree as made does not pass:"
  echo "$out"
fi

# Now the wrong way: a public header includes the tree, the base the
# media framework, the portable runtime a header of its Windows outputs, a runtime test the encoder
# itself (not its fixtures), the framework and its tests a runtime header
# beside the one they may use; the utility core links the runtime (on a line
# of its own in a command of three lines) and the runtime's tests the
# player; a library that the table does not know links the base.
put media/input/vexo_input.cpp <<'EOF'
#include "runtime/vexo_ops.h"
#include "runtime/vexo_handle.h"
EOF
put tests/media/input/vexo_input_test.cpp <<'EOF'
#include "runtime/vexo_ops.h"
#include "runtime/copy_to_buffer.h"
EOF
put base/timer.cpp <<'EOF'
#include "base/timer.h"
#include "platform/files.h"
#include "media/input/gfile.h"
EOF
put runtime/decode.cpp <<'EOF'
#include "audio/audio_decoder.h"
#include "runtime/win32/ddraw_state.h"
EOF
put include/zelutil/file.h <<'EOF'
#include "util/zel_file.h"
EOF
put tests/runtime/decode_test.cpp <<'EOF'
#include "runtime/decode.h"
#include "encoder/vexomake.h"
EOF
cat >>"$tree/CMakeLists.txt" <<'EOF'
target_link_libraries(zel_util PUBLIC
                      zel_runtime
                      zel_base)
target_link_libraries(zel_extra PUBLIC zel_base)
EOF
cat >>"$tree/tests/CMakeLists.txt" <<'EOF'
zel_layer_tests(runtime LINKS zel_runtime zel_player)
EOF

status=0
out=$(bash "$check" "$tree" 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "exit status $status with wrong dependencies (1 expected)"
expected=(
  'include/zelutil/file.h:1: include includes "util/zel_file.h" of layer util, which include may not use (include may use: nothing)'
  'base/timer.cpp:3: base includes "media/input/gfile.h" of layer media, which base may not use (base may use: platform)'
  'runtime/decode.cpp:2: runtime includes "runtime/win32/ddraw_state.h" of layer runtime/win32, which runtime may not use (runtime may use: format audio base platform)'
  'tests/runtime/decode_test.cpp:2: runtime includes "encoder/vexomake.h" of layer encoder, which runtime may not use (runtime may use: format audio base platform)'
  'media/input/vexo_input.cpp:2: media includes "runtime/vexo_handle.h" of layer runtime, which media may not use (media may use: plenker runtime/vexo_ops.h audio util base platform)'
  'tests/media/input/vexo_input_test.cpp:2: media includes "runtime/copy_to_buffer.h" of layer runtime, which media may not use (media may use: plenker runtime/vexo_ops.h audio util base platform)'
  'CMakeLists.txt:8: util links zel_runtime (zel_util) of layer runtime, which util may not use (util may use: base platform)'
  'tests/CMakeLists.txt:4: runtime links zel_player (runtime_tests) of layer player, which runtime may not use (runtime may use: format audio base platform)'
  'CMakeLists.txt:10: zel_extra is in no layer of the table'
  'dependencies that point up or sideways: 8'
  'libraries in no layer: 1'
)
for line in "${expected[@]}"; do
  grep -qxF "$line" <<<"$out" || fail "missing: $line"
done
lines=$(grep -c . <<<"$out" || true)
[ "$lines" -eq ${#expected[@]} ] || fail "$lines lines of output, ${#expected[@]} expected"
if [ "$failures" -ne 0 ]; then
  echo "the check said:"
  echo "$out"
  exit 1
fi
echo "check_layers: the clean tree passes, each wrong dependency is named"
