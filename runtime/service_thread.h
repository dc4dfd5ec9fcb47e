// A background thread that wakes at a fixed period and, in each pass,
// serves its registered clients in the order of a priority that each client
// computes, always under the client's own mutex. The run mutex, held by the
// thread during a pass and by a controller while the thread is paused,
// makes the end of a pass observable: a controller that holds it knows the
// thread is inside no client's work.
//
// One controller thread (the caller's) creates, starts, pauses, stops and
// changes the client lists; the lists change without a lock and a removed
// client is only given up after the controller has held the run mutex.
#pragma once

#include <cstdint>

#include "platform/zel_platform.h"
#include "runtime/service_client.h"

enum ServiceThreadState : int32_t {
  kServiceCreated = 0,  // the thread is still gated
  kServiceRunning = 1,
  kServicePaused = 2,
  kServiceQuitting = 3,
  kServicePausing = 4,  // the thread leaves its pass at the next client
};

struct ServiceThread {
  SharedWord<int32_t> State;
  uint32_t Period;  // ms between passes
  PlatEvent* Wake;  // set to make the thread quit
  PlatThread* Thread;
  SharedWord<uint32_t> ThreadId;  // known once the thread runs
  PlatMutex* RunMutex;
  SharedWord<ServiceClient*> Clients;  // newest first
  SharedWord<uint32_t> Pass;           // starts at 1, +1 at every pass
  SharedWord<uint32_t> ClientCount;
  PlatThreadPriority Priority;  // as set at creation
};

// n > 0: period 1000 / n ms at normal priority; n < 0: 1000 / -n ms below
// normal. Null when the thread, its run mutex or its wake event cannot be
// made. The thread waits (gated) until ServiceThreadStart.
ServiceThread* ServiceThreadCreate(int32_t n);
// From created: lets the thread run; from paused: releases the run mutex.
void ServiceThreadStart(ServiceThread* thread);
// Asks the thread to quit, waits for it to end and frees the record.
void ServiceThreadStop(ServiceThread* thread);
// Pauses one or both (either may be null): on return neither is inside a
// pass, and each stays blocked until ServiceThreadStart.
void ServiceThreadsPause(ServiceThread* a, ServiceThread* b);

// Links a client whose Priority, Work and Context are filled in: the thread
// in *slot is created (with n) and started when there is none yet, and the
// client gets its own mutex. 0 when the thread or the mutex cannot be made;
// the client is then not registered and its caller does the work itself.
int32_t ServiceClientRegister(ServiceThread** slot, int32_t n, ServiceClient* client);

constexpr uint32_t kServiceStopEmpty = 1;
// Removes the reading client from the reading thread and the sound client
// from the sound thread (any argument may be null; a client not in its
// thread's list is left alone), waits until no pass still uses them and
// closes their mutexes. With kServiceStopEmpty a thread left without
// clients is stopped. Result: 1 when the reading thread was stopped, 2 the
// sound thread, 3 both, else 0.
uint32_t ServiceThreadsUnregister(ServiceThread* sound, ServiceThread* reading, ServiceClient* ioClient,
                                  ServiceClient* soundClient, uint32_t flags);

// 1 when the client's mutex was free and is now held (or it has none).
int32_t ServiceClientTryLock(ServiceClient* client);
void ServiceClientUnlock(ServiceClient* client);

// Takes both mutexes (either may be null), whichever comes free first.
void WaitForBoth(PlatMutex* a, PlatMutex* b);

// The thread's routine and one pass of it; exposed so that a pass can be
// run on a test's own thread.
uint32_t ServiceThreadProc(void* thread);
void ServiceThreadPass(ServiceThread* thread);

// Service thread records that exist (made and not yet freed).
uint32_t ServiceThreadsAlive();
