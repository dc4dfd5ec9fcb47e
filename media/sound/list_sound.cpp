// The list kind: list files and numbered sequences as one sound input. The
// next entry of a list file or sequence name (the list rules of the
// graphics input, with the sound's start and end), the sum of the entries
// at open, and reading through one nested handle per entry in turn. The
// entries give their sound in the list's output format, which the list
// hands on as it is; its state is the handle's list fields.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "media/input/gfile_probe.h"
#include "media/sound/sfile_internal.h"
#include "util/zel_file.h"
#include "util/zel_text.h"

namespace {

constexpr uint32_t kListLineBytes = 128;
constexpr uint32_t kSequenceLast = 0x3FFFFFFF;

// The template with the decimal digits of value in its '?' places, from
// the right; digits left over go in at the leftmost '?', so the number is
// never cut. False when the name does not fit.
bool FillDigits(uint32_t value, char* out, uint32_t size, const char* pattern) {
  const size_t n = std::strlen(pattern);
  size_t leftmost = n;
  for (size_t i = 0; i < n; ++i)
    if (pattern[i] == '?') {
      leftmost = i;
      break;
    }
  char digits[16];
  int count = 0;
  char work[kSFileLineBytes];
  if (n >= sizeof work) return false;
  std::memcpy(work, pattern, n + 1);
  for (size_t i = n; i-- > 0;) {
    if (work[i] != '?') continue;
    work[i] = char('0' + value % 10);
    value /= 10;
  }
  while (value) {
    digits[count++] = char('0' + value % 10);
    value /= 10;
  }
  if (n + size_t(count) >= size) return false;
  // The extra digits, highest first, before the leftmost place.
  size_t at = 0;
  for (size_t i = 0; i < leftmost; ++i) out[at++] = work[i];
  while (count) out[at++] = digits[--count];
  for (size_t i = leftmost; i <= n; ++i) out[at++] = work[i];
  return true;
}

int32_t Negated(int32_t v) { return v == INT32_MIN ? INT32_MAX : -v; }

bool EmitMember(SFileHandle* h, char* name) {
  uint32_t value = 0;
  if (!ListSequenceNext(&h->sequence, &value)) return false;
  h->sequenceMember = 1;
  if (!FillDigits(value, name, kSFileLineBytes, h->sequenceTemplate)) name[0] = 0;
  return true;
}

// A line with a switch no reader knows ends the series, as an unknown
// switch stops a tool's command line.
bool RefuseUnknownSwitch(SFileHandle* h, const char* line) {
  char found[64];
  if (!ListLineUnknownSwitch(line, found, sizeof found)) return false;
  char text[400];
  ListLineUnknownSwitchText(line, found, text, sizeof text);
  SFileReport(h->callback, GFileMessage::Error, text);
  h->listLineRefused = 1;
  return true;
}

}  // namespace

bool SFileListNextName(SFileHandle* h, char* name, int32_t* start, int32_t* end) {
  *start = *end = 0;
  name[0] = 0;
  h->sequenceMember = 0;
  if (h->loopCounter > 0) {
    --h->loopCounter;
    std::snprintf(name, kSFileLineBytes, "%s", h->rememberedLine);
    *start = h->rememberedStart;
    *end = h->rememberedEnd;
    return true;
  }
  if (h->listLineRefused) return false;
  if (EmitMember(h, name)) return true;
  for (;;) {
    char line[kSFileLineBytes];
    if (h->listFile) {
      if (ZELFileAtEnd(h->listFile)) {
        // The end marker; the next call starts over.
        ZELFileSetPos(h->listFile, 0);
        return false;
      }
      ZELFileGetLine(h->listFile, line, kListLineBytes);
    } else {
      std::snprintf(line, sizeof line, "%s", h->name);
    }
    const int32_t s = ListLineTakeSwitch(line, 'S', 0);
    const int32_t e = ListLineTakeSwitch(line, 'E', 0);
    uint32_t repeats = ListLineRepeats(ListLineTakeSwitch(line, 'L', 0));
    TrimL(line);
    Trim(line);
    if (line[0] == '#') {
      line[0] = 0;
      repeats = 0;
    }
    if (RefuseUnknownSwitch(h, line)) return false;
    if (std::strchr(line, '?')) {
      // A repeat count means nothing on a sequence line: its members play once.
      h->loopCounter = 0;
      if (!h->listFile && h->sequence.started) {
        // A bare sequence name ends after its members; the next call starts over.
        h->sequence.started = 0;
        return false;
      }
      // Members count from 1 (or /S) up to /E, or to the end of the numbers.
      ListSequenceStart(&h->sequence, line, s > 0 ? uint32_t(s) : 1, e > 0 ? uint32_t(e) : kSequenceLast);
      h->sequence.started = 1;
      // A template that does not fit makes no names: the series ends there.
      const size_t length = std::strlen(line);
      if (length < sizeof h->sequenceTemplate) std::memcpy(h->sequenceTemplate, line, length + 1);
      else h->sequenceTemplate[0] = 0;
      return EmitMember(h, name);
    }
    if (line[0] == 0) {
      if (!h->listFile) return false;
      continue;
    }
    h->loopCounter = int32_t(repeats);
    *start = Negated(s);
    *end = Negated(e);
    std::snprintf(name, kSFileLineBytes, "%s", line);
    if (h->loopCounter > 0) {
      std::snprintf(h->rememberedLine, sizeof h->rememberedLine, "%s", line);
      h->rememberedStart = *start;
      h->rememberedEnd = *end;
    }
    return false;
  }
}

namespace {

// An entry that failed to open takes the rest of its run with it: the
// following members of its sequence, the repeats of its line.
void SkipRun(SFileHandle* h) {
  if (h->sequenceMember) h->sequence.running = 0;
  h->loopCounter = 0;
}

uint64_t EntryBytes(const SFileHandle* e) {
  if (!e->sourceFrameBytes) return e->total;  // a list: already in its output format
  return SFileOutputFrames(e->total / e->sourceFrameBytes, e->sourceRate, e->outRate) * e->outFrameBytes;
}

uint64_t AddSat(uint64_t a, uint64_t b) { return a > ~0ull - b ? ~0ull : a + b; }
uint64_t MulSat(uint64_t a, uint64_t b) { return b && a > ~0ull / b ? ~0ull : a * b; }

void Rewind(SFileHandle* h) {
  if (h->listFile) ZELFileSetPos(h->listFile, 0);
  ListSequenceStop(&h->sequence);
  h->loopCounter = 0;
  h->sequenceMember = 0;
}

SFileHandle* OpenEntry(SFileHandle* h, const char* name, int32_t s, int32_t e, GFileCallback callback) {
  return SFileOpenNested(name, h->outRate, h->outBits, h->outChannels, s, e, callback, h);
}

// Sums up the list's entries and sets its output format, start and end;
// false after the message.
bool OpenList(SFileHandle* h, int32_t start, int32_t end) {
  h->kind = kSFileList;
  std::snprintf(h->kindText, sizeof h->kindText, "List");
  uint64_t total = 0;
  bool first = true;
  for (;;) {
    char name[kSFileLineBytes];
    int32_t s, e;
    SFileListNextName(h, name, &s, &e);
    if (!name[0]) break;
    SFileHandle* entry = OpenEntry(h, name, s, e, h->callback);
    if (!entry) {
      SkipRun(h);
      continue;
    }
    if (first) {
      if (!h->outRate) h->outRate = entry->outRate;
      if (!h->outBits) h->outBits = entry->outBits;
      if (!h->outChannels) h->outChannels = entry->outChannels;
      first = false;
    }
    // The repeats of a looped line count as often as they play.
    const uint64_t repeats = 1 + uint64_t(h->loopCounter > 0 ? h->loopCounter : 0);
    h->loopCounter = 0;
    total = AddSat(total, MulSat(EntryBytes(entry), repeats));
    SFileRelease(entry);
  }
  Rewind(h);
  if (h->listLineRefused) return false;
  if (total == 0) {
    SFileReport(h->callback, GFileMessage::Error, kSFileNoListFiles);
    return false;
  }
  h->outFrameBytes = h->outChannels * h->outBits / 8;
  h->sourceRate = h->outRate;
  h->sourceBits = h->outBits;
  h->sourceChannels = h->outChannels;
  h->sourceFrameBytes = h->outFrameBytes;
  h->total = total - total % h->outFrameBytes;

  // Lists have no frame rate: start and end are milliseconds either way.
  const uint64_t startMs = uint64_t(start < 0 ? -int64_t(start) : start);
  const uint64_t skip = SFileSourceBytesOfMs(h, startMs);
  if (skip >= h->total) {
    h->total = 0;
  } else {
    h->total -= skip;
    h->startSkipSaved = skip;
  }
  if (end) {
    const uint64_t endMs = uint64_t(end < 0 ? -int64_t(end) : end);
    if (endMs >= startMs) {
      const uint64_t most = SFileSourceBytesOfMs(h, endMs - startMs);
      if (most < h->total) h->total = most;
    }
  }
  h->listDrop = h->startSkipSaved;
  h->remaining = h->total;
  h->atEnd = h->total == 0 ? 1 : 0;
  return true;
}

uint32_t ListGet(SFileHandle* h, uint8_t* out, uint32_t bytes) {
  uint32_t limit = bytes;
  if (h->remaining < limit) limit = uint32_t(h->remaining);
  limit -= limit % h->outFrameBytes;
  uint32_t delivered = 0;
  while (delivered < limit && !h->inputEnded) {
    if (!h->nested) {
      char name[kSFileLineBytes];
      int32_t s, e;
      SFileListNextName(h, name, &s, &e);
      if (!name[0]) {
        h->inputEnded = 1;
        break;
      }
      SFileHandle* entry = OpenEntry(h, name, s, e, nullptr);
      if (!entry) {
        SkipRun(h);
        continue;
      }
      // The start drops whole entries while they fit in it.
      const uint64_t bytesOfEntry = EntryBytes(entry);
      if (h->listDrop && bytesOfEntry <= h->listDrop) {
        // The repeats of a looped line that the start passes whole are
        // counted, not opened one by one.
        const uint64_t plays = 1 + uint64_t(h->loopCounter > 0 ? h->loopCounter : 0);
        const uint64_t whole = bytesOfEntry ? std::min<uint64_t>(h->listDrop / bytesOfEntry, plays) : plays;
        h->listDrop -= whole * bytesOfEntry;
        if (whole == plays) {
          h->loopCounter = 0;
          SFileRelease(entry);
          continue;
        }
        // The start ends inside a later play: this entry again, at its start.
        h->loopCounter = int32_t(plays - whole - 1);
      }
      h->nested = entry;
    }
    // The rest of the start inside this entry, read and let go.
    while (h->listDrop) {
      uint8_t scrap[4096];
      const uint32_t room = sizeof scrap - sizeof scrap % h->outFrameBytes;
      const uint32_t want = h->listDrop < room ? uint32_t(h->listDrop) : room;
      const uint32_t dropped = SFileGet(h->nested, scrap, want);
      if (!dropped) break;
      h->listDrop -= dropped;
    }
    const uint32_t got = h->listDrop ? 0 : SFileGet(h->nested, out + delivered, limit - delivered);
    if (!got) {
      SFileRelease(h->nested);
      h->nested = nullptr;
      continue;
    }
    delivered += got;
  }
  h->remaining -= delivered;
  if (h->remaining == 0 || h->inputEnded) h->atEnd = 1;
  return delivered;
}

// True when one of the lists the entry is inside has its name.
bool InsideItself(const SFileHandle* parent, const char* name) {
  for (; parent; parent = parent->listParent)
    if (CompareNoCase(parent->name, name) == 0) return true;
  return false;
}

// List files by their extension, sequences by the '?' places in the name.
SFileProbe Probe(SFileHandle* h, const SFileOpenRequest& request) {
  const char* name = request.name;
  const bool sequence = std::strchr(name, '?') != nullptr;
  if (!sequence && !GFileHasExtension(name, ".lst")) return SFileProbe::Declined;
  if (h->listDepth >= kSFileMaxListDepth || InsideItself(h->listParent, name)) {
    SFileReport(request.callback, GFileMessage::Error, kSFileOpenError);
    return SFileProbe::Refused;
  }
  std::snprintf(h->name, sizeof h->name, "%s", name);
  if (!SFileAttach<SFileReaderState>(h, &kSFileListSound)) return SFileNoMemory(request.callback);
  if (!sequence) {
    h->listFile = ZELFileOpen(4096, name, kZELFileOpenRead);
    if (!h->listFile) {
      SFileReport(request.callback, GFileMessage::Error, kSFileOpenError);
      return SFileProbe::Refused;
    }
  }
  h->outRate = request.rate;
  h->outBits = (request.bits == 8 || request.bits == 16) ? request.bits : 0;
  h->outChannels = (request.channels == 1 || request.channels == 2) ? request.channels : 0;
  return OpenList(h, request.start, request.end) ? SFileProbe::Opened : SFileProbe::Refused;
}

uint32_t Read(SFileReaderState* s, uint8_t* out, uint32_t bytes) { return ListGet(s->h, out, bytes); }

bool Reset(SFileReaderState* s) {
  SFileHandle* h = s->h;
  Rewind(h);
  h->listDrop = h->startSkipSaved;
  if (h->nested) SFileRelease(h->nested);
  h->nested = nullptr;
  return true;
}

void Close(SFileReaderState* s) {
  SFileHandle* h = s->h;
  if (h->listFile) ZELFileClose(h->listFile);
  h->listFile = nullptr;
  if (h->nested) SFileRelease(h->nested);
  h->nested = nullptr;
}

}  // namespace

const SFileReader kSFileListSound{&Probe, nullptr, nullptr, &Read, &Reset, &Close, true};
