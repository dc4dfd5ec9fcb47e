// Quantisers of the DCT block modes: 16 levels with an intra and an inter
// table, the reciprocals of the decoder's dequantiser steps.
#pragma once

#include <cstdint>

// [level][row * 8 + column]: 2^35 / dequantiser step, rounded.
extern const uint32_t ForwardQuantIntra[16][64];
extern const uint32_t ForwardQuantInter[16][64];

// Largest magnitude a coefficient block can carry (15 bit planes).
constexpr int32_t kQuantisedLimit = 32767;
// The first inter DC item of a chunk has a 10-bit magnitude.
constexpr int32_t kInterDcMinimum = -1023;

// quantised[i] = (coefficient x multiplier + 2^29 - 1) >> 30, clamped to
// what the bitstream can carry (inter DC also to kInterDcMinimum).
void QuantizeIntra(uint32_t level, const int32_t coefficients[64], int16_t quantised[64]);
void QuantizeInter(uint32_t level, const int32_t coefficients[64], int16_t quantised[64]);

#include "base/processor_twins.h"

// What the bit count of a coefficient block needs of each 2x2 square of
// quantised coefficients, squares in raster order (square s covers
// positions 16 * (s / 4) + 2 * (s % 4) + {0, 1, 8, 9}); square 0 leaves the
// DC at position 0 out.
struct QuadSummary {
  uint16_t maximum[16];  // largest magnitude
  uint16_t nonZero[16];  // coefficients that are not 0
};

// One quantiser level over a block in one pass: quantised[i] as
// QuantizeIntra / QuantizeInter give it (dcLow: the DC's lower clamp,
// -kQuantisedLimit or kInterDcMinimum) and the squares' summary.
// *liveRows: bit r set where row r of the block may quantise to non-zero
// values; a twin may store the other rows as 0 without computing them.
// On return it holds the rows that did. Every table's multipliers fall or
// stay with the level, so the rows of one level, handed to the next level
// of the same table, keep the promise (start a block with kAllRows).
constexpr uint32_t kAllRows = 0xFF;
using QuantiseBlockFn = void (*)(const uint32_t table[64], const int32_t coefficients[64], int32_t dcLow,
                                 int16_t quantised[64], QuadSummary* summary, uint32_t* liveRows);
void QuantiseBlockPlain(const uint32_t table[64], const int32_t coefficients[64], int32_t dcLow,
                        int16_t quantised[64], QuadSummary* summary, uint32_t* liveRows);
struct QuantiseRoutines {
  QuantiseBlockFn quantiseBlock;
};
// Levels "plain" and "sse2".
extern const TwinFamily<QuantiseRoutines> QuantiseTwins;

// The summary of already quantised coefficients (the plain routine's).
void SummariseQuads(const int16_t quantised[64], QuadSummary* summary);
