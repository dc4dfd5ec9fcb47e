// The WAVE kind: a RIFF WAVE file's PCM, or any file read as headerless
// PCM of the layout asked for after a skip. The file is read as it lies,
// from the data's position; the start moves that position.
#include "media/sound/sfile_internal.h"
#include "media/sound/wave_reader.h"
#include "util/zel_file.h"

namespace {

struct WaveSound : SFileReaderState {
  ZELFileHandle* file;
  uint64_t dataPosition;  // where the sound starts in the file
};

WaveSound* Of(SFileReaderState* s) { return static_cast<WaveSound*>(s); }

// The raw layout of rawFormat (rate * 8 + code - 1) as the source format,
// the sound starting `skip` bytes in; false when it can't be converted.
bool TakeRaw(SFileHandle* h, ZELFileHandle* f, uint32_t rawFormat, uint64_t skip, uint64_t* dataPosition) {
  const uint32_t code = rawFormat & 3;  // bit 0 stereo, bit 1 16-bit; bit 2 (code 5) counts for nothing
  const uint64_t size = ZELFileSize(f);
  if (size == kZELFileUnknown || !SFileSetSource(h, rawFormat >> 3, (code & 2) ? 16 : 8, (code & 1) ? 2 : 1))
    return false;
  // The skip stays inside the file; an empty file has no sound at all.
  if (size == 0) skip = 0;
  else if (skip > size - 1) skip = size - 1;
  *dataPosition = skip;
  h->total = size - skip;
  return true;
}

bool TakeHeader(SFileHandle* h, ZELFileHandle* f, uint64_t* dataPosition) {
  WaveFormat format;
  if (WaveReadFileHeader(f, &format) != WaveParseResult::Ok ||
      !SFileSetSource(h, format.rate, format.bits, format.channels))
    return false;
  *dataPosition = format.dataStart;
  h->total = format.dataBytes;
  return true;
}

SFileProbe Probe(SFileHandle* h, const SFileOpenRequest& request) {
  char opened[kZELFileNameSize];
  if (!SFileProbeName(request.name, ".wav", opened)) return SFileProbe::Declined;
  ZELFileHandle* f = ZELFileOpen(int32_t(kSFileBlockBytes), opened, kZELFileOpenRead);
  if (!f) return SFileProbe::Declined;
  uint64_t dataPosition = 0;
  const bool ok = request.rawFormat ? TakeRaw(h, f, request.rawFormat, request.skip, &dataPosition)
                                    : TakeHeader(h, f, &dataPosition);
  WaveSound* s = ok ? SFileAttach<WaveSound>(h, &kSFileWaveSound) : nullptr;
  if (!s) {
    ZELFileClose(f);
    return ok ? SFileNoMemory(request.callback) : SFileProbe::Declined;
  }
  s->file = f;
  s->dataPosition = dataPosition;
  ZELFileSetPos(f, dataPosition);
  SFileSetKind(h, kSFileWave, "Wave", opened);
  return SFileProbe::Opened;
}

void PlaceStart(SFileReaderState* state) {
  WaveSound* s = Of(state);
  s->dataPosition += s->h->startSkip;
  ZELFileSetPos(s->file, s->dataPosition);
  s->h->startSkip = 0;
}

uint32_t Read(SFileReaderState* state, uint8_t* dst, uint32_t capacity) {
  WaveSound* s = Of(state);
  const uint32_t room = SFileReadRoom(s->h, capacity);
  const uint32_t got = ZELFileGet(s->file, dst, room);
  if (got < room) s->h->inputEnded = 1;
  return got;
}

bool Reset(SFileReaderState* state) {
  ZELFileSetPos(Of(state)->file, Of(state)->dataPosition);
  return true;
}

void Close(SFileReaderState* state) {
  ZELFileClose(Of(state)->file);
  Of(state)->file = nullptr;
}

}  // namespace

const SFileReader kSFileWaveSound{&Probe, &PlaceStart, nullptr, &Read, &Reset, &Close, false};
