// Helpers of the utility core that the encoder builds in, under the names
// the encoder uses.
#pragma once

#include <cstdint>

#include "util/zel_switches.h"

// Greatest common divisor; with a zero member, the other member.
inline uint32_t EncoderGCD(uint32_t a, uint32_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  return GCD(a, b);
}
