/*
 * Takes switches such as /X, /X5 or /X"text" out of a command line held in the caller's buffer,
 * and turns number text into reduced fractions. Each getter goes through FindSwitch with its own
 * test of what follows the letter, reads the value where it stands and then has Remove close the
 * gap. A second call therefore finds the next such switch, and the buffer must be writable. A
 * missing switch with a value gives the caller's fallback.
 */
#include "util/zel_switches.h"

#include <cstring>

#include "base/int_helpers.h"
#include "util/zel_text.h"

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Unsigned, so that bytes above 127 compare as greater than ' ' and '/' in the tests below.
unsigned char At(const char* s, size_t i) { return static_cast<unsigned char>(s[i]); }

void Remove(char* line, size_t from, size_t to) {
  memmove(line + from, line + to, strlen(line + to) + 1);
}

// Finds the first "/X" from the left for which accept(after the letter)
// holds; returns its index or -1.
template <typename Accept>
long FindSwitch(const char* line, int letter, Accept accept) {
  for (size_t i = 0; line[i] != 0; ++i) {
    if (line[i] != '/' || line[i + 1] == 0) continue;
    if (AsciiUpper(At(line, i + 1)) != AsciiUpper(static_cast<unsigned char>(letter))) continue;
    // A switch refused here does not end the search: in "/S5 /S", GetSwitch passes over the first
    // and takes the second.
    if (accept(line + i + 2)) return static_cast<long>(i);
  }
  return -1;
}

bool StartsNumber(const char* s) {
  return IsDigit(At(s, 0)) || (s[0] == '-' && IsDigit(At(s, 1)));
}

// Decimal digits, saturating at limit.
const char* ReadDigits(const char* s, uint64_t limit, uint64_t* value) {
  uint64_t v = 0;
  while (IsDigit(At(s, 0))) {
    v = v * 10 + static_cast<uint64_t>(*s - '0');
    // Clamped after each digit, so v * 10 cannot overflow, and the remaining digits are still read
    // over.
    if (v > limit) v = limit;
    ++s;
  }
  *value = v;
  return s;
}

uint64_t Gcd64(uint64_t a, uint64_t b) {
  while (b != 0) {
    uint64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

void Reduce64(uint64_t* n, uint64_t* d) {
  if (*n == 0 || *d == 0) return;
  uint64_t g = Gcd64(*n, *d);
  *n /= g;
  *d /= g;
}

// a[.b] as a fraction with a power of ten below; digits that would carry
// the divisor or the numerator past 32 bits are read over and dropped.
const char* ReadFraction(const char* s, uint64_t* num, uint64_t* div) {
  uint64_t n = 0;
  s = ReadDigits(s, 0xFFFFFFFFull, &n);
  uint64_t d = 1;
  if (*s == '.') {
    ++s;
    bool taking = true;
    while (IsDigit(At(s, 0))) {
      uint64_t nn = n * 10 + static_cast<uint64_t>(*s - '0');
      // Once a digit is dropped the later ones must be too, or they would count at the wrong
      // place. "12.50" stays within bounds: 1250/100, reduced to 25/2.
      if (taking && (d * 10 > 0xFFFFFFFFull || nn > 0xFFFFFFFFull)) taking = false;
      if (taking) {
        n = nn;
        d *= 10;
      }
      ++s;
    }
  }
  Reduce64(&n, &d);
  *num = n;
  *div = d;
  return s;
}

}  // namespace

uint32_t GCD(uint32_t a, uint32_t b) {
  while (b != 0) {
    uint32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

bool ZelGetSwitchStr(char* line, int letter, char* value, uint32_t valueSize, const char* fallback) {
  long at = line ? FindSwitch(line, letter, [](const char* s) { return At(s, 0) > ' '; }) : -1;
  if (at < 0) {
    // value may be the fallback buffer itself, which then already holds its text. A text that does
    // not fit gives an empty value, not a cut one.
    if (value != nullptr && valueSize > 0 && value != fallback) {
      const char* from = fallback ? fallback : "";
      size_t length = strlen(from);
      if (length >= valueSize) length = 0;
      memmove(value, from, length);
      value[length] = 0;
    }
    return false;
  }
  size_t start = static_cast<size_t>(at) + 2;
  size_t valueFrom = start;
  size_t valueTo;
  size_t end;
  if (line[start] == '"') {
    valueFrom = start + 1;
    const char* close = strchr(line + valueFrom, '"');
    valueTo = close ? static_cast<size_t>(close - line) : strlen(line);
    end = close ? valueTo + 1 : valueTo;
  } else {
    // The first character is taken untested, so a value may begin with a slash: "/O/tmp" gives
    // "/tmp", up to the next slash or blank.
    valueTo = start + 1;
    while (line[valueTo] != 0 && !IsSpaceOrControl(line[valueTo]) && line[valueTo] != '/') ++valueTo;
    end = valueTo;
  }
  if (value != nullptr && valueSize > 0) {
    size_t length = valueTo - valueFrom;
    if (length >= valueSize) length = 0;
    memcpy(value, line + valueFrom, length);
    value[length] = 0;
  }
  // Only now, as the value was still being read from the line.
  Remove(line, static_cast<size_t>(at), end);
  return true;
}

extern "C" {

int32_t ZEL_STDCALL GetSwitch(char* line, int32_t letter) {
  if (line == nullptr) return 0;
  // The letter must end the switch: the end, a blank or punctuation.
  long at = FindSwitch(line, letter, [](const char* s) { return At(s, 0) <= '/'; });
  if (at < 0) return 0;
  Remove(line, static_cast<size_t>(at), static_cast<size_t>(at) + 2);
  return 1;
}

int32_t ZEL_STDCALL GetSwitchNum(char* line, int32_t letter, int32_t fallback) {
  if (line == nullptr) return fallback;
  long at = FindSwitch(line, letter, StartsNumber);
  if (at < 0) return fallback;
  const char* s = line + at + 2;
  bool negative = *s == '-';
  if (negative) ++s;
  uint64_t magnitude = 0;
  // The negative side reaches one further, and negating in 64 bits lets -2147483648 through
  // without overflow.
  s = ReadDigits(s, negative ? 0x80000000ull : 0x7FFFFFFFull, &magnitude);
  Remove(line, static_cast<size_t>(at), static_cast<size_t>(s - line));
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
}

int32_t ZEL_STDCALL GetSwitchNumPtr(char* line, int32_t letter, int32_t fallback) {
  return GetSwitchNum(line, letter, fallback);
}

int32_t ZEL_STDCALL GetSwitchStr(char* line, int32_t letter, char* value, const char* fallback) {
  return ZelGetSwitchStr(line, letter, value, kZelTextSize, fallback) ? 1 : 0;
}

void ZEL_STDCALL GetSwitchFractional(char* line, int32_t letter, int32_t* numerator, uint32_t* divisor,
                                     int32_t fallbackNumerator, uint32_t fallbackDivisor) {
  int32_t n = fallbackNumerator;
  uint32_t d = fallbackDivisor;
  long at = line ? FindSwitch(line, letter, StartsNumber) : -1;
  if (at >= 0) {
    const char* after = atofr(line + at + 2, &n, &d);
    Remove(line, static_cast<size_t>(at), static_cast<size_t>(after - line));
  }
  if (numerator) *numerator = n;
  if (divisor) *divisor = d;
}

// Each "/-X" deletes the /X switches to its left with their values and then itself; those to its
// right stay. "/A5 /B /-A /A7" keeps /B and /A7.
void ZEL_STDCALL RemoveMinusSwitches(char* line) {
  if (line == nullptr) return;
  size_t from = 0;
  for (;;) {
    const char* found = strstr(line + from, "/-");
    if (found == nullptr) return;
    size_t p = static_cast<size_t>(found - line);
    if (line[p + 2] == 0) {
      line[p] = 0;
      return;
    }
    int x = AsciiUpper(At(line, p + 2));
    size_t j = 0;
    while (j < p) {
      if (line[j] != '/' || AsciiUpper(At(line, j + 1)) != x) {
        ++j;
        continue;
      }
      size_t end = j + 2;
      if (line[end] == '"') {
        const char* close = strchr(line + end + 1, '"');
        end = close ? static_cast<size_t>(close - line) + 1 : strlen(line);
      } else {
        while (line[end] != 0 && !IsSpaceOrControl(line[end]) && line[end] != '/') ++end;
      }
      // A value never reaches into the cancelling switch itself.
      if (end > p) end = p;
      Remove(line, j, end);
      // The text has moved left: p follows its switch, and j stays to look at what slid into its
      // place.
      p -= end - j;
    }
    Remove(line, p, p + 3);
    from = p;
  }
}

const char* ZEL_STDCALL atofr(const char* text, int32_t* numerator, uint32_t* divisor) {
  const char* s = text ? text : "";
  bool negative = *s == '-';
  if (negative) ++s;
  uint64_t n = 0;
  uint64_t d = 1;
  s = ReadFraction(s, &n, &d);
  // The part after ';' divides the first: "24;1.001" is 24 over 1001/1000, so 24000/1001. Both
  // products fit in 64 bits because ReadFraction keeps its parts within 32.
  if (*s == ';' && IsDigit(At(s, 1))) {
    uint64_t cn = 0;
    uint64_t cd = 1;
    s = ReadFraction(s + 1, &cn, &cd);
    n *= cd;
    d *= cn;
    Reduce64(&n, &d);
  }
  // Keep the ratio when a part no longer fits.
  while (n > 0x7FFFFFFFull || d > 0xFFFFFFFFull) {
    n >>= 1;
    d >>= 1;
  }
  // A divisor of 0, as in "30;0", becomes 1, and the result is 30/1.
  if (d == 0) d = 1;
  int32_t value = static_cast<int32_t>(n);
  if (numerator) *numerator = negative ? -value : value;
  if (divisor) *divisor = static_cast<uint32_t>(d);
  return s;
}

void ZEL_STDCALL GCDNums(uint32_t* numerator, uint32_t* divisor) {
  if (numerator == nullptr || divisor == nullptr || *numerator == 0 || *divisor == 0) return;
  uint32_t g = GCD(*numerator, *divisor);
  *numerator /= g;
  *divisor /= g;
}

// Three ranges lead to the same kind of value: 25 gives 100000 / 25 = 4000, -40 gives 40 * 100 =
// 4000, and -4000, being below -1500, gives 4000 as it is. 0 stays 0; other results are kept
// between 5 and 0x7FFFFFFF, so 30000 gives 5 instead of 3.
int32_t ZEL_STDCALL MakeFrameRate(int32_t rate) {
  if (rate == 0) return 0;
  int64_t r = rate;
  int64_t period;
  if (r < -1500) {
    period = -r;
  } else if (r < 0) {
    period = -r * 100;
  } else {
    period = 100000 / r;
  }
  if (period < 5) period = 5;
  if (period > 0x7FFFFFFF) period = 0x7FFFFFFF;
  return static_cast<int32_t>(period);
}

}  // extern "C"
