#include "encoder/bandwidth.h"

#include <cstdint>
#include <utility>

#include "encoder/block_candidates.h"
#include "runtime/base/vexo_memory.h"

double CandidateSlope(double errorGain, double rateStep) {
#if defined(__i386__) && !defined(__SSE2_MATH__)
  // The x87 unit would keep the quotient at 64-bit precision (and round
  // twice when storing it); divide at double precision instead.
  volatile double num = errorGain, den = rateStep;
  uint16_t saved, pc;
  __asm__ volatile("fnstcw %0" : "=m"(saved)::"memory");
  pc = uint16_t((saved & ~0x300) | 0x200);
  __asm__ volatile("fldcw %0" ::"m"(pc) : "memory");
  volatile double q = num / den;
  __asm__ volatile("fldcw %0" ::"m"(saved) : "memory");
  return q;
#else
  return errorGain / rateStep;
#endif
}

uint32_t HullCandidates(RDCandidate* list, uint32_t n) {
  if (n == 0) return 0;
  uint32_t cheapest = 0;
  uint32_t lowestError = list[0].error;
  for (uint32_t j = 1; j < n; ++j) {
    const RDCandidate& c = list[j];
    const RDCandidate& b = list[cheapest];
    if (c.rate < b.rate || (c.rate == b.rate && c.error < b.error)) cheapest = j;
    if (c.error < lowestError) lowestError = c.error;
  }
  std::swap(list[0], list[cheapest]);
  if (list[0].error == lowestError) return 1;
  for (uint32_t i = 1;; ++i) {
    const RDCandidate p = list[i - 1];
    int64_t best = -1;
    double bestSlope = 0;
    int64_t bestStep = 0;
    for (uint32_t j = i; j < n;) {
      const RDCandidate& c = list[j];
      if (c.rate <= p.rate || c.error >= p.error) {
        list[j] = list[n - 1];
        --n;
        continue;
      }
      const int64_t step = int64_t(c.rate) - p.rate;
      const double slope = CandidateSlope(double(p.error - c.error), double(step));
      if (best < 0 || slope > bestSlope || (slope == bestSlope && step < bestStep)) {
        best = j;
        bestSlope = slope;
        bestStep = step;
      }
      ++j;
    }
    if (best < 0) return i;
    std::swap(list[i], list[uint32_t(best)]);
    if (list[i].error == lowestError) return i + 1;
  }
}

uint32_t ThinCandidates(uint32_t n, RDCandidate* list, uint32_t limit) {
  if (n <= limit || limit < 2) return n <= limit ? n : limit;
  // Rising indices, each at or after its target place: copying forward is
  // safe in place.
  for (uint32_t k = 1; k < limit; ++k) list[k] = list[uint64_t(k) * (n - 1) / (limit - 1)];
  return limit;
}

// ---------------------------------------------------------------- tree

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
    const uint32_t nodes = tree->chunks ? kChunkNodes : (tree->firstChunkNodes > kChunkNodes ? tree->firstChunkNodes : kChunkNodes);
    const uint64_t bytes = 32 + uint64_t(nodes) * sizeof(SlopeNode);
    if (bytes > 0x7FFFFFFFu) return false;
    auto* chunk = static_cast<SlopeChunk*>(MemAllocAligned(uint32_t(bytes)));
    if (!chunk) return false;
    chunk->previous = tree->chunks;
    chunk->nodes = nodes;
    tree->chunks = chunk;
    SlopeNode* n = ChunkNodes(chunk);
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
    SlopeChunk* p = c->previous;
    MemFreeAligned(c);
    c = p;
  }
  *tree = SlopeTree{};
}

int SlopeTreeCheck(const SlopeTree* tree) { return Check(tree->root, nullptr, nullptr); }

// ---------------------------------------------------------------- allocation

namespace {

bool Push(SlopeTree* tree, BlockChoice& r, uint32_t k) {
  const uint32_t c = uint32_t(uint8_t(r.chosenIndex));
  r.stepRate = int32_t(r.rates[c + 1] - r.rates[c]);
  const double slope =
      CandidateSlope(double(int64_t(r.errors[c]) - int64_t(r.errors[c + 1])), double(r.stepRate));
  return SlopeTreeAdd(tree, slope, k);
}

}  // namespace

bool AllocateBandwidth(BlockChoice* records, uint32_t count, uint32_t budget) {
  int64_t bits = int64_t(budget) * 2048;
  if (bits > 2147483647) bits = 2147483647;
  SlopeTree tree;
  tree.firstChunkNodes = count;
  bool ok = true;
  for (uint32_t k = 0; k < count; ++k) {
    BlockChoice& r = records[k];
    r.chosenIndex = 0;
    if (r.count == 0) continue;  // an area that the merge has not offered anything yet
    bits -= r.rates[0];
    if (ok && r.count > 1) ok = Push(&tree, r, k);
  }
  while (ok && bits > 0) {
    uint32_t k;
    if (!SlopeTreeTakeBest(&tree, &k)) break;
    BlockChoice& r = records[k];
    bits -= r.stepRate;
    r.chosenIndex = int8_t(r.chosenIndex + 1);
    if (uint32_t(r.chosenIndex) + 1 < r.count) ok = Push(&tree, r, k);
  }
  SlopeTreeFree(&tree);
  if (!ok) {
    for (uint32_t k = 0; k < count; ++k) records[k].chosenIndex = 0;
  }
  for (uint32_t k = 0; k < count; ++k) {
    if (records[k].count == 0) continue;
    BlockChoice& r = records[k];
    const uint32_t c = uint32_t(uint8_t(r.chosenIndex));
    r.chosenData = r.data[c];
    r.chosenRate = r.rates[c];
    r.chosenError = r.errors[c];
    r.chosenType = r.types[c];
  }
  return ok;
}
