#include "encoder/bandwidth.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#ifdef ZEL_X87_SLOPES
#include <emmintrin.h>
#endif

#include "base/vexo_memory.h"
#include "encoder/block_candidates.h"
#include "encoder/encoder_globals.h"
#include "encoder/worker_pool.h"

namespace {

#ifdef ZEL_X87_SLOPES
double CandidateSlopeX87(double errorGain, double rateStep);
inline double PlainSlope(double errorGain, double rateStep) { return CandidateSlopeX87(errorGain, rateStep); }
#else
inline double PlainSlope(double errorGain, double rateStep) { return CandidateSlope(errorGain, rateStep); }
#endif

uint32_t HullCandidatesPlain(RDCandidate* list, uint32_t n) {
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
      const double slope = PlainSlope(double(p.error - c.error), double(step));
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

#ifdef ZEL_X87_SLOPES
// The same walk with the slopes as SSE2 doubles: the quotients and their
// comparisons are the plain walk's, without a control-word load for each.
// Both whole numbers convert exactly: the error gain and the rate step are
// below 2^32 (taken as unsigned, shifted by 2^31 for the signed convert).
__attribute__((target("sse2"))) inline __m128d UnsignedToDouble(uint32_t v) {
  return _mm_add_sd(_mm_cvtsi32_sd(_mm_setzero_pd(), int32_t(v ^ 0x80000000u)), _mm_set_sd(2147483648.0));
}

__attribute__((target("sse2"))) uint32_t HullCandidatesSse2(RDCandidate* list, uint32_t n) {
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
    int32_t best = -1;
    __m128d bestSlope = _mm_setzero_pd();
    uint32_t bestStep = 0;
    for (uint32_t j = i; j < n;) {
      const RDCandidate& c = list[j];
      if (c.rate <= p.rate || c.error >= p.error) {
        list[j] = list[n - 1];
        --n;
        continue;
      }
      const uint32_t step = uint32_t(c.rate) - uint32_t(p.rate);
      const __m128d slope = _mm_div_sd(UnsignedToDouble(p.error - c.error), UnsignedToDouble(step));
      if (best < 0 || _mm_comigt_sd(slope, bestSlope) || (_mm_comieq_sd(slope, bestSlope) && step < bestStep)) {
        best = int32_t(j);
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
#endif

}  // namespace

#ifdef ZEL_X87_SLOPES
namespace {

// The x87 unit would keep the quotient at 64-bit precision (and round
// twice when storing it); divide at double precision instead, through the
// precision control, which costs two control-word loads a quotient.
double CandidateSlopeX87(double errorGain, double rateStep) {
  volatile double num = errorGain, den = rateStep;
  uint16_t saved, pc;
  __asm__ volatile("fnstcw %0" : "=m"(saved)::"memory");
  pc = uint16_t((saved & ~0x300) | 0x200);
  __asm__ volatile("fldcw %0" ::"m"(pc) : "memory");
  volatile double q = num / den;
  __asm__ volatile("fldcw %0" ::"m"(saved) : "memory");
  return q;
}

// SSE2 divides at double precision by itself.
__attribute__((target("sse2"))) double CandidateSlopeSse2(double errorGain, double rateStep) {
  return _mm_cvtsd_f64(_mm_div_sd(_mm_set_sd(errorGain), _mm_set_sd(rateStep)));
}

const CandidateSlopeRoutines kSlopeX87 = {CandidateSlopeX87, HullCandidatesPlain};
const CandidateSlopeRoutines kSlopeSse2 = {CandidateSlopeSse2, HullCandidatesSse2};

}  // namespace

const TwinFamily<CandidateSlopeRoutines> CandidateSlopeTwins("candidate slopes", {{"plain", 0, &kSlopeX87},
                                                                                  {"sse2", kCpuSSE2, &kSlopeSse2}});

uint32_t HullCandidates(RDCandidate* list, uint32_t n) { return CandidateSlopeTwins.Active()->hull(list, n); }
#else
uint32_t HullCandidates(RDCandidate* list, uint32_t n) { return HullCandidatesPlain(list, n); }
#endif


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

// ---------------------------------------------------------------- heap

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
  SiftDown(heap->entries, heap->size, 0);
}

void SlopeHeapFree(SlopeHeap* heap) {
  if (heap->entries) MemFreeAligned(heap->entries);
  *heap = SlopeHeap{};
}

// ---------------------------------------------------------------- allocation

namespace {

// The slope of the record's next step; sets its step rate.
double NextSlope(BlockChoice& r) {
  const uint32_t c = uint32_t(uint8_t(r.chosenIndex));
  r.stepRate = int32_t(r.rates[c + 1] - r.rates[c]);
  return CandidateSlope(double(int64_t(r.errors[c]) - int64_t(r.errors[c + 1])), double(r.stepRate));
}

// Spends the bits on the steps of the largest slope, in the tree's order.
bool AllocateOnTree(BlockChoice* records, uint32_t count, int64_t bits) {
  SlopeTree tree;
  tree.firstChunkNodes = count;
  bool ok = true;
  for (uint32_t k = 0; k < count; ++k) {
    BlockChoice& r = records[k];
    r.chosenIndex = 0;
    if (r.count == 0) continue;  // an area that the merge has not offered anything yet
    bits -= r.rates[0];
    if (ok && r.count > 1) ok = SlopeTreeAdd(&tree, NextSlope(r), k);
  }
  while (ok && bits > 0) {
    uint32_t k;
    if (!SlopeTreeTakeBest(&tree, &k)) break;
    BlockChoice& r = records[k];
    bits -= r.stepRate;
    r.chosenIndex = int8_t(r.chosenIndex + 1);
    if (uint32_t(r.chosenIndex) + 1 < r.count) ok = SlopeTreeAdd(&tree, NextSlope(r), k);
  }
  SlopeTreeFree(&tree);
  return ok;
}

// Every step of every record, computed ahead on the pool: record k's steps
// sit at first[k] .. first[k + 1] - 1 in candidate order, and a sentinel of
// no record closes the table. The serial loop then touches only the heap
// and this table, never the records.
struct StepEntry {
  double slope;
  int32_t rate;
  uint32_t block;
};

constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
constexpr uint32_t kBandRecords = 256;

struct StepTable {
  BlockChoice* records = nullptr;
  uint32_t count = 0;
  uint32_t* first = nullptr;
  StepEntry* steps = nullptr;
  uint8_t* taken = nullptr;        // steps taken per record
  int64_t* cheapestRates = nullptr;  // per band: the sum of the first rates
  std::atomic<bool> unordered{false};
  bool ok = true;
};

void FillStepBand(void* context, uint32_t band) {
  auto* t = static_cast<StepTable*>(context);
  const uint32_t from = band * kBandRecords, to = std::min(t->count, from + kBandRecords);
  int64_t cheapest = 0;
  bool unordered = false;
  for (uint32_t k = from; k < to; ++k) {
    const BlockChoice& r = t->records[k];
    if (r.count == 0) continue;
    cheapest += r.rates[0];
    StepEntry* e = t->steps + t->first[k];
    for (uint32_t c = 0; c + 1 < r.count; ++c) {
      const int32_t rate = int32_t(r.rates[c + 1] - r.rates[c]);
      const double slope = CandidateSlope(double(int64_t(r.errors[c]) - int64_t(r.errors[c + 1])), double(rate));
      unordered = unordered || std::isnan(slope);
      e[c] = StepEntry{slope, rate, k};
    }
  }
  t->cheapestRates[band] = cheapest;
  if (unordered) t->unordered.store(true, std::memory_order_relaxed);
}

// Writes back what the tree's loop leaves in the records: the chosen
// index, the step rate of the last step pushed and the decision.
void FinishStepBand(void* context, uint32_t band) {
  auto* t = static_cast<StepTable*>(context);
  const uint32_t from = band * kBandRecords, to = std::min(t->count, from + kBandRecords);
  for (uint32_t k = from; k < to; ++k) {
    BlockChoice& r = t->records[k];
    r.chosenIndex = t->ok ? int8_t(t->taken[k]) : 0;
    if (r.count == 0) continue;
    const uint32_t c = uint32_t(uint8_t(r.chosenIndex));
    if (t->ok && r.count > 1) {
      const uint32_t pushed = c + 1 < r.count ? c : c - 1;
      r.stepRate = int32_t(r.rates[pushed + 1] - r.rates[pushed]);
    }
    r.chosenData = r.data[c];
    r.chosenRate = r.rates[c];
    r.chosenError = r.errors[c];
    r.chosenType = r.types[c];
  }
}

inline void Prefetch(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// The tree's steps on the heap. false when the tree has to take over (a
// NaN slope, whose place only the tree's shape decides); *ok false when
// memory ran out.
bool AllocateOnHeap(BlockChoice* records, uint32_t count, int64_t bits, uint32_t threads, bool* ok) {
  StepTable t;
  t.records = records;
  t.count = count;
  const uint32_t bands = (count + kBandRecords - 1) / kBandRecords;
  uint64_t total = 0;
  // The steps fit in 32-bit indices whenever the records fit in memory.
  if (count < 0x10000000u) t.first = static_cast<uint32_t*>(MemAllocAligned((count + 1) * 4));
  if (t.first) {
    for (uint32_t k = 0; k < count; ++k) {
      t.first[k] = uint32_t(total);
      if (records[k].count > 1) total += records[k].count - 1u;
    }
    t.first[count] = uint32_t(total);
  }
  const uint64_t stepBytes = (total + 1) * sizeof(StepEntry);
  if (t.first && stepBytes < 0x7FFFFFFFu) t.steps = static_cast<StepEntry*>(MemAllocAligned(uint32_t(stepBytes)));
  if (t.first) t.taken = static_cast<uint8_t*>(MemAllocAligned(count + 1));
  if (t.first) t.cheapestRates = static_cast<int64_t*>(MemAllocAligned((bands + 1) * 8));
  SlopeHeap heap;
  t.ok = t.first && t.steps && t.taken && t.cheapestRates && SlopeHeapReserve(&heap, count ? count : 1);
  bool done = true;
  if (t.ok) {
    t.steps[total] = StepEntry{0, 0, kNoBlock};
    std::memset(t.taken, 0, count + 1);
    RunBandsOnPool(bands, &FillStepBand, &t, threads);
    done = !t.unordered.load(std::memory_order_relaxed);
  }
  if (t.ok && done) {
    for (uint32_t b = 0; b < bands; ++b) bits -= t.cheapestRates[b];
    // Inserted in record order, as the tree gets them.
    for (uint32_t k = 0; k < count; ++k)
      if (t.first[k + 1] != t.first[k]) SlopeHeapAddUnordered(&heap, t.steps[t.first[k]].slope, t.first[k]);
    SlopeHeapMake(&heap);
    uint32_t at;
    while (bits > 0 && SlopeHeapPeek(&heap, &at)) {
      const StepEntry& e = t.steps[at];
      bits -= e.rate;
      ++t.taken[e.block];
      if (t.steps[at + 1].block == e.block) {
        SlopeHeapReplaceBest(&heap, t.steps[at + 1].slope, at + 1);
      } else {
        SlopeHeapTakeBest(&heap, &at);
      }
      // The step after next is one of the root's children.
      if (heap.size > 2) {
        Prefetch(&t.steps[heap.entries[1].block]);
        Prefetch(&t.steps[heap.entries[2].block]);
      }
    }
  }
  if (done) RunBandsOnPool(bands, &FinishStepBand, &t, threads);
  SlopeHeapFree(&heap);
  MemFreeAligned(t.first);
  MemFreeAligned(t.steps);
  MemFreeAligned(t.taken);
  MemFreeAligned(t.cheapestRates);
  *ok = t.ok;
  return done;
}

// Copies the chosen candidate of every record into its decision; without
// ok every record falls back to its cheapest.
bool TakeChoices(BlockChoice* records, uint32_t count, bool ok) {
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

int64_t BudgetBits(uint32_t budget) {
  const int64_t bits = int64_t(budget) * 2048;
  return bits > 2147483647 ? 2147483647 : bits;
}

}  // namespace

bool AllocateBandwidth(BlockChoice* records, uint32_t count, uint32_t budget) {
  return AllocateBandwidthOnThreads(records, count, budget, EncoderMaxCPUs());
}

bool AllocateBandwidthOnThreads(BlockChoice* records, uint32_t count, uint32_t budget, uint32_t threads) {
  bool ok = true;
  if (AllocateOnHeap(records, count, BudgetBits(budget), threads, &ok)) return ok;
  // Starts over from the cheapest candidates.
  return TakeChoices(records, count, AllocateOnTree(records, count, BudgetBits(budget)));
}

bool AllocateBandwidthOnTree(BlockChoice* records, uint32_t count, uint32_t budget) {
  const bool ok = AllocateOnTree(records, count, BudgetBits(budget));
  return TakeChoices(records, count, ok);
}
