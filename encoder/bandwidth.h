// Bandwidth allocation: every block starts at its cheapest candidate and
// the budget goes, step by step, to the block whose next candidate buys the
// most error reduction per bit.
#pragma once

#include <cstdint>

#include "base/processor_twins.h"

struct RDCandidate;
struct BlockChoice;

// Reorders the list so that its first `result` entries are the lower
// convex hull of rate against error, from the cheapest candidate to the
// first one of the lowest error.
uint32_t HullCandidates(RDCandidate* list, uint32_t n);
// Cuts a list to `limit` entries evenly, keeping the first and the last.
uint32_t ThinCandidates(uint32_t n, RDCandidate* list, uint32_t limit);

// (e0 - e1) / rateStep as a double rounded to double precision on every
// build, so that comparisons of slopes come out alike everywhere. Where
// doubles are x87 values (32-bit x86 without SSE2 arithmetic) that takes
// the precision control or an SSE2 division: a family of processor twins,
// which also holds HullCandidates, the walk that forms the most slopes.
#if defined(__i386__) && !defined(__SSE2_MATH__)
#define ZEL_X87_SLOPES 1
struct CandidateSlopeRoutines {
  double (*slope)(double errorGain, double rateStep);
  uint32_t (*hull)(RDCandidate* list, uint32_t n);  // HullCandidates
};
extern const TwinFamily<CandidateSlopeRoutines> CandidateSlopeTwins;
inline double CandidateSlope(double errorGain, double rateStep) {
  return CandidateSlopeTwins.Active()->slope(errorGain, rateStep);
}
#else
inline double CandidateSlope(double errorGain, double rateStep) { return errorGain / rateStep; }
#endif

// Sets every record's chosen candidate within budget bytes (the last step
// may overdraw). Returns false when the node pool could not be allocated;
// the records then keep their cheapest candidates.
bool AllocateBandwidth(BlockChoice* records, uint32_t count, uint32_t budget);
// The same with its passes over the records on up to `threads` threads of
// the worker pool (AllocateBandwidth takes the encoder's thread count).
bool AllocateBandwidthOnThreads(BlockChoice* records, uint32_t count, uint32_t budget, uint32_t threads);
// The same on the slope tree alone: the reference of the heap's order of
// steps (tests).
bool AllocateBandwidthOnTree(BlockChoice* records, uint32_t count, uint32_t budget);

// The pending steps: a height-balanced tree keyed by slope. Among equal
// keys the node inserted last is taken first.
struct SlopeNode;
struct SlopeChunk;
struct SlopeTree {
  SlopeNode* freeList = nullptr;
  SlopeNode* root = nullptr;
  SlopeChunk* chunks = nullptr;
  uint32_t firstChunkNodes = 512;
  uint32_t size = 0;
};
// false when a chunk could not be allocated (the tree is unchanged).
bool SlopeTreeAdd(SlopeTree* tree, double key, uint32_t block);
// The block of the largest key, removed from the tree; false when empty.
bool SlopeTreeTakeBest(SlopeTree* tree, uint32_t* block, double* key = nullptr);
void SlopeTreeFree(SlopeTree* tree);
// Height, or -1 when an AVL or order rule is broken (tests).
int SlopeTreeCheck(const SlopeTree* tree);

// The pending steps as a binary heap keyed by (slope, insertion number):
// the same order of steps as the tree for every key but NaN, at a fraction
// of its cost.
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
