// The exported control over the processor feature word, shared by both
// libraries (vexomake.dll and zelutil.dll export it under this name).
#pragma once

#include <cstdint>

#include "platform/zel_platform.h"

extern "C" {
// The enabled processor feature word: (enabled | use & detected) &
// ~(avoid & detected). (0, 0) only asks.
uint32_t ZEL_STDCALL VexoControlPlatformFeatures(uint32_t use, uint32_t avoid);
}
