// Arbitrary list files through the series reader: every name it yields
// must be terminated within its buffer. The first byte chooses whether
// the text is a list file or a bare sequence name; a bare name without
// switches must give the same names from the sound input's reader, and
// its series must end (the end marker comes back) unless it runs on past
// the calls made here.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_scratch_file.h"
#include "media/input/gfile.h"
#include "media/input/gfile_reader.h"
#include "media/input/list_file_reader.h"
#include "media/sound/sfile.h"
#include "util/zel_file.h"

namespace {

// A handle as the list input leaves it for the series reader, without an
// open: its internals and the list's state.
struct SeriesHandle : GFileHandle {
  GFileInternals in{};
  ListInput list{};
  SeriesHandle() : GFileHandle{} {
    internals = &in;
    GFileUseReader(this, kGFileListReader, &list);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 14) return 0;
  auto h = std::make_unique<SeriesHandle>();
  if (data[0] & 1) {
    // A bare name: the handle's name field.
    const size_t n = size - 1 < kGFileNameBytes - 1 ? size - 1 : kGFileNameBytes - 1;
    std::memcpy(h->name, data + 1, n);
  } else {
    const std::string path = FuzzScratchPath("fuzz_list_file", ".lst");
    if (!FuzzWriteScratch(path, data + 1, size - 1)) return 0;
    h->list.walk.listFile = ZELFileOpen(4096, path.c_str(), kZELFileOpenRead);
    if (!h->list.walk.listFile) return 0;
  }
  // The sound reader takes the same bare names (without switches, whose
  // values the two inputs read as frames and as milliseconds).
  std::unique_ptr<SFileHandle> sound;
  const size_t nameLength = strnlen(h->name, kGFileNameBytes);
  if (!h->list.walk.listFile && nameLength < 100 && std::memchr(h->name, '/', nameLength) == nullptr) {
    sound = std::make_unique<SFileHandle>();
    std::memcpy(sound->name, h->name, nameLength + 1);
  }
  for (int i = 0; i < 256; ++i) {
    char name[kGFileLineBytes + 16];
    std::memset(name, 'x', sizeof name);
    uint32_t first = 0, last = 0;
    const bool member = ListFileNextName(name, h.get(), &first, &last);
    if (std::memchr(name, 0, kGFileLineBytes) == nullptr) __builtin_trap();
    if (sound) {
      char other[kGFileLineBytes];
      int32_t start = 0, end = 0;
      const bool otherMember = SFileListNextName(sound.get(), other, &start, &end);
      if (member != otherMember || std::strcmp(name, other) != 0) __builtin_trap();
    }
  }
  if (h->list.walk.listFile) ZELFileClose(h->list.walk.listFile);
  return 0;
}
