// The file reader's test seam.
#pragma once

#include <cstdint>

// The clock and the yield of the reader's timings and its read-speed
// throttle (null restores ZELTimerRead and PlatSleep(0)).
void VexoReaderSetClock(uint32_t (*now)(), void (*yield)());
