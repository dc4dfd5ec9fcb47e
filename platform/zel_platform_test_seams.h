// The platform's test seams: the time sources under the millisecond clock
// and a watch on PlatFileReplace. Nothing in the deliverables sets them.
#pragma once

#include "platform/zel_platform.h"

// Puts other time sources under the millisecond clock; null entries (an
// empty record) restore the system's own. Gives back the record it
// replaced.
PlatClockSources PlatSetClockSourcesForTest(PlatClockSources sources);

// Called just before the move of PlatFileReplace (false makes the move
// fail, result 3, without touching either file) and just after a move that
// was done.
enum class PlatReplaceStep { Before, After };
using PlatReplaceWatch = bool (*)(PlatReplaceStep step, const char* from, const char* to);
PlatReplaceWatch PlatSetReplaceWatchForTest(PlatReplaceWatch watch);  // null: none; gives back the old
