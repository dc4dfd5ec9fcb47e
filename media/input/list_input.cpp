// The list and sequence input: a list file (".lst") or a numbered-sequence
// name (one holding a '?'), chosen by its name before any probe. The open
// opens every entry once to sum up the frames and take the largest size;
// the fetch then has one entry at a time open as the nested handle, which
// gives the list its frames already scaled and filtered by the entry's own
// chain: the list only crops. The entries give their frames at the play
// rate, and the list steps them to the output rate as one file is stepped;
// only entries of different rates of their own, with an output rate asked,
// step themselves, each from its own rate.
// The skip to the first frame of the list's range goes over whole entries
// first.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "media/input/gfile_layout.h"
#include "media/input/gfile_reader.h"
#include "media/input/list_file_reader.h"
#include "util/zel_file.h"

namespace {

// The next entry of the series (past the end marker: the first again).
GFileHandle* OpenNext(GFileHandle* h, uint32_t skip, uint32_t* firstOut) {
  char name[kGFileLineBytes];
  uint32_t first = 0, last = 0;
  ListFileNextName(name, h, &first, &last);
  if (!name[0]) ListFileNextName(name, h, &first, &last);
  if (!name[0]) return nullptr;
  *firstOut = first;
  const uint32_t start = (first ? first : 1) + skip;
  return GFileOpenListEntry(h, name, skip ? start : first, last);
}

// The entry that holds the list's first frame, opened at that frame.
GFileHandle* OpenAtRangeStart(GFileHandle* h, ListInput& list) {
  uint32_t remaining = h->internals->firstFrameIndex;
  uint32_t first = 0;
  char name[kGFileLineBytes];
  for (;;) {
    GFileHandle* e = OpenNext(h, 0, &first);
    if (e && remaining >= e->outputFrameCount && list.walk.loopCounter > 0) {
      // The plays of a looped line that the skip passes whole are counted,
      // not opened; the play it ends in is this entry again.
      const uint64_t plays = uint64_t(list.walk.loopCounter) + 1;
      const uint64_t whole = std::min<uint64_t>(remaining / e->outputFrameCount, plays);
      remaining -= uint32_t(whole * e->outputFrameCount);
      list.walk.loopCounter = int32_t(whole < plays ? plays - whole - 1 : 0);
      if (whole == plays) {
        GFileClose(e);
        continue;
      }
    }
    if (!e || remaining < e->outputFrameCount) {
      if (!e || remaining == 0) return e;
      // Reopen the entry at its frame that the remaining output frames
      // reach (entries count their range in source frames).
      const uint32_t sourceFrames =
          GFileOutputFrames(remaining, e->playRateNum, e->playRateDen, e->outRateNum, e->outRateDen);
      std::memcpy(name, e->name, kGFileNameBytes);
      const uint32_t last = e->internals->firstFrameIndex + e->frameCount;
      GFileClose(e);
      return GFileOpenListEntry(h, name, (first ? first : 1) + sourceFrames, last);
    }
    remaining -= e->outputFrameCount;
    GFileClose(e);
  }
}

bool Read(GFileHandle* h, void* state, const GFileFilterValues& v) {
  ListInput& list = *static_cast<ListInput*>(state);
  GFileInternals& in = *h->internals;
  if (list.nested && list.nested->internals->done) {
    GFileClose(list.nested);
    list.nested = nullptr;
  }
  bool changed = !in.firstFetchDone;
  if (!list.nested) {
    uint32_t first = 0;
    list.nested = in.firstFetchDone ? OpenNext(h, 0, &first) : OpenAtRangeStart(h, list);
    changed = true;
  }
  GFileHandle* e = list.nested;
  if (!e) {
    GFileKeepOutputFrame(h);
    return false;
  }
  // The list's crop against this entry's size.
  GFileInternals& entry = *e->internals;
  const GFileCropAxis x = GFileCrop(in.cropXAsked, h->outputWidth, e->scaledWidth);
  const GFileCropAxis y = GFileCrop(in.cropYAsked, h->outputHeight, e->scaledHeight);
  in.cropX = entry.cropX = x.position;
  in.cropY = entry.cropY = y.position;
  in.cropWidthUsed = entry.cropWidthUsed = x.used;
  in.cropHeightUsed = entry.cropHeightUsed = y.used;
  in.beyondRight = x.beyond;
  in.beyondBottom = y.beyond;
  in.leftOffset = x.before;
  in.topOffset = y.before;

  changed |= GFileStepFrame(e, v);
  if (entry.frameInOutput || !e->currentRows) {
    GFileKeepOutputFrame(h);
    return changed;
  }
  in.frameInOutput = 0;
  h->currentRows = e->currentRows;
  in.sourcePitch = entry.sourcePitch;
  h->currentDepth = e->currentDepth;
  in.sourceRow = entry.sourceRow;
  h->frameBytes = e->frameBytes;
  if (changed) std::memcpy(in.inputPalette, entry.inputPalette, 768);
  return changed;
}

void Reset(GFileHandle*, void* state) {
  ListInput& list = *static_cast<ListInput*>(state);
  ListFileRewind(list);
  if (list.nested) GFileClose(list.nested);
  list.nested = nullptr;
}

void Close(GFileHandle*, void* state) {
  auto* list = static_cast<ListInput*>(state);
  if (list->walk.listFile) ZELFileClose(list->walk.listFile);
  if (list->nested) GFileRelease(list->nested);
  GFileFreeState(list);
}

// Opens every entry once: the frames of the series (at the rate the
// entries give them) and its largest size into h. *mixedRates tells whether
// the entries' own rates differ. False when an entry fails to open.
bool SumEntries(GFileHandle* h, ListInput& list, uint64_t* frames, bool* mixedRates) {
  GFileInternals& in = *h->internals;
  uint32_t firstNum = 0, firstDen = 1;
  *mixedRates = false;
  for (;;) {
    char entry[kGFileLineBytes];
    uint32_t first = 0, last = 0;
    ListFileNextName(entry, h, &first, &last);
    char line[kGFileLineBytes + 32];
    std::snprintf(line, sizeof line, "Opening %s...", entry);
    GFileReport(in.callback, GFileMessage::Progress, line);
    if (!entry[0]) return true;
    GFileHandle* e = GFileOpenListEntry(h, entry, first, last);
    if (!e) return false;
    // The repeats of a looped line are counted, not opened one by one.
    const uint64_t plays = 1 + uint64_t(list.walk.loopCounter > 0 ? list.walk.loopCounter : 0);
    list.walk.loopCounter = 0;
    if (e->frameDepth > h->sourceDepth) h->sourceDepth = e->frameDepth;
    if (e->scaledWidth > h->sourceWidth) h->sourceWidth = e->scaledWidth;
    if (e->scaledHeight > h->sourceHeight) h->sourceHeight = e->scaledHeight;
    if (!h->sourceRateNum) {
      h->sourceRateNum = e->outRateNum;
      h->sourceRateDen = e->outRateDen;
      firstNum = e->playRateNum;
      firstDen = e->playRateDen;
    } else if (uint64_t(e->playRateNum) * firstDen != uint64_t(firstNum) * e->playRateDen) {
      *mixedRates = true;
    }
    h->hasSound |= e->hasSound;
    h->hasAlpha |= e->hasAlpha;
    *frames += uint64_t(e->outputFrameCount) * plays;
    h->fileSize += e->fileSize;
    GFileClose(e);
    // A series without end (a sequence to 0x3FFFFFFF of existing files) is
    // held to what the frame counters can count.
    if (*frames >= 0xFFFFFFFFull) return true;
  }
}

}  // namespace

const GFileReader kGFileListReader{.read = Read, .reset = Reset, .close = Close, .framesFromEntries = true};

bool GFileIsSeriesName(const char* name) {
  return std::strchr(name, '?') != nullptr || GFileHasExtension(name, ".lst");
}

bool GFileOpenSeries(GFileHandle* h) {
  GFileInternals& in = *h->internals;
  auto* list = GFileNewState<ListInput>();
  if (!list) {
    GFileReportOpenError(in.callback, h->name);
    return false;
  }
  GFileUseReader(h, kGFileListReader, list);
  // A bare sequence name is its own series; a list file is read line by line.
  if (!std::strchr(h->name, '?')) {
    list->walk.listFile = ZELFileOpen(4096, h->name, kZELFileOpenRead);
    if (!list->walk.listFile) {
      GFileReportOpenError(in.callback, h->name);
      return false;
    }
  }
  // The series reports its own failures from here on (no frames, an entry
  // that fails). The entries scale and halve themselves (entryFlags); the
  // list only crops.
  uint64_t frames = 0;
  bool mixedRates = false;
  if (!SumEntries(h, *list, &frames, &mixedRates)) return false;
  if (mixedRates && !in.playRateNumAsked && in.outRateNumAsked) {
    // Entries of different rates of their own, with an output rate asked:
    // stepped as one series from the first entry's rate, the others would
    // play too fast or too slow. Each entry steps itself from its own rate
    // instead, and the list takes their frames one for one.
    list->entriesStepThemselves = 1;
    ListFileRewind(*list);
    h->sourceRateNum = h->sourceRateDen = 0;
    h->fileSize = 0;
    frames = 0;
    if (!SumEntries(h, *list, &frames, &mixedRates)) return false;
  }
  if (list->walk.lineRefused) return false;
  if (frames == 0) {
    GFileReport(in.callback, GFileMessage::Error, "No files in the list file.");
    return false;
  }
  h->totalFrames = frames > 0xFFFFFFFEull ? 0xFFFFFFFEu : uint32_t(frames);
  h->kind = kGFileList;
  std::snprintf(h->kindText, sizeof h->kindText, "%s", "List");
  in.deinterlaceMode = 0;
  ListFileRewind(*list);
  return true;
}
