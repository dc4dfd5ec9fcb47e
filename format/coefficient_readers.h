// The block readers of the plane bitstream: a coefficient block's AC
// coefficients and a residue block, both read bit plane by bit plane
// through the work list of singles, quads and sixteens, and the residue
// added to its prediction.
#pragma once

#include <cstdint>

#include "format/plane_bitstream.h"

// Reads the AC coefficients of a coefficient block; block[0] holds the DC
// already and is kept, every other value is set (0 where nothing was read).
void ReadDctCoefficients(int16_t block[64], VexoBitReader* reader);

// Reads a residue block with the given update count (0..127) into tree
// order. Values are kept wider than a byte: a damaged stream may refine a
// magnitude past 128, and the adder wraps modulo 256 anyway.
void ReadResidue(int16_t values[64], VexoBitReader* reader, uint32_t updateCount);

// out pixel = prediction pixel + residue value at that position, modulo
// 256, rows top to bottom (out and prediction may share a plane).
void AddResidue(uint8_t* out, const uint8_t* prediction, int pitch, VexoBitReader* reader, uint32_t updateCount,
                int predictionPitch);
