// The SSE2 forms of the row converters and stores. They do the MMX forms'
// 16-bit lane arithmetic on 8 lanes at once, 16 pixels a step (one 8-pixel
// step for the rest), with the main loop aligned to plane columns that are
// multiples of 8 and the same lead-in and tail pixels: every byte they
// write is the byte the MMX form writes. The chroma terms are worked out
// once per chroma sample and then spread over its pixel pair, which gives
// the same lanes since every step is lane by lane. No MMX register is used,
// so nothing needs EMMS; all loads and stores are unaligned ones, since
// rows and destinations have any alignment.
#include <cstring>

#include "runtime/row_converters_sse2.h"

#ifdef ZEL_HAVE_ROW_CONVERTER_SSE2

#include "runtime/row_converters_lanes.h"
#include <emmintrin.h>

#define ZEL_SSE2 __attribute__((target("sse2")))

namespace {

using namespace rowlanes;

ZEL_SSE2 inline __m128i Load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
ZEL_SSE2 inline __m128i Load64(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
ZEL_SSE2 inline __m128i Load32(const void* p) {
  int32_t w;
  std::memcpy(&w, p, 4);
  return _mm_cvtsi32_si128(w);
}
ZEL_SSE2 inline void Store128(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
ZEL_SSE2 inline void Store64(void* p, __m128i v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }
ZEL_SSE2 inline void Store32(void* p, __m128i v) {
  const int32_t w = _mm_cvtsi128_si32(v);
  std::memcpy(p, &w, 4);
}

// ---------------------------------------------------------------- lanes
// The 12-bit channel values of 8 pixels.
struct Lanes8 {
  __m128i r, g, b;
};

// The multipliers and a dither row's offsets, the four offset lanes twice
// (a step starts at a multiple of 8, so lane i is plane column parity i & 3).
struct Arithmetic {
  static_assert(kMmxChromaMultiplier % 16 == 0, "the chroma products are formed from c << 8");
  __m128i ymul, umul, vmul, bias, roff, goff, boff;
  ZEL_SSE2 explicit Arithmetic(int32_t drow) {
    const ConverterState& s = VexoConverter;
    ymul = _mm_set1_epi16(kMmxLumaMultiplier);
    umul = _mm_set1_epi16(kMmxChromaMultiplier / 16);
    vmul = _mm_set1_epi16(kMmxChromaMultiplier / 8);
    bias = _mm_set1_epi16(int16_t(kMmxSaturationBias));
    roff = Twice(s.YuvOffsetRows[0][drow]);
    goff = Twice(s.YuvOffsetRows[1][drow]);
    boff = Twice(s.YuvOffsetRows[2][drow]);
  }
  ZEL_SSE2 static __m128i Twice(const int16_t lanes[4]) {
    const __m128i v = Load64(lanes);
    return _mm_unpacklo_epi64(v, v);
  }
};

// The chroma terms of up to 8 chroma samples: red 2v', green u' + v',
// blue 5u', as the MMX form forms them (wrapping 16-bit adds).
struct ChromaTerms {
  __m128i r, g, b;
};
// u8 and v8 hold the samples in the high bytes of their lanes (c << 8).
// The MMX form's (u << 4) * m and (v << 5) * m are the same products as
// (u << 8) * (m / 16) and (v << 8) * (m / 8), m being a multiple of 16;
// both are positive, so the unsigned high multiply gives its high words.
ZEL_SSE2 inline ChromaTerms Chroma(const Arithmetic& k, __m128i u8, __m128i v8) {
  const __m128i ut = _mm_mulhi_epu16(u8, k.umul);
  const __m128i vt = _mm_mulhi_epu16(v8, k.vmul);
  return ChromaTerms{_mm_add_epi16(vt, vt), _mm_add_epi16(ut, vt), _mm_add_epi16(_mm_slli_epi16(ut, 2), ut)};
}

// 8 pixels from 8 luma lanes and the chroma terms of their 4 pairs, each
// term already spread over its pair.
ZEL_SSE2 inline Lanes8 Combine(const Arithmetic& k, __m128i y, __m128i rc, __m128i gc, __m128i bc) {
  const __m128i yt = _mm_mulhi_epi16(_mm_slli_epi16(y, 6), k.ymul);
  const __m128i r = _mm_add_epi16(rc, yt);
  const __m128i g = _mm_sub_epi16(yt, gc);
  const __m128i b = _mm_add_epi16(bc, yt);
  return Lanes8{_mm_subs_epu16(_mm_adds_epi16(r, k.roff), k.bias), _mm_subs_epu16(_mm_adds_epi16(g, k.goff), k.bias),
                _mm_subs_epu16(_mm_adds_epi16(b, k.boff), k.bias)};
}

ZEL_SSE2 inline void Rgb12x16(const Arithmetic& k, const uint8_t* luma, const uint8_t* u, const uint8_t* v,
                              Lanes8 out[2]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i y16 = Load128(luma);
  const ChromaTerms c = Chroma(k, _mm_unpacklo_epi8(zero, Load64(u)), _mm_unpacklo_epi8(zero, Load64(v)));
  out[0] = Combine(k, _mm_unpacklo_epi8(y16, zero), _mm_unpacklo_epi16(c.r, c.r), _mm_unpacklo_epi16(c.g, c.g),
                   _mm_unpacklo_epi16(c.b, c.b));
  out[1] = Combine(k, _mm_unpackhi_epi8(y16, zero), _mm_unpackhi_epi16(c.r, c.r), _mm_unpackhi_epi16(c.g, c.g),
                   _mm_unpackhi_epi16(c.b, c.b));
}

ZEL_SSE2 inline Lanes8 Rgb12x8(const Arithmetic& k, const uint8_t* luma, const uint8_t* u, const uint8_t* v) {
  const __m128i zero = _mm_setzero_si128();
  const ChromaTerms c = Chroma(k, _mm_unpacklo_epi8(zero, Load32(u)), _mm_unpacklo_epi8(zero, Load32(v)));
  return Combine(k, _mm_unpacklo_epi8(Load64(luma), zero), _mm_unpacklo_epi16(c.r, c.r),
                 _mm_unpacklo_epi16(c.g, c.g), _mm_unpacklo_epi16(c.b, c.b));
}

// ---------------------------------------------------------------- layouts
// Each writer turns 8 pixels' lanes into destination bytes; alpha points at
// the 8 pixels' alpha bytes where the layout has alpha.
template <bool A, bool RedLow>
struct WriteRgb32 {
  ZEL_SSE2 void Put(const Lanes8& l, uint8_t* d, const uint8_t* alpha) const {
    __m128i r = _mm_srli_epi16(l.r, 4), g = _mm_srli_epi16(l.g, 4), b = _mm_srli_epi16(l.b, 4);
    if (RedLow) {
      const __m128i t = r;
      r = b, b = t;
    }
    const __m128i low = _mm_or_si128(b, _mm_slli_epi16(g, 8));
    __m128i high = r;
    if (A) high = _mm_or_si128(high, _mm_slli_epi16(_mm_unpacklo_epi8(Load64(alpha), _mm_setzero_si128()), 8));
    Store128(d, _mm_unpacklo_epi16(low, high));
    Store128(d + 16, _mm_unpackhi_epi16(low, high));
  }
};

// The 16-bit and palette layouts: each channel's loss and place.
struct Place {
  __m128i redLoss, redShift, greenLoss, greenShift, blueLoss, blueShift, alphaLoss, alphaShift;
  ZEL_SSE2 Place() {
    const ConverterState& s = VexoConverter;
    redLoss = _mm_cvtsi32_si128(s.RedLoss), redShift = _mm_cvtsi32_si128(s.RedShift);
    greenLoss = _mm_cvtsi32_si128(s.GreenLoss), greenShift = _mm_cvtsi32_si128(s.GreenShift);
    blueLoss = _mm_cvtsi32_si128(s.BlueLoss), blueShift = _mm_cvtsi32_si128(s.BlueShift);
    alphaLoss = _mm_cvtsi32_si128(s.AlphaLoss), alphaShift = _mm_cvtsi32_si128(s.AlphaShift);
  }
  ZEL_SSE2 __m128i Pixels(const Lanes8& l) const {
    const __m128i r = _mm_sll_epi16(_mm_srl_epi16(l.r, redLoss), redShift);
    const __m128i g = _mm_sll_epi16(_mm_srl_epi16(l.g, greenLoss), greenShift);
    const __m128i b = _mm_sll_epi16(_mm_srl_epi16(l.b, blueLoss), blueShift);
    return _mm_or_si128(_mm_or_si128(r, g), b);
  }
};

template <bool A>
struct WriteRgb16 {
  Place place;
  ZEL_SSE2 void Put(const Lanes8& l, uint8_t* d, const uint8_t* alpha) const {
    __m128i p = place.Pixels(l);
    if (A) {
      const __m128i a = _mm_unpacklo_epi8(Load64(alpha), _mm_setzero_si128());
      p = _mm_or_si128(p, _mm_sll_epi16(_mm_srl_epi16(a, place.alphaLoss), place.alphaShift));
    }
    Store128(d, p);
  }
};

struct WritePalette8 {
  Place place;
  ZEL_SSE2 void Put(const Lanes8& l, uint8_t* d, const uint8_t*) const {
    const __m128i p = place.Pixels(l);
    Store64(d, _mm_packus_epi16(p, p));
  }
};

// ---------------------------------------------------------------- the loop
template <class F, class W>
ZEL_SSE2 int32_t ConvertSse2(ConverterRow* row, int32_t n, int32_t x) {
  if (n < 8) {
    const int32_t count = SmallCount(n, x);
    ScalarRun<F>(row, count, x);
    return n - count;
  }
  const int32_t lead = (8 - x) & 7;
  ScalarRun<F>(row, lead, x);
  int32_t steps = (n - lead) >> 3;
  const Arithmetic k(row->DitherRow);
  const W write;
  uint8_t* d = row->Dest;
  const uint8_t* y = row->Luma;
  const uint8_t* v = row->Chroma1;
  const uint8_t* u = row->Chroma2;
  const uint8_t* a = row->Alpha;
  for (; steps >= 2; steps -= 2) {
    Lanes8 l[2];
    Rgb12x16(k, y, u, v, l);
    write.Put(l[0], d, a);
    write.Put(l[1], d + 8 * F::kBytes, F::kAlpha ? a + 8 : a);
    d += 16 * F::kBytes, y += 16, u += 8, v += 8;
    if (F::kAlpha) a += 16;
  }
  if (steps) {
    write.Put(Rgb12x8(k, y, u, v), d, a);
    d += 8 * F::kBytes, y += 8, u += 4, v += 4;
    if (F::kAlpha) a += 8;
  }
  row->Dest = d, row->Luma = y, row->Chroma1 = v, row->Chroma2 = u;
  if (F::kAlpha) row->Alpha = a;
  return (n - lead) & 7;
}

// ---------------------------------------------------------------- packed YUV
template <bool Uyvy>
ZEL_SSE2 int32_t ConvertPackedSse2(ConverterRow* row, int32_t n, int32_t x) {
  if (n < 8) {
    const int32_t count = SmallCount(n, x);
    PackedRun<Uyvy>(row, count, x);
    return n - count;
  }
  const int32_t lead = (8 - x) & 7;
  PackedRun<Uyvy>(row, lead, x);
  int32_t steps = (n - lead) >> 3;
  uint8_t* d = row->Dest;
  const uint8_t* y = row->Luma;
  const uint8_t* v = row->Chroma1;
  const uint8_t* u = row->Chroma2;
  for (; steps >= 2; steps -= 2) {
    const __m128i l = Load128(y);
    const __m128i uv = _mm_unpacklo_epi8(Load64(u), Load64(v));
    Store128(d, Uyvy ? _mm_unpacklo_epi8(uv, l) : _mm_unpacklo_epi8(l, uv));
    Store128(d + 16, Uyvy ? _mm_unpackhi_epi8(uv, l) : _mm_unpackhi_epi8(l, uv));
    d += 32, y += 16, u += 8, v += 8;
  }
  if (steps) {
    const __m128i l = Load64(y);
    const __m128i uv = _mm_unpacklo_epi8(Load32(u), Load32(v));
    Store128(d, Uyvy ? _mm_unpacklo_epi8(uv, l) : _mm_unpacklo_epi8(l, uv));
    d += 16, y += 8, u += 4, v += 4;
  }
  row->Dest = d, row->Luma = y, row->Chroma1 = v, row->Chroma2 = u;
  return (n - lead) & 7;
}

// ---------------------------------------------------------------- stores
// Doubles units of 4, 2 or 1 bytes, 16 source bytes a step.
template <int B>
ZEL_SSE2 uint8_t* DoubledSse2(uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  const uint8_t* p = begin;
  for (; end - p >= 16; p += 16) {
    const __m128i v = Load128(p);
    __m128i lo, hi;
    if (B == 4)
      lo = _mm_unpacklo_epi32(v, v), hi = _mm_unpackhi_epi32(v, v);
    else if (B == 2)
      lo = _mm_unpacklo_epi16(v, v), hi = _mm_unpackhi_epi16(v, v);
    else
      lo = _mm_unpacklo_epi8(v, v), hi = _mm_unpackhi_epi8(v, v);
    Store128(dest, lo);
    Store128(dest + 16, hi);
    dest += 32;
  }
  for (; end - p >= B; p += B) {
    std::memcpy(dest, p, B);
    std::memcpy(dest + B, p, B);
    dest += 2 * B;
  }
  return dest;
}

// The three low bytes of each of 4 32-bit pixels, as 12 bytes at the bottom.
ZEL_SSE2 inline __m128i Pack4To24(__m128i v) {
  const __m128i low3 = _mm_set1_epi32(0x00FFFFFF);
  const __m128i t = _mm_and_si128(v, low3);
  // In each 64-bit half: the first pixel's bytes 0-2, the second's 3-5.
  const __m128i first = _mm_and_si128(t, _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF));
  const __m128i second = _mm_and_si128(_mm_srli_epi64(t, 8), _mm_set_epi32(0x0000FFFF, int32_t(0xFF000000), 0x0000FFFF,
                                                                          int32_t(0xFF000000)));
  const __m128i halves = _mm_or_si128(first, second);
  return _mm_or_si128(_mm_move_epi64(halves), _mm_slli_si128(_mm_srli_si128(halves, 8), 6));
}
ZEL_SSE2 inline void Store96(uint8_t* d, __m128i v) {
  Store64(d, v);
  Store32(d + 8, _mm_srli_si128(v, 8));
}

// Packs 32-bit pixels to their three low bytes, each written Times times,
// 4 pixels a step.
template <int Times>
ZEL_SSE2 uint8_t* Pack24Sse2(uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  const uint8_t* p = begin;
  for (; end - p >= 16; p += 16) {
    const __m128i v = Load128(p);
    if (Times == 1) {
      Store96(dest, Pack4To24(v));
      dest += 12;
    } else {
      Store96(dest, Pack4To24(_mm_unpacklo_epi32(v, v)));
      Store96(dest + 12, Pack4To24(_mm_unpackhi_epi32(v, v)));
      dest += 24;
    }
  }
  for (; end - p >= 4; p += 4)
    for (int t = 0; t < Times; ++t) {
      std::memcpy(dest, p, 3);
      dest += 3;
    }
  return dest;
}

// Each pair (Y0 U Y1 V, or U Y0 V Y1 with lumaAt 1) becomes two pairs, four
// source pairs a step.
template <int LumaAt>
ZEL_SSE2 uint8_t* PackedDoubledSse2(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  const uint8_t* p = begin;
  if ((row->PieceX & 1) && end - p >= 2) {
    dest[0] = dest[2] = p[0], dest[1] = dest[3] = p[1];
    dest += 4, p += 2;
  }
  const __m128i lumaMask = LumaAt ? _mm_set1_epi16(int16_t(0xFF00)) : _mm_set1_epi16(0x00FF);
  for (; end - p >= 16; p += 16) {
    const __m128i v = Load128(p);
    const __m128i luma = _mm_and_si128(v, lumaMask);
    const __m128i chroma = _mm_andnot_si128(lumaMask, v);
    // Per 32-bit pair: the first luma into both slots, then the second.
    const __m128i l0 = _mm_srli_epi32(_mm_slli_epi32(luma, 16), 16);
    const __m128i l1 = _mm_srli_epi32(luma, 16);
    const __m128i first = _mm_or_si128(_mm_or_si128(l0, _mm_slli_epi32(l0, 16)), chroma);
    const __m128i second = _mm_or_si128(_mm_or_si128(l1, _mm_slli_epi32(l1, 16)), chroma);
    Store128(dest, _mm_unpacklo_epi32(first, second));
    Store128(dest + 16, _mm_unpackhi_epi32(first, second));
    dest += 32;
  }
  for (; end - p >= 4; p += 4) {
    const uint8_t y0 = p[LumaAt], y1 = p[LumaAt + 2], c0 = p[1 - LumaAt], c1 = p[3 - LumaAt];
    dest[LumaAt] = dest[LumaAt + 2] = y0;
    dest[4 + LumaAt] = dest[6 + LumaAt] = y1;
    dest[1 - LumaAt] = dest[5 - LumaAt] = c0;
    dest[3 - LumaAt] = dest[7 - LumaAt] = c1;
    dest += 8;
  }
  if (end - p >= 2) {
    dest[0] = dest[2] = p[0], dest[1] = dest[3] = p[1];
    dest += 4;
  }
  return dest;
}

// ---------------------------------------------------------------- 32-bit RGB
// The 32-bit layouts take a shorter road to the same bytes. With the
// 32-bit set-ups' flat offsets, every lane sum x of the MMX form (chroma
// term and luma term) lies in -4975..13041 and x + offset stays positive,
// so its saturating add and unsigned saturating subtract of the bias never
// wrap: the channel byte is clamp((x + offset - bias) >> 4, 0, 255).
// The luma term yt = (y << 6) * m >> 16 is Y >> 2 for Y = (y << 8) * m >> 16
// (the unsigned high multiply of the byte put in the high half of its lane),
// so with c = chroma term + offset - bias the byte is
// clamp((Y + 4c) >> 6, 0, 255): the remainder Y & 3 never carries past a
// multiple of 64 that 4yt + 4c does not reach. 4c is formed once per chroma
// sample from low products (exact in 16 bits, wrapping like the MMX adds)
// and lies in -17868..15280; Y + 4c is added with signed saturation, which
// keeps the clamped byte. The pack with unsigned saturation clamps the two
// low channels. The channel in the upper half of a pixel (red, or blue
// with red low) is clamped in its 16-bit lane with the MMX form's trick in
// unsigned lanes: 4c + 49152 lies in 31284..64432, so the unsigned
// saturating add stops at 16383 + 49152 and the unsigned saturating
// subtract of 49152 stops at 0. The even and the
// odd pixels of a step are worked on apart (a pixel pair's chroma terms
// sit in one lane) and interleaved by the last unpacks. The copy-row-pairs
// unit test runs every (y, u, v) through these converters.
constexpr int32_t kUpperLift = 49152;
inline bool FlatMmxOffsets() {
  static constexpr int16_t R = kMmxRedOffset, G = kMmxGreenOffset, B = kMmxBlueOffset;
  static constexpr int16_t kFlat[3][2][4] = {{{R, R, R, R}, {R, R, R, R}},
                                              {{G, G, G, G}, {G, G, G, G}},
                                              {{B, B, B, B}, {B, B, B, B}}};
  static_assert(sizeof kFlat == sizeof VexoConverter.YuvOffsetRows, "one offset table");
  return std::memcmp(VexoConverter.YuvOffsetRows, kFlat, sizeof kFlat) == 0;
}
struct Rgb32Terms {
  __m128i ymul, umul, vmul;
  __m128i times8, timesMinus4, times20, lift, highBytes;
  __m128i rOff, gOff, bOff;  // per chroma sample: 4 (offset - bias), the upper channel's lifted
  // False for offsets other than the flat ones the 32-bit set-ups install.
  template <bool RedLow>
  ZEL_SSE2 bool Init() {
    if (!FlatMmxOffsets()) return false;
    const int32_t bias = kMmxSaturationBias;
    ymul = _mm_set1_epi16(kMmxLumaMultiplier);
    umul = _mm_set1_epi16(kMmxChromaMultiplier / 16);
    vmul = _mm_set1_epi16(kMmxChromaMultiplier / 8);
    times8 = _mm_set1_epi16(8), timesMinus4 = _mm_set1_epi16(-4), times20 = _mm_set1_epi16(20);
    highBytes = _mm_set1_epi16(int16_t(0xFF00));
    lift = _mm_set1_epi16(int16_t(kUpperLift));
    rOff = _mm_set1_epi16(int16_t(4 * (kMmxRedOffset - bias) + (RedLow ? 0 : kUpperLift)));
    gOff = _mm_set1_epi16(int16_t(4 * (kMmxGreenOffset - bias)));
    bOff = _mm_set1_epi16(int16_t(4 * (kMmxBlueOffset - bias) + (RedLow ? kUpperLift : 0)));
    return true;
  }
};
// The lifted terms (4 * (offset - bias) plus 4 * 5ut up to 4 * 8290, or
// 4 * 2vt up to 4 * 6640) stay inside the unsigned lanes.
static_assert(4 * (kMmxBlueOffset - int32_t(kMmxSaturationBias)) + kUpperLift >= 0 &&
                  4 * (kMmxBlueOffset - int32_t(kMmxSaturationBias) + 8290) + kUpperLift <= 65535 &&
                  4 * (kMmxRedOffset - int32_t(kMmxSaturationBias)) + kUpperLift >= 0 &&
                  4 * (kMmxRedOffset - int32_t(kMmxSaturationBias) + 6640) + kUpperLift <= 65535,
              "lifted upper terms stay inside 16 unsigned bits");

// The 4c terms of 8 chroma samples (in the low halves of u and v), lane i
// for pixels 2i and 2i + 1.
struct Rgb32Chroma {
  __m128i r, g, b;
};
ZEL_SSE2 inline Rgb32Chroma Rgb32ChromaOf(const Rgb32Terms& k, __m128i u, __m128i v) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ut = _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, u), k.umul);
  const __m128i vt = _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, v), k.vmul);
  // 4 * 2vt, 4 * -(ut + vt), 4 * 5ut, wrapping like the MMX form's adds.
  return Rgb32Chroma{_mm_add_epi16(_mm_mullo_epi16(vt, k.times8), k.rOff),
                     _mm_add_epi16(_mm_mullo_epi16(_mm_add_epi16(ut, vt), k.timesMinus4), k.gOff),
                     _mm_add_epi16(_mm_mullo_epi16(ut, k.times20), k.bOff)};
}

// (Y + 4c) >> 6.
ZEL_SSE2 inline __m128i Down6(__m128i t, __m128i y) { return _mm_srai_epi16(_mm_adds_epi16(t, y), 6); }
// A low channel's bytes, the even pixels' then the odd ones'.
ZEL_SSE2 inline __m128i Packed(__m128i c, __m128i even, __m128i odd) {
  return _mm_packus_epi16(Down6(c, even), Down6(c, odd));
}
// The upper channel's 8 values clamped in their 16-bit lanes.
ZEL_SSE2 inline __m128i Upper(const Rgb32Terms& k, __m128i c, __m128i y) {
  return _mm_srli_epi16(_mm_subs_epu16(_mm_adds_epu16(c, y), k.lift), 6);
}

// 16 pixels (luma bytes y, alpha bytes a) with the chroma terms of their 8
// pairs into four registers of 32-bit pixels; blue, green, red, alpha from
// the low byte up, or red and blue swapped. The even and the odd pixels go
// apart (16-bit lanes from the low and the high bytes, each lane with its
// pair's chroma terms) and meet again in the last unpacks.
template <bool RedLow, bool Alpha>
ZEL_SSE2 inline void Rgb32x16(const Rgb32Terms& k, const Rgb32Chroma& c, __m128i y, __m128i a, __m128i out[4]) {
  const __m128i even = _mm_mulhi_epu16(_mm_slli_epi16(y, 8), k.ymul);
  const __m128i odd = _mm_mulhi_epu16(_mm_and_si128(y, k.highBytes), k.ymul);
  const __m128i low = Packed(RedLow ? c.r : c.b, even, odd);
  const __m128i g = Packed(c.g, even, odd);
  __m128i he = Upper(k, RedLow ? c.b : c.r, even);
  __m128i ho = Upper(k, RedLow ? c.b : c.r, odd);
  if (Alpha) {
    he = _mm_or_si128(he, _mm_slli_epi16(a, 8));
    ho = _mm_or_si128(ho, _mm_and_si128(a, k.highBytes));
  }
  // Low and green byte pairs of the even pixels, then of the odd ones.
  const __m128i lge = _mm_unpacklo_epi8(low, g), lgo = _mm_unpackhi_epi8(low, g);
  const __m128i e0 = _mm_unpacklo_epi16(lge, he), e1 = _mm_unpackhi_epi16(lge, he);  // pixels 0, 2, .. 6; 8, .. 14
  const __m128i o0 = _mm_unpacklo_epi16(lgo, ho), o1 = _mm_unpackhi_epi16(lgo, ho);
  out[0] = _mm_unpacklo_epi32(e0, o0);
  out[1] = _mm_unpackhi_epi32(e0, o0);
  out[2] = _mm_unpacklo_epi32(e1, o1);
  out[3] = _mm_unpackhi_epi32(e1, o1);
}
ZEL_SSE2 inline void Store4(uint8_t* d, const __m128i px[4]) {
  Store128(d, px[0]);
  Store128(d + 16, px[1]);
  Store128(d + 32, px[2]);
  Store128(d + 48, px[3]);
}

template <class F, bool RedLow>
ZEL_SSE2 int32_t ConvertRgb32Sse2(ConverterRow* row, int32_t n, int32_t x) {
  Rgb32Terms k;
  if (n < 8 || !k.Init<RedLow>())
    return ConvertSse2<F, WriteRgb32<F::kAlpha, RedLow>>(row, n, x);
  const int32_t lead = (8 - x) & 7;
  ScalarRun<F>(row, lead, x);
  int32_t steps = (n - lead) >> 3;
  uint8_t* d = row->Dest;
  const uint8_t* y = row->Luma;
  const uint8_t* v = row->Chroma1;
  const uint8_t* u = row->Chroma2;
  const uint8_t* a = row->Alpha;
  const __m128i zero = _mm_setzero_si128();
  __m128i px[4];
  for (; steps >= 2; steps -= 2) {
    Rgb32x16<RedLow, F::kAlpha>(k, Rgb32ChromaOf(k, Load64(u), Load64(v)), Load128(y), F::kAlpha ? Load128(a) : zero, px);
    Store4(d, px);
    d += 64, y += 16, u += 8, v += 8;
    if (F::kAlpha) a += 16;
  }
  if (steps) {
    Rgb32x16<RedLow, F::kAlpha>(k, Rgb32ChromaOf(k, Load32(u), Load32(v)), Load64(y), F::kAlpha ? Load64(a) : zero, px);
    Store128(d, px[0]);
    Store128(d + 16, px[1]);
    d += 32, y += 8, u += 4, v += 4;
    if (F::kAlpha) a += 8;
  }
  row->Dest = d, row->Luma = y, row->Chroma1 = v, row->Chroma2 = u;
  if (F::kAlpha) row->Alpha = a;
  return (n - lead) & 7;
}

// The row and the row below it (one luma pitch and one destination pitch
// further) from the same chroma row, which both rows' pixels use: the
// chroma terms are formed once for both. Rows whose dither rows have
// different offsets go one at a time.
// The row below a row: one destination pitch and one luma pitch further,
// the other dither row.
inline ConverterRow RowBelow(const ConverterRow* row, bool alpha) {
  ConverterRow below = *row;
  below.Dest = row->Dest + row->DestPitch;
  below.Luma = row->Luma + row->LumaPitch;
  if (alpha) below.Alpha = row->Alpha + row->LumaPitch;
  below.DitherRow = row->DitherRow ^ 1;
  return below;
}

template <class F, bool RedLow>
ZEL_SSE2 int32_t ConvertRgb32PairSse2(ConverterRow* row, int32_t n, int32_t x) {
  Rgb32Terms k;
  if (n < 8 || !k.Init<RedLow>()) {
    ConverterRow below = RowBelow(row, F::kAlpha);
    const int32_t left = ConvertRgb32Sse2<F, RedLow>(row, n, x);
    ConvertRgb32Sse2<F, RedLow>(&below, n, x);
    return left;
  }
  const int32_t lead = (8 - x) & 7;
  uint8_t* d2 = row->Dest + row->DestPitch;
  const uint8_t* y2 = row->Luma + row->LumaPitch;
  const uint8_t* a2 = F::kAlpha ? row->Alpha + row->LumaPitch : nullptr;
  if (lead) {
    ConverterRow below = RowBelow(row, F::kAlpha);
    ScalarRun<F>(row, lead, x);
    ScalarRun<F>(&below, lead, x);
    d2 = below.Dest, y2 = below.Luma, a2 = below.Alpha;
  }
  int32_t steps = (n - lead) >> 3;
  uint8_t* d = row->Dest;
  const uint8_t* y = row->Luma;
  const uint8_t* v = row->Chroma1;
  const uint8_t* u = row->Chroma2;
  const uint8_t* a = row->Alpha;
  const __m128i zero = _mm_setzero_si128();
  __m128i px[4];
  for (; steps >= 2; steps -= 2) {
    const Rgb32Chroma c = Rgb32ChromaOf(k, Load64(u), Load64(v));
    Rgb32x16<RedLow, F::kAlpha>(k, c, Load128(y), F::kAlpha ? Load128(a) : zero, px);
    Store4(d, px);
    Rgb32x16<RedLow, F::kAlpha>(k, c, Load128(y2), F::kAlpha ? Load128(a2) : zero, px);
    Store4(d2, px);
    d += 64, d2 += 64, y += 16, y2 += 16, u += 8, v += 8;
    if (F::kAlpha) a += 16, a2 += 16;
  }
  if (steps) {
    const Rgb32Chroma c = Rgb32ChromaOf(k, Load32(u), Load32(v));
    Rgb32x16<RedLow, F::kAlpha>(k, c, Load64(y), F::kAlpha ? Load64(a) : zero, px);
    Store128(d, px[0]);
    Store128(d + 16, px[1]);
    Rgb32x16<RedLow, F::kAlpha>(k, c, Load64(y2), F::kAlpha ? Load64(a2) : zero, px);
    Store128(d2, px[0]);
    Store128(d2 + 16, px[1]);
    d += 32, y += 8, u += 4, v += 4;
    if (F::kAlpha) a += 8;
  }
  row->Dest = d, row->Luma = y, row->Chroma1 = v, row->Chroma2 = u;
  if (F::kAlpha) row->Alpha = a;
  return (n - lead) & 7;
}

// Red in the low byte or in the third one, chosen once per call.
int32_t ConvertRowsRgb32Sse2(ConverterRow* row, int32_t n, int32_t x) {
  return VexoConverter.RedShift == 0 ? ConvertRgb32Sse2<ScalarRgb32, true>(row, n, x)
                                     : ConvertRgb32Sse2<ScalarRgb32, false>(row, n, x);
}
int32_t ConvertRowsRgb32AlphaSse2(ConverterRow* row, int32_t n, int32_t x) {
  return VexoConverter.RedShift == 0 ? ConvertRgb32Sse2<ScalarRgb32Alpha, true>(row, n, x)
                                     : ConvertRgb32Sse2<ScalarRgb32Alpha, false>(row, n, x);
}
int32_t ConvertRowsRgb32PairSse2(ConverterRow* row, int32_t n, int32_t x) {
  return VexoConverter.RedShift == 0 ? ConvertRgb32PairSse2<ScalarRgb32, true>(row, n, x)
                                     : ConvertRgb32PairSse2<ScalarRgb32, false>(row, n, x);
}
int32_t ConvertRowsRgb32AlphaPairSse2(ConverterRow* row, int32_t n, int32_t x) {
  return VexoConverter.RedShift == 0 ? ConvertRgb32PairSse2<ScalarRgb32Alpha, true>(row, n, x)
                                     : ConvertRgb32PairSse2<ScalarRgb32Alpha, false>(row, n, x);
}
int32_t ConvertRowsRgb16Sse2(ConverterRow* row, int32_t n, int32_t x) {
  return ConvertSse2<ScalarRgb16<false>, WriteRgb16<false>>(row, n, x);
}
int32_t ConvertRowsRgb16AlphaSse2(ConverterRow* row, int32_t n, int32_t x) {
  return ConvertSse2<ScalarRgb16<true>, WriteRgb16<true>>(row, n, x);
}
int32_t ConvertRowsPalette8Sse2(ConverterRow* row, int32_t n, int32_t x) {
  return ConvertSse2<ScalarPalette8, WritePalette8>(row, n, x);
}
int32_t ConvertRowsYuy2Sse2(ConverterRow* row, int32_t n, int32_t x) { return ConvertPackedSse2<false>(row, n, x); }
int32_t ConvertRowsUyvySse2(ConverterRow* row, int32_t n, int32_t x) { return ConvertPackedSse2<true>(row, n, x); }

uint8_t* StoreRowsDoubledSse2(ConverterRow*, uint8_t* d, const uint8_t* b, const uint8_t* e) {
  return DoubledSse2<4>(d, b, e);
}
uint8_t* StoreRows16DoubledSse2(ConverterRow*, uint8_t* d, const uint8_t* b, const uint8_t* e) {
  return DoubledSse2<2>(d, b, e);
}
uint8_t* StoreRows8DoubledSse2(ConverterRow*, uint8_t* d, const uint8_t* b, const uint8_t* e) {
  return DoubledSse2<1>(d, b, e);
}
uint8_t* StoreRows24Sse2(ConverterRow*, uint8_t* d, const uint8_t* b, const uint8_t* e) {
  return Pack24Sse2<1>(d, b, e);
}
uint8_t* StoreRows24DoubledSse2(ConverterRow*, uint8_t* d, const uint8_t* b, const uint8_t* e) {
  return Pack24Sse2<2>(d, b, e);
}
uint8_t* StoreRowsYuy2DoubledSse2(ConverterRow* r, uint8_t* d, const uint8_t* b, const uint8_t* e) {
  return PackedDoubledSse2<0>(r, d, b, e);
}
uint8_t* StoreRowsUyvyDoubledSse2(ConverterRow* r, uint8_t* d, const uint8_t* b, const uint8_t* e) {
  return PackedDoubledSse2<1>(r, d, b, e);
}

}  // namespace

// The byte copies: the C library's copy is the fastest one at hand.
const RowConverterRoutines kRowConverterSse2Routines = {
    ConvertRowsRgb32Sse2,     ConvertRowsRgb32AlphaSse2, ConvertRowsRgb16Sse2,     ConvertRowsRgb16AlphaSse2,
    ConvertRowsPalette8Sse2,  ConvertRowsYuy2Sse2,       ConvertRowsUyvySse2,      StoreBytesPlain,
    StoreRowsDoubledSse2,     StoreRows24Sse2,           StoreRows24DoubledSse2,   StoreBytesPlain,
    StoreRows16DoubledSse2,   StoreBytesPlain,           StoreRows8DoubledSse2,    StoreRowsYuy2DoubledSse2,
    StoreRowsUyvyDoubledSse2, StoreBytesPlain,           ConvertRowsRgb32PairSse2, ConvertRowsRgb32AlphaPairSse2,
};

#endif
