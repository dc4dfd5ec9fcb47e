// The plane bitstream writer: writes one plane once every 8x8 block has its
// chosen mode, rebuilds the plane exactly as the decoder will, and reports
// what each bundle cost to the plane's rate model.
#pragma once

#include <cstdint>

#include "encoder/symbol_codes.h"
#include "encoder/vexo_bit_writer.h"

struct BlockChoice;
struct PlaneRateModel;
struct IdctRoutines;

// In header order: block types, sub-types, colour high nibble for the 16
// contexts, colour low nibble, patterns, x motion, y motion, runs.
constexpr int kPlaneCodeCount = 23;
struct PlaneCodeReport {
  ChosenSymbolCode codes[kPlaneCodeCount];
};

// Writes the coefficient block of the AC coefficients (block order).
void WriteDctBlock(const int16_t coefficients[64], VexoBitWriter* out);

// Writes the plane into out (at most capacity bytes) and its
// reconstruction into `reconstruction`; width is the pitch of all three
// planes. Returns the byte count (a multiple of 4), or 0 when the plane
// would not fit or memory ran out (*outOfMemory tells which).
uint32_t EncodePlane(uint8_t* out, uint32_t capacity, const BlockChoice* choices, const uint8_t* source,
                     uint8_t* reconstruction, const uint8_t* previousReconstruction, uint32_t width,
                     uint32_t height, PlaneRateModel* model, const IdctRoutines* idct, bool* outOfMemory = nullptr,
                     PlaneCodeReport* report = nullptr);

// EncodePlane in three steps, for running the strips of several planes on
// the worker pool: Begin (null when memory ran out), then the first pass
// of every strip (different strips may run on different threads at once;
// each writes only its own rows of the reconstruction), then Finish,
// which returns what EncodePlane would, and End.
struct PlaneWriteJob;
PlaneWriteJob* PlaneWriteBegin(const BlockChoice* choices, const uint8_t* source, uint8_t* reconstruction,
                               const uint8_t* previousReconstruction, uint32_t width, uint32_t height,
                               const IdctRoutines* idct);
uint32_t PlaneWriteStrips(const PlaneWriteJob* job);
void PlaneWriteStrip(PlaneWriteJob* job, uint32_t strip);
uint32_t PlaneWriteFinish(PlaneWriteJob* job, uint8_t* out, uint32_t capacity, PlaneRateModel* model,
                          bool* outOfMemory = nullptr, PlaneCodeReport* report = nullptr);
void PlaneWriteEnd(PlaneWriteJob* job);
