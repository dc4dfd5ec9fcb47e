// The streamed kinds (AVI, DirectShow, QuickTime): the sound of one stream
// of a media file as a system reader gives it. They share one reader over
// the system stream's operations; each kind's file has its open, naming
// the kind, its default extension and the system's stream.
#pragma once

#include <cstdint>

#include "media/sound/sfile_reader.h"

// The sound of one stream of a media file, as its system reader gives it.
struct SFileStreamInfo {
  uint32_t rate = 0, bits = 0, channels = 0;
  uint64_t totalBytes = 0;
  uint32_t framePeriod = 0;  // of the file's video, 1/100000 s; 0 when it has none
};

// A system's reader of one sound stream.
struct SFileSystemStream {
  // Opens the track-th sound stream of name. False: declined, nothing kept.
  bool (*open)(const char* name, uint32_t track, SFileStreamInfo* info, void** state);
  // Up to `bytes` bytes of PCM, whole frames; 0 at the end.
  uint32_t (*read)(void* state, void* destination, uint32_t bytes);
  // Moves to a byte of the sound (whole frames); null when the stream can
  // only rewind, and the start is then dropped from what it reads.
  bool (*seek)(void* state, uint64_t byte);
  void (*rewind)(void* state);
  void (*close)(void* state);
};

struct SFileStreamKind {
  uint32_t kind;  // SFileKind
  const char* kindText;
  const char* defaultExtension;     // appended to names without one
  const SFileReader* reader;        // the kind's record
  const SFileSystemStream* system;  // null where the system has none
};

// Opens the kind's stream of the request's name (a test's stand-in stream
// in the system's place when one is set). The system's calls run guarded:
// one that crashes counts as a stream that declined or ended.
SFileProbe SFileOpenStream(SFileHandle* h, const SFileOpenRequest& request, const SFileStreamKind& kind);

// The operations every streamed kind's record has.
void SFileStreamPlaceStart(SFileReaderState* s);
uint32_t SFileStreamRead(SFileReaderState* s, uint8_t* dst, uint32_t capacity);
bool SFileStreamReset(SFileReaderState* s);
void SFileStreamClose(SFileReaderState* s);

// The record of a streamed kind with the given open.
constexpr SFileReader SFileStreamedReader(SFileProbe (*open)(SFileHandle*, const SFileOpenRequest&)) {
  return SFileReader{open,           &SFileStreamPlaceStart, nullptr, &SFileStreamRead, &SFileStreamReset,
                     &SFileStreamClose, false};
}
