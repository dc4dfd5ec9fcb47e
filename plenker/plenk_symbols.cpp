/*
 * Decodes the video stream's tree-coded symbols with a 32-bit buffer and chooses between this form
 * and the MMX one. Start must run first: it ties a state to the stream and tree set and copies the
 * set's branch marker. A symbol takes a lookup on the next bits, a walk down the nodes for longer
 * codes, then an update of the recent values kept in the tree set, so call order affects later
 * results.
 */
#include "plenker/plenk_symbols.h"

#include "base/cpu_features.h"
#include "plenker/plenk_symbol_walk.h"
#include "plenker/plenk_symbols_mmx.h"

using plenk_detail::LoadBytes;
using plenk_detail::Node;
using plenk_detail::Remember;

// Indexes 0 to 58 give index + 1; the last five are powers of two, so 59 gives 128 and 63 gives
// 2048.
const uint16_t PlenkRunLengths[64] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,  12,  13,  14,   15,  16,
                                      17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,  28,  29,  30,   31,  32,
                                      33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,  44,  45,  46,   47,  48,
                                      49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 128, 256, 512, 1024, 2048};

namespace {

// ------------------------------------------------------------ plain form
template <uint32_t Tree>
uint32_t SymbolPlain(PlenkSymbolState* s) {
  constexpr uint32_t width = kPlenkLookupBits[Tree];
  PlenkBitReader& in = s->in;
  uint32_t bits = uint32_t(in.bits);
  uint32_t count = in.count;
  if (count < width) {
    // Right shifts have cleared the bits above count, so the new 16 can be ORed in.
    bits |= uint32_t(LoadBytes(in, 2)) << count;
    count += 16;
  }
  const uint32_t entry = PlenkTreeLookup(s->trees, Tree)[bits & ((1u << width) - 1)];
  const uint32_t used = entry & 0xFF;
  const uint32_t* node = Node(s->trees, entry);
  bits >>= used;
  count -= used;
  while ((*node & 0xFFFF) == s->marker) {
    if (count == 0) {
      bits = uint32_t(LoadBytes(in, 4));
      count = 32;
    }
    // A branch's high half counts the leaves L of its left subtree, which fills 2L - 1 words: with
    // L = 3, a 0 goes to the next word and a 1 skips 6.
    node += (bits & 1) ? 2 * (*node >> 16) : 1;
    bits >>= 1;
    --count;
  }
  in.bits = bits;
  in.count = count;
  // Taken before Remember, which may overwrite this very leaf.
  const uint32_t value = *node >> 16;
  Remember(s->trees->recent[Tree], value);
  return value;
}

void StartPlain(PlenkSymbolState* s, PlenkTreeSet* trees, const uint8_t* data, uint32_t size) {
  s->trees = trees;
  s->marker = trees->marker;
  s->in = PlenkBitReader{data, size, 0, 0, 0};
  s->in.bits = LoadBytes(s->in, 4);
  s->in.count = 32;
}

uint32_t BlockTypePlain(PlenkSymbolState* s) { return SymbolPlain<kPlenkBlockTypeTree>(s); }
uint32_t FullPlain(PlenkSymbolState* s) {
  // A separate statement, since C++ leaves the operand order of | open and both calls advance the
  // stream.
  const uint32_t a = SymbolPlain<kPlenkPixelPairTree>(s);
  return a << 16 | SymbolPlain<kPlenkPixelPairTree>(s);
}
uint32_t TwoColourPlain(PlenkSymbolState* s) {
  const uint32_t c = SymbolPlain<kPlenkColourPairTree>(s);
  return c << 16 | SymbolPlain<kPlenkPatternTree>(s);
}
uint32_t BitPlain(PlenkSymbolState* s) {
  PlenkBitReader& in = s->in;
  if (in.count == 0) {
    in.bits = LoadBytes(in, 4);
    in.count = 32;
  }
  const uint32_t bit = uint32_t(in.bits) & 1;
  in.bits >>= 1;
  --in.count;
  return bit;
}
void FinishPlain(PlenkSymbolState*) {}

}  // namespace

const PlenkSymbolDecoders kPlenkSymbolPlainRoutines = {"plain",        32,       StartPlain, BlockTypePlain, FullPlain,
                                                       TwoColourPlain, BitPlain, FinishPlain};

const TwinFamily<PlenkSymbolDecoders> PlenkSymbolTwins("Plenker symbols",
                                                       {
                                                           {"plain", 0, &kPlenkSymbolPlainRoutines},
#ifdef ZEL_HAVE_PLENK_SYMBOL_MMX
                                                           {"mmx", kCpuMMX, &kPlenkSymbolMmxRoutines},
#endif
                                                       });

// PlenkUseMMX keeps its forbidding in the family's table, as withheld MMX.
const PlenkSymbolDecoders* PlenkChooseDecoders() {
  ProbePlatformFeatures();
  return PlenkSymbolTwins.Active();
}

// Compares with the plain form, so a family without an MMX entry gives 1.
int32_t PlenkDetectMMX() { return PlenkChooseDecoders() != PlenkSymbolTwins.Plain() ? 2 : 1; }

int32_t PlenkUseMMX(int32_t n) {
  if (n == 0) PlenkSymbolTwins.Withhold(kCpuMMX);
  if (n == 1) PlenkSymbolTwins.Withhold(0);
  return PlenkDetectMMX() == 2 ? 1 : 0;
}
