// Arbitrary bytes as a Vexo file: opened from memory with their length and
// from a temporary file, every frame loaded, then closed. Nothing may crash,
// read outside the bytes or leak.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/zel_platform.h"
#include "runtime/vexo_handle.h"
#include "runtime/base/vexo_memory.h"

namespace {

void Exercise(VexoHandle* h) {
  if (!h) return;
  const uint32_t last = h->Frames < 64 ? h->Frames : 64;
  for (uint32_t n = 1; n <= last; ++n) VexoLoadFrame(n, h);
  VexoLoadFrame(h->Frames + 1, h);
  VexoLoadFrame(0, h);
  VexoClose(h);
}

std::string TempName() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/fuzz_vexo_open_" + std::to_string(PlatCurrentThreadId()) +
         ".vxo";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint64_t live = MemGetStats().liveBlocks;
  Exercise(VexoOpenMemory(data, size, 0));
  Exercise(VexoOpenMemory(data, size, VexoOpenFlags::NoVideo | VexoOpenFlags::Alpha));

  static const std::string path = TempName();
  if (PlatFile* f = PlatFileOpenWrite(path.c_str())) {
    PlatFileWrite(f, data, size);
    PlatFileClose(f);
    Exercise(VexoOpen(path.c_str(), 0));
  }
  if (MemGetStats().liveBlocks != live) __builtin_trap();
  return 0;
}
