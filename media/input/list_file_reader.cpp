// The list and sequence reader, and the open of a list or sequence input,
// which opens every entry once to sum up the frames and take the largest
// size.
#include "media/input/list_file_reader.h"

#include <cstdio>
#include <cstring>

#include "media/input/gfile_internal.h"
#include "util/zel_file.h"
#include "util/zel_switches.h"
#include "util/zel_text.h"

namespace {

constexpr uint32_t kNoLast = 0x3FFFFFFF;

// One line of the list file into line (kGFileLineBytes); a longer line is
// read to its end and reported, and what fits is kept (it names no file the
// open can find, so the entry fails with its name shown).
void ReadListLine(GFileHandle* h, char* line) {
  ZELFileGetLine(h->listFile, line, kGFileLineBytes);
  const size_t length = std::strlen(line);
  if (length + 1 < kGFileLineBytes) return;
  char rest[256];
  bool more = true;
  while (more && !ZELFileAtEnd(h->listFile)) {
    // Whatever is left of the line, up to its end of line.
    uint8_t c = 0;
    if (ZELFileGet(h->listFile, &c, 1) == 0 || c == '\n') more = false;
  }
  std::snprintf(rest, sizeof rest, "A line of the list file is too long: %.60s...", line);
  GFileReport(h->callback, GFileMessage::Error, rest);
}

bool EmitMember(char* name, GFileHandle* h) {
  uint32_t value = 0;
  if (!ListSequenceNext(&h->sequence, &value)) return false;
  if (!SequenceFillDigits(value, name, h->sequenceTemplate)) {
    // The name can't be made: the entry fails with its template shown.
    std::snprintf(name, kGFileLineBytes, "%s", h->sequenceTemplate);
  }
  return true;
}

// A line with a switch no reader knows ends the series, as an unknown
// switch stops a tool's command line.
bool RefuseUnknownSwitch(GFileHandle* h, const char* line) {
  char found[64];
  if (!ListLineUnknownSwitch(line, found, sizeof found)) return false;
  char text[400];
  ListLineUnknownSwitchText(line, found, text, sizeof text);
  GFileReport(h->callback, GFileMessage::Error, text);
  h->listLineRefused = 1;
  return true;
}

}  // namespace

bool SequenceFillDigits(uint32_t value, char* out, const char* pattern, uint32_t outSize) {
  const size_t length = std::strlen(pattern);
  if (outSize == 0) return false;
  out[0] = 0;
  if (length + 1 > outSize) return false;
  std::memcpy(out, pattern, length + 1);
  size_t leftmost = length;
  for (size_t i = length; i-- > 0;) {
    if (pattern[i] != '?') continue;
    out[i] = char('0' + value % 10);
    value /= 10;
    leftmost = i;
  }
  if (value == 0 || leftmost == length) return true;
  char extra[16];
  const int digits = std::snprintf(extra, sizeof extra, "%u", value);
  if (length + size_t(digits) + 1 > outSize) {
    out[0] = 0;
    return false;
  }
  std::memmove(out + leftmost + digits, out + leftmost, length - leftmost + 1);
  std::memcpy(out + leftmost, extra, size_t(digits));
  return true;
}

void ListFileRewind(GFileHandle* h) {
  if (h->listFile) ZELFileSetPos(h->listFile, 0);
  ListSequenceStop(&h->sequence);
  h->loopCounter = 0;
}

bool ListFileNextName(char* name, GFileHandle* h, uint32_t* first, uint32_t* last) {
  *first = 0;
  *last = 0;
  name[0] = 0;
  const int32_t loops = h->loopCounter;
  h->loopCounter = loops > 0 ? loops - 1 : 0;
  if (loops > 0) {
    std::snprintf(name, kGFileLineBytes, "%s", h->rememberedLine);
    *first = h->rememberedFirst;
    *last = h->rememberedLast;
    return true;
  }
  if (h->listLineRefused) return false;
  if (EmitMember(name, h)) return true;

  for (;;) {
    char line[kGFileLineBytes];
    if (h->listFile) ReadListLine(h, line);
    else std::snprintf(line, sizeof line, "%s", h->name);
    uint32_t from = uint32_t(GetSwitchNum(line, 'S', 1));
    uint32_t to = uint32_t(GetSwitchNum(line, 'E', int32_t(kNoLast)));
    uint32_t repeats = ListLineRepeats(GetSwitchNum(line, 'L', 0));
    Trim(line);
    TrimL(line);
    if (line[0] == '#') {
      line[0] = 0;
      repeats = 0;
    }
    if (RefuseUnknownSwitch(h, line)) return false;

    if (std::strchr(line, '?')) {
      // A repeat of a whole sequence is not kept: the line plays once.
      h->loopCounter = 0;
      if (!h->listFile && h->sequence.started) {
        // A bare sequence name ends after its members; the next call starts over.
        h->sequence.started = 0;
        return false;
      }
      ListSequenceStart(&h->sequence, line, from, to);
      h->sequence.started = 1;
      std::snprintf(h->sequenceTemplate, sizeof h->sequenceTemplate, "%s", line);
      return EmitMember(name, h);
    }

    if (from == 1 && to == kNoLast) from = to = 0;
    if (!line[0] && h->listFile) {
      if (!ZELFileAtEnd(h->listFile)) continue;
      ZELFileSetPos(h->listFile, 0);
      h->loopCounter = 0;
      return false;
    }
    h->loopCounter = int32_t(repeats);
    if (h->loopCounter > 0) {
      std::snprintf(h->rememberedLine, sizeof h->rememberedLine, "%s", line);
      h->rememberedFirst = from;
      h->rememberedLast = to;
    }
    std::snprintf(name, kGFileLineBytes, "%s", line);
    *first = from;
    *last = to;
    return false;
  }
}

GFileHandle* GFileOpenListEntry(GFileHandle* h, const char* name, uint32_t first, uint32_t last) {
  if (std::strlen(name) >= kGFileNameBytes) {
    GFileReportOpenError(h->callback, name);
    return nullptr;
  }
  return GFileOpen(name, h->entryFlags, h->playRateNumAsked, h->playRateDenAsked, h->outRateNumAsked,
                   h->outRateDenAsked, h->scaleWidthAsked, h->scaleHeightAsked, 0, 0, 0, 0, first, last, 0x10000, 0,
                   256, 0, 0, 2, nullptr, "", h->callback);
}

bool GFileOpenSeries(GFileHandle* h) {
  // The entries scale and halve themselves (h->entryFlags); the list only crops.
  uint64_t frames = 0;
  for (;;) {
    char entry[kGFileLineBytes];
    uint32_t first = 0, last = 0;
    ListFileNextName(entry, h, &first, &last);
    char line[kGFileLineBytes + 32];
    std::snprintf(line, sizeof line, "Opening %s...", entry);
    GFileReport(h->callback, GFileMessage::Progress, line);
    if (!entry[0]) break;
    GFileHandle* e = GFileOpenListEntry(h, entry, first, last);
    if (!e) return false;
    // The repeats of a looped line are counted, not opened one by one.
    const uint64_t plays = 1 + uint64_t(h->loopCounter > 0 ? h->loopCounter : 0);
    h->loopCounter = 0;
    if (e->frameDepth > h->sourceDepth) h->sourceDepth = e->frameDepth;
    if (e->scaledWidth > h->sourceWidth) h->sourceWidth = e->scaledWidth;
    if (e->scaledHeight > h->sourceHeight) h->sourceHeight = e->scaledHeight;
    if (!h->sourceRateNum) {
      h->sourceRateNum = e->outRateNum;
      h->sourceRateDen = e->outRateDen;
    }
    h->hasSound |= e->hasSound;
    h->hasAlpha |= e->hasAlpha;
    frames += uint64_t(e->outputFrameCount) * plays;
    h->fileSize += e->fileSize;
    GFileClose(e);
    // A series without end (a sequence to 0x3FFFFFFF of existing files) is
    // held to what the frame counters can count.
    if (frames >= 0xFFFFFFFFull) break;
  }
  if (h->listLineRefused) return false;
  if (frames == 0) {
    GFileReport(h->callback, GFileMessage::Error, "No files in the list file.");
    return false;
  }
  h->totalFrames = frames > 0xFFFFFFFEull ? 0xFFFFFFFEu : uint32_t(frames);
  h->kind = kGFileList;
  std::snprintf(h->kindText, sizeof h->kindText, "%s", "List");
  h->deinterlaceMode = 0;
  ListFileRewind(h);
  return true;
}
