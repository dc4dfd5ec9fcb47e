// Stepping the source to the output rate, and the filter chain every source
// frame goes through after its reader: scaling (one or two resampling
// stages), de-interlace, gamma, black clamp, contrast, brightness,
// de-noise and the smooth-area dither, each only when asked. Each filter
// reads the frame in flight through the fetcher of its depth and writes one
// of the handle's two 32-bit work frames, which then is the frame in flight.
#include <cstring>

#include "base/vexo_memory.h"
#include "media/input/gfile_fetch.h"
#include "media/input/gfile_layout.h"
#include "media/input/gfile_reader.h"
#include "media/pixels/pixel_filters.h"
#include "media/pixels/resampler_plan.h"
#include "media/pixels/smooth_dither.h"

namespace {

// The work frame the next filter writes: the one not in flight.
uint32_t* NextWorkFrame(GFileHandle* h) {
  const int index = h->currentRows == reinterpret_cast<uint8_t*>(h->workFrames[0]) ? 1 : 0;
  if (!h->workFrames[index]) {
    const size_t bytes = size_t(h->scaledWidth) * h->scaledHeight * 4;
    h->workFrames[index] = static_cast<uint32_t*>(MemAllocAligned(bytes ? bytes : 4));
    if (h->workFrames[index]) std::memset(h->workFrames[index], 0, bytes);
  }
  return h->workFrames[index];
}

void InFlight(GFileHandle* h, uint32_t* frame, int32_t pitch, uint32_t depth) {
  h->currentRows = reinterpret_cast<uint8_t*>(frame);
  h->internals->sourcePitch = pitch;
  h->currentDepth = depth;
}

struct Chain {
  GFileHandle* h;
  GFileInternals& in;
  PixelContext context;
  int32_t width, height;  // the scaled size

  PixelFetcher Fetch() const { return PixelFetcherFor(int32_t(h->currentDepth)); }

  // A per-pixel filter over the whole frame; false when no work frame.
  bool Pixels(PixelFilter filter, int32_t value) {
    uint32_t* out = NextWorkFrame(h);
    if (!out || !Fetch()) return false;
    ApplyPixelFilter(height, h->currentRows, out, width, in.sourcePitch, Fetch(), &context, filter, value);
    InFlight(h, out, width * 4, 32);
    return true;
  }

  void Scale(uint32_t smooth) {
    if (!GFileSetupScaling(smooth, h, in.deinterlaceMode)) {
      // No resampler: a black frame of the planned size rather than a
      // frame of the wrong size.
      uint32_t* out = NextWorkFrame(h);
      if (!out) return;
      std::memset(out, 0, size_t(width) * height * 4);
      InFlight(h, out, width * 4, 32);
      return;
    }
    for (Resampler* stage : {h->firstStage, h->secondStage}) {
      if (!stage || !Fetch()) continue;
      uint32_t* out = NextWorkFrame(h);
      if (!out) return;
      ResamplerApply(stage, out, intptr_t(stage->DestWidth) * 4, h->currentRows, in.sourcePitch, Fetch(), &context);
      InFlight(h, out, stage->DestWidth * 4, 32);
    }
  }

  void Deinterlace() {
    uint32_t* out = NextWorkFrame(h);
    if (!out || !Fetch()) return;
    FilterDeinterlace(h->currentRows, in.deinterlaceMode, out, width, height, in.sourcePitch, Fetch(), &context);
    InFlight(h, out, width * 4, 32);
  }

  void Denoise() {
    uint32_t* out = NextWorkFrame(h);
    if (!out || !Fetch()) return;
    FilterDenoise(out, Fetch(), &context, h->currentRows, width, height, in.sourcePitch);
    InFlight(h, out, width * 4, 32);
  }

  // The crop rectangle into packed 24 bits; its first pixel is the work
  // frame's start.
  bool Dither() {
    const uint32_t w = in.cropWidthUsed, ht = in.cropHeightUsed;
    if (w == 0 || ht == 0 || h->currentDepth == 4) return false;
    uint32_t* out = NextWorkFrame(h);
    if (!out) return false;
    uint8_t* dst = reinterpret_cast<uint8_t*>(out);
    const uint8_t* origin = in.sourceRow;
    switch (h->currentDepth) {
      case 16: SmoothAreaDither16(dst, origin, w, ht, in.sourcePitch); break;
      case 24: SmoothAreaDither24(dst, origin, w, ht, in.sourcePitch); break;
      case 32: SmoothAreaDither32(dst, origin, w, ht, in.sourcePitch); break;
      default: SmoothAreaDither8(dst, origin, w, ht, in.sourcePitch, in.inputPalette); break;
    }
    InFlight(h, out, int32_t(w * 3), 24);
    in.sourceRow = dst;
    return true;
  }
};

}  // namespace

void GFileLocateCropOrigin(GFileHandle* h) {
  GFileInternals& in = *h->internals;
  in.sourceRow = h->currentRows + intptr_t(in.cropX) * h->currentDepth / 8 + intptr_t(in.cropY) * in.sourcePitch;
}

bool GFileSetupScaling(uint32_t smooth, GFileHandle* h, uint32_t deinterlaceMode) {
  const ScalingPlan plan = PlanScaling(smooth, int32_t(h->sourceWidth), int32_t(h->sourceHeight),
                                       int32_t(h->scaledWidth), int32_t(h->scaledHeight), deinterlaceMode);
  return KeepScalingResamplers(&h->firstStage, &h->secondStage, plan, int32_t(h->scalingType));
}

namespace {

// One source frame from the reader that took the input, without the filter
// chain. A reader without frames leaves the output buffer's picture.
bool FetchFrame(GFileHandle* h, const GFileFilterValues& v) {
  const GFileReader* reader = h->internals->reader;
  bool changed = false;
  if (reader && reader->read) changed = reader->read(h, h->internals->readerState, v);
  else GFileKeepOutputFrame(h);
  h->internals->firstFetchDone = 1;
  ++h->framesRead;
  if (h->framesRead == h->frameCount) h->internals->done = 1;
  return changed;
}

// The filter chain over the frame in flight.
void RunChain(GFileHandle* h, const GFileFilterValues& v) {
  // A kept output frame has been through the chain already; an entry's
  // frame has been through the entry's.
  GFileInternals& in = *h->internals;
  if (in.frameInOutput || in.reader->framesFromEntries) return;

  Chain c{h, in, {}, int32_t(h->scaledWidth), int32_t(h->scaledHeight)};
  c.context.InputPalette = in.inputPalette;
  c.Scale(uint32_t(v.smooth));
  if ((in.deinterlaceMode & 7) && h->scaledHeight > 1) c.Deinterlace();
  if (PixelGammaWanted(v.gamma)) c.Pixels(FilterGamma, PixelFilterGammaValue(v.gamma));
  if (v.blackClamp) c.Pixels(FilterBlackClamp, int32_t(v.blackClamp));
  if (v.contrast) c.Pixels(FilterContrast, int32_t(v.contrast));
  if (v.brightness != 100) c.Pixels(FilterBrightness, v.brightness);
  if (v.denoise) c.Denoise();
  GFileLocateCropOrigin(h);
  const bool dither = in.halftone == 1 ||
                      (!h->trueColour && in.halftone == 0 && h->currentDepth > 8 && h->frameCount >= 10);
  if (dither) c.Dither();
}

}  // namespace

bool GFileReadFrame(GFileHandle* h, const GFileFilterValues& v) {
  const bool changed = FetchFrame(h, v);
  RunChain(h, v);
  return changed;
}

bool GFileStepFrame(GFileHandle* h, const GFileFilterValues& v) {
  bool changed = false;
  if (h->framesRead == 0) {
    changed = GFileReadFrame(h, v);
  } else {
    // Frames stepped over are only read (a delta format builds each frame
    // on the one before); the chain runs once, on the frame delivered, so a
    // fast source at a slow output rate costs reads, not filtering.
    bool read = false;
    // Output frame n shows source frame n x play rate / output rate;
    // 64-bit products, so long inputs at rates like 30000/1001 step right.
    const uint64_t due =
        uint64_t(GFileOutputFrames(h->outputFramesDone, h->playRateNum, h->playRateDen, h->outRateNum,
                                   h->outRateDen)) + 1;
    while (!h->internals->done && h->framesRead < h->frameCount) {
      if (h->framesRead >= due) break;
      changed |= FetchFrame(h, v);
      read = true;
    }
    if (read) RunChain(h, v);
  }
  ++h->outputFramesDone;
  h->internals->done = h->outputFramesDone >= h->outputFrameCount ? 1 : 0;
  return changed;
}
