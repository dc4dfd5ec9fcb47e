// The symbol decoders of the video stream, in two forms that consume the
// same bits in the same order: the plain form keeps a 32-bit bit buffer
// (16 bits added before a lookup that needs them, a 32-bit reload when a
// walk empties it); the MMX form keeps 64 bits in an MMX register and adds
// 32 before a symbol when fewer remain (codes are at most 30 bits, so a
// walk never runs dry). Each form is a table of plain functions. Both
// readers are bounded by the stream's end: bits past it read as 0.
#pragma once

#include <cstdint>

#include "base/processor_twins.h"
#include "plenker/plenk_trees.h"

struct PlenkBitReader {
  const uint8_t* data;
  uint32_t size;
  uint64_t next;   // next byte to load
  uint64_t bits;   // the buffer, bit 0 next
  uint32_t count;  // valid bits in the buffer
};

struct PlenkSymbolState {
  PlenkBitReader in;
  PlenkTreeSet* trees;
  uint16_t marker;
};

struct PlenkSymbolDecoders {
  const char* name;
  uint32_t bufferBits;  // 32 or 64
  void (*start)(PlenkSymbolState* s, PlenkTreeSet* trees, const uint8_t* data, uint32_t size);
  // v: type in bits 0-1, run index in bits 2-7, fill colour in bits 8-15.
  uint32_t (*decodeBlockType)(PlenkSymbolState* s);
  // Two pixel-pair symbols a then b: a << 16 | b, the row b.lo b.hi a.lo a.hi.
  uint32_t (*decodeFull)(PlenkSymbolState* s);
  // Colour-pair c then pattern m: c << 16 | m.
  uint32_t (*decodeTwoColour)(PlenkSymbolState* s);
  uint32_t (*readBit)(PlenkSymbolState* s);
  void (*finish)(PlenkSymbolState* s);  // leaves the MMX state where it was used
};

extern const PlenkSymbolDecoders kPlenkSymbolPlainRoutines;
// The forms as a processor family: levels "plain" and, where the build has
// it, "mmx" (needing kCpuMMX; plenker/plenk_symbols_mmx.h), the table filled
// from the feature word like every family's.
extern const TwinFamily<PlenkSymbolDecoders> PlenkSymbolTwins;

// Bits consumed since start.
inline uint64_t PlenkBitPosition(const PlenkSymbolState& s) { return s.in.next * 8 - s.in.count; }

extern const uint16_t PlenkRunLengths[64];

// 2 when the MMX decoders are to be used, else 1: the family's table holds
// them, which it does when the feature word has MMX and PlenkUseMMX has
// not forbidden it. The first call probes the processor
// (ProbePlatformFeatures) unless something else did.
int32_t PlenkDetectMMX();
// 0 forbids MMX, 1 allows it again (other values change nothing); returns
// 1 when MMX will be used.
int32_t PlenkUseMMX(int32_t n);
// The form the next frame decodes with: the family's active one, after the
// probe.
const PlenkSymbolDecoders* PlenkChooseDecoders();
