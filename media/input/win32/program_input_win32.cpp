// The video appended to a self-playing program (program_input.cpp): its
// byte offset from the embedded record in the program's string table, read
// with the program loaded as a data file.
#include <windows.h>

#include "media/input/gfile_probe.h"

namespace {

// The first ':' followed by a decimal digit, and the digits after it.
bool ScanForOffset(const uint16_t* chars, size_t count, uint64_t* offset) {
  for (size_t i = 0; i + 1 < count; ++i) {
    if (chars[i] != ':' || chars[i + 1] < '0' || chars[i + 1] > '9') continue;
    uint64_t value = 0;
    for (size_t k = i + 1; k < count && chars[k] >= '0' && chars[k] <= '9'; ++k) {
      if (value > (~0ull - 9) / 10) return false;
      value = value * 10 + (chars[k] - '0');
    }
    *offset = value;
    return true;
  }
  return false;
}

}  // namespace

bool GFileFindEmbeddedVideo(const char* program, uint64_t* offset) {
  char full[MAX_PATH];
  const DWORD n = GetFullPathNameA(program, MAX_PATH, full, nullptr);
  if (n == 0 || n >= MAX_PATH) return false;
  HMODULE module = LoadLibraryExA(full, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return false;
  // String 16 (the record) is in block 2; older programs keep it in block 1.
  HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(6));
  if (!resource) resource = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(6));
  bool found = false;
  if (resource) {
    HGLOBAL loaded = LoadResource(module, resource);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    const DWORD size = SizeofResource(module, resource);
    if (bytes) found = ScanForOffset(static_cast<const uint16_t*>(bytes), size / 2, offset);
  }
  FreeLibrary(module);
  return found;
}
