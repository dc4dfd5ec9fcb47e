// The separable image resampler: precomputed weight tables per direction
// (one row of taps per destination position), a horizontal pass that
// turns every source row into the weighted sums of one destination column
// and keeps them in a per-row cache, and a vertical pass that weights
// those sums into the column's destination pixels, all in double
// precision. Edges are mirrored without repeating the edge pixel; each
// position's weights are normalised to sum to 1.
#pragma once

#include <cstdint>

#include "media/pixels/pixel_fetch.h"

// Scaling types: the kernels.
constexpr int32_t kResampleCubic = 0;     // B = C = 1/3, support 2
constexpr int32_t kResampleTriangle = 1;  // linear, support 1
constexpr int32_t kResampleBox = 2;       // support 0.5

using ResamplerKernel = double (*)(double x);
double ResamplerCubic(double x);
double ResamplerTriangle(double x);
double ResamplerBox(double x);
// The kernel and its support for a scaling type (unknown types: cubic).
void ResamplerKernelFor(int32_t scalingType, ResamplerKernel* kernel, double* support);

struct ResamplerTap {
  double Weight;
  int32_t Source;  // source pixel, mirrored into the picture
};

// One direction's table: Counts[i] taps at Entries[i x Slots ...].
struct ResamplerWeights {
  int32_t* Counts;
  ResamplerTap* Entries;
  int32_t Slots;
};

struct Resampler {
  int32_t DestWidth, DestHeight, SourceWidth, SourceHeight;
  ResamplerWeights Columns;  // destination width positions over the source width
  ResamplerWeights Rows;     // destination height positions over the source height
  double* Cache;             // per source row: alpha, red, green, blue sums
};

// The table for destination size N over source size S. False (and the
// table empty) for sizes below 1 or when memory runs out.
bool ResamplerBuildWeights(int32_t destinationSize, int32_t sourceSize, ResamplerKernel kernel, double support,
                           ResamplerWeights* weights);
void ResamplerFreeWeights(ResamplerWeights* weights);
// The scale of the table: N / S when either is 1, else (N - 1) / (S - 1).
double ResamplerScale(int32_t destinationSize, int32_t sourceSize);
// A source index of any value mirrored into 0 .. S - 1.
int32_t ResamplerMirror(int32_t j, int32_t sourceSize);

// Null for sizes below 1 and when memory runs out (nothing is kept then).
Resampler* ResamplerCreate(int32_t scalingType, int32_t sourceHeight, int32_t destinationWidth,
                           int32_t destinationHeight, int32_t sourceWidth);
// Null is ignored.
void ResamplerFree(Resampler* resampler);

// Writes DestHeight rows of DestWidth pixels 0xAARRGGBB; the source is
// SourceHeight rows read through fetch. Pitches in bytes, signed.
void ResamplerApply(Resampler* resampler, uint32_t* destination, intptr_t destinationPitch,
                    const uint8_t* sourceFirstRow, intptr_t sourcePitch, PixelFetcher fetch,
                    const PixelContext* context);

// A channel sum as a byte: 0 at or below 0, 255 from 254.5 up, else the
// integer nearest to v + 0.4999989867 (any fraction above about 0.000001
// rounds up).
uint32_t ResamplerRound(double v);
