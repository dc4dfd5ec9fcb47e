// Arbitrary bytes through the graphics open: the first byte chooses the
// name's extension (and so where the probe chain starts to care), the
// second the flags, scale, crop and range; the rest is the file. The open
// either fails or gives figures the frame fetch can trust; nothing may
// crash or leak, and the close gives everything back.
#include <cstdint>
#include <string>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "fuzz/fuzz_scratch_file.h"
#include "media/input/gfile.h"
#include "media/input/gfile_internal.h"
#include "media/input/gfile_layout.h"

namespace {

const char* const kExtensions[] = {".raw", ".flc", ".fli", ".plk", ".vxo", ".rla", ".bmp", ".pcx",
                                   ".tga", ".gif", ".tif", ".jpg", ".png", ".mov", ".wav", ".bin"};

void Check(const GFileHandle* h) {
  if (!h) return;
  const GFileInternals& in = *h->internals;
  const bool sane = h->outputWidth > 0 && h->outputHeight > 0 && h->scaledWidth > 0 && h->scaledHeight > 0 &&
                    h->frameCount > 0 && h->frameCount <= h->totalFrames &&
                    in.firstFrameIndex + h->frameCount <= h->totalFrames && h->outputFrameCount > 0 &&
                    h->outRateNum > 0 && h->outRateDen > 0 && h->playRateNum > 0 && h->playRateDen > 0 &&
                    h->outputPitch >= int32_t(h->outputWidth) && h->sourceWidth > 0 && h->sourceHeight > 0 &&
                    h->scaledWidth <= kGFileMaxScaledSide && h->scaledHeight <= kGFileMaxScaledSide &&
                    uint64_t(in.cropX) + in.cropWidthUsed <= h->scaledWidth &&
                    uint64_t(in.cropY) + in.cropHeightUsed <= h->scaledHeight &&
                    uint64_t(in.leftOffset) + in.cropWidthUsed + in.beyondRight == h->outputWidth;
  if (!sane) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint64_t live = MemGetStats().liveBlocks;
  const std::string path = FuzzScratchPath("fuzz_gfile_open", kExtensions[data[0] & 15]);
  const uint8_t shape = data[1];
  if (FuzzWriteScratch(path, data + 2, size - 2)) {
    const uint32_t flags = (shape & 1 ? GFileFlags::HalveWidth | GFileFlags::HalveHeight : 0) | (shape & 2 ? 2u : 0u);
    const int32_t scale = shape & 4 ? -1500 : shape & 8 ? -2 : 0;
    const int32_t crop = shape & 16 ? -7 : shape & 32 ? 5 : 0;
    const uint32_t cropSize = shape & 64 ? 33 : 0;
    const uint32_t first = shape & 128 ? 3 : 0;
    GFileHandle* h = GFileOpen(path.c_str(), flags, 0, 0, shape & 2 ? 30000 : 0, 1001, scale, -1, crop, crop,
                               cropSize, cropSize, first, first ? 2 : 0, 0, 0, 256, 0, 0, 0, nullptr, nullptr, nullptr);
    Check(h);
    GFileClose(h);
  }
  if (MemGetStats().liveBlocks != live) __builtin_trap();
  return 0;
}
