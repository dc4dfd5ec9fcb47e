// The entropy estimate of a byte histogram that the rate control shares
// with the plane writer's table choice: the bytes an ideal code of the
// histogram's own statistics would take.
#pragma once

#include <cstdint>

// histogram[0..255] are counts, histogram[256] their total. Sum over the
// bins with c > 0 of c x min(32, -log2(c / total)), times 1/8, rounded to
// the nearest integer with halves to even.
uint32_t EstimateHistogramBytes(const uint32_t histogram[257]);

// log2 of a positive finite double built from exact IEEE operations only,
// so the estimate (and every decision that depends on its rounding) comes
// out the same whatever maths library a build links.
double VexoLog2(double x);
