// GFileOpen: the settings of the handle, the list and sequence slot, the
// probe chain in its fixed order, and the open-time figures (range, scale,
// crop, rates, output frame count) worked out once for the frame fetch.
// Every failure goes through one release of the half-built handle.
#include <cstdio>
#include <cstring>

#include "base/vexo_memory.h"
#include "media/input/gfile_internal.h"
#include "media/input/gfile_layout.h"
#include "media/input/gfile_probe.h"
#include "util/zel_text.h"

namespace {

GFileProbeTrace gTrace = nullptr;
int gNesting = 0;

constexpr char kLargeAviWarning[] =
    "This AVI file is larger than 2 GB.\n\nYou need to install DirectShow to read these files.\n"
    "Otherwise, Windows will crash when the\nZEL Video Tools asks it to decompress the first frame past the "
    "2 GB limit.\n\nYou should re-create this file in a format that supports greater than 2 GB files\n"
    "(like QuickTime) or use a series of still images.\n\nThe ZEL Video Tools will try to use the file anyway "
    "unless you cancel the operation...";

struct ChainStep {
  const char* trace;  // null: the probe names its own steps
  GFileProbeResult (*probe)(GFileProbe&);
};
// The fixed order of the probes.
constexpr ChainStep kChain[] = {
    {"WAVE", GFileProbeWave},   {"FLIC", GFileProbeFlic},     {"Plenker", GFileProbePlenker},
    {"Vexo", GFileProbeVexo},   {"EXE", GFileProbeSelfPlaying}, {"RLA", GFileProbeRla},
    {nullptr, GFileProbeStills}, {nullptr, GFileProbeMovies},  {nullptr, GFileProbePng},
    {"Sound", GFileProbeSoundOnly}, {"RAWB", GFileProbeRawb},
};
constexpr size_t kSoundOnlyStep = 9;

bool FitsIn(const char* text, uint32_t bytes) { return std::strlen(text) < bytes; }

// Step 1: the settings as asked, normalised.
void TakeSettings(GFileHandle* h, uint32_t flags, uint32_t playRateNum, uint32_t playRateDen, uint32_t outRateNum,
                  uint32_t outRateDen, int32_t scaleWidth, int32_t scaleHeight, uint32_t palettePeriod,
                  int32_t firstEntry, uint32_t entryCount, uint32_t rotatedEntries, int32_t systemColours,
                  int32_t halftone) {
  using namespace GFileFlags;
  h->paletteMode = flags & PaletteModeMask;
  h->trueColour = h->paletteMode == 0 ? 1 : 0;
  h->keepAlpha = (flags & KeepAlpha) ? 1 : 0;
  h->scalingType = (flags & ScaleLinear) ? 1 : (flags & ScaleLowQuality) ? 2 : 0;
  h->deinterlaceMode = (flags & DeinterlaceOdd) ? 2 : (flags & DeinterlaceEven) ? 1 : 0;
  if (flags & DeinterlaceBlend) h->deinterlaceMode += 8;
  h->flags = flags & (PaletteModeMask | KeepAlpha | DeinterlaceEven | DeinterlaceOdd | DeinterlaceBlend);
  if (h->scalingType == 1) h->flags |= ScaleLinear;
  if (h->scalingType == 2) h->flags |= ScaleLowQuality;
  h->halftone = halftone;
  h->palettePeriod = palettePeriod ? palettePeriod : 0x10000;
  h->systemColours = systemColours;
  h->firstEntry = firstEntry;
  h->firstEntryAsked = firstEntry;
  h->entryCountAsked = entryCount;
  const uint32_t half = uint32_t((uint64_t(entryCount) + 1) / 2);
  h->rotatedEntries = rotatedEntries < half ? rotatedEntries : half;
  h->entryCount = entryCount - h->rotatedEntries;
  h->playRateNumAsked = playRateNum;
  h->playRateDenAsked = playRateDen;
  h->outRateNumAsked = outRateNum;
  h->outRateDenAsked = outRateDen;
  h->scaleWidthAsked = scaleWidth;
  h->scaleHeightAsked = scaleHeight;
}

// Step 4: the probes in order; false when none accepts the input.
bool RunProbes(GFileProbe& p) {
  for (size_t i = 0; i < sizeof kChain / sizeof kChain[0]; ++i) {
    if (kChain[i].trace) GFileTrace(kChain[i].trace);
    const GFileProbeResult r = kChain[i].probe(p);
    if (r == GFileProbeResult::Accepted) return true;
    if (r == GFileProbeResult::SoundOnly && i < kSoundOnlyStep) i = kSoundOnlyStep - 1;
  }
  return false;
}

// What every reader hands the frame chain must fit the buffers sized from
// it: a side of at least one pixel and at most kGFileMaxSide, and a depth
// the pixel fetchers read (AVI unpacks 1, 2 and 4 bits to 8 itself).
bool SourceFits(const GFileHandle* h) {
  if (h->sourceWidth == 0 || h->sourceHeight == 0 || h->sourceWidth > kGFileMaxSide ||
      h->sourceHeight > kGFileMaxSide)
    return false;
  switch (h->sourceDepth) {
    case 8: case 16: case 24: case 32: return true;
    case 1: case 2: case 4: return h->kind == kGFileAvi;
    default: return false;
  }
}

// Steps 7 to 11 on a handle whose kind, source size, rate and frame count
// are known. False when the figures can't be had (no frames, sizes too large).
bool WorkOutFigures(GFileHandle* h, uint32_t flags, int32_t cropX, int32_t cropY, uint32_t cropWidth,
                    uint32_t cropHeight, uint32_t firstFrame, uint32_t lastFrame) {
  const GFileRange range = GFileFrameRange(h->totalFrames, firstFrame, lastFrame);
  if (!range.ok) return false;
  h->firstFrameIndex = range.firstIndex;
  h->frameCount = range.count;

  // A list's entries come scaled and halved already: its source size is
  // the scaled size.
  const bool list = h->kind == kGFileList;
  const GFileScaled scaled = GFileScaleSize(list ? 0 : h->scaleWidthAsked, list ? 0 : h->scaleHeightAsked,
                                            h->sourceWidth, h->sourceHeight,
                                            !list && (flags & GFileFlags::HalveWidth) != 0,
                                            !list && (flags & GFileFlags::HalveHeight) != 0);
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

  h->cropXAsked = cropX;
  h->cropYAsked = cropY;
  const GFileCropAxis x = GFileCrop(cropX, width, scaled.width);
  const GFileCropAxis y = GFileCrop(cropY, height, scaled.height);
  h->cropX = x.position;
  h->cropY = y.position;
  h->cropWidthUsed = x.used;
  h->cropHeightUsed = y.used;
  h->beyondRight = x.beyond;
  h->beyondBottom = y.beyond;
  h->leftOffset = x.before;
  h->topOffset = y.before;

  h->frameDepth = (scaled.width != h->sourceWidth || scaled.height != h->sourceHeight) ? 32 : h->sourceDepth;

  const GFileRates rates = GFileWorkOutRates(h->sourceRateNum, h->sourceRateDen, h->playRateNumAsked,
                                             h->playRateDenAsked, h->outRateNumAsked, h->outRateDenAsked,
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

void GFileSetProbeTraceForTest(GFileProbeTrace trace) { gTrace = trace; }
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

bool GFileIsSequenceName(const char* name) { return std::strchr(name, '?') != nullptr; }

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

  auto* h = static_cast<GFileHandle*>(MemAllocAligned(sizeof(GFileHandle)));
  if (!h) {
    GFileReport(callback, GFileMessage::Error, "Out of memory");
    return nullptr;
  }
  std::memset(h, 0, sizeof *h);
  TakeSettings(h, flags, playRateNum, playRateDen, outRateNum, outRateDen, scaleWidth, scaleHeight, palettePeriod,
               firstEntry, entryCount, rotatedEntries, systemColours, halftone);
  // Nested opens make the same frames: they get the halving bits too.
  h->entryFlags = h->flags | (flags & (GFileFlags::HalveWidth | GFileFlags::HalveHeight));
  const char* prefix = messagePrefix ? messagePrefix : "Processing";
  // The fixed fields take only what fits whole: a cut name names another file.
  if (!FitsIn(name, kGFileNameBytes) || (paletteFile && !FitsIn(paletteFile, kGFileNameBytes)) ||
      !FitsIn(prefix, kGFilePrefixBytes))
    return FailOpen(h, callback, name);
  if (paletteFile) std::strcpy(h->paletteFile, paletteFile);
  std::strcpy(h->name, name);
  h->callback = callback;

  // Numbered sequences and list files.
  const bool sequence = GFileIsSequenceName(name);
  if (sequence || GFileHasExtension(name, ".lst")) {
    if (!sequence) {
      h->listFile = ZELFileOpen(4096, name, kZELFileOpenRead);
      if (!h->listFile) return FailOpen(h, callback, name);
    }
    // The series reports its own failures (no frames, an entry that fails).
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
    if (h->kind == kGFileAvi && h->fileSize >= (1ull << 31))
      GFileReport(callback, GFileMessage::Warning, kLargeAviWarning);
  }

  if (!WorkOutFigures(h, flags, cropX, cropY, cropWidth, cropHeight, firstFrame, lastFrame))
    return FailOpen(h, callback, name);
  std::strcpy(h->messagePrefix, prefix);
  return h;
}
