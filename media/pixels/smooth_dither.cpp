#include "media/pixels/smooth_dither.h"

#include <cstddef>

const uint8_t SmoothAreaDitherThresholds[64] = {
    0, 11, 3, 14, 1,  12, 3, 15,  //
    8, 4,  11, 7, 8,  5,  11, 7,  //
    2, 13, 1, 12, 2,  14, 2, 13,  //
    9, 6,  8, 5,  10, 6,  9, 5,   //
    0, 12, 3, 15, 0,  12, 3, 14,  //
    8, 4,  11, 7, 8,  4,  11, 7,  //
    2, 14, 1, 13, 2,  14, 1, 13,  //
    10, 6, 9, 5,  10, 6,  9, 5,
};

namespace {

// A pixel is held as one word with its three output bytes 10 bits apart
// (byte 0 in bits 0-7, byte 1 in bits 10-17, byte 2 in bits 20-27), so the
// per-channel maxima and minima of a neighbourhood are found for all three
// channels at once: with bit 9 of every field set, a - b keeps that bit
// exactly where a's channel is at least b's, and no field borrows from the
// next.
constexpr uint32_t kSpareBits = 0x20080200u;
constexpr uint32_t kFieldOnes = 0x3FFu;
constexpr uint32_t kDarkBits = 0x0E0380E0u;  // a channel of 32 or more sets one of these

inline uint32_t Pack(uint32_t c0, uint32_t c1, uint32_t c2) { return c0 | (c1 << 10) | (c2 << 20); }

// All ones in the fields where `keepA` has its spare bit clear.
inline uint32_t FieldsWithoutSpareBit(uint32_t keepA) { return (((keepA & kSpareBits) ^ kSpareBits) >> 9) * kFieldOnes; }

inline uint32_t PackedMax(uint32_t a, uint32_t b) {
  const uint32_t takeB = FieldsWithoutSpareBit((a | kSpareBits) - b);
  return (a & ~takeB) | (b & takeB);
}

inline uint32_t PackedMin(uint32_t a, uint32_t b) {
  const uint32_t takeB = FieldsWithoutSpareBit((b | kSpareBits) - a);
  // The spare bit is clear where b's channel is below a's.
  return (a & ~takeB) | (b & takeB);
}

inline void Store(uint8_t* out, uint32_t packed) {
  out[0] = uint8_t(packed);
  out[1] = uint8_t(packed >> 10);
  out[2] = uint8_t(packed >> 20);
}

inline void StoreDithered(uint8_t* out, uint32_t packed, uint8_t threshold) {
  out[0] = SmoothAreaDitherReduce(uint8_t(packed), threshold);
  out[1] = SmoothAreaDitherReduce(uint8_t(packed >> 10), threshold);
  out[2] = SmoothAreaDitherReduce(uint8_t(packed >> 20), threshold);
}

// One column of an interior pixel's neighbourhood: the packed maxima and
// minima of the pixels above, at and below the row, and the pixel itself.
struct Column {
  uint32_t high, low, centre;
};

template <class Fetch>
inline Column LoadColumn(const Fetch& fetch, const uint8_t* above, const uint8_t* at, const uint8_t* below,
                         uint32_t x) {
  const uint32_t a = fetch(above, x), c = fetch(at, x), b = fetch(below, x);
  return {PackedMax(PackedMax(a, c), b), PackedMin(PackedMin(a, c), b), c};
}

// The dither phase: its low three bits step down once per interior row and
// its high three bits once per interior pixel, carried from row to row.
inline uint32_t PhaseAtRowStart(uint32_t phase) {
  if ((phase & 7) == 0) phase += 8;
  return phase - 1;
}
inline uint32_t PhaseAtPixel(uint32_t phase) { return phase >= 8 ? phase - 8 : phase + 56; }

template <class Fetch>
void DitherFrame(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height, int32_t sourcePitch,
                 const Fetch& fetch) {
  if (height == 0 || width == 0) return;
  const size_t outPitch = size_t(width) * 3;
  auto sourceRow = [&](uint32_t y) { return source + ptrdiff_t(sourcePitch) * ptrdiff_t(y); };
  auto convertRow = [&](uint32_t y) {
    const uint8_t* in = sourceRow(y);
    uint8_t* out = destination + outPitch * y;
    for (uint32_t x = 0; x < width; ++x) Store(out + 3 * size_t(x), fetch(in, x));
  };
  convertRow(0);
  if (height == 1) return;
  convertRow(height - 1);

  uint32_t phase = 56;
  for (uint32_t y = 1; y + 1 < height; ++y) {
    const uint8_t* above = sourceRow(y - 1);
    const uint8_t* at = sourceRow(y);
    const uint8_t* below = sourceRow(y + 1);
    uint8_t* out = destination + outPitch * y;
    Store(out, fetch(at, 0));
    if (width == 1) continue;
    Store(out + 3 * size_t(width - 1), fetch(at, width - 1));
    if (width < 3) continue;

    phase = PhaseAtRowStart(phase);
    Column left = LoadColumn(fetch, above, at, below, 0);
    Column middle = LoadColumn(fetch, above, at, below, 1);
    for (uint32_t x = 1; x + 1 < width; ++x) {
      phase = PhaseAtPixel(phase);
      const Column right = LoadColumn(fetch, above, at, below, x + 1);
      const uint32_t high = PackedMax(PackedMax(left.high, middle.high), right.high);
      const uint32_t low = PackedMin(PackedMin(left.low, middle.low), right.low);
      uint8_t* pixel = out + 3 * size_t(x);
      bool dither = false;
      if ((high & kDarkBits) != 0) {
        const uint32_t range = high - low;  // no field borrows: high >= low in every channel
        const uint32_t spread = (range & kFieldOnes) + ((range >> 10) & kFieldOnes) + (range >> 20);
        dither = spread >= 5 && spread <= 15;
      }
      if (dither)
        StoreDithered(pixel, middle.centre, SmoothAreaDitherThresholds[phase]);
      else
        Store(pixel, middle.centre);
      left = middle;
      middle = right;
    }
  }
}

}  // namespace

void SmoothAreaDither24(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height,
                        int32_t sourcePitch) {
  DitherFrame(destination, source, width, height, sourcePitch, [](const uint8_t* row, uint32_t x) {
    const uint8_t* p = row + 3 * size_t(x);
    return Pack(p[0], p[1], p[2]);
  });
}

void SmoothAreaDither32(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height,
                        int32_t sourcePitch) {
  DitherFrame(destination, source, width, height, sourcePitch, [](const uint8_t* row, uint32_t x) {
    const uint8_t* p = row + 4 * size_t(x);
    return Pack(p[0], p[1], p[2]);
  });
}

void SmoothAreaDither16(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height,
                        int32_t sourcePitch) {
  DitherFrame(destination, source, width, height, sourcePitch, [](const uint8_t* row, uint32_t x) {
    const uint32_t word = uint32_t(row[2 * size_t(x)]) | (uint32_t(row[2 * size_t(x) + 1]) << 8);
    return Pack((word & 31) << 3, ((word >> 5) & 31) << 3, ((word >> 10) & 31) << 3);
  });
}

void SmoothAreaDither8(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height,
                       int32_t sourcePitch, const uint8_t* palette) {
  // Blue, green, red: the palette's order reversed.
  uint32_t packed[256];
  for (uint32_t i = 0; i < 256; ++i) packed[i] = Pack(palette[3 * i + 2], palette[3 * i + 1], palette[3 * i]);
  DitherFrame(destination, source, width, height, sourcePitch,
              [&packed](const uint8_t* row, uint32_t x) { return packed[row[x]]; });
}
