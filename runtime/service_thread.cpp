#include "runtime/service_thread.h"

#include <atomic>
#include <new>

#include "base/vexo_memory.h"

namespace {

constexpr size_t kStackBytes = 32768;
constexpr int kChainMax = kPlatWaitMax;

std::atomic<uint32_t> gAlive{0};

// Asks the thread to end; from created it is let run, from paused its run
// mutex is given back, so that it can see the request.
void StopSignal(ServiceThread* t) {
  const int32_t old = t->State;
  PlatEventSet(t->Wake);
  t->State = kServiceQuitting;
  PlatThreadSetPriority(t->Thread, PlatThreadPriority::TimeCritical);
  if (old == kServiceCreated) PlatThreadStart(t->Thread);
  if (old == kServicePaused) PlatMutexUnlock(t->RunMutex);
}

void StopFinish(ServiceThread* t) {
  PlatThreadJoin(t->Thread);
  PlatMutexDestroy(t->RunMutex);
  PlatEventDestroy(t->Wake);
  t->~ServiceThread();
  MemFreeAligned(t);
  PlatEndTimerPeriod();
  gAlive.fetch_sub(1);
}

// Holds the thread between passes for a change of its clients and answers
// the state to return to.
int32_t Hold(ServiceThread* t) {
  const int32_t old = t->State;
  t->State = kServicePausing;
  PlatMutexLock(t->RunMutex);
  return old;
}

// A thread that a controller had paused stays paused; any other goes on.
void Release(ServiceThread* t, int32_t old) {
  t->State = old == kServicePaused || old == kServiceCreated ? old : int32_t{kServiceRunning};
  PlatMutexUnlock(t->RunMutex);
}

bool Unlink(ServiceThread* t, ServiceClient* c) {
  SharedWord<ServiceClient*>* link = &t->Clients;
  for (ServiceClient* at = *link; at; at = *link) {
    if (at == c) {
      // The client keeps its own link, so a pass standing on it walks on.
      *link = c->Next.load();
      return true;
    }
    link = &at->Next;
  }
  return false;
}

void CloseClientMutex(ServiceClient* c) {
  if (c && c->Mutex) {
    PlatMutexDestroy(c->Mutex);
    c->Mutex = nullptr;
  }
}

}  // namespace

ServiceThread* ServiceThreadCreate(int32_t n) {
  if (n == 0) return nullptr;
  void* block = MemAllocAligned(sizeof(ServiceThread));
  if (!block) return nullptr;
  auto* t = new (block) ServiceThread{};
  t->State = kServiceCreated;
  t->Pass = 1;
  const uint32_t magnitude = n < 0 ? uint32_t(-int64_t{n}) : uint32_t(n);
  t->Period = 1000 / magnitude;
  t->Priority = n < 0 ? PlatThreadPriority::BelowNormal : PlatThreadPriority::Normal;
  // The mutex and the event come first: a thread must never wait on
  // something that does not exist.
  t->RunMutex = PlatMutexCreate();
  t->Wake = PlatEventCreate();
  if (t->RunMutex && t->Wake) t->Thread = PlatThreadCreate(ServiceThreadProc, t, kStackBytes);
  if (!t->Thread) {
    if (t->RunMutex) PlatMutexDestroy(t->RunMutex);
    if (t->Wake) PlatEventDestroy(t->Wake);
    t->~ServiceThread();
    MemFreeAligned(t);
    return nullptr;
  }
  if (n < 0) PlatThreadSetPriority(t->Thread, PlatThreadPriority::BelowNormal);
  PlatBeginTimerPeriod();
  gAlive.fetch_add(1);
  return t;
}

void ServiceThreadStart(ServiceThread* t) {
  if (!t) return;
  const int32_t old = t->State;
  if (old == kServiceCreated) {
    t->State = kServiceRunning;
    PlatThreadStart(t->Thread);
  } else if (old == kServicePaused) {
    t->State = kServiceRunning;
    PlatMutexUnlock(t->RunMutex);
  }
}

void ServiceThreadStop(ServiceThread* t) {
  if (!t) return;
  StopSignal(t);
  StopFinish(t);
}

void WaitForBoth(PlatMutex* a, PlatMutex* b) {
  if (a && b)
    PlatMutexLockBoth(a, b);
  else if (a)
    PlatMutexLock(a);
  else if (b)
    PlatMutexLock(b);
}

void ServiceThreadsPause(ServiceThread* a, ServiceThread* b) {
  if (a) a->State = kServicePausing;
  if (b) b->State = kServicePausing;
  WaitForBoth(a ? a->RunMutex : nullptr, b ? b->RunMutex : nullptr);
  if (a) a->State = kServicePaused;
  if (b) b->State = kServicePaused;
}

int32_t ServiceClientRegister(ServiceThread** slot, int32_t n, ServiceClient* client) {
  if (!slot || !client) return 0;
  const bool made = *slot == nullptr;
  if (made) {
    ServiceThread* t = ServiceThreadCreate(n);
    if (!t) return 0;
    ServiceThreadStart(t);
    *slot = t;
  }
  ServiceThread* t = *slot;
  client->Mutex = PlatMutexCreate();
  if (!client->Mutex) {
    // A thread must not outlive its last client, nor exist without one.
    if (made && !t->Clients.load()) {
      ServiceThreadStop(t);
      *slot = nullptr;
    }
    return 0;
  }
  client->SortLink = nullptr;
  client->LastPriority = 0;
  // Fully set up before it is linked: a pass may meet it at once.
  client->Next = t->Clients.load();
  t->Clients = client;
  t->ClientCount += 1;
  return 1;
}

uint32_t ServiceThreadsUnregister(ServiceThread* sound, ServiceThread* reading, ServiceClient* ioClient,
                                  ServiceClient* soundClient, uint32_t flags) {
  const bool ioFound = reading && ioClient && Unlink(reading, ioClient);
  const bool soundFound = sound && soundClient && Unlink(sound, soundClient);
  const bool stopEmpty = (flags & kServiceStopEmpty) != 0;
  uint32_t result = 0;
  if (ioFound != soundFound) {
    ServiceThread* t = ioFound ? reading : sound;
    t->ClientCount -= 1;
    if (stopEmpty && !t->Clients.load()) {
      ServiceThreadStop(t);
      result = ioFound ? 1 : 2;
    } else {
      Release(t, Hold(t));
    }
  } else if (ioFound && soundFound) {
    reading->ClientCount -= 1;
    sound->ClientCount -= 1;
    const bool readingEmpty = !reading->Clients.load();
    const bool soundEmpty = !sound->Clients.load();
    if (stopEmpty && readingEmpty && soundEmpty) {
      StopSignal(reading);
      StopSignal(sound);
      StopFinish(reading);
      StopFinish(sound);
      result = 3;
    } else if (stopEmpty && (readingEmpty || soundEmpty)) {
      // Stop the empty one while the other is held between passes.
      ServiceThread* stop = readingEmpty ? reading : sound;
      ServiceThread* keep = readingEmpty ? sound : reading;
      StopSignal(stop);
      const int32_t old = Hold(keep);
      StopFinish(stop);
      Release(keep, old);
      result = readingEmpty ? 1 : 2;
    } else {
      const int32_t oldReading = reading->State;
      const int32_t oldSound = sound->State;
      ServiceThreadsPause(sound, reading);
      // The pause took each run mutex once; give each back once.
      Release(sound, oldSound);
      Release(reading, oldReading);
    }
  }
  CloseClientMutex(ioClient);
  CloseClientMutex(soundClient);
  return result;
}

int32_t ServiceClientTryLock(ServiceClient* client) {
  if (!client || !client->Mutex) return 1;
  return PlatMutexTryLock(client->Mutex) ? 1 : 0;
}

void ServiceClientUnlock(ServiceClient* client) {
  if (client && client->Mutex) PlatMutexUnlock(client->Mutex);
}

uint32_t ServiceThreadProc(void* context) {
  auto* t = static_cast<ServiceThread*>(context);
  t->ThreadId = PlatCurrentThreadId();
  if (PlatEventWait(t->Wake, t->Period)) return 0;
  for (;;) {
    PlatMutexLock(t->RunMutex);
    const int32_t state = t->State;
    if (state == kServiceRunning && t->Clients.load()) {
      ServiceThreadPass(t);
    } else if (state == kServiceQuitting) {
      PlatMutexUnlock(t->RunMutex);
      return 0;
    }
    PlatMutexUnlock(t->RunMutex);
    if (PlatEventWait(t->Wake, t->Period)) return 0;
  }
}

void ServiceThreadPass(ServiceThread* t) {
  const uint32_t pass = t->Pass += 1;
  for (;;) {
    // Order this round's clients by descending priority; among equals the
    // client met later goes first.
    ServiceClient* chain = nullptr;
    for (ServiceClient* c = t->Clients; c; c = c->Next) {
      if (t->State != kServiceRunning) return;
      const uint32_t p = c->Priority ? c->Priority(c, pass) : 0;
      c->LastPriority = p;
      if (p == 0 || !c->Mutex) continue;
      ServiceClient** link = &chain;
      while (*link && (*link)->LastPriority > p) link = &(*link)->SortLink;
      c->SortLink = *link;
      *link = c;
    }
    if (!chain) return;
    PlatMutex* mutexes[kChainMax];
    ServiceClient* clients[kChainMax];
    int count = 0;
    for (ServiceClient* c = chain; c && count < kChainMax; c = c->SortLink) {
      mutexes[count] = c->Mutex;
      clients[count++] = c;
    }
    // A client whose mutex its caller holds is passed over for this round.
    const int got = PlatMutexLockAny(mutexes, count, 1);
    if (got >= 0) {
      if (clients[got]->Work) clients[got]->Work(clients[got], pass);
      PlatMutexUnlock(mutexes[got]);
    }
  }
}

uint32_t ServiceThreadsAlive() { return gAlive.load(); }
