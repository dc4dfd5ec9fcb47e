// The file reader's test seam.
#pragma once

#include <cstdint>

// The clock and the yield of the reader's timings and its read-speed
// throttle (null entries restore ZELTimerRead and PlatSleep(0)). Gives
// back the pair it replaced.
struct VexoReaderClock {
  uint32_t (*now)();
  void (*yield)();
};
VexoReaderClock VexoReaderSetClockForTest(VexoReaderClock clock);
