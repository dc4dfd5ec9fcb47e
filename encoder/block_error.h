// The squared error of a whole 8x8 block against its reconstruction, which
// every candidate of every block is priced with: the plain sum and its
// SSE2 twin (levels "plain", "sse2").
#pragma once

#include <cstdint>

#include "base/processor_twins.h"

// Sum of (a[k] - b[k])^2 over 64 bytes.
using BlockErrorFn = uint32_t (*)(const uint8_t a[64], const uint8_t b[64]);
struct BlockErrorRoutines {
  BlockErrorFn blockError;
};
extern const TwinFamily<BlockErrorRoutines> BlockErrorTwins;
