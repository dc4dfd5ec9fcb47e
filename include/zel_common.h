// The two routines that zelutil.dll and vexomake.dll both export, each
// library with its own state: the millisecond clock and the control over
// the processor feature word.
#pragma once

#include <stdint.h>

#include "zel_api.h"

#ifdef __cplusplus
extern "C" {
#endif
// Milliseconds from the first call (which returns 0); never goes backwards.
uint32_t ZEL_STDCALL ZELTimerRead(void);
// The enabled processor feature word: (enabled | use & detected) &
// ~(avoid & detected). (0, 0) only asks.
uint32_t ZEL_STDCALL VexoControlPlatformFeatures(uint32_t use, uint32_t avoid);
#ifdef __cplusplus
}
#endif
