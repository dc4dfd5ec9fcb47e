// The plain forms of the row converters and stores: pixel pairs and
// table lookups, no multiplications.
#include <cstring>

#include "runtime/row_converters.h"

namespace {

// How many of n pixels starting at x a plain converter takes: all of a
// single pixel, else so that the run ends at an even column.
inline int32_t PlainCount(int32_t n, int32_t x) {
  if (n <= 1) return n;
  return ((x ^ n) & 1) ? n - 1 : n;
}

inline uint32_t Clamp(int32_t v) { return ChannelClampTable[v + kClampLow]; }

struct PlainRgb32 {
  static constexpr int kBytes = 4;
  static constexpr bool kAlpha = false;
  static void Pixel(uint8_t* d, uint32_t y, int32_t cu, int32_t cv, uint32_t, int32_t, int32_t) {
    const ConverterState& s = VexoConverter;
    const int32_t l = LumaTable[y];
    const uint32_t p = Clamp(l + 4 * cv - 2) << s.RedShift | Clamp(l - cu - 2 * cv + 1) << s.GreenShift |
                       Clamp(l + 5 * cu - 1) << s.BlueShift;
    std::memcpy(d, &p, 4);
  }
};

struct PlainRgb32Alpha {
  static constexpr int kBytes = 4;
  static constexpr bool kAlpha = true;
  static void Pixel(uint8_t* d, uint32_t y, int32_t cu, int32_t cv, uint32_t a, int32_t, int32_t) {
    const ConverterState& s = VexoConverter;
    const int32_t l = LumaTable[y];
    const uint32_t p = Clamp(l + 4 * cv - 2) << s.RedShift | Clamp(l - cu - 2 * cv + 1) << s.GreenShift |
                       Clamp(l + 5 * cu - 1) << s.BlueShift | a << 24;
    std::memcpy(d, &p, 4);
  }
};

template <bool A>
struct PlainRgb16 {
  static constexpr int kBytes = 2;
  static constexpr bool kAlpha = A;
  static void Pixel(uint8_t* d, uint32_t y, int32_t cu, int32_t cv, uint32_t a, int32_t lane, int32_t drow) {
    const ConverterState& s = VexoConverter;
    const int32_t l = LumaTable[y] + s.YuvOffsetRows[0][drow][lane];
    uint32_t p = Clamp(l + 4 * cv - 2) << s.PlainPlace[0] | Clamp(l - cu - 2 * cv + 1) << s.PlainPlace[1] |
                 Clamp(l + 5 * cu - 1) << s.PlainPlace[2];
    if (A) p |= (a >> s.AlphaLoss) << s.AlphaShift;
    const uint16_t w = uint16_t(p);
    std::memcpy(d, &w, 2);
  }
};

struct PlainPalette8 {
  static constexpr int kBytes = 1;
  static constexpr bool kAlpha = false;
  static void Pixel(uint8_t* d, uint32_t y, int32_t cu, int32_t cv, uint32_t, int32_t lane, int32_t drow) {
    const ConverterState& s = VexoConverter;
    const int32_t l = LumaTable[y];
    const int32_t r = l + 4 * cv - 2 + s.YuvOffsetRows[0][drow][lane];
    const int32_t g = l - cu - 2 * cv + 1 + s.YuvOffsetRows[1][drow][lane];
    const int32_t b = l + 5 * cu - 1 + s.YuvOffsetRows[2][drow][lane];
    *d = uint8_t(PaletteClampTable[0][r + kClampLow] | PaletteClampTable[1][g + kClampLow] |
                 PaletteClampTable[2][b + kClampLow]);
  }
};

template <class F>
int32_t ConvertPlain(ConverterRow* row, int32_t n, int32_t x) {
  int32_t count = PlainCount(n, x);
  const int32_t left = n - count;
  uint8_t* d = row->Dest;
  const uint8_t* y = row->Luma;
  const uint8_t* v = row->Chroma1;
  const uint8_t* u = row->Chroma2;
  const uint8_t* a = row->Alpha;
  const int32_t drow = row->DitherRow;
  if (count & 1) {
    F::Pixel(d, y[0], ChromaTermTable[*u], ChromaTermTable[*v], F::kAlpha ? a[0] : 0, x & 3, drow);
    d += F::kBytes, ++y, ++u, ++v, ++x, --count;
    if (F::kAlpha) ++a;
  }
  for (; count > 0; count -= 2) {
    const int32_t cu = ChromaTermTable[*u++], cv = ChromaTermTable[*v++];
    F::Pixel(d, y[0], cu, cv, F::kAlpha ? a[0] : 0, x & 3, drow);
    F::Pixel(d + F::kBytes, y[1], cu, cv, F::kAlpha ? a[1] : 0, (x + 1) & 3, drow);
    d += 2 * F::kBytes, y += 2, x += 2;
    if (F::kAlpha) a += 2;
  }
  row->Dest = d, row->Luma = y, row->Chroma1 = v, row->Chroma2 = u;
  if (F::kAlpha) row->Alpha = a;
  return left;
}

// Packed YUV: Y0 U Y1 V (yuy2) or U Y0 V Y1 per pair, unconverted.
template <bool Uyvy>
int32_t ConvertPackedPlain(ConverterRow* row, int32_t n, int32_t x) {
  int32_t count = PlainCount(n, x);
  const int32_t left = n - count;
  uint8_t* d = row->Dest;
  const uint8_t* y = row->Luma;
  const uint8_t* v = row->Chroma1;
  const uint8_t* u = row->Chroma2;
  if (count & 1) {
    // A lone pixel carries the chroma sample of its side of the pair.
    const uint8_t c = (x & 1) ? *v : *u;
    d[0] = Uyvy ? c : y[0];
    d[1] = Uyvy ? y[0] : c;
    d += 2, ++y, ++u, ++v, ++x, --count;
  }
  for (; count > 0; count -= 2) {
    if (Uyvy) {
      d[0] = *u, d[1] = y[0], d[2] = *v, d[3] = y[1];
    } else {
      d[0] = y[0], d[1] = *u, d[2] = y[1], d[3] = *v;
    }
    d += 4, y += 2, ++u, ++v;
  }
  row->Dest = d, row->Luma = y, row->Chroma1 = v, row->Chroma2 = u;
  return left;
}

}  // namespace

int32_t ConvertRowsRgb32Plain(ConverterRow* row, int32_t n, int32_t x) { return ConvertPlain<PlainRgb32>(row, n, x); }
int32_t ConvertRowsRgb32AlphaPlain(ConverterRow* row, int32_t n, int32_t x) {
  return ConvertPlain<PlainRgb32Alpha>(row, n, x);
}
int32_t ConvertRowsRgb16Plain(ConverterRow* row, int32_t n, int32_t x) {
  return ConvertPlain<PlainRgb16<false>>(row, n, x);
}
int32_t ConvertRowsRgb16AlphaPlain(ConverterRow* row, int32_t n, int32_t x) {
  return ConvertPlain<PlainRgb16<true>>(row, n, x);
}
int32_t ConvertRowsPalette8Plain(ConverterRow* row, int32_t n, int32_t x) {
  return ConvertPlain<PlainPalette8>(row, n, x);
}
int32_t ConvertRowsYuy2Plain(ConverterRow* row, int32_t n, int32_t x) { return ConvertPackedPlain<false>(row, n, x); }
int32_t ConvertRowsUyvyPlain(ConverterRow* row, int32_t n, int32_t x) { return ConvertPackedPlain<true>(row, n, x); }

// A YV12 chroma sample belongs to a pair of destination columns; the pair's
// left column decides it. So a piece writes exactly the chroma columns whose
// left column it covers, each from the chroma of the plane pixel landing
// there, however the row is cut into pieces and whatever the parity of the
// plane x and the destination x. The chroma destinations point at the first
// such column (rounded up from the piece's first destination column).
int32_t ConvertRowsYv12(ConverterRow* row, int32_t n, int32_t x) {
  if (n <= 0) return 0;
  std::memcpy(row->Dest, row->Luma, size_t(n));
  const int32_t odd = row->ChromaDestOdd & 1;
  const int32_t written = (n + 1 - odd) / 2;
  if (row->ChromaWrite) {
    for (int32_t i = 0; i < written; ++i) {
      // Pixel j = 2i + odd lands on an even destination column.
      const int32_t c = ((x + 2 * i + odd) >> 1) - (x >> 1);
      row->ChromaDest1[i] = row->Chroma1[c];
      row->ChromaDest2[i] = row->Chroma2[c];
    }
    row->ChromaDest1 += written, row->ChromaDest2 += written;
  }
  const int32_t c = ((x + n) >> 1) - (x >> 1);
  row->Dest += n, row->Luma += n, row->Chroma1 += c, row->Chroma2 += c;
  row->ChromaDestOdd = (odd + n) & 1;
  return 0;
}

// Every pixel covers two destination columns, one of them the left of a
// chroma pair: each pixel writes one chroma sample.
int32_t ConvertRowsYv12Doubled(ConverterRow* row, int32_t n, int32_t x) {
  if (n <= 0) return 0;
  DoubleBytes(row->Dest, row->Luma, n);
  if (row->ChromaWrite) {
    for (int32_t j = 0; j < n; ++j) {
      const int32_t c = ((x + j) >> 1) - (x >> 1);
      row->ChromaDest1[j] = row->Chroma1[c];
      row->ChromaDest2[j] = row->Chroma2[c];
    }
    row->ChromaDest1 += n, row->ChromaDest2 += n;
  }
  const int32_t c = ((x + n) >> 1) - (x >> 1);
  row->Dest += 2 * n, row->Luma += n, row->Chroma1 += c, row->Chroma2 += c;
  return 0;
}

int32_t ConvertRowTwice(ConverterRow* row, int32_t n, int32_t x) {
  const ConverterRow start = *row;
  const int32_t left = VexoConverter.Converter(row, n, x);
  const ConverterRow after = *row;
  *row = start;
  row->Dest = start.Dest + start.DestPitch;
  row->ChromaWrite = start.ChromaWriteBelow;
  if (row->ChromaWrite) {
    row->ChromaDest1 = start.ChromaDest1 + start.ChromaDestPitch;
    row->ChromaDest2 = start.ChromaDest2 + start.ChromaDestPitch;
  }
  VexoConverter.Converter(row, n - left, x);
  *row = after;
  return left;
}

void DoubleBytes(uint8_t* dest, const uint8_t* src, int32_t n) {
  for (int32_t i = 0; i < n; ++i) dest[2 * i] = dest[2 * i + 1] = src[i];
}

// ---------------------------------------------------------------- stores
uint8_t* StoreBytesPlain(ConverterRow*, uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  const size_t n = size_t(end - begin);
  std::memcpy(dest, begin, n);
  return dest + n;
}

namespace {
template <int B>
uint8_t* StoreDoubledUnits(uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  for (const uint8_t* p = begin; p + B <= end; p += B) {
    std::memcpy(dest, p, B);
    std::memcpy(dest + B, p, B);
    dest += 2 * B;
  }
  return dest;
}

template <int Times>
uint8_t* Store24(uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  for (const uint8_t* p = begin; p + 4 <= end; p += 4)
    for (int t = 0; t < Times; ++t) {
      dest[0] = p[0], dest[1] = p[1], dest[2] = p[2];
      dest += 3;
    }
  return dest;
}

// Each converted pair becomes two pairs with the same chroma: lumaAt is 0
// for Y0 U Y1 V and 1 for U Y0 V Y1. A lone word (a piece starting at an
// odd column, or the last pixel) is written twice.
template <int LumaAt>
uint8_t* StorePackedDoubled(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  const uint8_t* p = begin;
  if ((row->PieceX & 1) && p + 2 <= end) {
    dest[0] = dest[2] = p[0], dest[1] = dest[3] = p[1];
    dest += 4, p += 2;
  }
  for (; p + 4 <= end; p += 4) {
    const uint8_t y0 = p[LumaAt], y1 = p[LumaAt + 2], c0 = p[1 - LumaAt], c1 = p[3 - LumaAt];
    dest[LumaAt] = dest[LumaAt + 2] = y0;
    dest[4 + LumaAt] = dest[6 + LumaAt] = y1;
    dest[1 - LumaAt] = dest[5 - LumaAt] = c0;
    dest[3 - LumaAt] = dest[7 - LumaAt] = c1;
    dest += 8;
  }
  if (p + 2 <= end) {
    dest[0] = dest[2] = p[0], dest[1] = dest[3] = p[1];
    dest += 4;
  }
  return dest;
}
}  // namespace

uint8_t* StoreRowsDoubledPlain(ConverterRow*, uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  return StoreDoubledUnits<4>(dest, begin, end);
}
uint8_t* StoreRows24Plain(ConverterRow*, uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  return Store24<1>(dest, begin, end);
}
uint8_t* StoreRows24DoubledPlain(ConverterRow*, uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  return Store24<2>(dest, begin, end);
}
uint8_t* StoreRows16DoubledPlain(ConverterRow*, uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  return StoreDoubledUnits<2>(dest, begin, end);
}
uint8_t* StoreRows8DoubledPlain(ConverterRow*, uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  return StoreDoubledUnits<1>(dest, begin, end);
}
uint8_t* StoreRowsYuy2DoubledPlain(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  return StorePackedDoubled<0>(row, dest, begin, end);
}
uint8_t* StoreRowsUyvyDoubledPlain(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  return StorePackedDoubled<1>(row, dest, begin, end);
}

uint8_t* StoreTwice(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  uint8_t* next = VexoConverter.SavedStore(row, dest, begin, end);
  VexoConverter.SavedStore(row, dest + row->DestPitch, begin, end);
  return next;
}

uint8_t* StoreDoubledTwice(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end) {
  uint8_t* next = VexoConverter.SavedStore(row, dest, begin, end);
  VexoConverter.SavedStore(row, dest + row->DestPitch, begin, end);
  return next;
}

// ---------------------------------------------------------------- models
Rgb12 MmxPixel(uint32_t y, uint32_t u, uint32_t v, int16_t rOff, int16_t gOff, int16_t bOff) {
  // 16-bit lanes: signed high multiply, wrapping adds, signed saturating
  // add of the offset, unsigned saturating subtract of the bias.
  auto mulhi = [](int32_t a, int32_t b) { return int16_t((int32_t(int16_t(a)) * int32_t(int16_t(b))) >> 16); };
  auto wrap = [](int32_t a) { return int16_t(uint16_t(a)); };
  auto adds = [](int32_t a, int32_t b) {
    const int32_t s = int32_t(a) + int32_t(b);
    return int16_t(s < -32768 ? -32768 : s > 32767 ? 32767 : s);
  };
  auto subus = [](int16_t a) {
    const int32_t d = int32_t(uint16_t(a)) - int32_t(kMmxSaturationBias);
    return uint16_t(d < 0 ? 0 : d);
  };
  const int16_t yt = mulhi(int32_t(y << 6), kMmxLumaMultiplier);
  const int16_t ut = mulhi(int32_t(u << 4), kMmxChromaMultiplier);
  const int16_t vt = mulhi(int32_t(v << 5), kMmxChromaMultiplier);
  const int16_t r = wrap(2 * vt + yt);
  const int16_t g = wrap(yt - wrap(ut + vt));
  const int16_t b = wrap(5 * ut + yt);
  return Rgb12{subus(adds(r, rOff)), subus(adds(g, gOff)), subus(adds(b, bOff))};
}
