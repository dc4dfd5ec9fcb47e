// The QuickTime kind: one sound track of a movie through QTSFile, its PCM
// handed on as the movie system gives it. Positions go through
// QTSFileGoto, which counts in milliseconds.
#include "media/formats/quicktime/qtfile.h"
#include "media/sound/stream_sound.h"

namespace {

bool OpenStream(const char* name, uint32_t track, SFileStreamInfo* info, void** state) {
  QTSFileHandle* qts = QTSFileOpen(name, track, nullptr);
  if (!qts) return false;
  info->rate = qts->sampleRate;
  info->bits = qts->bits;
  info->channels = qts->channels;
  info->totalBytes = qts->totalBytes;
  // The video's frame period: its span / (pictures x time scale) seconds,
  // the span being the picture track's own (the movie's when it does not
  // say), since the sound may run longer.
  const uint64_t pictureUnits = uint64_t(qts->videoLength) * qts->timeScale;
  const uint64_t span = qts->videoDuration ? qts->videoDuration : qts->duration;
  const uint64_t period = pictureUnits ? span * 100000 / pictureUnits : 0;
  info->framePeriod = period <= 0xFFFFFFFFu ? uint32_t(period) : 0;
  *state = qts;
  return true;
}

uint32_t Read(void* state, void* destination, uint32_t bytes) {
  return QTSFileGet(static_cast<QTSFileHandle*>(state), destination, bytes);
}

// The byte back to milliseconds, rounded up: the start was made from whole
// milliseconds rounded down to whole frames, so this finds that millisecond
// again.
bool Seek(void* state, uint64_t byte) {
  auto* qts = static_cast<QTSFileHandle*>(state);
  const uint64_t byteRate = uint64_t(qts->sampleRate) * qts->frameBytes;
  if (byteRate == 0) return false;
  const uint64_t ms = (byte * 1000 + byteRate - 1) / byteRate;
  if (ms > 0xFFFFFFFFu) return false;
  QTSFileGoto(qts, uint32_t(ms));
  return true;
}

void Rewind(void* state) { QTSFileGoto(static_cast<QTSFileHandle*>(state), 0); }

void Close(void* state) { QTSFileClose(static_cast<QTSFileHandle*>(state)); }

constexpr SFileSystemStream kMovieSound{&OpenStream, &Read, &Seek, &Rewind, &Close};

SFileProbe Probe(SFileHandle* h, const SFileOpenRequest& request) {
  return SFileOpenStream(h, request, {kSFileQuickTime, "", ".mov", &kSFileQuickTimeSound, &kMovieSound});
}

}  // namespace

const SFileReader kSFileQuickTimeSound = SFileStreamedReader(&Probe);
