/*
 * Turns raw format fields into the numbers a reader works with: frame rate, fetch time, frame
 * count, sound size and row layout. The functions keep no shared state, and a rate from the first
 * three is in the form the fetch time and frame count take. Unusable input gives a fixed answer,
 * such as the default rate, one frame, zero bytes or false.
 */
#include "media/formats/dshow/dshow_figures.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "base/int_helpers.h"

DSRate DSMpegHeaderRate(const uint8_t* header, uint32_t length) {
  if (!header || length < 8) return kDSDefaultRate;
  static const DSRate kRates[] = {{24000, 1001}, {24, 1}, {25, 1},    {30000, 1001},
                                  {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};
  const uint32_t code = header[7] & 15u;
  return code >= 1 && code <= 8 ? kRates[code - 1] : kDSDefaultRate;
}

DSRate DSMpegFormatRate(const uint8_t* block, uint32_t blockBytes, bool mpeg2) {
  const uint32_t lengthAt = mpeg2 ? 116 : 92;
  const uint32_t headerAt = mpeg2 ? 132 : 96;
  if (!block || blockBytes < lengthAt + 4) return kDSDefaultRate;
  uint32_t length = LoadLe32(block + lengthAt);
  // The MPEG-2 length field ends at byte 120 but its header starts at 132, so a block of 120 to
  // 131 bytes gets this far and would make the subtraction below wrap.
  if (headerAt > blockBytes) return kDSDefaultRate;
  if (length > blockBytes - headerAt) length = blockBytes - headerAt;  // never past the block
  return DSMpegHeaderRate(block + headerAt, length);
}

DSRate DSRateFromTimePerFrame(int64_t averageTimePerFrame) {
  const uint32_t low = uint32_t(uint64_t(averageTimePerFrame));
  if (low == 0) return kDSDefaultRate;
  // As a reduced fraction: 333,666 units (29.97 a second) must not become 29.
  uint32_t a = 10000000u, b = low;
  // Euclid's algorithm leaves the greatest common divisor in a: 400,000 units give 400,000 and so
  // 25/1.
  while (b) {
    const uint32_t r = a % b;
    a = b;
    b = r;
  }
  return DSRate{10000000u / a, low / a};
}

int64_t DSFetchTime(uint32_t frame, DSRate rate, int64_t duration, uint32_t frameCount) {
  // Both times are in tenths of a unit so that the final +5 and /10 round: frame 1 at 30000/1001
  // gives 3,336,666 and returns 333,667.
  const int64_t t10 = rate.num ? int64_t(frame) * rate.den * 100000000 / rate.num : 0;
  const int64_t d10 = frameCount ? duration * frame * 10 / frameCount : 0;
  return ((t10 > d10 ? t10 : d10) + 5) / 10;
}

uint32_t DSFrameCountFromDuration(int64_t duration, DSRate rate) {
  if (duration <= 0 || rate.den == 0) return 1;
  // To the nearest frame: a duration that is a whole number of frames at a
  // rounded time per frame must not lose its last one.
  const uint64_t unit = uint64_t(rate.den) * 10000000u;
  // 100 frames of 333,666 units at 30000/1001 come to 99.9998, which half a unit lifts to 100.
  const uint64_t count = (uint64_t(duration) * rate.num + unit / 2) / unit;
  if (count == 0) return 1;
  return count > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(count);
}

uint64_t DSSoundTotalBytes(uint32_t channels, uint32_t bits, uint32_t rate, int64_t duration) {
  if (duration <= 0) return 0;
  // In two steps so that hours of sound do not overflow.
  const uint64_t perSecondBits = uint64_t(channels) * bits * rate;
  const uint64_t d = uint64_t(duration);
  // 80,000,000 is eight seconds, which turns bits into bytes in the same division.
  return perSecondBits * (d / 80000000u) + perSecondBits * (d % 80000000u) / 80000000u;
}

bool DSLayoutFromHeader(int32_t biWidth, int32_t biHeight, uint32_t biBitCount, uint32_t biSizeImage,
                        uint32_t maxSide, DSVideoLayout* out) {
  *out = DSVideoLayout{};
  // INT32_MIN has no positive counterpart, so negating it below would overflow.
  if (biWidth <= 0 || biHeight == 0 || biHeight == INT32_MIN) return false;
  if (biBitCount != 8 && biBitCount != 16 && biBitCount != 24 && biBitCount != 32) return false;
  const uint32_t width = uint32_t(biWidth);
  const uint32_t height = uint32_t(biHeight < 0 ? -biHeight : biHeight);
  if (width > maxSide || height > maxSide) return false;
  // Rows are padded to four bytes: 5 pixels of 24 bits take 15 bytes and get 16.
  const uint32_t packed = (biBitCount * width / 8 + 3) & ~3u;
  const uint32_t stated = biSizeImage / height;
  out->width = width;
  out->height = height;
  out->bits = biBitCount;
  out->pitch = stated > packed ? stated : packed;
  out->topDown = biHeight < 0;
  return true;
}
