// The win.ini settings through the system's profile functions.
#include "platform/zel_platform.h"

#include <windows.h>

// Reads and writes win.ini settings through the system's profile functions, answering the null
// arguments it handles itself before the system sees them.
uint32_t PlatProfileGetString(const char* section, const char* key, const char* fallback,
                              char* out, uint32_t outBytes) {
  // With no room even for the terminator, nothing is written to out.
  if (out == nullptr || outBytes == 0) return 0;
  return GetProfileStringA(section, key, fallback != nullptr ? fallback : "", out, outBytes);
}

int32_t PlatProfileGetInt(const char* section, const char* key, int32_t fallback) {
  if (section == nullptr || key == nullptr) return fallback;
  return int32_t(GetProfileIntA(section, key, fallback));
}

bool PlatProfileWriteString(const char* section, const char* key, const char* value) {
  // A null key or value passes through, since those ask for a deletion.
  if (section == nullptr) return false;
  return WriteProfileStringA(section, key, value) != 0;
}
