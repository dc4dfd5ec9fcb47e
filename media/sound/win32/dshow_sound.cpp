// The DirectShow kind: the sound of any file DirectShow renders. The graph
// reads from the start only: there is no seek, and the input drops its
// start from what is read. Start and end frames count in the rate
// DirectShow's video reader gives the file, 15 a second when it cannot
// open it.
#include "media/formats/dshow/dshow_files.h"
#include "media/input/gfile_probe.h"
#include "media/sound/stream_sound.h"

namespace {

constexpr uint32_t kDefaultFramePeriod = 100000 / 15;  // 1/100000 s

uint32_t VideoPeriod(const char* name) {
  DSVideoFile* video = DSVideoOpen(name);
  if (!video) return kDefaultFramePeriod;
  uint32_t period = kDefaultFramePeriod;
  if (video->rateNum && video->rateDen) period = uint32_t(uint64_t(100000) * video->rateDen / video->rateNum);
  DSVideoClose(video);
  return period;
}

bool OpenStream(const char* name, uint32_t track, SFileStreamInfo* info, void** state) {
  // Movies are the QuickTime input's: Wine's DirectShow can stall on them.
  if (GFileHasExtension(name, ".mov") || GFileHasExtension(name, ".qt")) return false;
  DSSoundFile* sound = DSSoundOpen(name, track);
  if (!sound) return false;
  info->rate = sound->rate;
  info->bits = sound->bits;
  info->channels = sound->channels;
  info->totalBytes = sound->totalBytes;
  info->framePeriod = VideoPeriod(name);
  *state = sound;
  return true;
}

uint32_t Read(void* state, void* destination, uint32_t bytes) {
  return DSSoundRead(static_cast<DSSoundFile*>(state), destination, bytes);
}

void Rewind(void* state) { DSSoundReset(static_cast<DSSoundFile*>(state)); }
void Close(void* state) { DSSoundClose(static_cast<DSSoundFile*>(state)); }

constexpr SFileSystemStream kGraph{&OpenStream, &Read, nullptr, &Rewind, &Close};

SFileProbe Probe(SFileHandle* h, const SFileOpenRequest& request) {
  return SFileOpenStream(h, request, {kSFileDirectShow, "DirectShow", ".avi", &kSFileDirectShowSound, &kGraph});
}

}  // namespace

const SFileReader kSFileDirectShowSound = SFileStreamedReader(&Probe);
