// Mutexes, events and threads on Win32 kernel objects.
#include "platform/zel_platform.h"

#include <windows.h>

#include <atomic>
#include <new>

namespace {

// Implements mutexes, events and threads on kernel objects. A mutex or event pointer is the kernel
// handle itself under another type, while a thread has a heap record holding its handle, routine
// and context. Mutex waits, apart from the wait for two at once, go through Acquired, which turns
// the system's wait result into an index. A thread is created suspended, released by its first
// start, and its record lives until the join frees it.
HANDLE AsHandle(const void* object) { return reinterpret_cast<HANDLE>(const_cast<void*>(object)); }

// Reduces a wait result to the index of the mutex obtained. With count 2, WAIT_OBJECT_0 + 1 and
// WAIT_ABANDONED_0 + 1 both give index 1; a time-out or a failed wait lies outside both ranges and
// gives false, leaving index unset.
bool Acquired(DWORD result, DWORD count, DWORD* index) {
  if (result < WAIT_OBJECT_0 + count) {
    *index = result - WAIT_OBJECT_0;
    return true;
  }
  // An owner that ended without unlocking hands the mutex on.
  if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count) {
    *index = result - WAIT_ABANDONED_0;
    return true;
  }
  return false;
}

}  // namespace

uint32_t PlatCurrentThreadId() { return GetCurrentThreadId(); }

// ---------------------------------------------------------------- mutexes

PlatMutex* PlatMutexCreate() {
  return reinterpret_cast<PlatMutex*>(CreateMutexA(nullptr, FALSE, nullptr));
}

void PlatMutexDestroy(PlatMutex* mutex) {
  if (mutex != nullptr) CloseHandle(AsHandle(mutex));
}

void PlatMutexLock(PlatMutex* mutex) { PlatMutexTimedLock(mutex, kPlatInfinite); }

bool PlatMutexTryLock(PlatMutex* mutex) { return PlatMutexTimedLock(mutex, 0); }

bool PlatMutexTimedLock(PlatMutex* mutex, uint32_t milliseconds) {
  if (mutex == nullptr) return false;
  DWORD index;
  return Acquired(WaitForSingleObject(AsHandle(mutex), milliseconds), 1, &index);
}

bool PlatMutexUnlock(PlatMutex* mutex) {
  return mutex != nullptr && ReleaseMutex(AsHandle(mutex)) != 0;
}

int PlatMutexLockAny(PlatMutex* const* mutexes, int count, uint32_t milliseconds) {
  if (mutexes == nullptr || count < 1 || count > kPlatWaitMax) return kPlatWaitTimeout;
  HANDLE handles[kPlatWaitMax];
  for (int i = 0; i < count; ++i) {
    // One null entry refuses the whole list before any mutex is taken.
    if (mutexes[i] == nullptr) return kPlatWaitTimeout;
    handles[i] = AsHandle(mutexes[i]);
  }
  // Wait-any reports the lowest index among the objects that are free.
  const DWORD result = WaitForMultipleObjects(DWORD(count), handles, FALSE, milliseconds);
  DWORD index;
  if (Acquired(result, DWORD(count), &index)) return int(index);
  // A plain time-out ends here; only a refused call goes on to the polling loop.
  if (result != WAIT_FAILED) return kPlatWaitTimeout;
  // The system refuses a list holding one mutex twice: try them in order
  // each millisecond instead.
  const DWORD start = GetTickCount();
  for (;;) {
    for (int i = 0; i < count; ++i)
      if (PlatMutexTryLock(mutexes[i])) return i;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms. The test follows a full pass, so a time of 0 still tries each mutex once.
    if (milliseconds != kPlatInfinite && GetTickCount() - start >= milliseconds) return kPlatWaitTimeout;
    Sleep(1);
  }
}

void PlatMutexLockBoth(PlatMutex* first, PlatMutex* second) {
  if (first == nullptr || second == nullptr) return;
  if (first == second) {
    // Locked twice because the mutex is recursive and the caller will unlock first and second
    // separately.
    PlatMutexLock(first);
    PlatMutexLock(first);
    return;
  }
  // Wait-all takes both at once, so neither is held while the other is
  // awaited.
  HANDLE handles[2] = {AsHandle(first), AsHandle(second)};
  WaitForMultipleObjects(2, handles, TRUE, INFINITE);
}

// ---------------------------------------------------------------- events

PlatEvent* PlatEventCreate() {
  // Auto-reset and initially unset. A set with nobody waiting is kept for the next wait, but
  // several sets before that wait count as one.
  return reinterpret_cast<PlatEvent*>(CreateEventA(nullptr, FALSE, FALSE, nullptr));
}

void PlatEventDestroy(PlatEvent* event) {
  if (event != nullptr) CloseHandle(AsHandle(event));
}

void PlatEventSet(PlatEvent* event) {
  if (event != nullptr) SetEvent(AsHandle(event));
}

bool PlatEventWait(PlatEvent* event, uint32_t milliseconds) {
  return event != nullptr && WaitForSingleObject(AsHandle(event), milliseconds) == WAIT_OBJECT_0;
}

// ---------------------------------------------------------------- threads

struct PlatThread {
  HANDLE handle = nullptr;
  PlatThreadRoutine routine = nullptr;
  void* context = nullptr;
  // Set by the first start, so that later starts, including the one in the join, do not resume the
  // thread again.
  std::atomic<bool> started{false};
};

namespace {

DWORD WINAPI ThreadMain(LPVOID argument) {
  auto* thread = static_cast<PlatThread*>(argument);
  // The routine's return value becomes the thread's exit code, which PlatThreadJoin hands back.
  return thread->routine(thread->context);
}

}  // namespace

PlatThread* PlatThreadCreate(PlatThreadRoutine routine, void* context, size_t stackBytes) {
  if (routine == nullptr) return nullptr;
  auto* thread = new (std::nothrow) PlatThread;
  if (thread == nullptr) return nullptr;
  thread->routine = routine;
  thread->context = context;
  DWORD id;
  // Suspended, so the routine cannot run before the handle is stored and the caller has had the
  // chance to set a priority. A stackBytes of 0 takes the program's default size.
  thread->handle = CreateThread(nullptr, stackBytes, ThreadMain, thread, CREATE_SUSPENDED, &id);
  if (thread->handle == nullptr) {
    delete thread;
    return nullptr;
  }
  return thread;
}

void PlatThreadStart(PlatThread* thread) {
  if (thread == nullptr) return;
  if (!thread->started.exchange(true)) ResumeThread(thread->handle);
}

void PlatThreadSetPriority(PlatThread* thread, PlatThreadPriority priority) {
  if (thread == nullptr) return;
  // Kept for a value outside the enumeration.
  int level = THREAD_PRIORITY_NORMAL;
  switch (priority) {
    case PlatThreadPriority::BelowNormal: level = THREAD_PRIORITY_BELOW_NORMAL; break;
    case PlatThreadPriority::Normal: level = THREAD_PRIORITY_NORMAL; break;
    case PlatThreadPriority::AboveNormal: level = THREAD_PRIORITY_ABOVE_NORMAL; break;
    case PlatThreadPriority::TimeCritical: level = THREAD_PRIORITY_TIME_CRITICAL; break;
  }
  SetThreadPriority(thread->handle, level);
}

uint32_t PlatThreadJoin(PlatThread* thread) {
  if (thread == nullptr) return 0;
  // A thread still suspended would never end, and the wait below would never return.
  PlatThreadStart(thread);
  WaitForSingleObject(thread->handle, INFINITE);
  DWORD code = 0;
  GetExitCodeThread(thread->handle, &code);
  CloseHandle(thread->handle);
  // The new thread reads its routine and context from this record, so it may go only after the
  // wait. The caller's pointer is invalid from here on.
  delete thread;
  return code;
}
