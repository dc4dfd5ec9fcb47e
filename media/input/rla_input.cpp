// The RLA input: one still image, decoded with its matte into a 32-bit
// buffer. Decoding runs under the crash guard; a crash is reported and the
// frame is still delivered.
#include <cstring>

#include "media/formats/rla/rla_reader.h"
#include "media/input/gfile_reader.h"

namespace {

struct RlaInput {
  RLAHandle rla;
  uint8_t* frame;
};

GFileProbeResult Probe(GFileProbe& p) {
  char name[kZELFileNameSize];
  if (!GFileProbeName(p.name, ".rla", name)) return GFileProbeResult::Declined;
  RLAHandle rla = RLAOpen(name);
  if (!rla) return GFileProbeResult::Declined;
  auto* s = GFileNewState<RlaInput>();
  if (!s) {
    RLAClose(rla);
    return GFileProbeResult::Declined;
  }
  GFileAccept(p, kGFileRla, "RLA still image", rla->outputWidth, rla->height, 1, 15, 1, 32);
  p.h->hasAlpha = 1;
  s->rla = rla;
  std::memcpy(p.opened, name, sizeof name);
  GFileUseReader(p.h, kGFileRlaReader, s);
  return GFileProbeResult::Accepted;
}

bool Read(GFileHandle* h, void* state, const GFileFilterValues&) {
  auto& s = *static_cast<RlaInput*>(state);
  const size_t pitch = size_t(h->sourceWidth) * 4;
  uint8_t* buffer = GFileFrameBuffer(s.frame, pitch * h->sourceHeight);
  if (!buffer) return GFileFrameOutOfMemory(h);
  GFileGuardedReadAt(h, GFileCrashPlace::Rla,
                     [&] { RLADecodeFrame(reinterpret_cast<uint32_t*>(buffer), int32_t(pitch), s.rla); });
  h->frameBytes = uint32_t(h->fileSize);
  GFileSetFrame(h, buffer, int32_t(pitch), 32);
  return false;
}

void Close(GFileHandle*, void* state) {
  auto* s = static_cast<RlaInput*>(state);
  RLAClose(s->rla);
  GFileFreeFrameBuffer(s->frame);
  GFileFreeState(s);
}

}  // namespace

const GFileReader kGFileRlaReader{.step = "RLA", .probe = Probe, .read = Read, .close = Close};
