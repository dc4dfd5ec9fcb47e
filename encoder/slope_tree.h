// The bandwidth allocation's pending steps as a height-balanced tree keyed
// by slope: the reference order of steps, and the one that also takes NaN
// keys. Among equal keys the node inserted last is taken first.
#pragma once

#include <cstdint>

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
