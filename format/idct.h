// Exact integer pixel arithmetic shared by the plane decoder and the
// encoder's reconstruction: dequantisation tables and the 8x8 inverse DCT
// in three output forms (the blocks they take are read by
// format/coefficient_readers.h). Every result is bit exact, so the
// encoder's reference planes equal the decoder's output.
#pragma once

#include <cstdint>

#include "base/processor_twins.h"

// [level][row * 8 + column]: quantiser step times the fast transform's
// scale factors times 65536.
extern const uint32_t DequantIntra[16][64];
extern const uint32_t DequantInter[16][64];

// Coefficients are 64 signed values in row-major order (row = vertical
// frequency). Pixels wrap modulo 256; nothing is clamped.
void InverseDct8x8(const int16_t coefficients[64], const uint32_t dequant[64], uint8_t* out, int pitch);
// The same pixels, each written as a 2x2 square of a 16x16 area.
void InverseDct8x8Scaled(const int16_t coefficients[64], const uint32_t dequant[64], uint8_t* out, int pitch);
// out = prediction + difference (DequantInter[level & 15]), modulo 256.
// Rows are handled top to bottom, each read before it is written, so out
// and prediction may lie in the same plane.
void InverseDct8x8Add(const int16_t coefficients[64], uint32_t level, uint8_t* out, int pitch,
                      const uint8_t* prediction, int predictionPitch);

// The transforms of one processor path.
struct IdctRoutines {
  void (*write)(const int16_t*, const uint32_t*, uint8_t*, int);
  void (*writeScaled)(const int16_t*, const uint32_t*, uint8_t*, int);
  void (*add)(const int16_t*, uint32_t, uint8_t*, int, const uint8_t*, int);
};
// The family's table: the plain path and its SSE2 twin (levels "plain",
// "sse2"). The three transforms above call the active routines.
extern const TwinFamily<IdctRoutines> IdctTwins;
