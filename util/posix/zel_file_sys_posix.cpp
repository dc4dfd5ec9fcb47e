// The file layer's system operations on POSIX. Share modes do not exist
// here; file times are converted to and from 100 ns units since 1601.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

#include "util/zel_file.h"

// Positions past 4 GB: a 32-bit off_t would cut them silently (the build
// defines _FILE_OFFSET_BITS=64 for that).
static_assert(sizeof(off_t) == 8, "file positions need a 64-bit off_t");

namespace {

// The 11644473600 seconds from 1601 to 1970, in 100 ns units.
constexpr uint64_t kUnixEpochIn1601Units = 116444736000000000ull;

struct SysFile {
  int fd;
};

int Fd(void* file) { return static_cast<SysFile*>(file)->fd; }

// The result is owned by the caller and must go back through SysClose; null means failure.
void* SysOpen(const char* name, ZELSysOpen how) {
  // Keeps the descriptor from leaking into programs started by exec.
  int flags = O_CLOEXEC;
  switch (how) {
    case ZELSysOpen::Read: flags |= O_RDONLY; break;
    case ZELSysOpen::ReadWrite: flags |= O_RDWR; break;
    // Without share modes both kinds of creation are the same, and an existing file is emptied.
    case ZELSysOpen::Create:
    case ZELSysOpen::CreateShareRead: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  }
  int fd = ::open(name, flags, 0644);
  if (fd < 0) return nullptr;
  struct stat st;
  // POSIX lets a directory be opened for reading, so it has to be turned away here.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  auto* file = new (std::nothrow) SysFile{fd};
  if (file == nullptr) ::close(fd);
  return file;
}

void SysClose(void* file) {
  ::close(Fd(file));
  delete static_cast<SysFile*>(file);
}

// One read may deliver less than asked, so the loop goes on until count, end of file or an error.
// If 60 of 100 bytes arrive before either, 60 is returned; -1 means an error before the first
// byte.
int64_t SysRead(void* file, void* dst, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    ssize_t got = ::read(Fd(file), static_cast<char*>(dst) + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return done > 0 ? done : (got < 0 ? -1 : 0);
    done += static_cast<uint32_t>(got);
  }
  return done;
}

int64_t SysWrite(void* file, const void* src, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    ssize_t put = ::write(Fd(file), static_cast<const char*>(src) + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    // A write of zero bytes also ends the loop, which could otherwise spin forever.
    if (put <= 0) return done > 0 ? done : -1;
    done += static_cast<uint32_t>(put);
  }
  return done;
}

uint64_t SysSeek(void* file, uint64_t pos) {
  // A larger value would turn negative in the cast to off_t.
  if (pos > static_cast<uint64_t>(INT64_MAX)) return kZELFileUnknown;
  off_t at = lseek(Fd(file), static_cast<off_t>(pos), SEEK_SET);
  return at < 0 ? kZELFileUnknown : static_cast<uint64_t>(at);
}

uint64_t SysSize(void* file) {
  struct stat st;
  if (fstat(Fd(file), &st) != 0) return kZELFileUnknown;
  return static_cast<uint64_t>(st.st_size);
}

bool SysCommit(void* file) { return fsync(Fd(file)) == 0; }

bool SysGetTime(void* file, uint64_t* lastWrite) {
  struct stat st;
  if (fstat(Fd(file), &st) != 0) return false;
  *lastWrite = kUnixEpochIn1601Units + static_cast<uint64_t>(st.st_mtim.tv_sec) * 10000000ull +
               static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
  return true;
}

bool SysSetTime(void* file, uint64_t time) {
  // Earlier times would wrap in the unsigned subtraction below.
  if (time < kUnixEpochIn1601Units) return false;
  uint64_t since = time - kUnixEpochIn1601Units;
  struct timespec ts[2];
  ts[0].tv_sec = static_cast<time_t>(since / 10000000ull);
  // The rest below one second goes from 100 ns units to nanoseconds: 15000000 units are 1 s and
  // 500000000 ns.
  ts[0].tv_nsec = static_cast<long>((since % 10000000ull) * 100);
  // futimens takes the access time first and the modification time second; both get the same
  // value.
  ts[1] = ts[0];
  return futimens(Fd(file), ts) == 0;
}

// Filled by position, so the order must follow the members of ZELFileSysOps.
const ZELFileSysOps kOps = {SysOpen, SysClose, SysRead, SysWrite, SysSeek,
                            SysSize, SysCommit, SysGetTime, SysSetTime};

}  // namespace

const ZELFileSysOps* ZELFileSystemOps() { return &kOps; }
