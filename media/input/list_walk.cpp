#include "media/input/list_walk.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "media/input/gfile_internal.h"
#include "util/zel_file.h"
#include "util/zel_text.h"

namespace {

// The last member, or frame, of a line without /E.
constexpr uint32_t kNoLast = 0x3FFFFFFF;

// One line of the list file into line (kGFileLineBytes); a longer line is
// read to its end and reported, and what fits is kept.
void ReadListLine(ZELFileHandle* file, GFileCallback callback, char* line) {
  ZELFileGetLine(file, line, kGFileLineBytes);
  const size_t length = std::strlen(line);
  if (length + 1 < kGFileLineBytes) return;
  char rest[256];
  bool more = true;
  while (more && !ZELFileAtEnd(file)) {
    // Whatever is left of the line, up to its end of line.
    uint8_t c = 0;
    if (ZELFileGet(file, &c, 1) == 0 || c == '\n') more = false;
  }
  std::snprintf(rest, sizeof rest, "A line of the list file is too long: %.60s...", line);
  GFileReport(callback, GFileMessage::Error, rest);
}

bool EmitMember(ListWalk& walk, char* name) {
  uint32_t value = 0;
  if (!ListSequenceNext(&walk.sequence, &value)) return false;
  if (!SequenceFillDigits(value, name, walk.sequenceTemplate)) {
    // The name can't be made: the entry fails with its template shown.
    std::snprintf(name, kGFileLineBytes, "%s", walk.sequenceTemplate);
  }
  return true;
}

// A line with a switch no reader knows ends the series, as an unknown
// switch stops a tool's command line.
bool RefuseUnknownSwitch(ListWalk& walk, GFileCallback callback, const char* line) {
  char found[64];
  if (!ListLineUnknownSwitch(line, found, sizeof found)) return false;
  char text[400];
  ListLineUnknownSwitchText(line, found, text, sizeof text);
  GFileReport(callback, GFileMessage::Error, text);
  walk.lineRefused = 1;
  return true;
}

int32_t Negated(int32_t v) { return v == INT32_MIN ? INT32_MAX : -v; }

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

void ListWalkRewind(ListWalk& walk) {
  if (walk.listFile) ZELFileSetPos(walk.listFile, 0);
  ListSequenceStop(&walk.sequence);
  walk.loopCounter = 0;
}

ListStep ListWalkNext(ListWalk& walk, const char* bareName, GFileCallback callback, char* name, ListRange* range) {
  *range = ListRange{0, 0};
  name[0] = 0;
  const int32_t loops = walk.loopCounter;
  walk.loopCounter = loops > 0 ? loops - 1 : 0;
  if (loops > 0) {
    std::snprintf(name, kGFileLineBytes, "%s", walk.rememberedLine);
    *range = ListRange{walk.rememberedStart, walk.rememberedEnd};
    return ListStep::Repeat;
  }
  if (walk.lineRefused) return ListStep::End;
  if (EmitMember(walk, name)) return ListStep::Member;

  for (;;) {
    char line[kGFileLineBytes];
    if (walk.listFile)
      ReadListLine(walk.listFile, callback, line);
    else
      std::snprintf(line, sizeof line, "%s", bareName);
    const int32_t start = ListLineTakeSwitch(line, 'S', 0);
    const int32_t end = ListLineTakeSwitch(line, 'E', 0);
    uint32_t repeats = ListLineRepeats(ListLineTakeSwitch(line, 'L', 0));
    Trim(line);
    if (line[0] == '#') {
      line[0] = 0;
      repeats = 0;
    }
    if (RefuseUnknownSwitch(walk, callback, line)) return ListStep::End;

    if (std::strchr(line, '?')) {
      // A repeat of a whole sequence is not kept: the line plays once.
      walk.loopCounter = 0;
      if (!walk.listFile && walk.sequence.started) {
        // A bare sequence name ends after its members; the next call starts over.
        walk.sequence.started = 0;
        return ListStep::End;
      }
      ListSequenceStart(&walk.sequence, line, start > 0 ? uint32_t(start) : 1, end > 0 ? uint32_t(end) : kNoLast);
      walk.sequence.started = 1;
      std::snprintf(walk.sequenceTemplate, sizeof walk.sequenceTemplate, "%s", line);
      return EmitMember(walk, name) ? ListStep::Member : ListStep::End;
    }

    if (!line[0]) {
      if (!walk.listFile) return ListStep::End;
      if (!ZELFileAtEnd(walk.listFile)) continue;
      // The end marker; the next call starts over.
      ZELFileSetPos(walk.listFile, 0);
      walk.loopCounter = 0;
      return ListStep::End;
    }
    walk.loopCounter = int32_t(repeats);
    if (walk.loopCounter > 0) {
      std::snprintf(walk.rememberedLine, sizeof walk.rememberedLine, "%s", line);
      walk.rememberedStart = start;
      walk.rememberedEnd = end;
    }
    std::snprintf(name, kGFileLineBytes, "%s", line);
    *range = ListRange{start, end};
    return ListStep::Line;
  }
}

void ListRangeAsFrames(const ListRange& range, uint32_t* first, uint32_t* last) {
  *first = range.start ? uint32_t(range.start) : 1;
  *last = range.end ? uint32_t(range.end) : kNoLast;
  // No range asked: the whole input.
  if (*first == 1 && *last == kNoLast) *first = *last = 0;
}

void ListRangeAsSoundTimes(const ListRange& range, int32_t* start, int32_t* end) {
  *start = Negated(range.start);
  *end = Negated(range.end);
}
