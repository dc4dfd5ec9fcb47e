// The list kind: list files and numbered sequences as one sound input. The
// next entry of a list file or sequence name (the walk of the graphics
// input's series, with the sound's start and end), the sum of the entries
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

bool SFileListNextName(SFileHandle* h, char* name, int32_t* start, int32_t* end) {
  ListRange range;
  const ListStep step = ListWalkNext(h->walk, h->name, h->callback, name, &range);
  h->sequenceMember = step == ListStep::Member ? 1 : 0;
  ListRangeAsSoundTimes(range, start, end);
  return step == ListStep::Member || step == ListStep::Repeat;
}

namespace {

// An entry that failed to open takes the rest of its run with it: the
// following members of its sequence, the repeats of its line.
void SkipRun(SFileHandle* h) {
  if (h->sequenceMember) h->walk.sequence.running = 0;
  h->walk.loopCounter = 0;
}

uint64_t EntryBytes(const SFileHandle* e) {
  if (!e->sourceFrameBytes) return e->total;  // a list: already in its output format
  return SFileOutputFrames(e->total / e->sourceFrameBytes, e->sourceRate, e->outRate) * e->outFrameBytes;
}

uint64_t AddSat(uint64_t a, uint64_t b) { return a > ~0ull - b ? ~0ull : a + b; }
uint64_t MulSat(uint64_t a, uint64_t b) { return b && a > ~0ull / b ? ~0ull : a * b; }

void Rewind(SFileHandle* h) {
  ListWalkRewind(h->walk);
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
    char name[kGFileLineBytes];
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
    const uint64_t repeats = 1 + uint64_t(h->walk.loopCounter > 0 ? h->walk.loopCounter : 0);
    h->walk.loopCounter = 0;
    total = AddSat(total, MulSat(EntryBytes(entry), repeats));
    SFileRelease(entry);
  }
  Rewind(h);
  if (h->walk.lineRefused) return false;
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
      char name[kGFileLineBytes];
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
        const uint64_t plays = 1 + uint64_t(h->walk.loopCounter > 0 ? h->walk.loopCounter : 0);
        const uint64_t whole = bytesOfEntry ? std::min<uint64_t>(h->listDrop / bytesOfEntry, plays) : plays;
        h->listDrop -= whole * bytesOfEntry;
        if (whole == plays) {
          h->walk.loopCounter = 0;
          SFileRelease(entry);
          continue;
        }
        // The start ends inside a later play: this entry again, at its start.
        h->walk.loopCounter = int32_t(plays - whole - 1);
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
    h->walk.listFile = ZELFileOpen(4096, name, kZELFileOpenRead);
    if (!h->walk.listFile) {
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
  if (h->walk.listFile) ZELFileClose(h->walk.listFile);
  h->walk.listFile = nullptr;
  if (h->nested) SFileRelease(h->nested);
  h->nested = nullptr;
}

}  // namespace

const SFileReader kSFileListSound{&Probe, nullptr, nullptr, &Read, &Reset, &Close, true};
