// The mix's test seam.
#pragma once

#include <cstdint>

// The largest output offset a mix may reach (0: the format's own limit);
// gives back the old.
uint64_t SetMixOffsetLimitForTest(uint64_t limit);
