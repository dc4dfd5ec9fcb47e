/*
 * Holds the steps in an AVL tree whose nodes come from chunks and return to a free list, so memory
 * is given back only by SlopeTreeFree. SlopeTreeAdd takes a free node, allocating a chunk when
 * there is none, and Insert places it and rebalances on the way back up. SlopeTreeTakeBest unlinks
 * the rightmost node, rebalances along the same path and puts the node on the free list.
 */
#include "encoder/slope_tree.h"

#include <cstdint>

#include "base/vexo_memory.h"

struct SlopeNode {
  double key;
  uint32_t block;
  int32_t height;
  SlopeNode* left;
  SlopeNode* right;
};

struct SlopeChunk {
  SlopeChunk* previous;
  uint32_t nodes;
};

namespace {

constexpr uint32_t kChunkNodes = 512;

inline int32_t H(const SlopeNode* n) { return n ? n->height : 0; }
inline void Fix(SlopeNode* n) {
  const int32_t a = H(n->left), b = H(n->right);
  n->height = (a > b ? a : b) + 1;
}
SlopeNode* RotateRight(SlopeNode* n) {
  SlopeNode* l = n->left;
  n->left = l->right;
  l->right = n;
  // n now hangs below l, so its height must be right before l's is computed from it.
  Fix(n);
  Fix(l);
  return l;
}
SlopeNode* RotateLeft(SlopeNode* n) {
  SlopeNode* r = n->right;
  n->right = r->left;
  r->left = n;
  Fix(n);
  Fix(r);
  return r;
}
SlopeNode* Balance(SlopeNode* n) {
  Fix(n);
  const int32_t d = H(n->left) - H(n->right);
  if (d > 1) {
    // A taller inner grandchild needs the child rotated first: adding 3, 1, 2 puts 2 to the right
    // of 1, the first rotation lifts 2 above 1, and the second makes 2 the root over 1 and 3.
    if (H(n->left->left) < H(n->left->right)) n->left = RotateLeft(n->left);
    return RotateRight(n);
  }
  if (d < -1) {
    if (H(n->right->right) < H(n->right->left)) n->right = RotateRight(n->right);
    return RotateLeft(n);
  }
  return n;
}
// Equal keys go right, so the rightmost of equal keys is the newest.
SlopeNode* Insert(SlopeNode* root, SlopeNode* node) {
  if (!root) return node;
  // Comparisons with NaN are false, so a NaN key, or any key that meets a NaN node, goes right.
  if (node->key < root->key) {
    root->left = Insert(root->left, node);
  } else {
    root->right = Insert(root->right, node);
  }
  return Balance(root);
}
SlopeNode* TakeLargest(SlopeNode* root, SlopeNode** taken) {
  if (!root->right) {
    *taken = root;
    // The rightmost node has no right child, so its left subtree can take its place.
    return root->left;
  }
  root->right = TakeLargest(root->right, taken);
  return Balance(root);
}
int Check(const SlopeNode* n, const double* low, const double* high) {
  if (!n) return 0;
  // Equal keys may sit on either side after rotations; the order of
  // insertion among them is kept by the in-order sequence.
  if (low && n->key < *low) return -1;
  if (high && n->key > *high) return -1;
  const int a = Check(n->left, low, &n->key);
  const int b = Check(n->right, &n->key, high);
  if (a < 0 || b < 0 || a - b > 1 || b - a > 1) return -1;
  const int h = (a > b ? a : b) + 1;
  return h == n->height ? h : -1;
}

SlopeNode* ChunkNodes(SlopeChunk* c) {
  return reinterpret_cast<SlopeNode*>(reinterpret_cast<uint8_t*>(c) + 32);
}

}  // namespace

bool SlopeTreeAdd(SlopeTree* tree, double key, uint32_t block) {
  if (!tree->freeList) {
    // firstChunkNodes counts only for the first chunk and only above 512: 2000 gives 2000 nodes,
    // 100 gives 512.
    const uint32_t nodes = tree->chunks ? kChunkNodes : (tree->firstChunkNodes > kChunkNodes ? tree->firstChunkNodes : kChunkNodes);
    const uint64_t bytes = 32 + uint64_t(nodes) * sizeof(SlopeNode);
    if (bytes > 0x7FFFFFFFu) return false;
    auto* chunk = static_cast<SlopeChunk*>(MemAllocAligned(uint32_t(bytes)));
    if (!chunk) return false;
    chunk->previous = tree->chunks;
    chunk->nodes = nodes;
    tree->chunks = chunk;
    SlopeNode* n = ChunkNodes(chunk);
    // Free nodes are chained through right; the last one ends the list.
    for (uint32_t i = 0; i < nodes; ++i) n[i].right = i + 1 < nodes ? &n[i + 1] : nullptr;
    tree->freeList = n;
  }
  SlopeNode* node = tree->freeList;
  tree->freeList = node->right;
  node->key = key;
  node->block = block;
  node->height = 1;
  node->left = node->right = nullptr;
  tree->root = Insert(tree->root, node);
  ++tree->size;
  return true;
}

bool SlopeTreeTakeBest(SlopeTree* tree, uint32_t* block, double* key) {
  if (!tree->root) return false;
  SlopeNode* taken = nullptr;
  tree->root = TakeLargest(tree->root, &taken);
  *block = taken->block;
  if (key) *key = taken->key;
  taken->right = tree->freeList;
  tree->freeList = taken;
  --tree->size;
  return true;
}

void SlopeTreeFree(SlopeTree* tree) {
  for (SlopeChunk* c = tree->chunks; c;) {
    // Read before the chunk that holds it is freed.
    SlopeChunk* p = c->previous;
    MemFreeAligned(c);
    c = p;
  }
  *tree = SlopeTree{};
}

int SlopeTreeCheck(const SlopeTree* tree) { return Check(tree->root, nullptr, nullptr); }
