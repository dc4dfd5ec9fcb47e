/*
 * Turns command-line text into numbers, digit by digit. Digits moves the text pointer past the
 * digits it read, so each parser checks what follows and refuses trailing characters. Results are
 * written only on success.
 */
#include "testscene/tool_args.h"

namespace {

// Reads digits at *p into *value (saturating at limit); false without any.
bool Digits(const char** p, uint64_t limit, uint64_t* value) {
  const char* s = *p;
  uint64_t v = 0;
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + uint64_t(*s - '0');
    // Held at limit + 1, a long run of digits cannot overflow, yet still fails the caller's range
    // check: with limit 16384, "99999" ends as 16385.
    if (v > limit) v = limit + 1;
    ++s;
  }
  if (s == *p) return false;
  *p = s;
  *value = v;
  return true;
}

}  // namespace

bool ParseCount(const char* text, uint32_t min, uint32_t max, uint32_t* value) {
  if (!text) return false;
  uint64_t v = 0;
  if (!Digits(&text, max, &v) || *text != 0 || v < min || v > max) return false;
  *value = uint32_t(v);
  return true;
}

bool ParseSceneSize(const char* text, uint32_t* width, uint32_t* height) {
  if (!text) return false;
  uint64_t w = 0, h = 0;
  if (!Digits(&text, 16384, &w) || (*text != 'x' && *text != 'X')) return false;
  ++text;
  if (!Digits(&text, 16384, &h) || *text != 0) return false;
  if (w < 1 || w > 16384 || h < 1 || h > 16384) return false;
  *width = uint32_t(w);
  *height = uint32_t(h);
  return true;
}

bool ParseMilli(const char* text, uint32_t* milli) {
  if (!text) return false;
  uint64_t whole = 0;
  const bool hasWhole = Digits(&text, 1000000, &whole);
  uint64_t fraction = 0;
  uint32_t places = 0;
  if (*text == '.') {
    ++text;
    while (*text >= '0' && *text <= '9') {
      // Decimals past the third are read but dropped, so "0.3579" gives 357. The loop after the
      // checks pads short ones: "0.5" becomes 500.
      if (places < 3) fraction = fraction * 10 + uint64_t(*text - '0'), ++places;
      ++text;
    }
    if (!hasWhole && places == 0) return false;
  } else if (!hasWhole) {
    return false;
  }
  if (*text != 0 || whole > 1000000) return false;
  while (places < 3) fraction *= 10, ++places;
  *milli = uint32_t(whole * 1000 + fraction);
  return true;
}
