// Bandwidth allocation: every block starts at its cheapest candidate and
// the budget goes, step by step, to the block whose next candidate buys the
// most error reduction per bit.
#pragma once

#include <cstdint>

struct BlockChoice;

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
