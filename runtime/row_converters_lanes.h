// The one-pixel forms of the vector row converters' arithmetic, shared by
// the MMX and the SSE2 converters for their lead-in and tail pixels: each
// pixel goes through MmxPixel, so both give the same bytes wherever a
// piece starts and ends.
#pragma once

#include <cstring>

#include "runtime/row_converters.h"

namespace rowlanes {

inline int32_t SmallCount(int32_t n, int32_t x) {
  if (n <= 1) return n;
  return ((x ^ n) & 1) ? n - 1 : n;
}

// ---------------------------------------------------------------- one pixel
struct ScalarRgb32 {
  static constexpr int kBytes = 4;
  static constexpr bool kAlpha = false;
  static void Pixel(uint8_t* d, uint32_t y, uint32_t u, uint32_t v, uint32_t a, int32_t lane, int32_t drow) {
    const ConverterState& s = VexoConverter;
    const Rgb12 c = MmxPixel(y, u, v, s.YuvOffsetRows[0][drow][lane], s.YuvOffsetRows[1][drow][lane],
                             s.YuvOffsetRows[2][drow][lane]);
    const uint32_t p = uint32_t(c.r >> 4) << s.RedShift | uint32_t(c.g >> 4) << 8 | uint32_t(c.b >> 4) << s.BlueShift;
    std::memcpy(d, &p, 4);
    (void)a;
  }
};
struct ScalarRgb32Alpha {
  static constexpr int kBytes = 4;
  static constexpr bool kAlpha = true;
  static void Pixel(uint8_t* d, uint32_t y, uint32_t u, uint32_t v, uint32_t a, int32_t lane, int32_t drow) {
    const ConverterState& s = VexoConverter;
    const Rgb12 c = MmxPixel(y, u, v, s.YuvOffsetRows[0][drow][lane], s.YuvOffsetRows[1][drow][lane],
                             s.YuvOffsetRows[2][drow][lane]);
    const uint32_t p = uint32_t(c.r >> 4) << s.RedShift | uint32_t(c.g >> 4) << 8 |
                       uint32_t(c.b >> 4) << s.BlueShift | a << 24;
    std::memcpy(d, &p, 4);
  }
};
template <bool A>
struct ScalarRgb16 {
  static constexpr int kBytes = 2;
  static constexpr bool kAlpha = A;
  static void Pixel(uint8_t* d, uint32_t y, uint32_t u, uint32_t v, uint32_t a, int32_t lane, int32_t drow) {
    const ConverterState& s = VexoConverter;
    const Rgb12 c = MmxPixel(y, u, v, s.YuvOffsetRows[0][drow][lane], s.YuvOffsetRows[1][drow][lane],
                             s.YuvOffsetRows[2][drow][lane]);
    uint32_t p = uint32_t(c.r >> s.RedLoss) << s.RedShift | uint32_t(c.g >> s.GreenLoss) << s.GreenShift |
                 uint32_t(c.b >> s.BlueLoss) << s.BlueShift;
    if (A) p |= (a >> s.AlphaLoss) << s.AlphaShift;
    const uint16_t w = uint16_t(p);
    std::memcpy(d, &w, 2);
  }
};
struct ScalarPalette8 {
  static constexpr int kBytes = 1;
  static constexpr bool kAlpha = false;
  static void Pixel(uint8_t* d, uint32_t y, uint32_t u, uint32_t v, uint32_t, int32_t lane, int32_t drow) {
    const ConverterState& s = VexoConverter;
    const Rgb12 c = MmxPixel(y, u, v, s.YuvOffsetRows[0][drow][lane], s.YuvOffsetRows[1][drow][lane],
                             s.YuvOffsetRows[2][drow][lane]);
    *d = uint8_t(uint32_t(c.r >> s.RedLoss) << s.RedShift | uint32_t(c.g >> s.GreenLoss) << s.GreenShift |
                 uint32_t(c.b >> s.BlueLoss) << s.BlueShift);
  }
};

// Runs count pixels from x one at a time: a single pixel first when the
// count is odd, then pairs sharing a chroma sample.
template <class F>
void ScalarRun(ConverterRow* row, int32_t count, int32_t x) {
  uint8_t* d = row->Dest;
  const uint8_t* y = row->Luma;
  const uint8_t* v = row->Chroma1;
  const uint8_t* u = row->Chroma2;
  const uint8_t* a = row->Alpha;
  const int32_t drow = row->DitherRow;
  if (count & 1) {
    F::Pixel(d, y[0], *u, *v, F::kAlpha ? a[0] : 0, x & 3, drow);
    d += F::kBytes, ++y, ++u, ++v, ++x, --count;
    if (F::kAlpha) ++a;
  }
  for (; count > 0; count -= 2) {
    F::Pixel(d, y[0], *u, *v, F::kAlpha ? a[0] : 0, x & 3, drow);
    F::Pixel(d + F::kBytes, y[1], *u, *v, F::kAlpha ? a[1] : 0, (x + 1) & 3, drow);
    d += 2 * F::kBytes, y += 2, ++u, ++v, x += 2;
    if (F::kAlpha) a += 2;
  }
  row->Dest = d, row->Luma = y, row->Chroma1 = v, row->Chroma2 = u;
  if (F::kAlpha) row->Alpha = a;
}

// Packed YUV pixels one pair at a time (a lone first pixel on its own).
template <bool Uyvy>
void PackedRun(ConverterRow* row, int32_t count, int32_t x) {
  uint8_t* d = row->Dest;
  const uint8_t* y = row->Luma;
  const uint8_t* v = row->Chroma1;
  const uint8_t* u = row->Chroma2;
  if (count & 1) {
    const uint8_t c = (x & 1) ? *v : *u;
    d[0] = Uyvy ? c : y[0];
    d[1] = Uyvy ? y[0] : c;
    d += 2, ++y, ++u, ++v, --count;
  }
  for (; count > 0; count -= 2) {
    if (Uyvy)
      d[0] = *u, d[1] = y[0], d[2] = *v, d[3] = y[1];
    else
      d[0] = y[0], d[1] = *u, d[2] = y[1], d[3] = *v;
    d += 4, y += 2, ++u, ++v;
  }
  row->Dest = d, row->Luma = y, row->Chroma1 = v, row->Chroma2 = u;
}

}  // namespace rowlanes
