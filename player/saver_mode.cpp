/*
 * Reads a saver's start from two strings: the module name tells whether the program is a saver,
 * the command line which mode it was given. Only the first slash or minus counts, and the
 * character right after it decides.
 */
#include "player/saver_mode.h"

#include <cstring>

bool IsScreenSaverFileName(const char* moduleFileName) {
  if (moduleFileName == nullptr) return false;
  size_t length = strlen(moduleFileName);
  if (length <= 4) return false;
  // A quoted name keeps its closing quote.
  if (moduleFileName[length - 1] == '"') --length;
  // More than four characters, less one quote at most, leave at least four, so stepping back three
  // stays inside the name.
  const char* end = moduleFileName + length - 3;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; };
  return lower(end[0]) == 's' && lower(end[1]) == 'c' && lower(end[2]) == 'r';
}

uint32_t ParseScreenSaverMode(const char* commandLine) {
  if (commandLine == nullptr) return ScreenSaverModes::Run;
  const char* p = commandLine;
  while (*p != 0 && *p != '/' && *p != '-') ++p;
  if (*p == 0) return ScreenSaverModes::Run;
  switch (p[1]) {
    case 'C':
    case 'c':
      return ScreenSaverModes::Settings;
    case 'S':
    case 's':
      return ScreenSaverModes::RunSaver;
    case 'P':
    case 'p': {
      const char* q = p + 2;
      while (*q != 0 && (*q < '0' || *q > '9')) ++q;
      // The preview window's handle; an absurdly long number saturates
      // instead of wrapping onto some other window.
      uint64_t value = 0;
      for (; *q >= '0' && *q <= '9'; ++q) {
        value = value * 10 + static_cast<uint64_t>(*q - '0');
        // Clamped at every digit, so the next multiplication by ten cannot overflow 64 bits:
        // 4294967296 becomes 4294967295.
        if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;
      }
      return static_cast<uint32_t>(value);
    }
    default:
      return ScreenSaverModes::Run;
  }
}
