// Arbitrary bytes as a WAVE file: the chunk walk on the bytes in memory
// (whatever it takes must lie inside them), then the same bytes opened by
// the sound input and read through a conversion the first byte picks.
// Nothing may crash, hang, read outside the input or leak.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "fuzz/fuzz_scratch_file.h"
#include "media/sound/sfile.h"
#include "media/sound/wave_reader.h"

namespace {

struct Memory {
  const uint8_t* data;
  size_t size;
};

uint32_t ReadMemory(void* context, uint64_t pos, void* dst, uint32_t count) {
  const auto* m = static_cast<const Memory*>(context);
  if (pos > m->size || m->size - pos < count) __builtin_trap();  // the parser checks before it reads
  std::memcpy(dst, m->data + pos, count);
  return count;
}

constexpr uint32_t kRates[] = {0, 8000, 22050, 44100, 48000, 96000, 11025, 7};
constexpr uint64_t kMostOutput = 1u << 16;  // per pass: enough to cross every buffer refill

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t choice = 0;
  if (size > 0) {
    choice = data[0];
    ++data;
    --size;
  }
  Memory memory{data, size};
  WaveFormat format;
  if (WaveReadHeader(WaveByteSource{&memory, &ReadMemory, size}, &format) == WaveParseResult::Ok) {
    if (format.dataStart > size || format.dataBytes > size - format.dataStart) __builtin_trap();
    if (!WaveLayoutSupported(format.rate, format.bits, format.channels)) __builtin_trap();
  }

  const uint64_t live = MemGetStats().liveBlocks;
  static const std::string path = FuzzScratchPath("fuzz_wave_parser", ".wav");
  if (FuzzWriteScratch(path, data, size)) {
    const uint32_t rate = kRates[choice & 7], bits = (choice & 8) ? 8 : 16, channels = (choice & 16) ? 1 : 2;
    const int32_t start = (choice & 32) ? 3 : 0;
    if (SFileHandle* h = SFileOpen(path.c_str(), rate, bits, channels, start, 0, 0, 0, 0, 0, nullptr)) {
      std::vector<uint8_t> buffer(4093);
      for (int pass = 0; pass < 2; ++pass) {
        uint64_t total = 0;
        while (uint32_t n = SFileGet(h, buffer.data(), uint32_t(buffer.size()))) {
          if (n > buffer.size() || n % h->outFrameBytes) __builtin_trap();
          total += n;
          if (total > kMostOutput) break;
        }
        SFileReset(h);
      }
      SFileClose(h);
    }
  }
  if (MemGetStats().liveBlocks != live) __builtin_trap();
  return 0;
}
