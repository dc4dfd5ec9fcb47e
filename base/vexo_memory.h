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

// Blocks may come from a caller-supplied allocation pair, which only tests
// install (vexo_memory_test_seams.h).
