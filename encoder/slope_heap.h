// The bandwidth allocation's pending steps as a binary heap keyed by
// (slope, insertion number): the same order of steps as the slope tree for
// every key but NaN, at a fraction of its cost.
#pragma once

#include <cstdint>

struct SlopeHeapEntry {
  double key;
  uint32_t sequence;
  uint32_t block;
};
struct SlopeHeap {
  SlopeHeapEntry* entries = nullptr;
  uint32_t size = 0;
  uint32_t capacity = 0;
  uint32_t nextSequence = 0;
};
// false when the entries could not be allocated (the heap is unchanged).
bool SlopeHeapReserve(SlopeHeap* heap, uint32_t capacity);
bool SlopeHeapAdd(SlopeHeap* heap, double key, uint32_t block);
// Appends within the reserved room without ordering; SlopeHeapMake then
// orders them all at once.
void SlopeHeapAddUnordered(SlopeHeap* heap, double key, uint32_t block);
void SlopeHeapMake(SlopeHeap* heap);
// The block of the largest key (false when empty); Take removes it.
bool SlopeHeapPeek(const SlopeHeap* heap, uint32_t* block, double* key = nullptr);
bool SlopeHeapTakeBest(SlopeHeap* heap, uint32_t* block, double* key = nullptr);
// Takes the best entry and adds (key, block) in one step; the heap must not
// be empty.
void SlopeHeapReplaceBest(SlopeHeap* heap, double key, uint32_t block);
void SlopeHeapFree(SlopeHeap* heap);
