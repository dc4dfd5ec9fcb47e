// The millisecond clock of all pacing, statistics and time-outs, ZELTimerRead
// (include/zel_common.h): counts from its first call (which returns 0) and
// never goes backwards.
#pragma once

#include <cstdint>

#include "include/zel_common.h"
#include "platform/zel_platform.h"
