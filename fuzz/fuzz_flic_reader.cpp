// Arbitrary bytes as an FLI/FLC file: opened, every frame decoded with a
// wrap-around, sought forward and back, then closed. Nothing may crash,
// write outside the frame buffer or palette, hang or leak.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "fuzz/fuzz_scratch_file.h"
#include "include/zelutil/flic.h"
#include "platform/zel_platform.h"

namespace {

// Large pictures are legal but slow to clear on every run.
constexpr uint64_t kMostPixels = 1u << 20;

void Exercise(ZELFlicHandle* h) {
  if (!h) return;
  const uint64_t pixels = uint64_t(h->paddedWidth) * h->paddedHeight;
  if (pixels <= kMostPixels) {
    std::vector<uint8_t> buffer(pixels);
    const uint32_t reads = h->frames < 40 ? h->frames + 2 : 42;
    for (uint32_t n = 0; n < reads; ++n) ZELFlicGetNext(h, buffer.data());
    ZELFlicGoto(h, h->frames / 2, buffer.data());
    ZELFlicGoto(h, h->frames < 64 ? h->frames : 64, buffer.data());
    ZELFlicGoto(h, 1, buffer.data());
  }
  ZELFlicGetPalette(h);
  ZELFlicGetName(h, nullptr);
  ZELFlicClose(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint64_t live = MemGetStats().liveBlocks;
  static const std::string path = FuzzScratchPath("fuzz_flic_reader", ".flc");
  if (FuzzWriteScratch(path, data, size)) Exercise(ZELFlicOpen(path.c_str()));
  if (MemGetStats().liveBlocks != live) __builtin_trap();
  return 0;
}
