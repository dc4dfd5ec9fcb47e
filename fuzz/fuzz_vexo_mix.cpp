// Mutated Vexo files given to VexoMix: whatever the sizes inside say, the
// mix either writes a file or refuses with a message, and never reads or
// writes outside its buffers.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_features.h"
#include "include/vexomake.h"
#include "platform/zel_platform.h"

namespace {

uint32_t ZEL_STDCALL Source(VexoMakeHandle*, uintptr_t, void* buffer, uint32_t count) {
  (void)buffer;
  return count / 2;  // a short source: the rest of each block is padded
}

int ZEL_STDCALL Quiet(int, VexoMakeHandle*, const char*) { return 0; }

std::string Scratch(const char* leaf) {
  static const std::string base = [] {
    // Memory-backed when there is such a folder: every run writes files.
    FILE* probe = std::fopen("/dev/shm/.fuzz_vexo_mix_probe", "wb");
    const char* folder = probe ? "/dev/shm" : "/tmp";
    if (probe) {
      std::fclose(probe);
      std::remove("/dev/shm/.fuzz_vexo_mix_probe");
    }
    char name[96];
    std::snprintf(name, sizeof name, "%s/fuzz_vexo_mix_%u", folder, unsigned(PlatCurrentThreadId()));
    return std::string(name);
  }();
  return base + leaf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzTakeFeatureWord(data, size);
  const std::string in = Scratch(".in"), out = Scratch(".out");
  FILE* f = std::fopen(in.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  // The last byte picks the descriptors: replace or remove id 1, add id 9
  // or remove id 2; whether coded tracks follow the file's own rate (which
  // the mix must bound, however it was mutated) or a new one of 25 or 12.5
  // frames per second; and a delay.
  const uint8_t pick = size ? data[size - 1] : 0;
  VexoMakeTrack tracks[2] = {{1, 8000, 16, 1, 0, 0, (pick & 1) ? &Source : nullptr},
                             {9, 8000, 8, 1, 150, 0, (pick & 2) ? &Source : nullptr}};
  if (pick & 4) tracks[1].id = 2;
  const bool ownRate = (pick & 8) != 0;
  const uint32_t numerator = ownRate ? 0 : 25;
  const uint32_t divisor = ownRate ? 0 : (pick & 16) ? 2 : 1;
  VexoMix(in.c_str(), out.c_str(), 0, numerator, divisor, int8_t(pick) >> 5, 2, tracks, &Quiet);
  std::remove(out.c_str());
  std::remove((out + ".tmp").c_str());
  return 0;
}
