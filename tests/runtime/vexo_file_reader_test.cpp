// zel-test: threads 32bit
#include "runtime/vexo_file_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/vexo_memory.h"
#include "runtime/vexo_file_reader_test_seams.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/vexo_test_native.h"
#include "tests/support/vexo_test_writer.h"

namespace {

constexpr uint32_t G = kVexoReadGranule;

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// A reader over a file with a ring of `granules` granules, its lock a real
// mutex as the reading thread's client would have.
class RingReader {
 public:
  RingReader(const std::string& path, uint32_t granules, uint32_t fileEnd, uint32_t speed = 0) {
    EXPECT_EQ(VexoFileOpen(&r, path.c_str(), 0), 1);
    r.LockHooks = {VexoIoLock, VexoIoTryLock, VexoIoUnlock, VexoIoYield};
    r.IoClient.Mutex = PlatMutexCreate();
    const uint32_t size = VexoFileBufferSize(0, &r, granules * G);
    block_ = static_cast<uint8_t*>(MemAllocAligned(size));
    // Off a 4 KB boundary on purpose: the ring aligns itself inside.
    VexoFileSetBuffer(&r, block_ + 32, size - 32, fileEnd, speed);
  }
  ~RingReader() {
    VexoFileClose(&r);
    PlatMutexDestroy(r.IoClient.Mutex);
    MemFreeAligned(block_);
  }
  VexoReader r{};

 private:
  uint8_t* block_ = nullptr;
};

TEST(VexoReaderTest, BufferSizeRoundsToGranulesPlusAlignment) {
  const struct {
    uint32_t need, size;
  } rows[] = {{0, 4096}, {1, G + 4096}, {G, G + 4096}, {G + 1, 2 * G + 4096}, {5 * G - 7, 5 * G + 4096}};
  for (const auto& row : rows) EXPECT_EQ(VexoFileBufferSize(0, nullptr, row.need), row.size) << row.need;
}

TEST(VexoReaderTest, SetBufferAlignsAndRoundsDown) {
  ScratchFolder dir;
  const std::string path = dir.Path("a.bin");
  ASSERT_TRUE(VexoTestWriteFile(path, RandomBytes(1000, 1)));
  RingReader rr(path, 3, 1000);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(rr.r.RingStart) % 4096, 0u);
  EXPECT_EQ(rr.r.RingSize, 3 * G);
  EXPECT_EQ(rr.r.Free, 3 * G);
  EXPECT_EQ(rr.r.RingEnd, rr.r.RingStart + 3 * G);
}

// Random positioned reads against a reading thread that runs fill steps
// all the time: every byte delivered is the file's byte at that place.
class VexoReaderPropertyTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(VexoReaderPropertyTest, EveryDeliveredByteIsTheFilesByte) {
  const uint32_t granules = GetParam();
  ScratchFolder dir;
  const std::string path = dir.Path("random.bin");
  const uint32_t fileSize = 9 * G + 12345;
  const std::vector<uint8_t> file = RandomBytes(fileSize, 7 + granules);
  ASSERT_TRUE(VexoTestWriteFile(path, file));
  RingReader rr(path, granules, fileSize);
  VexoReader* r = &rr.r;

  std::atomic<bool> stop{false};
  std::atomic<uint32_t> steps{0};
  struct Filler {
    VexoReader* r;
    std::atomic<bool>* stop;
    std::atomic<uint32_t>* steps;
  } filler{r, &stop, &steps};
  PlatThread* thread = PlatThreadCreate(
      [](void* c) -> uint32_t {
        auto* f = static_cast<Filler*>(c);
        while (!f->stop->load()) {
          PlatMutexLock(f->r->IoClient.Mutex);  // as the thread's pass does
          if (VexoFileFill(f->r) > 0) f->steps->fetch_add(1);
          PlatMutexUnlock(f->r->IoClient.Mutex);
          PlatSleep(0);
        }
        return 0;
      },
      &filler, 65536);
  ASSERT_NE(thread, nullptr);
  PlatThreadStart(thread);
  // The reads race a filler that runs: on a busy machine the thread may
  // not have had its first turn before all the rounds are done.
  while (steps.load() == 0) PlatSleep(1);

  std::mt19937 rng(99 + granules);
  std::vector<uint8_t> got;
  uint32_t pos = 0;
  uint32_t readPos = 0;  // where the reader stands
  const uint32_t rounds = 1500;
  for (uint32_t k = 0; k < rounds && !HasFailure(); ++k) {
    uint32_t at = pos;
    uint32_t size = 1 + rng() % 9000;
    switch (rng() % 8) {
      case 0:  // a few bytes ahead, inside the ring
        at = pos + rng() % 2000;
        break;
      case 1:  // backwards
        at = pos > 0 ? pos - 1 - rng() % std::min<uint32_t>(pos, 300000) : 0;
        break;
      case 2:  // far ahead
        at = pos + G * (1 + rng() % 4) + rng() % 1000;
        break;
      case 3:  // anywhere, off the granule grid
        at = rng() % fileSize;
        break;
      case 4:  // a piece larger than the ring, across many granules
        size = granules * G + rng() % (2 * G);
        break;
      case 5:  // right at a granule boundary
        at = (rng() % 9) * G;
        break;
      default:  // sequential, the playing case
        break;
    }
    at = std::min(at, fileSize - 1);
    size = std::min(size, fileSize - at);
    got.assign(size, 0xEE);
    const bool here = at == readPos && (rng() & 1);
    const uint32_t n = VexoFileRead(r, 0, here ? kVexoReadHere : at, got.data(), size);
    ASSERT_EQ(n, size) << "round " << k << " at " << at;
    ASSERT_EQ(0, std::memcmp(got.data(), file.data() + at, size)) << "round " << k << " at " << at;
    ASSERT_EQ(r->ReadError, 0);
    pos = readPos = at + size;
    if (pos >= fileSize) pos = 0;
    if (k % 16 == 0) PlatSleep(0);  // let the filler catch up now and then
  }
  stop = true;
  PlatThreadJoin(thread);
  EXPECT_GT(steps.load(), 0u);
  EXPECT_LE(r->PeakFill, r->RingSize);
}

INSTANTIATE_TEST_SUITE_P(VexoReaderRings, VexoReaderPropertyTest, ::testing::Values(1u, 2u, 3u, 5u));

// The ring's pointers wrap when they reach its end: a one-granule ring
// emptied to its end, then read straight from the file, then filled from
// inside a granule must deliver the file's bytes and stay inside the ring.
TEST(VexoReaderTest, PointersWrapAtTheRingEnd) {
  ScratchFolder dir;
  const std::string path = dir.Path("w.bin");
  const uint32_t fileSize = 4 * G;
  const std::vector<uint8_t> file = RandomBytes(fileSize, 3);
  ASSERT_TRUE(VexoTestWriteFile(path, file));
  RingReader rr(path, 1, fileSize);
  VexoReader* r = &rr.r;
  std::vector<uint8_t> out(G + 500);
  ASSERT_EQ(VexoFileFill(r), int32_t(G));
  // Everything in the ring, then 500 bytes straight from the file.
  ASSERT_EQ(VexoFileRead(r, 0, 0, out.data(), G + 500), G + 500);
  EXPECT_EQ(0, std::memcmp(out.data(), file.data(), G + 500));
  EXPECT_EQ(r->ReadPtr.load(), r->RingStart);
  EXPECT_EQ(r->WritePtr.load(), r->RingStart);
  // The next granule starts inside the file's piece: only its rest is read.
  ASSERT_EQ(VexoFileFill(r), int32_t(G - 500));
  EXPECT_EQ(r->ReadPtr.load(), r->RingStart + 500);
  ASSERT_EQ(VexoFileRead(r, 0, kVexoReadHere, out.data(), G), G);
  EXPECT_EQ(0, std::memcmp(out.data(), file.data() + G + 500, G));
  EXPECT_GE(r->ReadPtr.load(), r->RingStart);
  EXPECT_LT(r->ReadPtr.load(), r->RingEnd);
}

// After a seek to p, the first fill step reads the rest of p's 128 KB piece
// into its slot at the same offset; at the file end it reads only up to it
// and the following steps read nothing.
TEST(VexoReaderTest, FillAfterSeekReadsTheRestOfItsPiece) {
  ScratchFolder dir;
  const std::string path = dir.Path("s.bin");
  const uint32_t fileSize = 2 * G + 30000;
  const std::vector<uint8_t> file = RandomBytes(fileSize, 5);
  ASSERT_TRUE(VexoTestWriteFile(path, file));
  const struct {
    uint32_t p, first, second;
  } rows[] = {
      {1000, G - 1000, G},
      {G + 5, G - 5, 30000},
      {2 * G + 10000, 20000, 0},
      {2 * G, 30000, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.p);
    RingReader rr(path, 3, fileSize);
    VexoReader* r = &rr.r;
    uint8_t none = 0;
    ASSERT_EQ(VexoFileRead(r, 0, row.p, &none, 0), 0u);  // seek only
    EXPECT_EQ(r->FilePos, row.p);
    EXPECT_EQ(VexoFileFill(r), int32_t(row.first));
    EXPECT_EQ(r->ReadPtr.load(), r->RingStart + row.p % G);
    EXPECT_EQ(VexoFileFill(r), int32_t(row.second));
    if (row.second == 0) {
      EXPECT_EQ(VexoFileFill(r), 0);
    }
    std::vector<uint8_t> out(fileSize - row.p);
    ASSERT_EQ(VexoFileRead(r, 0, kVexoReadHere, out.data(), uint32_t(out.size())), out.size());
    EXPECT_EQ(0, std::memcmp(out.data(), file.data() + row.p, out.size()));
    EXPECT_EQ(r->ReadError, 0);
  }
}

// A read a little ahead within the ring only skips; a read behind empties
// the ring and seeks.
TEST(VexoReaderTest, AheadInTheRingSkipsBehindSeeks) {
  ScratchFolder dir;
  const std::string path = dir.Path("b.bin");
  const uint32_t fileSize = 3 * G;
  const std::vector<uint8_t> file = RandomBytes(fileSize, 11);
  ASSERT_TRUE(VexoTestWriteFile(path, file));
  RingReader rr(path, 2, fileSize);
  VexoReader* r = &rr.r;
  while (VexoFileFill(r) > 0) {
  }
  ASSERT_EQ(r->Fill, 2 * G);
  const uint32_t readBefore = r->BytesRead;
  uint8_t out[100];
  ASSERT_EQ(VexoFileRead(r, 0, 5000, out, 100), 100u);
  EXPECT_EQ(0, std::memcmp(out, file.data() + 5000, 100));
  EXPECT_EQ(r->BytesRead, readBefore);  // nothing from the file
  EXPECT_EQ(r->Fill, 2 * G - 5100);
  EXPECT_EQ(r->Free, 5100u);
  ASSERT_EQ(VexoFileRead(r, 0, 5099, out, 100), 100u);  // one byte behind
  EXPECT_EQ(0, std::memcmp(out, file.data() + 5099, 100));
  EXPECT_EQ(r->Fill, 0u);
  EXPECT_EQ(r->Free, 2 * G);
  EXPECT_EQ(r->BytesRead, readBefore + 100);
}

TEST(VexoReaderTest, HandleAtAnOffsetReadsFromThere) {
  ScratchFolder dir;
  const std::string path = dir.Path("h.bin");
  const std::vector<uint8_t> file = RandomBytes(3 * G, 13);
  ASSERT_TRUE(VexoTestWriteFile(path, file));
  PlatNativeFile native = TestOpenNativeAt(path, 1000);
  ASSERT_NE(native, -1);
  VexoReader r{};
  ASSERT_EQ(VexoFileOpen(&r, reinterpret_cast<const void*>(native), 0x800000), 1);
  EXPECT_EQ(r.BaseOffset, 1000u);
  uint8_t head[44];
  ASSERT_EQ(VexoFileReadAt(&r, 0, head, 44), 44u);
  EXPECT_EQ(0, std::memcmp(head, file.data() + 1000, 44));
  std::vector<uint8_t> ring(VexoFileBufferSize(0, &r, G));
  VexoFileSetBuffer(&r, ring.data(), uint32_t(ring.size()), uint32_t(file.size() - 1000), 0);
  // The header read left the file 44 bytes into its first piece.
  EXPECT_EQ(VexoFileFill(&r), int32_t(G - 44));
  std::vector<uint8_t> out(2 * G);
  ASSERT_EQ(VexoFileRead(&r, 0, 70000, out.data(), uint32_t(out.size())), out.size());
  EXPECT_EQ(0, std::memcmp(out.data(), file.data() + 71000, out.size()));
  VexoFileClose(&r);
  EXPECT_TRUE(TestCloseNative(native));  // still the caller's
}

// A file shorter than the reader was told: the short read sets ReadError
// and every later read and fill answers 0.
TEST(VexoReaderTest, ShortFileSetsTheReadError) {
  ScratchFolder dir;
  const std::string path = dir.Path("t.bin");
  const uint32_t fileSize = G + 7000;
  const std::vector<uint8_t> file = RandomBytes(fileSize, 17);
  ASSERT_TRUE(VexoTestWriteFile(path, file));
  for (bool fillFirst : {true, false}) {
    SCOPED_TRACE(fillFirst);
    RingReader rr(path, 2, fileSize + 50000);
    VexoReader* r = &rr.r;
    std::vector<uint8_t> out(G + 20000);
    if (fillFirst) {
      EXPECT_EQ(VexoFileFill(r), int32_t(G));
      EXPECT_EQ(VexoFileFill(r), 7000);  // short of the granule the end asks for
    } else {
      EXPECT_EQ(VexoFileRead(r, 0, 0, out.data(), uint32_t(out.size())), fileSize);  // straight, short
    }
    EXPECT_EQ(r->ReadError, 1);
    EXPECT_EQ(VexoFileFill(r), 0);
    EXPECT_EQ(VexoFileRead(r, 0, 0, out.data(), 10), 0u);
    EXPECT_EQ(VexoFileRead(r, 0, kVexoReadHere, out.data(), 10), 0u);
  }
}

TEST(VexoReaderTest, SuspendedReaderDoesNotFill) {
  ScratchFolder dir;
  const std::string path = dir.Path("u.bin");
  ASSERT_TRUE(VexoTestWriteFile(path, RandomBytes(3 * G, 19)));
  RingReader rr(path, 2, 3 * G);
  VexoReader* r = &rr.r;
  EXPECT_EQ(VexoFileSuspend(r, 1 | 0x80000000u), 1);
  EXPECT_EQ(VexoFileFill(r), 0);
  EXPECT_EQ(r->Fill, 0u);
  EXPECT_EQ(VexoFileSuspend(r, 2 | 0x80000000u), 0);  // resuming runs one step
  EXPECT_EQ(r->Fill, G);
}

// ------------------------------------------------------------ throttle

// A clock that moves only when told: each yield of the throttle is 1 ms,
// and the file read itself takes `readMs`.
std::atomic<uint32_t> gClock{0};
std::atomic<uint32_t> gCalls{0};
std::atomic<uint32_t> gReadMs{0};
uint32_t FakeNow() {
  // The first call of a step is its start; the read has passed by the next.
  if (gCalls.fetch_add(1) == 1) gClock += gReadMs.load();
  return gClock.load();
}
void FakeYield() { gClock += 1; }

// The reader's clock and yield for one test.
struct ClockGuard {
  const ScopedSeam<VexoReaderClock> seam{VexoReaderSetClockForTest, VexoReaderClock{FakeNow, FakeYield}};
};

TEST(VexoReaderTest, ThrottleHoldsReadingToTheSimulatedSpeed) {
  ScratchFolder dir;
  const std::string path = dir.Path("m.bin");
  ASSERT_TRUE(VexoTestWriteFile(path, RandomBytes(4 * G, 23)));
  ClockGuard clock;
  struct Step {
    uint32_t readMs;  // how long the file read takes
    uint32_t stepMs;  // the whole step with its throttle
    int32_t debt;     // ThrottleDebt afterwards
  };
  const struct {
    uint32_t speed;
    std::vector<Step> steps;
  } rows[] = {
      // 131072 bytes at 100000 B/s are 1310 ms, however long the read took.
      {100000, {{10, 1310, 0}, {0, 1310, 0}}},
      {1000000, {{10, 131, 0}}},
      // A read slower than the device leaves credit for the next step.
      {100000, {{2000, 2000, -690}, {10, 620, 0}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.speed);
    RingReader rr(path, 3, 4 * G, row.speed);
    for (const Step& step : row.steps) {
      gClock = 1000;
      gCalls = 0;
      gReadMs = step.readMs;
      const uint32_t before = rr.r.ReadMs;
      EXPECT_EQ(VexoFileFill(&rr.r), int32_t(G));
      EXPECT_EQ(rr.r.ReadMs - before, step.stepMs);
      EXPECT_EQ(gClock.load() - 1000, step.stepMs);
      EXPECT_EQ(rr.r.ThrottleDebt, step.debt);
    }
  }
}

}  // namespace
