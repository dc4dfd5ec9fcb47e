// The 64-bit bit-buffer form, its buffer in an MMX register (the frame
// ends with emms).
#include "plenker/plenk_symbols_mmx.h"

#ifdef ZEL_HAVE_PLENK_SYMBOL_MMX

#include <mmintrin.h>

#include "plenker/plenk_symbol_walk.h"

#if defined(__clang__)
// The attribute lets a function use MMX intrinsics even where the build's baseline target lacks
// them.
#define ZEL_MMX_FN __attribute__((target("mmx,sse2")))
#else
#define ZEL_MMX_FN __attribute__((target("mmx")))
#endif

using plenk_detail::LoadBytes;
using plenk_detail::Node;
using plenk_detail::Remember;

namespace {

// Holds the buffer only within one call: between calls the bits rest in PlenkBitReader, so a
// decoder loads them first and stores them last.
struct Buffer64 {
  __m64 v;
  ZEL_MMX_FN static Buffer64 Load(const uint64_t& bits) {
    Buffer64 b;
    std::memcpy(&b.v, &bits, 8);
    return b;
  }
  ZEL_MMX_FN void Store(uint64_t& bits) const { std::memcpy(&bits, &v, 8); }
  ZEL_MMX_FN uint32_t Low() const { return uint32_t(_mm_cvtsi64_si32(v)); }
  ZEL_MMX_FN void Drop(uint32_t n) { v = _mm_srl_si64(v, _mm_cvtsi32_si64(int(n))); }
  // Needs zeros from bit at upward, which Drop shifts in, and at no higher than 32 to keep the
  // whole word; with at = 20 it lands in bits 20 to 51.
  ZEL_MMX_FN void Add(uint32_t word, uint32_t at) {
    v = _mm_or_si64(v, _mm_sll_si64(_mm_cvtsi32_si64(int(word)), _mm_cvtsi32_si64(int(at))));
  }
  // MMX registers overlap the x87 ones, so x87 floating-point code can go wrong until this runs.
  ZEL_MMX_FN static void Leave() { _mm_empty(); }
};

// Before a symbol: at least 32 bits at hand.
ZEL_MMX_FN inline void Fill(PlenkBitReader& in, Buffer64& b) {
  if (in.count < 32) {
    b.Add(uint32_t(LoadBytes(in, 4)), in.count);
    in.count += 32;
  }
}

template <uint32_t Tree>
ZEL_MMX_FN uint32_t SymbolMmx(PlenkSymbolState* s) {
  constexpr uint32_t width = kPlenkLookupBits[Tree];
  PlenkBitReader& in = s->in;
  Buffer64 b = Buffer64::Load(in.bits);
  Fill(in, b);
  uint32_t low = b.Low();
  const uint32_t entry = PlenkTreeLookup(s->trees, Tree)[low & ((1u << width) - 1)];
  uint32_t used = entry & 0xFF;
  const uint32_t* node = Node(s->trees, entry);
  low >>= used;
  // The rest of the code lies in the low 32 bits: codes are at most 30 bits.
  while ((*node & 0xFFFF) == s->marker) {
    node += (low & 1) ? 2 * (*node >> 16) : 1;
    low >>= 1;
    // Counts on from the lookup's bits, so one Drop removes the whole code: 6 looked-up bits and 2
    // branches give 8.
    ++used;
  }
  b.Drop(used);
  // Fill left at least 32 bits, so at least 2 remain.
  in.count -= used;
  b.Store(in.bits);
  const uint32_t value = *node >> 16;
  Remember(s->trees->recent[Tree], value);
  return value;
}

ZEL_MMX_FN void StartMmx(PlenkSymbolState* s, PlenkTreeSet* trees, const uint8_t* data, uint32_t size) {
  s->trees = trees;
  s->marker = trees->marker;
  s->in = PlenkBitReader{data, size, 0, 0, 0};
  // After this load next is 8 and count 64, which puts the bit position at 0; a stream under 8
  // bytes is padded with zeros.
  s->in.bits = LoadBytes(s->in, 8);
  s->in.count = 64;
}
ZEL_MMX_FN uint32_t BlockTypeMmx(PlenkSymbolState* s) { return SymbolMmx<kPlenkBlockTypeTree>(s); }
ZEL_MMX_FN uint32_t FullMmx(PlenkSymbolState* s) {
  const uint32_t a = SymbolMmx<kPlenkPixelPairTree>(s);
  return a << 16 | SymbolMmx<kPlenkPixelPairTree>(s);
}
ZEL_MMX_FN uint32_t TwoColourMmx(PlenkSymbolState* s) {
  const uint32_t c = SymbolMmx<kPlenkColourPairTree>(s);
  return c << 16 | SymbolMmx<kPlenkPatternTree>(s);
}
ZEL_MMX_FN uint32_t BitMmx(PlenkSymbolState* s) {
  PlenkBitReader& in = s->in;
  Buffer64 b = Buffer64::Load(in.bits);
  // Refills below 32 bits, where the plain form waits for 0; next and count grow by the same 32
  // bits, so the bit position is unaffected.
  Fill(in, b);
  const uint32_t bit = b.Low() & 1;
  b.Drop(1);
  --in.count;
  b.Store(in.bits);
  return bit;
}
ZEL_MMX_FN void FinishMmx(PlenkSymbolState*) { Buffer64::Leave(); }

}  // namespace

const PlenkSymbolDecoders kPlenkSymbolMmxRoutines = {"mmx",   64,           StartMmx, BlockTypeMmx,
                                                     FullMmx, TwoColourMmx, BitMmx,   FinishMmx};

#endif
