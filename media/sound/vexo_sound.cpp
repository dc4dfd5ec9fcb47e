// The Vexo kind: one sound track of a Vexo file (chosen by its id), decoded
// packet by packet as the frames go by, without a sound output. The start
// is dropped from what is read. A frame the decoder could not read ends the
// sound, a frame whose packets run past it gives none; either is told to
// the caller once.
#include "include/vexo_runtime.h"
#include "media/input/vexo_read_error.h"
#include "media/sound/sfile_internal.h"
#include "runtime/vexo_ops.h"
#include "util/zel_file.h"

namespace {

constexpr uint32_t kVexoSoundFlags = VexoOpenFlags::NoReadThread | VexoOpenFlags::UseTrackIds;

struct VexoSound : SFileReaderState {
  VexoHandle* vexo;
  VexoAudioTrack* track;
  uint32_t readErrorTold;
};

VexoSound* Of(SFileReaderState* s) { return static_cast<VexoSound*>(s); }

SFileProbe Probe(SFileHandle* h, const SFileOpenRequest& request) {
  char opened[kZELFileNameSize];
  if (!SFileProbeName(request.name, ".vxo", opened)) return SFileProbe::Declined;
  // No track of the handle goes to a sound output: the input decodes its own.
  VexoOpenSettings.TrackIdCount = 0;
  VexoHandle* vexo = VexoOpen(opened, kVexoSoundFlags);
  if (!vexo) return SFileProbe::Declined;
  return SFileTakeVexo(h, vexo, request, opened);
}

// One packet's sound, then a step to the next frame; the input ends after
// the last frame (or a read that failed).
uint32_t Read(SFileReaderState* state, uint8_t* dst, uint32_t capacity) {
  VexoSound* s = Of(state);
  VexoHandle* v = s->vexo;
  const bool last = VexoCurrentFrame(v) >= int32_t(VexoFrameCount(v)) || VexoReadHasFailed(v);
  uint32_t got = 0;
  if (capacity >= s->track->LargestOutput) got = VexoAudioTrackDecode(s->track, dst);
  VexoTellReadError(VexoReadHasFailed(v) || s->track->FrameDamaged, &s->readErrorTold, s->h->callback);
  if (last) s->h->inputEnded = 1;
  else VexoAdvanceFrame(v);
  return SFileKeep(s->h, dst, got, capacity);
}

bool Reset(SFileReaderState* state) {
  VexoGotoFrame(0, Of(state)->vexo, VexoGotoFlags::NoPreroll);
  return true;
}

void Close(SFileReaderState* state) {
  VexoSound* s = Of(state);
  VexoAudioTrackClose(s->track);
  s->track = nullptr;
  VexoClose(s->vexo);
  s->vexo = nullptr;
}

}  // namespace

const SFileReader kSFileVexoSound{&Probe, nullptr, nullptr, &Read, &Reset, &Close, false};

SFileProbe SFileTakeVexo(SFileHandle* h, VexoHandle* vexo, const SFileOpenRequest& request, const char* opened) {
  VexoSetVideoOn(vexo, 0);
  const VexoClipFacts clip = VexoClipFactsOf(vexo);
  VexoAudioTrack* t = nullptr;
  for (uint32_t i = 0; i < clip.TrackCount && !t; ++i)
    if (clip.TrackIds && clip.TrackIds[i] == request.track) t = VexoAudioTrackOpen(vexo, i);
  if (!t || !SFileSetSource(h, t->SampleRate, t->Bits, t->Channels) || t->LargestOutput == 0 || clip.FrameRate == 0 ||
      clip.FrameRateDiv == 0) {
    VexoAudioTrackClose(t);
    SFileReport(request.callback, GFileMessage::Error, "No sound found in the Vexo file.");
    VexoClose(vexo);
    return SFileProbe::Refused;
  }
  VexoSound* s = SFileAttach<VexoSound>(h, &kSFileVexoSound);
  if (!s) {
    VexoAudioTrackClose(t);
    VexoClose(vexo);
    return SFileNoMemory(request.callback);
  }
  s->vexo = vexo;
  s->track = t;
  h->framePeriod = uint32_t(MulDivU64(100000, clip.FrameRateDiv, clip.FrameRate));
  const uint64_t byteRate = uint64_t(h->sourceRate) * h->sourceFrameBytes;
  h->total = MulDivU64(byteRate * VexoFrameCount(vexo), clip.FrameRateDiv, clip.FrameRate) & ~3ull;
  // One packet's sound after at most a frame's leftover.
  h->blockBytes = t->LargestOutput + 8;
  SFileSetKind(h, kSFileVexo, "", opened);
  return SFileProbe::Opened;
}
