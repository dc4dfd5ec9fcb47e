// The FLI/FLC input: the FLIC reader decodes each frame into an 8-bit
// buffer of the padded size, with the palette the frames changed.
#include <cstring>

#include "include/zelutil/flic.h"
#include "media/input/gfile_reader.h"

namespace {

struct FlicInput {
  ZELFlicHandle* flic;
  uint8_t* frame;
};

GFileProbeResult Probe(GFileProbe& p) {
  ZELFlicHandle* flic = ZELFlicOpen(p.name);
  if (!flic) return GFileProbeResult::Declined;
  auto* s = GFileNewState<FlicInput>();
  if (!s) {
    ZELFlicClose(flic);
    return GFileProbeResult::Declined;
  }
  uint32_t num, den;
  GFileRateOrDefault(flic->period, &num, &den);
  GFileAccept(p, kGFileFlic, "Flic", flic->paddedWidth, flic->paddedHeight, flic->frames, num, den, 8);
  s->flic = flic;
  ZELFlicGetName(flic, p.opened);
  GFileUseReader(p.h, kGFileFlicReader, s);
  return GFileProbeResult::Accepted;
}

bool Read(GFileHandle* h, void* state, const GFileFilterValues&) {
  auto& s = *static_cast<FlicInput*>(state);
  uint8_t* buffer = GFileFrameBuffer(s.frame, size_t(h->sourceWidth) * h->sourceHeight);
  if (!buffer) return GFileFrameOutOfMemory(h);
  bool changed = false;
  if (!h->internals->firstFetchDone) {
    GFileSkipToRange(h, [&] { ZELFlicGetNext(s.flic, buffer); });
    changed = true;
  }
  if (ZELFlicGetNext(s.flic, buffer) & 2) changed = true;
  // The reader keeps the palette of every frame it went through, the
  // skipped ones included.
  if (changed) std::memcpy(h->internals->inputPalette, s.flic->palette, 768);
  h->frameBytes = s.flic->lastFrameSize;
  GFileSetFrame(h, buffer, int32_t(h->sourceWidth), 8);
  return changed;
}

void Reset(GFileHandle*, void* state) {
  auto& s = *static_cast<FlicInput*>(state);
  if (s.frame) ZELFlicGoto(s.flic, 0, s.frame);
}

void Close(GFileHandle*, void* state) {
  auto* s = static_cast<FlicInput*>(state);
  ZELFlicClose(s->flic);
  GFileFreeFrameBuffer(s->frame);
  GFileFreeState(s);
}

}  // namespace

const GFileReader kGFileFlicReader{.step = "FLIC", .probe = Probe, .read = Read, .reset = Reset, .close = Close};
