// Mutexes, events and threads on POSIX with the Win32 rules: recursive
// mutexes with an owner, auto-reset events, threads created gated.
//
// Every mutex's state lives under one process-wide lock, so taking any one
// of several, or two at once, is a plain check under that lock; a release
// wakes the waiters only when someone waits on that mutex.
#include "platform/zel_platform.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace {

using Clock = std::chrono::steady_clock;

std::mutex gMutexState;
std::condition_variable gMutexReleased;
std::atomic<uint32_t> gNextThreadId{1};
thread_local uint32_t tThreadId = 0;

}  // namespace

uint32_t PlatCurrentThreadId() {
  if (tThreadId == 0) tThreadId = gNextThreadId.fetch_add(1);
  return tThreadId;
}

struct PlatMutex {
  uint32_t owner = 0;  // thread id, 0 when free; guarded by gMutexState
  uint32_t count = 0;
  uint32_t waiters = 0;
};

namespace {

bool TryTake(PlatMutex* mutex, uint32_t me) {
  if (mutex->owner == 0) {
    mutex->owner = me;
    mutex->count = 1;
    return true;
  }
  if (mutex->owner == me) {
    ++mutex->count;
    return true;
  }
  return false;
}

bool Free(const PlatMutex* mutex, uint32_t me) { return mutex->owner == 0 || mutex->owner == me; }

// Waits under lock until take() succeeds or the time is up; the mutexes in
// `watched` count this thread as a waiter meanwhile.
template <typename Take>
bool WaitTaking(std::unique_lock<std::mutex>& lock, PlatMutex* const* watched, int count,
                uint32_t milliseconds, Take take) {
  if (take()) return true;
  if (milliseconds == 0) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (int i = 0; i < count; ++i) ++watched[i]->waiters;
  bool taken = false;
  for (;;) {
    if (milliseconds == kPlatInfinite) {
      gMutexReleased.wait(lock);
    } else if (gMutexReleased.wait_until(lock, deadline) == std::cv_status::timeout) {
      taken = take();
      break;
    }
    if ((taken = take())) break;
  }
  for (int i = 0; i < count; ++i) --watched[i]->waiters;
  return taken;
}

}  // namespace

PlatMutex* PlatMutexCreate() { return new (std::nothrow) PlatMutex; }

void PlatMutexDestroy(PlatMutex* mutex) { delete mutex; }

void PlatMutexLock(PlatMutex* mutex) { PlatMutexTimedLock(mutex, kPlatInfinite); }

bool PlatMutexTryLock(PlatMutex* mutex) { return PlatMutexTimedLock(mutex, 0); }

bool PlatMutexTimedLock(PlatMutex* mutex, uint32_t milliseconds) {
  if (mutex == nullptr) return false;
  const uint32_t me = PlatCurrentThreadId();
  std::unique_lock<std::mutex> lock(gMutexState);
  return WaitTaking(lock, &mutex, 1, milliseconds, [&] { return TryTake(mutex, me); });
}

bool PlatMutexUnlock(PlatMutex* mutex) {
  if (mutex == nullptr) return false;
  const uint32_t me = PlatCurrentThreadId();
  std::lock_guard<std::mutex> lock(gMutexState);
  if (mutex->owner != me || mutex->count == 0) return false;
  if (--mutex->count == 0) {
    mutex->owner = 0;
    if (mutex->waiters != 0) gMutexReleased.notify_all();
  }
  return true;
}

int PlatMutexLockAny(PlatMutex* const* mutexes, int count, uint32_t milliseconds) {
  if (mutexes == nullptr || count < 1 || count > kPlatWaitMax) return kPlatWaitTimeout;
  for (int i = 0; i < count; ++i)
    if (mutexes[i] == nullptr) return kPlatWaitTimeout;
  const uint32_t me = PlatCurrentThreadId();
  int index = kPlatWaitTimeout;
  std::unique_lock<std::mutex> lock(gMutexState);
  WaitTaking(lock, mutexes, count, milliseconds, [&] {
    for (int i = 0; i < count; ++i) {
      if (TryTake(mutexes[i], me)) {
        index = i;
        return true;
      }
    }
    return false;
  });
  return index;
}

void PlatMutexLockBoth(PlatMutex* first, PlatMutex* second) {
  if (first == nullptr || second == nullptr) return;
  if (first == second) {
    PlatMutexLock(first);
    PlatMutexLock(first);
    return;
  }
  const uint32_t me = PlatCurrentThreadId();
  PlatMutex* const both[2] = {first, second};
  std::unique_lock<std::mutex> lock(gMutexState);
  WaitTaking(lock, both, 2, kPlatInfinite, [&] {
    if (!Free(first, me) || !Free(second, me)) return false;
    TryTake(first, me);
    TryTake(second, me);
    return true;
  });
}

// ---------------------------------------------------------------- events

struct PlatEvent {
  std::mutex lock;
  std::condition_variable changed;
  bool signalled = false;
};

PlatEvent* PlatEventCreate() { return new (std::nothrow) PlatEvent; }

void PlatEventDestroy(PlatEvent* event) { delete event; }

void PlatEventSet(PlatEvent* event) {
  if (event == nullptr) return;
  std::lock_guard<std::mutex> hold(event->lock);
  event->signalled = true;
  event->changed.notify_one();
}

bool PlatEventWait(PlatEvent* event, uint32_t milliseconds) {
  if (event == nullptr) return false;
  std::unique_lock<std::mutex> hold(event->lock);
  auto isSet = [&] { return event->signalled; };
  if (milliseconds == kPlatInfinite) {
    event->changed.wait(hold, isSet);
  } else if (!event->changed.wait_for(hold, std::chrono::milliseconds(milliseconds), isSet)) {
    return false;
  }
  event->signalled = false;  // auto-reset: this wait consumed it
  return true;
}

// ---------------------------------------------------------------- threads

struct PlatThread {
  pthread_t handle{};
  PlatThreadRoutine routine = nullptr;
  void* context = nullptr;
  std::mutex gateLock;
  std::condition_variable gateOpened;
  bool gateOpen = false;
  std::atomic<PlatThreadPriority> priority{PlatThreadPriority::Normal};
  uint32_t result = 0;
};

namespace {

void* ThreadMain(void* argument) {
  auto* thread = static_cast<PlatThread*>(argument);
  {
    std::unique_lock<std::mutex> hold(thread->gateLock);
    thread->gateOpened.wait(hold, [&] { return thread->gateOpen; });
  }
  thread->result = thread->routine(thread->context);
  return nullptr;
}

// Windows takes a small stack size as the first commit and still reserves
// the program's default; give the same room here (and room for sanitizers).
constexpr size_t kMinimumStack = size_t(1) << 20;

}  // namespace

PlatThread* PlatThreadCreate(PlatThreadRoutine routine, void* context, size_t stackBytes) {
  if (routine == nullptr) return nullptr;
  auto* thread = new (std::nothrow) PlatThread;
  if (thread == nullptr) return nullptr;
  thread->routine = routine;
  thread->context = context;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    delete thread;
    return nullptr;
  }
  size_t stack = stackBytes < kMinimumStack ? kMinimumStack : stackBytes;
  stack = (stack + 65535) & ~size_t(65535);
  pthread_attr_setstacksize(&attributes, stack);
  const int failed = pthread_create(&thread->handle, &attributes, ThreadMain, thread);
  pthread_attr_destroy(&attributes);
  if (failed != 0) {
    delete thread;
    return nullptr;
  }
  return thread;
}

void PlatThreadStart(PlatThread* thread) {
  if (thread == nullptr) return;
  std::lock_guard<std::mutex> hold(thread->gateLock);
  thread->gateOpen = true;
  thread->gateOpened.notify_one();
}

void PlatThreadSetPriority(PlatThread* thread, PlatThreadPriority priority) {
  // The normal Linux scheduler has no per-thread priorities that an
  // unprivileged process could raise again; keep the wish only.
  if (thread != nullptr) thread->priority.store(priority);
}

uint32_t PlatThreadJoin(PlatThread* thread) {
  if (thread == nullptr) return 0;
  PlatThreadStart(thread);
  pthread_join(thread->handle, nullptr);
  const uint32_t result = thread->result;
  delete thread;
  return result;
}
