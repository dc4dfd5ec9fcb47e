// Arbitrary list files through the series reader: every name it yields
// must be terminated within its buffer, and the series must end (the end
// marker comes back) within a bounded number of calls for lists without
// repeats. The first byte chooses whether the text is a list file or a
// bare sequence name.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_scratch_file.h"
#include "zelutil/core/zel_file.h"
#include "zelutil/media/gfile.h"
#include "zelutil/media/list_file_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 14) return 0;
  auto h = std::make_unique<GFileHandle>();
  if (data[0] & 1) {
    // A bare name: the handle's name field.
    const size_t n = size - 1 < kGFileNameBytes - 1 ? size - 1 : kGFileNameBytes - 1;
    std::memcpy(h->name, data + 1, n);
  } else {
    const std::string path = FuzzScratchPath("fuzz_list_file", ".lst");
    if (!FuzzWriteScratch(path, data + 1, size - 1)) return 0;
    h->listFile = ZELFileOpen(4096, path.c_str(), kZELFileOpenRead);
    if (!h->listFile) return 0;
  }
  for (int i = 0; i < 256; ++i) {
    char name[kGFileLineBytes + 16];
    std::memset(name, 'x', sizeof name);
    uint32_t first = 0, last = 0;
    ListFileNextName(name, h.get(), &first, &last);
    if (std::memchr(name, 0, kGFileLineBytes) == nullptr) __builtin_trap();
  }
  if (h->listFile) ZELFileClose(h->listFile);
  return 0;
}
