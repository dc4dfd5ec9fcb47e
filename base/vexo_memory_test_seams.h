// The allocator's test seams: an allocation pair of the test's, counters
// for leak checks, and a fresh memory plan. Nothing in the deliverables
// uses them.
#pragma once

#include <cstdint>

// Optional caller-supplied allocation pair. The allocation routine gets the
// raw size (block size + 64); it answers a raw address, null to let the
// private heap serve the request, or all ones to refuse it. A block made by
// it remembers the free routine in force and is freed through that one.
// Install both or neither ({}), while no other thread allocates. Gives
// back the pair it replaced.
using MemAllocRoutine = void* (*)(uint32_t rawBytes);
using MemFreeRoutine = void (*)(void* raw);
struct MemHooks {
  MemAllocRoutine alloc;
  MemFreeRoutine free;
};
MemHooks MemSetHooksForTest(MemHooks hooks);

// Counters over MemAllocAligned/MemFreeAligned since the process started,
// for leak checks. The plan's grown lists count as one live block
// that is never freed.
struct MemStats {
  uint64_t liveBlocks;
  uint64_t allocations;
};
MemStats MemGetStats();

// Returns the plan to its first state: empty, 32 entries of static storage,
// any grown lists freed.
void MemPlanResetForTest();
