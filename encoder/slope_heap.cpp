/*
 * Keeps the pending steps in one array as a binary max-heap, with the children of entry i at 2i +
 * 1 and 2i + 2. Both ways of adding draw the next sequence number, which settles ties between
 * equal keys. A bulk load runs SlopeHeapReserve, then SlopeHeapAddUnordered per entry, then
 * SlopeHeapMake; until that last call entries[0] need not be the best, so nothing may be peeked or
 * taken.
 */
#include "encoder/slope_heap.h"

#include <cstdint>

#include "base/vexo_memory.h"

namespace {

// Larger key first; among equal keys the later insertion, as the tree
// gives them. NaN keys never come here (AllocateBandwidth hands those to
// the tree).
inline bool Before(const SlopeHeapEntry& a, const SlopeHeapEntry& b) {
  return a.key > b.key || (a.key == b.key && a.sequence > b.sequence);
}

void SiftDown(SlopeHeapEntry* e, uint32_t size, uint32_t i) {
  const SlopeHeapEntry moving = e[i];
  for (;;) {
    uint32_t child = 2 * i + 1;
    if (child >= size) break;
    // With size 6, entry 2 has a left child at 5 and no right one, hence the test before a right
    // child is read.
    if (child + 1 < size && Before(e[child + 1], e[child])) ++child;
    if (!Before(e[child], moving)) break;
    e[i] = e[child];
    i = child;
  }
  e[i] = moving;
}

void SiftUp(SlopeHeapEntry* e, uint32_t i) {
  const SlopeHeapEntry moving = e[i];
  while (i > 0) {
    const uint32_t parent = (i - 1) / 2;
    if (!Before(moving, e[parent])) break;
    e[i] = e[parent];
    i = parent;
  }
  e[i] = moving;
}

}  // namespace

bool SlopeHeapReserve(SlopeHeap* heap, uint32_t capacity) {
  if (capacity <= heap->capacity) return true;
  const uint64_t bytes = uint64_t(capacity) * sizeof(SlopeHeapEntry);
  // Checked in 64 bits before the size is narrowed for the allocator; the old array is still
  // untouched, so a failure loses nothing.
  if (bytes > 0x7FFFFFFFu) return false;
  auto* grown = static_cast<SlopeHeapEntry*>(MemAllocAligned(uint32_t(bytes)));
  if (!grown) return false;
  for (uint32_t i = 0; i < heap->size; ++i) grown[i] = heap->entries[i];
  if (heap->entries) MemFreeAligned(heap->entries);
  heap->entries = grown;
  heap->capacity = capacity;
  return true;
}

bool SlopeHeapAdd(SlopeHeap* heap, double key, uint32_t block) {
  if (heap->size == heap->capacity && !SlopeHeapReserve(heap, heap->capacity ? heap->capacity * 2 : 512))
    return false;
  heap->entries[heap->size] = SlopeHeapEntry{key, heap->nextSequence++, block};
  SiftUp(heap->entries, heap->size++);
  return true;
}

void SlopeHeapAddUnordered(SlopeHeap* heap, double key, uint32_t block) {
  heap->entries[heap->size++] = SlopeHeapEntry{key, heap->nextSequence++, block};
}

void SlopeHeapMake(SlopeHeap* heap) {
  // Entries from size / 2 on have no children, so with 5 entries only 1 and then 0 are sifted;
  // going backwards means both subtrees are heaps already.
  for (uint32_t i = heap->size / 2; i-- > 0;) SiftDown(heap->entries, heap->size, i);
}

bool SlopeHeapPeek(const SlopeHeap* heap, uint32_t* block, double* key) {
  if (heap->size == 0) return false;
  *block = heap->entries[0].block;
  if (key) *key = heap->entries[0].key;
  return true;
}

bool SlopeHeapTakeBest(SlopeHeap* heap, uint32_t* block, double* key) {
  if (!SlopeHeapPeek(heap, block, key)) return false;
  heap->entries[0] = heap->entries[--heap->size];
  if (heap->size > 1) SiftDown(heap->entries, heap->size, 0);
  return true;
}

void SlopeHeapReplaceBest(SlopeHeap* heap, double key, uint32_t block) {
  heap->entries[0] = SlopeHeapEntry{key, heap->nextSequence++, block};
  // The new entry sits at the root, so it can only sink.
  SiftDown(heap->entries, heap->size, 0);
}

void SlopeHeapFree(SlopeHeap* heap) {
  if (heap->entries) MemFreeAligned(heap->entries);
  *heap = SlopeHeap{};
}
