// The Plenker input: the Plenker reader decodes into an 8-bit buffer of the
// clip's size. Decoding runs under the crash guard; a crash is reported
// and the frame is still delivered. A self-playing program's Plenker clip
// comes through here as well (program_input.cpp).
#include <cstring>

#include "media/input/gfile_reader.h"
#include "plenker/plenk_reader.h"

namespace {

struct PlenkerInput {
  Plenk* plenk;
  // Null until the first read makes the buffer; Close frees it with the state.
  uint8_t* frame;
};

GFileProbeResult Probe(GFileProbe& p) {
  char name[kZELFileNameSize];
  if (!GFileProbeName(p.name, ".plk", name)) return GFileProbeResult::Declined;
  Plenk* plenk = PlenkOpen(name, 0, 0);
  if (!plenk) return GFileProbeResult::Declined;
  void* state = GFileTakePlenker(p, plenk);
  // Without a state nothing has taken over the open clip, so it is closed here; from a state on,
  // Close does that.
  if (!state) {
    PlenkClose(plenk);
    return GFileProbeResult::Declined;
  }
  std::memcpy(p.opened, name, sizeof name);
  GFileUseReader(p.h, kGFilePlenkerReader, state);
  return GFileProbeResult::Accepted;
}

// Only the decode is guarded. The callers advance afterwards, so a frame that crashes is still
// stepped past.
void Decode(GFileHandle* h, Plenk* p) {
  GFileGuardedReadAt(h, GFileCrashPlace::Plenker, [p] { PlenkDecodeFrame(p); });
}

bool Read(GFileHandle* h, void* state, const GFileFilterValues&) {
  auto& s = *static_cast<PlenkerInput*>(state);
  Plenk* p = s.plenk;
  uint8_t* buffer = s.frame;
  // The decoder is given its output buffer once, so later reads must keep using this same one.
  if (!buffer) {
    buffer = GFileFrameBuffer(s.frame, size_t(h->sourceWidth) * h->sourceHeight);
    if (!buffer) return GFileFrameOutOfMemory(h);
    PlenkSetOutputBuffer(p, 0, 0, int32_t(h->sourceWidth), h->sourceHeight, buffer, 0);
  }
  bool changed = false;
  // The frames before the range are decoded too. A palette one of them brought may no longer be
  // flagged at the decode below, so the first fetch copies the palette in any case.
  if (!h->internals->firstFetchDone) {
    GFileSkipToRange(h, [&] {
      Decode(h, p);
      PlenkAdvanceFrame(p);
    });
    changed = true;
  }
  Decode(h, p);
  if (p->newPalette || changed) {
    // 256 colours of three bytes each.
    std::memcpy(h->internals->inputPalette, p->palette, 768);
    changed = true;
  }
  // Taken before the advance, while the reader still stands on the decoded frame.
  h->frameBytes = p->frameSize;
  PlenkAdvanceFrame(p);
  GFileSetFrame(h, buffer, int32_t(h->sourceWidth), 8);
  return changed;
}

void Reset(GFileHandle*, void* state) {
  Plenk* p = static_cast<PlenkerInput*>(state)->plenk;
  // A clip still at frame 0 needs no seek, and one with a read error stays where it is.
  if (!p->readError && p->frameNumber > 0) {
    p->frameNumber = 0;
    PlenkSeekFrame(p);
    PlenkPrepareFrame(p);
  }
}

void Close(GFileHandle*, void* state) {
  auto* s = static_cast<PlenkerInput*>(state);
  PlenkClose(s->plenk);
  GFileFreeFrameBuffer(s->frame);
  GFileFreeState(s);
}

}  // namespace

// Null means the state could not be allocated: p is untouched and the caller still owns plenk.
void* GFileTakePlenker(GFileProbe& p, Plenk* plenk) {
  auto* s = GFileNewState<PlenkerInput>();
  if (!s) return nullptr;
  const PlenkHeader& hd = plenk->header;
  uint32_t num, den;
  GFileRateOrDefault(hd.frameRate, &num, &den);
  GFileAccept(p, kGFilePlenker, "Plenker", hd.width, hd.height, hd.frameCount, num, den, 8);
  for (uint32_t t = 0; t < kGFileTracks; ++t) {
    p.h->internals->trackFlags[t] = hd.trackFlags[t];
    if (hd.trackFlags[t]) p.h->hasSound = 1;
  }
  s->plenk = plenk;
  return s;
}

const GFileReader kGFilePlenkerReader{
    .step = "Plenker", .probe = Probe, .read = Read, .reset = Reset, .close = Close};
