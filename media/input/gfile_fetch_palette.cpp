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
  if (h->paletteFile[0])
    return GFileOpen(h->paletteFile, 1, h->playRateNumAsked, h->playRateDenAsked, h->outRateNumAsked,
                     h->outRateDenAsked, 0, 0, 0, 0, 0, 0, 0, 0, h->palettePeriod, h->firstEntryAsked,
                     h->entryCountAsked, 0, h->systemColours, 2, nullptr, kAnalysisPrefix, h->callback);
  return GFileOpen(h->name, h->entryFlags, h->playRateNumAsked, h->playRateDenAsked, h->outRateNumAsked,
                   h->outRateDenAsked, h->scaleWidthAsked, h->scaleHeightAsked, h->cropX, h->cropY, h->outputWidth,
                   h->outputHeight, h->firstFrameIndex + 1, h->firstFrameIndex + h->frameCount, h->palettePeriod,
                   h->firstEntryAsked, h->entryCountAsked, 0, h->systemColours, h->halftone, nullptr,
                   kAnalysisPrefix, h->callback);
}

// The quantised range of two palettes differs.
bool RangeDiffers(const GFileHandle* h, const uint8_t* before) {
  const uint32_t first = uint32_t(h->firstEntry < 0 ? 0 : h->firstEntry);
  uint32_t end = first + h->entryCount;
  if (end > 256) end = 256;
  return first < end && std::memcmp(before + 3 * first, h->outputPalette + 3 * first, 3 * (end - first)) != 0;
}

// A new palette when the countdown says one is due. False when the palette
// source can't be opened.
bool MakePaletteWhenDue(GFileHandle* h, const GFileFilterValues& v, bool* changed) {
  const uint32_t countdown = h->paletteCountdown--;
  if (countdown != 0) return true;
  if (h->outputFramesDone <= 1) {
    std::memcpy(h->outputPalette, h->inputPalette, 768);
  } else {
    // The quantised range keeps its colours; the rest follows the input.
    const uint32_t first = uint32_t(h->firstEntryAsked < 0 ? 0 : h->firstEntryAsked);
    const uint32_t start = first > 256 ? 256 : first;
    const uint64_t past = uint64_t(start) + h->entryCountAsked;
    std::memcpy(h->outputPalette, h->inputPalette, 3 * start);
    if (past < 256) std::memcpy(h->outputPalette + 3 * past, h->inputPalette + 3 * past, 3 * (256 - past));
  }
  if (h->systemColours == 1) PaletteWriteSystemColours(h->outputPalette);
  h->paletteRecomputed = 1;
  if (!h->paletteSource) {
    h->paletteSource = OpenPaletteSource(h);
    if (!h->paletteSource) {
      GFileReport(h->callback, GFileMessage::Error, "Error opening palette graphics file.");
      return false;
    }
  }
  uint8_t before[768];
  std::memcpy(before, h->outputPalette, 768);
  if (h->rotatedEntries) {
    // Successive palettes fill the two overlapping halves of the range in turn.
    h->firstEntry = h->firstEntryAsked + int32_t(h->rotationPhase ? h->rotatedEntries : 0);
    h->paletteSource->firstEntry = h->firstEntry;
    h->paletteSource->entryCount = h->entryCount;
    h->rotationPhase ^= 1;
  }
  GFileFilterValues used = v;
  if (h->paletteFile[0]) used = GFileFilterValues{};
  const uint32_t made = GFileBestPalette(h->paletteSource, h->outputPalette, h->outputBuffer, int32_t(h->outputWidth),
                                         int32_t(h->outputHeight), h->outputPitch, int32_t(h->leftOffset),
                                         int32_t(h->topOffset), int32_t(h->beyondRight), int32_t(h->beyondBottom),
                                         used.denoise, used.smooth, used.contrast, used.brightness, used.gamma,
                                         used.blackClamp);
  h->paletteCountdown = made - 1;
  if (made - 1 > 0x7FFF) {
    // Cancelled, or the input's end: no source is kept for the next period.
    GFileClose(h->paletteSource);
    h->paletteSource = nullptr;
  }
  if (RangeDiffers(h, before)) *changed = true;
  return true;
}

void DropRemap(GFileHandle* h) {
  MemFreeAligned(h->remapTable);
  h->remapTable = nullptr;
}
void DropNearest(GFileHandle* h) {
  MemFreeAligned(h->nearestCache);
  h->nearestCache = nullptr;
}

bool OutOfMemory(GFileHandle* h) {
  GFileReport(h->callback, GFileMessage::Error, "Out of memory");
  return false;
}

}  // namespace

void GFilePaletteInit() { PaletteInitSquares(); }

bool GFilePrepareOutputPalette(GFileHandle* h, const GFileFilterValues& v, bool changed, PixelContext* context,
                               PixelRowConverter* convert) {
  const int32_t depth = int32_t(h->currentDepth);
  context->FirstEntry = h->firstEntry;
  context->EntryCount = int32_t(h->entryCount);
  const bool quantise = h->paletteFile[0] || h->paletteMode >= 2 || depth > 8 || h->palettePeriod < 32000;
  if (quantise) {
    if (!MakePaletteWhenDue(h, v, &changed)) return false;
    context->FirstEntry = h->firstEntry;
    if (depth > 8) {
      DropRemap(h);
      if (!h->nearestCache) h->nearestCache = NearestCacheMake();
      else if (changed) NearestCacheClear(h->nearestCache);
      if (!h->nearestCache) return OutOfMemory(h);
      context->Nearest = &NearestPaletteIndex;
      context->NearestCache = h->nearestCache;
      *convert = PixelRowConverterFor(8, depth, false, false);
      return true;
    }
  } else {
    std::memcpy(h->outputPalette, h->inputPalette, 768);
    const bool plain = h->systemColours != 1 && h->firstEntryAsked == 0 && h->entryCountAsked == 256;
    if (plain) {
      *convert = PixelRowConverterFor(8, depth, false, false);
      return true;
    }
  }
  // The input's indices through the remap table onto the range.
  if (changed || !h->remapTable) {
    if (h->systemColours == 1) PaletteWriteSystemColours(h->outputPalette);
    DropNearest(h);
    if (!h->remapTable) h->remapTable = static_cast<uint8_t*>(MemAllocAligned(256));
    if (!h->remapTable) return OutOfMemory(h);
    RemapPalette(h->remapTable, h->outputPalette, h->inputPalette, h->firstEntry, h->entryCount);
  }
  context->Remap = h->remapTable;
  *convert = PixelRowConverterFor(8, depth, true, false);
  return true;
}
