// The encoder handle's test seam: the clock of the rewrite schedule.
#pragma once

#include <cstdint>

using EncoderClock = uint32_t (*)();
void SetEncoderClockForTest(EncoderClock clock);  // null: ZELTimerRead
