// The platform layer: the same tests run on the POSIX side natively and on
// the Win32 side under Wine, so both follow the one set of rules.
// zel-test: threads 32bit
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/zel_platform.h"
#include "platform/zel_platform_test_seams.h"
#include "tests/support/scoped_seam.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- helpers

// Other runs of these tests may be going on at the same time (the same
// temp folder, the same Wine prefix): names carry a tag of this process.
const std::string& ProcessTag() {
  // The static is set once, on the first call, so each name built in this process carries the same
  // tag. The fixtures rely on that when they build the folder and section names that they later
  // remove.
  static const std::string tag = [] {
    uint64_t counter = 0;
    PlatPerformanceCounter(&counter);
    int onStack = 0;
    // The stack address is mixed in so that two processes reading the same counter value can still
    // get different tags. The remainder below keeps the tag to ten digits at most.
    const uint64_t mixed = counter ^ (uint64_t(reinterpret_cast<uintptr_t>(&onStack)) << 16);
    return std::to_string(mixed % 1000000007u);
  }();
  return tag;
}

// A thread that takes the given mutexes, reports, holds them until told
// to let go, then releases them.
class Holder {
 public:
  // When the constructor returns, the thread normally owns all the mutexes, so a test can count on
  // them being taken at once. If that takes too long, the expectation fails but the test goes on.
  explicit Holder(std::vector<PlatMutex*> mutexes) : mutexes_(std::move(mutexes)) {
    // Both events must exist before the thread starts, because Main uses them without checking.
    ready_ = PlatEventCreate();
    release_ = PlatEventCreate();
    thread_ = PlatThreadCreate(&Holder::Main, this, 64 * 1024);
    PlatThreadStart(thread_);
    EXPECT_TRUE(PlatEventWait(ready_, 10000));
  }
  ~Holder() { Release(); }
  // May be called more than once: a null thread_ marks the work as done, so the destructor does
  // nothing after an early call. The join must come before the events are destroyed, since Main
  // may still be waiting on release_.
  void Release() {
    if (thread_ == nullptr) return;
    PlatEventSet(release_);
    PlatThreadJoin(thread_);
    thread_ = nullptr;
    PlatEventDestroy(ready_);
    PlatEventDestroy(release_);
  }

 private:
  // Locks and unlocks run on this one thread because a mutex can be unlocked only by its owner.
  // The infinite wait means a Holder that is never released would keep its mutexes for good.
  static uint32_t Main(void* self) {
    auto* holder = static_cast<Holder*>(self);
    for (PlatMutex* m : holder->mutexes_) PlatMutexLock(m);
    PlatEventSet(holder->ready_);
    PlatEventWait(holder->release_, kPlatInfinite);
    for (PlatMutex* m : holder->mutexes_) PlatMutexUnlock(m);
    return 0;
  }
  std::vector<PlatMutex*> mutexes_;
  PlatEvent* ready_ = nullptr;
  PlatEvent* release_ = nullptr;
  // Null before creation and again after Release, which uses it to tell whether anything is left
  // to do.
  PlatThread* thread_ = nullptr;
};

// Runs one call on another thread and returns its result.
template <typename Call>
uint32_t OnOtherThread(Call call) {
  // A lambda with captures does not convert to a plain function pointer, so the box carries it and
  // the static Run serves as the thread routine. The box lives on this stack frame, which is sound
  // only because the join below waits for the thread to end.
  struct Box {
    Call call;
    static uint32_t Run(void* self) { return static_cast<Box*>(self)->call(); }
  } box{call};
  PlatThread* thread = PlatThreadCreate(&Box::Run, &box, 0);
  EXPECT_NE(thread, nullptr);
  // There is no explicit start: joining a thread that was never started starts it first, as
  // RunsOnlyAfterStart checks.
  return PlatThreadJoin(thread);
}

// The probe has to run on another thread because the mutexes are recursive: a try by the owner
// itself would succeed. A successful probe unlocks at once, so the mutex is left as it was found.
bool OtherThreadCanTake(PlatMutex* m) {
  return OnOtherThread([m]() -> uint32_t {
           if (!PlatMutexTryLock(m)) return 0;
           PlatMutexUnlock(m);
           return 1;
         }) == 1;
}

// Owns its mutexes and destroys them at the end of the scope. Declare it before any Holder that
// uses them: locals are destroyed in reverse order, so the holder's thread lets go and ends before
// the mutexes disappear.
struct Mutexes {
  explicit Mutexes(int n) {
    for (int i = 0; i < n; ++i) list.push_back(PlatMutexCreate());
  }
  ~Mutexes() {
    for (PlatMutex* m : list) PlatMutexDestroy(m);
  }
  PlatMutex* operator[](int i) const { return list[size_t(i)]; }
  std::vector<PlatMutex*> list;
};

// ---------------------------------------------------------------- heap, clocks

TEST(PlatHeap, AllocatesWritableBlocks) {
  PlatHeap* heap = PlatHeapCreate(1 << 16);
  ASSERT_NE(heap, nullptr);
  void* a = PlatHeapAlloc(heap, 100000);  // more than the initial size: it grows
  void* b = PlatHeapAlloc(heap, 16);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  std::memset(a, 0xAB, 100000);
  std::memset(b, 0xCD, 16);
  // The last byte, at index 99999, is read after the second block was filled, so it shows that the
  // large block is usable to its end and that filling the small one did not disturb that byte.
  EXPECT_EQ(static_cast<unsigned char*>(a)[99999], 0xAB);
  PlatHeapFree(heap, a);
  PlatHeapFree(heap, b);
  PlatHeapFree(heap, nullptr);
}

// The fakes return different numbers, so a call routed to the wrong source would show up in the
// expected values.
uint32_t FakeTick() { return 1234; }
uint32_t FakeMultimedia() { return 777; }
bool NoFrequency(uint64_t*) { return false; }

TEST(PlatClock, SourcesCanBeReplacedAndRestored) {
  uint64_t frequency = 0, first = 0, second = 0;
  ASSERT_TRUE(PlatPerformanceFrequency(&frequency));
  EXPECT_GT(frequency, 0u);
  ASSERT_TRUE(PlatPerformanceCounter(&first));
  // The sleep lets the counter move on, since the check below asks for a strictly larger value.
  PlatSleep(2);
  ASSERT_TRUE(PlatPerformanceCounter(&second));
  EXPECT_GT(second, first);

  // The braces set every entry to null, so performanceCounter, which is not assigned below, stays
  // null and covers the fallback to the system's clock.
  PlatClockSources fake{};
  fake.performanceFrequency = NoFrequency;
  fake.tickCount = FakeTick;
  fake.multimediaTime = FakeMultimedia;
  {
    // The replacement is meant to last for this block only; the frequency check after it would
    // fail if NoFrequency were still in place.
    const ScopedSeam clocks(PlatSetClockSourcesForTest, fake);
    EXPECT_FALSE(PlatPerformanceFrequency(&frequency));
    EXPECT_TRUE(PlatPerformanceCounter(&first));  // null entry: the system's own
    EXPECT_EQ(PlatTickCount(), 1234u);
    EXPECT_EQ(PlatMultimediaTime(), 777u);
  }

  EXPECT_TRUE(PlatPerformanceFrequency(&frequency));
  const uint32_t tick = PlatTickCount();
  // A system tick count can be coarse: GetTickCount on Windows moves in steps of about 10 to 16
  // ms, so the sleep has to be long enough to span one. The check asks for a different value, not
  // a larger one, because a 32-bit count wraps around.
  PlatSleep(20);
  EXPECT_NE(PlatTickCount(), tick);
  PlatBeginTimerPeriod();
  PlatEndTimerPeriod();
  PlatSleep(0);
  PlatYield();
}

// ---------------------------------------------------------------- mutexes

TEST(PlatMutex, RecursiveLocksNeedAsManyUnlocks) {
  // The lock count goes 1, 2, 3 with the three ways of locking. After two unlocks it is still 1,
  // so another thread must be refused; the third unlock brings it to 0 and frees the mutex.
  Mutexes m(1);
  PlatMutexLock(m[0]);
  EXPECT_TRUE(PlatMutexTryLock(m[0]));
  EXPECT_TRUE(PlatMutexTimedLock(m[0], 0));
  EXPECT_FALSE(OtherThreadCanTake(m[0]));
  EXPECT_TRUE(PlatMutexUnlock(m[0]));
  EXPECT_TRUE(PlatMutexUnlock(m[0]));
  EXPECT_FALSE(OtherThreadCanTake(m[0]));
  EXPECT_TRUE(PlatMutexUnlock(m[0]));
  EXPECT_TRUE(OtherThreadCanTake(m[0]));
  EXPECT_FALSE(PlatMutexUnlock(m[0]));  // one unlock too many
}

TEST(PlatMutex, OnlyTheOwnerUnlocks) {
  Mutexes m(1);
  Holder holder({m[0]});
  EXPECT_FALSE(PlatMutexUnlock(m[0]));
  EXPECT_FALSE(PlatMutexTryLock(m[0]));  // still the holder's
  // Release joins the thread, so the mutex is certainly free on return and the try below needs no
  // wait.
  holder.Release();
  EXPECT_TRUE(PlatMutexTryLock(m[0]));
  EXPECT_TRUE(PlatMutexUnlock(m[0]));
}

TEST(PlatMutex, TimedLockTimesOutAndLaterSucceeds) {
  Mutexes m(1);
  {
    Holder holder({m[0]});
    // Both a very short and a longer timeout must give up, and neither may leave a claim behind
    // that would upset the lock taken after the block.
    EXPECT_FALSE(PlatMutexTimedLock(m[0], 1));
    EXPECT_FALSE(PlatMutexTimedLock(m[0], 30));
  }
  // The holder's destructor ran at the closing brace, so this succeeds with even the shortest
  // wait.
  EXPECT_TRUE(PlatMutexTimedLock(m[0], 1));
  PlatMutexUnlock(m[0]);
}

TEST(PlatMutex, LockWaitsForRelease) {
  Mutexes m(1);
  std::atomic<int> step{0};
  Holder holder({m[0]});
  // The pair is on this stack and the waiter reads it through a pointer, so the waiter has to be
  // joined before the test returns.
  std::pair<PlatMutex*, std::atomic<int>*> args(m[0], &step);
  PlatThread* waiter = PlatThreadCreate(
      [](void* c) -> uint32_t {
        auto* a = static_cast<std::pair<PlatMutex*, std::atomic<int>*>*>(c);
        PlatMutexLock(a->first);
        a->second->store(1);
        PlatMutexUnlock(a->first);
        return 5;
      },
      &args, 0);
  ASSERT_NE(waiter, nullptr);
  PlatThreadStart(waiter);
  // Gives the waiter time to reach the lock. A slow start cannot fail the check below, because
  // step stays 0 for as long as the holder has the mutex; it would only make the check weaker.
  PlatSleep(30);
  EXPECT_EQ(step.load(), 0);
  holder.Release();
  // The 5 also shows that a routine's return value comes back through the join.
  EXPECT_EQ(PlatThreadJoin(waiter), 5u);
  EXPECT_EQ(step.load(), 1);
}

// One row of the table: who holds which indexes, how many mutexes are offered, and the result. The
// two lists must not share an index, or the holder's thread would block on a mutex that the test
// thread keeps.
struct LockAnyCase {
  std::vector<int> heldByOther;
  std::vector<int> heldByMe;  // owned by the caller: counts as free
  int count;
  // The index that gets locked, or kPlatWaitTimeout when none can be.
  int expected;
};

TEST(PlatMutex, LockAnyTakesLowestFreeIndex) {
  // In the row {0, 1}, {2}, 4 the other thread has 0 and 1, while 2 is the caller's own and can be
  // locked again, so the answer is 2 and not the unowned 3. A count of 0 or one above kPlatWaitMax
  // gives kPlatWaitTimeout even though every mutex is free.
  const LockAnyCase cases[] = {
      {{}, {}, 4, 0},
      {{0}, {}, 4, 1},
      {{0, 1, 2}, {}, 4, 3},
      {{0, 2}, {}, 4, 1},
      {{0, 1, 2, 3}, {}, 4, kPlatWaitTimeout},
      {{0, 1}, {2}, 4, 2},
      {{0, 1, 2}, {3}, 4, 3},
      {{1, 3}, {0}, 4, 0},
      {{}, {}, 1, 0},
      {{0}, {}, 1, kPlatWaitTimeout},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, {}, 16, 15},
      {{}, {}, 0, kPlatWaitTimeout},
      {{}, {}, kPlatWaitMax + 1, kPlatWaitTimeout},
  };
  for (const LockAnyCase& c : cases) {
    // One more than the limit, so that the last row passes an array that really has as many
    // entries as its count says.
    Mutexes m(kPlatWaitMax + 1);
    std::vector<PlatMutex*> other;
    for (int i : c.heldByOther) other.push_back(m[i]);
    for (int i : c.heldByMe) PlatMutexLock(m[i]);
    Holder holder(other);
    const int got = PlatMutexLockAny(m.list.data(), c.count, 1);
    EXPECT_EQ(got, c.expected) << "count " << c.count;
    // The test tells an index from a timeout by its sign.
    if (got >= 0) {
      EXPECT_TRUE(PlatMutexUnlock(m[got]));  // it is ours now
    }
    // Nothing else was taken: we own none of the others that we did not lock.
    for (int i = 0; i < c.count && i < kPlatWaitMax; ++i) {
      const bool mine = std::find(c.heldByMe.begin(), c.heldByMe.end(), i) != c.heldByMe.end();
      if (!mine) {
        // A failed unlock serves as the proof of not owning a mutex. This covers index got as well
        // when it was not ours before, since its single lock was given back above.
        EXPECT_FALSE(PlatMutexUnlock(m[i])) << i;
      }
    }
    holder.Release();
    // A LockAny of one we own added a count that its unlock above took
    // back; the lock of our own still needs its unlock.
    for (int i : c.heldByMe) EXPECT_TRUE(PlatMutexUnlock(m[i])) << i;
    // Shows that no count is left over. For a mutex of our own that LockAny picked, the count went
    // 1, 2, then 1 after the first unlock and 0 after the second.
    for (int i : c.heldByMe) EXPECT_TRUE(OtherThreadCanTake(m[i])) << i;
  }
}

TEST(PlatMutex, LockAnyWaitsForTheFirstRelease) {
  Mutexes m(3);
  // Two holders are used so that m[2] can be freed alone while 0 and 1 stay taken, which leaves 2
  // as the only index the waiter can get.
  Holder first({m[0], m[1]});
  Holder second({m[2]});
  PlatEvent* go = PlatEventCreate();
  struct Args {
    Mutexes* m;
    PlatEvent* go;
  } args{&m, go};
  PlatThread* waiter = PlatThreadCreate(
      [](void* c) -> uint32_t {
        auto* a = static_cast<Args*>(c);
        // The event is set just before the call, so the test knows the thread is running; the
        // sleep in the test then gives it time to block. If it has not blocked by the release, the
        // result is still 2.
        PlatEventSet(a->go);
        const int got = PlatMutexLockAny(a->m->list.data(), 3, 10000);
        if (got >= 0) PlatMutexUnlock((*a->m)[got]);
        // A negative timeout result turns into a large unsigned number here, so it cannot be
        // mistaken for index 2.
        return uint32_t(got);
      },
      &args, 0);
  PlatThreadStart(waiter);
  ASSERT_TRUE(PlatEventWait(go, 10000));
  PlatSleep(20);
  second.Release();
  EXPECT_EQ(PlatThreadJoin(waiter), 2u);
  PlatEventDestroy(go);
}

TEST(PlatMutex, LockBothNeverHoldsOneWhileWaiting) {
  Mutexes m(2);
  Holder holder({m[0]});
  // The thread sets taken once it has both mutexes, then keeps them until done is set, so the test
  // can probe them in between.
  PlatEvent* taken = PlatEventCreate();
  PlatEvent* done = PlatEventCreate();
  struct Args {
    PlatMutex* a;
    PlatMutex* b;
    PlatEvent* taken;
    PlatEvent* done;
  } args{m[0], m[1], taken, done};
  PlatThread* both = PlatThreadCreate(
      [](void* c) -> uint32_t {
        auto* a = static_cast<Args*>(c);
        PlatMutexLockBoth(a->a, a->b);
        PlatEventSet(a->taken);
        PlatEventWait(a->done, kPlatInfinite);
        // The same thread has to unlock, as the owner. It returns 1 only if both unlocks were
        // accepted, which proves that it owned both.
        const bool ok = PlatMutexUnlock(a->a) && PlatMutexUnlock(a->b);
        return ok ? 1 : 0;
      },
      &args, 0);
  PlatThreadStart(both);
  PlatSleep(30);
  // Blocked on the first: the second must still be free.
  EXPECT_FALSE(PlatEventWait(taken, 1));
  // If the call took the second mutex and then waited for the first, this probe would fail.
  // Holding one while waiting is what lets two threads that name the same pair in opposite orders
  // block each other for good.
  EXPECT_TRUE(OtherThreadCanTake(m[1]));
  holder.Release();
  ASSERT_TRUE(PlatEventWait(taken, 10000));
  EXPECT_FALSE(OtherThreadCanTake(m[0]));
  EXPECT_FALSE(OtherThreadCanTake(m[1]));
  PlatEventSet(done);
  EXPECT_EQ(PlatThreadJoin(both), 1u);
  EXPECT_TRUE(OtherThreadCanTake(m[0]));
  EXPECT_TRUE(OtherThreadCanTake(m[1]));

  // The same mutex twice is one mutex locked twice.
  PlatMutexLockBoth(m[0], m[0]);
  EXPECT_TRUE(PlatMutexUnlock(m[0]));
  // Two locks need two unlocks; the third attempt below must be refused.
  EXPECT_TRUE(PlatMutexUnlock(m[0]));
  EXPECT_FALSE(PlatMutexUnlock(m[0]));
  PlatEventDestroy(taken);
  PlatEventDestroy(done);
}

// ---------------------------------------------------------------- events

TEST(PlatEvent, OneSetReleasesOneWait) {
  PlatEvent* event = PlatEventCreate();
  ASSERT_NE(event, nullptr);
  // A new event starts unset.
  EXPECT_FALSE(PlatEventWait(event, 1));
  PlatEventSet(event);
  PlatEventSet(event);  // no count: still one
  // A successful wait uses up the signal, so the next wait times out even though the event was set
  // twice.
  EXPECT_TRUE(PlatEventWait(event, 0));
  EXPECT_FALSE(PlatEventWait(event, 1));

  struct Args {
    PlatEvent* event;
    std::atomic<int> woken{0};
  } args{event};
  // Both threads run this routine, and woken counts only the waits that succeeded, not those that
  // timed out.
  auto waiter = [](void* c) -> uint32_t {
    auto* a = static_cast<Args*>(c);
    if (PlatEventWait(a->event, 10000)) a->woken.fetch_add(1);
    return 0;
  };
  PlatThread* one = PlatThreadCreate(waiter, &args, 0);
  PlatThread* two = PlatThreadCreate(waiter, &args, 0);
  PlatThreadStart(one);
  PlatThreadStart(two);
  PlatSleep(20);
  // It does not matter whether the threads are waiting yet: the event stays set until the first of
  // them takes it.
  PlatEventSet(event);
  for (int i = 0; i < 1000 && args.woken.load() == 0; ++i) PlatSleep(1);
  // The loop above stops at the first wake-up. This extra sleep gives the second thread time to
  // show up if one set had wrongly released both.
  PlatSleep(30);
  EXPECT_EQ(args.woken.load(), 1);
  // Lets the remaining thread go, so that the joins do not have to sit out its timeout.
  PlatEventSet(event);
  PlatThreadJoin(one);
  PlatThreadJoin(two);
  EXPECT_EQ(args.woken.load(), 2);
  EXPECT_FALSE(PlatEventWait(event, 0));
  PlatEventDestroy(event);
}

// ---------------------------------------------------------------- threads

TEST(PlatThread, RunsOnlyAfterStart) {
  // The members are atomic because the test reads ran while the thread exists and might be writing
  // it.
  struct Args {
    std::atomic<bool> ran{false};
    std::atomic<uint32_t> id{0};
  } args;
  auto routine = [](void* c) -> uint32_t {
    auto* a = static_cast<Args*>(c);
    a->ran.store(true);
    a->id.store(PlatCurrentThreadId());
    return 42;
  };
  PlatThread* thread = PlatThreadCreate(routine, &args, 32 * 1024);
  ASSERT_NE(thread, nullptr);
  PlatThreadSetPriority(thread, PlatThreadPriority::BelowNormal);
  // Long enough that a thread which began running at creation would very likely have set ran by
  // now.
  PlatSleep(30);
  EXPECT_FALSE(args.ran.load());
  PlatThreadStart(thread);
  PlatThreadStart(thread);  // a second start changes nothing
  EXPECT_EQ(PlatThreadJoin(thread), 42u);
  EXPECT_TRUE(args.ran.load());
  EXPECT_NE(args.id.load(), PlatCurrentThreadId());

  // Joining a thread that was never started starts it first.
  args.ran.store(false);
  thread = PlatThreadCreate(routine, &args, 0);
  ASSERT_NE(thread, nullptr);
  PlatThreadSetPriority(thread, PlatThreadPriority::TimeCritical);
  EXPECT_EQ(PlatThreadJoin(thread), 42u);
  EXPECT_TRUE(args.ran.load());
  // Without a routine no thread is created, and the caller gets null.
  EXPECT_EQ(PlatThreadCreate(nullptr, nullptr, 0), nullptr);
}

// ---------------------------------------------------------------- files

class PlatFileTest : public ::testing::Test {
 protected:
  // The folder name holds both the test's name and the process tag, so neither tests nor parallel
  // runs share one. Removing it first clears anything left under the same name by an earlier run.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::temp_directory_path() /
              (std::string("plat_file_") + info->name() + "_" + ProcessTag());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // Passing an error code selects the overload that reports failures instead of throwing, so a
    // failed clean-up does not fail the test.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // Returns a temporary string, so its c_str() is good only until the end of the full expression
  // that calls it. Keep the string in a variable if the pointer is needed longer.
  std::string Path(const char* name) const { return (folder_ / name).string(); }
  // A failed ASSERT here leaves only this helper, not the test that called it; the test carries on
  // with the failure recorded.
  void Make(const char* name, const std::string& bytes) const {
    PlatFile* file = PlatFileOpenWrite(Path(name).c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(PlatFileWrite(file, bytes.data(), bytes.size()), int64_t(bytes.size()));
    PlatFileClose(file);
  }
  fs::path folder_;
};

TEST_F(PlatFileTest, WriteReadSeekAndSize) {
  const std::string name = Path("data.bin");
  PlatFile* file = PlatFileOpenWrite(name.c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(PlatFileWrite(file, "0123456789", 10), 10);
  EXPECT_EQ(PlatFilePosition(file), 10u);
  EXPECT_EQ(PlatFileSize(file), 10u);
  // Writing two bytes at position 4 overwrites in place: "0123456789" becomes "0123xy6789" and the
  // length stays 10.
  ASSERT_TRUE(PlatFileSeek(file, 4));
  EXPECT_EQ(PlatFileWrite(file, "xy", 2), 2);
  EXPECT_TRUE(PlatFileCommit(file));
  PlatFileClose(file);

  file = PlatFileOpenRead(name.c_str(), true);
  ASSERT_NE(file, nullptr);
  char buffer[32] = {};
  // Asking for more than there is gives a short count, not an error: 10 of 32 here, and 2 of 5
  // from position 8 further down.
  EXPECT_EQ(PlatFileRead(file, buffer, sizeof buffer), 10);
  EXPECT_EQ(std::string(buffer, 10), "0123xy6789");
  EXPECT_EQ(PlatFileRead(file, buffer, sizeof buffer), 0);  // at the end
  ASSERT_TRUE(PlatFileSeek(file, 8));
  EXPECT_EQ(PlatFileRead(file, buffer, 5), 2);
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_EQ(PlatFileWrite(file, "no", 2), -1);  // opened for reading only

  // Positions past 4 GB: a seek beyond the end is allowed and kept whole.
  const uint64_t far = (uint64_t(5) << 32) + 12345;
  ASSERT_TRUE(PlatFileSeek(file, far));
  // The value is 5 * 4294967296 + 12345 = 21474848825. A position cut to 32 bits would come back
  // as 12345.
  EXPECT_EQ(PlatFilePosition(file), far);
  EXPECT_EQ(PlatFileRead(file, buffer, 4), 0);
  // Seeking past the end does not make the file longer, and a read there gives 0, as at the end.
  EXPECT_EQ(PlatFileSize(file), 10u);
  // The largest unsigned value does not fit a signed 64-bit file offset, so the seek has to be
  // refused.
  EXPECT_FALSE(PlatFileSeek(file, ~uint64_t(0)));
  PlatFileClose(file);

  // Opening for both keeps the contents. Writing "AB" at position 10, the old end, extends the
  // file to 12 bytes, and reading from 9 spans old and new data.
  file = PlatFileOpenReadWrite(name.c_str());
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(PlatFileSeek(file, 10));
  EXPECT_EQ(PlatFileWrite(file, "AB", 2), 2);
  EXPECT_EQ(PlatFileSize(file), 12u);
  ASSERT_TRUE(PlatFileSeek(file, 9));
  EXPECT_EQ(PlatFileRead(file, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "9AB");
  PlatFileClose(file);

  // Creating again truncates.
  file = PlatFileCreate(name.c_str(), false);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(PlatFileSize(file), 0u);
  PlatFileClose(file);
}

TEST_F(PlatFileTest, MissingFilesAndFoldersDoNotOpen) {
  EXPECT_EQ(PlatFileOpenRead(Path("missing").c_str(), false), nullptr);
  EXPECT_EQ(PlatFileOpenReadWrite(Path("missing").c_str()), nullptr);
  // A plain POSIX open for reading succeeds on a folder, so the layer has to turn folders away
  // itself to behave the same on both sides.
  EXPECT_EQ(PlatFileOpenRead(folder_.string().c_str(), false), nullptr);
  // Opening for writing does not create missing parent folders.
  EXPECT_EQ(PlatFileOpenWrite(Path("no/such/folder/x").c_str()), nullptr);
  EXPECT_EQ(PlatFileOpenRead(nullptr, false), nullptr);
  Make("here", "x");
  EXPECT_TRUE(PlatFileExists(Path("here").c_str()));
  EXPECT_FALSE(PlatFileExists(Path("missing").c_str()));
  // Only files count as existing here; a folder gives false.
  EXPECT_FALSE(PlatFileExists(folder_.string().c_str()));
}

TEST_F(PlatFileTest, WrapKeepsPositionAndLeavesHandleOpen) {
  Make("wrap.bin", "abcdefgh");
  PlatFile* file = PlatFileOpenRead(Path("wrap.bin").c_str(), false);
  ASSERT_NE(file, nullptr);
  char buffer[8] = {};
  // Both objects use one native handle and so share one position: 3 after this read, 5 after the
  // wrapper reads "de", which leaves "fgh" for the owner.
  ASSERT_EQ(PlatFileRead(file, buffer, 3), 3);
  PlatFile* wrapper = PlatFileWrap(PlatFileNativeHandle(file));
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(PlatFileNativeHandle(wrapper), PlatFileNativeHandle(file));
  EXPECT_EQ(PlatFilePosition(wrapper), 3u);
  EXPECT_EQ(PlatFileSize(wrapper), 8u);
  ASSERT_EQ(PlatFileRead(wrapper, buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "de");
  PlatFileClose(wrapper);
  // The owner's handle is still open, at the position the wrapper left.
  EXPECT_EQ(PlatFilePosition(file), 5u);
  ASSERT_EQ(PlatFileRead(file, buffer, 8), 3);
  EXPECT_EQ(std::string(buffer, 3), "fgh");
  PlatFileClose(file);
}

TEST_F(PlatFileTest, TimeRoundTrip) {
  Make("time.bin", "t");
  PlatFile* file = PlatFileOpenReadWrite(Path("time.bin").c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_NE(PlatFileGetTime(file), 0u);
  // 2001-01-01 00:00:00 UTC, whole seconds so any file system keeps it.
  const uint64_t when = (uint64_t(12622780800) + 0) * 10000000u;
  // Times count units of 100 ns from the year 1601, as a Windows FILETIME does. From 1601 to 2001
  // is 400 years or 146097 days, and 146097 * 86400 = 12622780800 seconds.
  ASSERT_TRUE(PlatFileSetTime(file, when));
  PlatFileClose(file);
  // The file is opened afresh so that the time comes from the file system, and to show that
  // closing the writing handle did not replace it.
  file = PlatFileOpenRead(Path("time.bin").c_str(), false);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(PlatFileGetTime(file), when);
  PlatFileClose(file);
}

TEST_F(PlatFileTest, EraseAndRenameResults) {
  Make("a", "1");
  Make("b", "2");
  fs::create_directories(folder_ / "sub");
  struct Case {
    const char* what;
    int result;
    int expected;
  };
  // The calls run while the table is being built, and a braced list is evaluated from left to
  // right, so each row depends on those before it: "a" is gone after the first, and "b" has become
  // "c" by the last. Reordering the rows changes the results. A missing file gives 1, and the
  // other failures here give 2.
  const Case cases[] = {
      {"erase existing", PlatFileErase(Path("a").c_str()), 0},
      {"erase again", PlatFileErase(Path("a").c_str()), 1},
      {"erase in missing folder", PlatFileErase(Path("nofolder/a").c_str()), 2},
      {"erase a folder", PlatFileErase(Path("sub").c_str()), 2},
      {"rename missing", PlatFileRename(Path("a").c_str(), Path("c").c_str()), 1},
      {"rename", PlatFileRename(Path("b").c_str(), Path("c").c_str()), 0},
      {"rename into missing folder", PlatFileRename(Path("c").c_str(), Path("nofolder/d").c_str()), 2},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
  EXPECT_FALSE(PlatFileExists(Path("b").c_str()));
  EXPECT_TRUE(PlatFileExists(Path("c").c_str()));
  // A rename never replaces a file that is there.
  Make("d", "4");
  // Refused with 2, and the checks below make sure that both files keep their place and contents.
  EXPECT_EQ(PlatFileRename(Path("c").c_str(), Path("d").c_str()), 2);
  EXPECT_TRUE(PlatFileExists(Path("c").c_str()));
  PlatFile* file = PlatFileOpenRead(Path("d").c_str(), false);
  ASSERT_NE(file, nullptr);
  char byte = 0;
  EXPECT_EQ(PlatFileRead(file, &byte, 1), 1);
  EXPECT_EQ(byte, '4');
  PlatFileClose(file);
}

TEST_F(PlatFileTest, ReplaceMovesOverAnExistingFileInOneStep) {
  // Returns the contents, up to 16 bytes, or an empty string if the file cannot be opened.
  const auto read = [this](const char* name) {
    PlatFile* file = PlatFileOpenRead(Path(name).c_str(), false);
    std::string bytes(16, 0);
    bytes.resize(file ? size_t(PlatFileRead(file, bytes.data(), bytes.size())) : 0);
    if (file) PlatFileClose(file);
    return bytes;
  };
  Make("new", "new");
  Make("old", "old");
  fs::create_directories(folder_ / "sub");
  struct Case {
    const char* what;
    int result;
    int expected;
  };
  // These calls also run in order as the table is built. The first moves "new" over "old", so the
  // second finds no source; the fifth moves that same file on to "moved", which is why "moved"
  // holds the text "new" at the end. A folder as the target gives 2, while a missing target folder
  // gives 3.
  const Case cases[] = {
      {"over an existing file", PlatFileReplace(Path("new").c_str(), Path("old").c_str()), 0},
      {"source missing", PlatFileReplace(Path("new").c_str(), Path("other").c_str()), 1},
      {"onto a folder", PlatFileReplace(Path("old").c_str(), Path("sub").c_str()), 2},
      {"into a missing folder", PlatFileReplace(Path("old").c_str(), Path("nofolder/x").c_str()), 3},
      {"onto a free name", PlatFileReplace(Path("old").c_str(), Path("moved").c_str()), 0},
      {"no name", PlatFileReplace(Path("moved").c_str(), ""), 3},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
  EXPECT_FALSE(PlatFileExists(Path("new").c_str()));
  EXPECT_FALSE(PlatFileExists(Path("old").c_str()));
  EXPECT_EQ(read("moved"), "new");
}

// A target without write permission stays as it is, and so does the file
// that was to replace it: on POSIX also for root, whom the system would
// let write it. Nor is it given a second name to outlive a replace.
TEST_F(PlatFileTest, AWriteProtectedTargetIsNeitherReplacedNorKept) {
  const auto read = [this](const char* name) {
    PlatFile* file = PlatFileOpenRead(Path(name).c_str(), false);
    std::string bytes(16, 0);
    bytes.resize(file ? size_t(PlatFileRead(file, bytes.data(), bytes.size())) : 0);
    if (file) PlatFileClose(file);
    return bytes;
  };
  // Clears or restores all three write bits and leaves the read bits alone, so the contents of a
  // protected file can still be checked.
  const auto protect = [this](const char* name, bool on) {
    const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(folder_ / name, write, on ? fs::perm_options::remove : fs::perm_options::add);
  };
  Make("new", "new");
  Make("kept", "kept");
  Make("source", "source");
  Make("open", "open");
  protect("kept", true);
  protect("source", true);
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    int expected;
  };
  // A missing source is reported as 1 even when the target is protected too. The last row shows
  // that only the target's permission matters: a protected source may still be moved.
  const Case cases[] = {
      {"onto a write-protected file", "new", "kept", 2},
      {"source missing, onto a write-protected file", "missing", "kept", 1},
      {"a write-protected source onto a file", "source", "open", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlatFileReplace(Path(c.from).c_str(), Path(c.to).c_str()), c.expected) << c.what;
  }
  EXPECT_EQ(read("kept"), "kept");
  EXPECT_EQ(read("new"), "new");
  EXPECT_EQ(read("open"), "source");
  EXPECT_FALSE(PlatFileExists(Path("source").c_str()));
  // Keeping a protected file is refused as well, and no second name may be left behind.
  EXPECT_EQ(PlatFileKeep(Path("kept").c_str(), Path("kept.keep").c_str()), 2);
  EXPECT_FALSE(PlatFileExists(Path("kept.keep").c_str()));
  // Writable again, the same file is replaced.
  protect("kept", false);
  EXPECT_EQ(PlatFileReplace(Path("new").c_str(), Path("kept").c_str()), 0);
  EXPECT_EQ(read("kept"), "new");
  // This is the former "source", which brought its missing write permission along. It is made
  // writable again because Windows does not delete read-only files, and TearDown has to remove the
  // folder.
  protect("open", false);
}

TEST_F(PlatFileTest, KeepGivesAFileASecondNameThatOutlivesAReplace) {
  Make("a", "first");
  EXPECT_EQ(PlatFileKeep(Path("a").c_str(), Path("a.keep").c_str()), 0);
  Make("b", "second");
  // After this "a" names the file that was "b", while "a.keep" still leads to the earlier
  // contents, the five bytes of "first".
  ASSERT_EQ(PlatFileReplace(Path("b").c_str(), Path("a").c_str()), 0);
  PlatFile* file = PlatFileOpenRead(Path("a.keep").c_str(), false);
  ASSERT_NE(file, nullptr);
  char bytes[8] = {};
  EXPECT_EQ(PlatFileRead(file, bytes, sizeof bytes), 5);
  EXPECT_EQ(std::string(bytes, 5), "first");
  PlatFileClose(file);
  fs::create_directories(folder_ / "sub");
  // A keep name already in use is refused, so an earlier kept file is not overwritten.
  EXPECT_EQ(PlatFileKeep(Path("a").c_str(), Path("a.keep").c_str()), 2) << "keep exists";
  EXPECT_EQ(PlatFileKeep(Path("missing").c_str(), Path("m.keep").c_str()), 1);
  EXPECT_EQ(PlatFileKeep(Path("sub").c_str(), Path("sub.keep").c_str()), 2);
  EXPECT_FALSE(PlatFileExists(Path("m.keep").c_str()));
  EXPECT_FALSE(fs::exists(folder_ / "sub.keep"));
}

TEST_F(PlatFileTest, FolderNamesListEveryEntryOnce) {
  Make("a", "1");
  Make("b.tmp", "2");
  fs::create_directories(folder_ / "sub");
  // A multiset, because a plain set would hide an entry that was reported twice.
  std::multiset<std::string> names;
  const auto see = [](void* context, const char* name) {
    // The name is copied into a string at once, so the test does not depend on how long the
    // pointer stays valid.
    static_cast<std::multiset<std::string>*>(context)->insert(name);
  };
  EXPECT_TRUE(PlatFolderNames(folder_.string().c_str(), see, &names));
  // Names come without their folder and include subfolders, but "." and ".." must not appear.
  EXPECT_EQ(names, (std::multiset<std::string>{"a", "b.tmp", "sub"}));
  names.clear();
  // An empty folder is a success with no names, unlike a missing folder, which returns false.
  EXPECT_TRUE(PlatFolderNames((folder_ / "sub").string().c_str(), see, &names));
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(PlatFolderNames(Path("nofolder").c_str(), see, &names));
}

// ---------------------------------------------------------------- profile

class PlatProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tag matters most on Windows, where the fixture sets up no private folder, so parallel
    // runs could otherwise meet in the same section.
    section_ = "Plat Test Section " + ProcessTag();
    // Points into section_, so that string must not be changed while the fixture is in use.
    kSection = section_.c_str();
#ifndef _WIN32
    // Our own INI file goes to a private folder for the test.
    folder_ = fs::temp_directory_path() / ("plat_profile_" + ProcessTag());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // The values are copied before setenv is called, since the pointers from getenv may not
    // survive it. An empty optional records that the variable was not set at all, which TearDown
    // restores with unsetenv.
    savedXdg_ = xdg ? std::optional<std::string>(xdg) : std::nullopt;
    savedHome_ = home ? std::optional<std::string>(home) : std::nullopt;
    setenv("XDG_CONFIG_HOME", (folder_ / "xdg").string().c_str(), 1);
    setenv("HOME", (folder_ / "home").string().c_str(), 1);
#endif
    // A null key deletes the whole section, so each test starts without entries. On POSIX this
    // must come after the variables are redirected, or it would act on the user's own file.
    PlatProfileWriteString(kSection, nullptr, nullptr);
  }
  void TearDown() override {
    // Runs before the variables are put back, so the deletion still goes to the private folder.
    PlatProfileWriteString(kSection, nullptr, nullptr);
#ifndef _WIN32
    if (savedXdg_) {
      setenv("XDG_CONFIG_HOME", savedXdg_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    if (savedHome_) {
      setenv("HOME", savedHome_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
#endif
  }
  // The section name in other letter cases.
  std::string Cased(bool upper) const {
    std::string name = section_;
    for (char& c : name) c = upper ? char(std::toupper(c)) : char(std::tolower(c));
    return name;
  }
  // Also checks on each call that the returned length leaves out the terminator.
  std::string Get(const char* key, const char* fallback = "none") const {
    char buffer[256];
    const uint32_t length = PlatProfileGetString(kSection, key, fallback, buffer, sizeof buffer);
    EXPECT_EQ(length, std::strlen(buffer));
    return buffer;
  }
  std::string section_;
  const char* kSection = nullptr;
#ifndef _WIN32
  fs::path folder_;
  std::optional<std::string> savedXdg_, savedHome_;
#endif
};

TEST_F(PlatProfileTest, RoundTripCaseBlindDeleteAndFallback) {
  EXPECT_EQ(Get("Alpha"), "none");
  ASSERT_TRUE(PlatProfileWriteString(kSection, "Alpha", "one two"));
  // Written under the lower-case section name and read back below under the original one, so both
  // must lead to the same section.
  ASSERT_TRUE(PlatProfileWriteString(Cased(false).c_str(), "Beta", "2"));
  EXPECT_EQ(Get("Alpha"), "one two");
  EXPECT_EQ(Get("ALPHA"), "one two");
  char buffer[16];
  EXPECT_EQ(PlatProfileGetString(Cased(true).c_str(), "alpha", "", buffer, sizeof buffer), 7u);
  // Too small a buffer: truncated and terminated, the count copied.
  EXPECT_EQ(PlatProfileGetString(kSection, "Alpha", "", buffer, 4), 3u);
  // A buffer of 4 holds three characters and the terminator, so "one two" is cut to "one" and the
  // result is 3.
  EXPECT_STREQ(buffer, "one");
  // Overwriting keeps one entry.
  ASSERT_TRUE(PlatProfileWriteString(kSection, "alpha", "uno"));
  EXPECT_EQ(Get("Alpha"), "uno");
  EXPECT_EQ(Get("Beta"), "2");
  // A null value deletes the key only.
  ASSERT_TRUE(PlatProfileWriteString(kSection, "ALPHA", nullptr));
  EXPECT_EQ(Get("Alpha"), "none");
  // A null fallback acts as an empty one.
  EXPECT_EQ(Get("Alpha", nullptr), "");
  EXPECT_EQ(Get("Beta"), "2");
  // A null key deletes the section.
  ASSERT_TRUE(PlatProfileWriteString(kSection, nullptr, nullptr));
  EXPECT_EQ(Get("Beta"), "none");
}

TEST_F(PlatProfileTest, IntegersAndValueCleaning) {
  struct Case {
    const char* value;
    int32_t expected;
  };
  // A number is read up to the first character that does not belong to it, so "12abc" gives 12.
  // "abc" gives 0 and not the fallback 99, because the key exists; the fallback is only for a
  // missing key or section.
  const Case cases[] = {{"42", 42}, {"-7", -7}, {"12abc", 12}, {"abc", 0}, {"0", 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(PlatProfileWriteString(kSection, "Number", c.value));
    EXPECT_EQ(PlatProfileGetInt(kSection, "number", 99), c.expected) << c.value;
  }
  EXPECT_EQ(PlatProfileGetInt(kSection, "Missing", 99), 99);
  EXPECT_EQ(PlatProfileGetInt("Plat No Such Section", "Number", -3), -3);
  // Quotes around a value are dropped when it is read.
  ASSERT_TRUE(PlatProfileWriteString(kSection, "Quoted", "\"a b\""));
  EXPECT_EQ(Get("Quoted"), "a b");
  // A fallback loses its trailing blanks.
  EXPECT_EQ(Get("Missing", "fall  "), "fall");
}

TEST_F(PlatProfileTest, KeyListing) {
  ASSERT_TRUE(PlatProfileWriteString(kSection, "One", "1"));
  ASSERT_TRUE(PlatProfileWriteString(kSection, "Two", "2"));
  char buffer[64];
  // A null key asks for the names of all keys, each followed by a zero: "One" and "Two" take 4 + 4
  // = 8 bytes.
  const uint32_t length = PlatProfileGetString(kSection, nullptr, "", buffer, sizeof buffer);
  ASSERT_EQ(length, 8u);
  // Compares 9 bytes, so it includes the extra zero that ends the list but is not counted in the
  // length. The literal needs an explicit size because of the zeros inside it.
  EXPECT_EQ(std::string(buffer, length + 1), std::string("One\0Two\0\0", 9));
}

#ifndef _WIN32
TEST_F(PlatProfileTest, PosixFileLivesInTheConfigurationFolder) {
  ASSERT_TRUE(PlatProfileWriteString(kSection, "Key", "Value"));
  const fs::path ini = folder_ / "xdg" / "zelvideo" / "win.ini";
  ASSERT_TRUE(fs::exists(ini));
  // No temporary file is left behind by the atomic rewrite.
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(ini.parent_path())) (void)entry, ++entries;
  // Only win.ini itself may be in the folder.
  EXPECT_EQ(entries, 1);

  // Without XDG_CONFIG_HOME the file is under HOME; lines we do not know
  // (comments, other sections) survive a rewrite.
  unsetenv("XDG_CONFIG_HOME");
  const fs::path homeIni = folder_ / "home" / ".config" / "zelvideo" / "win.ini";
  // The test writes this file directly, and opening for writing does not create folders.
  fs::create_directories(homeIni.parent_path());
  {
    PlatFile* file = PlatFileOpenWrite(homeIni.string().c_str());
    // The text mixes CRLF line ends, a lower-case section name, blanks around the entry and a
    // quoted value, all of which the reader has to cope with to find "kept".
    const std::string text = "; note\r\n[Other]\r\nx = 1\r\n[" + Cased(false) +
                             "]\r\n  Key = \"kept\"  \r\n";
    PlatFileWrite(file, text.data(), text.size());
    PlatFileClose(file);
  }
  EXPECT_EQ(Get("key"), "kept");
  // This write rewrites the file; the checks after it make sure that the other section, the
  // existing key and the leading comment are still there.
  ASSERT_TRUE(PlatProfileWriteString(kSection, "Added", "yes"));
  char buffer[16];
  EXPECT_EQ(PlatProfileGetString("other", "X", "", buffer, sizeof buffer), 1u);
  EXPECT_EQ(Get("KEY"), "kept");
  EXPECT_EQ(Get("Added"), "yes");
  PlatFile* file = PlatFileOpenRead(homeIni.string().c_str(), false);
  std::string text(size_t(PlatFileSize(file)), '\0');
  PlatFileRead(file, text.data(), text.size());
  PlatFileClose(file);
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // comment is still the first thing in the file.
  EXPECT_EQ(text.rfind("; note", 0), 0u);
}
#endif

}  // namespace
