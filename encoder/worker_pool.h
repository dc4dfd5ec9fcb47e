// The worker pools of the plane stages: VexoMakeMaxCPUs - 1 threads plus
// the caller's, each taking items from one atomic counter, so threads
// balance themselves and results do not depend on how many run.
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
// among them; threads that cannot be started leave their share to the
// others. Returns the number of threads that ran.
uint32_t RunWorkerPool(BlockWorkQueue* queue, PlatThreadRoutine procedure, uint32_t threads);

// Test seam: the thread maker of the pools (null: PlatThreadCreate).
using WorkerThreadMaker = PlatThread* (*)(PlatThreadRoutine routine, void* context, size_t stackBytes);
void SetWorkerThreadMakerForTest(WorkerThreadMaker maker);
