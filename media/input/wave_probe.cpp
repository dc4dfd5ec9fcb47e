// The WAVE probe: a RIFF WAVE file has no pictures, so the open goes
// straight to the step that takes it as a sound-only input. It is a probe
// alone; it never takes the input itself.
#include <cstring>

#include "media/input/gfile_reader.h"

namespace {

GFileProbeResult Probe(GFileProbe& p) {
  char name[kZELFileNameSize];
  if (!GFileProbeName(p.name, ".wav", name)) return GFileProbeResult::Declined;
  ZELFileHandle* f = ZELFileOpen(1024, name, kZELFileOpenRead);
  if (!f) return GFileProbeResult::Declined;
  uint8_t head[12];
  const bool wave = ZELFileGet(f, head, 12) == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
                    std::memcmp(head + 8, "WAVE", 4) == 0;
  ZELFileClose(f);
  return wave ? GFileProbeResult::SoundOnly : GFileProbeResult::Declined;
}

}  // namespace

const GFileReader kGFileWaveProbe{.step = "WAVE", .probe = Probe};
