#include "runtime/vexo_file_reader.h"

#include <atomic>
#include <cstring>

#include "include/zel_common.h"
#include "runtime/vexo_file_reader_test_seams.h"

namespace {

constexpr uint32_t kOpenFileHandle = 0x800000;
constexpr uint32_t G = kVexoReadGranule;

void SystemYield() { PlatSleep(0); }

std::atomic<uint32_t (*)()> gNow{nullptr};
std::atomic<void (*)()> gYield{nullptr};

uint32_t Now() {
  uint32_t (*now)() = gNow.load(std::memory_order_relaxed);
  return now ? now() : ZELTimerRead();
}
void ThrottleYield() {
  void (*yield)() = gYield.load(std::memory_order_relaxed);
  (yield ? yield : SystemYield)();
}

void Lock(VexoReader* r) {
  if (r->LockHooks.Lock) r->LockHooks.Lock(r);
}
// Without a hook there is nobody to share the reader with: count it as held.
bool TryLock(VexoReader* r) { return !r->LockHooks.TryLock || r->LockHooks.TryLock(r) != 0; }
void Unlock(VexoReader* r) {
  if (r->LockHooks.Unlock) r->LockHooks.Unlock(r);
}
void Yield(VexoReader* r) {
  if (r->LockHooks.Yield) r->LockHooks.Yield(r);
}

// Moves the file to position p of the Vexo file, in 64 bits and checked: a
// seek that fails must not let the next read deliver bytes from the old
// place as if they were the frame.
bool SeekTo(VexoReader* r, uint32_t p) {
  if (!r->File || !PlatFileSeek(r->File, r->BaseOffset + p) || PlatFilePosition(r->File) != r->BaseOffset + p) {
    r->ReadError = 1;
    return false;
  }
  r->FilePos = p;
  return true;
}

uint32_t ReadFile(VexoReader* r, void* dst, uint32_t size) {
  if (size == 0) return 0;
  if (!r->File) {
    r->ReadError = 1;
    return 0;
  }
  int64_t got = PlatFileRead(r->File, dst, size);
  if (got < 0) got = 0;
  if (uint64_t(got) < size) r->ReadError = 1;
  return uint32_t(got);
}

// Ring addresses wrap when they reach the end, so that no pointer is ever
// left at RingEnd, where a later advance would run past the ring.
uint8_t* Advance(const VexoReader* r, uint8_t* p, uint32_t d) {
  p += d;
  if (p >= r->RingEnd) p -= r->RingSize;
  return p;
}

void UpdateUsable(VexoReader* r) {
  const uint32_t readPos = r->ReadPos;
  const uint32_t left = r->FileEnd > readPos ? r->FileEnd - readPos : 0;
  r->Usable = left < r->RingSize ? left : r->RingSize;
}

void EmptyRing(VexoReader* r) {
  r->Free = r->RingSize;
  r->Fill = 0;
  r->ReadPtr = r->RingStart;
  r->WritePtr = r->RingStart;
}

// Holds reading down to ReadSpeed: the debt is the time by which reading
// is ahead of the simulated device.
void Throttle(VexoReader* r, uint32_t bytes, uint32_t start) {
  if (!r->ReadSpeed) return;
  const int64_t due = int64_t(uint64_t{bytes} * 1000 / r->ReadSpeed);
  int64_t debt = int64_t{r->ThrottleDebt} + due + int32_t(start - Now());
  if (debt > INT32_MAX) debt = INT32_MAX;
  if (debt < INT32_MIN) debt = INT32_MIN;
  while (debt > 0) {
    const uint32_t last = Now();
    uint32_t passed;
    while ((passed = Now() - last) < uint64_t(debt)) ThrottleYield();
    debt -= passed;
  }
  r->ThrottleDebt = int32_t(debt);
}

}  // namespace

VexoReaderClock VexoReaderSetClockForTest(VexoReaderClock clock) {
  return VexoReaderClock{gNow.exchange(clock.now), gYield.exchange(clock.yield)};
}

int32_t VexoFileOpen(VexoReader* r, const void* source, uint32_t flags) {
  *r = VexoReader{};
  if (flags & kOpenFileHandle) {
    PlatFile* f = PlatFileWrap(static_cast<PlatNativeFile>(reinterpret_cast<intptr_t>(source)));
    if (!f) return 0;
    r->File = f;
    r->GivenHandle = 1;
    r->BaseOffset = PlatFilePosition(f);
    if (r->BaseOffset == UINT64_MAX) {
      PlatFileClose(f);
      r->File = nullptr;
      return 0;
    }
  } else {
    if (!source) return 0;
    r->File = PlatFileOpenRead(static_cast<const char*>(source), true);
    if (!r->File) return 0;
  }
  r->Ops.ReadAt = VexoFileReadAt;
  r->Ops.Read = VexoFileRead;
  r->Ops.BufferSize = VexoFileBufferSize;
  r->Ops.SetBuffer = VexoFileSetBuffer;
  r->Ops.Fill = VexoFileFill;
  r->Ops.Close = VexoFileClose;
  r->Ops.Suspend = VexoFileSuspend;
  return 1;
}

uint32_t VexoFileReadAt(VexoReader* r, uint32_t position, void* dst, uint32_t size) {
  Lock(r);
  uint32_t got = 0;
  if (position == kVexoReadHere || position == r->FilePos || SeekTo(r, position)) {
    const uint32_t start = Now();
    got = ReadFile(r, dst, size);
    r->ReadMs += Now() - start;
    r->FilePos += got;
    r->BytesRead += got;
  }
  r->ReadPos = r->FilePos;
  // Whatever the ring held no longer follows the file position.
  if (r->RingSize) EmptyRing(r);
  UpdateUsable(r);
  Unlock(r);
  return got;
}

uint32_t VexoFileRead(VexoReader* r, uint32_t, uint32_t position, void* dst, uint32_t size) {
  if (r->ReadError) return 0;
  const uint32_t start = Now();
  uint8_t* out = static_cast<uint8_t*>(dst);
  uint32_t wanted = size;
  bool locked = false;

  if (position != kVexoReadHere && position != r->ReadPos) {
    Lock(r);
    locked = true;
    const uint32_t readPos = r->ReadPos;
    if (readPos < position && position <= r->FilePos) {
      // The bytes are in the ring: skip what lies before them.
      const uint32_t d = position - readPos;
      r->ReadPtr = Advance(r, r->ReadPtr, d);
      r->ReadPos = position;
      r->Free += d;
      r->Fill -= d;
    } else {
      if (r->RingSize) EmptyRing(r);
      if (!SeekTo(r, position)) {
        r->ForegroundReadMs += Now() - start;
        Unlock(r);
        return 0;
      }
      r->ReadPos = position;
    }
  }

  for (;;) {
    // Take from the ring without the lock; the reading thread only adds
    // behind what is taken here.
    const uint32_t fill = r->Fill;
    const uint32_t n = fill < wanted ? fill : wanted;
    if (n) {
      uint8_t* p = r->ReadPtr;
      const uint32_t first = uint32_t(r->RingEnd - p) < n ? uint32_t(r->RingEnd - p) : n;
      std::memcpy(out, p, first);
      p = Advance(r, p, first);
      if (n > first) {
        std::memcpy(out + first, p, n - first);
        p += n - first;
      }
      r->ReadPtr = p;
      r->ReadPos += n;
      out += n;
      wanted -= n;
      // Fill first, so that Fill + Free never exceeds the ring.
      r->Fill -= n;
      r->Free += n;
    }
    if (!wanted) break;
    if (!locked) {
      // The reading thread may have added bytes while the lock was taken.
      Lock(r);
      locked = true;
      continue;
    }
    // The ring is empty and stays so while the lock is held: read the rest
    // straight from the file.
    const uint32_t readStart = Now();
    const uint32_t got = ReadFile(r, out, wanted);
    r->FilePos += got;
    r->ReadPos += got;
    r->BytesRead += got;
    out += got;
    wanted -= got;
    Throttle(r, got, readStart);
    r->ReadMs += Now() - readStart;
    break;
  }

  r->ForegroundReadMs += Now() - start;
  UpdateUsable(r);
  if (uint64_t{r->Fill} + G > r->Usable) r->Usable = uint32_t(r->Fill);
  if (locked) Unlock(r);
  return size - wanted;
}

uint32_t VexoFileBufferSize(uint32_t, VexoReader*, uint32_t need) {
  uint64_t size = (uint64_t{need} + G - 1) / G * G + 4096;
  // A need near 4 GB cannot be met; the caller's allocation then fails.
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
}

void VexoFileSetBuffer(VexoReader* r, void* ring, uint32_t size, uint32_t fileEnd, uint32_t speed) {
  Lock(r);
  uint8_t* start = nullptr;
  uint32_t usable = 0;
  if (ring && size > 0) {
    uintptr_t a = reinterpret_cast<uintptr_t>(ring);
    uintptr_t aligned = (a + 4095) & ~uintptr_t{4095};
    start = static_cast<uint8_t*>(ring) + (aligned - a);
    uint32_t room = size > aligned - a ? size - uint32_t(aligned - a) : 0;
    usable = room / G * G;
    if (usable == 0) start = nullptr;
  }
  r->RingStart = start;
  r->RingEnd = start ? start + usable : nullptr;
  r->RingSize = usable;
  EmptyRing(r);
  r->FileEnd = fileEnd;
  r->ReadSpeed = speed;
  UpdateUsable(r);
  Unlock(r);
}

int32_t VexoFileFill(VexoReader* r) {
  const int32_t busyAtStart = r->CallerBusy;
  if (r->ReadError || r->Suspended) return 0;
  if (!TryLock(r)) {
    Yield(r);
    return -1;
  }
  const uint32_t start = Now();
  const uint32_t filePos = r->FilePos;
  const uint32_t left = r->FileEnd > filePos ? r->FileEnd - filePos : 0;
  const uint32_t part = filePos % G;
  // Only a seek or a read straight from the file leaves the file position
  // inside a granule, and both leave the ring empty.
  if (!r->RingSize || r->Free < G || left == 0 || (part && r->Fill != 0)) {
    r->Usable = uint32_t(r->Fill);
    Unlock(r);
    return 0;
  }
  const uint32_t n = left < G - part ? left : G - part;
  uint8_t* slot = r->WritePtr;
  // The slot holds the aligned 128 KB piece of the file in which FilePos
  // lies, so the first bytes come at the same offset within it.
  if (part) r->ReadPtr = slot + part;
  r->FillBusy = 1;
  const uint32_t got = ReadFile(r, slot + part, n);
  r->FillBusy = 0;
  r->BytesRead += got;
  r->FilePos += got;
  r->WritePtr = Advance(r, slot, G);
  r->Free -= got;
  const uint32_t fill = r->Fill += got;
  if (fill > r->PeakFill) r->PeakFill = fill;
  Throttle(r, got, start);
  const uint32_t took = Now() - start;
  r->ReadMs += took;
  if (busyAtStart || r->CallerBusy)
    r->BusyReadMs += took;
  else
    r->IdleReadMs += took;
  Unlock(r);
  return int32_t(got);
}

void VexoFileClose(VexoReader* r) {
  Lock(r);
  // Closing a wrapped handle leaves the caller's system handle open.
  if (r->File) PlatFileClose(r->File);
  r->File = nullptr;
  Unlock(r);
}

int32_t VexoFileSuspend(VexoReader* r, uint32_t flags) {
  if ((flags & 3) == 1 && !r->Suspended) {
    r->Suspended = 1;
    // Taking the lock once makes sure a fill step in progress has ended.
    if (flags & 0x80000000u) {
      Lock(r);
      Unlock(r);
    }
  } else if ((flags & 3) == 2 && r->Suspended) {
    r->Suspended = 0;
    if (flags & 0x80000000u) VexoFileFill(r);
  }
  return r->Suspended;
}

uint64_t VexoFileAvailable(const VexoReader* r) {
  if (!r->File) return UINT64_MAX;
  uint64_t size = PlatFileSize(r->File);
  return size > r->BaseOffset ? size - r->BaseOffset : 0;
}

void VexoIoLock(VexoReader* r) {
  if (r->IoClient.Mutex) PlatMutexLock(r->IoClient.Mutex);
}
int32_t VexoIoTryLock(VexoReader* r) {
  return r->IoClient.Mutex ? (PlatMutexTryLock(r->IoClient.Mutex) ? 1 : 0) : 1;
}
void VexoIoUnlock(VexoReader* r) {
  if (r->IoClient.Mutex) PlatMutexUnlock(r->IoClient.Mutex);
}
void VexoIoYield(VexoReader*) { PlatSleep(0); }
