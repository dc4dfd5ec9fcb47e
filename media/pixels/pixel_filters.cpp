#include "media/pixels/pixel_filters.h"

#include <cmath>
#include <cstring>

namespace {

inline uint32_t Channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }

// Applies a channel map to red, green and blue; alpha kept.
template <class Map>
inline uint32_t MapRgb(uint32_t pixel, Map map) {
  return (pixel & 0xFF000000u) | map(Channel(pixel, 16)) << 16 | map(Channel(pixel, 8)) << 8 | map(Channel(pixel, 0));
}

inline uint32_t Clamp255(int64_t v) { return v < 0 ? 0u : v > 255 ? 255u : uint32_t(v); }

inline const uint8_t* RowAt(const uint8_t* first, intptr_t pitch, int32_t y) { return first + intptr_t(y) * pitch; }

}  // namespace

uint32_t FilterContrast(uint32_t pixel, int32_t b) {
  return MapRgb(pixel, [b](uint32_t c) -> uint32_t {
    const int64_t v = c;
    if (v >= 255 - int64_t(b)) return 255;
    // Reached only when b < c < 255 - b, so the divisor is at least 1.
    if (v > b) return Clamp255((v - b) * 255 / (255 - 2 * int64_t(b)));
    return 0;
  });
}

uint32_t FilterBrightness(uint32_t pixel, int32_t percent) {
  // A negative percentage would make negative channels that wrap into
  // bright bytes: it darkens to black instead.
  const int64_t p = percent < 0 ? 0 : percent;
  return MapRgb(pixel, [p](uint32_t c) { return Clamp255(int64_t(c) * p / 100); });
}

uint32_t FilterBlackClamp(uint32_t pixel, int32_t v) {
  const int64_t limit = v;
  if (Channel(pixel, 16) > limit || Channel(pixel, 8) > limit || Channel(pixel, 0) > limit) return pixel;
  return pixel & 0xFF000000u;
}

int32_t PixelFilterGammaValue(float gamma) {
  int32_t bits;
  std::memcpy(&bits, &gamma, 4);
  return bits;
}

uint32_t FilterGamma(uint32_t pixel, int32_t gammaBits) {
  float gamma;
  std::memcpy(&gamma, &gammaBits, 4);
  // pow(0, g) is infinite for g < 0 and pow(x, 0) lifts black to white:
  // such a gamma changes nothing (NaN fails the test as well).
  if (!(gamma > 0.0f)) return pixel;
  const double g = gamma;
  return MapRgb(pixel, [g](uint32_t c) -> uint32_t {
    const double v = std::pow(double(c) * double(0.003921569f), g) * 255.0;
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return uint32_t(std::nearbyint(v));
  });
}

void ApplyPixelFilter(int32_t rows, const uint8_t* source, uint32_t* destination, int32_t width, intptr_t sourcePitch,
                      PixelFetcher fetch, const PixelContext* context, PixelFilter filter, int32_t value) {
  // Contrast, brightness and gamma map each colour channel on its own by
  // one function of the channel: one table of that function serves the
  // frame (gamma would otherwise take three powers a pixel).
  const bool channelMap = filter == FilterContrast || filter == FilterBrightness || filter == FilterGamma;
  uint8_t table[256];
  if (channelMap)
    for (uint32_t c = 0; c < 256; ++c) table[c] = uint8_t(filter(c, value));
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* row = RowAt(source, sourcePitch, y);
    uint32_t* out = destination + intptr_t(y) * width;
    if (channelMap) {
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t p = fetch(context, row, x);
        out[x] = (p & 0xFF000000u) | uint32_t(table[(p >> 16) & 0xFF]) << 16 | uint32_t(table[(p >> 8) & 0xFF]) << 8 |
                 table[p & 0xFF];
      }
    } else {
      for (int32_t x = 0; x < width; ++x) out[x] = filter(fetch(context, row, x), value);
    }
  }
}

uint32_t DenoiseMedian(const uint8_t values[9]) {
  // The five smallest so far, ascending; they start as 251..255, so a
  // median above 251 may come out as low as 251.
  uint32_t slot[5] = {251, 252, 253, 254, 255};
  for (int i = 0; i < 9; ++i) {
    const uint32_t v = values[i];
    if (v >= slot[4]) continue;
    int k = 4;
    while (k > 0 && slot[k - 1] > v) {
      slot[k] = slot[k - 1];
      --k;
    }
    slot[k] = v;
    // The fifth slot only goes down: at 0 nothing can change it.
    if (slot[4] == 0) return 0;
  }
  return slot[4];
}

void FilterDenoise(uint32_t* destination, PixelFetcher fetch, const PixelContext* context, const uint8_t* source,
                   int32_t width, int32_t height, intptr_t sourcePitch) {
  if (width <= 0 || height <= 0) return;
  auto copyRow = [&](int32_t y) {
    const uint8_t* row = RowAt(source, sourcePitch, y);
    uint32_t* out = destination + intptr_t(y) * width;
    for (int32_t x = 0; x < width; ++x) out[x] = fetch(context, row, x);
  };
  copyRow(0);
  for (int32_t y = 1; y + 1 < height; ++y) {
    const uint8_t* rows[3] = {RowAt(source, sourcePitch, y - 1), RowAt(source, sourcePitch, y),
                              RowAt(source, sourcePitch, y + 1)};
    uint32_t* out = destination + intptr_t(y) * width;
    out[0] = fetch(context, rows[1], 0);
    if (width == 1) continue;
    out[width - 1] = fetch(context, rows[1], width - 1);
    // A window of three columns of three pixels; each step drops the left
    // column and fetches one new one on the right.
    uint32_t window[3][3];
    for (int c = 0; c < 2; ++c)
      for (int r = 0; r < 3; ++r) window[c + 1][r] = fetch(context, rows[r], c);
    for (int32_t x = 1; x + 1 < width; ++x) {
      std::memmove(window[0], window[1], sizeof window[0] * 2);
      for (int r = 0; r < 3; ++r) window[2][r] = fetch(context, rows[r], x + 1);
      uint32_t result = 0;
      for (int shift = 24; shift >= 0; shift -= 8) {
        uint8_t values[9];
        for (int c = 0; c < 3; ++c)
          for (int r = 0; r < 3; ++r) values[3 * c + r] = uint8_t(window[c][r] >> shift);
        result |= DenoiseMedian(values) << shift;
      }
      out[x] = result;
    }
  }
  if (height > 1) copyRow(height - 1);
}

namespace {

// Per channel, alpha included.
inline uint32_t Average(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) out |= (((a >> s & 0xFF) + (b >> s & 0xFF)) >> 1) << s;
  return out;
}
inline uint32_t Blend31(uint32_t kept, uint32_t other) {
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) out |= ((3 * (kept >> s & 0xFF) + (other >> s & 0xFF)) >> 2) << s;
  return out;
}

}  // namespace

void FilterDeinterlace(const uint8_t* sourceFirstRow, uint32_t mode, uint32_t* destination, int32_t width,
                       int32_t height, intptr_t sourcePitch, PixelFetcher fetch, const PixelContext* context) {
  if (width <= 0 || height <= 0) return;
  const int32_t firstLine = (mode & 7) == 2 ? 1 : 0;
  const bool blend = (mode & 8) != 0;
  // An odd field of a one-line frame has no line: keep the one there is.
  const int32_t kept = height > firstLine ? (height - firstLine + 1) / 2 : 0;
  auto outRow = [&](int32_t y) { return destination + intptr_t(y) * width; };
  auto writeKept = [&](int32_t k, int32_t line) {
    const uint8_t* row = RowAt(sourceFirstRow, sourcePitch, line);
    uint32_t* out = outRow(2 * k);
    if (!blend || height == 1) {
      for (int32_t x = 0; x < width; ++x) out[x] = fetch(context, row, x);
      return;
    }
    // The other field's line below; at the bottom the one above.
    const int32_t otherLine = line + 1 < height ? line + 1 : line - 1;
    const uint8_t* other = RowAt(sourceFirstRow, sourcePitch, otherLine);
    for (int32_t x = 0; x < width; ++x) out[x] = Blend31(fetch(context, row, x), fetch(context, other, x));
  };
  if (kept == 0) {
    writeKept(0, 0);
  } else {
    for (int32_t k = 0; k < kept; ++k) {
      writeKept(k, firstLine + 2 * k);
      if (k > 0) {
        const uint32_t* a = outRow(2 * k - 2);
        const uint32_t* b = outRow(2 * k);
        uint32_t* mid = outRow(2 * k - 1);
        for (int32_t x = 0; x < width; ++x) mid[x] = Average(a[x], b[x]);
      }
    }
  }
  const int32_t last = kept > 0 ? 2 * (kept - 1) : 0;
  for (int32_t y = last + 1; y < height; ++y) std::memcpy(outRow(y), outRow(last), sizeof(uint32_t) * size_t(width));
}
