// The reader of a list or sequence input: one entry at a time is open as
// the nested handle and gives the list its frames, already scaled and
// filtered by the entry's own chain; the list only crops. The skip to the
// first frame of the list's range goes over whole entries first.
#include <algorithm>
#include <cstring>

#include "media/input/gfile_fetch.h"
#include "media/input/gfile_internal.h"
#include "media/input/gfile_layout.h"
#include "media/input/list_file_reader.h"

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
GFileHandle* OpenAtRangeStart(GFileHandle* h) {
  uint32_t remaining = h->firstFrameIndex;
  uint32_t first = 0;
  char name[kGFileLineBytes];
  for (;;) {
    GFileHandle* e = OpenNext(h, 0, &first);
    if (e && remaining >= e->outputFrameCount && h->loopCounter > 0) {
      // The plays of a looped line that the skip passes whole are counted,
      // not opened; the play it ends in is this entry again.
      const uint64_t plays = uint64_t(h->loopCounter) + 1;
      const uint64_t whole = std::min<uint64_t>(remaining / e->outputFrameCount, plays);
      remaining -= uint32_t(whole * e->outputFrameCount);
      h->loopCounter = int32_t(whole < plays ? plays - whole - 1 : 0);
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
      const uint32_t last = e->firstFrameIndex + e->frameCount;
      GFileClose(e);
      return GFileOpenListEntry(h, name, (first ? first : 1) + sourceFrames, last);
    }
    remaining -= e->outputFrameCount;
    GFileClose(e);
  }
}

}  // namespace

bool GFileFetchList(GFileHandle* h, const GFileFilterValues& v) {
  if (h->nested && h->nested->done) {
    GFileClose(h->nested);
    h->nested = nullptr;
  }
  bool changed = !h->firstFetchDone;
  if (!h->nested) {
    uint32_t first = 0;
    h->nested = h->firstFetchDone ? OpenNext(h, 0, &first) : OpenAtRangeStart(h);
    changed = true;
  }
  GFileHandle* e = h->nested;
  if (!e) {
    GFileKeepOutputFrame(h);
    return false;
  }
  // The list's crop against this entry's size.
  const GFileCropAxis x = GFileCrop(h->cropXAsked, h->outputWidth, e->scaledWidth);
  const GFileCropAxis y = GFileCrop(h->cropYAsked, h->outputHeight, e->scaledHeight);
  h->cropX = e->cropX = x.position;
  h->cropY = e->cropY = y.position;
  h->cropWidthUsed = e->cropWidthUsed = x.used;
  h->cropHeightUsed = e->cropHeightUsed = y.used;
  h->beyondRight = x.beyond;
  h->beyondBottom = y.beyond;
  h->leftOffset = x.before;
  h->topOffset = y.before;

  changed |= GFileStepFrame(e, v);
  if (e->frameInOutput || !e->currentRows) {
    GFileKeepOutputFrame(h);
    return changed;
  }
  h->frameInOutput = 0;
  h->currentRows = e->currentRows;
  h->sourcePitch = e->sourcePitch;
  h->currentDepth = e->currentDepth;
  h->sourceRow = e->sourceRow;
  h->frameBytes = e->frameBytes;
  if (changed) std::memcpy(h->inputPalette, e->inputPalette, 768);
  return changed;
}
