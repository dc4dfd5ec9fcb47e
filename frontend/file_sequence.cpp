/*
 * Finds a numbered series by counting down and up from a given file's number until the caller's
 * existence test fails, then writes pattern and range as one name. One search tries digit places
 * from the left, the largest count first, and afterwards trims places that stay constant; the
 * other takes the first run of digits at its written width. The second also marks list entries
 * while it probes, and blanking them is a later step built on the same entry parser. The given
 * file itself is not tested, and a series needs at least one neighbour.
 */
#include "frontend/file_sequence.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/selection_list.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool WriteSequenceName(char* out, size_t size, const std::string& pattern, uint64_t first, uint64_t last) {
  // The numbers are written as signed 32-bit decimals, as the readers take them.
  int n = snprintf(out, size, "%s*%i-%i", pattern.c_str(), static_cast<int32_t>(static_cast<uint32_t>(first)),
                   static_cast<int32_t>(static_cast<uint32_t>(last)));
  // snprintf returns the length it needed, so n >= size means a cut name, which is emptied rather
  // than left looking complete.
  if (n < 0 || static_cast<size_t>(n) >= size) {
    if (size > 0) out[0] = 0;
    return false;
  }
  return true;
}

// One quoted (or bare) entry of a list: where it starts (its quote) and
// where its name lies.
struct ListEntry {
  // Byte offsets into the list: nameEnd is one past the name, next is where the following entry
  // starts or the list's length.
  size_t start, nameStart, nameEnd, next;
};

// Unquoted text is one entry up to the list's end, with inner blanks kept and trailing ones
// dropped: after a quoted entry, the text b c is the single name "b c". A missing closing quote
// likewise takes the rest.
std::vector<ListEntry> EntriesOf(const char* list) {
  std::vector<ListEntry> entries;
  size_t i = 0;
  size_t length = strlen(list);
  while (true) {
    while (i < length && IsNameBlank(list[i])) ++i;
    if (i >= length) break;
    ListEntry e{};
    e.start = i;
    if (list[i] == '"') {
      e.nameStart = i + 1;
      const char* close = strchr(list + e.nameStart, '"');
      e.nameEnd = close != nullptr ? static_cast<size_t>(close - list) : length;
      i = close != nullptr ? e.nameEnd + 1 : length;
    } else {
      e.nameStart = i;
      e.nameEnd = length;
      while (e.nameEnd > e.nameStart && IsNameBlank(list[e.nameEnd - 1])) --e.nameEnd;
      i = length;
    }
    while (i < length && IsNameBlank(list[i])) ++i;
    e.next = i;
    entries.push_back(e);
  }
  return entries;
}

// Marks the first whole entry of the list that equals name.
void MarkMember(char* list, size_t capacity, const std::string& name) {
  if (list == nullptr) return;
  size_t length = strlen(list);
  // The mark adds one byte and the terminator another, so a list of length 8 needs a capacity of
  // 10.
  if (length + 2 > capacity) return;
  for (const ListEntry& e : EntriesOf(list)) {
    if (e.nameEnd - e.nameStart == name.size() && memcmp(list + e.nameStart, name.data(), name.size()) == 0) {
      // Shifts the tail and its terminator one byte right. This makes the parsed offsets stale, so
      // the loop has to end here.
      memmove(list + e.nameStart + 1, list + e.nameStart, length - e.nameStart + 1);
      list[e.nameStart] = kSequenceMemberMark;
      return;
    }
  }
}

// The width is a minimum: at width 2, 7 gives 07 while 100 grows to three digits.
std::string PaddedName(const std::string& prefix, uint32_t value, size_t width, const std::string& suffix) {
  char digits[32];
  snprintf(digits, sizeof digits, "%0*" PRIu32, static_cast<int>(width), value);
  return prefix + digits + suffix;
}

}  // namespace

// For example a?b? with 123 has two places and one extra digit, so the first place takes 12 and
// the second 3, giving a12b3; 7 is padded to 07 and gives a0b7.
bool SequenceFillDigits64(const char* pattern, char* out, size_t outSize, uint64_t number) {
  size_t places = 0;
  for (const char* c = pattern; *c != 0; ++c) places += *c == '?';
  char digits[32];
  snprintf(digits, sizeof digits, "%" PRIu64, number);
  std::string text(digits);
  if (text.size() < places) text.insert(0, places - text.size(), '0');
  size_t extra = text.size() - places;  // digits beyond the places: all at the leftmost '?'
  std::string result;
  size_t used = 0;
  bool firstPlace = true;
  for (const char* c = pattern; *c != 0; ++c) {
    if (*c != '?') {
      result += *c;
      continue;
    }
    size_t take = firstPlace ? extra + 1 : 1;
    result.append(text, used, take);
    used += take;
    firstPlace = false;
  }
  if (result.size() + 1 > outSize) {
    if (outSize > 0) out[0] = 0;
    return false;
  }
  memcpy(out, result.c_str(), result.size() + 1);
  return true;
}

bool DetectFileSequence(char* out, size_t outSize, int32_t* first, int32_t* last, const char* name,
                        const FileExistsTest& exists) {
  const std::string original(name);
  size_t digitCount = 0;
  for (char c : original) digitCount += IsDigit(c);
  std::vector<char> probe(original.size() + 32);

  // a1b2 is tried as a?b? with number 12 first, and only if that has no neighbour as a?b2 with
  // number 1.
  for (size_t n = digitCount; n >= 1; --n) {
    std::string pattern = original;
    uint64_t value = 0;
    size_t taken = 0;
    for (char& c : pattern) {
      if (taken == n) break;
      if (IsDigit(c)) {
        value = value * 10 + static_cast<uint64_t>(c - '0');  // wraps beyond 64 bits
        c = '?';
        ++taken;
      }
    }
    auto present = [&](uint64_t v) {
      return SequenceFillDigits64(pattern.c_str(), probe.data(), probe.size(), v) && exists(probe.data());
    };
    uint64_t low = value;
    while (low > 0 && present(low - 1)) --low;
    uint64_t high = value;
    while (high < UINT64_MAX && present(high + 1)) ++high;
    if (low == high) continue;  // no neighbour with n digits: try one fewer

    // Keep '?' only at the places whose digit varies over the series.
    uint64_t p = 10;
    for (size_t i = pattern.size(); i-- > 0;) {
      if (pattern[i] != '?') continue;
      // Equal quotients mean that all places further left are constant, so they get their original
      // digits back: img0123 with 120 to 129 becomes img012? with 0 to 9. The remainders keep low
      // and high in step with the places that are left.
      if (low / p == high / p) {
        for (size_t j = 0; j < i; ++j) {
          if (pattern[j] == '?') pattern[j] = original[j];
        }
        low %= p;
        high %= p;
        break;
      }
      // Another factor of ten would wrap, so trimming stops with the places and numbers as they
      // are.
      if (p > UINT64_MAX / 10) break;
      p *= 10;
    }
    if (!WriteSequenceName(out, outSize, pattern, low, high)) return false;
    if (first != nullptr) *first = static_cast<int32_t>(static_cast<uint32_t>(low));
    if (last != nullptr) *last = static_cast<int32_t>(static_cast<uint32_t>(high));
    return true;
  }
  return false;
}

bool DetectFileSequenceInList(const char* name, char* out, size_t outSize, int32_t* first, int32_t* last,
                              char* list, size_t listCapacity, const FileExistsTest& exists) {
  const std::string original(name);
  size_t runStart = original.find_first_of("0123456789");
  if (runStart == std::string::npos) return false;
  size_t runEnd = runStart;
  uint32_t value = 0;
  while (runEnd < original.size() && IsDigit(original[runEnd])) {
    value = value * 10 + static_cast<uint32_t>(original[runEnd] - '0');
    ++runEnd;
  }
  const size_t width = runEnd - runStart;
  const std::string prefix = original.substr(0, runStart);
  const std::string suffix = original.substr(runEnd);

  auto present = [&](uint32_t v) {
    std::string candidate = PaddedName(prefix, v, width, suffix);
    MarkMember(list, listCapacity, candidate);
    return exists(candidate.c_str());
  };
  uint32_t low = value;
  while (low > 0 && present(low - 1)) --low;
  uint32_t high = value;
  while (high < UINT32_MAX && present(high + 1)) ++high;
  if (low == high) return false;
  if (!WriteSequenceName(out, outSize, prefix + std::string(width, '?') + suffix, low, high)) return false;
  if (first != nullptr) *first = static_cast<int32_t>(low);
  if (last != nullptr) *last = static_cast<int32_t>(high);
  return true;
}

void BlankMarkedEntries(char* list) {
  std::vector<ListEntry> entries = EntriesOf(list);
  for (size_t k = 0; k < entries.size(); ++k) {
    const ListEntry& e = entries[k];
    if (list[e.nameStart] != kSequenceMemberMark || e.nameStart >= e.nameEnd) continue;
    if (k + 1 == entries.size()) {
      list[e.start] = 0;
      return;
    }
    // Overwriting in place keeps the list's length, so the offsets of later entries stay valid.
    memset(list + e.start, ' ', e.next - e.start);
  }
}

void FormatTreatAsSequenceQuestion(char* out, size_t size, const char* name, int32_t first, int32_t last) {
  snprintf(out, size,
           "File, \"%s\", appears to be part of a sequence of files (%i to %i).\nDo you want to treat the sequence "
           "as a single animation?",
           name, first, last);
}
