// Motion search: for every 8x8 block of an inter frame, the displacement
// within +-range pixels at which the reference plane best matches the block
// by the sum of absolute differences, visited in a fixed order that
// settles ties.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/processor_twins.h"

// Sum of |a[k] - b[k]| over 8 bytes: the plain routine (two 16-bit lanes
// per 32-bit word); the family's table adds its SSE2 twin (levels "plain",
// "sse2").
uint32_t BlockSAD8Plain(const uint8_t* a, const uint8_t* b);
using BlockSAD8Fn = uint32_t (*)(const uint8_t* a, const uint8_t* b);
// The same sum over a whole 8x8 block: 8 rows of a, aPitch bytes apart,
// against 8 rows of b, bPitch bytes apart.
using BlockSAD8x8Fn = uint32_t (*)(const uint8_t* a, size_t aPitch, const uint8_t* b, size_t bPitch);
uint32_t BlockSAD8x8Plain(const uint8_t* a, size_t aPitch, const uint8_t* b, size_t bPitch);
// A row of positions: costs[k] = the block sum of a against b + k for
// k < count where that sum is below bound; where it is not, costs[k] may
// be any value at or above bound (a twin may stop summing there). b's rows
// are read count + 7 bytes wide. Returns the smallest of the costs written.
using BlockSAD8x8RowFn = uint32_t (*)(const uint8_t* a, size_t aPitch, const uint8_t* b, size_t bPitch,
                                      uint32_t count, uint32_t bound, uint32_t* costs);
uint32_t BlockSAD8x8RowPlain(const uint8_t* a, size_t aPitch, const uint8_t* b, size_t bPitch, uint32_t count,
                             uint32_t bound, uint32_t* costs);
struct BlockSadRoutines {
  BlockSAD8Fn sad8;
  BlockSAD8x8Fn sad8x8;
  BlockSAD8x8RowFn sad8x8Row;
};
extern const TwinFamily<BlockSadRoutines> BlockSadTwins;

struct MotionVector {
  int8_t x, y;
};
// Searches the block at (x0, y0) of source against reference (both width x
// height, rows width apart): the first position of the least cost in the
// visiting order settles ties. The costs of a row of the window are taken
// in one row call, bounded by the best so far; the rows are summed nearest
// first (any order gives the same answer, near rows tighten the bound).
MotionVector MotionSearchBlock(const uint8_t* source, const uint8_t* reference, uint32_t width,
                               uint32_t height, uint32_t x0, uint32_t y0, int32_t range,
                               const BlockSadRoutines* sad);

// Thread procedure of the motion pool: stores each block's vector into its
// BlockChoice.
uint32_t MotionSearchWorker(void* queue);
// The same for one block of the queue's plane.
struct BlockWorkQueue;
void MotionSearchItem(const BlockWorkQueue& queue, uint32_t item, const BlockSadRoutines* sad);
