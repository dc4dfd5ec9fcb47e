// The runtime's allocator: 32-byte aligned blocks that carry their own
// bookkeeping in front of them, and the one-block planner that makes a
// record and all its sub-buffers as a single block.
#pragma once

#include <cstdint>

// Returns a 32-byte aligned block, or null for sizes 0 and 0xFFFFFFFF, for
// sizes whose 64 bytes of header room would not fit in 32 bits, and on
// failure. The block is not cleared.
void* MemAllocAligned(uint32_t size);
// Frees a block of MemAllocAligned; null is ignored.
void MemFreeAligned(void* block);

// Adds one sub-block to the process-wide plan. slot is the address of the
// caller's pointer variable: the next MemPlanAllocate stores the sub-block's
// address into it. Only one thread may plan at a time.
void MemPlanReserve(void* slot, uint32_t size);
// Makes the record (its size rounded up to 32) followed by every reserved
// sub-block as one block and empties the plan. On failure (no memory, sizes
// past 32 bits, or lists that could not grow while reserving) returns null,
// writes no slot and still empties the plan.
void* MemPlanAllocate(uint32_t recordSize);
// The size of the block that MemPlanAllocate(recordSize) would make now: the
// record rounded up to 32 plus every reservation as the plan holds it, that
// is rounded and staggered. Callers that count their memory ask this before
// they allocate, since the allocation empties the plan.
uint64_t MemPlanBlockBytes(uint32_t recordSize);

// Optional caller-supplied allocation pair. The allocation routine gets the
// raw size (block size + 64); it answers a raw address, null to let the
// private heap serve the request, or all ones to refuse it. A block made by
// it remembers the free routine in force and is freed through that one.
// Nothing installs a pair in the deliverables; tests do. Install both or
// neither (null, null), while no other thread allocates.
using MemAllocRoutine = void* (*)(uint32_t rawBytes);
using MemFreeRoutine = void (*)(void* raw);
void MemSetHooks(MemAllocRoutine allocHook, MemFreeRoutine freeHook);

// Counters over MemAllocAligned/MemFreeAligned since the process started,
// for leak checks in tests. The plan's grown lists count as one live block
// that is never freed.
struct MemStats {
  uint64_t liveBlocks;
  uint64_t allocations;
};
MemStats MemGetStats();

// Returns the plan to its first state: empty, 32 entries of static storage,
// any grown lists freed.
void MemPlanResetForTest();
