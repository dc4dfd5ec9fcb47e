/*
 * Buffered reading and writing of one file through a handle, by bytes, little-endian values or
 * single bits, over a replaceable table of system operations. A handle works in one direction at a
 * time: while reading, systemPos is where the buffer ends in the file; while writing, it is where
 * the buffer begins and offset counts the waiting bytes. A call for the other direction switches
 * over at the same position. ZELFileGet and ZELFilePut shift for a bit offset and pass whole bytes
 * to the NB pair. Failed writes stay marked in writeError until ZELFileClose reports them.
 */
#include "util/zel_file.h"

#include <algorithm>
#include <cstring>

#include "base/vexo_memory.h"
#include "util/zel_file_test_seams.h"

namespace {

const ZELFileSysOps* gOps = nullptr;

const ZELFileSysOps& Ops() { return gOps ? *gOps : *ZELFileSystemOps(); }

bool IsOpen(const ZELFileHandle* h) { return h != nullptr && h->system != nullptr; }

uint32_t SysRead(ZELFileHandle* h, void* dst, uint32_t count) {
  int64_t got = Ops().read(h->system, dst, count);
  return got > 0 ? static_cast<uint32_t>(got) : 0;
}

// Every system write that falls short marks the handle: the callers learn
// of a full disk only through that mark. A known size grows with what was
// written past it (and only with that: a seek past the end adds nothing).
uint32_t SysWrite(ZELFileHandle* h, const void* src, uint32_t count) {
  int64_t put = Ops().write(h->system, src, count);
  uint32_t done = put > 0 ? static_cast<uint32_t>(put) : 0;
  if (done < count) h->writeError = 1;
  h->systemPos += done;
  if (h->cachedSize != kZELFileUnknown && h->systemPos > h->cachedSize) h->cachedSize = h->systemPos;
  return done;
}

// The size: what the system holds and the bytes waiting in the buffer.
uint64_t KnownSize(ZELFileHandle* h) {
  if (h->cachedSize == kZELFileUnknown) h->cachedSize = Ops().size(h->system);
  uint64_t size = h->cachedSize == kZELFileUnknown ? 0 : h->cachedSize;
  // With 1000 bytes in the file, systemPos 990 and offset 30, the size is 1020. An empty buffer is
  // left out, or a mere seek past the end would seem to lengthen the file.
  if (h->mode == 1 && h->offset != 0 && h->systemPos + h->offset > size) size = h->systemPos + h->offset;
  return size;
}

bool EnsureBuffer(ZELFileHandle* h) {
  if (h->buffer != nullptr) return true;
  if (h->capacity == 0) return false;
  // The spare 4095 bytes let the start move up to a multiple of 4096: a block at 0x10010 gives a
  // buffer at 0x11000. bufferBlock keeps the block's own address, the one to free.
  void* block = MemAllocAligned(h->capacity + 4095u);
  if (block == nullptr) {
    // Not an error: the handle goes on unbuffered.
    h->capacity = h->fill = h->offset = 0;
    return false;
  }
  h->bufferBlock = block;
  uintptr_t at = (reinterpret_cast<uintptr_t>(block) + 4095u) & ~uintptr_t{4095};
  h->buffer = reinterpret_cast<uint8_t*>(at);
  return true;
}

void WriteOutBuffer(ZELFileHandle* h) {
  if (h->offset == 0) return;
  SysWrite(h, h->buffer, h->offset);
  h->offset = 0;
}

// Changes of direction: the write side leaves its bytes in the file, the
// read side forgets its buffer, and both go on at the same position.
void SwitchToRead(ZELFileHandle* h) {
  // Taken before the flush, which pads waiting bits to a whole byte. With 3 bits waiting at
  // position 10, the flush writes byte 10 and the seek goes back from 11, so reading starts at
  // that byte.
  uint64_t pos = ZELFileGetPos(h);
  ZELFileFlush(h, 0);
  h->mode = 0;
  h->offset = h->fill;
  ZELFileSetPos(h, pos);
}

void SwitchToWrite(ZELFileHandle* h) {
  // The system stands at the end of what was read ahead. After 100 bytes used of a first fill of
  // 4096, pos is 100 and systemPos 4096, so the seek below must come before any write.
  uint64_t pos = ZELFileGetPos(h);
  h->offset = 0;
  h->bitCount = 0;
  h->bitBuffer = 0;
  h->mode = 1;
  // The whole buffer may take bytes, whatever the last read left in it.
  h->fill = h->capacity;
  ZELFileSetPos(h, pos);
}

// Opens the file last, so a failed open has only memory to give back. Except for size 0, the
// buffer is left to the first transfer.
ZELFileHandle* NewHandle(int32_t bufferSize, const char* name, ZELSysOpen how) {
  if (name == nullptr) return nullptr;
  size_t length = strnlen(name, kZELFileNameSize);
  // A cut name would open another file.
  if (length >= kZELFileNameSize) return nullptr;
  auto* h = static_cast<ZELFileHandle*>(MemAllocAligned(sizeof(ZELFileHandle)));
  if (h == nullptr) return nullptr;
  memset(h, 0, sizeof(*h));
  memcpy(h->name, name, length);
  // The sign has no effect: -4096 and 4096 ask for the same buffer. Negating in 64 bits keeps the
  // lowest int32 value from overflowing.
  uint64_t magnitude = bufferSize < 0 ? 0ull - static_cast<int64_t>(bufferSize) : static_cast<uint64_t>(bufferSize);
  h->capacity = static_cast<uint32_t>(std::max<uint64_t>(magnitude, kZELFileMinBuffer));
  h->cachedSize = kZELFileUnknown;
  bool writing = how == ZELSysOpen::Create || how == ZELSysOpen::CreateShareRead;
  h->mode = writing ? 1 : 0;
  h->fill = h->capacity;
  // A read handle starts with offset at fill, which means nothing unread; its position is then 0 -
  // capacity + capacity = 0.
  h->offset = writing ? 0 : h->capacity;
  if (bufferSize == 0) {
    EnsureBuffer(h);
    if (!writing) h->offset = h->fill;
  }
  h->system = Ops().open(name, how);
  if (h->system == nullptr) {
    MemFreeAligned(h->bufferBlock);
    MemFreeAligned(h);
    return nullptr;
  }
  return h;
}

void PutLE(uint8_t* at, uint32_t value, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLE(const uint8_t* at, uint32_t size) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < size; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
  return value;
}

uint32_t GetValue(ZELFileHandle* h, uint32_t size) {
  if (!IsOpen(h)) return 0;
  if (h->buffer != nullptr && h->mode == 0 && h->bitCount == 0 && h->offset + size <= h->fill) {
    uint32_t value = GetLE(h->buffer + h->offset, size);
    h->offset += size;
    return value;
  }
  // Zeroed beforehand, so a value cut off by the end of the file has zeros on top: only 34 12 left
  // gives 0x1234 for 4 bytes.
  uint8_t bytes[4] = {0, 0, 0, 0};
  ZELFileGet(h, bytes, size);
  return GetLE(bytes, size);
}

uint32_t PutValue(ZELFileHandle* h, uint32_t value, uint32_t size) {
  if (!IsOpen(h)) return value;
  if (h->buffer != nullptr && h->mode == 1 && h->bitCount == 0 && h->offset + size <= h->fill) {
    PutLE(h->buffer + h->offset, value, size);
    h->offset += size;
    return value;
  }
  uint8_t bytes[4];
  PutLE(bytes, value, size);
  ZELFilePut(h, bytes, size);
  return value;
}

}  // namespace

// Each operation looks the table up anew, so a handle opened under one set goes on through the
// next. Change it while no handle is open.
const ZELFileSysOps* ZELFileSetSysOpsForTest(const ZELFileSysOps* ops) {
  const ZELFileSysOps* previous = gOps;
  gOps = ops;
  return previous;
}

extern "C" {

ZELFileHandle* ZEL_STDCALL ZELFileOpen(int32_t bufferSize, const char* name, uint32_t mode) {
  if (mode != kZELFileOpenRead && mode != kZELFileOpenReadWrite) return nullptr;
  return NewHandle(bufferSize, name, mode == kZELFileOpenRead ? ZELSysOpen::Read : ZELSysOpen::ReadWrite);
}

ZELFileHandle* ZEL_STDCALL ZELFileCreate(int32_t bufferSize, const char* name) {
  return NewHandle(bufferSize, name, ZELSysOpen::Create);
}

ZELFileHandle* ZEL_STDCALL ZELFileCreateWithRead(int32_t bufferSize, const char* name) {
  return NewHandle(bufferSize, name, ZELSysOpen::CreateShareRead);
}

// Gives 1 only if the file was open and no write through the handle fell short. The flush comes
// before the test because its own write can still set the mark.
int32_t ZEL_STDCALL ZELFileClose(ZELFileHandle* h) {
  if (h == nullptr) return 0;
  int32_t ok = 0;
  if (h->system != nullptr) {
    ZELFileFlush(h, 0);
    Ops().close(h->system);
    h->system = nullptr;
    ok = h->writeError ? 0 : 1;
  }
  MemFreeAligned(h->bufferBlock);
  MemFreeAligned(h);
  return ok;
}

uint32_t ZEL_STDCALL ZELFileWriteError(ZELFileHandle* h) { return h ? h->writeError : 0; }

uint64_t ZEL_STDCALL ZELFileGetPos(ZELFileHandle* h) {
  if (!IsOpen(h)) return 0;
  if (h->mode == 1 && h->offset <= h->fill) return h->systemPos + h->offset;
  // The part not yet read is taken off: systemPos 4096, fill 4096 and offset 100 give 100. A byte
  // held for its remaining bits is already counted in offset but not used up, so the position
  // stays on it, here 99.
  return h->systemPos - h->fill + h->offset - (h->bitCount != 0 ? 1 : 0);
}

uint64_t ZEL_STDCALL ZELFileSetPos(ZELFileHandle* h, uint64_t pos) {
  if (!IsOpen(h)) return 0;
  uint64_t current = ZELFileGetPos(h);
  if (pos == current) return current;
  if (h->mode == 1) {
    ZELFileFlush(h, 0);
  } else {
    // With systemPos 8192 and fill 4096, position 5000 becomes offset 904 without a system call. A
    // used-up buffer is not tried, since a large read straight to the caller moves systemPos on
    // and leaves older bytes in the buffer.
    if (pos < h->systemPos && pos >= h->systemPos - h->fill && h->offset < h->fill) {
      h->offset = static_cast<uint32_t>(pos - (h->systemPos - h->fill));
      h->bitCount = 0;
      h->bitBuffer = 0;
      return current;
    }
    h->offset = h->fill;
  }
  h->systemPos = Ops().seek(h->system, pos);
  h->bitCount = 0;
  h->bitBuffer = 0;
  return current;
}

uint64_t ZEL_STDCALL ZELFileSize(ZELFileHandle* h) {
  if (!IsOpen(h)) return 0;
  return KnownSize(h);
}

int32_t ZEL_STDCALL ZELFileAtEnd(ZELFileHandle* h) {
  if (!IsOpen(h)) return 1;
  return ZELFileGetPos(h) >= KnownSize(h) ? 1 : 0;
}

int32_t ZEL_STDCALL ZELFileIsInBuffer(ZELFileHandle* h, uint64_t pos) {
  if (!IsOpen(h) || h->mode != 0) return 0;
  return (pos < h->systemPos && pos >= h->systemPos - h->fill && h->fill > h->offset) ? 1 : 0;
}

uint64_t ZEL_STDCALL ZELFileBitPos(ZELFileHandle* h) { return IsOpen(h) ? h->bitCount : 0; }

void ZEL_STDCALL ZELFileByteAlign(ZELFileHandle* h) {
  if (!IsOpen(h)) return;
  if (h->mode == 1 && h->bitCount != 0) ZELFilePutBits(h, 0, 8 - h->bitCount);
  h->bitCount = 0;
  h->bitBuffer = 0;
}

void ZEL_STDCALL ZELFileAlign(ZELFileHandle* h, uint32_t alignment) {
  if (!IsOpen(h) || alignment == 0) return;
  ZELFileByteAlign(h);
  uint64_t pos = ZELFileGetPos(h);
  uint64_t rest = pos % alignment;
  if (rest == 0) return;
  uint64_t target = pos + (alignment - rest);
  uint64_t size = ZELFileSize(h);
  if (target <= size) {
    ZELFileSetPos(h, target);
    return;
  }
  // The zeros start at the end of the file, not at the position, so a gap left by a seek past the
  // end is filled as well.
  ZELFileSetPos(h, size);
  static const uint8_t kZeros[256] = {};
  uint64_t left = target - size;
  while (left > 0) {
    uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(left, sizeof(kZeros)));
    ZELFilePutNB(h, kZeros, step);
    left -= step;
  }
}

// On a reading handle the buffer stays and only the rest of a held byte is dropped.
void ZEL_STDCALL ZELFileFlush(ZELFileHandle* h, int32_t commit) {
  if (!IsOpen(h)) return;
  if (h->mode == 1 && h->bitCount != 0) ZELFilePutBits(h, 0, 8 - h->bitCount);
  h->bitCount = 0;
  h->bitBuffer = 0;
  if (h->mode == 1 && h->offset != 0) {
    WriteOutBuffer(h);
    if (commit) Ops().commit(h->system);
  }
}

// Takes no notice of a bit offset. The buffer is emptied first; a small remainder then comes
// through a refill, a large one straight from the system. With 100 bytes buffered and a capacity
// of 4096, asking for 3000 refills for the last 2900, and asking for 5000 reads 4900 directly.
uint32_t ZEL_STDCALL ZELFileGetNB(ZELFileHandle* h, void* dst, uint32_t count) {
  if (!IsOpen(h) || count == 0) return 0;
  if (h->mode == 1) SwitchToRead(h);
  EnsureBuffer(h);
  auto* out = static_cast<uint8_t*>(dst);
  uint32_t left = count;
  uint32_t total = 0;
  for (;;) {
    if (h->offset < h->fill) {
      uint32_t step = std::min(h->fill - h->offset, left);
      memcpy(out, h->buffer + h->offset, step);
      h->offset += step;
      out += step;
      left -= step;
      total += step;
    }
    if (left == 0) return total;
    // Compared with the capacity, not the last fill: one short read at the
    // end must not make every later read bypass the buffer.
    if (left < h->capacity) {
      h->fill = SysRead(h, h->buffer, h->capacity);
      h->systemPos += h->fill;
      h->offset = 0;
      if (h->fill == 0) return total;
      continue;
    }
    uint32_t got = SysRead(h, out, left);
    h->systemPos += got;
    return total + got;
  }
}

uint32_t ZEL_STDCALL ZELFilePutNB(ZELFileHandle* h, const void* src, uint32_t count) {
  if (!IsOpen(h) || count == 0) return 0;
  EnsureBuffer(h);
  if (h->mode == 0) SwitchToWrite(h);
  const auto* in = static_cast<const uint8_t*>(src);
  uint32_t left = count;
  uint32_t total = 0;
  for (;;) {
    // A block larger than the empty buffer goes straight to the system, but a started buffer is
    // filled up first to keep the order. With 4000 of 4096 taken and 5000 to write, 96 bytes are
    // copied, the buffer goes out and 4904 follow directly.
    if (h->offset < h->fill && !(h->offset == 0 && left > h->fill)) {
      uint32_t step = std::min(h->fill - h->offset, left);
      memcpy(h->buffer + h->offset, in, step);
      h->offset += step;
      in += step;
      left -= step;
      total += step;
    }
    if (left == 0) return total;
    // Not ZELFileFlush: that would pad the waiting bits, which have to stay for the bytes after
    // these.
    WriteOutBuffer(h);
    if (left < h->fill) continue;
    return total + SysWrite(h, in, left);
  }
}

uint32_t ZEL_STDCALL ZELFileGet(ZELFileHandle* h, void* dst, uint32_t count) {
  if (!IsOpen(h) || count == 0) return 0;
  if (h->mode == 1) SwitchToRead(h);
  uint32_t k = h->bitCount;
  uint32_t got = ZELFileGetNB(h, dst, count);
  if (k != 0) {
    auto* bytes = static_cast<uint8_t*>(dst);
    uint32_t held = h->bitBuffer;
    for (uint32_t i = 0; i < got; ++i) {
      uint32_t b = bytes[i];
      // With 4 bits used of 0xAB and 0xCD following, the result is 0xDA; 0xCD is then held, again
      // with 4 bits used, so bitCount does not change.
      bytes[i] = static_cast<uint8_t>((held >> k) | (b << (8 - k)));
      held = b;
    }
    h->bitBuffer = held;
  }
  return got;
}

uint32_t ZEL_STDCALL ZELFilePut(ZELFileHandle* h, const void* src, uint32_t count) {
  if (!IsOpen(h) || count == 0) return 0;
  if (h->mode == 0) SwitchToWrite(h);
  uint32_t k = h->bitCount;
  if (k == 0) return ZELFilePutNB(h, src, count);
  const auto* in = static_cast<const uint8_t*>(src);
  uint8_t shifted[512];
  uint32_t waiting = h->bitBuffer;
  uint32_t total = 0;
  while (count > 0) {
    uint32_t step = std::min<uint32_t>(count, sizeof(shifted));
    for (uint32_t i = 0; i < step; ++i) {
      // With 4 bits of value 5 waiting, 0xAB becomes 0xAB5: 0xB5 goes out and 0xA waits. The
      // number of waiting bits stays the same.
      uint32_t v = (static_cast<uint32_t>(in[i]) << k) | waiting;
      shifted[i] = static_cast<uint8_t>(v);
      waiting = v >> 8;
    }
    total += ZELFilePutNB(h, shifted, step);
    in += step;
    count -= step;
  }
  h->bitBuffer = waiting;
  return total;
}

uint32_t ZEL_STDCALL ZELFileGet8(ZELFileHandle* h) { return GetValue(h, 1); }
uint32_t ZEL_STDCALL ZELFileGet16(ZELFileHandle* h) { return GetValue(h, 2); }
uint32_t ZEL_STDCALL ZELFileGet32(ZELFileHandle* h) { return GetValue(h, 4); }
uint32_t ZEL_STDCALL ZELFilePut8(ZELFileHandle* h, uint32_t value) { return PutValue(h, value, 1); }
uint32_t ZEL_STDCALL ZELFilePut16(ZELFileHandle* h, uint32_t value) { return PutValue(h, value, 2); }
uint32_t ZEL_STDCALL ZELFilePut32(ZELFileHandle* h, uint32_t value) { return PutValue(h, value, 4); }

uint32_t ZEL_STDCALL ZELFileGetBits(ZELFileHandle* h, uint32_t n) {
  if (!IsOpen(h) || n == 0) return 0;
  n = ((n - 1) & 31) + 1;
  // Waiting write bits are not a held byte: go over to reading first.
  if (h->mode == 1) SwitchToRead(h);
  switch (n) {
    case 32: return ZELFileGet32(h);
    case 16: return ZELFileGet16(h);
    case 8: return ZELFileGet8(h);
    case 24: return GetValue(h, 3);
    default: break;
  }
  uint32_t result = 0;
  uint32_t shift = 0;
  // Whole low bytes come first and leave 1 to 7 bits for the part below: 29 bits are 24 and then
  // 5.
  if (n > 24) {
    result = GetValue(h, 3);
    shift = 24;
  } else if (n > 16) {
    result = ZELFileGet16(h);
    shift = 16;
  } else if (n > 8) {
    result = ZELFileGet8(h);
    shift = 8;
  }
  uint32_t r = n - shift;
  uint32_t mask = (1u << r) - 1;
  uint32_t k = h->bitCount;
  uint32_t available = k != 0 ? (h->bitBuffer >> k) : 0;
  uint32_t availableCount = k != 0 ? 8 - k : 0;
  uint32_t bits;
  if (availableCount >= r) {
    bits = available & mask;
    k += r;
    if (k == 8) {
      k = 0;
      h->bitBuffer = 0;
    }
  } else {
    uint8_t next = 0;
    if (ZELFileGetNB(h, &next, 1) == 0) return result | ((available & mask) << shift);
    h->bitBuffer = next;
    // With 6 bits used of 0xC0 and 5 wanted, 2 bits (value 3) are at hand. The next byte 0x15 goes
    // above them, giving 0x57, whose low 5 bits are 0x17; 3 bits of the new byte are then used.
    available |= static_cast<uint32_t>(next) << availableCount;
    bits = available & mask;
    k = (k + r) & 7;
  }
  h->bitCount = k;
  return result | (bits << shift);
}

uint32_t ZEL_STDCALL ZELFilePutBits(ZELFileHandle* h, uint32_t value, uint32_t n) {
  if (!IsOpen(h) || n == 0) return 0;
  n = ((n - 1) & 31) + 1;
  // A held read byte is not waiting bits: go over to writing first.
  if (h->mode == 0) SwitchToWrite(h);
  switch (n) {
    case 32: return ZELFilePut32(h, value);
    case 16: return ZELFilePut16(h, value);
    case 8: return ZELFilePut8(h, value);
    case 24: return PutValue(h, value, 3);
    default: break;
  }
  if (n > 24) {
    PutValue(h, value, 3);
    value >>= 24;
    n -= 24;
  } else if (n > 16) {
    ZELFilePut16(h, value);
    value >>= 16;
    n -= 16;
  } else if (n > 8) {
    ZELFilePut8(h, value);
    value >>= 8;
    n -= 8;
  }
  uint32_t k = h->bitCount;
  // New bits go above the waiting ones. 6 waiting and 5 new make 11: the low 8 go out as a byte
  // and 3 wait.
  uint32_t v = ((value & ((1u << n) - 1)) << k) | (k != 0 ? h->bitBuffer : 0);
  k += n;
  if (k >= 8) {
    uint8_t byte = static_cast<uint8_t>(v);
    // The byte goes out first: the bit state must not take part in it.
    h->bitCount = 0;
    ZELFilePutNB(h, &byte, 1);
    h->bitCount = k - 8;
    h->bitBuffer = v >> 8;
  } else {
    h->bitCount = k;
    h->bitBuffer = v;
  }
  return 0;
}

// Takes at most size - 1 characters and leaves the rest of a longer line for the next call. An
// empty line and the end of the file both give an empty text; ZELFileAtEnd tells them apart.
char* ZEL_STDCALL ZELFileGetLine(ZELFileHandle* h, char* dst, uint32_t size) {
  if (dst == nullptr || size == 0) return dst;
  uint32_t stored = 0;
  if (IsOpen(h)) {
    while (stored + 1 < size && !ZELFileAtEnd(h)) {
      uint8_t c = 0;
      if (ZELFileGet(h, &c, 1) == 0) break;
      dst[stored++] = static_cast<char>(c);
      if (c == '\n') break;
    }
  }
  while (stored > 0 && (dst[stored - 1] == '\r' || dst[stored - 1] == '\n')) --stored;
  dst[stored] = 0;
  return dst;
}

// dst must hold kZELFileNameSize bytes, as the whole field is copied. The pointer given back lies
// in the handle and ends with ZELFileClose.
const char* ZEL_STDCALL ZELFileGetName(ZELFileHandle* h, char* dst) {
  if (h == nullptr) {
    if (dst) dst[0] = 0;
    return "";
  }
  if (dst) memcpy(dst, h->name, kZELFileNameSize);
  return h->name;
}

uint32_t ZEL_STDCALL ZELFileGetTime(ZELFileHandle* h) {
  if (!IsOpen(h)) return 0;
  uint64_t t = 0;
  if (!Ops().getTime(h->system, &t)) return 0;
  // Only the high half is passed on, so one step is 2^32 units of 100 ns, about 429 seconds.
  return static_cast<uint32_t>(t >> 32);
}

void ZEL_STDCALL ZELFileSetTime(ZELFileHandle* h, uint32_t high) {
  if (!IsOpen(h)) return;
  // Waiting bytes go out first, since a later write would change the time again.
  ZELFileFlush(h, 0);
  Ops().setTime(h->system, static_cast<uint64_t>(high) << 32);
}

int32_t ZEL_STDCALL ZELFileErase(const char* name) {
  if (name == nullptr) return 2;
  return PlatFileErase(name);
}

// The new name comes first here, but second in the platform's call.
int32_t ZEL_STDCALL ZELFileRename(const char* newName, const char* oldName) {
  if (newName == nullptr || oldName == nullptr) return 2;
  return PlatFileRename(oldName, newName);
}

void ZEL_STDCALL LogString(const char* logName, const char* text) {
  ZELFileHandle* h = ZELFileOpen(1024, logName, kZELFileOpenReadWrite);
  if (h != nullptr) {
    // An existing log goes on at its end; without the seek the text would overwrite its start.
    ZELFileSetPos(h, ZELFileSize(h));
  } else {
    h = ZELFileCreate(1024, logName);
    if (h == nullptr) return;
  }
  if (text != nullptr) ZELFilePut(h, text, static_cast<uint32_t>(strlen(text)));
  ZELFileClose(h);
}

}  // extern "C"
