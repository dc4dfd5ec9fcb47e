// GFileOpen: the settings of the handle, the list and sequence input, the
// readers' records walked in their fixed probe order, and the open-time
// figures (range, scale, crop, rates, output frame count) worked out once
// for the frame fetch. Every failure goes through one release of the
// half-built handle.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/vexo_memory.h"
#include "media/input/gfile_layout.h"
#include "media/input/gfile_reader.h"
#include "media/input/gfile_test_seams.h"
#include "util/zel_text.h"

namespace {

GFileProbeTrace gTrace = nullptr;
int gNesting = 0;

// The records in their probe order (gfile_reader.h); the list and sequence
// input is chosen by its name before these (gfile_internal.h).
constexpr size_t kProbeCount = sizeof kGFileProbeOrder / sizeof kGFileProbeOrder[0];

// Where a sound input found on the way goes on.
size_t SoundOnlyStep() {
  size_t i = 0;
  while (i < kProbeCount && kGFileProbeOrder[i] != &kGFileSoundOnlyReader) ++i;
  return i;
}

bool FitsIn(const char* text, uint32_t bytes) { return std::strlen(text) < bytes; }

// The handle and its private part, made as one block.
struct HandleBlock {
  GFileHandle handle;
  GFileInternals internals;
};
static_assert(offsetof(HandleBlock, handle) == 0, "GFileRelease frees the block through the handle");

GFileHandle* NewHandle() {
  auto* block = static_cast<HandleBlock*>(MemAllocAligned(sizeof(HandleBlock)));
  if (!block) return nullptr;
  std::memset(block, 0, sizeof *block);
  block->handle.internals = &block->internals;
  return &block->handle;
}

// Step 1: the settings as asked, normalised.
void TakeSettings(GFileHandle* h, uint32_t flags, uint32_t playRateNum, uint32_t playRateDen, uint32_t outRateNum,
                  uint32_t outRateDen, int32_t scaleWidth, int32_t scaleHeight, uint32_t palettePeriod,
                  int32_t firstEntry, uint32_t entryCount, uint32_t rotatedEntries, int32_t systemColours,
                  int32_t halftone) {
  using namespace GFileFlags;
  GFileInternals& in = *h->internals;
  in.paletteMode = flags & PaletteModeMask;
  h->trueColour = in.paletteMode == 0 ? 1 : 0;
  h->keepAlpha = (flags & KeepAlpha) ? 1 : 0;
  h->scalingType = (flags & ScaleLinear) ? 1 : (flags & ScaleLowQuality) ? 2 : 0;
  in.deinterlaceMode = (flags & DeinterlaceOdd) ? 2 : (flags & DeinterlaceEven) ? 1 : 0;
  if (flags & DeinterlaceBlend) in.deinterlaceMode += 8;
  h->flags = flags & (PaletteModeMask | KeepAlpha | DeinterlaceEven | DeinterlaceOdd | DeinterlaceBlend);
  if (h->scalingType == 1) h->flags |= ScaleLinear;
  if (h->scalingType == 2) h->flags |= ScaleLowQuality;
  in.halftone = halftone;
  in.palettePeriod = palettePeriod ? palettePeriod : 0x10000;
  in.systemColours = systemColours;
  in.firstEntry = firstEntry;
  in.firstEntryAsked = firstEntry;
  in.entryCountAsked = entryCount;
  const uint32_t half = uint32_t((uint64_t(entryCount) + 1) / 2);
  in.rotatedEntries = rotatedEntries < half ? rotatedEntries : half;
  in.entryCount = entryCount - in.rotatedEntries;
  in.playRateNumAsked = playRateNum;
  in.playRateDenAsked = playRateDen;
  in.outRateNumAsked = outRateNum;
  in.outRateDenAsked = outRateDen;
  h->scaleWidthAsked = scaleWidth;
  h->scaleHeightAsked = scaleHeight;
}

// Step 4: the probes in order; false when none accepts the input. A sound
// input found on the way goes straight to the step that takes it as sound
// only.
bool RunProbes(GFileProbe& p) {
  const size_t soundOnly = SoundOnlyStep();
  for (size_t i = 0; i < kProbeCount; ++i) {
    const GFileProbeResult r = GFileRunProbe(*kGFileProbeOrder[i], p);
    if (r == GFileProbeResult::Accepted) return true;
    if (r == GFileProbeResult::SoundOnly && i < soundOnly) i = soundOnly - 1;
  }
  return false;
}

// What every reader hands the frame chain must fit the buffers sized from
// it: a side of at least one pixel and at most kGFileMaxSide, and a depth
// the pixel fetchers read (or one the reader unpacks to 8 itself).
bool SourceFits(const GFileHandle* h) {
  if (h->sourceWidth == 0 || h->sourceHeight == 0 || h->sourceWidth > kGFileMaxSide ||
      h->sourceHeight > kGFileMaxSide)
    return false;
  switch (h->sourceDepth) {
    case 8: case 16: case 24: case 32: return true;
    case 1: case 2: case 4: return h->internals->reader->unpacksLowDepths;
    default: return false;
  }
}

// Steps 7 to 11 on a handle whose kind, source size, rate and frame count
// are known. False when the figures can't be had (no frames, sizes too large).
bool WorkOutFigures(GFileHandle* h, uint32_t flags, int32_t cropX, int32_t cropY, uint32_t cropWidth,
                    uint32_t cropHeight, uint32_t firstFrame, uint32_t lastFrame) {
  GFileInternals& in = *h->internals;
  const GFileRange range = GFileFrameRange(h->totalFrames, firstFrame, lastFrame);
  if (!range.ok) return false;
  in.firstFrameIndex = range.firstIndex;
  h->frameCount = range.count;

  // Entries come scaled and halved already: the source size is the scaled size.
  const bool entries = in.reader->framesFromEntries;
  const GFileScaled scaled = GFileScaleSize(entries ? 0 : h->scaleWidthAsked, entries ? 0 : h->scaleHeightAsked,
                                            h->sourceWidth, h->sourceHeight,
                                            !entries && (flags & GFileFlags::HalveWidth) != 0,
                                            !entries && (flags & GFileFlags::HalveHeight) != 0);
  if (!scaled.ok) return false;
  h->scaledWidth = scaled.width;
  h->scaledHeight = scaled.height;
  const uint32_t width = cropWidth ? cropWidth : scaled.width;
  const uint32_t height = cropHeight ? cropHeight : scaled.height;
  if (width > kGFileMaxScaledSide || height > kGFileMaxScaledSide ||
      uint64_t(width) * height * 4 > kGFileMaxFrameBytes)
    return false;
  h->outputWidth = width;
  h->outputHeight = height;
  h->outputPitch = int32_t((width + 3) & ~3u);

  in.cropXAsked = cropX;
  in.cropYAsked = cropY;
  const GFileCropAxis x = GFileCrop(cropX, width, scaled.width);
  const GFileCropAxis y = GFileCrop(cropY, height, scaled.height);
  in.cropX = x.position;
  in.cropY = y.position;
  in.cropWidthUsed = x.used;
  in.cropHeightUsed = y.used;
  in.beyondRight = x.beyond;
  in.beyondBottom = y.beyond;
  in.leftOffset = x.before;
  in.topOffset = y.before;

  h->frameDepth = (scaled.width != h->sourceWidth || scaled.height != h->sourceHeight) ? 32 : h->sourceDepth;

  const GFileRates rates = GFileWorkOutRates(h->sourceRateNum, h->sourceRateDen, in.playRateNumAsked,
                                             in.playRateDenAsked, in.outRateNumAsked, in.outRateDenAsked,
                                             h->frameCount);
  if (!rates.ok) return false;
  h->sourceRateNum = rates.sourceNum;
  h->sourceRateDen = rates.sourceDen;
  h->playRateNum = rates.playNum;
  h->playRateDen = rates.playDen;
  h->outRateNum = rates.outNum;
  h->outRateDen = rates.outDen;
  h->framePeriod = rates.framePeriod;
  h->outputFrameCount = rates.outputFrameCount;
  return true;
}

GFileHandle* FailOpen(GFileHandle* h, GFileCallback callback, const char* name) {
  GFileReportOpenError(callback, name);
  GFileRelease(h);
  return nullptr;
}

}  // namespace

GFileProbeTrace GFileSetProbeTraceForTest(GFileProbeTrace trace) { return std::exchange(gTrace, trace); }
void GFileTrace(const char* step) {
  if (gTrace) gTrace(step);
}

GFileNesting::GFileNesting() : allowed_(gNesting < kGFileMaxNesting) { ++gNesting; }
GFileNesting::~GFileNesting() { --gNesting; }

int32_t GFileReport(GFileCallback callback, int32_t kind, const char* text) {
  return callback ? callback(text, kind) : 0;
}

void GFileReportOpenError(GFileCallback callback, const char* name) {
  char text[kZELFileNameSize + 32];
  std::snprintf(text, sizeof text, "Error opening: %s", name);
  GFileReport(callback, GFileMessage::Error, text);
}

extern "C" GFileHandle* ZEL_STDCALL GFileOpen(const char* name, uint32_t flags, uint32_t playRateNum,
                                              uint32_t playRateDen, uint32_t outRateNum, uint32_t outRateDen,
                                              int32_t scaleWidth, int32_t scaleHeight, int32_t cropX, int32_t cropY,
                                              uint32_t cropWidth, uint32_t cropHeight, uint32_t firstFrame,
                                              uint32_t lastFrame, uint32_t palettePeriod, int32_t firstEntry,
                                              uint32_t entryCount, uint32_t rotatedEntries, int32_t systemColours,
                                              int32_t halftone, const char* paletteFile, const char* messagePrefix,
                                              GFileCallback callback) {
  if (!name) name = "";
  const GFileNesting nesting;
  if (!nesting.Allowed()) return FailOpen(nullptr, callback, name);

  GFileHandle* h = NewHandle();
  if (!h) {
    GFileReport(callback, GFileMessage::Error, "Out of memory");
    return nullptr;
  }
  GFileInternals& in = *h->internals;
  TakeSettings(h, flags, playRateNum, playRateDen, outRateNum, outRateDen, scaleWidth, scaleHeight, palettePeriod,
               firstEntry, entryCount, rotatedEntries, systemColours, halftone);
  // Nested opens make the same frames: they get the halving bits too.
  in.entryFlags = h->flags | (flags & (GFileFlags::HalveWidth | GFileFlags::HalveHeight));
  const char* prefix = messagePrefix ? messagePrefix : "Processing";
  // The fixed fields take only what fits whole: a cut name names another file.
  if (!FitsIn(name, kGFileNameBytes) || (paletteFile && !FitsIn(paletteFile, kGFileNameBytes)) ||
      !FitsIn(prefix, kGFilePrefixBytes))
    return FailOpen(h, callback, name);
  if (paletteFile) std::strcpy(in.paletteFile, paletteFile);
  std::strcpy(h->name, name);
  in.callback = callback;

  if (GFileIsSeriesName(name)) {
    // The series reports its own failures.
    if (!GFileOpenSeries(h)) {
      GFileRelease(h);
      return nullptr;
    }
  } else {
    if (HasExtension(name) && !GFileNameExists(name)) return FailOpen(h, callback, name);
    GFileProbe p{};
    p.h = h;
    p.name = name;
    p.playRateNum = playRateNum;
    p.playRateDen = playRateDen;
    if (!RunProbes(p) || !SourceFits(h)) return FailOpen(h, callback, name);
    // The common end of a successful probe.
    if (!FitsIn(p.opened, kGFileNameBytes)) return FailOpen(h, callback, name);
    std::strcpy(h->name, p.opened);
    h->fileSize = zelfilesize(h->name);
    if (in.reader->opened) in.reader->opened(h);
  }

  if (!WorkOutFigures(h, flags, cropX, cropY, cropWidth, cropHeight, firstFrame, lastFrame))
    return FailOpen(h, callback, name);
  std::strcpy(in.messagePrefix, prefix);
  return h;
}
