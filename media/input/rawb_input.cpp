// The RAWB input: a header (magic, frames, width, height, period), then per
// frame any number of palette tags and one picture tag of 8-bit pixels.
#include "media/input/rawb_input.h"

#include <climits>
#include <cstring>

#include "base/int_helpers.h"
#include "media/input/gfile_reader.h"
#include "util/zel_file.h"

namespace {

constexpr uint64_t kFirstFrame = 20;  // after the magic and the four header values

GFileProbeResult Probe(GFileProbe& p) {
  char name[kZELFileNameSize];
  if (!GFileProbeName(p.name, ".raw", name)) return GFileProbeResult::Declined;
  ZELFileHandle* f = ZELFileOpen(4096, name, kZELFileOpenRead);
  if (!f) return GFileProbeResult::Declined;
  uint8_t head[20];
  const bool read = ZELFileGet(f, head, 20) == 20 && std::memcmp(head, "RAWB", 4) == 0;
  const uint32_t frames = LoadLe32(head + 4), width = LoadLe32(head + 8), height = LoadLe32(head + 12);
  // The frame buffers are sized from these: held to what every reader allows.
  const bool fits = read && width != 0 && height != 0 && width <= kGFileMaxSide && height <= kGFileMaxSide;
  auto* s = fits ? GFileNewState<RawbInput>() : nullptr;
  if (!s) {
    ZELFileClose(f);
    return GFileProbeResult::Declined;
  }
  // RAWB periods have the opposite sign of the framework's: above 0 they
  // count 10 microseconds, the others milliseconds.
  const int32_t period = int32_t(LoadLe32(head + 16));
  uint32_t num, den;
  GFileRateOrDefault(period == INT32_MIN ? INT32_MAX : -period, &num, &den);
  GFileAccept(p, kGFileRawb, "", width, height, frames, num, den, 8);
  p.h->internals->sourcePitch = int32_t(width);
  s->file = f;
  std::memcpy(p.opened, name, sizeof name);
  GFileUseReader(p.h, kGFileRawbReader, s);
  return GFileProbeResult::Accepted;
}

// One frame: palette tags, then the picture tag.
bool ReadFrame(GFileHandle* h, RawbInput& s, uint8_t* buffer) {
  bool changed = false;
  const uint32_t bytes = h->sourceWidth * h->sourceHeight;
  // Past the end of the data every frame leaves the buffer as it is; a
  // header promising far more frames than the file holds then costs no
  // further reads.
  while (!s.ended) {
    uint8_t tag[4];
    if (ZELFileGet(s.file, tag, 4) != 4) {
      s.ended = 1;
      break;
    }
    const uint32_t value = LoadLe32(tag);
    if (value == 0) {
      ZELFileGet(s.file, h->internals->inputPalette, 768);
      changed = true;
      continue;
    }
    if (value == 1) {
      const uint32_t got = ZELFileGet(s.file, buffer, bytes);
      h->frameBytes = got;
    }
    break;
  }
  return changed;
}

bool Read(GFileHandle* h, void* state, const GFileFilterValues&) {
  auto& s = *static_cast<RawbInput*>(state);
  uint8_t* buffer = GFileFrameBuffer(s.frame, size_t(h->sourceWidth) * h->sourceHeight);
  if (!buffer) return GFileFrameOutOfMemory(h);
  bool changed = false;
  // The frames before the range are read over as well, keeping their palettes.
  if (!h->internals->firstFetchDone) GFileSkipToRange(h, [&] { changed |= ReadFrame(h, s, buffer); });
  changed |= ReadFrame(h, s, buffer);
  GFileSetFrame(h, buffer, int32_t(h->sourceWidth), 8);
  return changed;
}

void Reset(GFileHandle*, void* state) {
  auto& s = *static_cast<RawbInput*>(state);
  ZELFileSetPos(s.file, kFirstFrame);
  s.ended = 0;
}

void Close(GFileHandle*, void* state) {
  auto* s = static_cast<RawbInput*>(state);
  ZELFileClose(s->file);
  GFileFreeFrameBuffer(s->frame);
  GFileFreeState(s);
}

}  // namespace

const GFileReader kGFileRawbReader{.step = "RAWB", .probe = Probe, .read = Read, .reset = Reset, .close = Close};
