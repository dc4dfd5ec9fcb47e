// Arbitrary bytes as a Plenker file: opened from memory and through the
// reader's file calls (a fake file over the same bytes, so the read-ahead
// ring and the whole-file read both run), with every sound track opened
// for playback through a fake sound output, then every frame decoded and
// stepped over, capped, and once more with output flags of no pixel
// format. The first byte picks the read-ahead size, the output depth, the
// row override and the source; the rest is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "plenker/plenk_reader.h"
#include "plenker/plenk_reader_playback_test_seams.h"
#include "plenker/plenk_reader_test_seams.h"

namespace {

struct FakeFile {
  const uint8_t* data;
  uint64_t size;
  uint64_t pos;
};
FakeFile gFile;

void* FakeOpen(const char*) {
  gFile.pos = 0;
  return &gFile;
}
void* FakeWrap(PlatNativeFile) { return &gFile; }
void FakeClose(void*) {}
int64_t FakeRead(void*, void* dst, uint32_t count) {
  const uint64_t n = gFile.pos >= gFile.size ? 0 : std::min<uint64_t>(count, gFile.size - gFile.pos);
  std::memcpy(dst, gFile.data + gFile.pos, n);
  gFile.pos += n;
  return int64_t(n);
}
bool FakeSeek(void*, uint64_t pos) {
  gFile.pos = pos;
  return true;
}
uint64_t FakePosition(void*) { return gFile.pos; }
uint64_t FakeSize(void*) { return gFile.size; }
const PlenkFileOps kFake = {FakeOpen, FakeWrap, FakeClose, FakeRead, FakeSeek, FakePosition, FakeSize};

// A sound output that takes every track and plays half of what was fed.
bool OpenTrack(uint32_t, PlenkTrackRecord*) { return true; }
void Service() {}
void ResetTrack(PlenkTrackRecord*) {}
void CloseTrack(PlenkTrackRecord*) {}
uint64_t PlayPosition(PlenkTrackRecord* t) { return t->bytesWritten / 2; }
const PlenkPlaybackHooks kHooks = {OpenTrack, Service, ResetTrack, CloseTrack, PlayPosition};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  ++data;
  --size;
  static const int32_t readAheads[4] = {0, -1, 1 << 20, 12288};
  static const uint32_t formats[3] = {0, kPlenkOutput555, kPlenkOutput565};
  static const uint32_t rows[4] = {0, kPlenkOpenInterlaced, kPlenkOpenDoubled, kPlenkOpenRowMask};
  const int32_t readAhead = readAheads[pick & 3];
  const uint32_t format = formats[(pick >> 2) % 3];
  const uint32_t flags = rows[(pick >> 4) & 3] | kPlenkOpenTrackMask;
  PlenkSetPlaybackHooksForTest(&kHooks);

  // A copy of exactly the input, so any read past it is seen.
  std::vector<uint8_t> image(data, data + size);
  Plenk* p;
  if (pick & 0x40) {
    gFile = FakeFile{image.data(), image.size(), 0};
    PlenkSetFileOpsForTest(&kFake);
    p = PlenkOpen("fuzz.plk", flags | ((pick & 0x80) ? kPlenkOpenPreload : 0), readAhead);
  } else {
    p = PlenkOpenMemory(image.data(), image.size(), flags, readAhead);
  }
  if (p != nullptr) {
    const uint32_t b = format != 0 ? 2 : 1;
    const uint32_t w = p->header.width, h = p->header.height;
    if (uint64_t(w) * h * b <= (1u << 22)) {
      std::vector<uint8_t> buffer(size_t(w) * h * b + 1, 0);
      PlenkSetOutputBuffer(p, 0, 0, int32_t(w * b), h, buffer.data(), format | ((pick & 0x80) ? kPlenkBottomUp : 0));
      const uint32_t steps = std::min<uint32_t>(2 * p->entries + 2, 64);
      for (uint32_t i = 0; i < steps; ++i) {
        PlenkDecodeFrame(p);
        PlenkAdvanceFrame(p);
      }
      p->frameNumber = 0;
      PlenkSeekFrame(p);
      PlenkPrepareFrame(p);
      PlenkDecodeFrame(p);
      PlenkSetOutputBuffer(p, 0, 0, int32_t(w * b), h, buffer.data(), 0x40000000u);
      PlenkDecodeFrame(p);
      if (p->output != nullptr) __builtin_trap();
    }
    PlenkClose(p);
  }
  PlenkSetPlaybackHooksForTest(nullptr);
  PlenkSetFileOpsForTest(nullptr);
  return 0;
}
