#include "media/input/list_line.h"

#include <cstdio>
#include <cstring>

#include "base/int_helpers.h"
#include "util/zel_switches.h"
#include "util/zel_text.h"

namespace {

// Decimal digits at text, saturating at 2^32 - 1 on every platform.
uint32_t ReadNumber(const char* text, const char** end) {
  uint64_t v = 0;
  while (*text >= '0' && *text <= '9') {
    v = v * 10 + uint64_t(*text - '0');
    if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu;
    ++text;
  }
  *end = text;
  return uint32_t(v);
}

uint32_t AddSaturated(uint32_t a, uint32_t b) { return a > 0xFFFFFFFFu - b ? 0xFFFFFFFFu : a + b; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The end of the switch at text: '/', a letter and a number as
// GetSwitchNum reads it (a '-' and digits); null when text starts none.
const char* SwitchEnd(const char* text) {
  if (text[0] != '/' || !IsLetter(text[1])) return nullptr;
  const char* p = text + 2;
  if (*p == '-') ++p;
  if (!IsDigit(*p)) return nullptr;
  while (IsDigit(*p)) ++p;
  return p;
}

}  // namespace

int32_t ListLineTakeSwitch(char* line, char letter, int32_t fallback) {
  size_t word = 0;
  while (line[word]) {
    if (IsSpaceOrTab(line[word])) {
      ++word;
      continue;
    }
    size_t end = word;
    while (line[end] && !IsSpaceOrTab(line[end])) ++end;
    // A word of switches holds nothing else; any other word is (part of) a name.
    constexpr size_t kNone = ~size_t(0);
    size_t found = kNone, at = word;
    while (at < end) {
      const char* next = SwitchEnd(line + at);
      if (!next) break;
      if (found == kNone && AsciiUpper(line[at + 1]) == AsciiUpper(letter)) found = at;
      at = size_t(next - line);
    }
    // GetSwitchNum reads the switch and takes it out of the line.
    if (at == end && found != kNone) return GetSwitchNum(line + found, letter, fallback);
    word = end;
  }
  return fallback;
}

uint32_t ListLineRepeats(int32_t loopSwitch) { return loopSwitch > 1 ? uint32_t(loopSwitch) - 1 : 0; }

bool ListLineUnknownSwitch(const char* line, char* found, size_t size) {
  for (size_t i = 0; line[i]; ++i) {
    if (i == 0 || line[i] != '/' || !IsSpaceOrTab(line[i - 1]) || line[i + 1] == 0 || IsSpaceOrTab(line[i + 1]))
      continue;
    size_t n = 0;
    while (line[i + n] && !IsSpaceOrTab(line[i + n])) ++n;
    if (size) std::snprintf(found, size, "%.*s", int(n), line + i);
    return true;
  }
  if (size) found[0] = 0;
  return false;
}

void ListLineUnknownSwitchText(const char* line, const char* found, char* text, size_t size) {
  std::snprintf(text, size, "Unknown switch %.40s in the list file line \"%.200s\" (a line takes only /S, /E and /L).",
                found, line);
}

void ListSequenceStart(ListSequence* s, char* line, uint32_t first, uint32_t last) {
  char* star = std::strchr(std::strchr(line, '?'), '*');
  if (star) {
    *star = 0;
    const char* after = nullptr;
    const uint32_t base = ReadNumber(star + 1, &after);
    // Members count from the number after the '*'.
    if (base == 0) {
      first = first ? first - 1 : 0;
      last = last ? last - 1 : 0;
    } else {
      first = AddSaturated(first, base - 1);
      last = AddSaturated(last, base - 1);
    }
    if (*after == '-') {
      const uint32_t limit = ReadNumber(after + 1, &after);
      if (last > limit) last = limit;
    }
    Trim(line);
  }
  s->sum = 0;
  s->descending = first > last ? 1 : 0;
  if (first > last) {
    s->sum = first + last;  // modulo 2^32: sum - counter still names the member
    const uint32_t t = first;
    first = last;
    last = t;
  }
  s->counter = first;
  s->last = last;
  s->running = 1;
}

bool ListSequenceNext(ListSequence* s, uint32_t* member) {
  if (!s->running) return false;
  *member = s->descending ? s->sum - s->counter : s->counter;
  if (s->counter >= s->last) s->running = 0;
  else ++s->counter;
  return true;
}

void ListSequenceStop(ListSequence* s) {
  s->counter = s->last = s->sum = 0;
  s->descending = 0;
  s->running = 0;
  s->started = 0;
}
