#include "encoder/worker_pool.h"

#include "encoder/encoder_globals.h"

namespace {
WorkerThreadMaker gMaker = nullptr;
}

void SetWorkerThreadMakerForTest(WorkerThreadMaker maker) { gMaker = maker; }

uint32_t RunWorkerPool(BlockWorkQueue* queue, PlatThreadRoutine procedure, uint32_t threads) {
  if (threads < 1) threads = 1;
  if (threads > kVexoMakeMaxCPUsLimit) threads = kVexoMakeMaxCPUsLimit;
  PlatThread* started[kVexoMakeMaxCPUsLimit];
  uint32_t count = 0;
  for (uint32_t i = 1; i < threads; ++i) {
    PlatThread* t = (gMaker ? gMaker : &PlatThreadCreate)(procedure, queue, 0);
    if (!t) break;  // the counter hands the rest to the threads we have
    PlatThreadStart(t);
    started[count++] = t;
  }
  procedure(queue);
  // Only threads that really started are joined; the queue lives on the
  // caller's stack until every one of them has returned.
  for (uint32_t i = 0; i < count; ++i) PlatThreadJoin(started[i]);
  return count + 1;
}
