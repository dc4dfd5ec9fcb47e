// The palette of 8-bit output: the input's own palette copied (pixels
// copied, or remapped into the asked range), or a palette made by the
// palette quantiser over each palette period from a second handle on the
// input (or on a palette file), with the pixels mapped to their nearest
// entries.
#include <cstring>

#include "base/vexo_memory.h"
#include "media/input/gfile_fetch.h"
#include "media/input/gfile_internal.h"
#include "media/pixels/palette.h"

namespace {

constexpr char kAnalysisPrefix[] = "Analyzing colors in";

GFileHandle* OpenPaletteSource(GFileHandle* h) {
  const GFileInternals& in = *h->internals;
  if (in.paletteFile[0])
    return GFileOpen(in.paletteFile, 1, in.playRateNumAsked, in.playRateDenAsked, in.outRateNumAsked,
                     in.outRateDenAsked, 0, 0, 0, 0, 0, 0, 0, 0, in.palettePeriod, in.firstEntryAsked,
                     in.entryCountAsked, 0, in.systemColours, 2, nullptr, kAnalysisPrefix, in.callback);
  return GFileOpen(h->name, in.entryFlags, in.playRateNumAsked, in.playRateDenAsked, in.outRateNumAsked,
                   in.outRateDenAsked, h->scaleWidthAsked, h->scaleHeightAsked, in.cropX, in.cropY, h->outputWidth,
                   h->outputHeight, in.firstFrameIndex + 1, in.firstFrameIndex + h->frameCount, in.palettePeriod,
                   in.firstEntryAsked, in.entryCountAsked, 0, in.systemColours, in.halftone, nullptr,
                   kAnalysisPrefix, in.callback);
}

// The quantised range of two palettes differs.
bool RangeDiffers(const GFileHandle* h, const uint8_t* before) {
  const GFileInternals& in = *h->internals;
  const uint32_t first = uint32_t(in.firstEntry < 0 ? 0 : in.firstEntry);
  uint32_t end = first + in.entryCount;
  if (end > 256) end = 256;
  return first < end && std::memcmp(before + 3 * first, h->outputPalette + 3 * first, 3 * (end - first)) != 0;
}

// A new palette when the countdown says one is due. False when the palette
// source can't be opened.
bool MakePaletteWhenDue(GFileHandle* h, const GFileFilterValues& v, bool* changed) {
  GFileInternals& in = *h->internals;
  const uint32_t countdown = in.paletteCountdown--;
  if (countdown != 0) return true;
  if (h->outputFramesDone <= 1) {
    std::memcpy(h->outputPalette, in.inputPalette, 768);
  } else {
    // The quantised range keeps its colours; the rest follows the input.
    const uint32_t first = uint32_t(in.firstEntryAsked < 0 ? 0 : in.firstEntryAsked);
    const uint32_t start = first > 256 ? 256 : first;
    const uint64_t past = uint64_t(start) + in.entryCountAsked;
    std::memcpy(h->outputPalette, in.inputPalette, 3 * start);
    if (past < 256) std::memcpy(h->outputPalette + 3 * past, in.inputPalette + 3 * past, 3 * (256 - past));
  }
  if (in.systemColours == 1) PaletteWriteSystemColours(h->outputPalette);
  in.paletteRecomputed = 1;
  if (!in.paletteSource) {
    in.paletteSource = OpenPaletteSource(h);
    if (!in.paletteSource) {
      GFileReport(in.callback, GFileMessage::Error, "Error opening palette graphics file.");
      return false;
    }
    if (!in.paletteFile[0]) in.paletteSource->internals->warningsFromOwner = 1;
  }
  uint8_t before[768];
  std::memcpy(before, h->outputPalette, 768);
  if (in.rotatedEntries) {
    // Successive palettes fill the two overlapping halves of the range in turn.
    in.firstEntry = in.firstEntryAsked + int32_t(in.rotationPhase ? in.rotatedEntries : 0);
    in.paletteSource->internals->firstEntry = in.firstEntry;
    in.paletteSource->internals->entryCount = in.entryCount;
    in.rotationPhase ^= 1;
  }
  GFileFilterValues used = v;
  if (in.paletteFile[0]) used = GFileFilterValues{};
  const uint32_t made = GFileBestPalette(in.paletteSource, h->outputPalette, h->outputBuffer, int32_t(h->outputWidth),
                                         int32_t(h->outputHeight), h->outputPitch, int32_t(in.leftOffset),
                                         int32_t(in.topOffset), int32_t(in.beyondRight), int32_t(in.beyondBottom),
                                         used.denoise, used.smooth, used.contrast, used.brightness, used.gamma,
                                         used.blackClamp);
  in.paletteCountdown = made - 1;
  if (made - 1 > 0x7FFF) {
    // Cancelled, or the input's end: no source is kept for the next period.
    GFileClose(in.paletteSource);
    in.paletteSource = nullptr;
  }
  if (RangeDiffers(h, before)) *changed = true;
  return true;
}

void DropRemap(GFileHandle* h) {
  GFileInternals& in = *h->internals;
  MemFreeAligned(in.remapTable);
  in.remapTable = nullptr;
}
void DropNearest(GFileHandle* h) {
  GFileInternals& in = *h->internals;
  MemFreeAligned(in.nearestCache);
  in.nearestCache = nullptr;
}

bool OutOfMemory(GFileHandle* h) {
  GFileReport(h->internals->callback, GFileMessage::Error, "Out of memory");
  return false;
}

}  // namespace

void GFilePaletteInit() { PaletteInitSquares(); }

bool GFilePrepareOutputPalette(GFileHandle* h, const GFileFilterValues& v, bool changed, PixelContext* context,
                               PixelRowConverter* convert) {
  GFileInternals& in = *h->internals;
  const int32_t depth = int32_t(h->currentDepth);
  context->FirstEntry = in.firstEntry;
  context->EntryCount = int32_t(in.entryCount);
  const bool quantise = in.paletteFile[0] || in.paletteMode >= 2 || depth > 8 || in.palettePeriod < 32000;
  if (quantise) {
    if (!MakePaletteWhenDue(h, v, &changed)) return false;
    context->FirstEntry = in.firstEntry;
    if (depth > 8) {
      DropRemap(h);
      if (!in.nearestCache) in.nearestCache = NearestCacheMake();
      else if (changed) NearestCacheClear(in.nearestCache);
      if (!in.nearestCache) return OutOfMemory(h);
      context->Nearest = &NearestPaletteIndex;
      context->NearestCache = in.nearestCache;
      *convert = PixelRowConverterFor(8, depth, false, false);
      return true;
    }
  } else {
    std::memcpy(h->outputPalette, in.inputPalette, 768);
    const bool plain = in.systemColours != 1 && in.firstEntryAsked == 0 && in.entryCountAsked == 256;
    if (plain) {
      *convert = PixelRowConverterFor(8, depth, false, false);
      return true;
    }
  }
  // The input's indices through the remap table onto the range.
  if (changed || !in.remapTable) {
    if (in.systemColours == 1) PaletteWriteSystemColours(h->outputPalette);
    DropNearest(h);
    if (!in.remapTable) in.remapTable = static_cast<uint8_t*>(MemAllocAligned(256));
    if (!in.remapTable) return OutOfMemory(h);
    RemapPalette(in.remapTable, h->outputPalette, in.inputPalette, in.firstEntry, in.entryCount);
  }
  context->Remap = in.remapTable;
  *convert = PixelRowConverterFor(8, depth, true, false);
  return true;
}
