// The encoder handle's test seam: the clock of the rewrite schedule.
#pragma once

#include <cstdint>

using EncoderClock = uint32_t (*)();
EncoderClock SetEncoderClockForTest(EncoderClock clock);  // null: ZELTimerRead; gives back the old
