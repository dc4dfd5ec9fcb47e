/*
 * Opens, queries and closes system file handles, with a Win32 and a POSIX body for each function.
 * PlatNativeFile carries the HANDLE or descriptor as a number. The position belongs to the open
 * file, so reads made through the same handle show up in TestNativePosition.
 */
#include "tests/support/vexo_test_writer.h"

#include "tests/support/vexo_test_native.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

PlatNativeFile TestOpenNativeAt(const std::string& path, uint64_t offset) {
#ifdef _WIN32
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER to;
  to.QuadPart = LONGLONG(offset);
  SetFilePointerEx(h, to, nullptr, FILE_BEGIN);
  return reinterpret_cast<PlatNativeFile>(h);
#else
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  lseek(fd, off_t(offset), SEEK_SET);
  return fd;
#endif
}

uint64_t TestNativePosition(PlatNativeFile file) {
#ifdef _WIN32
  LARGE_INTEGER zero{}, at{};
  // Moving by zero from the current place changes nothing and yields the position.
  SetFilePointerEx(reinterpret_cast<HANDLE>(file), zero, &at, FILE_CURRENT);
  return uint64_t(at.QuadPart);
#else
  return uint64_t(lseek(int(file), 0, SEEK_CUR));
#endif
}

bool TestCloseNative(PlatNativeFile file) {
#ifdef _WIN32
  return CloseHandle(reinterpret_cast<HANDLE>(file)) != 0;
#else
  return close(int(file)) == 0;
#endif
}
