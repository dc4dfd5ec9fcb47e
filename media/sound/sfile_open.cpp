// SFileOpen: the handle, the list and sequence names, the probes in their
// fixed order (WAVE or raw PCM, Plenker, Vexo, a self-playing program, then
// the streamed readers), the start and end time and the output format.
// Every failure goes through one release of the half-built handle.
#include <cstdio>
#include <cstring>

#include "base/vexo_memory.h"
#include "media/input/gfile_guard.h"
#include "media/input/gfile_probe.h"
#include "media/input/vexo_ops.h"
#include "media/sound/sfile_internal.h"
#include "media/sound/sfile_plenker.h"
#include "media/sound/wave_reader.h"
#include "plenker/plenk_reader.h"
#include "runtime/vexo_handle.h"
#include "runtime/vexo_runtime.h"
#include "util/zel_file.h"
#include "util/zel_text.h"

namespace {

constexpr uint32_t kVexoSoundFlags = VexoOpenFlags::NoReadThread | VexoOpenFlags::UseTrackIds;
constexpr uint32_t kVexoProgramFlags = kVexoSoundFlags | VexoOpenFlags::FileHandle | VexoOpenFlags::NoFill;

// a * b / c without overflow for the sizes met here, saturating.
uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c) {
  if (c == 0) return 0;
  const uint64_t q = a / c, r = a % c;
  // a * b / c = q * b + r * b / c
  auto mulSat = [](uint64_t x, uint64_t y) { return (y && x > ~0ull / y) ? ~0ull : x * y; };
  const uint64_t high = mulSat(q, b);
  uint64_t low;
  if (r == 0 || b <= ~0ull / r) {
    low = r * b / c;
  } else {
    // r < c: r * b / c < b; fall back to long double for the rare huge case.
    low = uint64_t(static_cast<long double>(r) * b / c);
  }
  return high > ~0ull - low ? ~0ull : high + low;
}

uint64_t Bytes64(uint32_t low, uint32_t high) { return uint64_t(high) << 32 | low; }

bool ProbeName(const char* name, const char* extension, char* out) {
  return GFileProbeName(name, extension, out) && std::strlen(out) < kSFileNameBytes;
}

void SetKind(SFileHandle* h, uint32_t kind, const char* text, const char* opened) {
  h->kind = kind;
  std::snprintf(h->kindText, sizeof h->kindText, "%s", text);
  std::snprintf(h->name, sizeof h->name, "%s", opened);
}

// ------------------------------------------------------------ WAVE or raw
bool ProbeWave(SFileHandle* h, const char* name, uint32_t rawFormat, uint64_t skip) {
  char opened[kZELFileNameSize];
  if (!ProbeName(name, ".wav", opened)) return false;
  ZELFileHandle* f = ZELFileOpen(int32_t(kSFileBlockBytes), opened, kZELFileOpenRead);
  if (!f) return false;
  bool ok = false;
  if (rawFormat) {
    const uint32_t code = rawFormat & 3;  // bit 0 stereo, bit 1 16-bit; bit 2 (code 5) counts for nothing
    const uint64_t size = ZELFileSize(f);
    if (size != kZELFileUnknown && SFileSetSource(h, rawFormat >> 3, (code & 2) ? 16 : 8, (code & 1) ? 2 : 1)) {
      // The skip stays inside the file; an empty file has no sound at all.
      if (size == 0) skip = 0;
      else if (skip > size - 1) skip = size - 1;
      h->dataPosition = skip;
      h->total = size - skip;
      ok = true;
    }
  } else {
    WaveFormat format;
    if (WaveReadFileHeader(f, &format) == WaveParseResult::Ok &&
        SFileSetSource(h, format.rate, format.bits, format.channels)) {
      h->dataPosition = format.dataStart;
      h->total = format.dataBytes;
      ok = true;
    }
  }
  if (!ok) {
    ZELFileClose(f);
    return false;
  }
  ZELFileSetPos(f, h->dataPosition);
  h->waveFile = f;
  SetKind(h, kSFileWave, "Wave", opened);
  return true;
}

// ------------------------------------------------------------ Plenker
// A Plenker handle already open: choose the track and take its format.
bool AcceptPlenker(SFileHandle* h, Plenk* plenk, uint32_t track, GFileCallback callback) {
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
  h->plenk = plenk;
  h->framePeriod = plenk->framePeriod;
  const uint64_t byteRate = uint64_t(h->sourceRate) * h->sourceFrameBytes;
  h->total = MulDiv(byteRate * hd.frameCount, plenk->framePeriod, 100000) & ~3ull;
  h->blockBytes = SFilePlenkerBlockBytes(h);
  return true;
}

// 1 accepted, 0 not a Plenker file, -1 a Plenker file without the sound asked for.
int ProbePlenker(SFileHandle* h, const char* name, uint32_t track, GFileCallback callback) {
  char opened[kZELFileNameSize];
  if (!ProbeName(name, ".plk", opened)) return 0;
  Plenk* plenk = PlenkOpen(opened, 0, 0);
  if (!plenk) return 0;
  if (!AcceptPlenker(h, plenk, track, callback)) {
    PlenkClose(plenk);
    return -1;
  }
  SetKind(h, kSFilePlenker, track ? "" : "Plenker", opened);
  return 1;
}

// ------------------------------------------------------------ Vexo
bool AcceptVexo(SFileHandle* h, VexoHandle* vexo, uint32_t track, GFileCallback callback) {
  vexo->VideoOn = 0;
  VexoAudioTrack* t = nullptr;
  for (uint32_t i = 0; i < vexo->TrackCount && !t; ++i)
    if (vexo->TrackIdsTable && vexo->TrackIdsTable[i] == track) t = VexoAudioTrackOpen(vexo, i);
  if (!t || !SFileSetSource(h, t->SampleRate, t->Bits, t->Channels) || t->LargestOutput == 0 ||
      vexo->FrameRate == 0 || vexo->FrameRateDiv == 0) {
    VexoAudioTrackClose(t);
    SFileReport(callback, GFileMessage::Error, "No sound found in the Vexo file.");
    return false;
  }
  h->vexo = vexo;
  h->vexoTrack = t;
  h->framePeriod = uint32_t(MulDiv(100000, vexo->FrameRateDiv, vexo->FrameRate));
  const uint64_t byteRate = uint64_t(h->sourceRate) * h->sourceFrameBytes;
  h->total = MulDiv(byteRate * vexo->Frames, vexo->FrameRateDiv, vexo->FrameRate) & ~3ull;
  // One packet's sound after at most a frame's leftover.
  h->blockBytes = t->LargestOutput + 8;
  return true;
}

int ProbeVexo(SFileHandle* h, const char* name, uint32_t track, GFileCallback callback) {
  char opened[kZELFileNameSize];
  if (!ProbeName(name, ".vxo", opened)) return 0;
  // No track of the handle goes to a sound output: the input decodes its own.
  VexoOpenSettings.TrackIdCount = 0;
  VexoHandle* vexo = VexoOpen(opened, kVexoSoundFlags);
  if (!vexo) return 0;
  if (!AcceptVexo(h, vexo, track, callback)) {
    VexoClose(vexo);
    return -1;
  }
  SetKind(h, kSFileVexo, "", opened);
  return 1;
}

// ------------------------------------------------------------ self-playing program
int ProbeProgram(SFileHandle* h, const char* name, uint32_t track, GFileCallback callback) {
  if (!GFileHasExtension(name, ".exe") && !GFileHasExtension(name, ".scr")) return 0;
  if (std::strlen(name) >= kSFileNameBytes) return 0;
  uint64_t offset = 0;
  if (!GFileFindEmbeddedVideo(name, &offset)) return 0;
  PlatFile* program = PlatFileOpenRead(name, true);
  if (!program) return 0;
  void* native = reinterpret_cast<void*>(PlatFileNativeHandle(program));
  int result = 0;
  if (PlatFileSeek(program, offset)) {
    if (Plenk* plenk = PlenkOpen(native, kPlenkOpenFileHandle, 0)) {
      result = AcceptPlenker(h, plenk, track, callback) ? 1 : -1;
      if (result > 0) SetKind(h, kSFilePlenker, track ? "" : "Plenker", name);
      else PlenkClose(plenk);
    }
  }
  if (result == 0 && PlatFileSeek(program, offset)) {
    VexoOpenSettings.TrackIdCount = 0;
    if (VexoHandle* vexo = VexoOpen(native, kVexoProgramFlags)) {
      result = AcceptVexo(h, vexo, track, callback) ? 1 : -1;
      if (result > 0) SetKind(h, kSFileVexo, "", name);
      else VexoClose(vexo);
    }
  }
  if (result > 0) h->programFile = program;
  else PlatFileClose(program);
  return result;
}

// ------------------------------------------------------------ streamed readers
bool ProbeStream(SFileHandle* h, const SFileStreamReader* reader, const char* name, uint32_t track) {
  if (!reader) return false;
  char opened[kZELFileNameSize];
  if (!ProbeName(name, reader->defaultExtension, opened)) return false;
  SFileStreamInfo info;
  void* state = nullptr;
  bool crashed = false;
  if (!GFileGuarded([&] { return reader->open(opened, track, &info, &state); }, &crashed)) return false;
  // A stream without one whole sample frame is no sound to read (a system
  // reader may build a graph even for an empty file).
  if (!SFileSetSource(h, info.rate, info.bits, info.channels) || info.totalBytes < h->sourceFrameBytes) {
    GFileGuarded([&] {
      reader->close(state);
      return true;
    });
    return false;
  }
  h->total = info.totalBytes - info.totalBytes % h->sourceFrameBytes;
  h->framePeriod = info.framePeriod;
  h->blockBytes = kSFileBlockBytes;
  SetKind(h, reader->kind, reader->kindText, opened);
  SFileStreamState(h) = state;
  return true;
}

bool ProbeStreams(SFileHandle* h, const char* name, uint32_t track) {
  const bool movie = GFileHasExtension(name, ".qt") || GFileHasExtension(name, ".mov");
  for (int pass = movie ? 0 : 1; pass < 2; ++pass) {
    if (pass == 1) {
      if (ProbeStream(h, SFileDirectShowReader(), name, track)) return true;
      if (ProbeStream(h, SFileAviReader(), name, track)) return true;
    }
    if (ProbeStream(h, SFileQuickTimeReader(), name, track)) return true;
  }
  return false;
}

// ------------------------------------------------------------ start and end
uint64_t TimeMs(int32_t value, uint32_t framePeriod, bool isEnd) {
  if (value >= 0) return uint64_t(value);
  const uint64_t frame = uint64_t(-int64_t(value));
  if (!framePeriod) return frame;
  return (isEnd ? frame : frame - 1) * framePeriod / 100;
}

void ApplyStartAndEnd(SFileHandle* h, int32_t start, int32_t end) {
  const uint64_t startMs = start ? TimeMs(start, h->framePeriod, false) : 0;
  const uint64_t skip = SFileSourceBytesOfMs(h, startMs);
  if (skip) {
    // A start at or past the end leaves nothing to play.
    if (skip >= h->total) {
      h->total = 0;
    } else {
      h->total -= skip;
      h->startSkip = skip;
    }
  }
  if (end) {
    const uint64_t endMs = TimeMs(end, h->framePeriod, true);
    if (endMs >= startMs) {
      const uint64_t most = SFileSourceBytesOfMs(h, endMs - startMs);
      if (most < h->total) h->total = most;
    }
  }
}

// Where the start skip goes: into the position for readers that seek,
// dropped from what is read for the others.
void PlaceStart(SFileHandle* h) {
  const SFileStreamReader* reader = SFileReaderOfKind(h->kind);
  if (h->kind == kSFileWave) {
    h->dataPosition += h->startSkip;
    ZELFileSetPos(h->waveFile, h->dataPosition);
    h->startSkip = 0;
  } else if (reader && reader->seek) {
    h->streamStartByte = h->startSkip;
    h->startSkip = 0;
    void* state = SFileStreamState(h);
    if (h->streamStartByte &&
        !GFileGuarded([&] { return reader->seek(state, h->streamStartByte); }))
      h->total = 0;
  }
  h->startSkipSaved = h->startSkip;
}

void SetOutput(SFileHandle* h, uint32_t rate, uint32_t bits, uint32_t channels) {
  h->outRate = rate ? rate : h->sourceRate;
  h->outBits = (bits == 8 || bits == 16) ? bits : h->sourceBits;
  h->outChannels = (channels == 1 || channels == 2) ? channels : h->sourceChannels;
  h->outFrameBytes = h->outChannels * h->outBits / 8;
}

// True when one of the lists the entry is inside has its name.
bool InsideItself(const SFileHandle* parent, const char* name) {
  for (; parent; parent = parent->listParent)
    if (CompareNoCase(parent->name, name) == 0) return true;
  return false;
}

SFileHandle* Fail(SFileHandle* h, GFileCallback callback, const char* message) {
  if (message) SFileReport(callback, GFileMessage::Error, message);
  SFileRelease(h);
  return nullptr;
}

SFileHandle* OpenAt(const char* name, uint32_t rate, uint32_t bits, uint32_t channels, int32_t start, int32_t end,
                    uint32_t track, uint32_t rawFormat, uint64_t skip, GFileCallback callback, SFileHandle* parent) {
  if (!name) name = "";
  auto* h = static_cast<SFileHandle*>(MemAllocAligned(sizeof(SFileHandle)));
  if (!h) {
    SFileReport(callback, GFileMessage::Error, "Out of memory");
    return nullptr;
  }
  std::memset(static_cast<void*>(h), 0, sizeof *h);
  h->callback = callback;
  h->listParent = parent;
  h->listDepth = parent ? parent->listDepth + 1 : 0;
  // Names are kept whole: a cut name would name another file.
  if (std::strlen(name) + (HasExtension(name) ? 0 : 4) >= kSFileNameBytes) return Fail(h, callback, kSFileOpenError);
  std::snprintf(h->name, sizeof h->name, "%s%s", name, HasExtension(name) ? "" : ".wav");

  const bool sequence = std::strchr(name, '?') != nullptr;
  if (sequence || GFileHasExtension(name, ".lst")) {
    if (h->listDepth >= kSFileMaxListDepth || InsideItself(parent, name)) return Fail(h, callback, kSFileOpenError);
    std::snprintf(h->name, sizeof h->name, "%s", name);
    if (!sequence) {
      h->listFile = ZELFileOpen(4096, name, kZELFileOpenRead);
      if (!h->listFile) return Fail(h, callback, kSFileOpenError);
    }
    h->outRate = rate;
    h->outBits = (bits == 8 || bits == 16) ? bits : 0;
    h->outChannels = (channels == 1 || channels == 2) ? channels : 0;
    if (!SFileOpenList(h, start, end)) return Fail(h, nullptr, nullptr);
    return h;
  }

  bool opened = ProbeWave(h, name, rawFormat, skip);
  // A Plenker or Vexo file without the sound asked for ends the probes
  // with its own message.
  for (auto probe : {&ProbePlenker, &ProbeVexo, &ProbeProgram}) {
    if (opened) break;
    const int r = probe(h, name, track, callback);
    if (r < 0) return Fail(h, nullptr, nullptr);
    opened = r > 0;
  }
  if (!opened) opened = ProbeStreams(h, name, track);
  if (!opened) return Fail(h, callback, kSFileOpenError);

  ApplyStartAndEnd(h, start, end);
  PlaceStart(h);
  SetOutput(h, rate, bits, channels);
  if (!h->blockBytes) h->blockBytes = kSFileBlockBytes;
  h->bufferStart = static_cast<uint8_t*>(MemAllocAligned(h->blockBytes));
  if (!h->bufferStart) return Fail(h, callback, "Out of memory");
  SFileRestartConversion(h);
  h->remaining = h->total;
  h->atEnd = h->total == 0 ? 1 : 0;
  return h;
}

}  // namespace

int32_t SFileReport(GFileCallback callback, int32_t kind, const char* text) {
  return callback ? callback(text, kind) : 0;
}

bool SFileSetSource(SFileHandle* h, uint32_t rate, uint32_t bits, uint32_t channels) {
  if (!WaveLayoutSupported(rate, bits, channels)) return false;
  h->sourceRate = rate;
  h->sourceBits = bits;
  h->sourceChannels = channels;
  h->sourceFrameBytes = bits / 8 * channels;
  return true;
}

uint64_t SFileSourceBytesOfMs(const SFileHandle* h, uint64_t ms) {
  const uint64_t byteRate = uint64_t(h->sourceRate) * h->sourceFrameBytes;
  const uint64_t bytes = MulDiv(ms, byteRate, 1000);
  return h->sourceFrameBytes ? bytes - bytes % h->sourceFrameBytes : 0;
}

uint64_t SFileOutputFrames(uint64_t frames, uint32_t sourceRate, uint32_t outRate) {
  if (frames == 0 || sourceRate == 0) return 0;
  return MulDiv(frames - 1, outRate, sourceRate) + 1;
}

SFileHandle* SFileOpenNested(const char* name, uint32_t rate, uint32_t bits, uint32_t channels, int32_t start,
                             int32_t end, GFileCallback callback, SFileHandle* parent) {
  return OpenAt(name, rate, bits, channels, start, end, 0, 0, 0, callback, parent);
}

extern "C" SFileHandle* ZEL_STDCALL SFileOpen(const char* name, uint32_t rate, uint32_t bits, uint32_t channels,
                                              int32_t start, int32_t end, uint32_t track, uint32_t rawFormat,
                                              uint32_t skipLow, uint32_t skipHigh, GFileCallback callback) {
  return OpenAt(name, rate, bits, channels, start, end, track, rawFormat, Bytes64(skipLow, skipHigh), callback, nullptr);
}
