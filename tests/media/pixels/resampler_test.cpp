// The resampler: weight tables, edge mirroring, the rounding rule, frames
// against a slow two-dimensional reference written here, allocation
// failures, and the scaling plan with the keeping of its records.
// zel-test: 32bit
#include "media/pixels/resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "media/pixels/resampler_plan.h"
#include "tests/support/scoped_seam.h"

namespace {

struct TableGuard {
  // Zeroed at the start because the destructor also runs when an ASSERT leaves the test early, and
  // it must not hand indeterminate pointers to ResamplerFreeWeights.
  ResamplerWeights w{};
  ~TableGuard() { ResamplerFreeWeights(&w); }
};

TEST(ResamplerWeights, SixHundredFortyToThreeHundredTwenty) {
  TableGuard t;
  ASSERT_TRUE(ResamplerBuildWeights(320, 640, ResamplerCubic, 2.0, &t.w));
  // The first and last pixels of both sides fall on each other, so the scale is 319 / 639 and not
  // one half.
  EXPECT_DOUBLE_EQ(ResamplerScale(320, 640), 319.0 / 639.0);
  // Shrinking widens the kernel: 2.0 * 639 / 319 is 4.006 to each side, 8.01 in all, rounded up to
  // 9 and one added.
  EXPECT_EQ(t.w.Slots, 10);
  for (int32_t i = 0; i < 320; ++i) {
    const int32_t n = t.w.Counts[i];
    ASSERT_GE(n, 8);
    ASSERT_LE(n, 10);
    double sum = 0;
    for (int32_t k = 0; k < n; ++k) sum += t.w.Entries[i * 10 + k].Weight;
    ASSERT_NEAR(sum, 1.0, 1e-12) << i;
  }
  // A middle position spans about four source pixels on each side.
  const double t160 = 160.0 * 639.0 / 319.0;
  const ResamplerTap* taps = t.w.Entries + 160 * 10;
  const int32_t n = t.w.Counts[160];
  // Position 160 lies at 320.50; 4.006 to each side leaves the whole pixels 317 to 324, eight
  // taps.
  EXPECT_EQ(taps[0].Source, int32_t(std::ceil(t160 - 2.0 * 639.0 / 319.0)));
  EXPECT_EQ(taps[n - 1].Source, int32_t(std::floor(t160 + 2.0 * 639.0 / 319.0)));
  EXPECT_NEAR(t160 - taps[0].Source, 4.0, 0.5);
}

TEST(ResamplerWeights, SlotsAndSumsForEveryKernel) {
  struct Case {
    // n is the output size and s the source size. Slots is twice the reach, rounded up, plus one:
    // 300 to 3 with the box reaches 0.5 * 299 / 2 = 74.75, so 149.5 becomes 150 and then 151.
    int32_t kernel, n, s, slots;
  };
  const Case cases[] = {
      {kResampleCubic, 640, 320, 5}, {kResampleTriangle, 640, 320, 3}, {kResampleBox, 640, 320, 2},
      {kResampleCubic, 100, 1, 5},   {kResampleTriangle, 320, 640, 6}, {kResampleBox, 320, 640, 4},
      {kResampleCubic, 1, 7, 29},    {kResampleCubic, 7, 7, 5},        {kResampleBox, 3, 300, 151},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kernel " << c.kernel << " " << c.s << " -> " << c.n);
    ResamplerKernel kernel;
    double support;
    ResamplerKernelFor(c.kernel, &kernel, &support);
    TableGuard t;
    ASSERT_TRUE(ResamplerBuildWeights(c.n, c.s, kernel, support, &t.w));
    EXPECT_EQ(t.w.Slots, c.slots);
    for (int32_t i = 0; i < c.n; ++i) {
      ASSERT_LE(t.w.Counts[i], t.w.Slots);
      ASSERT_GE(t.w.Counts[i], 1);
      double sum = 0;
      for (int32_t k = 0; k < t.w.Counts[i]; ++k) {
        const ResamplerTap& tap = t.w.Entries[int64_t(i) * t.w.Slots + k];
        ASSERT_GE(tap.Source, 0);
        ASSERT_LT(tap.Source, c.s);
        sum += tap.Weight;
      }
      ASSERT_NEAR(sum, 1.0, 1e-12);
    }
  }
}

TEST(ResamplerWeights, KernelsAndMirror) {
  EXPECT_DOUBLE_EQ(ResamplerCubic(0), 8.0 / 9.0);
  EXPECT_NEAR(ResamplerCubic(1), 1.0 / 18.0, 1e-15);
  // The outer branch gives about -0.035 here. Such negative weights let a sum leave 0..255, which
  // is why rounding also has to limit it.
  EXPECT_NEAR(ResamplerCubic(-1.5), -(7.0 / 18.0) * 3.375 + 4.5 - 5.0 + 16.0 / 9.0, 1e-15);
  EXPECT_NEAR(ResamplerCubic(2.0), 0.0, 1e-15);
  EXPECT_EQ(ResamplerCubic(2.5), 0.0);
  EXPECT_EQ(ResamplerTriangle(0.25), 0.75);
  EXPECT_EQ(ResamplerTriangle(-1.0), 0.0);
  // The box takes in 0.5 but not -0.5, so a position halfway between two pixels counts one of
  // them, not both.
  EXPECT_EQ(ResamplerBox(0.5), 1.0);
  EXPECT_EQ(ResamplerBox(-0.5), 0.0);
  // No repeat of the edge pixel: -1 -> 1, S -> S - 2.
  const int32_t s = 5;
  // Past the first reflection the distance is taken modulo the size, so with 5 pixels -5 gives 0,
  // 9 gives 4 and 10 gives 3; the pattern does not swing back and forth like a plain mirror.
  const int32_t cases[][2] = {{-1, 1}, {-2, 2}, {-4, 4}, {-5, 0}, {5, 3}, {6, 2}, {9, 4}, {10, 3}, {0, 0}, {4, 4}};
  for (const auto& c : cases) EXPECT_EQ(ResamplerMirror(c[0], s), c[1]) << c[0];
  for (int32_t j = -3; j <= 3; ++j) EXPECT_EQ(ResamplerMirror(j, 1), 0);
}

TEST(ResamplerRounding, TheNearlyCeilingRule) {
  // Anything more than about a millionth above a whole number goes up: 9.000002 gives 10, while
  // 9.0000005 stays 9. The margin takes up floating-point noise, so that a flat area of 9 does not
  // turn into 10. Results are limited to 0..255.
  const struct {
    double v;
    uint32_t out;
  } cases[] = {{-5.0, 0},     {0.0, 0},        {1e-9, 0},     {0.000002, 1},  {9.0, 9},
               {9.0000005, 9}, {9.000002, 10}, {9.4, 10},     {9.5, 10},      {254.0, 254},
               {254.49, 255},  {254.5, 255},   {1000.0, 255}, {99.9999999, 100}};
  for (const auto& c : cases) EXPECT_EQ(ResamplerRound(c.v), c.out) << c.v;
}

// Rows of 32-bit pixels, with a signed pitch view.
struct Picture {
  int32_t w, h;
  std::vector<uint32_t> px;
  Picture(int32_t width, int32_t height) : w(width), h(height), px(size_t(width) * height) {}
  uint32_t at(int32_t x, int32_t y) const { return px[size_t(y) * w + x]; }
};

struct Output {
  std::vector<uint32_t> px;
  int32_t w, h;
};

// Runs one resampling with the rows of either side stored in the order asked for and returns the
// result top row first, so callers compare without regard to storage. The picture must have the
// source size the record was made for; the output size comes from the record.
Output Apply(Resampler* r, const Picture& p, bool bottomUpSource, bool bottomUpDest) {
  std::vector<uint32_t> src(p.px.size());
  for (int32_t y = 0; y < p.h; ++y)
    std::memcpy(&src[size_t(bottomUpSource ? p.h - 1 - y : y) * p.w], &p.px[size_t(y) * p.w], 4 * size_t(p.w));
  const intptr_t sp = 4 * intptr_t(p.w);
  const uint8_t* first = reinterpret_cast<const uint8_t*>(src.data()) + (bottomUpSource ? sp * (p.h - 1) : 0);
  std::vector<uint32_t> dst(size_t(r->DestWidth) * r->DestHeight, 0xDEADBEEF);
  const intptr_t dp = 4 * intptr_t(r->DestWidth);
  uint32_t* dfirst = dst.data() + (bottomUpDest ? size_t(r->DestWidth) * (r->DestHeight - 1) : 0);
  ResamplerApply(r, dfirst, bottomUpDest ? -dp : dp, first, bottomUpSource ? -sp : sp, FetchPixel32, nullptr);
  Output o{std::vector<uint32_t>(dst.size()), r->DestWidth, r->DestHeight};
  for (int32_t y = 0; y < o.h; ++y)
    std::memcpy(&o.px[size_t(y) * o.w], &dst[size_t(bottomUpDest ? o.h - 1 - y : y) * o.w], 4 * size_t(o.w));
  return o;
}

// Frees the record also when an ASSERT leaves the test early. It is not to be copied, as both
// copies would free the same record; a null r is allowed.
struct ResamplerPtr {
  Resampler* r;
  ~ResamplerPtr() { ResamplerFree(r); }
};

TEST(ResamplerApply, FlatFieldsStayExact) {
  const int32_t sizes[][4] = {{640, 480, 320, 240}, {37, 11, 100, 3}, {5, 5, 537, 5}, {1, 1, 9, 4}, {300, 2, 7, 1}};
  for (int32_t kernel : {kResampleCubic, kResampleTriangle, kResampleBox}) {
    for (const auto& s : sizes) {
      SCOPED_TRACE(::testing::Message() << "kernel " << kernel << " " << s[0] << "x" << s[1] << " -> " << s[2] << "x" << s[3]);
      // Argument order is kernel, source height, output width, output height, source width. The
      // sizes above are listed as source width and height, then output.
      ResamplerPtr r{ResamplerCreate(kernel, s[1], s[2], s[3], s[0])};
      ASSERT_NE(r.r, nullptr);
      for (uint32_t value : {0x64646464u, 0xFF00FF01u, 0u, 0xFFFFFFFFu}) {
        Picture p(s[0], s[1]);
        std::fill(p.px.begin(), p.px.end(), value);
        const Output o = Apply(r.r, p, false, false);
        // Weights add up to one only within floating-point error, so an exact match relies on the
        // rounding margin: a 1 coming out as 1.0000000001 must not become 2.
        for (uint32_t v : o.px) ASSERT_EQ(v, value);
      }
    }
  }
}

TEST(ResamplerApply, TwoToThreePlacesThePixelsAtZeroHalfAndOne) {
  ResamplerPtr r{ResamplerCreate(kResampleTriangle, 1, 3, 1, 2)};
  ASSERT_NE(r.r, nullptr);
  Picture p(2, 1);
  p.px = {0x00000000u, 0xC8C8C8C8u};
  const Output o = Apply(r.r, p, false, false);
  // The outputs lie at 0, 0.5 and 1 in the source; the middle one weighs both pixels by half, and
  // 200 / 2 is 100 = 0x64.
  EXPECT_EQ(o.px, (std::vector<uint32_t>{0x00000000u, 0x64646464u, 0xC8C8C8C8u}));
  EXPECT_DOUBLE_EQ(ResamplerScale(3, 2), 2.0);
}

TEST(ResamplerApply, OnePixelToAHundredRepeatsIt) {
  EXPECT_DOUBLE_EQ(ResamplerScale(100, 1), 100.0);
  for (int32_t kernel : {kResampleCubic, kResampleTriangle, kResampleBox}) {
    ResamplerPtr r{ResamplerCreate(kernel, 1, 100, 1, 1)};
    ASSERT_NE(r.r, nullptr);
    Picture p(1, 1);
    p.px = {0x80C0FFEEu};
    const Output o = Apply(r.r, p, false, false);
    for (uint32_t v : o.px) ASSERT_EQ(v, 0x80C0FFEEu) << kernel;
  }
}

// The reference: its own weights (kernel, scale, mirror written afresh)
// and one weighted sum over the whole neighbourhood per pixel.
struct RefTaps {
  // Entry i lists pairs of source pixel and weight for output i; one source pixel may come up
  // several times after mirroring, and its weights simply add.
  std::vector<std::vector<std::pair<int, double>>> at;
};
RefTaps RefWeights(int n, int s, int kernel) {
  auto k = [kernel](double x) {
    const double a = std::fabs(x);
    if (kernel == kResampleTriangle) return a < 1 ? 1 - a : 0.0;
    if (kernel == kResampleBox) return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0;
    if (a < 1) return (7 * a * a * a - 12 * a * a + 16.0 / 3.0) / 6.0;
    if (a < 2) return (-7 * a * a * a + 36 * a * a - 60 * a + 32) / 18.0;
    return 0.0;
  };
  const double support = kernel == kResampleTriangle ? 1.0 : kernel == kResampleBox ? 0.5 : 2.0;
  // Scale M / D; position i D / M; every argument one exact division.
  const double M = (n == 1 || s == 1) ? n : n - 1, D = (n == 1 || s == 1) ? s : s - 1;
  // When shrinking, the kernel is stretched by D / M so that no source pixel falls between the
  // windows of two outputs; when enlarging it keeps its own width.
  const bool shrink = M < D;
  RefTaps t;
  t.at.resize(size_t(n));
  for (int i = 0; i < n; ++i) {
    // Kept multiplied by M, so that the loop bounds come from a single division: the window is i *
    // D / M plus or minus reach / M.
    const double reach = shrink ? support * D : support * M;
    double sum = 0;
    for (int j = int(std::ceil((i * D - reach) / M)); j <= int(std::floor((i * D + reach) / M)); ++j) {
      int m = j;
      while (m < 0 || m >= s) m = m < 0 ? -m % s : s - (m - s + 1) % s - 1;
      // The factor M / D is the same for every tap and cancels in the division by sum below.
      const double w = shrink ? k((i * D - j * M) / D) * M / D : k((i * D - j * M) / M);
      t.at[size_t(i)].push_back({m, w});
      sum += w;
    }
    for (auto& e : t.at[size_t(i)]) e.second /= sum;
  }
  return t;
}

TEST(ResamplerApply, RandomSizesAgainstTheSlowReference) {
  std::mt19937 rng(2026);
  for (int round = 0; round < 60; ++round) {
    const int32_t sw = 1 + int32_t(rng() % 40), sh = 1 + int32_t(rng() % 30);
    const int32_t dw = 1 + int32_t(rng() % 50), dh = 1 + int32_t(rng() % 30);
    const int32_t kernel = int32_t(rng() % 3);
    const bool upSource = rng() & 1, upDest = rng() & 1;
    SCOPED_TRACE(::testing::Message() << "kernel " << kernel << " " << sw << "x" << sh << " -> " << dw << "x" << dh);
    Picture p(sw, sh);
    for (auto& v : p.px) v = uint32_t(rng());
    ResamplerPtr r{ResamplerCreate(kernel, sh, dw, dh, sw)};
    ASSERT_NE(r.r, nullptr);
    const Output o = Apply(r.r, p, upSource, upDest);
    const RefTaps cols = RefWeights(dw, sw, kernel), rows = RefWeights(dh, sh, kernel);
    for (int32_t y = 0; y < dh; ++y) {
      for (int32_t x = 0; x < dw; ++x) {
        for (int shift = 0; shift < 32; shift += 8) {
          double v = 0;
          for (const auto& [sy, wy] : rows.at[size_t(y)])
            for (const auto& [sx, wx] : cols.at[size_t(x)]) v += wy * wx * double((p.at(sx, sy) >> shift) & 255);
          const int want = v <= 0 ? 0 : v >= 255 ? 255 : int(std::lround(v));
          const int got = int((o.px[size_t(y) * dw + x] >> shift) & 255);
          // One step of difference is allowed because the two sides round differently: 9.4 is 9
          // here by lround and 10 by ResamplerRound.
          ASSERT_LE(std::abs(got - want), 1) << "pixel " << x << "," << y << " channel at bit " << shift << ": " << v;
        }
      }
    }
  }
}

// Sources of other depths go through their fetcher: a 24-bit frame gives
// exactly the sums of the same frame at 32 bits.
TEST(ResamplerApply, TwentyFourBitSourceThroughItsFetcher) {
  std::mt19937 rng(77);
  Picture p(23, 17);
  // FetchPixel24 gives a zero top byte, so the 32-bit picture must have one as well for the
  // results to agree.
  for (auto& v : p.px) v = uint32_t(rng()) & 0x00FFFFFFu;
  std::vector<uint8_t> rgb(size_t(p.w) * p.h * 3);
  for (size_t i = 0; i < p.px.size(); ++i)
    for (int b = 0; b < 3; ++b) rgb[3 * i + size_t(b)] = uint8_t(p.px[i] >> (8 * b));
  ResamplerPtr r{ResamplerCreate(kResampleCubic, p.h, 9, 31, p.w)};
  ASSERT_NE(r.r, nullptr);
  const Output want = Apply(r.r, p, false, false);
  std::vector<uint32_t> got(want.px.size());
  ResamplerApply(r.r, got.data(), 4 * intptr_t(want.w), rgb.data(), 3 * intptr_t(p.w), FetchPixel24, nullptr);
  EXPECT_EQ(got, want.px);
}

// Allocation refused from the n-th block on.
std::atomic<int> gAllocsLeft{-1};
// A null return lets the normal allocator serve the request, and the all-ones address reports a
// refusal. A counter of -1 never refuses, since only positive values are counted down.
void* RefusingAlloc(uint32_t) {
  if (gAllocsLeft.load() == 0) return reinterpret_cast<void*>(~uintptr_t{0});
  if (gAllocsLeft.load() > 0) --gAllocsLeft;
  return nullptr;
}
void NeverFree(void*) { std::abort(); }

TEST(ResamplerCreate, EveryAllocationFailureGivesNullAndLeaksNothing) {
  bool made = false;
  // Refuses block n + 1 and all later ones, until the creation goes through, so each failure point
  // on the way is hit once.
  for (int n = 0; n < 8 && !made; ++n) {
    const uint64_t live = MemGetStats().liveBlocks;
    gAllocsLeft = n;
    Resampler* r;
    {
      const ScopedSeam hooks(MemSetHooksForTest, MemHooks{RefusingAlloc, NeverFree});
      r = ResamplerCreate(kResampleCubic, 48, 20, 30, 64);
    }
    gAllocsLeft = -1;
    if (r) {
      made = true;
      EXPECT_EQ(n, 5);  // record, two blocks per table
      ResamplerFree(r);
    }
    EXPECT_EQ(MemGetStats().liveBlocks, live) << n;
  }
  EXPECT_TRUE(made);
  for (const auto& s : {std::array<int32_t, 4>{0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 0, 1}, {1, 1, 1, -3}})
    EXPECT_EQ(ResamplerCreate(kResampleCubic, s[0], s[1], s[2], s[3]), nullptr);
  ResamplerFree(nullptr);
}

// ---------------------------------------------------------------- the plan
struct PlanCase {
  const char* name;
  // Low half horizontal, high half vertical, each with the percentage in its upper byte: 0x1000 is
  // 16, 0x4B00 is 75.
  uint32_t smooth;
  int32_t w, h, ws, hs;
  uint32_t deinterlace;
  ScalingStage first, second;
};

TEST(ScalingPlan, StagesForSmoothingAndSizeChanges) {
  // Smoothing shrinks and enlarges again: 640 less 16 % is 537.6, cut to 537. For a target of 600,
  // still above 537, the percentage is taken from the target, which gives 504. A target of 320 is
  // already below 537, so one stage does.
  const PlanCase cases[] = {
      {"16 % horizontal, no size change", 0x1000, 640, 480, 640, 480, 0,
       {true, 640, 480, 537, 480}, {true, 537, 480, 640, 480}},
      {"the size change blurs enough", 0x1000, 640, 480, 320, 480, 0, {true, 640, 480, 320, 480}, {}},
      {"a smaller change keeps the smoothing", 0x1000, 640, 480, 600, 480, 0,
       {true, 640, 480, 504, 480}, {true, 504, 480, 600, 480}},
      {"nothing to do", 0, 640, 480, 640, 480, 0, {}, {}},
      {"plain scaling", 0, 640, 480, 320, 240, 1, {true, 640, 480, 320, 240}, {}},
      {"blend without a field: half height and back", 0, 640, 480, 640, 480, 8,
       {true, 640, 480, 640, 240}, {true, 640, 240, 640, 480}},
      {"blend with a field leaves the height", 0, 640, 480, 640, 480, 9, {}, {}},
      {"blend: a larger vertical smoothing stays", 0x4B000000, 64, 40, 64, 40, 8,
       {true, 64, 40, 64, 10}, {true, 64, 10, 64, 40}},
      {"smoothing past 100 % stops at 1", 0x7000u << 16 | 0x7000, 50, 50, 50, 50, 0,
       {true, 50, 50, 1, 1}, {true, 1, 1, 50, 50}},
      {"no source", 0x1000, 0, 480, 640, 480, 0, {}, {}},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ScalingPlan p = PlanScaling(c.smooth, c.w, c.h, c.ws, c.hs, c.deinterlace);
    for (const auto& [got, want] : {std::pair{p.First, c.first}, std::pair{p.Second, c.second}}) {
      EXPECT_EQ(got.Present, want.Present);
      if (!want.Present) continue;
      EXPECT_EQ(got.SourceWidth, want.SourceWidth);
      EXPECT_EQ(got.SourceHeight, want.SourceHeight);
      EXPECT_EQ(got.DestWidth, want.DestWidth);
      EXPECT_EQ(got.DestHeight, want.DestHeight);
    }
  }
}

TEST(ScalingPlan, RecordsAreKeptReusedAndFreed) {
  const uint64_t live = MemGetStats().liveBlocks;
  Resampler* first = nullptr;
  Resampler* second = nullptr;
  const ScalingPlan two = PlanScaling(0x1000, 64, 48, 64, 48, 0);
  ASSERT_TRUE(KeepScalingResamplers(&first, &second, two, kResampleCubic));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->DestWidth, 53);
  Resampler* const keptFirst = first;
  Resampler* const keptSecond = second;
  ASSERT_TRUE(KeepScalingResamplers(&first, &second, two, kResampleCubic));
  EXPECT_EQ(first, keptFirst);
  EXPECT_EQ(second, keptSecond);
  // One stage of other sizes: the first made again, the second freed.
  const ScalingPlan one = PlanScaling(0, 64, 48, 32, 24, 0);
  ASSERT_TRUE(KeepScalingResamplers(&first, &second, one, kResampleCubic));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->DestWidth, 32);
  EXPECT_EQ(first->DestHeight, 24);
  EXPECT_EQ(second, nullptr);
  // A failed make leaves null and reports it.
  gAllocsLeft = 0;
  bool ok;
  {
    // The kept 32 x 24 record does not fit this plan, so the call has to make a new one and meets
    // the refusal. The pointer must end up null, not left at the old record.
    const ScopedSeam hooks(MemSetHooksForTest, MemHooks{RefusingAlloc, NeverFree});
    ok = KeepScalingResamplers(&first, &second, two, kResampleCubic);
  }
  gAllocsLeft = -1;
  EXPECT_FALSE(ok);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  // A plan without stages succeeds with both pointers null; that is no failure.
  ASSERT_TRUE(KeepScalingResamplers(&first, &second, PlanScaling(0, 8, 8, 8, 8, 0), kResampleCubic));
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(MemGetStats().liveBlocks, live);
}

}  // namespace
