// The worker pools of the plane stages: VexoMakeMaxCPUs - 1 threads plus
// the caller's, each taking items from one atomic counter, so threads
// balance themselves and results do not depend on how many run.
//
// Thread creation costs milliseconds on Windows (far more under Wine) and a
// frame runs about a dozen pools, so the threads are kept: between runs they
// watch for the next one for a moment, then sleep on their own event, and
// are handed the queue and procedure of each run.
// They live while the pool is held (every open compression holds it) or a
// run is in progress; the last release ends and joins them, so no thread is
// left in the library's code once every compression has closed.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/zel_platform.h"

struct BlockChoice;
struct PlaneRateModel;
struct IdctRoutines;

struct BlockWorkQueue {
  uint32_t itemCount = 0;
  std::atomic<uint32_t> next{0};
  const uint8_t* source = nullptr;
  const uint8_t* reference = nullptr;
  uint32_t width = 0;  // also the row pitch
  uint32_t height = 0;
  BlockChoice* choices = nullptr;  // blocks, or area records
  bool key = false;
  const PlaneRateModel* model = nullptr;
  int32_t range = 15;  // motion search
  uint32_t features = 0;  // enabled processor features of this frame
  const IdctRoutines* idct = nullptr;

  // The next item, or false when all are handed out.
  bool Take(uint32_t* item) {
    const uint32_t n = next.fetch_add(1, std::memory_order_relaxed);
    if (n >= itemCount) return false;
    *item = n;
    return true;
  }
};

// Runs `procedure` on the queue with up to `threads` threads, the caller's
// among them, and returns when all of them have finished with it (the
// queue may live on the caller's stack). Idle kept threads are used first,
// missing ones are started; threads that cannot be started leave their
// share to the others. The procedure must return only once the queue has
// handed out its last item: helpers that have not woken by then are let
// off, so that the caller does not wait for threads the machine has not
// scheduled. Returns the number of threads the run was offered to (the
// caller's among them). Several callers may run pools at once; each gets
// threads of its own.
uint32_t RunWorkerPool(BlockWorkQueue* queue, PlatThreadRoutine procedure, uint32_t threads);

// The same, with the caller running beside(besideContext) before it takes
// its share of the items: for serial work that shares no data with the
// run's items, done while the helpers work.
using BesideRoutine = void (*)(void* context);
uint32_t RunWorkerPoolBeside(BlockWorkQueue* queue, PlatThreadRoutine procedure, uint32_t threads,
                             BesideRoutine beside, void* besideContext);

// Runs band(context, i) for i = 0 .. count - 1 on the pool, each index on
// one thread: for the per-frame passes over whole planes, cut into bands of
// rows that write only their own part of the output.
using BandRoutine = void (*)(void* context, uint32_t band);
void RunBandsOnPool(uint32_t count, BandRoutine band, void* context, uint32_t threads);

// Keeps the pool's threads between runs until the matching release; the
// release that drops the last hold ends them and waits until they are gone.
// Without a hold, each run ends the threads it started.
void WorkerPoolRetain();
void WorkerPoolRelease();

// The pool's threads that exist now (running or asleep).
uint32_t WorkerPoolThreadCount();
