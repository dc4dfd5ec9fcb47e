// GFileGet: the progress line, one step of the source, the output's
// palette, and the final conversion of the frame in flight's crop
// rectangle into the output buffer. GFileReset: back to the first frame
// of the range, as after the open.
#include "media/input/gfile_fetch.h"

#include <cstdio>
#include <cstring>

#include "base/vexo_memory.h"
#include "media/input/gfile_layout.h"
#include "media/input/gfile_reader.h"
#include "media/pixels/pixel_rows.h"

namespace {

// The output frame numbers of a source position, 64-bit throughout.
uint32_t OutputFrameOf(const GFileHandle* h, uint32_t sourceFrames) {
  return GFileOutputFrames(sourceFrames, h->outRateNum, h->outRateDen, h->playRateNum, h->playRateDen);
}

// False when the caller cancelled.
bool ReportProgress(GFileHandle* h) {
  const GFileInternals& in = *h->internals;
  if (!in.callback) return true;
  const uint32_t current = OutputFrameOf(h, in.firstFrameIndex + h->framesRead);
  const uint32_t total = OutputFrameOf(h, in.firstFrameIndex + h->frameCount);
  char text[kGFilePrefixBytes + 64];
  std::snprintf(text, sizeof text, "%s frame %li of %li...", in.messagePrefix, long(current) + 1, long(total));
  return (in.callback(text, GFileMessage::Progress) & 0xFF) == 0;
}

void ConvertCrop(GFileHandle* h, PixelRowConverter convert, const PixelContext& context) {
  const GFileInternals& in = *h->internals;
  if (!convert || !in.sourceRow) return;
  const size_t pixelBytes = h->trueColour ? 4 : 1;
  uint8_t* dst = h->outputBuffer + in.leftOffset * pixelBytes + size_t(in.topOffset) * size_t(h->outputPitch);
  const uint8_t* src = in.sourceRow;
  for (uint32_t row = 0; row < in.cropHeightUsed; ++row) {
    convert(&context, dst, src, int32_t(in.cropWidthUsed));
    dst += h->outputPitch;
    src += in.sourcePitch;
  }
}

}  // namespace

bool GFileAllocOutput(GFileHandle* h) {
  if (h->outputBuffer) return true;
  const uint32_t pitch = uint32_t(h->outputPitch) * (h->trueColour ? 4 : 1);
  const size_t bytes = size_t((h->outputHeight + 3) & ~3u) * pitch;
  h->outputBuffer = static_cast<uint8_t*>(MemAllocAligned(bytes ? bytes : 4));
  if (!h->outputBuffer) return false;
  std::memset(h->outputBuffer, 0, bytes);
  h->outputPitch = int32_t(pitch);
  return true;
}

extern "C" int32_t ZEL_STDCALL GFileGet(GFileHandle* h, int32_t denoise, int32_t smooth, uint32_t contrast,
                                        int32_t brightness, float gamma, uint32_t blackClamp) {
  if (!h) return 0;
  GFileInternals& in = *h->internals;
  GFilePaletteInit();
  if (!ReportProgress(h)) return 0;
  GFileFilterValues v;
  v.denoise = denoise;
  v.smooth = smooth;
  v.contrast = contrast > 128 ? 128 : contrast;
  v.brightness = brightness;
  v.gamma = gamma;
  v.blackClamp = blackClamp;
  const bool changed = GFileStepFrame(h, v);

  // The buffer comes first: the palette analysis counts the last frame's
  // pixels, and a frame that could not be read shows the last one.
  if (!GFileAllocOutput(h)) {
    GFileReport(in.callback, GFileMessage::Error, "Out of memory");
    return 0;
  }
  PixelContext context;
  context.InputPalette = in.inputPalette;
  context.OutputPalette = h->outputPalette;
  PixelRowConverter convert = nullptr;
  if (h->trueColour) {
    convert = PixelRowConverterFor(32, int32_t(h->currentDepth), false, h->keepAlpha != 0);
  } else if (!GFilePrepareOutputPalette(h, v, changed, &context, &convert)) {
    return 0;
  }
  if (in.frameInOutput) return 1;
  // A smaller entry leaves no pixels of the one before around it.
  if (in.reader->framesFromEntries) std::memset(h->outputBuffer, 0, size_t(h->outputPitch) * h->outputHeight);
  ConvertCrop(h, convert, context);
  return 1;
}

extern "C" int32_t ZEL_STDCALL GFileReset(GFileHandle* h) {
  if (!h) return 0;
  GFileInternals& in = *h->internals;
  h->framesRead = 0;
  h->outputFramesDone = 0;
  in.done = 0;
  in.firstFetchDone = 0;
  in.paletteCountdown = 0;
  in.frameInOutput = 0;
  std::memset(h->outputPalette, 0, sizeof h->outputPalette);
  std::memset(in.inputPalette, 0, sizeof in.inputPalette);
  if (h->outputBuffer) std::memset(h->outputBuffer, 0, size_t(h->outputPitch) * h->outputHeight);
  // The frame in flight belonged to the reader's position.
  h->currentRows = nullptr;
  in.sourceRow = nullptr;
  if (in.reader && in.reader->reset) in.reader->reset(h, in.readerState);
  if (in.paletteSource) GFileClose(in.paletteSource);
  in.paletteSource = nullptr;
  in.rotationPhase = 0;
  in.firstEntry = in.firstEntryAsked;
  return in.firstEntryAsked;
}
