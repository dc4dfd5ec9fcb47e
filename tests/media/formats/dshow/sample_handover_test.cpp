// The one-sample hand-over between a streaming thread and the caller:
// order and tags, every way a waiting streamer is released, a take that
// ends, times out or is stopped by its watch, and a streamer racing
// discard on and off without ever being left waiting.
// zel-test: threads
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "media/formats/dshow/sample_handover.h"
#include "platform/zel_platform.h"

namespace {

using Result = SampleHandover::TakeResult;

// A streamer thread that offers samples 1..count (tag = sample * 10) and
// records which ones the caller took.
struct Streamer {
  SampleHandover* handover = nullptr;
  uint32_t count = 0;
  std::atomic<uint32_t> offered{0};
  std::atomic<uint32_t> taken{0};
  std::atomic<uint32_t> dropped{0};
  std::atomic<bool> done{false};
  PlatThread* thread = nullptr;

  static uint32_t Run(void* context) {
    Streamer* s = static_cast<Streamer*>(context);
    for (uint32_t i = 1; i <= s->count; ++i) {
      s->offered.store(i);
      if (s->handover->Offer(reinterpret_cast<void*>(uintptr_t(i)), i * 10)) s->taken.fetch_add(1);
      else s->dropped.fetch_add(1);
    }
    s->done.store(true);
    return 0;
  }
  void Start(SampleHandover* h, uint32_t n) {
    handover = h;
    count = n;
    thread = PlatThreadCreate(&Run, this, 0);
    ASSERT_NE(thread, nullptr);
    PlatThreadStart(thread);
  }
  void Join() {
    if (thread) PlatThreadJoin(thread);
    thread = nullptr;
  }
};

// Waits (bounded) until the condition holds.
template <typename Condition>
bool Eventually(Condition condition, uint32_t milliseconds = 5000) {
  const uint32_t start = PlatTickCount();
  while (!condition()) {
    if (PlatTickCount() - start > milliseconds) return false;
    PlatSleep(1);
  }
  return true;
}

uintptr_t Id(const SampleHandover::Taken& t) { return reinterpret_cast<uintptr_t>(t.sample); }

TEST(SampleHandover, OneSampleAtATimeInOrderWithItsTag) {
  SampleHandover h;
  ASSERT_TRUE(h.Usable());
  Streamer s;
  s.Start(&h, 50);
  for (uint32_t i = 1; i <= 50; ++i) {
    SampleHandover::Taken t{};
    ASSERT_EQ(h.Take(5000, nullptr, nullptr, &t), Result::Sample) << i;
    EXPECT_EQ(Id(t), i);
    EXPECT_EQ(t.tag, i * 10);
    // The streamer does not run ahead: it offers at most the next sample.
    EXPECT_LE(s.offered.load(), i + 1);
  }
  s.Join();
  EXPECT_EQ(s.taken.load(), 50u);
  EXPECT_EQ(s.dropped.load(), 0u);
}

// A streamer that waits for a caller who never comes is let go by each of
// these, and offers after it are dropped at once until it is undone.
TEST(SampleHandover, EveryCancelReleasesAWaitingStreamer) {
  struct Case {
    const char* label;
    void (*cancel)(SampleHandover&);
    void (*undo)(SampleHandover&);
  };
  const Case cases[] = {
      {"discard", [](SampleHandover& h) { h.SetDiscard(true); }, [](SampleHandover& h) { h.SetDiscard(false); }},
      {"flush", [](SampleHandover& h) { h.BeginFlush(); }, [](SampleHandover& h) { h.EndFlush(); }},
      {"stop", [](SampleHandover& h) { h.SetActive(false); }, [](SampleHandover& h) { h.SetActive(true); }},
  };
  for (const Case& c : cases) {
    SampleHandover h;
    // Undone at once, before the streamer even wakes: it still goes.
    Streamer s;
    s.Start(&h, 1);
    ASSERT_TRUE(Eventually([&] { return h.StreamerWaiting(); })) << c.label;
    c.cancel(h);
    c.undo(h);
    EXPECT_TRUE(Eventually([&] { return s.done.load(); })) << c.label;
    s.Join();
    EXPECT_FALSE(h.StreamerWaiting()) << c.label;
    EXPECT_EQ(s.dropped.load(), 1u) << c.label;
    // While it holds, offers are dropped at once.
    c.cancel(h);
    Streamer held;
    held.Start(&h, 3);
    EXPECT_TRUE(Eventually([&] { return held.done.load(); })) << c.label;
    held.Join();
    EXPECT_EQ(held.dropped.load(), 3u) << c.label;
    c.undo(h);
    Streamer again;
    again.Start(&h, 1);
    SampleHandover::Taken t{};
    EXPECT_EQ(h.Take(5000, nullptr, nullptr, &t), Result::Sample) << c.label;
    EXPECT_EQ(Id(t), 1u) << c.label;
    again.Join();
  }
}

TEST(SampleHandover, EndOfStreamWakesAWaitingTakeWithNothing) {
  SampleHandover h;
  std::atomic<int> result{-1};
  struct Ctx {
    SampleHandover* h;
    std::atomic<int>* result;
  } ctx{&h, &result};
  PlatThread* caller = PlatThreadCreate(
      [](void* p) -> uint32_t {
        Ctx* c = static_cast<Ctx*>(p);
        SampleHandover::Taken t{reinterpret_cast<void*>(1), 1};
        c->result->store(int(c->h->Take(60000, nullptr, nullptr, &t)));
        return t.sample == nullptr && t.tag == 0 ? 0 : 1;
      },
      &ctx, 0);
  PlatThreadStart(caller);
  PlatSleep(30);
  EXPECT_EQ(result.load(), -1);
  h.MarkEndOfStream();
  ASSERT_TRUE(Eventually([&] { return result.load() != -1; }));
  EXPECT_EQ(PlatThreadJoin(caller), 0u);
  EXPECT_EQ(result.load(), int(Result::Ended));
  // Once ended, a take answers at once; a flush starts the stream again.
  SampleHandover::Taken t{};
  EXPECT_EQ(h.Take(60000, nullptr, nullptr, &t), Result::Ended);
  h.BeginFlush();
  h.EndFlush();
  EXPECT_FALSE(h.EndOfStream());
}

TEST(SampleHandover, ATakeWithNoStreamerIsBounded) {
  SampleHandover h;
  SampleHandover::Taken t{};
  const uint32_t start = PlatTickCount();
  EXPECT_EQ(h.Take(100, nullptr, nullptr, &t), Result::TimedOut);
  const uint32_t took = PlatTickCount() - start;
  EXPECT_GE(took, 90u);
  EXPECT_LT(took, 3000u);
  // A watch that reports an error ends it long before the limit.
  int calls = 0;
  EXPECT_EQ(h.Take(60000, [](void* c) { return ++*static_cast<int*>(c) == 3; }, &calls, &t, 5), Result::Aborted);
  EXPECT_EQ(calls, 3);
  // Stopped: nothing can come.
  h.SetActive(false);
  EXPECT_EQ(h.Take(60000, nullptr, nullptr, &t), Result::Ended);
}

// A sample offered after the caller gave up is not lost: the next take
// gets it.
TEST(SampleHandover, ASampleAfterATimeOutGoesToTheNextTake) {
  SampleHandover h;
  SampleHandover::Taken t{};
  EXPECT_EQ(h.Take(10, nullptr, nullptr, &t), Result::TimedOut);
  Streamer s;
  s.Start(&h, 2);
  ASSERT_TRUE(Eventually([&] { return h.StreamerWaiting(); }));
  EXPECT_EQ(h.Take(5000, nullptr, nullptr, &t), Result::Sample);
  EXPECT_EQ(Id(t), 1u);
  EXPECT_EQ(h.Take(5000, nullptr, nullptr, &t), Result::Sample);
  EXPECT_EQ(Id(t), 2u);
  s.Join();
}

// The streamer races discard being switched on and off while the caller
// takes: every sample is either taken or dropped, none is taken twice, and
// the streamer always finishes.
TEST(SampleHandover, DiscardRacingTheStreamerNeverStrandsIt) {
  SampleHandover h;
  Streamer s;
  constexpr uint32_t kSamples = 3000;
  s.Start(&h, kSamples);
  std::vector<uint8_t> seen(kSamples + 1, 0);
  uint32_t takenHere = 0;
  uint32_t round = 0;
  while (!s.done.load()) {
    ++round;
    if (round % 7 == 0) {
      h.SetDiscard(true);
      if (round % 3 == 0) PlatYield();
      h.SetDiscard(false);
    }
    if (round % 11 == 0) {
      h.BeginFlush();
      h.EndFlush();
    }
    SampleHandover::Taken t{};
    if (h.Take(20, nullptr, nullptr, &t, 2) == Result::Sample) {
      ASSERT_LE(Id(t), kSamples);
      EXPECT_EQ(seen[Id(t)], 0) << Id(t);
      seen[Id(t)] = 1;
      ++takenHere;
    }
    ASSERT_LT(round, 1000000u);
  }
  s.Join();
  EXPECT_EQ(s.taken.load(), takenHere);
  EXPECT_EQ(s.taken.load() + s.dropped.load(), kSamples);
  EXPECT_GT(takenHere, 0u);
}

}  // namespace
