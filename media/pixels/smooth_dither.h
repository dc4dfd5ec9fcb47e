// Smooth-area dither: converts a frame of any depth into packed 24-bit rows
// and, where a pixel's 3x3 neighbourhood varies only a little and is not
// dark, reduces each channel to a multiple of 16 (255 at the top) with an
// 8x8 ordered-dither threshold. Edges, flat and dark areas and the image's
// border pass through as the plain conversion.
//
// The destination holds 3 x width x height bytes, rows packed one after the
// other, and must not overlap the source. The source pitch is signed: a
// negative pitch walks a bottom-up frame from its top row. For true-colour
// input the output keeps the input's byte order; for 8-bit and 16-bit input
// byte 0 is blue, byte 1 green, byte 2 red. Each call is complete in itself
// and keeps no state, so calls on different frames may run on different
// threads at the same time.
#pragma once

#include <cstdint>

// The 64 thresholds (0 to 15), indexed by the dither phase: phase bits 3-5
// pick the row of the 8x8 pattern and bits 0-2 the column.
extern const uint8_t SmoothAreaDitherThresholds[64];

// One channel of a dithered pixel: the lower or the upper of the two
// nearest multiples of 16, the upper when the low nibble is above the
// threshold; 256 becomes 255.
inline uint8_t SmoothAreaDitherReduce(uint8_t value, uint8_t threshold) {
  const uint32_t up = (value & 15u) > threshold ? 1u : 0u;
  const uint32_t level = 16u * ((value >> 4) + up);
  return uint8_t(level > 255u ? 255u : level);
}

// 3 bytes a pixel, kept in their order.
void SmoothAreaDither24(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height,
                        int32_t sourcePitch);
// 4 bytes a pixel; the fourth is dropped.
void SmoothAreaDither32(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height,
                        int32_t sourcePitch);
// Little-endian 5-5-5 words (blue in bits 0-4); bit 15 is ignored.
void SmoothAreaDither16(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height,
                        int32_t sourcePitch);
// One palette index a pixel; palette: 256 entries of red, green, blue.
// Frames of 1 or 4 bits a pixel must be unpacked to one byte a pixel first.
void SmoothAreaDither8(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height,
                       int32_t sourcePitch, const uint8_t* palette);
