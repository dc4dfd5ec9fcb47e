// zel-test: 32bit
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <queue>
#include <random>
#include <vector>

#include "encoder/bandwidth.h"
#include "encoder/block_candidates.h"
#include "encoder/candidate_hull.h"
#include "encoder/slope_heap.h"
#include "encoder/slope_tree.h"

namespace {

RDCandidate C(int32_t rate, uint32_t error, uint16_t data = 0) { return RDCandidate{rate, error, data, 0}; }

// Builds a block's choices from rate and error pairs. Data and type are set to the index, so a
// choice can be traced back to its place in the list.
BlockChoice Record(const std::vector<std::pair<uint32_t, uint32_t>>& rateError) {
  BlockChoice r{};
  r.count = uint8_t(rateError.size());
  for (size_t i = 0; i < rateError.size(); ++i) {
    r.rates[i] = rateError[i].first;
    r.errors[i] = rateError[i].second;
    r.data[i] = uint16_t(i);
    r.types[i] = uint8_t(i);
  }
  return r;
}

TEST(BandwidthThin, ThirtySevenToThirtyTwo) {
  RDCandidate list[37];
  for (int i = 0; i < 37; ++i) list[i] = C(i, 0, uint16_t(i));
  ASSERT_EQ(ThinCandidates(37, list, 32), 32u);
  // Five of the 37 must go, and they are spread evenly: 7, 14, 21, 28 and 35. Both ends of the
  // list stay.
  const int kept[32] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 15, 16, 17,
                        18, 19, 20, 22, 23, 24, 25, 26, 27, 29, 30, 31, 32, 33, 34, 36};
  // The unary plus hands the macro a value instead of a reference to the member.
  for (int k = 0; k < 32; ++k) EXPECT_EQ((+list[k].data), kept[k]) << k;
  // A list already within the limit keeps its length.
  EXPECT_EQ(ThinCandidates(20, list, 32), 20u);
}

TEST(BandwidthHull, Table) {
  struct Case {
    std::vector<RDCandidate> in;
    std::vector<uint16_t> hull;  // data of the hull, in order
  };
  // In the third case the line from (0, 100) to (20, 0) passes 50 at rate 10, so error 90 lies
  // above it. In the last case all points are on one line of slope 2, and they are kept in order
  // of rate.
  const Case cases[] = {
      // Cheapest is also the lowest error.
      {{C(10, 5, 0), C(5, 5, 1), C(20, 1, 2), C(5, 3, 3)}, {3, 2}},
      // Every other candidate costs more and is worse.
      {{C(1, 10, 0), C(2, 20, 1), C(3, 11, 2)}, {0}},
      // A point above the line between its neighbours is dropped.
      {{C(0, 100, 0), C(10, 90, 1), C(20, 0, 2)}, {0, 2}},
      // Convex points stay, the first of the lowest error ends the hull.
      {{C(40, 0, 0), C(0, 100, 1), C(10, 40, 2), C(30, 0, 3), C(20, 20, 4)}, {1, 2, 4, 3}},
      // Equal slopes: the smaller rate step wins.
      {{C(0, 100, 0), C(20, 60, 1), C(10, 80, 2), C(30, 40, 3)}, {0, 2, 1, 3}},
  };
  for (const Case& c : cases) {
    // HullCandidates works in place and leaves the hull at the front of the list, so it gets a
    // copy.
    std::vector<RDCandidate> list = c.in;
    const uint32_t n = HullCandidates(list.data(), uint32_t(list.size()));
    ASSERT_EQ(n, c.hull.size());
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ((+list[i].data), c.hull[i]) << i;
  }
}

TEST(BandwidthHull, RandomListsAreLowerConvexHulls) {
  std::mt19937 rng(3);
  for (int round = 0; round < 2000; ++round) {
    std::vector<RDCandidate> list;
    const int n = 1 + int(rng() % 37);
    for (int i = 0; i < n; ++i) list.push_back(C(int32_t(rng() % 5000), rng() % 4000, uint16_t(i)));
    // Kept because the call below overwrites the list, and the checks need the original points.
    std::vector<RDCandidate> all = list;
    const uint32_t h = HullCandidates(list.data(), uint32_t(list.size()));
    ASSERT_GE(h, 1u);
    uint32_t lowest = ~0u;
    for (const auto& c : all) lowest = std::min<uint32_t>(lowest, +c.error);
    EXPECT_EQ((+list[h - 1].error), lowest);
    for (uint32_t i = 1; i < h; ++i) {
      EXPECT_GT((+list[i].rate), (+list[i - 1].rate));
      EXPECT_LT((+list[i].error), (+list[i - 1].error));
    }
    for (uint32_t i = 2; i < h; ++i) {
      // Error saved per unit of rate. The unsigned difference cannot wrap, since the loop above
      // has checked that errors fall strictly.
      const double s1 = double(list[i - 2].error - list[i - 1].error) / (list[i - 1].rate - list[i - 2].rate);
      const double s2 = double(list[i - 1].error - list[i].error) / (list[i].rate - list[i - 1].rate);
      // Equal slopes are allowed, as points on a straight line remain in the hull.
      EXPECT_GE(s1, s2);
    }
    // No candidate lies below the hull's polyline.
    for (const auto& c : all) {
      for (uint32_t i = 1; i < h; ++i) {
        // A segment says nothing about candidates outside its range of rates.
        if (c.rate < list[i - 1].rate || c.rate > list[i].rate) continue;
        const double t = double(c.rate - list[i - 1].rate) / (list[i].rate - list[i - 1].rate);
        const double line = list[i - 1].error + t * (double(list[i].error) - list[i - 1].error);
        // The small margin absorbs rounding in the interpolation.
        EXPECT_GE(double(c.error) + 1e-6, line);
      }
    }
  }
}

TEST(BandwidthAllocate, Table) {
  {
    // Budget below the cheapest rates: everyone stays cheapest.
    std::vector<BlockChoice> r = {Record({{5000, 100}, {9000, 0}}), Record({{5000, 100}, {6000, 0}})};
    // The budget counts units of 2048, so 4 gives 8192, less than the 10000 that the two cheapest
    // choices already need.
    ASSERT_TRUE(AllocateBandwidth(r.data(), 2, 4));
    EXPECT_EQ(r[0].chosenIndex, 0);
    EXPECT_EQ(r[1].chosenIndex, 0);
    EXPECT_EQ(r[1].chosenRate, 5000u);
  }
  {
    // Equal slopes: the step that entered the tree later goes first; one
    // step fits (the last step may overdraw).
    std::vector<BlockChoice> r = {Record({{0, 100}, {1000, 0}}), Record({{0, 100}, {1000, 0}})};
    ASSERT_TRUE(AllocateBandwidth(r.data(), 2, 0));
    EXPECT_EQ(r[0].chosenIndex, 0);
    EXPECT_EQ(r[1].chosenIndex, 0);
    r = {Record({{0, 100}, {2048, 0}}), Record({{0, 100}, {2048, 0}})};
    // One unit is 2048, exactly one step. After it nothing is left, so block 0 stays where it was.
    ASSERT_TRUE(AllocateBandwidth(r.data(), 2, 1));
    EXPECT_EQ(r[0].chosenIndex, 0);
    EXPECT_EQ(r[1].chosenIndex, 1);
    EXPECT_EQ(r[1].chosenError, 0u);
  }
  {
    // The steepest slope first, then the next steps of that block.
    std::vector<BlockChoice> r = {Record({{0, 1000}, {2048, 100}, {4096, 0}}), Record({{0, 1000}, {2048, 500}})};
    // The slopes are 900/2048 for block 0, then 500/2048 for block 1, then 100/2048 for block 0's
    // second step. Two units pay for the first two.
    ASSERT_TRUE(AllocateBandwidth(r.data(), 2, 2));
    EXPECT_EQ(r[0].chosenIndex, 1);
    EXPECT_EQ(r[1].chosenIndex, 1);
  }
  {
    // A one-candidate block never moves; 2^20 bytes or more is the cap.
    std::vector<BlockChoice> r = {Record({{100, 5}}), Record({{0, 10}, {2147483000u, 0}})};
    // 2^20 * 2048 is 2^31, just above the step's 2147483000.
    ASSERT_TRUE(AllocateBandwidth(r.data(), 2, 1u << 20));
    EXPECT_EQ(r[0].chosenIndex, 0);
    EXPECT_EQ(r[1].chosenIndex, 1);
    // 2^21 bytes would wrap to 0 in 32 bits; capped, the step is taken.
    r = {Record({{0, 10}, {2147483000u, 0}})};
    ASSERT_TRUE(AllocateBandwidth(r.data(), 1, 1u << 21));
    EXPECT_EQ(r[0].chosenIndex, 1);
    r = {Record({{0, 10}, {2147483000u, 0}})};
    ASSERT_TRUE(AllocateBandwidth(r.data(), 1, 0xFFFFFFFFu));
    EXPECT_EQ(r[0].chosenIndex, 1);
  }
}

TEST(BandwidthAllocate, ErrorNeverRisesWithTheBudget) {
  std::mt19937 rng(11);
  std::vector<BlockChoice> base;
  for (int k = 0; k < 300; ++k) {
    std::vector<RDCandidate> list;
    for (int i = 0; i < 12; ++i) list.push_back(C(int32_t(rng() % 20000), rng() % 5000));
    const uint32_t n = HullCandidates(list.data(), uint32_t(list.size()));
    std::vector<std::pair<uint32_t, uint32_t>> re;
    // Allocation is tested on hulls, where slopes do not rise along a block, so taking the
    // steepest step first is sound.
    for (uint32_t i = 0; i < n; ++i) re.push_back({uint32_t(list[i].rate), uint32_t(list[i].error)});
    base.push_back(Record(re));
  }
  // Starts at the largest value so that the first budget passes whatever its error.
  uint64_t lastError = ~0ull;
  for (uint32_t budget = 0; budget < 3000; budget += 150) {
    std::vector<BlockChoice> r = base;
    ASSERT_TRUE(AllocateBandwidth(r.data(), uint32_t(r.size()), budget));
    uint64_t error = 0, rate = 0, lastStep = 0;
    for (const auto& b : r) {
      error += b.chosenError;
      rate += b.chosenRate;
      // The final step taken is the current last step of some block, so the largest of these
      // bounds how far the total can overdraw.
      if (b.chosenIndex > 0) lastStep = std::max<uint64_t>(lastStep, b.rates[b.chosenIndex] - b.rates[b.chosenIndex - 1]);
    }
    EXPECT_LE(error, lastError);
    lastError = error;
    uint64_t cheapest = 0;
    for (const auto& b : r) cheapest += b.rates[0];
    // When the cheapest choices alone exceed the budget, no bound on the rate holds, because a
    // block cannot go lower.
    if (cheapest <= uint64_t(budget) * 2048) {
      EXPECT_LE(rate, uint64_t(budget) * 2048 + lastStep);
    }
  }
}

TEST(BandwidthSlopeTree, MatchesAReferenceQueue) {
  std::mt19937 rng(5);
  SlopeTree tree;
  // A small first chunk makes the tree outgrow it early in the run.
  tree.firstChunkNodes = 16;
  // Reference: largest key first, among equal keys the newest first.
  using Entry = std::pair<double, uint64_t>;  // key, insertion sequence
  // Pairs compare by key and then by sequence number, so the top is the largest key and, among
  // equals, the newest.
  std::priority_queue<Entry> ref;
  std::vector<uint32_t> blockOf;
  uint64_t seq = 0;
  for (int op = 0; op < 100000; ++op) {
    // About two thirds of the operations add, so the queue grows while takes are mixed in
    // throughout.
    if (rng() % 3 != 0 || ref.empty()) {
      // Small whole numbers over small divisors repeat often, which puts the order among equal
      // keys to the test.
      const double key = double(rng() % 50) / double(1 + rng() % 7);
      const uint32_t block = uint32_t(seq);
      ASSERT_TRUE(SlopeTreeAdd(&tree, key, block));
      ref.push({key, seq++});
    } else {
      uint32_t block;
      double key;
      ASSERT_TRUE(SlopeTreeTakeBest(&tree, &block, &key));
      ASSERT_EQ(key, ref.top().first);
      ASSERT_EQ(block, uint32_t(ref.top().second)) << op;
      ref.pop();
    }
    // The structure is checked now and then, and once after the loop, to keep the run short.
    if (op % 997 == 0) {
      ASSERT_GE(SlopeTreeCheck(&tree), 0);
    }
  }
  ASSERT_GE(SlopeTreeCheck(&tree), 0);
  SlopeTreeFree(&tree);
  uint32_t b;
  // A freed tree behaves as an empty one, and the key output may be left out.
  EXPECT_FALSE(SlopeTreeTakeBest(&tree, &b));
}

// The heap against the same reference, with keys full of ties, signed
// zeros and infinities.
TEST(BandwidthSlopeHeap, MatchesAReferenceQueue) {
  const double specials[] = {0.0, -0.0, HUGE_VAL, -HUGE_VAL, 1.0, 0.5};
  std::mt19937 rng(6);
  SlopeHeap heap;
  using Entry = std::pair<double, uint64_t>;
  std::priority_queue<Entry> ref;
  uint64_t seq = 0;
  for (int op = 0; op < 100000; ++op) {
    const uint32_t pick = rng() % 4;
    if (pick != 0 || ref.empty()) {
      // A quarter of the picks draw from the special values and half from a few small fractions;
      // the remaining quarter takes from the heap.
      const double key = pick == 1 ? specials[rng() % 6] : double(rng() % 9) / double(1 + rng() % 3);
      ASSERT_TRUE(SlopeHeapAdd(&heap, key, uint32_t(seq)));
      ref.push({key == 0 ? 0.0 : key, seq++});  // the reference's pair order sees -0 and 0 alike
    } else {
      uint32_t block;
      double key;
      ASSERT_TRUE(SlopeHeapTakeBest(&heap, &block, &key));
      ASSERT_EQ(key, ref.top().first);
      ASSERT_EQ(block, uint32_t(ref.top().second)) << op;
      ref.pop();
    }
  }
  SlopeHeapFree(&heap);
  uint32_t b;
  // After the free the heap must answer as empty, not hand out an old entry.
  EXPECT_FALSE(SlopeHeapTakeBest(&heap, &b));
}

// Records of the given kind: hull lists, lists with many equal steps (so
// that equal slopes meet in the queue), and raw lists whose zero and
// negative steps give infinite, negative and NaN slopes.
std::vector<BlockChoice> RandomRecords(std::mt19937& rng, int kind, int n) {
  std::vector<BlockChoice> out;
  for (int k = 0; k < n; ++k) {
    BlockChoice r{};
    r.count = uint8_t(1 + rng() % 8);
    // A block without candidates has no first step to queue, and the allocator must pass over it.
    if (kind == 3 && k % 5 == 0) r.count = 0;  // a merged area not offered anything
    uint32_t rate = rng() % 64, error = 4000 + rng() % 64;
    for (uint32_t i = 0; i < r.count; ++i) {
      r.rates[i] = rate;
      r.errors[i] = error;
      r.data[i] = uint16_t(i);
      r.types[i] = uint8_t(i);
      if (kind == 0) {
        // Rates rise by at least 1, so the slopes of this kind have no zero divisor.
        rate += 1 + rng() % 300;
        error -= std::min<uint32_t>(error, 1 + rng() % 400);
      } else if (kind == 1) {
        // Rate steps are 16, 32 or 64 and error steps 32, 64 or 128, so just five slopes occur,
        // from 0.5 to 8.
        rate += 16u << (rng() % 3);
        error -= std::min<uint32_t>(error, 32u << (rng() % 3));
      } else {
        // The arithmetic is unsigned: a step of -8 is a wrapped number whose addition lowers the
        // rate. Rate steps run from -8 to 31 and error steps from -30 to 9, with extra zeros in
        // both.
        rate += rng() % 3 == 0 ? 0 : rng() % 40 - 8;
        error += rng() % 3 == 0 ? 0 : rng() % 40 - 30;
      }
    }
    out.push_back(r);
  }
  return out;
}

// The tree version serves as the reference. Both must agree block by block, so ties and odd slopes
// have to be ordered alike in the two queues.
TEST(BandwidthAllocate, HeapTakesTheTreesSteps) {
  std::mt19937 rng(21);
  for (int kind = 0; kind < 4; ++kind) {
    for (int round = 0; round < 20; ++round) {
      const std::vector<BlockChoice> base = RandomRecords(rng, kind, 1 + int(rng() % 400));
      // From no budget, where no affordable step should differ, up to the cap, with several values
      // that stop partway through the queue.
      for (uint32_t budget : {0u, 1u, 7u, 30u, 100u, 400u, 1u << 20}) {
        // Allocation writes its choices into the records, so both versions start from their own
        // copy.
        std::vector<BlockChoice> heap = base, tree = base;
        ASSERT_TRUE(AllocateBandwidth(heap.data(), uint32_t(heap.size()), budget));
        ASSERT_TRUE(AllocateBandwidthOnTree(tree.data(), uint32_t(tree.size()), budget));
        for (size_t k = 0; k < base.size(); ++k) {
          ASSERT_EQ(heap[k].chosenIndex, tree[k].chosenIndex) << kind << " " << round << " " << budget << " " << k;
          ASSERT_EQ(heap[k].chosenRate, tree[k].chosenRate);
          ASSERT_EQ(heap[k].stepRate, tree[k].stepRate);
        }
      }
    }
  }
}

}  // namespace
