// The processor probe's test seam.
#pragma once

#include "base/cpu_features.h"

// The processor's answers come from `source` (null or null entries: the
// processor's own). Gives back the source it replaced.
const CpuidSource* SetCpuidSourceForTest(const CpuidSource* source);
