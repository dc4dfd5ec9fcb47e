// SFileOpen: the handle, then the kinds' opens in their fixed order (lists
// and sequences, WAVE or raw PCM, Plenker, Vexo, a self-playing program,
// then the streamed readers), the start and end time and the output
// format. Every failure goes through one release of the half-built handle.
#include <cstdio>
#include <cstring>

#include "base/vexo_memory.h"
#include "media/input/gfile_probe.h"
#include "media/sound/sfile_internal.h"
#include "media/sound/wave_reader.h"
#include "util/zel_file.h"
#include "util/zel_text.h"

namespace {

uint64_t Bytes64(uint32_t low, uint32_t high) { return uint64_t(high) << 32 | low; }

// ------------------------------------------------------------ start and end
uint64_t TimeMs(int32_t value, uint32_t framePeriod, bool isEnd) {
  // Zero and above are milliseconds; a negative value is a frame number counted from 1.
  if (value >= 0) return uint64_t(value);
  // Widened before the sign change, since the lowest int32_t has no positive counterpart.
  const uint64_t frame = uint64_t(-int64_t(value));
  if (!framePeriod) return frame;
  // The period is in 1/100000 s, so dividing by 100 gives milliseconds. A start is where its frame
  // begins and an end is where its frame finishes: at period 4000, -10 gives 360 ms as a start and
  // 400 ms as an end.
  return (isEnd ? frame : frame - 1) * framePeriod / 100;
}

// Needs the source format and total that the probe has set. The start comes off the total first,
// so the end can then only shorten what is left.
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
    // An end before the start is ignored and the sound plays to its own end.
    if (endMs >= startMs) {
      const uint64_t most = SFileSourceBytesOfMs(h, endMs - startMs);
      if (most < h->total) h->total = most;
    }
  }
}

// Where the start skip goes: into the position for readers that move
// there, dropped from what is read for the others.
void PlaceStart(SFileHandle* h) {
  SFileReaderState* reader = h->reader;
  if (reader->ops->placeStart) reader->ops->placeStart(reader);
  // Saved after the reader's hook has run, so SFileReset restores only the skip that reading still
  // has to drop.
  h->startSkipSaved = h->startSkip;
}

// Zero or unsupported requests fall back to the source's value instead of failing: 24 bits asked
// of a 16-bit source gives 16.
void SetOutput(SFileHandle* h, uint32_t rate, uint32_t bits, uint32_t channels) {
  h->outRate = rate ? rate : h->sourceRate;
  h->outBits = (bits == 8 || bits == 16) ? bits : h->sourceBits;
  h->outChannels = (channels == 1 || channels == 2) ? channels : h->sourceChannels;
  h->outFrameBytes = h->outChannels * h->outBits / 8;
}

SFileHandle* Fail(SFileHandle* h, GFileCallback callback, const char* message) {
  if (message) SFileReport(callback, GFileMessage::Error, message);
  SFileRelease(h);
  return nullptr;
}

// Declined by every kind: false. A kind that refuses ends the probes with
// its own message.
SFileProbe Probe(SFileHandle* h, const SFileOpenRequest& request) {
  // The first kind that does not decline settles the result, so the order of the steps decides
  // which reader gets a file.
  for (const SFileProbeStep& step : kSFileProbeOrder) {
    if (step.onlyFor && !step.onlyFor(request.name)) continue;
    const SFileProbe result = step.reader->probe(h, request);
    if (result != SFileProbe::Declined) return result;
  }
  return SFileProbe::Declined;
}

SFileHandle* OpenAt(const SFileOpenRequest& request, SFileHandle* parent) {
  const char* name = request.name;
  GFileCallback callback = request.callback;
  auto* h = static_cast<SFileHandle*>(MemAllocAligned(sizeof(SFileHandle)));
  if (!h) {
    SFileReport(callback, GFileMessage::Error, "Out of memory");
    return nullptr;
  }
  // Fail can release the handle before a reader is attached, and the null reader is then skipped.
  // The blockBytes test below also relies on this zero.
  std::memset(static_cast<void*>(h), 0, sizeof *h);
  h->callback = callback;
  h->listParent = parent;
  h->listDepth = parent ? parent->listDepth + 1 : 0;
  // Names are kept whole: a cut name would name another file.
  if (std::strlen(name) + (HasExtension(name) ? 0 : 4) >= kSFileNameBytes) return Fail(h, callback, kSFileOpenError);
  // The default extension goes into the handle's name only; the probes still get the name as the
  // caller gave it.
  std::snprintf(h->name, sizeof h->name, "%s%s", name, HasExtension(name) ? "" : ".wav");

  const SFileProbe result = Probe(h, request);
  // No message here, because the kind that refused has already sent its own.
  if (result == SFileProbe::Refused) return Fail(h, nullptr, nullptr);
  if (result == SFileProbe::Declined) return Fail(h, callback, kSFileOpenError);
  // Such a reader is called directly by SFileGet, so it needs no start skip, output format or
  // conversion buffer from here.
  if (h->reader->ops->deliversOutput) return h;

  ApplyStartAndEnd(h, request.start, request.end);
  PlaceStart(h);
  SetOutput(h, request.rate, request.bits, request.channels);
  if (!h->blockBytes) h->blockBytes = kSFileBlockBytes;
  h->bufferStart = static_cast<uint8_t*>(MemAllocAligned(h->blockBytes));
  if (!h->bufferStart) return Fail(h, callback, "Out of memory");
  // Must follow the allocation, as it points the read positions at bufferStart. It leaves
  // remaining and atEnd alone, so they are set next.
  SFileRestartConversion(h);
  h->remaining = h->total;
  h->atEnd = h->total == 0 ? 1 : 0;
  return h;
}

}  // namespace

bool SFileIsMovieName(const char* name) { return GFileHasExtension(name, ".qt") || GFileHasExtension(name, ".mov"); }

int32_t SFileReport(GFileCallback callback, int32_t kind, const char* text) {
  return callback ? callback(text, kind) : 0;
}

// Refused rather than Declined, so the probing stops and no second message follows.
SFileProbe SFileNoMemory(GFileCallback callback) {
  SFileReport(callback, GFileMessage::Error, "Out of memory");
  return SFileProbe::Refused;
}

bool SFileProbeName(const char* name, const char* extension, char* out) {
  return GFileProbeName(name, extension, out) && std::strlen(out) < kSFileNameBytes;
}

void SFileSetKind(SFileHandle* h, uint32_t kind, const char* text, const char* opened) {
  h->kind = kind;
  std::snprintf(h->kindText, sizeof h->kindText, "%s", text);
  std::snprintf(h->name, sizeof h->name, "%s", opened);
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
  const uint64_t bytes = MulDivU64(ms, byteRate, 1000);
  return h->sourceFrameBytes ? bytes - bytes % h->sourceFrameBytes : 0;
}

// Counts the gaps between source frames plus one for the last frame, which has nothing after it to
// move towards: 100 frames from 11025 to 22050 Hz make 99 * 2 + 1 = 199.
uint64_t SFileOutputFrames(uint64_t frames, uint32_t sourceRate, uint32_t outRate) {
  if (frames == 0 || sourceRate == 0) return 0;
  return MulDivU64(frames - 1, outRate, sourceRate) + 1;
}

SFileHandle* SFileOpenNested(const char* name, uint32_t rate, uint32_t bits, uint32_t channels, int32_t start,
                             int32_t end, GFileCallback callback, SFileHandle* parent) {
  // Entries get no track, raw format or byte skip. The parent sets the new handle's depth and its
  // link up the chain of lists.
  return OpenAt({name ? name : "", rate, bits, channels, start, end, 0, 0, 0, callback}, parent);
}

extern "C" SFileHandle* ZEL_STDCALL SFileOpen(const char* name, uint32_t rate, uint32_t bits, uint32_t channels,
                                              int32_t start, int32_t end, uint32_t track, uint32_t rawFormat,
                                              uint32_t skipLow, uint32_t skipHigh, GFileCallback callback) {
  return OpenAt({name ? name : "", rate, bits, channels, start, end, track, rawFormat, Bytes64(skipLow, skipHigh),
                 callback},
                nullptr);
}
