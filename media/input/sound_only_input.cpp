// The sound-only input: any input the sound input opens is a picture-less
// input of 4 by 4 black frames at 15 a second, one more than its whole
// length in fifteenths. The probe opens the sound only to measure it.
#include <cstdio>
#include <cstring>

#include "media/input/gfile_reader.h"
#include "media/sound/sfile.h"

namespace {

struct SoundOnlyInput {
  uint8_t* frame;
};

GFileProbeResult Probe(GFileProbe& p) {
  SFileHandle* sound = SFileOpen(p.name, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  if (!sound) return GFileProbeResult::Declined;
  auto* s = GFileNewState<SoundOnlyInput>();
  if (!s) {
    SFileClose(sound);
    return GFileProbeResult::Declined;
  }
  const uint64_t perSecond = uint64_t(sound->outRate) * sound->outFrameBytes;
  // total * 15 / perSecond, in a form that cannot overflow.
  uint64_t frames = 1;
  if (perSecond) {
    const uint64_t seconds = sound->total / perSecond, rest = sound->total % perSecond;
    frames += seconds > (1ull << 59) ? (1ull << 63) : seconds * 15 + rest * 15 / perSecond;
  }
  GFileAccept(p, kGFileSoundOnly, "Sound-only", 4, 4, frames > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(frames), 15, 1,
              8);
  p.h->internals->sourcePitch = 4;
  p.h->hasSound = 1;
  std::snprintf(p.opened, sizeof p.opened, "%s", sound->name);
  SFileClose(sound);
  GFileUseReader(p.h, kGFileSoundOnlyReader, s);
  return GFileProbeResult::Accepted;
}

bool Read(GFileHandle* h, void* state, const GFileFilterValues&) {
  uint8_t* buffer = GFileFrameBuffer(static_cast<SoundOnlyInput*>(state)->frame, 16);
  if (!buffer) return GFileFrameOutOfMemory(h);
  const bool changed = !h->internals->firstFetchDone;
  if (changed) std::memset(h->internals->inputPalette, 0, 768);
  GFileSetFrame(h, buffer, 4, 8);
  return changed;
}

void Close(GFileHandle*, void* state) {
  auto* s = static_cast<SoundOnlyInput*>(state);
  GFileFreeFrameBuffer(s->frame);
  GFileFreeState(s);
}

}  // namespace

const GFileReader kGFileSoundOnlyReader{.step = "Sound", .probe = Probe, .read = Read, .close = Close};
