// The millisecond clock of all pacing, statistics and time-outs: counts
// from its first call (which returns 0) and never goes backwards.
#pragma once

#include <cstdint>

#include "platform/zel_platform.h"

extern "C" uint32_t ZEL_STDCALL ZELTimerRead();

// Forgets the clock state so the next call is a first call again; tests
// use it together with PlatSetClockSources.
void ZELTimerResetForTest();
