// Forward 8x8 DCT of the encoder's DCT block modes: a fixed-point scaled
// transform whose per-frequency scale factors the quantiser tables divide
// out.
#pragma once

#include <cstdint>

// Coefficients are in row-major block order (row = vertical frequency).
void ForwardDctIntra(const uint8_t pixels[64], int32_t coefficients[64]);
void ForwardDctResidue(const int8_t residue[64], int32_t coefficients[64]);

// The same transforms in 32-bit arithmetic, the form 32-bit builds use
// (the 64-bit builds take 64-bit products): the same coefficients, exposed
// so that tests compare the two forms on every build.
void ForwardDctIntraNarrow(const uint8_t pixels[64], int32_t coefficients[64]);
void ForwardDctResidueNarrow(const int8_t residue[64], int32_t coefficients[64]);
