// The kit's colour conversions: the colour reduction goes through the
// framework's palette quantiser and its cached nearest-colour search.
#include "media/formats/image_kit/image_kit_convert.h"

#include <algorithm>
#include <cstring>

#include "base/vexo_memory.h"
#include "media/pixels/palette.h"
#include "media/pixels/pixel_fetch.h"

namespace {

// The part of the source's work rectangle that fits the result's.
struct Area {
  uint32_t width, height;
};
// The work rectangle's edges are inclusive, so left equal to right is one column, and an accepted
// rectangle has at least one pixel.
bool WorkOk(const ImageDescriptor* d) {
  return d && d->header && d->pixels && d->workLeft <= d->workRight && d->workTop <= d->workBottom &&
         d->workRight < ImageWidth(d) && d->workBottom < ImageHeight(d);
}
// Adds 1 because the edges are inclusive: widths 0..99 and 0..63 give min(99, 63) + 1 = 64. Both
// rectangles must have passed WorkOk, or the unsigned differences could wrap.
Area Overlap(const ImageDescriptor* source, const ImageDescriptor* result) {
  return {std::min(source->workRight - source->workLeft, result->workRight - result->workLeft) + 1,
          std::min(source->workBottom - source->workTop, result->workBottom - result->workTop) + 1};
}
// Rows are counted from the top of the work rectangle, and the pointer already stands at its left
// edge.
const uint8_t* SourceRow(const ImageDescriptor* d, uint32_t y, uint32_t bytesPerPixel) {
  return ImageRowFromTop(d, d->workTop + y) + size_t(d->workLeft) * bytesPerPixel;
}
uint8_t* ResultRow(ImageDescriptor* d, uint32_t y, uint32_t bytesPerPixel) {
  return ImageRowFromTop(d, d->workTop + y) + size_t(d->workLeft) * bytesPerPixel;
}

}  // namespace

// Works in three passes: count the source colours and build a palette, give each pixel its nearest
// palette slot, then renumber the used slots from 0. The result's pixels hold provisional slots
// between the last two passes.
int convertrgbtopal(int colours, const ImageDescriptor* source, ImageDescriptor* result) {
  if (!WorkOk(source) || !WorkOk(result) || colours < 1 || colours > 256) return kImageErrArgument;
  if (ImageBits(source) != 24 || ImageBits(result) != 8) return kImageErrBits;
  const Area area = Overlap(source, result);

  // Both work buffers come from the aligned allocator and are given back on each way out after
  // this point.
  uint32_t* histogram = static_cast<uint32_t*>(MemAllocAligned(kPaletteHistogramBytes));
  uint8_t* cache = NearestCacheMake();
  if (!histogram || !cache) {
    MemFreeAligned(histogram);
    MemFreeAligned(cache);
    return kImageErrMemory;
  }
  std::memset(histogram, 0, kPaletteHistogramBytes);
  for (uint32_t y = 0; y < area.height; ++y) HistogramAddRow24(histogram, SourceRow(source, y, 3), int32_t(area.width));
  // The quantiser spreads its colours over the range it is given, placed
  // to suit an earlier palette, and leaves the slots it needs no colour for
  // as they were: the entries the pixels use are gathered afterwards.
  uint8_t palette[768] = {};
  QuantizePalette(palette, histogram, 0, uint32_t(colours), 0, 0, nullptr, nullptr);

  PixelContext context;
  context.OutputPalette = palette;
  context.FirstEntry = 0;
  context.EntryCount = colours;
  // The cache remembers answers for this palette, so the palette must stay unchanged until all
  // pixels are mapped.
  context.NearestCache = cache;
  bool used[256] = {};
  for (uint32_t y = 0; y < area.height; ++y) {
    const uint8_t* in = SourceRow(source, y, 3);
    uint8_t* out = ResultRow(result, y, 1);
    for (uint32_t x = 0; x < area.width; ++x, in += 3) {
      // Pixels are stored blue, green, red, hence the reversed indices.
      out[x] = NearestPaletteIndex(&context, PaletteColour18(in[2], in[1], in[0]));
      used[out[x]] = true;
    }
  }
  uint8_t entryOf[256] = {};
  uint32_t count = 0;
  for (uint32_t i = 0; i < 256; ++i) {
    if (!used[i]) continue;
    // Used slots are packed in rising order: if only 3, 7 and 9 occur, they become 0, 1 and 2. The
    // area has at least one pixel, so count ends at 1 or more.
    entryOf[i] = uint8_t(count);
    ImagePaletteEntry& e = result->palette[count++];
    e.red = palette[3 * i];
    e.green = palette[3 * i + 1];
    e.blue = palette[3 * i + 2];
    e.reserved = 0;
  }
  for (uint32_t y = 0; y < area.height; ++y) {
    uint8_t* out = ResultRow(result, y, 1);
    for (uint32_t x = 0; x < area.width; ++x) out[x] = entryOf[out[x]];
  }
  result->colourCount = count;
  result->header->clrUsed = count;
  // The new table is no grey ramp, so a flag left from an earlier one must go.
  result->flags = 0;
  MemFreeAligned(histogram);
  MemFreeAligned(cache);
  return kImageOk;
}

int convertpaltorgb(const ImageDescriptor* source, ImageDescriptor* result) {
  if (!WorkOk(source) || !WorkOk(result) || !source->palette) return kImageErrArgument;
  if (ImageBits(source) != 8 || ImageBits(result) != 24) return kImageErrBits;
  const Area area = Overlap(source, result);
  for (uint32_t y = 0; y < area.height; ++y) {
    const uint8_t* in = SourceRow(source, y, 1);
    uint8_t* out = ResultRow(result, y, 3);
    for (uint32_t x = 0; x < area.width; ++x, out += 3) {
      // Any byte value may be looked up without regard to colourCount, so the source's table must
      // have 256 entries, as allocimage provides.
      const ImagePaletteEntry& e = source->palette[in[x]];
      out[0] = e.blue;
      out[1] = e.green;
      out[2] = e.red;
    }
  }
  return kImageOk;
}
