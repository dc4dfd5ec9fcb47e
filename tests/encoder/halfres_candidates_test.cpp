// zel-test: threads 32bit
#include "encoder/halfres_candidates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "encoder/bandwidth.h"
#include "encoder/block_candidates.h"
#include "encoder/encoder_globals.h"
#include "encoder/make_handle.h"
#include "encoder/plane_compress.h"
#include "encoder/plane_compress_test_seams.h"
#include "encoder/plane_writer.h"
#include "encoder/plane_writer_scaled.h"
#include "encoder/rate_control.h"
#include "format/idct.h"
#include "tests/encoder/plane_encode_fixtures.h"
#include "tests/support/runtime/runtime_read_back.h"
#include "tests/support/scoped_seam.h"

namespace {

// Checks the half-resolution path from single-area steps up to whole encoded clips. Fast routines
// for error, run rate, run split, colour split and the staircase are held against slow direct
// versions written here, on seeded random input so that a failure repeats. Candidates are then
// coded and decoded to confirm the errors stored with them, and the merge is driven on hand-made
// planes whose rates and errors are known. The clip tests run a whole encoder whose stage is put
// in place before the encoder is built, one of them with a merge that counts in a global cleared
// beforehand.
PlaneRateModel Model() {
  PlaneRateModel m;
  InitPlaneRateModel(&m, kPlaneY);
  UpdatePlaneModels(&m);
  // Set last, so the pixel ratio is this fixed number whatever the two calls above left there, and
  // rates stay comparable between tests.
  m.ratio[kRatioPixel] = 1200;
  return m;
}

// The candidates and the plane writer are both given this one set of routines, so an error
// measured by the first can be compared exactly with a picture rebuilt by the second.
const IdctRoutines* Plain() { return IdctTwins.Plain(); }

// A textured 16x16 area: gradients, an edge and some noise.
void TexturedArea(std::mt19937& rng, uint8_t src16[256]) {
  // The sum may pass a byte: at x = 15, y = 14 it reaches 135 + 56 + 60 + 8 = 259 and wraps to 3.
  // That is harmless here, since it just adds another hard step to the texture.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) src16[y * 16 + x] = uint8_t(x * 9 + y * 4 + (x > y ? 60 : 0) + int(rng() % 9));
}

// ------------------------------------------------------------ candidates

// The run items' rate counted value by value, as the plane writer emits
// them.
int32_t DirectRunRate(const uint8_t v[64], int32_t r2, int32_t r7) {
  int32_t rate = 1024;
  uint32_t i = 0;
  // Stops at 63 because an item is begun by comparing a value with its successor; a lone last
  // value is charged after the loop. For 64 equal values with r2 = 1200 and r7 = 700 there are
  // four items of 16, giving 1024 + 4 x (1200 + 700 + 256) = 9648.
  while (i < 63) {
    uint32_t length = 1;
    if (v[i] == v[i + 1]) {
      while (i + length < 64 && length < 16 && v[i + length] == v[i]) ++length;
      // A repeat is charged for one value however long it is, up to the 16 that end an item.
      rate += r2;
    } else {
      while (i + length < 64 && length < 16 && (i + length == 63 || v[i + length] != v[i + length + 1])) ++length;
      // Differing values are charged one by one. The scan above stops before a value that equals
      // its successor, so that the pair can open a repeat: in 9 7 7 the first item holds just the
      // 9. Index 63 has no successor and is taken without looking past the block.
      rate += int32_t(length) * r2;
    }
    rate += r7 + 256;
    i += length;
  }
  // i is 63 when the last item ended just before the final value, and 64 when an item took it. A
  // value left over costs r2 without the charge of an item.
  if (i == 63) rate += r2;
  return rate;
}

TEST(PlaneEncHalfRes, DownscaleTakesTheMiddleTwoOfFour) {
  struct Case {
    uint8_t a, b, c, d, expected;
  };
  // {255, 0, 0, 255} sorts to 0, 0, 255, 255, and its middle two give 255 / 2 = 127, rounded down.
  // In {0, 255, 255, 255} the single dark pixel drops out and the result stays 255.
  const Case cases[] = {
      {0, 0, 0, 0, 0},     {10, 20, 30, 40, 25},    {255, 0, 0, 255, 127}, {1, 2, 2, 9, 2},
      {5, 9, 1, 3, 4},     {100, 101, 100, 101, 100}, {0, 255, 255, 255, 255}, {7, 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    uint8_t area[256];
    // The same 2x2 group is repeated over the whole area, so all 64 reduced pixels must agree and
    // a wrong stride or offset shows up.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) area[y * 16 + x] = (y % 2 ? (x % 2 ? k.d : k.c) : (x % 2 ? k.b : k.a));
    uint8_t half[64];
    DownscaleBlock(area, 16, half);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(half[i], k.expected) << int(k.a) << " " << int(k.b) << " " << int(k.c) << " " << int(k.d);
  }
}

TEST(PlaneEncHalfRes, ParetoKeepsTheStaircase) {
  struct Case {
    std::vector<std::pair<int32_t, uint32_t>> in, out;
  };
  // In the first row the walk takes (10, 100), then (30, 40), then (50, 10). It leaves out (20,
  // 200), (40, 40) and (60, 20), since each costs more than a kept entry without lowering its
  // error.
  const Case cases[] = {
      {{{50, 10}, {10, 100}, {30, 40}, {20, 200}, {40, 40}, {60, 20}}, {{10, 100}, {30, 40}, {50, 10}}},
      {{{10, 5}, {10, 3}, {20, 1}}, {{10, 3}, {20, 1}}},          // lower error wins a tie of rates
      {{{5, 0}, {1, 9}, {9, 0}, {3, 0}}, {{1, 9}, {3, 0}}},       // stops at error 0
      {{{7, 7}}, {{7, 7}}},
      {{{4, 10}, {8, 10}, {12, 10}}, {{4, 10}}},                  // no strictly lower error
  };
  for (const Case& k : cases) {
    std::vector<RDCandidate> list;
    for (auto [r, e] : k.in) list.push_back(RDCandidate{r, e, 0, 0});
    // The kept entries are moved to the front of the list and their number is returned; what lies
    // behind them has no meaning afterwards.
    const uint32_t n = ParetoCandidates(list.data(), uint32_t(list.size()));
    ASSERT_EQ(n, k.out.size());
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t rate = list[i].rate;  // the entries are packed
      const uint32_t error = list[i].error;
      EXPECT_EQ(rate, k.out[i].first);
      EXPECT_EQ(error, k.out[i].second);
    }
  }
}

// The staircase walk on the entries themselves, moving them about in place.
uint32_t DirectPareto(RDCandidate* list, uint32_t n) {
  auto cheaper = [](const RDCandidate& a, const RDCandidate& b) {
    return a.rate < b.rate || (a.rate == b.rate && a.error < b.error);
  };
  if (n == 0) return 0;
  uint32_t cheapest = 0;
  for (uint32_t j = 1; j < n; ++j)
    if (cheaper(list[j], list[cheapest])) cheapest = j;
  std::swap(list[0], list[cheapest]);
  uint32_t taken = 1;
  // Error 0 cannot be improved on, so the walk ends there even when costlier entries remain.
  while (list[taken - 1].error != 0) {
    const RDCandidate last = list[taken - 1];
    int64_t best = -1;
    for (uint32_t j = taken; j < n;) {
      // An entry that is no dearer or no better than the last one taken can never be picked later.
      // The end entry is moved into its place and j stays put, because the entry moved in has not
      // been looked at yet. The index in best stays valid, as it lies below j.
      if (list[j].rate <= last.rate || list[j].error >= last.error) {
        list[j] = list[--n];
        continue;
      }
      if (best < 0 || cheaper(list[j], list[uint32_t(best)])) best = j;
      ++j;
    }
    if (best < 0) break;
    // This swap and the removals above change the order of the remaining entries, and that order
    // decides which of several equal entries is met first in a later pass. Any faster method has
    // to reproduce it.
    std::swap(list[taken], list[uint32_t(best)]);
    ++taken;
  }
  return taken;
}

// Of entries with equal rates and errors, the one the in-place walk keeps:
// lists full of such ties (told apart by their data), of every length.
TEST(PlaneEncHalfRes, ParetoKeepsTheTiesTheWalkKeeps) {
  std::mt19937 rng(8);
  for (int round = 0; round < 4000; ++round) {
    const uint32_t n = 1 + rng() % (round % 2 ? 60 : kAreaWorkingList);
    // With 2 to 13 distinct rates and errors, long lists are bound to repeat pairs. A spread of 2,
    // for instance, leaves four pairs for up to 60 entries.
    const uint32_t spread = 2 + rng() % 12;
    std::vector<RDCandidate> list(n);
    // The data field holds the starting position, which tells entries of equal rate and error
    // apart after they have been moved. One round in three also shifts the rates down by 300 so
    // that negative ones occur.
    for (uint32_t j = 0; j < n; ++j)
      list[j] = RDCandidate{int32_t(rng() % spread) * 100 - (round % 3 == 0 ? 300 : 0), uint32_t(rng() % spread),
                            uint16_t(j), uint8_t(rng() % 16)};
    std::vector<RDCandidate> direct = list;
    const uint32_t kept = ParetoCandidates(list.data(), n);
    ASSERT_EQ(kept, DirectPareto(direct.data(), n)) << round;
    for (uint32_t i = 0; i < kept; ++i) {
      // Copies, as the packed fields cannot be bound to references.
      const RDCandidate got = list[i], want = direct[i];
      ASSERT_EQ(int32_t(got.rate), int32_t(want.rate)) << round << " " << i;
      ASSERT_EQ(uint32_t(got.error), uint32_t(want.error)) << round << " " << i;
      ASSERT_EQ(uint32_t(got.data), uint32_t(want.data)) << round << " " << i;
      ASSERT_EQ(uint32_t(got.type), uint32_t(want.type)) << round << " " << i;
    }
  }
}

// The pattern split by the direct cost sums over every pixel.
bool DirectPatternColours(const uint8_t s[64], uint8_t* low, uint8_t* high) {
  // The input must be sorted, so equal ends mean a single value and nothing to split. Both outputs
  // are then left as the caller set them.
  if (s[0] == s[63]) return false;
  int lastLow = -1, lastHigh = -1;
  uint32_t bestCost = 0xFFFFFFFFu;
  for (int i = 1; i < 64; ++i) {
    // A split between equal values is not tried. Starting at 1 and ending at 63 keeps at least one
    // pixel on either side.
    if (s[i] == s[i - 1]) continue;
    const int lo = (i % 2 == 0) ? s[i / 2] : (s[i / 2] + s[i / 2 + 1]) >> 1;
    const int m = i + (63 - i) / 2;
    const int hi = ((64 - i) % 2 == 0) ? (s[m] + s[m + 1]) >> 1 : s[m];
    // When both colours equal those of the last split tried, the new split is passed over without
    // being costed, even though its boundary differs. The fast version has to pass over the same
    // ones to agree.
    if (lo == lastLow && hi == lastHigh) continue;
    lastLow = lo;
    lastHigh = hi;
    uint32_t cost = 0;
    for (int j = 0; j < 64; ++j) cost += uint32_t(std::abs((j < i ? lo : hi) - int(s[j])));
    // The strict comparison lets the earliest split win among equal costs.
    if (cost < bestCost) {
      bestCost = cost;
      *low = uint8_t(lo);
      *high = uint8_t(hi);
      if (cost == 0) break;
    }
  }
  return true;
}

// The shortcuts the candidates take give the direct results: the error
// from per-group sums against the sum over all 256 pixels, the run items'
// rate from the masks of equal neighbours against counting value by value,
// the run split that reuses runs and medians along the tolerance chain
// against splitting afresh, and the pattern split from prefix sums against the direct sums,
// on noise, smooth ramps and few-valued blocks.
TEST(PlaneEncHalfRes, ShortcutsGiveTheDirectResults) {
  std::mt19937 rng(5);
  for (int round = 0; round < 3000; ++round) {
    uint8_t src16[256], r[64];
    const uint32_t kind = round % 3;
    // The three kinds are plain noise, a smooth ramp with a little noise, and the values 0, 127
    // and 254 alone.
    for (int i = 0; i < 256; ++i)
      src16[i] = uint8_t(kind == 0 ? rng() : kind == 1 ? (i % 16) * 9 + (i / 16) * 6 + rng() % 4 : (rng() % 3) * 127);
    for (int i = 0; i < 64; ++i) r[i] = uint8_t(kind == 2 ? (rng() % 2) * 255 : rng());
    HalfResolutionTarget target;
    PrepareHalfResolutionTarget(src16, &target);
    ASSERT_EQ(HalfResolutionError(r, target), HalfResolutionError(r, src16)) << round;

    uint8_t seq[64];
    for (int i = 0; i < 64; ++i) seq[i] = uint8_t(kind == 0 ? rng() % 40 : kind == 1 ? i * 3 + rng() % 5 : rng() % 2);
    // One cache lives through the whole chain of tolerances of a block, because reuse from one
    // step to the next is what is being compared. The next round starts with a new one.
    RunMedianCache cache;
    for (uint32_t t = 0; t < 256;) {
      // RunSplit works in place, so it gets a new copy of the block at each tolerance.
      // RunSplitInto writes to a buffer of its own size, of which the first 64 bytes are the
      // result.
      uint8_t fresh[64], into[kRunSplitOutBytes];
      std::memcpy(fresh, seq, 64);
      const uint32_t next = RunSplitInto(seq, into, t, &cache);
      ASSERT_EQ(next, RunSplit(fresh, t)) << round << " " << t;
      ASSERT_EQ(0, std::memcmp(into, fresh, 64)) << round << " " << t;
      ASSERT_EQ(RunSequenceRate(into, 1200, 700), DirectRunRate(into, 1200, 700)) << round << " " << t;
      // The returned value is the next tolerance to try. It has to grow at each step, or the loop
      // would not reach 256.
      t = next;
    }

    // Repeats of every length, at every place (the last value alone too).
    uint8_t runs[64];
    for (int i = 0; i < 64; ++i) runs[i] = uint8_t(rng() % (kind == 0 ? 2 : kind == 1 ? 4 : 64));
    ASSERT_EQ(RunSequenceRate(runs, 1200, 700), DirectRunRate(runs, 1200, 700)) << round;

    uint8_t sorted[64];
    for (int i = 0; i < 64; ++i) sorted[i] = uint8_t(kind == 0 ? rng() : kind == 1 ? 100 + rng() % 9 : (rng() % 3) * 90);
    std::sort(sorted, sorted + 64);
    // Zeroed on both sides because a block of one value leaves the colours unwritten, and they are
    // compared in that case too.
    uint8_t lowA = 0, highA = 0, lowB = 0, highB = 0;
    ASSERT_EQ(ChoosePatternColours(sorted, &lowA, &highA), DirectPatternColours(sorted, &lowB, &highB)) << round;
    ASSERT_EQ(lowA, lowB) << round;
    ASSERT_EQ(highA, highB) << round;
  }
}

TEST(PlaneEncHalfRes, FlatAreaGetsOnlyFill) {
  const PlaneRateModel m = Model();
  uint8_t src16[256], ref16[256], half[64];
  std::memset(src16, 77, 256);
  // The reference differs from the source, so the area is not taken as already shown. A Fill of 77
  // then rebuilds it with error 0, which ends the staircase after one entry.
  std::memset(ref16, 3, 256);
  DownscaleBlock(src16, 16, half);
  for (bool key : {true, false}) {
    RDCandidate list[kAreaWorkingList];
    ASSERT_EQ(ScaledBlockCandidates(list, key, ref16, src16, half, &m, Plain()), 1u);
    const RDCandidate c = list[0];
    const uint8_t type = c.type;
    const uint16_t data = c.data;
    const uint32_t error = c.error;
    EXPECT_EQ(type, uint8_t(VexoBlockMode::Fill));
    EXPECT_EQ(data, 77);
    EXPECT_EQ(error, 0u);
  }
}

TEST(PlaneEncHalfRes, ReferenceShowingTheReductionGivesNoCandidates) {
  const PlaneRateModel m = Model();
  std::mt19937 rng(5);
  uint8_t src16[256], ref16[256], half[64];
  TexturedArea(rng, src16);
  DownscaleBlock(src16, 16, half);
  // Enlarging the reduced block gives exactly the picture half resolution could show at best, so
  // coding the area again would gain nothing.
  UpscaleBlock(half, ref16, 16);
  RDCandidate list[kAreaWorkingList];
  EXPECT_EQ(ScaledBlockCandidates(list, false, ref16, src16, half, &m, Plain()), 0u);
  // A key frame does not look at the reference.
  EXPECT_GT(ScaledBlockCandidates(list, true, ref16, src16, half, &m, Plain()), 1u);
  // One bit of one pixel, at column 8 of row 12, is enough to end the match and bring the
  // candidates back.
  ref16[200] ^= 1;
  EXPECT_GT(ScaledBlockCandidates(list, false, ref16, src16, half, &m, Plain()), 1u);
}

// Every candidate of an area, coded by the plane writer as the area's
// decision, decodes to a picture whose error against the source is the
// candidate's; the list is a staircase in rate and error.
TEST(PlaneEncHalfRes, CandidateErrorsAreThoseOfTheDecodedArea) {
  const PlaneRateModel m = Model();
  std::mt19937 rng(11);
  for (int round = 0; round < 6; ++round) {
    std::vector<uint8_t> src(256), previous(256, 0);
    if (round == 5) {
      for (int i = 0; i < 256; ++i) src[i] = uint8_t(rng());  // noise
    } else {
      TexturedArea(rng, src.data());
      if (round == 4)
        for (int i = 0; i < 256; ++i) src[i] = uint8_t(src[i] / 64 * 64);  // few levels, long runs
    }
    uint8_t half[64];
    DownscaleBlock(src.data(), 16, half);
    BlockChoice area{};
    FillScaledBlockChoice(true, previous.data(), &area, src.data(), half, &m, Plain());
    ASSERT_GE(area.count, 2u);
    ASSERT_LE(area.count, kAreaCandidateLimit);
    bool sawRun = false;
    for (uint32_t i = 0; i < area.count; ++i) {
      if (i > 0) {
        EXPECT_GT(area.rates[i], area.rates[i - 1]);
        EXPECT_LT(area.errors[i], area.errors[i - 1]);
      }
      sawRun |= area.types[i] == uint8_t(VexoBlockMode::Run);
      // A 16x16 plane has four blocks, which together form one area. The first block carries the
      // area's data and the second its type, while the other two are just marked as scaled.
      std::vector<BlockChoice> blocks(4, BlockChoice{});
      for (auto& b : blocks) b.chosenType = uint32_t(VexoBlockMode::Scaled);
      blocks[0].chosenData = area.data[i];
      blocks[1].chosenType = area.types[i];
      std::vector<uint8_t> out(4096), recon(256);
      // The writer gets its own copy of the model for each candidate, so coding one cannot
      // influence the next.
      PlaneRateModel wm = m;
      const uint32_t bytes = EncodePlane(out.data(), uint32_t(out.size()), blocks.data(), src.data(), recon.data(),
                                         previous.data(), 16, 16, &wm, Plain());
      ASSERT_GT(bytes, 0u);
      out.resize(bytes);
      std::vector<uint8_t> decoded;
      ASSERT_EQ(DecodePlane(out, 16, 16, previous.data(), decoded), long(bytes));
      ASSERT_EQ(decoded, recon);
      uint32_t e = 0;
      for (int k = 0; k < 256; ++k) e += uint32_t((decoded[k] - src[k]) * (decoded[k] - src[k]));
      EXPECT_EQ(e, area.errors[i]) << "round " << round << " type " << int(area.types[i]) << " data "
                                   << area.data[i];
    }
    if (round == 4) {
      EXPECT_TRUE(sawRun);
    }
  }
}

// ------------------------------------------------------------ merge

struct MergeFixture {
  uint32_t w, h;
  std::vector<BlockChoice> blocks, areas;
  PlaneStagePlan plan{};
  MergeFixture(uint32_t width, uint32_t height, uint32_t blockRate)
      : w(width), h(height), blocks(size_t(width / 8) * (height / 8)), areas(size_t(width / 16) * (height / 16)) {
    for (auto& b : blocks) {
      b = BlockChoice{};
      b.count = 1;
      b.types[0] = b.chosenType = uint32_t(VexoBlockMode::DctIntra);
      b.data[0] = b.chosenData = 3;
      b.rates[0] = b.chosenRate = blockRate;
      b.errors[0] = b.chosenError = 100;
    }
    for (auto& a : areas) a = BlockChoice{};
    plan.width = width;
    plan.height = height;
    // The plan points into the two vectors, so they must not be resized, and a copied fixture
    // would still point at the original's blocks.
    plan.blocks = blocks.data();
    plan.areas = areas.data();
  }
  // Appends one candidate. Tests that offer several give them in rising rate and falling error,
  // the order a candidate list has.
  void Offer(uint32_t n, uint8_t type, uint16_t data, uint32_t rate, uint32_t error) {
    BlockChoice& a = areas[n];
    a.types[a.count] = type;
    a.data[a.count] = data;
    a.rates[a.count] = rate;
    a.errors[a.count] = error;
    ++a.count;
  }
};

TEST(PlaneEncHalfRes, UncoveredBlocksComeOffTheSecondBudget) {
  // 24 x 40: one area per area row; outside every area lie block column
  // 2 of rows 0..3 and all of block row 4.
  MergeFixture f(24, 40, 2048 * 4);
  EXPECT_EQ(f.areas.size(), 2u);
  const uint32_t outside = 4 + 3;  // blocks
  // Rates count 2048 to the byte, so a block here costs 4 bytes and the seven outside blocks cost
  // 28. Of a budget of 100 that leaves 72.
  EXPECT_EQ(SecondBudget(&f.plan, 1, 100), 100 - outside * 4);
  EXPECT_EQ(SecondBudget(&f.plan, 1, outside * 4), 0u);
  // One byte too few gives 0 and does not wrap around to a huge unsigned budget.
  EXPECT_EQ(SecondBudget(&f.plan, 1, outside * 4 - 1), 0u);
  // Fractions of a byte are dropped from the sum only.
  f.blocks[2].chosenRate += 2047;
  EXPECT_EQ(SecondBudget(&f.plan, 1, 100), 100 - outside * 4);
  f.blocks[2].chosenRate += 1;
  EXPECT_EQ(SecondBudget(&f.plan, 1, 100), 100 - outside * 4 - 1);
  // Blocks inside areas cost nothing here.
  MergeFixture even(32, 32, 2048 * 4);
  EXPECT_EQ(SecondBudget(&even.plan, 1, 100), 100u);
}

TEST(PlaneEncHalfRes, MergeWithNoBudgetTakesTheCheapestCandidate) {
  // Area 0: a Fill cheaper than its four blocks; area 1: only costlier
  // candidates; area 2: none (the reference already shows it).
  MergeFixture f(48, 16, 5000);
  f.Offer(0, uint8_t(VexoBlockMode::Fill), 90, 3000, 900);
  f.Offer(0, uint8_t(VexoBlockMode::Raw), 0, 90000, 0);
  f.Offer(1, uint8_t(VexoBlockMode::Run), 0x305, 30000, 10);
  // Keeping four blocks costs 4 x 5000 = 20000. With no bytes to spend, area 0 takes the Fill at
  // 3000 and not the exact Raw at 90000, and area 1 stays as it is because its Run costs 30000.
  ASSERT_TRUE(MergeScaledPlanes(&f.plan, 1, 0));
  const uint32_t cols = 6;
  EXPECT_EQ(f.areas[0].chosenType, uint32_t(VexoBlockMode::Fill));
  EXPECT_EQ(f.blocks[0].chosenType, uint32_t(VexoBlockMode::Scaled));
  EXPECT_EQ(f.blocks[0].chosenData, 90u);
  EXPECT_EQ(f.blocks[0].chosenRate, 3000u);
  EXPECT_EQ(f.blocks[0].chosenError, 900u);
  EXPECT_EQ(f.blocks[1].chosenType, uint32_t(VexoBlockMode::Fill));
  EXPECT_EQ(f.blocks[cols].chosenType, uint32_t(VexoBlockMode::Scaled));
  // The first block carries the rate of the whole area and this one counts as 0, so a sum over
  // blocks does not charge the area twice.
  EXPECT_EQ(f.blocks[cols].chosenRate, 0u);
  EXPECT_EQ(f.blocks[cols + 1].chosenType, uint32_t(VexoBlockMode::Scaled));
  for (uint32_t n : {1u, 2u}) {
    EXPECT_EQ(f.areas[n].chosenType, kAreaKeep) << n;
    for (uint32_t k : {2 * n, 2 * n + 1, cols + 2 * n, cols + 2 * n + 1}) {
      EXPECT_EQ(f.blocks[k].chosenType, uint32_t(VexoBlockMode::DctIntra)) << k;
      EXPECT_EQ(f.blocks[k].chosenRate, 5000u);
    }
  }
  // The merge adds keeping the four blocks as a candidate of its own: rate 4 x 5000 = 20000 and
  // error 4 x 100 = 400.
  EXPECT_EQ(f.areas[2].count, 1u);
  EXPECT_EQ(f.areas[2].rates[0], 20000u);
  EXPECT_EQ(f.areas[2].errors[0], 400u);
}

TEST(PlaneEncHalfRes, MergeSpendsTheSecondBudgetOnTheBestSlope) {
  // Keep (rate 4 x 5000, error 400) against a cheap Fill of error 5000 and
  // a Pattern of error 10: with enough bytes the lower error wins.
  MergeFixture f(16, 16, 5000);
  f.Offer(0, uint8_t(VexoBlockMode::Fill), 1, 1000, 5000);
  f.Offer(0, uint8_t(VexoBlockMode::Pattern), 0x1020, 30000, 10);
  // Going from the Fill to the Pattern costs 29000 more, about 14 bytes at 2048 to the byte, which
  // the budget of 1000 covers easily.
  ASSERT_TRUE(MergeScaledPlanes(&f.plan, 1, 1000));
  EXPECT_EQ(f.areas[0].chosenType, uint32_t(VexoBlockMode::Pattern));
  EXPECT_EQ(f.blocks[1].chosenType, uint32_t(VexoBlockMode::Pattern));
  EXPECT_EQ(f.blocks[0].chosenData, 0x1020u);
}

// ------------------------------------------------------------ frames

// Counts the areas the merge turns into half-resolution blocks.
uint32_t gScaledAreas = 0;
bool CountingMerge(const PlaneStagePlan* planes, uint32_t count, uint32_t budget) {
  if (!MergeScaledPlanes(planes, count, budget)) return false;
  for (uint32_t p = 0; p < count; ++p) {
    const uint32_t n = (planes[p].width / 8) * (planes[p].height / 8);
    for (uint32_t k = 0; k < n; ++k) {
      const BlockChoice& b = planes[p].blocks[k];
      // The rate test picks out the one block that carries its area's cost, so an area counts once
      // and not four times.
      if (b.chosenType == uint32_t(VexoBlockMode::Scaled) && b.chosenRate) ++gScaledAreas;
    }
  }
  return true;
}
const HalfResolutionStage kCounting = {&BuildHalfResolutionCandidates, &CountingMerge};

// Smooth pictures that drift, flat patches and a noisy stretch: plenty of
// areas for which half resolution is the better deal at low budgets.
void SmoothFrame(MiniEncoder& e, uint32_t frame) {
  // Seeded by the frame number, so separate runs of a clip see identical pictures and their bytes
  // can be compared.
  std::mt19937 rng(frame * 7919u + 1);
  for (uint32_t p = 0; p < kPlaneKinds; ++p) {
    const uint32_t w = e.Width(p), h = e.Height(p);
    uint8_t* px = e.Source(p);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        int v = int((x + frame) * 2 + y * 3) & 0xFF;
        if (x < 16 && y < 16) v = 40 + int(p) * 20;
        if (frame % 7 == 3) v += int(rng() % 30);
        if ((x / 4 + y / 4 + frame) % 9 == 0) v = 250 - v / 2;
        px[size_t(y) * w + x] = uint8_t(v);
      }
  }
}

std::vector<std::vector<uint8_t>> RunClip(uint32_t width, uint32_t height, uint32_t flags, uint32_t frames,
                                          bool* exact) {
  MiniEncoder e(width, height, flags);
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<std::vector<uint8_t>> decoded(kPlaneKinds);
  for (uint32_t p = 0; p < kPlaneKinds; ++p) decoded[p].assign(size_t(e.Width(p)) * e.Height(p), 0);
  for (uint32_t f = 0; f < frames; ++f) {
    SmoothFrame(e, f);
    std::vector<uint8_t> out[4];
    // The budget jumps about from frame to frame: 60, then 397, up to 2419 at frame 7 and back to
    // 256 at frame 8. Both starved and well-fed frames occur in a clip.
    EXPECT_TRUE(e.Frame(f == 0, 60 + (f * 337) % 2500, out));
    for (uint32_t p = 0; p < kPlaneKinds; ++p) {
      if (!PlaneCoded(e.handle(), p)) continue;
      bytes.push_back(out[p]);
      if (!exact) continue;
      std::vector<uint8_t> next;
      const long consumed = DecodePlane(out[p], e.Width(p), e.Height(p), decoded[p].data(), next);
      // The decoder must use up the plane's bytes exactly and arrive at the encoder's own
      // reference. The clip ends at the first mismatch, since later frames predict from this
      // picture.
      if (consumed != long(out[p].size()) || std::memcmp(next.data(), e.Reference(p), next.size()) != 0) {
        ADD_FAILURE() << "frame " << f << " plane " << p << " consumed " << consumed << " of " << out[p].size();
        *exact = false;
        return bytes;
      }
      decoded[p] = next;
    }
  }
  return bytes;
}

TEST(PlaneEncHalfResFrames, DecoderRebuildsFramesWithHalfResolutionAreas) {
  const uint32_t old = EncoderSetMaxCPUs(1);
  const ScopedSeam counting(SetHalfResolutionStageForTest, &kCounting);
  gScaledAreas = 0;
  const uint32_t configs[] = {0, kVexoMakeGrayscale, kVexoMakeAlpha};
  const uint32_t sizes[][2] = {{48, 32}, {24, 40}, {40, 24}};
  for (uint32_t flags : configs)
    for (const auto& s : sizes) {
      bool exact = true;
      RunClip(s[0], s[1], flags, 24, &exact);
      EXPECT_TRUE(exact) << s[0] << "x" << s[1] << " flags " << flags;
    }
  // Without this the exact rebuild would prove nothing about half resolution, as the merge might
  // have kept full blocks throughout.
  EXPECT_GT(gScaledAreas, 0u);
  EncoderSetMaxCPUs(old);
}

TEST(PlaneEncHalfResFrames, SameBytesForOneAndFourThreads) {
  const ScopedSeam stage(SetHalfResolutionStageForTest, &kHalfResolutionStage);
  const uint32_t old = EncoderSetMaxCPUs(1);
  const auto one = RunClip(64, 48, kVexoMakeAlpha, 8, nullptr);
  EncoderSetMaxCPUs(4);
  // Same clip, same flags and a new encoder, so the thread limit is the one thing that differs.
  // The bytes are compared frame by frame and plane by plane.
  EXPECT_EQ(RunClip(64, 48, kVexoMakeAlpha, 8, nullptr), one);
  EncoderSetMaxCPUs(old);
}

}  // namespace
