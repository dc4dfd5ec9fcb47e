// The two routines that zelutil.dll and vexomake.dll both export, each
// library with its own state: the millisecond clock and the control over
// the processor feature word.
#pragma once

#include <cstdint>

#include "zel_api.h"

extern "C" {
// Milliseconds from the first call (which returns 0); never goes backwards.
uint32_t ZEL_STDCALL ZELTimerRead();
// The enabled processor feature word: (enabled | use & detected) &
// ~(avoid & detected). (0, 0) only asks.
uint32_t ZEL_STDCALL VexoControlPlatformFeatures(uint32_t use, uint32_t avoid);
}
