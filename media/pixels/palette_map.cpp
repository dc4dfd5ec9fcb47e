// The palette helpers the frame fetch maps pixels with: the squares table,
// the cached nearest-entry search, the remap of an input palette, the BGRA
// table copy, the system colours and the histogram adders.
#include <cstdlib>
#include <cstring>

#include "base/vexo_memory.h"
#include "media/pixels/palette.h"

namespace {

// Row a, column b: the largest entry is 63 * 63 = 3969, so 16 bits hold it.
uint16_t gSquares[4096];
bool gSquaresMade = false;

// Windows' static colours: entries 0-9, then 246-255.
constexpr uint8_t kSystemLow[10][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                                       {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                                       {192, 220, 192}, {166, 202, 240}};
constexpr uint8_t kSystemHigh[10][3] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},
                                        {0, 255, 0},     {255, 255, 0},   {0, 0, 255},     {255, 0, 255},
                                        {0, 255, 255},   {255, 255, 255}};

// The range clipped to the palette, so a bad first entry or count never
// reads or writes past entry 255.
void ClipRange(int32_t& first, uint32_t& count) {
  // A negative first loses the entries below 0 from the count as well, so the end of the range
  // stays put: first -5 with count 20 becomes 0 and 15. The negation is done in 64 bits because
  // the lowest int32_t has no positive counterpart in 32.
  if (first < 0) {
    const uint32_t cut = uint32_t(-int64_t(first)) > count ? count : uint32_t(-int64_t(first));
    count -= cut;
    first = 0;
  }
  // A first of 256 leaves a count of 0, and 256 - first can't go negative below.
  if (first > 256) first = 256;
  if (count > uint32_t(256 - first)) count = uint32_t(256 - first);
}

inline uint32_t Square(int32_t d) { return uint32_t(d * d); }

}  // namespace

void PaletteInitSquares() {
  if (gSquaresMade) return;
  for (int32_t a = 0; a < 64; ++a)
    for (int32_t b = 0; b < 64; ++b) gSquares[(a << 6) + b] = uint16_t((a - b) * (a - b));
  gSquaresMade = true;
}

const uint16_t* PaletteSquares() {
  PaletteInitSquares();
  return gSquares;
}

void PaletteWriteSystemColours(uint8_t* palette) {
  std::memcpy(palette, kSystemLow, sizeof kSystemLow);
  std::memcpy(palette + 3 * 246, kSystemHigh, sizeof kSystemHigh);
}

uint8_t NearestPaletteIndex(const PixelContext* context, uint32_t colour18) {
  // Drops any bits above the 18, which keeps the index inside the cache and the squares table.
  colour18 &= kPaletteColours18 - 1;
  uint16_t* cache = static_cast<uint16_t*>(context->NearestCache);
  // The offset of 256 tells a stored index 0 (kept as 256) from an unknown colour (0).
  if (cache && cache[colour18]) return uint8_t(cache[colour18] - 256);
  int32_t first = context->FirstEntry;
  uint32_t count = context->EntryCount;
  ClipRange(first, count);
  const uint16_t* squares = PaletteSquares();
  const uint32_t r = colour18 >> 12 & 63, g = colour18 >> 6 & 63, b = colour18 & 63;
  // The answer for an empty range: the clipped first entry, or 255 when that lies past the
  // palette.
  uint32_t best = uint32_t(first < 256 ? first : 255);
  uint32_t bestDistance = ~0u;
  const uint8_t* palette = context->OutputPalette;
  for (uint32_t e = uint32_t(first); e < uint32_t(first) + count; ++e) {
    // An entry already as far as the best in part of its distance can't
    // replace it: only a strictly smaller distance does.
    const uint8_t* p = palette + 3 * e;
    // Palette bytes are cut to 6 bits too, so entries that differ only in their low two bits tie,
    // and the lower index wins.
    uint32_t d = squares[(r << 6) + (p[0] >> 2)];
    if (d >= bestDistance) continue;
    d += squares[(g << 6) + (p[1] >> 2)];
    if (d >= bestDistance) continue;
    d += squares[(b << 6) + (p[2] >> 2)];
    if (d < bestDistance) {
      bestDistance = d;
      best = e;
      if (d == 0) break;
    }
  }
  if (cache) cache[colour18] = uint16_t(best + 256);
  return uint8_t(best);
}

uint8_t* NearestCacheMake() {
  uint8_t* cache = static_cast<uint8_t*>(MemAllocAligned(kPaletteNearestCacheBytes));
  if (cache) NearestCacheClear(cache);
  return cache;
}

// Cached indices refer to the palette they were searched in, so without this a changed palette
// would go on returning old matches.
void NearestCacheClear(uint8_t* cache) {
  if (cache) std::memset(cache, 0, kPaletteNearestCacheBytes);
}

// Searches the whole range afresh for each input index, comparing full 8-bit components rather
// than the 6-bit ones of NearestPaletteIndex.
void RemapPalette(uint8_t* remap, const uint8_t* outputPalette, const uint8_t* inputPalette, int32_t firstEntry,
                  uint32_t entryCount) {
  int32_t first = firstEntry;
  uint32_t count = entryCount;
  ClipRange(first, count);
  const uint32_t start = uint32_t(first), end = start + count;
  for (uint32_t j = 0; j < 256; ++j) {
    // With no output entries to choose from, indices map to themselves.
    if (count == 0) {
      remap[j] = uint8_t(j);
      continue;
    }
    const uint8_t* in = inputPalette + 3 * j;
    uint32_t e = (j >= start && j < end) ? j : start;
    uint32_t best = e, bestDistance = ~0u;
    for (uint32_t n = 0; n < count; ++n) {
      const uint8_t* out = outputPalette + 3 * e;
      // The index gap is at most 255, so the factor 256 lets it decide only between equal colour
      // distances: an exact colour 200 entries away scores 200 and beats a colour one step off at
      // the same index, which scores 256. The largest sum, 256 * 195075 + 255, fits in 32 bits.
      const uint32_t d = 256 * (Square(in[0] - out[0]) + Square(in[1] - out[1]) + Square(in[2] - out[2])) +
                         uint32_t(std::abs(int32_t(j) - int32_t(e)));
      if (d < bestDistance) {
        bestDistance = d;
        best = e;
        // Zero needs the same colour at the same index; an exact colour elsewhere doesn't end the
        // search.
        if (d == 0) break;
      }
      // The walk goes upwards and wraps at the end of the range, so for input 10, equal colours at
      // 7 and 13 tie at a gap of 3 and 13, met first, wins.
      if (++e == end) e = start;
    }
    remap[j] = uint8_t(best);
  }
}

// Entries beyond count keep their colours, and the reserved byte is ignored, so a difference there
// alone doesn't report a change.
bool PaletteFromBGRA(const uint8_t* bgra, uint32_t count, uint8_t* palette) {
  if (count > 256) count = 256;
  bool changed = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t rgb[3] = {bgra[4 * i + 2], bgra[4 * i + 1], bgra[4 * i]};
    if (std::memcmp(palette + 3 * i, rgb, 3) != 0) {
      std::memcpy(palette + 3 * i, rgb, 3);
      changed = true;
    }
  }
  return changed;
}

// count is in pixels, not bytes; zero or less adds nothing.
void HistogramAddRow4(uint32_t* histogram, const uint8_t* palette, const uint8_t* row, int32_t count) {
  for (int32_t x = 0; x < count; ++x) {
    const uint8_t* p = palette + 3 * Nibble(row, x);
    HistogramAdd(histogram, PaletteColour18(p[0], p[1], p[2]), 1);
  }
}

void HistogramAddRow8(uint32_t* histogram, const uint8_t* palette, const uint8_t* row, int32_t count) {
  for (int32_t x = 0; x < count; ++x) {
    const uint8_t* p = palette + 3 * row[x];
    HistogramAdd(histogram, PaletteColour18(p[0], p[1], p[2]), 1);
  }
}

void HistogramAddRow16(uint32_t* histogram, const uint8_t* row, int32_t count) {
  for (int32_t x = 0; x < count; ++x) {
    // Built from single bytes, low byte first, so the row needs no 16-bit alignment.
    const uint32_t v = uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
    // Doubling leaves the lowest bit of each component 0: full white, 31 in each, is counted as
    // 62, 62, 62. Bit 15 is ignored.
    HistogramAdd(histogram, ((v >> 10) & 31) << 13 | ((v >> 5) & 31) << 7 | (v & 31) << 1, 1);
  }
}

void HistogramAddRow24(uint32_t* histogram, const uint8_t* row, int32_t count) {
  for (int32_t x = 0; x < count; ++x) {
    const uint8_t* p = row + 3 * x;
    HistogramAdd(histogram, PaletteColour18(p[2], p[1], p[0]), 1);
  }
}

void HistogramAddRow32(uint32_t* histogram, const uint8_t* row, int32_t count) {
  for (int32_t x = 0; x < count; ++x) {
    // The fourth byte, alpha, is not read, so transparent pixels count like opaque ones.
    const uint8_t* p = row + 4 * x;
    HistogramAdd(histogram, PaletteColour18(p[2], p[1], p[0]), 1);
  }
}
