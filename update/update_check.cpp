/*
 * Dates are shifted field by field, written as zero-padded text and compared as strings, which
 * orders them correctly because year, month and day come in that order at fixed widths. The caller
 * supplies today's date and the stored one, so the decision needs no clock or settings.
 */
#include "update/update_check.h"

#include <cstdio>
#include <cstring>

#include "update/build_settings.h"

void FormatCheckDate(const CivilDate& date, char out[16]) {
  // Each field is kept to its digits, so the text always fits.
  snprintf(out, 16, "%04u-%02u-%02u", unsigned(date.Year) % 10000u, unsigned(date.Month) % 100u,
           unsigned(date.Day) % 100u);
}

CivilDate TwoMonthsBefore(const CivilDate& today) {
  // The day stays, even where that date does not exist: only the text
  // order matters.
  CivilDate a = today;
  if (a.Month <= 2) {
    a.Year -= 1;
    // January 2007 becomes month 11 of 2006.
    a.Month += 10;
  } else {
    a.Month -= 2;
  }
  return a;
}

CivilDate SevenDaysBefore(const CivilDate& today) {
  CivilDate b = today;
  if (b.Day > 7) {
    b.Day -= 7;
  } else {
    // The borrowed month counts as 30 days: 3 March becomes 26 February.
    b.Day += 23;
    if (b.Month <= 1) {
      b.Month = 12;
      b.Year -= 1;
    } else {
      b.Month -= 1;
    }
  }
  return b;
}

bool UpdateCheckDue(const CivilDate& today, const char* lastCheckDate) {
  char a[16];
  FormatCheckDate(TwoMonthsBefore(today), a);
  // Equality is not enough: with a build date of 2006-07-21, the first day that can ask is
  // 2006-09-22.
  if (strcmp(a, BuildDate) <= 0) return false;
  char b[16];
  FormatCheckDate(SevenDaysBefore(today), b);
  char last[16];
  snprintf(last, sizeof last, "%s", lastCheckDate != nullptr ? lastCheckDate : BuildDate);
  return strcmp(last, b) < 0;
}

void FormatVersionCheckAddress(char* out, size_t size, bool is64) {
  if (out == nullptr || size == 0) return;
  snprintf(out, size, "%s/scripts/vexover.asp?%sver=%s", WebSiteBase, is64 ? "win64&" : "", ProgramVersionText);
}

void FormatMakerPageAddress(char* out, size_t size) {
  if (out == nullptr || size == 0) return;
  snprintf(out, size, "%s?from=vexoplay&ver=%s", WebSiteBase, ProgramVersionText);
}
