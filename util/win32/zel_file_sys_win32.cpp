// The file layer's system operations on Windows: the share modes, the
// sequential-scan hint, commits and file times the layer promises.
#include <windows.h>

#include <cstdint>

#include "util/zel_file.h"

namespace {

HANDLE H(void* file) { return static_cast<HANDLE>(file); }

// Read and ReadWrite need an existing file, the two Create modes empty one that exists. Other
// openers may read meanwhile but not write, except under Create, which shares nothing.
void* SysOpen(const char* name, ZELSysOpen how) {
  DWORD access = GENERIC_READ;
  DWORD share = FILE_SHARE_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (how) {
    case ZELSysOpen::Read: break;
    case ZELSysOpen::ReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    case ZELSysOpen::Create:
      access = GENERIC_READ | GENERIC_WRITE;
      share = 0;
      disposition = CREATE_ALWAYS;
      break;
    case ZELSysOpen::CreateShareRead:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
  }
  HANDLE file = CreateFileA(name, access, share, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // A null handle would read as "not open" to the layer.
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return nullptr;
  return file;
}

void SysClose(void* file) { CloseHandle(H(file)); }

int64_t SysRead(void* file, void* dst, uint32_t count) {
  DWORD got = 0;
  if (!ReadFile(H(file), dst, count, &got, nullptr)) return got > 0 ? got : -1;
  // Success with a count of 0 means the end of the file.
  return got;
}

int64_t SysWrite(void* file, const void* src, uint32_t count) {
  DWORD put = 0;
  if (!WriteFile(H(file), src, count, &put, nullptr)) return put > 0 ? put : -1;
  return put;
}

uint64_t SysSeek(void* file, uint64_t pos) {
  LARGE_INTEGER to;
  LARGE_INTEGER at;
  // Positions from 2^63 up turn negative here and the seek fails. One past the end succeeds, and
  // the file grows only on a write.
  to.QuadPart = static_cast<LONGLONG>(pos);
  if (!SetFilePointerEx(H(file), to, &at, FILE_BEGIN)) return kZELFileUnknown;
  return static_cast<uint64_t>(at.QuadPart);
}

uint64_t SysSize(void* file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(H(file), &size)) return kZELFileUnknown;
  return static_cast<uint64_t>(size.QuadPart);
}

// Windows flushes only handles with write access, so this fails for a file opened with Read.
bool SysCommit(void* file) { return FlushFileBuffers(H(file)) != 0; }

bool SysGetTime(void* file, uint64_t* lastWrite) {
  FILETIME t;
  // On failure *lastWrite keeps its old value.
  if (!GetFileTime(H(file), nullptr, nullptr, &t)) return false;
  *lastWrite = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return true;
}

bool SysSetTime(void* file, uint64_t time) {
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(time);
  t.dwHighDateTime = static_cast<DWORD>(time >> 32);
  // Creation, access and write time all get the same value. The handle needs write access.
  return SetFileTime(H(file), &t, &t, &t) != 0;
}

// Filled by position, so the order must match the members of ZELFileSysOps.
const ZELFileSysOps kOps = {SysOpen, SysClose, SysRead, SysWrite, SysSeek,
                            SysSize, SysCommit, SysGetTime, SysSetTime};

}  // namespace

const ZELFileSysOps* ZELFileSystemOps() { return &kOps; }
