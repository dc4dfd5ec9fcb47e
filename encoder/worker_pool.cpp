#include "encoder/worker_pool.h"

#include <chrono>
#include <new>

#include "encoder/encoder_globals.h"
#include "encoder/worker_pool_test_seams.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Room for several compressions on different threads, each with a full
// set of helpers; a run that finds none free does its share alone.
constexpr uint32_t kMaxWorkers = 4 * kVexoMakeMaxCPUsLimit;

// One run's hand-over, on the caller's stack.
struct PoolRun {
  BlockWorkQueue* queue = nullptr;
  PlatThreadRoutine procedure = nullptr;
  std::atomic<uint32_t> remaining{0};  // helpers still working
  PlatEvent* done = nullptr;           // set by the helper that finishes last
};

// A worker's hand-over state. A run offers itself, and sets the wake unless
// the worker is still spinning; the worker takes the offer, or the caller
// takes it back once the run has no items left (a helper that has not woken
// by then has nothing to do, and the caller need not wait for it to be
// scheduled).
enum : uint32_t {
  kWorkerIdle,
  kWorkerSpinning,  // watching the state for a while after a run
  kWorkerSleeping,  // waiting on its wake
  kWorkerOffered,
  kWorkerTaken,
  kWorkerWithdrawn,
  kWorkerEnd
};

// A frame runs its pools a few hundred microseconds apart or less, and a
// sleeping thread takes tens of microseconds to wake (far more under a
// virtual machine or Wine), so helpers and callers watch for a short while
// before they block. Watching yields the processor every microsecond or
// so, and the bound keeps it short, so that on a machine with fewer
// processors than threads the thread with work to do is not kept waiting.
constexpr auto kSpinBound = std::chrono::microseconds(200);

inline void SpinPause() {
#if defined(__i386__) || defined(__x86_64__)
  _mm_pause();
#endif
}

// Watches `word` while `still(value)` holds, for up to kSpinBound; returns
// the last value seen.
template <typename Still>
uint32_t SpinWhile(const std::atomic<uint32_t>& word, Still still) {
  uint32_t value = word.load(std::memory_order_acquire);
  if (!still(value)) return value;
  const auto until = std::chrono::steady_clock::now() + kSpinBound;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      SpinPause();
      value = word.load(std::memory_order_acquire);
      if (!still(value)) return value;
    }
    if (std::chrono::steady_clock::now() >= until) return value;
    PlatYield();
  }
}

struct Worker {
  PlatThread* thread = nullptr;
  PlatEvent* wake = nullptr;
  // Written by the run that claimed the worker before it offers itself.
  PoolRun* run = nullptr;
  std::atomic<uint32_t> state{kWorkerIdle};
  bool busy = false;  // claimed by a run; under the pool lock
};

// Plain words and arrays only: nothing to destroy when the process ends,
// whatever threads still sleep then.
struct Pool {
  uint32_t holds = 0;  // retains plus runs in progress
  Worker* workers[kMaxWorkers] = {};
  uint32_t workerCount = 0;
  PlatEvent* spareDone[kMaxWorkers] = {};
  uint32_t spareCount = 0;
};

Pool gPool;
std::atomic<WorkerThreadMaker> gMaker{nullptr};

PlatMutex* PoolLock() {
  static PlatMutex* const lock = PlatMutexCreate();  // made once, thread-safely
  return lock;
}

// Waits for an offer or the end: spinning first, then asleep. Returns the
// state seen, kWorkerOffered or kWorkerEnd. A wake can be stale (set for an
// offer taken by spinning, or one taken back); the state decides.
uint32_t AwaitOffer(Worker* w) {
  for (;;) {
    uint32_t s = w->state.load(std::memory_order_acquire);
    if (s == kWorkerOffered || s == kWorkerEnd) return s;
    if (!w->state.compare_exchange_strong(s, kWorkerSpinning, std::memory_order_acq_rel)) continue;
    s = SpinWhile(w->state, [](uint32_t v) { return v == kWorkerSpinning; });
    if (s != kWorkerSpinning) continue;
    if (w->state.compare_exchange_strong(s, kWorkerSleeping, std::memory_order_acq_rel)) {
      PlatEventWait(w->wake, kPlatInfinite);
    }
  }
}

uint32_t WorkerMain(void* context) {
  Worker* w = static_cast<Worker*>(context);
  for (;;) {
    uint32_t expected = AwaitOffer(w);
    if (expected == kWorkerEnd) return 0;
    if (!w->state.compare_exchange_strong(expected, kWorkerTaken, std::memory_order_acq_rel)) {
      if (expected == kWorkerEnd) return 0;
      continue;  // an offer taken back: its run may be gone
    }
    PoolRun* run = w->run;
    run->procedure(run->queue);
    // Once the count reaches 0 the caller may leave and the run is gone:
    // nothing of it is touched after the decrement but the event.
    PlatEvent* done = run->done;
    if (run->remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) PlatEventSet(done);
  }
}

// A new sleeping worker, or null when its thread or event cannot be had.
Worker* MakeWorkerLocked() {
  Worker* w = new (std::nothrow) Worker;
  if (!w) return nullptr;
  w->wake = PlatEventCreate();
  const WorkerThreadMaker maker = gMaker.load(std::memory_order_relaxed);
  if (w->wake) w->thread = (maker ? maker : &PlatThreadCreate)(&WorkerMain, w, 0);
  if (!w->thread) {
    if (w->wake) PlatEventDestroy(w->wake);
    delete w;
    return nullptr;
  }
  PlatThreadStart(w->thread);
  return w;
}

void EndWorker(Worker* w) {
  w->state.store(kWorkerEnd, std::memory_order_release);  // a spinning worker sees it too
  PlatEventSet(w->wake);
  PlatThreadJoin(w->thread);
  PlatEventDestroy(w->wake);
  delete w;
}

struct Leftovers {
  Worker* workers[kMaxWorkers];
  uint32_t workerCount = 0;
  PlatEvent* events[kMaxWorkers];
  uint32_t eventCount = 0;
};

// Drops one hold; the last takes every thread and event out of the pool
// for EndLeftovers, which runs without the lock.
void DropHoldLocked(Leftovers* out) {
  if (gPool.holds > 0) --gPool.holds;
  if (gPool.holds != 0) return;
  for (uint32_t i = 0; i < gPool.workerCount; ++i) out->workers[out->workerCount++] = gPool.workers[i];
  gPool.workerCount = 0;
  for (uint32_t i = 0; i < gPool.spareCount; ++i) out->events[out->eventCount++] = gPool.spareDone[i];
  gPool.spareCount = 0;
}

void EndLeftovers(const Leftovers& left) {
  for (uint32_t i = 0; i < left.workerCount; ++i) EndWorker(left.workers[i]);
  for (uint32_t i = 0; i < left.eventCount; ++i) PlatEventDestroy(left.events[i]);
}

}  // namespace

WorkerThreadMaker SetWorkerThreadMakerForTest(WorkerThreadMaker maker) {
  return gMaker.exchange(maker, std::memory_order_relaxed);
}

void WorkerPoolRetain() {
  PlatMutex* lock = PoolLock();
  if (!lock) return;
  PlatMutexLock(lock);
  ++gPool.holds;
  PlatMutexUnlock(lock);
}

void WorkerPoolRelease() {
  PlatMutex* lock = PoolLock();
  if (!lock) return;
  Leftovers left;
  PlatMutexLock(lock);
  DropHoldLocked(&left);
  PlatMutexUnlock(lock);
  EndLeftovers(left);
}

uint32_t WorkerPoolThreadCount() {
  PlatMutex* lock = PoolLock();
  if (!lock) return 0;
  PlatMutexLock(lock);
  const uint32_t n = gPool.workerCount;
  PlatMutexUnlock(lock);
  return n;
}

uint32_t RunWorkerPool(BlockWorkQueue* queue, PlatThreadRoutine procedure, uint32_t threads) {
  return RunWorkerPoolBeside(queue, procedure, threads, nullptr, nullptr);
}

uint32_t RunWorkerPoolBeside(BlockWorkQueue* queue, PlatThreadRoutine procedure, uint32_t threads,
                             BesideRoutine beside, void* besideContext) {
  if (threads < 1) threads = 1;
  if (threads > kVexoMakeMaxCPUsLimit) threads = kVexoMakeMaxCPUsLimit;
  PlatMutex* lock = threads > 1 ? PoolLock() : nullptr;
  if (!lock) {
    if (beside) beside(besideContext);
    procedure(queue);
    return 1;
  }

  PoolRun run;
  run.queue = queue;
  run.procedure = procedure;
  Worker* helpers[kVexoMakeMaxCPUsLimit];
  uint32_t count = 0;
  PlatMutexLock(lock);
  ++gPool.holds;
  for (uint32_t i = 0; i < gPool.workerCount && count + 1 < threads; ++i) {
    Worker* w = gPool.workers[i];
    if (w->busy) continue;
    w->busy = true;
    helpers[count++] = w;
  }
  while (count + 1 < threads && gPool.workerCount < kMaxWorkers) {
    Worker* w = MakeWorkerLocked();
    if (!w) break;  // the counter hands the rest to the threads we have
    w->busy = true;
    gPool.workers[gPool.workerCount++] = w;
    helpers[count++] = w;
  }
  if (count) {
    run.done = gPool.spareCount ? gPool.spareDone[--gPool.spareCount] : PlatEventCreate();
    if (!run.done) {
      for (uint32_t i = 0; i < count; ++i) helpers[i]->busy = false;
      count = 0;
    }
  }
  PlatMutexUnlock(lock);

  run.remaining.store(count, std::memory_order_relaxed);
  for (uint32_t i = 0; i < count; ++i) {
    helpers[i]->run = &run;
    // A spinning helper sees the offer by itself; any other may be asleep.
    if (helpers[i]->state.exchange(kWorkerOffered, std::memory_order_acq_rel) != kWorkerSpinning) {
      PlatEventSet(helpers[i]->wake);
    }
  }
  if (beside) beside(besideContext);
  procedure(queue);
  // Every item is handed out once the caller's share returns: the offers
  // not yet taken are withdrawn, and the caller counts for those helpers.
  uint32_t withdrawn = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t expected = kWorkerOffered;
    if (helpers[i]->state.compare_exchange_strong(expected, kWorkerWithdrawn, std::memory_order_acq_rel)) ++withdrawn;
  }
  // The count reaches 0 exactly once; whoever brings it there is the last,
  // and a helper that does sets the event, which the wait consumes. Every
  // helper has left the run (and the queue) once this is done.
  const bool callerLast = withdrawn > 0 && run.remaining.fetch_sub(withdrawn, std::memory_order_acq_rel) == withdrawn;
  if (count && !callerLast) {
    // The helpers are mostly done with their last items by now: watch the
    // count a little before sleeping. The event is still waited for, since
    // the helper that ends the run sets it and it must not stay set.
    SpinWhile(run.remaining, [](uint32_t v) { return v != 0; });
    PlatEventWait(run.done, kPlatInfinite);
  }

  Leftovers left;
  PlatMutexLock(lock);
  for (uint32_t i = 0; i < count; ++i) helpers[i]->busy = false;
  if (run.done) gPool.spareDone[gPool.spareCount++] = run.done;
  DropHoldLocked(&left);
  PlatMutexUnlock(lock);
  EndLeftovers(left);
  return count + 1;
}

namespace {

struct BandQueue : BlockWorkQueue {
  BandRoutine band = nullptr;
  void* context = nullptr;
};

uint32_t BandWorker(void* queue) {
  auto* q = static_cast<BandQueue*>(static_cast<BlockWorkQueue*>(queue));
  uint32_t item;
  while (q->Take(&item)) q->band(q->context, item);
  return 0;
}

}  // namespace

void RunBandsOnPool(uint32_t count, BandRoutine band, void* context, uint32_t threads) {
  if (count == 0) return;
  if (threads > count) threads = count;
  if (threads <= 1) {
    for (uint32_t i = 0; i < count; ++i) band(context, i);
    return;
  }
  BandQueue queue;
  queue.itemCount = count;
  queue.band = band;
  queue.context = context;
  RunWorkerPool(&queue, &BandWorker, threads);
}
