// The reader the streamed kinds share: a system stream opened and checked
// for a format the conversion takes, read in whole frames, the start either
// sought or dropped from what is read, a reset going back to that start.
// Every call into the system stream runs guarded. The test seam puts a
// stand-in stream in the place of a kind's system stream.
#include "media/sound/stream_sound.h"

#include <utility>

#include "media/input/gfile_guard.h"
#include "media/sound/sfile_internal.h"
#include "media/sound/sfile_test_seams.h"
#include "util/zel_file.h"

namespace {

struct StreamSound : SFileReaderState {
  const SFileSystemStream* system;
  void* stream;
};

StreamSound* Of(SFileReaderState* s) { return static_cast<StreamSound*>(s); }

// Stand-in streams by kind.
constexpr uint32_t kKindSlots = 8;
const SFileSystemStream* gStandIns[kKindSlots] = {};

void CloseGuarded(const SFileSystemStream* system, void* stream) {
  GFileGuarded([&] {
    system->close(stream);
    return true;
  });
}

}  // namespace

const SFileSystemStream* SFileSetStreamForTest(uint32_t kind, const SFileSystemStream* stream) {
  return kind < kKindSlots ? std::exchange(gStandIns[kind], stream) : nullptr;
}

SFileProbe SFileOpenStream(SFileHandle* h, const SFileOpenRequest& request, const SFileStreamKind& kind) {
  const SFileSystemStream* standIn = kind.kind < kKindSlots ? gStandIns[kind.kind] : nullptr;
  const SFileSystemStream* system = standIn ? standIn : kind.system;
  if (!system) return SFileProbe::Declined;
  char opened[kZELFileNameSize];
  if (!SFileProbeName(request.name, kind.defaultExtension, opened)) return SFileProbe::Declined;
  SFileStreamInfo info;
  void* stream = nullptr;
  if (!GFileGuarded([&] { return system->open(opened, request.track, &info, &stream); }))
    return SFileProbe::Declined;
  // A stream without one whole sample frame is no sound to read (a system
  // reader may build a graph even for an empty file).
  if (!SFileSetSource(h, info.rate, info.bits, info.channels) || info.totalBytes < h->sourceFrameBytes) {
    CloseGuarded(system, stream);
    return SFileProbe::Declined;
  }
  StreamSound* s = SFileAttach<StreamSound>(h, kind.reader);
  if (!s) {
    CloseGuarded(system, stream);
    return SFileNoMemory(request.callback);
  }
  s->system = system;
  s->stream = stream;
  h->total = info.totalBytes - info.totalBytes % h->sourceFrameBytes;
  h->framePeriod = info.framePeriod;
  h->blockBytes = kSFileBlockBytes;
  SFileSetKind(h, kind.kind, kind.kindText, opened);
  return SFileProbe::Opened;
}

// A stream that seeks starts at the start byte; one that can't drops the
// start from what it reads.
void SFileStreamPlaceStart(SFileReaderState* state) {
  StreamSound* s = Of(state);
  SFileHandle* h = s->h;
  if (!s->system->seek) return;
  h->streamStartByte = h->startSkip;
  h->startSkip = 0;
  if (h->streamStartByte && !GFileGuarded([&] { return s->system->seek(s->stream, h->streamStartByte); }))
    h->total = 0;
}

uint32_t SFileStreamRead(SFileReaderState* state, uint8_t* dst, uint32_t capacity) {
  StreamSound* s = Of(state);
  SFileHandle* h = s->h;
  // Whole frames; and while the start is being dropped, as much as fits.
  uint32_t want = h->startSkip ? capacity : SFileReadRoom(h, capacity);
  want -= want % h->sourceFrameBytes;
  uint32_t got = 0;
  const bool ran = GFileGuarded([&] {
    got = s->system->read(s->stream, dst, want);
    return true;
  });
  if (!ran || got == 0 || got > want) {
    h->inputEnded = 1;
    return 0;
  }
  return SFileKeep(h, dst, got, capacity);
}

bool SFileStreamReset(SFileReaderState* state) {
  StreamSound* s = Of(state);
  const uint64_t start = s->h->streamStartByte;
  return GFileGuarded([&] {
    if (s->system->seek) return s->system->seek(s->stream, start);
    s->system->rewind(s->stream);
    return true;
  });
}

void SFileStreamClose(SFileReaderState* state) {
  StreamSound* s = Of(state);
  if (s->stream) CloseGuarded(s->system, s->stream);
  s->stream = nullptr;
}
