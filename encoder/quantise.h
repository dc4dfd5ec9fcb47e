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
