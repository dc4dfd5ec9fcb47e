// The Plenker kind: one sound track of a Plenker file, frame by frame: the
// track's chunk of the current frame decoded into the read buffer, then
// the next frame. The reader's frames wrap after the last one; the input
// ends there instead. The start is dropped from what is read.
#include "media/sound/sfile_internal.h"
#include "plenker/plenk_reader.h"
#include "plenker/plenk_sound.h"
#include "util/zel_file.h"

namespace {

// A Vexo-coded chunk may give one codec block beyond its length.
constexpr uint32_t kPacketSlack = 65536;
constexpr uint32_t kMostBlockBytes = 64u << 20;

struct PlenkerSound : SFileReaderState {
  Plenk* plenk;
};

PlenkerSound* Of(SFileReaderState* s) { return static_cast<PlenkerSound*>(s); }

// Two seconds of the track, and never less than what one frame can carry
// with room to spare: a frame's sound always fits in whole.
uint32_t BlockBytes(const SFileHandle* h, const Plenk* plenk) {
  const uint64_t byteRate = uint64_t(h->sourceRate) * h->sourceFrameBytes;
  const uint64_t perFrame = byteRate * plenk->framePeriod / 100000;
  uint64_t bytes = 2 * byteRate;
  if (bytes < 2 * perFrame) bytes = 2 * perFrame;
  bytes += kPacketSlack;
  return uint32_t(bytes > kMostBlockBytes ? kMostBlockBytes : bytes);
}

// Chooses the track (the one asked for, or the first that has sound) and
// takes its format; false after the message.
bool ChooseTrack(SFileHandle* h, const Plenk* plenk, uint32_t track, GFileCallback callback) {
  const PlenkHeader& hd = plenk->header;
  uint32_t index = kPlenkTracks;
  if (track) {
    index = track - 1 > 6 ? 6 : track - 1;
    if (!hd.trackFlags[index]) {
      SFileReport(callback, GFileMessage::Error, "No sound found in the specified Plenker track.");
      return false;
    }
  } else {
    for (uint32_t t = 0; t < kPlenkTracks && index == kPlenkTracks; ++t)
      if (hd.trackFlags[t]) index = t;
    if (index == kPlenkTracks) {
      SFileReport(callback, GFileMessage::Error, "No sound found in the Plenker file.");
      return false;
    }
  }
  const uint32_t flags = hd.trackFlags[index];
  if (!SFileSetSource(h, flags & kPlenkTrackRateMask, (flags & kPlenkTrack16Bit) ? 16 : 8,
                      (flags & kPlenkTrackStereo) ? 2 : 1)) {
    SFileReport(callback, GFileMessage::Error, "The sound of the Plenker track has a format that can't be read.");
    return false;
  }
  h->plenkTrackBit = 1u << (13 + index);
  return true;
}

SFileProbe Probe(SFileHandle* h, const SFileOpenRequest& request) {
  char opened[kZELFileNameSize];
  if (!SFileProbeName(request.name, ".plk", opened)) return SFileProbe::Declined;
  Plenk* plenk = PlenkOpen(opened, 0, 0);
  if (!plenk) return SFileProbe::Declined;
  return SFileTakePlenker(h, plenk, request, opened);
}

uint32_t RoomNeeded(const SFileReaderState* state) {
  const auto* s = static_cast<const PlenkerSound*>(state);
  return PlenkSoundTrackBytes(s->h->plenkTrackBit, s->plenk);
}

// The current frame's sound, then a step to the next frame; the input ends
// after the last frame.
uint32_t Read(SFileReaderState* state, uint8_t* dst, uint32_t capacity) {
  SFileHandle* h = state->h;
  Plenk* p = Of(state)->plenk;
  if (p->readError) {
    h->inputEnded = 1;
    return 0;
  }
  const bool last = p->frameNumber + 1 >= p->header.frameCount;
  const uint32_t got = PlenkReadSoundTrack(h->plenkTrackBit, p, dst, capacity);
  if (last) h->inputEnded = 1;
  else PlenkAdvanceFrame(p);
  return SFileKeep(h, dst, got, capacity);
}

bool Reset(SFileReaderState* state) {
  Plenk* p = Of(state)->plenk;
  if (p->readError || p->frameNumber == 0) return true;
  p->frameNumber = 0;
  PlenkSeekFrame(p);
  PlenkPrepareFrame(p);
  return true;
}

void Close(SFileReaderState* state) {
  PlenkClose(Of(state)->plenk);
  Of(state)->plenk = nullptr;
}

}  // namespace

const SFileReader kSFilePlenkerSound{&Probe, nullptr, &RoomNeeded, &Read, &Reset, &Close, false};

SFileProbe SFileTakePlenker(SFileHandle* h, Plenk* plenk, const SFileOpenRequest& request, const char* opened) {
  if (!ChooseTrack(h, plenk, request.track, request.callback)) {
    PlenkClose(plenk);
    return SFileProbe::Refused;
  }
  PlenkerSound* s = SFileAttach<PlenkerSound>(h, &kSFilePlenkerSound);
  if (!s) {
    PlenkClose(plenk);
    return SFileNoMemory(request.callback);
  }
  s->plenk = plenk;
  h->framePeriod = plenk->framePeriod;
  const uint64_t byteRate = uint64_t(h->sourceRate) * h->sourceFrameBytes;
  h->total = MulDivU64(byteRate * plenk->header.frameCount, plenk->framePeriod, 100000) & ~3ull;
  h->blockBytes = BlockBytes(h, plenk);
  SFileSetKind(h, kSFilePlenker, request.track ? "" : "Plenker", opened);
  return SFileProbe::Opened;
}
