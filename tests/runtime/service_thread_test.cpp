// zel-test: threads
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "runtime/service_thread.h"
#include "runtime/service_thread_vexo.h"
#include "runtime/sound_track_feed.h"
#include "runtime/sound_track_output_test_seams.h"
#include "runtime/vexo_handle.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/vexo_test_writer.h"

namespace F = VexoOpenFlags;

namespace {

// A client with a scripted priority that records when it is served: like
// the sound client it answers "longest unserved first", and while
// `starving` is above 0 it answers as a reading client below half full.
struct Fake {
  ServiceClient c{};
  int id = 0;
  std::vector<int>* log = nullptr;  // pass-on-the-test-thread tests only
  uint32_t lastPass = 0;
  int starving = 0;
  std::atomic<uint32_t> asked{0};
  std::atomic<uint32_t> served{0};
};

uint32_t FakePriority(ServiceClient* c, uint32_t pass) {
  Fake* f = static_cast<Fake*>(c->Context);
  f->asked.fetch_add(1);
  if (f->starving > 0) return 0xFFFFFFFFu - 1;
  return f->lastPass == pass ? 0 : 0xFFFFFFFFu - f->lastPass;
}

void FakeWork(ServiceClient* c, uint32_t pass) {
  Fake* f = static_cast<Fake*>(c->Context);
  if (f->log) f->log->push_back(f->id);
  f->lastPass = pass;
  if (f->starving > 0) --f->starving;
  f->served.fetch_add(1);
}

void Prepare(Fake& f, int id, std::vector<int>* log, uint32_t lastPass = 0) {
  f.id = id;
  f.log = log;
  f.lastPass = lastPass;
  f.c.Priority = FakePriority;
  f.c.Work = FakeWork;
  f.c.Context = &f;
}

// A thread record whose passes the test runs itself: the thread stays
// gated, the state says running.
struct ManualThread {
  ManualThread() {
    t = ServiceThreadCreate(60);
    t->State = kServiceRunning;
    t->Pass = 100;
  }
  ~ManualThread() {
    for (Fake* f : fakes) ServiceThreadsUnregister(nullptr, t, &f->c, nullptr, 0);
    ServiceThreadStop(t);
  }
  void Add(Fake& f) {
    ASSERT_EQ(ServiceClientRegister(&t, 60, &f.c), 1);
    fakes.push_back(&f);
  }
  ServiceThread* t = nullptr;
  std::vector<Fake*> fakes;
};

TEST(ServiceThreadTest, CreationValueGivesPeriodAndPriority) {
  const uint32_t alive = ServiceThreadsAlive();
  const struct {
    int32_t n;
    uint32_t period;
    PlatThreadPriority priority;
  } rows[] = {{60, 16, PlatThreadPriority::Normal},
              {-13, 76, PlatThreadPriority::BelowNormal},
              {7, 142, PlatThreadPriority::Normal}};
  for (const auto& row : rows) {
    ServiceThread* t = ServiceThreadCreate(row.n);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Period, row.period);
    EXPECT_EQ(t->Priority, row.priority);
    EXPECT_EQ(t->State, kServiceCreated);
    EXPECT_EQ(t->Pass, 1u);
    EXPECT_EQ(ServiceThreadsAlive(), alive + 1);
    ServiceThreadStop(t);  // from created: never started, must not hang
  }
  EXPECT_EQ(ServiceThreadsAlive(), alive);
  EXPECT_EQ(ServiceThreadCreate(0), nullptr);
}

TEST(ServiceThreadTest, LongestUnservedFirstAndOncePerPass) {
  std::vector<int> log;
  Fake a, b, c;
  Prepare(a, 1, &log, 50);
  Prepare(b, 2, &log, 20);
  Prepare(c, 3, &log, 90);
  ManualThread m;
  m.Add(a);
  m.Add(b);
  m.Add(c);
  ServiceThreadPass(m.t);
  EXPECT_EQ(log, (std::vector<int>{2, 1, 3}));
  // Now all were served in the same pass: among equals the client met
  // later in the list (the older registration) goes first.
  log.clear();
  ServiceThreadPass(m.t);
  EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(m.t->Pass, 102u);
}

TEST(ServiceThreadTest, StarvingClientIsServedAgainWithinThePass) {
  std::vector<int> log;
  Fake a, b, c;
  Prepare(a, 1, &log, 50);
  Prepare(b, 2, &log, 10);
  Prepare(c, 3, &log, 60);
  c.starving = 3;
  ManualThread m;
  m.Add(a);
  m.Add(b);
  m.Add(c);
  ServiceThreadPass(m.t);
  EXPECT_EQ(log, (std::vector<int>{3, 3, 3, 2, 1}));
}

TEST(ServiceThreadTest, BusyClientIsSkippedUntilReleased) {
  std::vector<int> log;
  Fake a, b, c;
  Prepare(a, 1, &log, 50);
  Prepare(b, 2, &log, 10);  // would come first
  Prepare(c, 3, &log, 60);
  ManualThread m;
  m.Add(a);
  m.Add(b);
  m.Add(c);
  // Another thread holds b's mutex, as a caller inside a long decode would.
  struct Holder {
    PlatMutex* mutex;
    std::atomic<int> stage{0};
  } holder{b.c.Mutex};
  PlatThread* thread = PlatThreadCreate(
      [](void* context) -> uint32_t {
        auto* h = static_cast<Holder*>(context);
        PlatMutexLock(h->mutex);
        h->stage = 1;
        PlatSleep(40);
        PlatMutexUnlock(h->mutex);
        return 0;
      },
      &holder, 65536);
  ASSERT_NE(thread, nullptr);
  PlatThreadStart(thread);
  while (holder.stage.load() == 0) PlatSleep(1);
  ServiceThreadPass(m.t);
  PlatThreadJoin(thread);
  EXPECT_EQ(log, (std::vector<int>{1, 3, 2}));
  // b was asked again round after round while its mutex was busy.
  EXPECT_GT(b.asked.load(), 4u);
}

TEST(ServiceThreadTest, PassEndsWhenTheStateChanges) {
  std::vector<int> log;
  Fake a, b;
  Prepare(a, 1, &log, 5);
  Prepare(b, 2, &log, 6);
  a.starving = 1000000;
  ManualThread m;
  m.Add(a);
  m.Add(b);
  // The first service asks the thread to pause: the pass must end at the
  // next client although a still answers the highest priority.
  static ServiceThread* pausing;
  pausing = m.t;
  a.c.Work = [](ServiceClient* c, uint32_t pass) {
    FakeWork(c, pass);
    pausing->State = kServicePausing;
  };
  ServiceThreadPass(m.t);
  EXPECT_EQ(log, (std::vector<int>{1}));
  m.t->State = kServiceRunning;
}

// ------------------------------------------------------------ decoder clients

TEST(ServiceThreadTest, DecoderPriorities) {
  VexoHandle h{};
  h.Reader.IoClient.Context = &h;
  h.SoundClient.Context = &h;
  const struct {
    const char* name;
    uint32_t fill, usable, lastPass, pass;
    int32_t failed, suspended;
    uint32_t priority;
  } rows[] = {
      {"ring a tenth full", 100, 1000, 3, 9, 0, 0, 0xFFFFFFFFu - 10},
      {"empty ring", 0, 500000, 9, 9, 0, 0, 0xFFFFFFFFu},
      // Below half full the emptier ring comes first: 45 % and 49 % still
      // rank above every client that is half full or more.
      {"ring 45 % full", 450, 1000, 3, 9, 0, 0, 0xFFFFFFFFu - 45},
      {"ring just below half full", 499, 1000, 9, 9, 0, 0, 0xFFFFFFFFu - 49},
      {"half full", 500, 1000, 3, 9, 0, 0, 0x80000000u - 3},
      {"served this pass", 900, 1000, 9, 9, 0, 0, 0},
      // 60 MB: a 32-bit product would wrap and make the full ring look empty.
      {"full ring of 60 MB", 60u << 20, 60u << 20, 3, 9, 0, 0, 0x80000000u - 3},
      {"no ring", 0, 0, 4, 9, 0, 0, 0x80000000u - 4},
      {"failed reader", 0, 500000, 3, 9, 1, 0, 0},
      {"suspended reader", 0, 500000, 3, 9, 0, 1, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    h.Reader.Fill = row.fill;
    h.Reader.Usable = row.usable;
    h.Reader.ReadError = row.failed;
    h.Reader.Suspended = row.suspended;
    h.IoLastPass = row.lastPass;
    EXPECT_EQ(VexoIoPriority(&h.Reader.IoClient, row.pass), row.priority);
  }
  h.SoundLastPass = 3;
  EXPECT_EQ(VexoSoundPriority(&h.SoundClient, 5), 0xFFFFFFFFu - 3);
  EXPECT_EQ(VexoSoundPriority(&h.SoundClient, 3), 0u);

  static int fills;
  fills = 0;
  h.Reader.Ops.Fill = [](VexoReader*) -> int32_t { return ++fills; };
  VexoIoService(&h.Reader.IoClient, 12);
  EXPECT_EQ(fills, 1);
  EXPECT_EQ(h.IoLastPass, 12u);

  static int feeds;
  feeds = 0;
  static const VexoSoundTrackOps counting = {nullptr, nullptr, [](VexoHandle*) { ++feeds; }, nullptr};
  h.TrackOps = &counting;
  h.OpenTrackCount = 0;
  VexoSoundService(&h.SoundClient, 13);  // no tracks: nothing to feed
  h.OpenTrackCount = 1;
  VexoSoundService(&h.SoundClient, 14);
  EXPECT_EQ(feeds, 1);
  EXPECT_EQ(h.SoundLastPass, 14u);
}

// ------------------------------------------------------------ real threads

bool WaitFor(const std::atomic<uint32_t>& counter, uint32_t atLeast) {
  for (int k = 0; k < 5000; ++k) {
    if (counter.load() >= atLeast) return true;
    PlatSleep(1);
  }
  return false;
}

TEST(ServiceThreadTest, RunningThreadServesPausesAndStops) {
  const uint32_t alive = ServiceThreadsAlive();
  ServiceThread* slot = nullptr;
  Fake a, b;
  Prepare(a, 1, nullptr);
  Prepare(b, 2, nullptr);
  ASSERT_EQ(ServiceClientRegister(&slot, 60, &a.c), 1);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->State, kServiceRunning);
  ServiceThread* first = slot;
  ASSERT_EQ(ServiceClientRegister(&slot, 60, &b.c), 1);
  EXPECT_EQ(slot, first);
  EXPECT_EQ(slot->ClientCount, 2u);
  EXPECT_TRUE(WaitFor(a.served, 3));
  EXPECT_TRUE(WaitFor(b.served, 3));

  ServiceThreadsPause(slot, nullptr);
  EXPECT_EQ(slot->State, kServicePaused);
  const uint32_t during = a.served.load();
  PlatSleep(60);  // several periods: a paused thread serves nobody
  EXPECT_EQ(a.served.load(), during);
  ServiceThreadStart(slot);
  EXPECT_EQ(slot->State, kServiceRunning);
  EXPECT_TRUE(WaitFor(a.served, during + 2));

  EXPECT_EQ(ServiceThreadsUnregister(nullptr, slot, &a.c, nullptr, kServiceStopEmpty), 0u);
  EXPECT_EQ(a.c.Mutex, nullptr);
  EXPECT_EQ(slot->ClientCount, 1u);
  EXPECT_EQ(ServiceThreadsUnregister(nullptr, slot, &b.c, nullptr, kServiceStopEmpty), 1u);
  EXPECT_EQ(ServiceThreadsAlive(), alive);
}

TEST(ServiceThreadTest, PausedThreadStops) {
  ServiceThread* slot = nullptr;
  Fake a;
  Prepare(a, 1, nullptr);
  ASSERT_EQ(ServiceClientRegister(&slot, 60, &a.c), 1);
  EXPECT_TRUE(WaitFor(a.served, 1));
  ServiceThreadsPause(slot, nullptr);
  // Removing a client from a paused thread leaves it paused.
  Fake b;
  Prepare(b, 2, nullptr);
  ASSERT_EQ(ServiceClientRegister(&slot, 60, &b.c), 1);
  EXPECT_EQ(ServiceThreadsUnregister(nullptr, slot, &b.c, nullptr, kServiceStopEmpty), 0u);
  EXPECT_EQ(slot->State, kServicePaused);
  ServiceThreadsUnregister(nullptr, slot, &a.c, nullptr, 0);
  ServiceThreadStop(slot);
}

// Both threads with clients, one handle's pair removed at a time: each
// thread stops exactly when its own list runs empty.
TEST(ServiceThreadTest, UnregisterStopsExactlyTheEmptyThreads) {
  const uint32_t alive = ServiceThreadsAlive();
  struct Row {
    const char* name;
    int readers, sounds;  // clients of each thread; pairs are removed first
    std::vector<uint32_t> results;
  };
  const Row rows[] = {
      {"equal", 2, 2, {0, 3}},
      {"reading runs out first", 1, 2, {1, 2}},
      {"sound runs out first", 2, 1, {2, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ServiceThread* reading = nullptr;
    ServiceThread* sound = nullptr;
    std::vector<Fake> io(size_t(row.readers)), snd(size_t(row.sounds));
    for (int k = 0; k < row.readers; ++k) {
      Prepare(io[size_t(k)], k, nullptr);
      ASSERT_EQ(ServiceClientRegister(&reading, 60, &io[size_t(k)].c), 1);
    }
    for (int k = 0; k < row.sounds; ++k) {
      Prepare(snd[size_t(k)], 10 + k, nullptr);
      ASSERT_EQ(ServiceClientRegister(&sound, -13, &snd[size_t(k)].c), 1);
    }
    EXPECT_TRUE(WaitFor(io[0].served, 1));
    EXPECT_EQ(ServiceThreadsAlive(), alive + 2);
    const int steps = std::max(row.readers, row.sounds);
    for (int k = 0; k < steps; ++k) {
      ServiceClient* i = k < row.readers ? &io[size_t(k)].c : nullptr;
      ServiceClient* s = k < row.sounds ? &snd[size_t(k)].c : nullptr;
      const uint32_t result = ServiceThreadsUnregister(sound, reading, i, s, kServiceStopEmpty);
      EXPECT_EQ(result, row.results[size_t(k)]) << k;
      if (result & 1) reading = nullptr;
      if (result & 2) sound = nullptr;
    }
    EXPECT_EQ(reading, nullptr);
    EXPECT_EQ(sound, nullptr);
    EXPECT_EQ(ServiceThreadsAlive(), alive);
  }
  // Without the flag nothing is stopped.
  ServiceThread* reading = nullptr;
  ServiceThread* sound = nullptr;
  Fake i, s;
  Prepare(i, 1, nullptr);
  Prepare(s, 2, nullptr);
  ASSERT_EQ(ServiceClientRegister(&reading, 60, &i.c), 1);
  ASSERT_EQ(ServiceClientRegister(&sound, -13, &s.c), 1);
  EXPECT_EQ(ServiceThreadsUnregister(sound, reading, &i.c, &s.c, 0), 0u);
  EXPECT_EQ(reading->State, kServiceRunning);
  EXPECT_EQ(sound->State, kServiceRunning);
  ServiceThreadStop(reading);
  ServiceThreadStop(sound);
  EXPECT_EQ(ServiceThreadsAlive(), alive);
}

// ------------------------------------------------------------ with handles

std::atomic<bool> gTracksOpen{true};
std::atomic<uint32_t> gFeeds{0};

std::vector<uint8_t> FrameOf(const std::vector<uint8_t>& file, uint32_t frame) {
  const uint32_t tracks = VexoTestGet32(file, 40);
  const uint64_t index = VexoIndexOffsetInFile(tracks);
  const uint32_t a = VexoIndexOffset(VexoTestGet32(file, index + 4 * (frame - 1)));
  const uint32_t b = VexoIndexOffset(VexoTestGet32(file, index + 4 * frame));
  return {file.begin() + a, file.begin() + b};
}

// Handles opened and closed in random order: the reading thread exists
// exactly while a handle reads through a ring with a thread, the sound
// thread while a handle has open tracks, and no thread is left behind.
// Frames loaded meanwhile come out whole while the reading thread fills.
TEST(ServiceThreadTest, RandomOpenAndCloseKeepsThreadsExactlyWhileNeeded) {
  const uint64_t liveBefore = MemGetStats().liveBlocks;
  const uint32_t alive = ServiceThreadsAlive();
  ASSERT_EQ(VexoIoThread, nullptr);
  ASSERT_EQ(VexoSoundThread, nullptr);
  ScratchFolder dir;
  std::vector<std::vector<uint8_t>> files;
  std::vector<std::string> names;
  for (uint32_t kind = 0; kind < 3; ++kind) {
    VexoTestFile f;
    f.RateNum = kind == 2 ? 30 : 2;
    f.Tracks = {{1000, 22050 | kVexoTrackFft | kVexoTrack16Bit, 0}};
    const uint32_t frames = kind == 1 ? 6 : 70;  // kind 1 is small: preloaded
    for (uint32_t k = 0; k < frames; ++k)
      f.Frames.push_back(VexoTestMakeFrame(f, kind == 2 ? 3000 + 37 * k : 9000 + 11 * k, uint8_t(k), k % 5 == 0));
    files.push_back(VexoTestBuild(f));
    names.push_back(dir.Path("f" + std::to_string(kind) + ".vxo"));
    ASSERT_TRUE(VexoTestWriteFile(names.back(), files.back()));
  }
  // Tracks that open as gTracksOpen says and only count their feeds.
  static const VexoSoundTrackOps countedTracks = {
      [](VexoHandle*, uint32_t, uint32_t) -> int32_t { return gTracksOpen.load() ? 1 : 0; },
      [](VexoHandle*, uint32_t) {},
      [](VexoHandle* h) {
        EXPECT_NE(h->OpenTrackCount, 0u);
        gFeeds.fetch_add(1);
      },
      VexoSoundSwitch};
  const ScopedSeam tracks(VexoSetSoundTrackOpsForTest, &countedTracks);

  struct Open {
    VexoHandle* h;
    size_t file;
  };
  std::vector<Open> open;
  std::mt19937 rng(2024);
  auto check = [&] {
    bool io = false, sound = false;
    for (const Open& o : open) {
      const bool reads = !o.h->MemoryFrames && !(o.h->OpenFlags & F::NoReadThread);
      EXPECT_EQ(o.h->Reader.IoClient.Mutex != nullptr, reads);
      io = io || reads;
      sound = sound || o.h->OpenTrackCount > 0;
    }
    EXPECT_EQ(VexoIoThread != nullptr, io);
    EXPECT_EQ(VexoSoundThread != nullptr, sound);
    EXPECT_EQ(ServiceThreadsAlive(), alive + (io ? 1 : 0) + (sound ? 1 : 0));
  };
  for (int step = 0; step < 160 && !HasFailure(); ++step) {
    const bool opening = open.empty() || (open.size() < 8 && rng() % 2 == 0);
    if (opening) {
      const size_t file = rng() % files.size();
      gTracksOpen = rng() % 2 == 0;
      const uint32_t flags = rng() % 3 == 0 ? F::NoReadThread : 0;
      VexoHandle* h = VexoOpen(names[file].c_str(), flags);
      ASSERT_NE(h, nullptr) << VexoErrorText;
      EXPECT_EQ(h->OpenTrackCount, gTracksOpen.load() ? 1u : 0u);
      open.push_back({h, file});
    } else {
      const size_t k = rng() % open.size();
      VexoClose(open[k].h);
      open.erase(open.begin() + std::ptrdiff_t(k));
    }
    check();
    for (const Open& o : open) {
      const uint32_t n = 1 + rng() % o.h->Frames;
      VexoLoadFrame(n, o.h);
      ASSERT_EQ(o.h->ReadFailed, 0);
      ASSERT_EQ(std::vector<uint8_t>(o.h->FrameData, o.h->FrameData + o.h->FrameSize), FrameOf(files[o.file], n));
    }
  }
  while (!open.empty()) {
    VexoClose(open.back().h);
    open.pop_back();
    check();
  }
  EXPECT_EQ(VexoIoThread, nullptr);
  EXPECT_EQ(VexoSoundThread, nullptr);
  EXPECT_EQ(ServiceThreadsAlive(), alive);
  EXPECT_EQ(MemGetStats().liveBlocks, liveBefore);
}

// A handle read in order, frame after frame, gets its bytes from the ring
// that the reading thread fills.
TEST(ServiceThreadTest, ReadingThreadFillsTheRing) {
  ScratchFolder dir;
  VexoTestFile f = VexoTestSimpleFile(120, 6000);
  f.RateNum = 25;  // about 150 KB a second: a two-granule ring
  const std::vector<uint8_t> bytes = VexoTestBuild(f);
  const std::string name = dir.Path("r.vxo");
  ASSERT_TRUE(VexoTestWriteFile(name, bytes));
  VexoHandle* h = VexoOpen(name.c_str(), F::NoFill);
  ASSERT_NE(h, nullptr) << VexoErrorText;
  ASSERT_EQ(h->MemoryFrames, nullptr);
  ASSERT_NE(VexoIoThread, nullptr);
  // Without fill steps of its own the ring fills from the thread alone.
  for (int k = 0; k < 5000 && h->Reader.Fill < h->Reader.RingSize / 2; ++k) PlatSleep(1);
  EXPECT_GE(h->Reader.Fill, h->Reader.RingSize / 2);
  for (uint32_t n = 2; n <= h->Frames; ++n) {
    VexoLoadFrame(n, h);
    ASSERT_EQ(std::vector<uint8_t>(h->FrameData, h->FrameData + h->FrameSize), FrameOf(bytes, n)) << n;
  }
  EXPECT_EQ(h->ReadFailed, 0);
  EXPECT_GT(h->Reader.PeakFill, 0u);
  VexoClose(h);
  EXPECT_EQ(VexoIoThread, nullptr);
}

}  // namespace
