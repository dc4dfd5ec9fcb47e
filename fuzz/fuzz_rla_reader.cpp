// Arbitrary bytes as an RLA image: opened and decoded into a frame with a
// guard row after it, then closed. Nothing may crash, write outside the
// output rows, read outside the scanline data or leak.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "fuzz/fuzz_scratch_file.h"
#include "media/formats/rla/rla_reader.h"
#include "platform/zel_platform.h"

namespace {

constexpr uint64_t kMostPixels = 1u << 20;
constexpr uint32_t kGuard = 0x5A5A5A5A;

void Exercise(RLAHandle h) {
  if (!h) return;
  const uint64_t pixels = uint64_t(h->outputWidth) * h->height;
  if (pixels <= kMostPixels) {
    // One spare pixel per row: the decoder must leave it alone.
    const uint32_t pitch = h->outputWidth + 1;
    std::vector<uint32_t> frame(uint64_t(pitch) * h->height, kGuard);
    RLADecodeFrame(frame.data(), int32_t(pitch * 4), h);
    for (uint32_t r = 0; r < h->height; ++r)
      if (frame[uint64_t(r) * pitch + h->outputWidth] != kGuard) __builtin_trap();
  }
  RLAClose(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint64_t live = MemGetStats().liveBlocks;
  static const std::string path = FuzzScratchPath("fuzz_rla_reader", ".rla");
  if (FuzzWriteScratch(path, data, size)) Exercise(RLAOpen(path.c_str()));
  if (MemGetStats().liveBlocks != live) __builtin_trap();
  return 0;
}
