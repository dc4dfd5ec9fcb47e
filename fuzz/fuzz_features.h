// The fuzzers' choice of the processor feature word: the first input byte
// picks which of the detected features stay enabled (bit 0 MMX, 1 3DNow,
// 2 SSE, 3 SSE2), so the plain paths are fuzzed as well as the twins.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/cpu_features.h"
#include "base/processor_twins.h"

// Takes one byte from the input (none when it is empty: every detected
// feature stays), applies the word through InitPlatformTwins and returns it.
inline uint32_t FuzzTakeFeatureWord(const uint8_t*& data, size_t& size) {
  ProbePlatformFeatures();
  const uint32_t detected = PlatformFeaturesDetected.load();
  uint32_t choice = 0xF;
  if (size > 0) {
    choice = data[0] & 0xF;
    ++data;
    --size;
  }
  return InitPlatformTwins((detected & choice) | kCpuProbed);
}
