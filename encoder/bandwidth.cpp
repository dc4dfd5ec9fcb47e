#include "encoder/bandwidth.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/vexo_memory.h"
#include "encoder/block_candidates.h"
#include "encoder/candidate_hull.h"
#include "encoder/encoder_globals.h"
#include "encoder/slope_heap.h"
#include "encoder/slope_tree.h"
#include "encoder/worker_pool.h"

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
