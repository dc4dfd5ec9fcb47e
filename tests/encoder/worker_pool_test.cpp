// The encoder's worker pool: threads are made once and kept while the pool
// is held, every item of every run is done exactly once, concurrent callers
// each get their own helpers, and the last release (the last compression
// to close) ends every thread.
// zel-test: threads
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "encoder/encoder_globals.h"
#include "encoder/plane_compress.h"
#include "encoder/rate_control.h"
#include "encoder/rgba_to_planes.h"
#include "encoder/worker_pool.h"
#include "encoder/worker_pool_test_seams.h"
#include "include/vexomake.h"
#include "platform/zel_platform.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/scoped_seam.h"

namespace {

std::atomic<int> gMade{0};
std::atomic<int> gEnded{0};
std::atomic<int> gAllowed{1000};  // makes beyond this many fail
std::atomic<bool> gHeldBack{false};  // made threads wait before they run

struct Wrapped {
  PlatThreadRoutine routine;
  void* context;
};

uint32_t CountedMain(void* context) {
  Wrapped* w = static_cast<Wrapped*>(context);
  while (gHeldBack.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const uint32_t result = w->routine(w->context);
  delete w;
  gEnded.fetch_add(1);
  return result;
}

// Counts the threads the pool makes and the ones that have returned.
PlatThread* CountingMaker(PlatThreadRoutine routine, void* context, size_t stack) {
  if (gMade.load() >= gAllowed.load()) return nullptr;
  Wrapped* w = new Wrapped{routine, context};
  PlatThread* t = PlatThreadCreate(&CountedMain, w, stack);
  if (!t) {
    delete w;
    return nullptr;
  }
  gMade.fetch_add(1);
  return t;
}

// Every item bumps its own slot; a slot above 1 is an item done twice.
struct MarkedQueue : BlockWorkQueue {
  std::vector<std::atomic<uint32_t>> marks;
  explicit MarkedQueue(uint32_t items) : marks(items) {
    itemCount = items;
    for (auto& m : marks) m.store(0);
  }
  bool EachOnce() const {
    for (const auto& m : marks)
      if (m.load() != 1) return false;
    return true;
  }
};

uint32_t MarkItems(void* context) {
  MarkedQueue* q = static_cast<MarkedQueue*>(static_cast<BlockWorkQueue*>(context));
  uint32_t item;
  while (q->Take(&item)) q->marks[item].fetch_add(1);
  return 0;
}

class PencWorkerPool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(WorkerPoolThreadCount(), 0u);
    gMade = 0;
    gEnded = 0;
    gAllowed = 1000;
    gHeldBack = false;
  }
  void TearDown() override { EXPECT_EQ(WorkerPoolThreadCount(), 0u); }
  ScopedSeam<WorkerThreadMaker> maker_{SetWorkerThreadMakerForTest, &CountingMaker};
};

TEST_F(PencWorkerPool, HeldPoolMakesThreadsOnceForManyRuns) {
  WorkerPoolRetain();
  for (int run = 0; run < 200; ++run) {
    MarkedQueue q(1 + run % 37);
    ASSERT_EQ(RunWorkerPool(&q, &MarkItems, 4), 4u) << "run " << run;
    ASSERT_TRUE(q.EachOnce()) << "run " << run;
  }
  EXPECT_EQ(gMade.load(), 3);
  EXPECT_EQ(gEnded.load(), 0);
  EXPECT_EQ(WorkerPoolThreadCount(), 3u);
  WorkerPoolRelease();
  EXPECT_EQ(gEnded.load(), 3);
  EXPECT_EQ(WorkerPoolThreadCount(), 0u);
}

// Items slow enough that every helper of a run gets some; each notes the
// thread that did it. They keep the processor busy for their time: a sleep
// that short may return at once (Windows sleeps in whole milliseconds).
struct SlowQueue : BlockWorkQueue {
  std::vector<std::thread::id> doneBy;
  explicit SlowQueue(uint32_t items) : doneBy(items) { itemCount = items; }
};

uint32_t SlowItems(void* context) {
  SlowQueue* q = static_cast<SlowQueue*>(static_cast<BlockWorkQueue*>(context));
  uint32_t item;
  while (q->Take(&item)) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    while (std::chrono::steady_clock::now() < until) {
    }
    q->doneBy[item] = std::this_thread::get_id();
  }
  return 0;
}

// Helpers watch for the next run a little after each one, then sleep: runs
// that come at once and runs that come after a pause both reach them.
TEST_F(PencWorkerPool, HelpersServeRunsThatComeAtOnceOrAfterAPause) {
  WorkerPoolRetain();
  const uint32_t pausesMs[] = {0, 5, 0, 0, 20, 1, 0, 5};
  for (uint32_t pause : pausesMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    SlowQueue q(64);
    ASSERT_EQ(RunWorkerPool(&q, &SlowItems, 4), 4u);
    uint32_t byCaller = 0;
    for (const std::thread::id& id : q.doneBy) {
      ASSERT_NE(id, std::thread::id()) << "an item not done after a pause of " << pause << " ms";
      if (id == std::this_thread::get_id()) ++byCaller;
    }
    // 64 items of 1 ms on four threads: the caller alone would take all.
    EXPECT_LT(byCaller, 64u) << "no helper served the run after a pause of " << pause << " ms";
  }
  EXPECT_EQ(gMade.load(), 3);
  WorkerPoolRelease();
  EXPECT_EQ(gEnded.load(), 3);
}

TEST_F(PencWorkerPool, UnheldRunEndsItsThreadsAndOneThreadMakesNone) {
  MarkedQueue q(50);
  EXPECT_EQ(RunWorkerPool(&q, &MarkItems, 3), 3u);
  EXPECT_TRUE(q.EachOnce());
  EXPECT_EQ(gMade.load(), 2);
  EXPECT_EQ(gEnded.load(), 2);

  MarkedQueue single(50);
  EXPECT_EQ(RunWorkerPool(&single, &MarkItems, 1), 1u);
  EXPECT_TRUE(single.EachOnce());
  EXPECT_EQ(gMade.load(), 2);
}

TEST_F(PencWorkerPool, ThreadCountMayChangeBetweenRuns) {
  WorkerPoolRetain();
  const uint32_t counts[] = {2, 6, 3, 1, 6, 8};
  for (uint32_t n : counts) {
    MarkedQueue q(64);
    EXPECT_EQ(RunWorkerPool(&q, &MarkItems, n), n);
    EXPECT_TRUE(q.EachOnce()) << n;
  }
  EXPECT_EQ(gMade.load(), 7);  // only the largest count's helpers exist
  // Nested holds: only the last release ends the threads.
  WorkerPoolRetain();
  WorkerPoolRelease();
  EXPECT_EQ(gEnded.load(), 0);
  WorkerPoolRelease();
  EXPECT_EQ(gEnded.load(), 7);
}

TEST_F(PencWorkerPool, FailedStartsLeaveTheWorkToTheThreadsThere) {
  WorkerPoolRetain();
  gAllowed = 1;
  for (int run = 0; run < 5; ++run) {
    MarkedQueue q(40);
    EXPECT_EQ(RunWorkerPool(&q, &MarkItems, 6), 2u);
    EXPECT_TRUE(q.EachOnce());
  }
  gAllowed = 1000;  // the next run makes the missing ones
  MarkedQueue q(40);
  EXPECT_EQ(RunWorkerPool(&q, &MarkItems, 6), 6u);
  EXPECT_TRUE(q.EachOnce());
  EXPECT_EQ(gMade.load(), 5);
  WorkerPoolRelease();
  EXPECT_EQ(gEnded.load(), 5);
}

// Helpers the machine has not run yet: the caller does every item and
// returns without them; they wake later to withdrawn offers and serve the
// runs after as usual.
TEST_F(PencWorkerPool, CallerDoesNotWaitForHelpersThatHaveNotRun) {
  WorkerPoolRetain();
  gHeldBack = true;
  for (int run = 0; run < 3; ++run) {
    MarkedQueue q(30);
    EXPECT_EQ(RunWorkerPool(&q, &MarkItems, 4), 4u);
    EXPECT_TRUE(q.EachOnce()) << run;
  }
  EXPECT_EQ(gMade.load(), 3);
  gHeldBack = false;
  for (int run = 0; run < 100; ++run) {
    MarkedQueue q(1 + run % 29);
    EXPECT_EQ(RunWorkerPool(&q, &MarkItems, 4), 4u);
    EXPECT_TRUE(q.EachOnce()) << run;
  }
  EXPECT_EQ(gMade.load(), 3);
  WorkerPoolRelease();
  EXPECT_EQ(gEnded.load(), 3);
}

TEST_F(PencWorkerPool, ConcurrentCallersGetHelpersOfTheirOwn) {
  WorkerPoolRetain();
  std::atomic<bool> allOnce{true};
  std::atomic<uint32_t> wrongCount{0};
  auto caller = [&] {
    for (int run = 0; run < 100; ++run) {
      MarkedQueue q(1 + run % 23);
      if (RunWorkerPool(&q, &MarkItems, 3) != 3) wrongCount.fetch_add(1);
      if (!q.EachOnce()) allOnce = false;
    }
  };
  std::thread a(caller), b(caller), c(caller);
  a.join();
  b.join();
  c.join();
  EXPECT_TRUE(allOnce.load());
  EXPECT_EQ(wrongCount.load(), 0u);
  EXPECT_LE(gMade.load(), 6);  // never more than the callers need at once
  WorkerPoolRelease();
  EXPECT_EQ(gEnded.load(), gMade.load());
}

// Through the library's interface: the threads of a compression are made
// at its first pool run, kept for all its frames and gone after the close.
TEST_F(PencWorkerPool, CompressionKeepsThreadsUntilClose) {
  const uint32_t old = EncoderSetMaxCPUs(4);
  ScratchFolder dir;
  const std::string name = dir.Path("pool.vxo");
  const uint32_t w = 48, h = 32, frames = 8;
  VexoMakeHandle* m = VexoMake(name.c_str(), int32_t(w * 4), w, h, frames, 4, 0, 25, 1, 0, nullptr, 2, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(gMade.load(), 0);  // none before the first frame is compressed
  for (uint32_t f = 0; f < frames; ++f) {
    const std::vector<uint32_t> pixels = TestFrame(w, h, f);
    VexoMakePutVideo(m, 3000, 100000, 0, pixels.data());
  }
  EXPECT_EQ(gMade.load(), 3);
  EXPECT_EQ(gEnded.load(), 0);
  EXPECT_GT(VexoMakeClose(m, 0), 0u);
  EXPECT_EQ(gMade.load(), 3);
  EXPECT_EQ(gEnded.load(), 3);
  EXPECT_EQ(WorkerPoolThreadCount(), 0u);
  EncoderSetMaxCPUs(old);
}


// The per-frame passes over whole planes, cut into bands on the pool, give
// what one thread gives: the conversion at odd and even sizes, the pixel
// target and the changed-bytes estimate on planes of several bands.
TEST(PencBandedPasses, EqualOneThread) {
  std::mt19937 rng(3);
  const uint32_t sizes[][2] = {{641, 479}, {1280, 720}, {64, 33}};
  for (const auto& size : sizes) {
    const PlaneGeometry g = MakePlaneGeometry(size[0], size[1]);
    std::vector<uint32_t> pixels(size_t(size[0]) * size[1]);
    for (auto& p : pixels) p = uint32_t(rng());
    const size_t luma = size_t(g.lumaWidth) * g.lumaHeight, chroma = size_t(g.chromaWidth) * g.chromaHeight;
    std::vector<uint8_t> one(2 * luma + 2 * chroma), many(2 * luma + 2 * chroma);
    auto convert = [&](std::vector<uint8_t>& out, uint32_t threads) {
      ConvertRGBAToPlanesOnPool(pixels.data(), int32_t(size[0] * 4), g, out.data(), out.data() + luma,
                                out.data() + luma + chroma, out.data() + luma + 2 * chroma, threads);
    };
    convert(one, 1);
    convert(many, 5);
    ASSERT_EQ(one, many) << size[0] << "x" << size[1];

    std::vector<uint8_t> reference(luma);
    for (size_t i = 0; i < luma; ++i) reference[i] = uint8_t(one[i] + rng() % 5 - 2);
    for (const uint8_t* ref : {static_cast<const uint8_t*>(nullptr), static_cast<const uint8_t*>(reference.data())}) {
      PlaneRateModel a, b;
      InitPlaneRateModel(&a, kPlaneY);
      InitPlaneRateModel(&b, kPlaneY);
      SetPlaneTargetOnPool(one.data(), &a, ref, g.lumaWidth, g.lumaHeight, 1);
      SetPlaneTargetOnPool(one.data(), &b, ref, g.lumaWidth, g.lumaHeight, 7);
      EXPECT_EQ(a.ratio[kRatioPixel], b.ratio[kRatioPixel]);
      EXPECT_EQ(a.pixel.targetMinusEstimate, b.pixel.targetMinusEstimate);
    }
    // Every plane in one run, its bands cut per plane, as each alone.
    {
      const uint32_t kinds[3] = {kPlaneY, kPlaneCr, kPlaneCb};
      const uint8_t* planes[3] = {one.data(), one.data() + luma, one.data() + luma + chroma};
      PlaneRateModel alone[3], together[3];
      PlaneTargetJob jobs[3];
      for (int p = 0; p < 3; ++p) {
        InitPlaneRateModel(&alone[p], EncoderPlane(kinds[p]));
        InitPlaneRateModel(&together[p], EncoderPlane(kinds[p]));
        const uint32_t w = p ? g.chromaWidth : g.lumaWidth, h = p ? g.chromaHeight : g.lumaHeight;
        const uint8_t* ref = p ? nullptr : reference.data();
        SetPlaneTargetOnPool(planes[p], &alone[p], ref, w, h, 1);
        jobs[p] = PlaneTargetJob{planes[p], &together[p], ref, w, h};
      }
      SetPlaneTargetsOnPool(jobs, 3, 7);
      for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(alone[p].ratio[kRatioPixel], together[p].ratio[kRatioPixel]) << "plane " << p;
        EXPECT_EQ(alone[p].pixel.targetMinusEstimate, together[p].pixel.targetMinusEstimate) << "plane " << p;
      }
    }
    EXPECT_EQ(EstimateChangedPlaneBytesOnPool(one.data(), uint32_t(luma), reference.data(), 2, 1),
              EstimateChangedPlaneBytesOnPool(one.data(), uint32_t(luma), reference.data(), 2, 6));
  }
}

}  // namespace
