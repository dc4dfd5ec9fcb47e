// Files on POSIX descriptors, with the results of the Win32 calls.
#include "platform/file_system_moves.h"
#include "platform/zel_platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Positions past 4 GB: a 32-bit off_t would cut them silently (the build
// defines _FILE_OFFSET_BITS=64 for that).
static_assert(sizeof(off_t) == 8, "file positions need a 64-bit off_t");

struct PlatFile {
  int fd;
  bool owned;
};

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr uint64_t kEpochDifference = 11644473600u;
constexpr uint64_t kTicksPerSecond = 10000000u;
// One system call moves at most this much, so counts fit ssize_t anywhere.
constexpr uint64_t kChunk = uint64_t(1) << 30;

PlatFile* Adopt(int fd, bool owned) {
  if (fd < 0) return nullptr;
  auto* file = new (std::nothrow) PlatFile{fd, owned};
  if (file == nullptr && owned) close(fd);
  return file;
}

int OpenRetrying(const char* name, int flags) {
  if (name == nullptr) return -1;
  int fd;
  do {
    fd = open(name, flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  // Windows opens no folders as files.
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

}  // namespace

PlatFile* PlatFileOpenRead(const char* name, bool sequential) {
  const int fd = OpenRetrying(name, O_RDONLY);
  if (fd >= 0 && sequential) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return Adopt(fd, true);
}

PlatFile* PlatFileOpenWrite(const char* name) { return PlatFileCreate(name, true); }

PlatFile* PlatFileCreate(const char* name, bool shareRead) {
  return Adopt(OpenRetrying(name, O_RDWR | O_CREAT | O_TRUNC), true);
}

PlatFile* PlatFileOpenReadWrite(const char* name) { return Adopt(OpenRetrying(name, O_RDWR), true); }

PlatFile* PlatFileWrap(PlatNativeFile handle) {
  if (handle < 0 || handle > 0x7FFFFFFF) return nullptr;
  return Adopt(int(handle), false);
}

PlatNativeFile PlatFileNativeHandle(PlatFile* file) { return file ? PlatNativeFile(file->fd) : -1; }

void PlatFileClose(PlatFile* file) {
  if (file == nullptr) return;
  if (file->owned) close(file->fd);
  delete file;
}

int64_t PlatFileRead(PlatFile* file, void* buffer, uint64_t bytes) {
  if (file == nullptr || (buffer == nullptr && bytes != 0)) return -1;
  uint64_t done = 0;
  while (done < bytes) {
    const uint64_t want = bytes - done < kChunk ? bytes - done : kChunk;
    const ssize_t got = read(file->fd, static_cast<char*>(buffer) + done, size_t(want));
    if (got < 0) {
      if (errno == EINTR) continue;
      return done != 0 ? int64_t(done) : -1;
    }
    if (got == 0) break;
    done += uint64_t(got);
  }
  return int64_t(done);
}

int64_t PlatFileWrite(PlatFile* file, const void* buffer, uint64_t bytes) {
  if (file == nullptr || (buffer == nullptr && bytes != 0)) return -1;
  uint64_t done = 0;
  while (done < bytes) {
    const uint64_t want = bytes - done < kChunk ? bytes - done : kChunk;
    const ssize_t put = write(file->fd, static_cast<const char*>(buffer) + done, size_t(want));
    if (put < 0) {
      if (errno == EINTR) continue;
      return done != 0 ? int64_t(done) : -1;
    }
    if (put == 0) break;
    done += uint64_t(put);
  }
  return int64_t(done);
}

bool PlatFileSeek(PlatFile* file, uint64_t position) {
  if (file == nullptr || position > uint64_t(INT64_MAX)) return false;
  return lseek(file->fd, off_t(position), SEEK_SET) == off_t(position);
}

uint64_t PlatFilePosition(PlatFile* file) {
  if (file == nullptr) return 0;
  const off_t at = lseek(file->fd, 0, SEEK_CUR);
  return at < 0 ? 0 : uint64_t(at);
}

uint64_t PlatFileSize(PlatFile* file) {
  struct stat info;
  if (file == nullptr || fstat(file->fd, &info) != 0 || info.st_size < 0) return 0;
  return uint64_t(info.st_size);
}

bool PlatFileCommit(PlatFile* file) { return file != nullptr && fsync(file->fd) == 0; }

uint64_t PlatFileGetTime(PlatFile* file) {
  struct stat info;
  if (file == nullptr || fstat(file->fd, &info) != 0) return 0;
  const int64_t seconds = int64_t(info.st_mtim.tv_sec) + int64_t(kEpochDifference);
  if (seconds < 0) return 0;
  return uint64_t(seconds) * kTicksPerSecond + uint64_t(info.st_mtim.tv_nsec) / 100u;
}

bool PlatFileSetTime(PlatFile* file, uint64_t time) {
  if (file == nullptr) return false;
  const uint64_t seconds = time / kTicksPerSecond;
  timespec times[2];
  times[0].tv_sec = time_t(int64_t(seconds) - int64_t(kEpochDifference));
  times[0].tv_nsec = long(time % kTicksPerSecond) * 100;
  times[1] = times[0];
  return futimens(file->fd, times) == 0;
}

bool PlatFileExists(const char* name) {
  const int fd = OpenRetrying(name, O_RDONLY);
  if (fd < 0) return false;
  close(fd);
  return true;
}

namespace {

// Windows tells a missing file (1) from a missing folder on its path (2);
// ENOENT covers both.
int MissingResult(const char* name) {
  std::string folder(name);
  const size_t slash = folder.find_last_of('/');
  if (slash == std::string::npos) return 1;
  folder.resize(slash == 0 ? 1 : slash);
  struct stat info;
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? 1 : 2;
}

}  // namespace

int PlatFileErase(const char* name) {
  if (name == nullptr || *name == 0) return 2;
  struct stat info;
  if (lstat(name, &info) == 0 && S_ISDIR(info.st_mode)) return 2;
  if (unlink(name) == 0) return 0;
  return errno == ENOENT ? MissingResult(name) : 2;
}

int PlatFileRename(const char* from, const char* to) {
  if (from == nullptr || to == nullptr || *from == 0 || *to == 0) return 2;
  struct stat info;
  if (lstat(from, &info) != 0) return errno == ENOENT ? MissingResult(from) : 2;
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system without the no-replace move: check, then move.
    if (lstat(to, &info) == 0) return 2;
    if (rename(from, to) == 0) return 0;
  }
  // The source was there: a missing target folder is no missing file.
  return 2;
}

namespace {

// A write-protected file is not replaced, as Windows keeps a file with the
// read-only attribute, although rename needs only the folder's permission.
// The user's own permission (access) decides, and a mode without any write
// bit refuses also root, whom access lets write whatever the mode (CI and
// containers run as root).
bool WriteProtected(const char* name) {
  struct stat info;
  if (lstat(name, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  return faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

}  // namespace

int PlatSystemReplace(const char* from, const char* to) {
  struct stat info;
  if (lstat(from, &info) != 0) return errno == ENOENT ? 1 : 3;
  if (WriteProtected(to)) return 2;
  // rename puts the new name in place in one step, replacing a file that
  // has it.
  if (rename(from, to) == 0) return 0;
  return lstat(to, &info) == 0 ? 2 : 3;
}

namespace {

bool CopyWhole(const char* name, const char* keep) {
  const int in = OpenRetrying(name, O_RDONLY);
  if (in < 0) return false;
  struct stat info;
  int out = -1;
  if (fstat(in, &info) == 0 && S_ISREG(info.st_mode))
    out = open(keep, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
  bool ok = out >= 0;
  char buffer[65536];
  while (ok) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < got;) {
      const ssize_t put = write(out, buffer + done, size_t(got - done));
      if (put < 0 && errno == EINTR) continue;
      ok = put > 0;
      done += put > 0 ? put : 0;
    }
  }
  close(in);
  if (out >= 0 && close(out) != 0) ok = false;
  if (!ok && out >= 0) unlink(keep);
  return ok;
}

}  // namespace

int PlatFileKeep(const char* name, const char* keep) {
  if (name == nullptr || keep == nullptr || *name == 0 || *keep == 0) return 2;
  struct stat info;
  if (lstat(name, &info) != 0) return errno == ENOENT ? MissingResult(name) : 2;
  if (!S_ISREG(info.st_mode) || WriteProtected(name)) return 2;
  if (link(name, keep) == 0) return 0;
  // File systems without hard links (FAT, some network shares) get a copy,
  // which fails too when keep exists.
  return CopyWhole(name, keep) ? 0 : 2;
}

bool PlatFolderNames(const char* folder, PlatFolderVisit visit, void* context) {
  if (folder == nullptr || visit == nullptr) return false;
  DIR* dir = opendir(*folder ? folder : ".");
  if (dir == nullptr) return false;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) visit(context, name);
  }
  closedir(dir);
  return true;
}
