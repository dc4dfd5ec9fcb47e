// The MMX forms of the row converters and stores: 8 pixels (4 chroma
// pairs) a step in 16-bit lanes, the main loop aligned to plane columns
// that are multiples of 8. Lead-in and tail pixels use the same lane
// arithmetic one pixel at a time (MmxPixel), so a pixel's value does not
// depend on where a piece starts.
#include <cstring>

#include "runtime/row_converters_mmx.h"

#ifdef ZEL_HAVE_ROW_CONVERTER_MMX

#include "runtime/row_converters_lanes.h"
#include <mmintrin.h>

#if defined(__clang__)
// Converters turn luma, chroma and optional alpha rows into pixels; stores move finished bytes on,
// copied, doubled or packed. A converter first runs one-pixel routines up to a column that is a
// multiple of 8, then repeats a step that builds 12-bit channels and packs them for the layout.
// The pointers in ConverterRow carry the progress between these stages. Shifts, losses and offset
// lanes come from the shared VexoConverter, which must be set for the layout beforehand. Pixels
// left over after the last full step are returned as a count, not converted. Loops end with
// _mm_empty because MMX and x87 share registers.
#define ZEL_MMX __attribute__((target("mmx,sse2")))
#else
// Enables MMX for single functions, so the rest of the build needs no such option. Helpers that
// use the intrinsics carry it too, because inlining needs a target compatible with the caller's.
#define ZEL_MMX __attribute__((target("mmx")))
#endif

namespace {

using namespace rowlanes;

// ---------------------------------------------------------------- 8 pixels
struct Lanes {
  __m64 r[2], g[2], b[2];  // pixels 0-3 and 4-7
};

// Going through memcpy makes unaligned addresses legal. All 8 bytes must be readable.
ZEL_MMX inline __m64 Load64(const void* p) {
  __m64 v;
  std::memcpy(&v, p, 8);
  return v;
}
// Reads exactly four bytes, the chroma samples that serve 8 pixels, and zeroes the upper half of
// the register.
ZEL_MMX inline __m64 Load32(const void* p) {
  int32_t w;
  std::memcpy(&w, p, 4);
  return _mm_cvtsi32_si64(w);
}
ZEL_MMX inline void Store64(void* p, __m64 v) { std::memcpy(p, &v, 8); }

// Leaves the row's pointers where they are; the callers advance them. Offset lane i goes to pixels
// i and i + 4, while the one-pixel forms pick lane x & 3, so the two agree only when a step starts
// at a column that is a multiple of 4.
ZEL_MMX inline void Rgb12x8(const ConverterRow* row, Lanes* out) {
  const ConverterState& s = VexoConverter;
  const __m64 zero = _mm_setzero_si64();
  const __m64 ymul = _mm_set1_pi16(kMmxLumaMultiplier);
  const __m64 cmul = _mm_set1_pi16(kMmxChromaMultiplier);
  const __m64 bias = _mm_set1_pi16(int16_t(kMmxSaturationBias));
  const int32_t drow = row->DitherRow;
  const __m64 roff = Load64(s.YuvOffsetRows[0][drow]);
  const __m64 goff = Load64(s.YuvOffsetRows[1][drow]);
  const __m64 boff = Load64(s.YuvOffsetRows[2][drow]);
  const __m64 y8 = Load64(row->Luma);
  const __m64 u4 = _mm_unpacklo_pi8(Load32(row->Chroma2), zero);
  const __m64 v4 = _mm_unpacklo_pi8(Load32(row->Chroma1), zero);
  for (int h = 0; h < 2; ++h) {
    const __m64 y = h ? _mm_unpackhi_pi8(y8, zero) : _mm_unpacklo_pi8(y8, zero);
    // Each chroma sample serves two neighbouring pixels: the first half gets samples 0 0 1 1, the
    // second 2 2 3 3.
    const __m64 u = h ? _mm_unpackhi_pi16(u4, u4) : _mm_unpacklo_pi16(u4, u4);
    const __m64 v = h ? _mm_unpackhi_pi16(v4, v4) : _mm_unpacklo_pi16(v4, v4);
    // The multiply keeps only the high 16 bits of a signed product, so the samples are scaled up
    // first. The largest results, 255 << 6 = 16320 for luma and 255 << 5 = 8160 for v, still fit a
    // positive signed lane.
    const __m64 yt = _mm_mulhi_pi16(_mm_slli_pi16(y, 6), ymul);
    const __m64 ut = _mm_mulhi_pi16(_mm_slli_pi16(u, 4), cmul);
    const __m64 vt = _mm_mulhi_pi16(_mm_slli_pi16(v, 5), cmul);
    // The channel weights are small multiples of the two chroma terms: red adds 2 vt, green
    // subtracts ut + vt, and blue adds 5 ut, formed as 4 ut + ut.
    __m64 r = _mm_add_pi16(_mm_add_pi16(vt, vt), yt);
    __m64 g = _mm_sub_pi16(yt, _mm_add_pi16(ut, vt));
    __m64 b = _mm_add_pi16(_mm_add_pi16(_mm_slli_pi16(ut, 2), ut), yt);
    // Clamps both ends without a compare: the signed add stops at 32767 and the unsigned subtract
    // stops at 0, so the top result is 32767 minus the bias. The offsets must lift every sum to
    // zero or more, because the subtract would read a negative lane as a large value.
    out->r[h] = _mm_subs_pu16(_mm_adds_pi16(r, roff), bias);
    out->g[h] = _mm_subs_pu16(_mm_adds_pi16(g, goff), bias);
    out->b[h] = _mm_subs_pu16(_mm_adds_pi16(b, boff), bias);
  }
}

template <bool A>
struct StepRgb32 {
  ZEL_MMX static void Step(ConverterRow* row) {
    Lanes l;
    Rgb12x8(row, &l);
    const bool redLow = VexoConverter.RedShift == 0;
    const __m64 zero = _mm_setzero_si64();
    const __m64 a8 = A ? Load64(row->Alpha) : zero;
    for (int h = 0; h < 2; ++h) {
      __m64 r = _mm_srli_pi16(l.r[h], 4), g = _mm_srli_pi16(l.g[h], 4), b = _mm_srli_pi16(l.b[h], 4);
      // Only a RedShift of 0 is told apart; with any other value red goes to byte 2 and blue to
      // byte 0.
      if (redLow) {
        const __m64 t = r;
        r = b, b = t;
      }
      // Interleaving 16-bit halves builds the 32-bit pixels. With red in byte 2, blue 0x10, green
      // 0x20, red 0x30 and alpha 0x40 give 0x40302010; without alpha the top byte is 0.
      const __m64 low = _mm_or_si64(b, _mm_slli_pi16(g, 8));
      __m64 high = r;
      if (A) high = _mm_or_si64(high, _mm_slli_pi16(h ? _mm_unpackhi_pi8(a8, zero) : _mm_unpacklo_pi8(a8, zero), 8));
      Store64(row->Dest + 16 * h, _mm_unpacklo_pi16(low, high));
      Store64(row->Dest + 16 * h + 8, _mm_unpackhi_pi16(low, high));
    }
    row->Dest += 32;
  }
};

// Colour losses count from 12 bits: a loss of 7 turns 4095 into the 5-bit value 31, which the
// shift then moves to its field. The fields are joined with OR, so they must not overlap.
ZEL_MMX inline __m64 Place16(const Lanes& l, int h) {
  const ConverterState& s = VexoConverter;
  const __m64 r = _mm_sll_pi16(_mm_srl_pi16(l.r[h], _mm_cvtsi32_si64(s.RedLoss)), _mm_cvtsi32_si64(s.RedShift));
  const __m64 g =
      _mm_sll_pi16(_mm_srl_pi16(l.g[h], _mm_cvtsi32_si64(s.GreenLoss)), _mm_cvtsi32_si64(s.GreenShift));
  const __m64 b = _mm_sll_pi16(_mm_srl_pi16(l.b[h], _mm_cvtsi32_si64(s.BlueLoss)), _mm_cvtsi32_si64(s.BlueShift));
  return _mm_or_si64(_mm_or_si64(r, g), b);
}

template <bool A>
struct StepRgb16 {
  ZEL_MMX static void Step(ConverterRow* row) {
    const ConverterState& s = VexoConverter;
    Lanes l;
    Rgb12x8(row, &l);
    const __m64 zero = _mm_setzero_si64();
    const __m64 a8 = A ? Load64(row->Alpha) : zero;
    for (int h = 0; h < 2; ++h) {
      __m64 p = Place16(l, h);
      if (A) {
        const __m64 a = h ? _mm_unpackhi_pi8(a8, zero) : _mm_unpacklo_pi8(a8, zero);
        // Alpha is still an 8-bit sample here, so its loss counts from 8 bits: a loss of 4 turns
        // 255 into 15.
        p = _mm_or_si64(p, _mm_sll_pi16(_mm_srl_pi16(a, _mm_cvtsi32_si64(s.AlphaLoss)),
                                        _mm_cvtsi32_si64(s.AlphaShift)));
      }
      Store64(row->Dest + 8 * h, p);
    }
    row->Dest += 16;
  }
};

struct StepPalette8 {
  ZEL_MMX static void Step(ConverterRow* row) {
    Lanes l;
    Rgb12x8(row, &l);
    // The pack saturates where the one-pixel form truncates, so both give the same index only
    // while the joined fields fit in 8 bits.
    Store64(row->Dest, _mm_packs_pu16(Place16(l, 0), Place16(l, 1)));
    row->Dest += 8;
  }
};

template <class F, class S>
ZEL_MMX int32_t ConvertMmx(ConverterRow* row, int32_t n, int32_t x) {
  // F converts single pixels and S converts 8; both must describe the same layout, since F::kAlpha
  // decides whether the alpha pointer advances while S reads the alpha. In a short piece
  // SmallCount may hold back one pixel so that the run ends on an even column: x = 2, n = 5
  // converts 4 and returns 1.
  if (n < 8) {
    const int32_t count = SmallCount(n, x);
    ScalarRun<F>(row, count, x);
    return n - count;
  }
  // With x = 5 and n = 20 the lead is 3, two steps convert 16 and 1 is returned. The lead can use
  // up so much that no step runs: x = 3, n = 10 converts 5 and returns 5.
  const int32_t lead = (8 - x) & 7;
  ScalarRun<F>(row, lead, x);
  const int32_t steps = (n - lead) >> 3;
  for (int32_t i = 0; i < steps; ++i) {
    S::Step(row);
    row->Luma += 8, row->Chroma1 += 4, row->Chroma2 += 4;
    if (F::kAlpha) row->Alpha += 8;
  }
  _mm_empty();
  return (n - lead) & 7;
}

// ---------------------------------------------------------------- packed YUV
template <bool Uyvy>
ZEL_MMX int32_t ConvertPackedMmx(ConverterRow* row, int32_t n, int32_t x) {
  // Same split into lead, steps and remainder as ConvertMmx, but samples are only rearranged, so
  // neither offsets nor shifts matter.
  if (n < 8) {
    const int32_t count = SmallCount(n, x);
    PackedRun<Uyvy>(row, count, x);
    return n - count;
  }
  const int32_t lead = (8 - x) & 7;
  PackedRun<Uyvy>(row, lead, x);
  const int32_t steps = (n - lead) >> 3;
  for (int32_t i = 0; i < steps; ++i) {
    const __m64 y = Load64(row->Luma);
    // Chroma becomes U0 V0 U1 V1 and so on; interleaved with luma this gives Y0 U0 Y1 V0, or U0 Y0
    // V0 Y1. It relies on the lead having ended on an even column, where a pair begins.
    const __m64 uv = _mm_unpacklo_pi8(Load32(row->Chroma2), Load32(row->Chroma1));
    if (Uyvy) {
      Store64(row->Dest, _mm_unpacklo_pi8(uv, y));
      Store64(row->Dest + 8, _mm_unpackhi_pi8(uv, y));
    } else {
      Store64(row->Dest, _mm_unpacklo_pi8(y, uv));
      Store64(row->Dest + 8, _mm_unpackhi_pi8(y, uv));
    }
    row->Dest += 16, row->Luma += 8, row->Chroma1 += 4, row->Chroma2 += 4;
  }
  _mm_empty();
  return (n - lead) & 7;
}

// ---------------------------------------------------------------- stores
// Doubles units of 4, 2 or 1 bytes, 8 source bytes a step.
template <int B>
ZEL_MMX uint8_t* DoubledMmx(uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  const uint8_t* p = begin;
  // Unpacking a register with itself repeats each unit. With B = 2, 14 source bytes take one step
  // and three single units, giving 28 bytes.
  for (; p + 8 <= end; p += 8) {
    const __m64 v = Load64(p);
    __m64 lo, hi;
    if (B == 4)
      lo = _mm_unpacklo_pi32(v, v), hi = _mm_unpackhi_pi32(v, v);
    else if (B == 2)
      lo = _mm_unpacklo_pi16(v, v), hi = _mm_unpackhi_pi16(v, v);
    else
      lo = _mm_unpacklo_pi8(v, v), hi = _mm_unpackhi_pi8(v, v);
    Store64(dest, lo);
    Store64(dest + 8, hi);
    dest += 16;
  }
  _mm_empty();
  // Bytes at the end that do not fill a whole unit are dropped.
  for (; p + B <= end; p += B) {
    std::memcpy(dest, p, B);
    std::memcpy(dest + B, p, B);
    dest += 2 * B;
  }
  return dest;
}

ZEL_MMX uint8_t* CopyMmx(uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  const uint8_t* p = begin;
  // Works down from 64-byte blocks to 8 bytes to single bytes: 77 bytes go as 64 + 8 + 5. An empty
  // range returns dest unchanged.
  for (; p + 64 <= end; p += 64, dest += 64)
    for (int i = 0; i < 64; i += 8) Store64(dest + i, Load64(p + i));
  for (; p + 8 <= end; p += 8, dest += 8) Store64(dest, Load64(p));
  _mm_empty();
  for (; p < end; ++p) *dest++ = *p;
  return dest;
}

// Packs 32-bit pixels to their three low bytes, two pixels a step.
template <int Times>
ZEL_MMX uint8_t* Pack24Mmx(uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  const uint8_t* p = begin;
  const __m64 low3 = _mm_cvtsi32_si64(0x00FFFFFF);
  for (; p + 8 <= end; p += 8) {
    const __m64 v = Load64(p);
    const __m64 a = _mm_and_si64(v, low3);
    const __m64 b = _mm_and_si64(_mm_srli_si64(v, 32), low3);
    const int32_t pa = _mm_cvtsi64_si32(a), pb = _mm_cvtsi64_si32(b);
    for (int t = 0; t < Times; ++t) {
      // Copying three bytes instead of storing four keeps the write inside the packed output, even
      // for the last pixel.
      std::memcpy(dest, &pa, 3);
      dest += 3;
    }
    for (int t = 0; t < Times; ++t) {
      std::memcpy(dest, &pb, 3);
      dest += 3;
    }
  }
  _mm_empty();
  for (; p + 4 <= end; p += 4)
    for (int t = 0; t < Times; ++t) {
      std::memcpy(dest, p, 3);
      dest += 3;
    }
  return dest;
}

// Each pair (Y0 U Y1 V, or U Y0 V Y1 with lumaAt 1) becomes two pairs,
// two source pairs a step.
template <int LumaAt>
ZEL_MMX uint8_t* PackedDoubledMmx(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  const uint8_t* p = begin;
  // An odd PieceX means the piece begins with the second pixel of a pair. It is widened alone,
  // both copies keeping its one chroma byte, so that the loops below start on a whole pair.
  if ((row->PieceX & 1) && p + 2 <= end) {
    dest[0] = dest[2] = p[0], dest[1] = dest[3] = p[1];
    dest += 4, p += 2;
  }
  // Lumas are the even (yuy2) or odd (uyvy) bytes, chroma the others.
  const __m64 lumaMask = LumaAt ? _mm_set1_pi16(int16_t(0xFF00)) : _mm_set1_pi16(0x00FF);
  for (; p + 8 <= end; p += 8) {
    const __m64 v = Load64(p);
    const __m64 luma = _mm_and_si64(v, lumaMask);
    const __m64 chroma = _mm_andnot_si64(lumaMask, v);
    // Per 32-bit pair: duplicate the pair's first luma into the second's
    // slot and the second luma into the first's, then mix with chroma.
    const __m64 l0 = _mm_srli_pi32(_mm_slli_pi32(luma, 16), 16);
    const __m64 l1 = _mm_srli_pi32(luma, 16);
    // Both output pairs keep the source pair's two chroma bytes: 10 80 20 90 in Y U Y V order
    // becomes 10 80 10 90 and then 20 80 20 90.
    const __m64 first = _mm_or_si64(_mm_or_si64(l0, _mm_slli_pi32(l0, 16)), chroma);
    const __m64 second = _mm_or_si64(_mm_or_si64(l1, _mm_slli_pi32(l1, 16)), chroma);
    Store64(dest, _mm_unpacklo_pi32(first, second));
    Store64(dest + 8, _mm_unpackhi_pi32(first, second));
    dest += 16;
  }
  _mm_empty();
  for (; p + 4 <= end; p += 4) {
    const uint8_t y0 = p[LumaAt], y1 = p[LumaAt + 2], c0 = p[1 - LumaAt], c1 = p[3 - LumaAt];
    dest[LumaAt] = dest[LumaAt + 2] = y0;
    dest[4 + LumaAt] = dest[6 + LumaAt] = y1;
    dest[1 - LumaAt] = dest[5 - LumaAt] = c0;
    dest[3 - LumaAt] = dest[7 - LumaAt] = c1;
    dest += 8;
  }
  // A piece can also end after the first pixel of a pair, which leaves two bytes.
  if (p + 2 <= end) {
    dest[0] = dest[2] = p[0], dest[1] = dest[3] = p[1];
    dest += 4;
  }
  return dest;
}

}  // namespace

int32_t ConvertRowsRgb32Mmx(ConverterRow* row, int32_t n, int32_t x) {
  return ConvertMmx<ScalarRgb32, StepRgb32<false>>(row, n, x);
}
int32_t ConvertRowsRgb32AlphaMmx(ConverterRow* row, int32_t n, int32_t x) {
  return ConvertMmx<ScalarRgb32Alpha, StepRgb32<true>>(row, n, x);
}
int32_t ConvertRowsRgb16Mmx(ConverterRow* row, int32_t n, int32_t x) {
  return ConvertMmx<ScalarRgb16<false>, StepRgb16<false>>(row, n, x);
}
int32_t ConvertRowsRgb16AlphaMmx(ConverterRow* row, int32_t n, int32_t x) {
  return ConvertMmx<ScalarRgb16<true>, StepRgb16<true>>(row, n, x);
}
int32_t ConvertRowsPalette8Mmx(ConverterRow* row, int32_t n, int32_t x) {
  return ConvertMmx<ScalarPalette8, StepPalette8>(row, n, x);
}
int32_t ConvertRowsYuy2Mmx(ConverterRow* row, int32_t n, int32_t x) { return ConvertPackedMmx<false>(row, n, x); }
int32_t ConvertRowsUyvyMmx(ConverterRow* row, int32_t n, int32_t x) { return ConvertPackedMmx<true>(row, n, x); }

// The four plain stores share CopyMmx, since copying bytes does not depend on the pixel size, and
// they ignore the row.
uint8_t* StoreRowsMmx(ConverterRow*, uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  return CopyMmx(dest, begin, end);
}
uint8_t* StoreBytesMmx(ConverterRow*, uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  return CopyMmx(dest, begin, end);
}
uint8_t* StoreRows16Mmx(ConverterRow*, uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  return CopyMmx(dest, begin, end);
}
uint8_t* StoreRows8Mmx(ConverterRow*, uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  return CopyMmx(dest, begin, end);
}
// The template argument is the pixel size in bytes, so whole pixels are repeated, not parts of
// them.
uint8_t* StoreRowsDoubledMmx(ConverterRow*, uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  return DoubledMmx<4>(dest, begin, end);
}
uint8_t* StoreRows16DoubledMmx(ConverterRow*, uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  return DoubledMmx<2>(dest, begin, end);
}
uint8_t* StoreRows8DoubledMmx(ConverterRow*, uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  return DoubledMmx<1>(dest, begin, end);
}
// The source holds 4-byte pixels although the output has 3 bytes each; the fourth byte is
// discarded.
uint8_t* StoreRows24Mmx(ConverterRow*, uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  return Pack24Mmx<1>(dest, begin, end);
}
uint8_t* StoreRows24DoubledMmx(ConverterRow*, uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  return Pack24Mmx<2>(dest, begin, end);
}
// Unlike the other stores, the packed pair needs the row, for the parity of PieceX.
uint8_t* StoreRowsYuy2DoubledMmx(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  return PackedDoubledMmx<0>(row, dest, begin, end);
}
uint8_t* StoreRowsUyvyDoubledMmx(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  return PackedDoubledMmx<1>(row, dest, begin, end);
}

// Entries are matched by position, and many share a type, so a swapped pair would still compile;
// keep the member order of RowConverterRoutines. The two pair routines are not listed and stay
// null.
const RowConverterRoutines kRowConverterMmxRoutines = {
    ConvertRowsRgb32Mmx,     ConvertRowsRgb32AlphaMmx, ConvertRowsRgb16Mmx,   ConvertRowsRgb16AlphaMmx,
    ConvertRowsPalette8Mmx,  ConvertRowsYuy2Mmx,       ConvertRowsUyvyMmx,    StoreRowsMmx,
    StoreRowsDoubledMmx,     StoreRows24Mmx,           StoreRows24DoubledMmx, StoreRows16Mmx,
    StoreRows16DoubledMmx,   StoreRows8Mmx,            StoreRows8DoubledMmx,  StoreRowsYuy2DoubledMmx,
    StoreRowsUyvyDoubledMmx, StoreBytesMmx,
};

#endif
