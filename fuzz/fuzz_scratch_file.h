// For fuzzers that open their input by name: one scratch file per thread in
// $TMPDIR (or /tmp), rewritten with each input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/zel_platform.h"

inline std::string FuzzScratchPath(const char* stem, const char* extension) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + stem + "_" + std::to_string(PlatCurrentThreadId()) +
         extension;
}

// Writes the input into the file; false when the file could not be made.
inline bool FuzzWriteScratch(const std::string& path, const uint8_t* data, size_t size) {
  PlatFile* f = PlatFileOpenWrite(path.c_str());
  if (!f) return false;
  PlatFileWrite(f, data, size);
  PlatFileClose(f);
  return true;
}
