// The palette of one palette period: the frames of a second handle on the
// input (or on a palette file) counted into a histogram of 18-bit colours,
// the system colours kept out of the range, the previous output frame's
// use of each slot counted, and the histogram quantised into the range.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/vexo_memory.h"
#include "media/input/gfile_fetch.h"
#include "media/input/gfile_internal.h"
#include "media/pixels/palette.h"

namespace {

// The source's frame counters as output frame numbers, as the fetch
// reports them.
uint64_t OutputFrameOf(const GFileHandle* s, uint64_t sourceFrames) {
  const uint64_t den = uint64_t(s->playRateNum) * s->outRateDen;
  return den ? sourceFrames * s->outRateNum * s->playRateDen / den : sourceFrames;
}

// False when the callback cancelled. The line names the frame about to be
// counted: a pending one was read already.
bool ReportAnalysis(const GFileHandle* s, bool firstLine) {
  const GFileInternals& in = *s->internals;
  if (!in.callback) return true;
  const uint64_t read = uint64_t(s->framesRead) - (in.paletteFramePending && s->framesRead ? 1 : 0);
  char line[96];
  std::snprintf(line, sizeof line, "%s frame %" PRIu64 " of %" PRIu64 "...", in.messagePrefix,
                OutputFrameOf(s, uint64_t(in.firstFrameIndex) + read) + 1,
                OutputFrameOf(s, uint64_t(in.firstFrameIndex) + s->frameCount));
  const int32_t answer = GFileReport(in.callback, firstLine ? GFileMessage::FirstLine : GFileMessage::Progress, line);
  return (answer & 0xFF) == 0;
}

// Every pixel of the source frame's crop rectangle.
void CountFrame(uint32_t* histogram, const GFileHandle* s) {
  const GFileInternals& in = *s->internals;
  if (!in.sourceRow) return;
  const uint8_t* row = in.sourceRow;
  const int32_t width = int32_t(in.cropWidthUsed);
  for (uint32_t y = 0; y < in.cropHeightUsed; ++y, row += in.sourcePitch) {
    switch (s->currentDepth) {
      case 4: HistogramAddRow4(histogram, in.inputPalette, row, width); break;
      case 8: HistogramAddRow8(histogram, in.inputPalette, row, width); break;
      case 16: HistogramAddRow16(histogram, row, width); break;
      case 24: HistogramAddRow24(histogram, row, width); break;
      case 32: HistogramAddRow32(histogram, row, width); break;
      default: return;
    }
  }
}

// Output pixels outside the source rectangle: the crop's border, black.
uint64_t BorderPixels(int32_t width, int32_t height, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (width <= 0 || height <= 0) return 0;
  const int64_t inside = std::max<int64_t>(0, int64_t(width) - left - right) *
                         std::max<int64_t>(0, int64_t(height) - top - bottom);
  return uint64_t(std::max<int64_t>(0, int64_t(width) * height - inside));
}

}  // namespace

uint32_t GFileBestPaletteWith(PaletteStepFrame step, GFileHandle* source, uint8_t* palette,
                              const uint8_t* previousFrame, int32_t width, int32_t height, int32_t pitch,
                              int32_t leftOffset, int32_t topOffset, int32_t rightPad, int32_t bottomPad,
                              const GFileFilterValues& values) {
  PaletteInitSquares();
  GFileInternals& in = *source->internals;
  if (!in.paletteFramePending) {
    step(source, values);
    in.paletteFramePending = 1;
  }

  // The source's range, clipped to the palette.
  const int64_t firstAsked = in.firstEntry;
  const uint32_t first = uint32_t(std::clamp<int64_t>(firstAsked, 0, 256));
  const uint32_t count = uint32_t(std::clamp<int64_t>(firstAsked + in.entryCount, 0, 256)) - first;

  if (in.palettePeriod >= 32000 && in.paletteMode == 1 && source->currentDepth <= 8) {
    std::memcpy(palette + 3 * first, in.inputPalette + 3 * first, 3 * size_t(count));
    if (in.systemColours == 1) PaletteWriteSystemColours(palette);
    in.paletteFramePending = 0;
    return in.done ? kBestPaletteEnd : 1;
  }

  auto* histogram = static_cast<uint32_t*>(MemAllocAligned(kPaletteHistogramBytes));
  if (!histogram) {
    GFileReport(in.callback, GFileMessage::Error, "Out of memory");
    return 0;
  }
  std::memset(histogram, 0, kPaletteHistogramBytes);

  const uint64_t border = BorderPixels(width, height, leftOffset, topOffset, rightPad, bottomPad);
  const uint32_t period = std::max<uint32_t>(in.palettePeriod, 1);
  uint32_t result = 0;
  uint32_t frames = 0;
  while (frames < period) {
    if (!ReportAnalysis(source, frames == 0)) {
      MemFreeAligned(histogram);
      return 0;
    }
    if (in.paletteFramePending) {
      in.paletteFramePending = 0;
    } else {
      const bool changed = step(source, values);
      // A new palette starts a new period: the frame waits for the next call.
      if (in.paletteMode == 3 && changed) {
        in.paletteFramePending = 1;
        break;
      }
    }
    CountFrame(histogram, source);
    if (border) HistogramAdd(histogram, 0, border);
    if (in.done) {
      result = kBestPaletteEnd;
      break;
    }
    ++frames;
  }

  // The system colours keep their entries where the range overlaps them.
  uint32_t fixedAtStart = 0, fixedAtEnd = 0;
  if (in.systemColours != 2) {
    if (first < 10) fixedAtStart = 10 - first;
    const int64_t pastHigh = int64_t(first) + int64_t(count) - 246;
    if (pastHigh > 0) fixedAtEnd = uint32_t(pastHigh);
    fixedAtStart = std::min(fixedAtStart, count);
    fixedAtEnd = std::min(fixedAtEnd, count - fixedAtStart);
    PaletteWriteSystemColours(palette);
  }

  uint32_t usage[256] = {};
  if (previousFrame && width > 0 && height > 0)
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = previousFrame + int64_t(y) * pitch;
      for (int32_t x = 0; x < width; ++x) ++usage[row[x]];
    }

  QuantizePalette(palette, histogram, first, count, fixedAtStart, fixedAtEnd, usage, in.callback);
  MemFreeAligned(histogram);
  return result ? result : frames;
}
