// Palettes of 8-bit output: the histogram of 18-bit colours a palette is
// made from, the quantiser that reduces it to the wanted entries, the
// placement that keeps slots stable from one palette to the next, the
// nearest-entry search with its cache, the remap of input palettes onto
// the output palette, and the 20 Windows system colours.
//
// An 18-bit colour is (red >> 2) << 12 | (green >> 2) << 6 | (blue >> 2).
// Palettes are 256 RGB triplets, red first.
#pragma once

#include <cstdint>

#include "media/input/gfile.h"
#include "media/pixels/pixel_fetch.h"

struct GFileFilterValues;

constexpr uint32_t kPaletteColours18 = 1u << 18;
// The histogram: one count per 18-bit colour. The adders saturate, so one
// colour that fills a long input keeps the largest count instead of
// wrapping to a small one.
constexpr uint32_t kPaletteHistogramBytes = kPaletteColours18 * 4;
// The nearest-colour cache: one 16-bit entry per 18-bit colour, 0 for
// unknown, else the palette index + 256.
constexpr uint32_t kPaletteNearestCacheBytes = kPaletteColours18 * 2;

inline uint32_t PaletteColour18(uint32_t red, uint32_t green, uint32_t blue) {
  return (red >> 2) << 12 | (green >> 2) << 6 | (blue >> 2);
}
// 6 bits to 8: 0, 4, 8, ..., 60, 65, 69, ..., 251, 255.
inline uint8_t PaletteExpand6To8(uint32_t v) { return uint8_t((v << 2) | (v >> 4)); }

// ---------------------------------------------------------------- helpers

// Fills the table of squared 6-bit differences once per process; every
// later call does nothing.
void PaletteInitSquares();
// The table: entry (a << 6) + b holds (a - b)^2 for 6-bit a and b.
const uint16_t* PaletteSquares();

// Entries 0-9 and 246-255 receive the Windows static colours.
void PaletteWriteSystemColours(uint8_t* palette);

// The entry of the context's output palette range [FirstEntry, FirstEntry +
// EntryCount) nearest to an 18-bit colour (squared 6-bit distances, the
// first smallest wins), remembered in the context's NearestCache (a
// kPaletteNearestCacheBytes block, zeroed whenever the palette changes).
// It has the shape of NearestColourLookup, for the row converters.
uint8_t NearestPaletteIndex(const PixelContext* context, uint32_t colour18);
// A zeroed nearest-colour cache (MemAllocAligned; null when memory runs
// out), and the clearing of one after a palette change.
uint8_t* NearestCacheMake();
void NearestCacheClear(uint8_t* cache);

// For every input index (0-255) the output entry of [firstEntry, firstEntry
// + entryCount) nearest in colour; among equal colours the one nearest in
// index (a search that starts at the input index when it lies in the range).
void RemapPalette(uint8_t* remap, const uint8_t* outputPalette, const uint8_t* inputPalette, int32_t firstEntry,
                  uint32_t entryCount);

// count blue-green-red-reserved entries into RGB triplets; true when any
// byte of the palette changed.
bool PaletteFromBGRA(const uint8_t* bgra, uint32_t count, uint8_t* palette);

// Adds the pixels of one row to the histogram. 8 and 4 bits go through the
// palette (4 bits: two pixels a byte, the leftmost in the high nibble); 16
// bits are 5-5-5 with each component doubled to 6 bits; 24 bits are blue,
// green, red bytes; 32 bits 0xAARRGGBB. The top 6 bits of each component
// are counted.
void HistogramAddRow4(uint32_t* histogram, const uint8_t* palette, const uint8_t* row, int32_t count);
void HistogramAddRow8(uint32_t* histogram, const uint8_t* palette, const uint8_t* row, int32_t count);
void HistogramAddRow16(uint32_t* histogram, const uint8_t* row, int32_t count);
void HistogramAddRow24(uint32_t* histogram, const uint8_t* row, int32_t count);
void HistogramAddRow32(uint32_t* histogram, const uint8_t* row, int32_t count);
// Adds amount pixels of one colour, saturating.
inline void HistogramAdd(uint32_t* histogram, uint32_t colour18, uint64_t amount) {
  const uint64_t sum = uint64_t(histogram[colour18]) + amount;
  histogram[colour18] = sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(sum);
}

// ---------------------------------------------------------------- quantiser

// Reduces the histogram to the entries [firstEntry, firstEntry +
// entryCount) of the palette less fixedAtStart entries at its start and
// fixedAtEnd at its end, which keep their colours (and whose colours are
// taken out of the histogram). usage holds the pixels of the previous
// output frame per palette index; the new colours go where they change
// the palette least for those pixels. Progress and cancel through the
// callback (null: none); a cancel keeps the colours made so far. Returns
// the colours made (0 for an empty histogram: the range keeps its old
// colours). Nothing outside the range is written, whatever the counts.
uint32_t QuantizePalette(uint8_t* palette, uint32_t* histogram, uint32_t firstEntry, uint32_t entryCount,
                         uint32_t fixedAtStart, uint32_t fixedAtEnd, const uint32_t* usage, GFileCallback callback);

// One distinct colour of the histogram and its count.
struct PaletteColourCount {
  uint32_t colour18;
  uint32_t count;
};

// A run of the colour list, its weighted mean (8-bit components), its error
// and its best split into two parts (part 1 first in the run after the
// split search).
struct PaletteBox {
  uint32_t start = 0, count = 0;
  uint8_t mean[3] = {};
  uint64_t error = 0;
  uint32_t splitCount = 0;  // colours of part 1; 0 when the box can't be split
  uint8_t splitMean[2][3] = {};
  uint64_t splitError[2] = {};
};

// The weighted mean and error of a run of colours.
void PaletteBoxMeasure(const PaletteColourCount* colours, PaletteBox& box);
// Finds the best split of the box over the 448 threshold candidates and
// reorders its run so that part 1 comes first.
void FindBestSplit(PaletteColourCount* colours, PaletteBox& box);

// Places colourCount new colours (RGB triplets) into the slots [firstSlot,
// firstSlot + slotCount) of the palette so that the pixels counted in usage
// (per palette index) see the least change. Slots that receive no colour
// keep their old one.
void MinimizePaletteChanges(uint8_t* palette, uint32_t firstSlot, uint32_t slotCount, const uint8_t* colours,
                            uint32_t colourCount, const uint32_t* usage);

// The two matchers the placement runs, each on its own: for every colour
// the slot it gets (counted from firstSlot), or ~0u when it gets none.
void PaletteMatchByColours(const uint8_t* palette, uint32_t firstSlot, uint32_t slotCount, const uint8_t* colours,
                           uint32_t colourCount, const uint32_t* usage, uint32_t* slotOfColour);
void PaletteMatchBySlots(const uint8_t* palette, uint32_t firstSlot, uint32_t slotCount, const uint8_t* colours,
                         uint32_t colourCount, const uint32_t* usage, uint32_t* slotOfColour);

// ---------------------------------------------------------------- best palette

// Steps the palette source by one frame; true when its palette changed.
using PaletteStepFrame = bool (*)(GFileHandle* source, const GFileFilterValues& values);

// The palette over one palette period of the source: GFileBestPalette with
// the stepping routine given (the frame fetch's GFileStepFrame, or a test's).
uint32_t GFileBestPaletteWith(PaletteStepFrame step, GFileHandle* source, uint8_t* palette,
                              const uint8_t* previousFrame, int32_t width, int32_t height, int32_t pitch,
                              int32_t leftOffset, int32_t topOffset, int32_t rightPad, int32_t bottomPad,
                              const GFileFilterValues& values);

