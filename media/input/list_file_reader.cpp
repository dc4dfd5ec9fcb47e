// The list and sequence reader: the names of a list file's lines or of a
// sequence's members, with their frame ranges and repeats.
#include "media/input/list_file_reader.h"

#include <cstdio>
#include <cstring>

#include "media/input/gfile_reader.h"
#include "util/zel_file.h"
#include "util/zel_text.h"

namespace {

constexpr uint32_t kNoLast = 0x3FFFFFFF;

// One line of the list file into line (kGFileLineBytes); a longer line is
// read to its end and reported, and what fits is kept (it names no file the
// open can find, so the entry fails with its name shown).
void ReadListLine(GFileHandle* h, ListInput& list, char* line) {
  ZELFileGetLine(list.listFile, line, kGFileLineBytes);
  const size_t length = std::strlen(line);
  if (length + 1 < kGFileLineBytes) return;
  char rest[256];
  bool more = true;
  while (more && !ZELFileAtEnd(list.listFile)) {
    // Whatever is left of the line, up to its end of line.
    uint8_t c = 0;
    if (ZELFileGet(list.listFile, &c, 1) == 0 || c == '\n') more = false;
  }
  std::snprintf(rest, sizeof rest, "A line of the list file is too long: %.60s...", line);
  GFileReport(h->internals->callback, GFileMessage::Error, rest);
}

bool EmitMember(char* name, ListInput& list) {
  uint32_t value = 0;
  if (!ListSequenceNext(&list.sequence, &value)) return false;
  if (!SequenceFillDigits(value, name, list.sequenceTemplate)) {
    // The name can't be made: the entry fails with its template shown.
    std::snprintf(name, kGFileLineBytes, "%s", list.sequenceTemplate);
  }
  return true;
}

// A line with a switch no reader knows ends the series, as an unknown
// switch stops a tool's command line.
bool RefuseUnknownSwitch(GFileHandle* h, ListInput& list, const char* line) {
  char found[64];
  if (!ListLineUnknownSwitch(line, found, sizeof found)) return false;
  char text[400];
  ListLineUnknownSwitchText(line, found, text, sizeof text);
  GFileReport(h->internals->callback, GFileMessage::Error, text);
  list.lineRefused = 1;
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

void ListFileRewind(ListInput& list) {
  if (list.listFile) ZELFileSetPos(list.listFile, 0);
  ListSequenceStop(&list.sequence);
  list.loopCounter = 0;
}

bool ListFileNextName(char* name, GFileHandle* h, uint32_t* first, uint32_t* last) {
  *first = 0;
  *last = 0;
  name[0] = 0;
  ListInput& list = *GFileStateOf<ListInput>(h);
  const int32_t loops = list.loopCounter;
  list.loopCounter = loops > 0 ? loops - 1 : 0;
  if (loops > 0) {
    std::snprintf(name, kGFileLineBytes, "%s", list.rememberedLine);
    *first = list.rememberedFirst;
    *last = list.rememberedLast;
    return true;
  }
  if (list.lineRefused) return false;
  if (EmitMember(name, list)) return true;

  for (;;) {
    char line[kGFileLineBytes];
    if (list.listFile) ReadListLine(h, list, line);
    else std::snprintf(line, sizeof line, "%s", h->name);
    uint32_t from = uint32_t(ListLineTakeSwitch(line, 'S', 1));
    uint32_t to = uint32_t(ListLineTakeSwitch(line, 'E', int32_t(kNoLast)));
    uint32_t repeats = ListLineRepeats(ListLineTakeSwitch(line, 'L', 0));
    Trim(line);
    TrimL(line);
    if (line[0] == '#') {
      line[0] = 0;
      repeats = 0;
    }
    if (RefuseUnknownSwitch(h, list, line)) return false;

    if (std::strchr(line, '?')) {
      // A repeat of a whole sequence is not kept: the line plays once.
      list.loopCounter = 0;
      if (!list.listFile && list.sequence.started) {
        // A bare sequence name ends after its members; the next call starts over.
        list.sequence.started = 0;
        return false;
      }
      ListSequenceStart(&list.sequence, line, from, to);
      list.sequence.started = 1;
      std::snprintf(list.sequenceTemplate, sizeof list.sequenceTemplate, "%s", line);
      return EmitMember(name, list);
    }

    if (from == 1 && to == kNoLast) from = to = 0;
    if (!line[0] && list.listFile) {
      if (!ZELFileAtEnd(list.listFile)) continue;
      ZELFileSetPos(list.listFile, 0);
      list.loopCounter = 0;
      return false;
    }
    list.loopCounter = int32_t(repeats);
    if (list.loopCounter > 0) {
      std::snprintf(list.rememberedLine, sizeof list.rememberedLine, "%s", line);
      list.rememberedFirst = from;
      list.rememberedLast = to;
    }
    std::snprintf(name, kGFileLineBytes, "%s", line);
    *first = from;
    *last = to;
    return false;
  }
}

GFileHandle* GFileOpenListEntry(GFileHandle* h, const char* name, uint32_t first, uint32_t last) {
  const GFileInternals& in = *h->internals;
  if (std::strlen(name) >= kGFileNameBytes) {
    GFileReportOpenError(in.callback, name);
    return nullptr;
  }
  const bool stepsItself = GFileStateOf<ListInput>(h)->entriesStepThemselves != 0;
  return GFileOpen(name, in.entryFlags, in.playRateNumAsked, in.playRateDenAsked,
                   stepsItself ? in.outRateNumAsked : 0, stepsItself ? in.outRateDenAsked : 0, h->scaleWidthAsked,
                   h->scaleHeightAsked, 0, 0, 0, 0, first, last, 0x10000, 0, 256, 0, 0, 2, nullptr, "", in.callback);
}
