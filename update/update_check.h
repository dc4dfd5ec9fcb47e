// The rules of the periodic suggestion to look for a newer version, apart
// from the boxes and settings (update/win32/update_win32.h).
#pragma once
#include <cstddef>

struct CivilDate {
  int Year, Month, Day;
};

// "%04i-%02i-%02i"; out holds 16 characters.
void FormatCheckDate(const CivilDate& date, char out[16]);

// True when the check must ask today: two months before today is later than
// the build date, and lastCheckDate (null = never, read as the build date)
// is earlier than seven days before today.
bool UpdateCheckDue(const CivilDate& today, const char* lastCheckDate);

// The two dates behind UpdateCheckDue.
CivilDate TwoMonthsBefore(const CivilDate& today);
CivilDate SevenDaysBefore(const CivilDate& today);

// WebSiteBase + "/scripts/vexover.asp?" + ("win64&" when is64) + "ver=" +
// ProgramVersionText, cut to size.
void FormatVersionCheckAddress(char* out, size_t size, bool is64);

// WebSiteBase + "?from=vexoplay&ver=" + ProgramVersionText, cut to size.
void FormatMakerPageAddress(char* out, size_t size);
