// Files on Win32 handles.
#include "platform/file_system_moves.h"
#include "platform/zel_platform.h"

#include <windows.h>

#include <cstring>
#include <new>
#include <string>

// Implements the platform's file calls on Win32 handles, each wrapped in a small heap record that
// notes whether closing the record also closes the handle. The opening calls pass through Open and
// then Adopt, which turns a failed open into null, so the later calls only test for a null record.
// Reads, writes and seeks share the handle's own file position. Calls that work on names return
// small result codes instead, and derive them from the system's last error or from file
// attributes.
struct PlatFile {
  HANDLE handle;
  // False for a wrapped handle, which stays the caller's to close.
  bool owned;
};

namespace {

// ReadFile and WriteFile move at most a DWORD; stay well below it.
constexpr uint64_t kChunk = uint64_t(1) << 30;

// Takes over the handle in every outcome: if the record cannot be allocated, an owned handle is
// closed here so that it does not leak, while a borrowed one is left alone. Both invalid values
// are tested because Win32 calls differ in which one they return on failure.
PlatFile* Adopt(HANDLE handle, bool owned) {
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return nullptr;
  auto* file = new (std::nothrow) PlatFile{handle, owned};
  if (file == nullptr && owned) CloseHandle(handle);
  return file;
}

HANDLE Open(const char* name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  if (name == nullptr) return INVALID_HANDLE_VALUE;
  return CreateFileA(name, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL | flags,
                     nullptr);
}

// Only a missing file gives 1. A missing folder on the path is a different system error and gives
// 2.
int Result(DWORD error) { return error == ERROR_FILE_NOT_FOUND ? 1 : 2; }

}  // namespace

PlatFile* PlatFileOpenRead(const char* name, bool sequential) {
  const DWORD flags = sequential ? FILE_FLAG_SEQUENTIAL_SCAN : 0;
  HANDLE handle = Open(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, flags);
  // A file that another program has open for writing opens only when we
  // allow writers too.
  if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION)
    handle = Open(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, flags);
  return Adopt(handle, true);
}

PlatFile* PlatFileOpenWrite(const char* name) { return PlatFileCreate(name, true); }

// CREATE_ALWAYS empties an existing file as soon as it opens, before anything is written.
PlatFile* PlatFileCreate(const char* name, bool shareRead) {
  return Adopt(Open(name, GENERIC_READ | GENERIC_WRITE, shareRead ? FILE_SHARE_READ : 0,
                    CREATE_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN),
               true);
}

PlatFile* PlatFileOpenReadWrite(const char* name) {
  return Adopt(Open(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING,
                    FILE_FLAG_SEQUENTIAL_SCAN),
               true);
}

PlatFile* PlatFileWrap(PlatNativeFile handle) {
  return Adopt(reinterpret_cast<HANDLE>(handle), false);
}

PlatNativeFile PlatFileNativeHandle(PlatFile* file) {
  return reinterpret_cast<PlatNativeFile>(file ? file->handle : INVALID_HANDLE_VALUE);
}

void PlatFileClose(PlatFile* file) {
  if (file == nullptr) return;
  if (file->owned) CloseHandle(file->handle);
  delete file;
}

// Loops until the request is met, the file ends or a read fails. A request of 2.5 GiB goes out as
// 1, 1 and 0.5 GiB. A failure after some bytes arrived returns that count, so -1 means that
// nothing was read.
int64_t PlatFileRead(PlatFile* file, void* buffer, uint64_t bytes) {
  if (file == nullptr || (buffer == nullptr && bytes != 0)) return -1;
  uint64_t done = 0;
  while (done < bytes) {
    const uint64_t want = bytes - done < kChunk ? bytes - done : kChunk;
    DWORD got = 0;
    if (!ReadFile(file->handle, static_cast<char*>(buffer) + done, DWORD(want), &got, nullptr))
      return done != 0 ? int64_t(done) : -1;
    // A successful read of zero bytes is the end of the file; the short count tells the caller.
    if (got == 0) break;
    done += got;
  }
  return int64_t(done);
}

int64_t PlatFileWrite(PlatFile* file, const void* buffer, uint64_t bytes) {
  if (file == nullptr || (buffer == nullptr && bytes != 0)) return -1;
  uint64_t done = 0;
  while (done < bytes) {
    const uint64_t want = bytes - done < kChunk ? bytes - done : kChunk;
    DWORD put = 0;
    if (!WriteFile(file->handle, static_cast<const char*>(buffer) + done, DWORD(want), &put,
                   nullptr))
      return done != 0 ? int64_t(done) : -1;
    // Without this a write that succeeds but moves nothing would loop forever.
    if (put == 0) break;
    done += put;
  }
  return int64_t(done);
}

bool PlatFileSeek(PlatFile* file, uint64_t position) {
  // The system takes a signed offset, so a larger position would turn negative.
  if (file == nullptr || position > uint64_t(INT64_MAX)) return false;
  LARGE_INTEGER to;
  to.QuadPart = LONGLONG(position);
  return SetFilePointerEx(file->handle, to, nullptr, FILE_BEGIN) != 0;
}

uint64_t PlatFilePosition(PlatFile* file) {
  if (file == nullptr) return 0;
  LARGE_INTEGER zero, at;
  zero.QuadPart = 0;
  // A move by zero from the current place changes nothing and reports the position. A failure
  // gives 0, the same as the start of the file.
  if (!SetFilePointerEx(file->handle, zero, &at, FILE_CURRENT)) return 0;
  return uint64_t(at.QuadPart);
}

uint64_t PlatFileSize(PlatFile* file) {
  LARGE_INTEGER size;
  if (file == nullptr || !GetFileSizeEx(file->handle, &size)) return 0;
  return uint64_t(size.QuadPart);
}

bool PlatFileCommit(PlatFile* file) { return file != nullptr && FlushFileBuffers(file->handle); }

uint64_t PlatFileGetTime(PlatFile* file) {
  FILETIME written;
  if (file == nullptr || !GetFileTime(file->handle, nullptr, nullptr, &written)) return 0;
  // FILETIME comes in two 32-bit halves: high 1 and low 2 make 0x100000002. The high half must be
  // widened before the shift, or its bits would be lost.
  return (uint64_t(written.dwHighDateTime) << 32) | written.dwLowDateTime;
}

bool PlatFileSetTime(PlatFile* file, uint64_t time) {
  if (file == nullptr) return false;
  FILETIME value;
  value.dwLowDateTime = DWORD(time);
  value.dwHighDateTime = DWORD(time >> 32);
  return SetFileTime(file->handle, &value, &value, &value) != 0;
}

bool PlatFileExists(const char* name) {
  HANDLE handle = Open(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

int PlatFileErase(const char* name) {
  if (name == nullptr) return 2;
  return DeleteFileA(name) ? 0 : Result(GetLastError());
}

int PlatFileRename(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return 2;
  return MoveFileA(from, to) ? 0 : Result(GetLastError());
}

int PlatSystemReplace(const char* from, const char* to) {
  // A read-only target stays: Windows refuses to move over one, and Wine
  // would replace it, so the check is made here for both.
  const DWORD target = GetFileAttributesA(to);
  if (target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_READONLY)) {
    // A missing source is reported ahead of the read-only target, in the same order as after a
    // failed move below.
    return GetFileAttributesA(from) == INVALID_FILE_ATTRIBUTES ? 1 : 2;
  }
  // MoveFileEx puts the new name in place in one step, replacing a file
  // that has it.
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return 0;
  // The move has failed, and the names are looked at afterwards to choose the code: no source
  // gives 1, a target still there gives 2, anything else 3.
  if (GetFileAttributesA(from) == INVALID_FILE_ATTRIBUTES) return 1;
  return GetFileAttributesA(to) != INVALID_FILE_ATTRIBUTES ? 2 : 3;
}

int PlatFileKeep(const char* name, const char* keep) {
  if (name == nullptr || keep == nullptr || *name == 0 || *keep == 0) return 2;
  const DWORD attributes = GetFileAttributesA(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Result(GetLastError());
  // Folders and read-only files are turned away before either a link or a copy is tried.
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return 2;
  // Hard links are looked up at run time: systems before NT 5 have none,
  // and FAT volumes refuse them; both get a copy instead.
  using CreateHardLinkRoutine = BOOL(WINAPI*)(LPCSTR, LPCSTR, LPSECURITY_ATTRIBUTES);
  // Looked up once, on the first call that gets this far; null where the system lacks the
  // function.
  static const auto createHardLink = reinterpret_cast<CreateHardLinkRoutine>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateHardLinkA")));
  if (createHardLink && createHardLink(keep, name, nullptr)) return 0;
  // Also reached when the link failed because keep exists; TRUE makes the copy refuse that too, so
  // an existing keep is never overwritten.
  return CopyFileA(name, keep, TRUE) ? 0 : 2;  // fails when keep exists
}

bool PlatFolderNames(const char* folder, PlatFolderVisit visit, void* context) {
  if (folder == nullptr || visit == nullptr) return false;
  std::string pattern = *folder ? folder : ".";
  // A separator is added only where one is needed: "data" becomes "data\*", while "C:" becomes
  // "C:*", the current folder of that drive rather than its root. An empty folder name has already
  // become ".".
  if (pattern.back() != '\\' && pattern.back() != '/' && pattern.back() != ':') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  // A folder without a single entry, such as the root of an empty drive, reports file not found
  // and counts as read, with no visits.
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    // Points into the search record, which the next step overwrites, so visit must copy a name it
    // wants to keep.
    const char* name = found.cFileName;
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) visit(context, name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return true;
}
