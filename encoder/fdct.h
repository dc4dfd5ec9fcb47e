// Forward 8x8 DCT of the encoder's DCT block modes: a fixed-point scaled
// transform whose per-frequency scale factors the quantiser tables divide
// out.
#pragma once

#include <cstdint>

// Coefficients are in row-major block order (row = vertical frequency).
void ForwardDctIntra(const uint8_t pixels[64], int32_t coefficients[64]);
void ForwardDctResidue(const int8_t residue[64], int32_t coefficients[64]);
