// The AVI output's test seam: the compressor choice made by the test.
#pragma once

#include "media/output/ogfile_compress.h"

// null restores the system's choice; gives back the old routine.
OGFileChooseRoutine OGFileSetChooserForTest(OGFileChooseRoutine routine);
