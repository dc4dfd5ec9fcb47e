// The buffered file layer's side under the exports (include/zelutil/file.h):
// the system file operations it runs on.
#pragma once

#include <cstdint>

#include "include/zelutil/file.h"
#include "platform/zel_platform.h"

// ---------------------------------------------------------------- system seam
// The system file operations under the layer. The defaults are the
// system's own; tests replace them to make writes fall short or seeks fail.
enum class ZELSysOpen { Read, ReadWrite, Create, CreateShareRead };
struct ZELFileSysOps {
  void* (*open)(const char* name, ZELSysOpen how);  // null on failure
  void (*close)(void* file);
  int64_t (*read)(void* file, void* dst, uint32_t count);         // -1 on error
  int64_t (*write)(void* file, const void* src, uint32_t count);  // -1 on error
  uint64_t (*seek)(void* file, uint64_t pos);  // new position, kZELFileUnknown on failure
  uint64_t (*size)(void* file);                // kZELFileUnknown on failure
  bool (*commit)(void* file);
  // Times in 100 ns units since 1601, as the system's file times.
  bool (*getTime)(void* file, uint64_t* lastWrite);
  bool (*setTime)(void* file, uint64_t time);
};
const ZELFileSysOps* ZELFileSystemOps();  // the system's own operations
