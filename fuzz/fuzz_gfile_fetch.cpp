// Arbitrary bytes through the graphics open and then the frame fetch: the
// first byte chooses the name's extension, the second the output (true
// colour or 8-bit), scale, crop, range and filters; the rest is the file.
// Every frame the open promises is fetched (and a few past the end); the
// fetch may deliver black or repeated frames but must never crash, read
// outside its buffers or leak.
#include <cstdint>
#include <string>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "fuzz/fuzz_scratch_file.h"
#include "media/input/gfile.h"
#include "media/input/gfile_fetch.h"

namespace {
const char* const kExtensions[] = {".raw", ".flc", ".fli", ".plk", ".vxo", ".rla", ".bmp", ".pcx",
                                   ".tga", ".gif", ".tif", ".jpg", ".png", ".raw", ".flc", ".bin"};
constexpr uint32_t kMostFrames = 40;
// Pixels all fetches of one input may touch: a small file can promise
// frames of 8192x8192, and resampling many of those under the sanitizers
// would spend the run on one input without finding more.
constexpr uint64_t kPixelBudget = uint64_t(1) << 18;
// A short palette period: 8-bit outputs analyse that many frames of a
// second handle for each palette, and the default (the whole input) would
// let a header that promises millions of frames spend the run on one call.
constexpr uint32_t kPalettePeriod = 2;
// Frames an 8-bit output fetches: two palette periods, so that the second
// palette is made with the first one's slots in use. Each period clears
// and scans a histogram of 2^18 colours, which would otherwise dominate
// the run.
constexpr uint32_t kMostPaletteFrames = 4;

// Frames' worth of pixels the fetches of an input touch when it fetches
// `frames`: those, the one after the reset and, for an 8-bit output, the
// frames its palettes analyse on their second handle (a period for each
// period begun, and one more after the reset).
uint64_t FramesTouched(bool trueColour, uint32_t frames) {
  if (frames == 0) return 0;
  uint64_t touched = uint64_t(frames) + 1;
  if (!trueColour) touched += (uint64_t(frames + kPalettePeriod - 1) / kPalettePeriod + 1) * kPalettePeriod;
  return touched;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint64_t live = MemGetStats().liveBlocks;
  const std::string path = FuzzScratchPath("fuzz_gfile_fetch", kExtensions[data[0] & 15]);
  const uint8_t shape = data[1];
  if (FuzzWriteScratch(path, data + 2, size - 2)) {
    const uint32_t flags = (shape & 1 ? 1u : 0u) | (shape & 2 ? GFileFlags::DeinterlaceEven : 0u);
    const int32_t scale = shape & 4 ? -1500 : 0;
    const int32_t crop = shape & 8 ? -3 : shape & 16 ? 2 : 0;
    const uint32_t first = shape & 32 ? 2 : 0;
    GFileHandle* h = GFileOpen(path.c_str(), flags, 0, 0, shape & 64 ? 50 : 0, 1, scale, -1, crop, crop,
                               shape & 128 ? 9 : 0, 0, first, 0, kPalettePeriod, 0, 256, 0, 0, 2, nullptr, nullptr,
                               nullptr);
    if (h) {
      const uint32_t most = h->trueColour ? kMostFrames : kMostPaletteFrames;
      uint32_t frames = h->outputFrameCount < most ? h->outputFrameCount + 2 : most;
      const uint64_t source = uint64_t(h->sourceWidth) * h->sourceHeight;
      const uint64_t scaled = uint64_t(h->scaledWidth) * h->scaledHeight;
      const uint64_t perFrame = (source > scaled ? source : scaled) + 1;
      // As many frames as the budget allows, and one of any size within it.
      if (perFrame > kPixelBudget) frames = 0;
      while (frames > 1 && FramesTouched(h->trueColour, frames) * perFrame > kPixelBudget) --frames;
      for (uint32_t i = 0; i < frames; ++i)
        GFileGet(h, shape & 128 ? 1 : 0, 0, shape & 8 ? 20 : 0, shape & 16 ? 150 : 100, 1.0f, 0);
      GFileReset(h);
      if (frames > 0) GFileGet(h, 0, 0, 0, 100, 1.0f, 0);
    }
    GFileClose(h);
  }
  if (MemGetStats().liveBlocks != live) __builtin_trap();
  return 0;
}
