// A Vexo file the decoder cannot read to its end (cut short, or a frame
// whose sound packets run past it) plays on through the framework as it
// does after its last frame: the frame before again, and the sound ends or
// leaves the damaged frame out. The caller hears of it once per input, with
// the player's own text, as a warning.
#pragma once

#include <cstdint>

#include "include/zelutil/gfile.h"
#include "runtime/vexo_ops.h"

// Sends the warning when `failed` holds for the first time on this input;
// *told remembers that it went out (it stays set over resets).
void VexoTellReadError(bool failed, uint32_t* told, GFileCallback callback);
