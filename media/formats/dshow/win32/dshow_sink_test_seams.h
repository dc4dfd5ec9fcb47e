// The DirectShow sink's test seams: its live filters counted for leak
// checks, and a shorter wait for a sample.
#pragma once

#include <cstdint>

// Filters alive in the process.
long MediaReaderFilterLiveCount();
// How long TakeSample waits for a sample at most (milliseconds). Returns
// the previous value.
uint32_t MediaReaderSetTakeTimeoutForTest(uint32_t milliseconds);
