// The filters of the frame chain: per-pixel filters run over a whole
// frame by ApplyPixelFilter, the 3x3 median de-noise and the field
// de-interlace. Each reads its source through a pixel fetcher and writes
// a packed 32-bit frame (pitch 4 x width). Source pitches are signed
// (negative for bottom-up frames).
#pragma once

#include <cstdint>

#include "media/pixels/pixel_fetch.h"

// (0xAARRGGBB, value) -> 0xAARRGGBB; the alpha byte passes unchanged.
using PixelFilter = uint32_t (*)(uint32_t pixel, int32_t value);

// Value b (0 to 128): a channel at or above 255 - b becomes 255, above b
// it is stretched, (c - b) x 255 / (255 - 2b), else 0.
uint32_t FilterContrast(uint32_t pixel, int32_t b);
// Value p in percent: c x p / 100, at most 255. Below 0 acts as 0.
uint32_t FilterBrightness(uint32_t pixel, int32_t percent);
// Black when none of red, green and blue is above v.
uint32_t FilterBlackClamp(uint32_t pixel, int32_t v);
// Value: the bit pattern of a float gamma g (PixelFilterGammaValue):
// c' = round(pow(c x 0.003921569, g) x 255) in 0..255. A gamma of 0 or
// less, or not a number, leaves the pixel unchanged.
uint32_t FilterGamma(uint32_t pixel, int32_t gammaBits);
int32_t PixelFilterGammaValue(float gamma);
// Whether the chain runs the gamma filter at all.
inline bool PixelGammaWanted(float gamma) { return gamma - 1.0f > 0.0001f || 1.0f - gamma > 0.0001f; }

// destination (packed, width x rows) = filter(fetch(row, x), value).
void ApplyPixelFilter(int32_t rows, const uint8_t* source, uint32_t* destination, int32_t width, intptr_t sourcePitch,
                      PixelFetcher fetch, const PixelContext* context, PixelFilter filter, int32_t value);

// 3x3 median: the first and last rows and the first and last pixel of
// every other row are copied; every other pixel becomes, channel by
// channel, the fifth smallest of its nine neighbourhood values and the
// five values 251..255.
void FilterDenoise(uint32_t* destination, PixelFetcher fetch, const PixelContext* context, const uint8_t* source,
                   int32_t width, int32_t height, intptr_t sourcePitch);
// The median of one channel as the de-noise computes it.
uint32_t DenoiseMedian(const uint8_t values[9]);

// Mode bits 0-2: the kept field (2 the odd lines, any other nonzero value
// the even lines); bit 3 (8) blends each kept line with the other field's
// line below it first. Output row 2k is the k-th kept line, row 2k + 1
// the average of rows 2k and 2k + 2, and the rows past the last pair
// repeat the last row written.
void FilterDeinterlace(const uint8_t* sourceFirstRow, uint32_t mode, uint32_t* destination, int32_t width,
                       int32_t height, intptr_t sourcePitch, PixelFetcher fetch, const PixelContext* context);
