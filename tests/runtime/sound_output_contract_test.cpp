// Both sound outputs against fake devices: the promises every output makes
// to the sound feeding (pre-fill, start, pause, off and on, ran dry, pan),
// then each output's own rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "runtime/sound_dsound.h"
#include "runtime/sound_dsound_test_seams.h"
#include "runtime/sound_output_select.h"
#include "runtime/sound_output_select_test_seams.h"
#include "runtime/sound_waveout.h"
#include "runtime/vexo_handle.h"

namespace {

constexpr uint8_t kSound = 0x5A;  // what the tests submit; silence is 0 or 128

// ------------------------------------------------------------ fake waveOut
struct FakeWaveHeader {
  uint8_t* Data;
  uint32_t Length, Full;
  int Done, Prepared;
};

// Models a device that finishes whole buffers in the order they were written. The output under
// test reaches it through the plain functions of kFakeWave, and a test moves its time by hand with
// WaveAdvance.
struct FakeWaveDevice {
  bool Open = false, Paused = false, FailOpen = false;
  uint32_t BytesPerSecond = 0;
  std::deque<FakeWaveHeader*> Queue;
  std::vector<uint32_t> Written;  // lengths given to each write
  uint64_t Heard = 0;
  // Bytes the elapsed time has paid for but that have not yet completed the buffer at the front of
  // the queue.
  double Budget = 0;
  uint32_t Volume = 0xFFFFFFFF;
  int Violations = 0;  // writes of a buffer that was still queued
};
// The device functions are plain function pointers with no fixture argument, so this global tells
// them which fake to act on. A fixture sets it before any open.
FakeWaveDevice* Wave;

int32_t WOpen(void** device, uint32_t rate, uint32_t bits, uint32_t channels) {
  if (Wave->FailOpen) return 0;
  Wave->Open = true;
  Wave->Paused = false;
  // Playing speed in bytes: 22050 Hz, 16 bits, 2 channels gives 22050 * 16 / 8 * 2 = 88200.
  Wave->BytesPerSecond = rate * bits / 8 * channels;
  *device = Wave;
  return 1;
}
void WClose(void*) { Wave->Open = false; }
void WInit(void* h, uint8_t* data, uint32_t bytes) {
  auto* hdr = static_cast<FakeWaveHeader*>(h);
  *hdr = {data, bytes, bytes, 0, 0};
}
// A prepared buffer counts as done at once. WIsDone reads that flag, so a buffer that was never
// written looks free and can be offered for the pre-fill.
void WPrepare(void*, void* h, uint32_t bytes) {
  auto* hdr = static_cast<FakeWaveHeader*>(h);
  hdr->Length = bytes;
  hdr->Prepared = 1;
  hdr->Done = 1;
}
void WUnprepare(void*, void* h, uint32_t) { static_cast<FakeWaveHeader*>(h)->Prepared = 0; }
int32_t WIsDone(const void* h) { return static_cast<const FakeWaveHeader*>(h)->Done; }
// The length given here replaces the prepared one, so a short piece plays for its own length
// rather than the buffer's. Writing a header that is still queued is counted, not refused; a test
// reads Violations afterwards.
void WWrite(void*, void* h, uint32_t bytes) {
  auto* hdr = static_cast<FakeWaveHeader*>(h);
  if (std::find(Wave->Queue.begin(), Wave->Queue.end(), hdr) != Wave->Queue.end()) ++Wave->Violations;
  hdr->Length = bytes;
  hdr->Done = 0;
  Wave->Queue.push_back(hdr);
  Wave->Written.push_back(bytes);
}
// Hands every queued buffer back as done without adding to Heard, so sound dropped by a reset is
// not mistaken for sound that was played.
void WReset(void*) {
  for (auto* h : Wave->Queue) h->Done = 1;
  Wave->Queue.clear();
}
void WPause(void*) { Wave->Paused = true; }
void WRestart(void*) { Wave->Paused = false; }
void WSetVolume(void*, uint32_t v) { Wave->Volume = v; }

const WaveOutDeviceOps kFakeWave = {sizeof(FakeWaveHeader), WOpen,  WClose, WInit,    WPrepare,  WUnprepare,
                                    WIsDone,               WWrite, WReset, WPause,   WRestart,  WSetVolume};

// Turns time into finished buffers. At 88200 bytes per second a 10 ms step earns 882 bytes, so a
// 5536-byte buffer is done in the seventh step (6174 earned) and 638 bytes carry over to the next.
// A closed or paused device earns nothing.
void WaveAdvance(uint32_t ms) {
  if (!Wave->Open || Wave->Paused) return;
  Wave->Budget += double(Wave->BytesPerSecond) * ms / 1000.0;
  while (!Wave->Queue.empty() && Wave->Budget >= Wave->Queue.front()->Length) {
    FakeWaveHeader* h = Wave->Queue.front();
    Wave->Budget -= h->Length;
    // Counts just the bytes the tests submitted, and does so when the buffer ends. Padding and
    // silence do not show up in Heard, and a half-played buffer does not count yet.
    Wave->Heard += uint64_t(std::count(h->Data, h->Data + h->Length, kSound));
    h->Done = 1;
    Wave->Queue.pop_front();
  }
  // An idle device must not save up time, or the next buffer written would finish the moment time
  // moved.
  if (Wave->Queue.empty()) Wave->Budget = 0;
}

// -------------------------------------------------------- fake DirectSound
struct FakeDsBuffer {
  bool Primary = false, Playing = false;
  void* Owner = nullptr;
  std::vector<uint8_t> Mem;
  uint32_t BytesPerSecond = 0, FrameBytes = 1;
  double Play = 0;  // bytes since position 0, unwrapped
  int32_t Pan = 0, Volume = 0;
  uint32_t Frequency = 0;
  bool Locked = false;
};

// Models the sound system with its clock, its objects and its buffers. The bool switches make
// single device calls fail or misbehave; the counters let a test check ownership and release
// order.
struct FakeDs {
  uint32_t Now = 1000;
  bool HasCreate = true, FailCreate = false, FailSecondary = false, PriorityOk = true;
  bool LostForever = false, CursorsJump = false, NeverStops = false;
  int ObjectsCreated = 0, ObjectsAlive = 0, PrimariesCreated = 0, Violations = 0;
  std::vector<std::unique_ptr<FakeDsBuffer>> Buffers;
  std::vector<void*> LiveObjects;
  uint64_t Heard = 0;
  int CursorCalls = 0;
};
FakeDs* Ds;
// Only the addresses matter: each created object is represented by a different element, which
// DReleaseObject and DReleaseBuffer look up among the live ones.
int ObjectTag[64];

FakeDsBuffer* B(void* b) { return static_cast<FakeDsBuffer*>(b); }
bool Alive(void* object) {
  return std::find(Ds->LiveObjects.begin(), Ds->LiveObjects.end(), object) != Ds->LiveObjects.end();
}

// Moves the clock and each playing secondary buffer together. The ring keeps looping over whatever
// it holds, so old sound that was not overwritten is heard again, as on a real looping buffer.
void DsAdvance(uint32_t ms) {
  Ds->Now += ms;
  for (auto& b : Ds->Buffers) {
    if (!b->Playing || b->Primary || b->Mem.empty()) continue;
    const double from = b->Play;
    b->Play += double(b->BytesPerSecond) * ms / 1000.0;
    // Both ends are cut to whole bytes, so fractions are neither lost nor counted twice. At 88200
    // bytes per second, 1 ms steps of 88.2 bytes count 88, 88, 88, 88, then 89: 441 after 5 ms.
    for (uint64_t k = uint64_t(from); k < uint64_t(b->Play); ++k)
      if (b->Mem[k % b->Mem.size()] == kSound) ++Ds->Heard;
  }
}

int32_t DLoad() { return Ds->HasCreate; }
void* DCreate() {
  if (Ds->FailCreate) return nullptr;
  ++Ds->ObjectsCreated;
  ++Ds->ObjectsAlive;
  void* o = &ObjectTag[Ds->ObjectsCreated % 64];
  Ds->LiveObjects.push_back(o);
  return o;
}
// Releasing an object that is not live, be it a second time or one the caller supplied, counts as
// a violation and also takes ObjectsAlive below its true number.
void DReleaseObject(void* o) {
  if (!Alive(o)) ++Ds->Violations;
  Ds->LiveObjects.erase(std::remove(Ds->LiveObjects.begin(), Ds->LiveObjects.end(), o), Ds->LiveObjects.end());
  --Ds->ObjectsAlive;
}
void* DOwner() { return nullptr; }
int32_t DPriority(void*, void*) { return Ds->PriorityOk; }
// A primary buffer gets no Mem, so DsAdvance passes it by and it adds nothing to Heard. It records
// its owner for the release-order check.
void* DPrimary(void* o, const DSoundFormat*) {
  ++Ds->PrimariesCreated;
  Ds->Buffers.push_back(std::make_unique<FakeDsBuffer>());
  Ds->Buffers.back()->Primary = true;
  Ds->Buffers.back()->Owner = o;
  Ds->Buffers.back()->Playing = true;
  return Ds->Buffers.back().get();
}
void* DSecondary(void* o, const DSoundFormat* f, uint32_t bytes) {
  if (Ds->FailSecondary) return nullptr;
  auto b = std::make_unique<FakeDsBuffer>();
  b->Owner = o;
  // Filled with a value that is neither silence nor kSound, so bytes the output left unwritten are
  // not counted as heard.
  b->Mem.assign(bytes, 0x33);
  b->FrameBytes = f->Bits / 8 * f->Channels;
  b->BytesPerSecond = f->Rate * b->FrameBytes;
  Ds->Buffers.push_back(std::move(b));
  return Ds->Buffers.back().get();
}
void DReleaseBuffer(void* b) {
  // A buffer must go before the object that made it.
  if (!Alive(B(b)->Owner)) ++Ds->Violations;
  B(b)->Mem.clear();
  B(b)->Playing = false;
  B(b)->Owner = nullptr;
}
// Gives the locked range in up to two parts, as a ring needs. With 106496 bytes, a lock of 1000 at
// 106000 yields 496 bytes there and 504 at the start; without a wrap the second pointer is null. A
// second lock before the unlock, an empty range or one larger than the buffer fails.
int32_t DLock(void* b, uint32_t pos, uint32_t bytes, void** p1, uint32_t* n1, void** p2, uint32_t* n2) {
  FakeDsBuffer* f = B(b);
  if (Ds->LostForever) return kDSoundLost;
  if (f->Locked || bytes == 0 || bytes > f->Mem.size() || pos >= f->Mem.size()) return kDSoundFailed;
  f->Locked = true;
  const uint32_t size = uint32_t(f->Mem.size());
  *p1 = f->Mem.data() + pos;
  *n1 = std::min(bytes, size - pos);
  *n2 = bytes - *n1;
  *p2 = *n2 ? f->Mem.data() : nullptr;
  return kDSoundOk;
}
void DUnlock(void* b, void*, uint32_t, void*, uint32_t) {
  if (!B(b)->Locked) ++Ds->Violations;
  B(b)->Locked = false;
}
int32_t DRestore(void*) { return kDSoundOk; }
int32_t DPlay(void* b) {
  if (Ds->LostForever) return kDSoundLost;
  B(b)->Playing = true;
  return kDSoundOk;
}
void DStop(void* b) { B(b)->Playing = false; }
// With NeverStops set the buffer reports playing even after DStop, which lets a test check that
// waiting for the stop comes to an end.
int32_t DIsPlaying(void* b) { return Ds->NeverStops || B(b)->Playing; }
// Play is rounded down to a whole sample frame. The write cursor leads it by about 10 ms while
// playing: at 88200 bytes per second 882 is cut to 880 for 4-byte frames. A stopped buffer reports
// both cursors at the same place.
int32_t DCursors(void* b, uint32_t* play, uint32_t* write) {
  FakeDsBuffer* f = B(b);
  const uint32_t size = uint32_t(f->Mem.size());
  if (!size) return 0;
  ++Ds->CursorCalls;
  uint64_t p = uint64_t(f->Play) / f->FrameBytes * f->FrameBytes;
  // Successive calls add 0, one third or two thirds of the buffer, so two readings in a row do not
  // agree.
  if (Ds->CursorsJump) p += uint64_t(Ds->CursorCalls % 3) * size / 3;
  const uint32_t lead = f->Playing ? f->BytesPerSecond / 100 / f->FrameBytes * f->FrameBytes : 0;
  *play = uint32_t(p % size);
  *write = uint32_t((p + lead) % size);
  return 1;
}
void DSetPosition(void* b, uint32_t pos) { B(b)->Play = pos; }
void DFrequency(void* b, uint32_t r) { B(b)->Frequency = r; }
void DPan(void* b, int32_t p) { B(b)->Pan = p; }
void DVolume(void* b, int32_t v) { B(b)->Volume = v; }
uint32_t DNow() { return Ds->Now; }
// Sleeping moves the fake clock, and the buffers with it. A sleep of 0 counts as 1 ms, so a loop
// that sleeps until a deadline gets there.
void DSleep(uint32_t ms) { DsAdvance(ms ? ms : 1); }

const DSoundDeviceOps kFakeDs = {DLoad,      DCreate,    DReleaseObject, DOwner,       DPriority,
                                 DPrimary,   DSecondary, DReleaseBuffer, DLock,        DUnlock,
                                 DRestore,   DPlay,      DStop,          DIsPlaying,   DCursors,
                                 DSetPosition, DFrequency, DPan,         DVolume,      DNow,
                                 DSleep};

// The newest secondary buffer, even if already released, because released buffers stay in the
// list.
FakeDsBuffer* LastSecondary() {
  for (auto it = Ds->Buffers.rbegin(); it != Ds->Buffers.rend(); ++it)
    if (!(*it)->Primary) return it->get();
  return nullptr;
}

// ------------------------------------------------------------ the harness
struct Harness {
  virtual ~Harness() = default;
  virtual int32_t Open(SoundTrackOutput* out, uint32_t rate, uint32_t bits, uint32_t channels, VexoHandle* h) = 0;
  virtual void Advance(uint32_t ms) = 0;
  virtual uint64_t Heard() = 0;
  virtual uint32_t PrefillBytes(SoundTrackOutput* out) = 0;
  // The scales differ: waveOut gives the packed volume of both channels, DirectSound the pan
  // value. Results can be compared with each other for one device, not against a fixed number.
  virtual int64_t Balance() = 0;  // the device's own pan or channel setting
};

struct WaveHarness : Harness {
  FakeWaveDevice dev;
  WaveHarness() { Wave = &dev; }
  int32_t Open(SoundTrackOutput* out, uint32_t rate, uint32_t bits, uint32_t channels, VexoHandle* h) override {
    return WaveOutTrackOpenOn(&kFakeWave, out, rate, bits, channels, 0, h);
  }
  void Advance(uint32_t ms) override {
    // Time moves in whole 10 ms steps, so other values are rounded up: 25 ms becomes 30.
    for (uint32_t t = 0; t < ms; t += 10) WaveAdvance(10);
  }
  uint64_t Heard() override { return dev.Heard; }
  uint32_t PrefillBytes(SoundTrackOutput* out) override { return WaveOutState(out)->Prefill; }
  int64_t Balance() override { return dev.Volume; }
};

// DirectSound keeps state shared between tracks, so it is reset both before and after each test.
// The destructor body runs before dev is destroyed, so the fake is still there during the last
// reset.
struct DsHarness : Harness {
  FakeDs dev;
  DsHarness() {
    Ds = &dev;
    DSoundResetForTest();
  }
  ~DsHarness() override { DSoundResetForTest(); }
  int32_t Open(SoundTrackOutput* out, uint32_t rate, uint32_t bits, uint32_t channels, VexoHandle* h) override {
    // The driver entry comes first, since it supplies the device table and the object that the
    // track open then uses; the open itself takes neither.
    if (!DSoundDriverEntryOn(&kFakeDs, nullptr)) return 0;
    return DSoundTrackOpenOn(out, rate, bits, channels, 0, h);
  }
  void Advance(uint32_t ms) override {
    for (uint32_t t = 0; t < ms; t += 5) DsAdvance(5);
  }
  uint64_t Heard() override { return dev.Heard; }
  uint32_t PrefillBytes(SoundTrackOutput* out) override { return DSoundState(out)->Prefill; }
  int64_t Balance() override { return LastSecondary() ? LastSecondary()->Pan : -1; }
};

// Feeds like the decoder: Ready, GetBuffer, write, Submit; at most `limit`
// bytes in pieces of at most `piece`. Returns what was submitted.
uint32_t Feed(SoundTrackOutput* out, uint32_t limit, uint32_t piece = 0xFFFFFFFF) {
  uint32_t total = 0;
  while (total < limit && out->Ops.Ready(out)) {
    void* at = nullptr;
    uint32_t size = 0;
    if (!out->Ops.GetBuffer(out, &at, &size)) break;
    const uint32_t n = std::min({size, limit - total, piece});
    std::memset(at, kSound, n);
    out->Ops.Submit(out, n);
    total += n;
  }
  return total;
}

// Returns one static handle that each call overwrites, so a test can use just one at a time. The
// frame figures give the video's length: 5 frames at 25 / 1 are 0.2 s.
VexoHandle* HandleOf(uint32_t frames, uint32_t rate, uint32_t div) {
  static VexoHandle h;
  std::memset(static_cast<void*>(&h), 0, sizeof(h));
  h.Frames = frames;
  h.FrameRate = rate;
  h.FrameRateDiv = div;
  return &h;
}

// Each test here runs against both outputs, so it may rely on the common operations and fields and
// on Harness, but not on sizes that belong to one output.
class SoundOutContract : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "waveOut")
      harness = std::make_unique<WaveHarness>();
    else
      harness = std::make_unique<DsHarness>();
    // Zeroed so that after a failed open Close is still null and TearDown has nothing to call.
    std::memset(static_cast<void*>(&out), 0, sizeof(out));
  }
  void TearDown() override {
    // Close reaches the device, which lives inside the harness, so it has to run before the
    // harness goes.
    if (out.Ops.Close) out.Ops.Close(&out);
    harness.reset();
  }
  // 22050 Hz stereo 16-bit, a 40 s video.
  void OpenLong() { ASSERT_EQ(harness->Open(&out, 22050, 16, 2, HandleOf(1000, 25, 1)), 1); }
  std::unique_ptr<Harness> harness;
  SoundTrackOutput out;
};

// Submits all but 2048 bytes of the pre-fill, waits, then adds the rest. The piece size matters
// for waveOut: 42080 bytes in pieces of 4000 take 11 buffers. Much smaller pieces would use up all
// the buffers, which starts playback early.
TEST_P(SoundOutContract, NothingPlaysUntilThePrefillIsComplete) {
  OpenLong();
  EXPECT_EQ(out.OutputOn, 1);
  EXPECT_EQ(out.LatencyMs, 0u);
  const uint32_t prefill = harness->PrefillBytes(&out);
  ASSERT_GT(prefill, 4096u);
  // Pieces under a buffer's size, as at the end of a video.
  EXPECT_EQ(Feed(&out, prefill - 2048, 4000), prefill - 2048);
  harness->Advance(300);
  EXPECT_EQ(harness->Heard(), 0u);
  EXPECT_EQ(Feed(&out, 2048), 2048u);
  harness->Advance(300);
  EXPECT_GT(harness->Heard(), 0u);
}

TEST_P(SoundOutContract, SoundShorterThanThePrefillStartsWhenAllIsSubmitted) {
  // Five frames at 25 per second: 0.2 s.
  ASSERT_EQ(harness->Open(&out, 22050, 16, 2, HandleOf(5, 25, 1)), 1);
  // The pre-fill shrinks to the whole sound, 17640 bytes; with a larger one, playback would wait
  // for data that does not exist.
  EXPECT_EQ(harness->PrefillBytes(&out), 88200u / 5);
  // One 4-byte sample frame short of the end, which must still be silent.
  Feed(&out, 88200 / 5 - 4);
  harness->Advance(200);
  EXPECT_EQ(harness->Heard(), 0u);
  Feed(&out, 4);
  harness->Advance(400);
  // 400 ms is twice the sound's length, so the exact count also shows that nothing was repeated
  // once the sound had ended.
  EXPECT_EQ(harness->Heard(), 88200u / 5);
}

TEST_P(SoundOutContract, PauseHoldsQueuedSoundWithoutRunningDry) {
  OpenLong();
  Feed(&out, 0xFFFFFFFF);
  harness->Advance(100);
  const uint64_t before = harness->Heard();
  EXPECT_EQ(out.Ops.Pause(&out, 1), 1);
  EXPECT_EQ(out.Ops.Ready(&out), 0);
  // Far longer than the queued sound lasts. If the pause counted as playing time, or as time
  // without feeding, the output would report running dry after the restart.
  harness->Advance(2000);
  EXPECT_EQ(harness->Heard(), before);
  EXPECT_EQ(out.Ops.Pause(&out, 0), 0);
  harness->Advance(20);
  out.Ops.Ready(&out);
  EXPECT_EQ(out.RanDry, 0);
  harness->Advance(200);
  EXPECT_GT(harness->Heard(), before);
}

// Switching off drops what was queued. After switching on again the count stays at atOff until a
// complete new pre-fill is in, which shows that neither the old sound nor the old progress is
// carried over.
TEST_P(SoundOutContract, OffAndOnGiveANewPrefill) {
  OpenLong();
  Feed(&out, 0xFFFFFFFF);
  harness->Advance(100);
  EXPECT_EQ(out.Ops.OnOff(&out, 0), 0);
  EXPECT_EQ(out.OutputOn, 0);
  EXPECT_EQ(out.Ops.Ready(&out), 0);
  const uint64_t atOff = harness->Heard();
  harness->Advance(1500);
  EXPECT_EQ(harness->Heard(), atOff);
  EXPECT_EQ(out.Ops.OnOff(&out, 1), 1);
  const uint32_t prefill = harness->PrefillBytes(&out);
  EXPECT_EQ(Feed(&out, prefill - 1024), prefill - 1024);
  harness->Advance(300);
  EXPECT_EQ(harness->Heard(), atOff);
  Feed(&out, 1024);
  harness->Advance(300);
  EXPECT_GT(harness->Heard(), atOff);
}

// Ready is where the output notices, so it is called before each look at RanDry. The reader clears
// the flag, and the next Ready must leave it clear, or one gap would be reported again and again.
TEST_P(SoundOutContract, RanDryIsReportedOnceAfterEverythingPlayed) {
  OpenLong();
  Feed(&out, harness->PrefillBytes(&out));
  harness->Advance(100);
  out.Ops.Ready(&out);
  EXPECT_EQ(out.RanDry, 0);
  harness->Advance(3000);
  out.Ops.Ready(&out);
  EXPECT_EQ(out.RanDry, 1);
  out.RanDry = 0;
  out.Ops.Ready(&out);
  EXPECT_EQ(out.RanDry, 0);
}

// The sound clock: what the device played, counted from the start of
// playback, standing still while paused and unknown while not playing.
TEST_P(SoundOutContract, TheSoundClockCountsWhatTheDevicePlayed) {
  OpenLong();
  const uint32_t perSecond = 88200;
  EXPECT_EQ(out.Playing, 0);
  Feed(&out, harness->PrefillBytes(&out));
  EXPECT_EQ(out.Playing, 1);
  const uint32_t start = out.PlayedBytes;
  // Feeding every 100 ms keeps the output from running dry, and the Ready calls inside Feed bring
  // PlayedBytes up to date.
  for (int k = 0; k < 10; ++k) {
    harness->Advance(100);
    Feed(&out, 0xFFFFFFFF);
  }
  // One second, give or take a waveOut buffer (counted when done).
  EXPECT_NEAR(double(out.PlayedBytes - start), perSecond, perSecond / 16 + 1024);
  EXPECT_EQ(out.Ops.Pause(&out, 1), 1);
  EXPECT_EQ(out.Playing, 0);
  const uint32_t atPause = out.PlayedBytes;
  harness->Advance(500);
  EXPECT_EQ(out.Ops.Pause(&out, 0), 0);
  EXPECT_EQ(out.Playing, 1);
  out.Ops.Ready(&out);
  // A clock running through the 500 ms pause would add 44100 bytes; the limit is 88200 / 16 + 1024
  // = 6536, just over one waveOut buffer of 5536.
  EXPECT_LE(out.PlayedBytes - atPause, perSecond / 16 + 1024);
  EXPECT_EQ(out.Ops.OnOff(&out, 0), 0);
  EXPECT_EQ(out.Playing, 0);
}

TEST_P(SoundOutContract, PanAboveFullRightCountsAsFullRight) {
  OpenLong();
  out.Ops.Pan(&out, 65536);
  const int64_t right = harness->Balance();
  out.Ops.Pan(&out, 32768);
  const int64_t centre = harness->Balance();
  out.Ops.Pan(&out, 100000);
  EXPECT_EQ(harness->Balance(), right);
  // Without this check an output that ignored Pan altogether would pass the comparison above.
  EXPECT_NE(right, centre);
}

// The name selects the harness: SetUp compares it with "waveOut" and takes DirectSound for
// anything else. It also becomes the test's suffix, so it has to be a valid identifier part.
INSTANTIATE_TEST_SUITE_P(SoundOut, SoundOutContract, ::testing::Values("waveOut", "DirectSound"),
                         [](const auto& info) { return info.param; });

// ------------------------------------------------------------ waveOut only
class SoundOutWaveOut : public ::testing::Test {
 protected:
  void SetUp() override {
    Wave = &dev;
    std::memset(static_cast<void*>(&out), 0, sizeof(out));
  }
  void TearDown() override {
    if (out.Ops.Close) out.Ops.Close(&out);
  }
  FakeWaveDevice dev;
  SoundTrackOutput out;
};

// The figures equal 1/16 s and 1/2 s of sound, each rounded up to a multiple of 32. For 88200
// bytes per second, 5512 becomes 5536 and 44100 becomes 44128. The feed unit equals one buffer
// except in the 8-bit mono case, where it is two.
TEST_F(SoundOutWaveOut, SizesFollowTheFormat) {
  struct Case {
    uint32_t rate, bits, channels, buffer, prefill, feed;
  } cases[] = {
      {22050, 16, 2, 5536, 44128, 5536},
      {22050, 8, 1, 1408, 11040, 2816},
      {44100, 16, 2, 11040, 88224, 11040},
      {7350, 16, 1, 928, 7360, 928},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate * 10 + c.bits + c.channels);
    ASSERT_EQ(WaveOutTrackOpenOn(&kFakeWave, &out, c.rate, c.bits, c.channels, 0, HandleOf(1000, 25, 1)), 1);
    EXPECT_EQ(WaveOutState(&out)->BufferSize, c.buffer);
    EXPECT_EQ(WaveOutState(&out)->Prefill, c.prefill);
    EXPECT_EQ(out.FeedUnit, c.feed);
    out.Ops.Close(&out);
  }
  // Each round closed its own track, so the pointer is cleared to keep TearDown from closing the
  // last one twice.
  out.Ops.Close = nullptr;
}

// A 64-bit device header is 48 bytes behind an 8-byte pointer: the block
// must be laid out with the build's own sizes, not 36 bytes per buffer.
struct WideWaveHeader {
  // Kept as the first member, so a pointer to the wide header is also valid as a FakeWaveHeader
  // pointer and the other fake functions work on it unchanged.
  FakeWaveHeader h;
  uint8_t pad[48 - sizeof(FakeWaveHeader)];
};
void WInitWide(void* h, uint8_t* data, uint32_t bytes) {
  std::memset(h, 0xA5, sizeof(WideWaveHeader));  // ASan sees a header past the block
  WInit(h, data, bytes);
}

// Checks the order inside the block: sound buffers, then the array of header pointers, then the
// headers at least 48 bytes apart. Feeding 44128 bytes then uses eight buffers, seven of 5536 and
// one of 5376.
TEST_F(SoundOutWaveOut, TheBlockHoldsHeadersOfTheBuildsOwnSize) {
  WaveOutDeviceOps wide = kFakeWave;
  wide.HeaderBytes = sizeof(WideWaveHeader);
  wide.InitHeader = WInitWide;
  ASSERT_EQ(WaveOutTrackOpenOn(&wide, &out, 22050, 16, 2, 0, HandleOf(1000, 25, 1)), 1);
  const WaveOutTrackState* s = WaveOutState(&out);
  const uint8_t* buffersEnd = s->Block + size_t{kWaveOutBuffers} * s->BufferSize;
  EXPECT_GE(reinterpret_cast<const uint8_t*>(s->Headers), buffersEnd);
  EXPECT_GE(static_cast<const uint8_t*>(s->Headers[0]), reinterpret_cast<const uint8_t*>(s->Headers + kWaveOutBuffers));
  for (uint32_t i = 0; i + 1 < kWaveOutBuffers; ++i)
    EXPECT_GE(static_cast<const uint8_t*>(s->Headers[i + 1]) - static_cast<const uint8_t*>(s->Headers[i]), 48);
  EXPECT_EQ(Feed(&out, 44128, 5536), 44128u);
  EXPECT_EQ(dev.Written.size(), 8u);
  // The device table is this test's own: closed while it lives.
  out.Ops.Close(&out);
  out.Ops.Close = nullptr;
}

// Fourteen pieces make 42000 bytes, under the pre-fill of 44128; the fifteenth reaches 45000. Each
// write must carry 3000, not the buffer's 5536, or leftover bytes would be played as sound.
TEST_F(SoundOutWaveOut, PrefillBuffersPlayWhatWasWrittenInto) {
  ASSERT_EQ(WaveOutTrackOpenOn(&kFakeWave, &out, 22050, 16, 2, 0, HandleOf(1000, 25, 1)), 1);
  EXPECT_EQ(Feed(&out, 15 * 3000, 3000), 15u * 3000);
  ASSERT_EQ(dev.Written.size(), 15u);
  for (uint32_t len : dev.Written) EXPECT_EQ(len, 3000u);
}

// Only 1600 bytes are in, far below the pre-fill, yet playback has to begin: with each buffer
// waiting and none playing, none would ever come free.
TEST_F(SoundOutWaveOut, SmallSubmitsNeverOverwriteAWaitingBuffer) {
  ASSERT_EQ(WaveOutTrackOpenOn(&kFakeWave, &out, 22050, 16, 2, 0, HandleOf(1000, 25, 1)), 1);
  // Twenty small pieces: the sixteenth fills the last free buffer and starts.
  EXPECT_EQ(Feed(&out, 20 * 100, 100), 16u * 100);
  EXPECT_EQ(dev.Written.size(), 16u);
  EXPECT_EQ(WaveOutState(&out)->Started, 1);
  EXPECT_EQ(dev.Violations, 0);
  dev.Heard = 0;
  WaveAdvance(100);
  EXPECT_EQ(dev.Heard, 1600u);
}

// A frame is 4 bytes here. The first feed ends with 5377 bytes, written as 5376, and 1003 is
// written as 1000. Were the leftover byte carried over, the last write would be 1004.
TEST_F(SoundOutWaveOut, OddByteCountsKeepWholeSampleFrames) {
  ASSERT_EQ(WaveOutTrackOpenOn(&kFakeWave, &out, 22050, 16, 2, 0, HandleOf(1000, 25, 1)), 1);
  Feed(&out, 44128 + 1);
  Feed(&out, 1003, 1003);
  ASSERT_FALSE(dev.Written.empty());
  for (uint32_t len : dev.Written) EXPECT_EQ(len % 4, 0u) << len;
  EXPECT_EQ(dev.Written.back(), 1000u);
}

TEST_F(SoundOutWaveOut, AfterRunningDryBufferZeroIsOfferedAgain) {
  ASSERT_EQ(WaveOutTrackOpenOn(&kFakeWave, &out, 22050, 16, 2, 0, HandleOf(1000, 25, 1)), 1);
  void* first = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(out.Ops.Ready(&out), 1);
  ASSERT_EQ(out.Ops.GetBuffer(&out, &first, &size), 1);
  // Ends the GetBuffer call without adding sound; the buffer was requested just to learn its
  // address.
  out.Ops.Submit(&out, 0);
  Feed(&out, 0xFFFFFFFF);
  // Two seconds, while all sixteen full buffers hold 88576 bytes, about one second, so everything
  // has been played.
  for (int i = 0; i < 200; ++i) WaveAdvance(10);
  ASSERT_EQ(out.Ops.Ready(&out), 1);
  EXPECT_EQ(out.RanDry, 1);
  void* again = nullptr;
  ASSERT_EQ(out.Ops.GetBuffer(&out, &again, &size), 1);
  EXPECT_EQ(again, first);
}

// The low 16 bits are the left level, the high 16 the right. Pan lowers the side it moves away
// from and leaves the other at full volume: 16383 with pan 49152 halves the left to 8191 and keeps
// the right.
TEST_F(SoundOutWaveOut, VolumeAndPanGiveChannelLevels) {
  struct Case {
    uint32_t volume, pan, left, right;
  } cases[] = {
      {32767, 32767, 32767, 32767}, {32767, 65536, 0, 32767}, {32767, 0, 32767, 0},
      {16383, 49152, 8191, 16383},  {0, 32767, 0, 0},
  };
  for (const Case& c : cases) {
    const uint32_t v = WaveOutChannelVolumes(c.volume, c.pan);
    EXPECT_EQ(v & 0xFFFF, c.left) << c.volume << " " << c.pan;
    EXPECT_EQ(v >> 16, c.right) << c.volume << " " << c.pan;
  }
  ASSERT_EQ(WaveOutTrackOpenOn(&kFakeWave, &out, 22050, 16, 2, 0, HandleOf(1000, 25, 1)), 1);
  // The track's volume scale ends at 65536, which gives 32767 (0x7FFF) per channel. Larger values
  // are held to that, and 32767 gives half, 16383.
  out.Ops.Volume(&out, 65536);
  EXPECT_EQ(dev.Volume, 0x7FFF7FFFu);
  out.Ops.Volume(&out, 0xFFFFFFFF);
  EXPECT_EQ(dev.Volume, 0x7FFF7FFFu);
  out.Ops.Volume(&out, 32767);
  EXPECT_EQ(dev.Volume & 0xFFFF, 16383u);
}

// The live block count is compared before and after, so a block left behind by a failed open shows
// up.
TEST_F(SoundOutWaveOut, NoDeviceMeansNoTrackAndNoBlockLeft) {
  const uint64_t live = MemGetStats().liveBlocks;
  dev.FailOpen = true;
  EXPECT_EQ(WaveOutTrackOpenOn(&kFakeWave, &out, 22050, 16, 2, 0, HandleOf(1000, 25, 1)), 0);
  EXPECT_EQ(out.Ops.Ready, nullptr);
  EXPECT_EQ(MemGetStats().liveBlocks, live);
  // A device that cannot come back on leaves the track off.
  dev.FailOpen = false;
  ASSERT_EQ(WaveOutTrackOpenOn(&kFakeWave, &out, 22050, 16, 2, 0, HandleOf(1000, 25, 1)), 1);
  out.Ops.OnOff(&out, 0);
  dev.FailOpen = true;
  // Switching on opens the device anew and so can fail. The track still holds its memory then, and
  // Close has to be called to give it back.
  EXPECT_EQ(out.Ops.OnOff(&out, 1), 0);
  EXPECT_EQ(out.Ops.Ready(&out), 0);
  out.Ops.Close(&out);
  out.Ops.Close = nullptr;
  EXPECT_EQ(MemGetStats().liveBlocks, live);
}

// -------------------------------------------------------- DirectSound only
class SoundOutDirectSound : public ::testing::Test {
 protected:
  void SetUp() override {
    Ds = &dev;
    DSoundResetForTest();
    std::memset(static_cast<void*>(&out), 0, sizeof(out));
  }
  void TearDown() override {
    if (out.Ops.Close) out.Ops.Close(&out);
    DSoundResetForTest();
  }
  // The default format plays 176400 bytes per second, which the byte figures in the tests below
  // are based on.
  int32_t Open(VexoHandle* h, uint32_t rate = 44100, uint32_t bits = 16, uint32_t channels = 2) {
    if (!DSoundDriverEntryOn(&kFakeDs, nullptr)) return 0;
    return DSoundTrackOpenOn(&out, rate, bits, channels, 0, h);
  }
  void Advance(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 5) DsAdvance(5);
  }
  FakeDs dev;
  SoundTrackOutput out;
};

// The 106496-byte buffer holds about 0.6 s, and the dry threshold is nine tenths of it, cut to
// 95846.
TEST_F(SoundOutDirectSound, SizesAndLevelsFollowTheFormat) {
  ASSERT_EQ(Open(HandleOf(1000, 25, 1)), 1);
  EXPECT_EQ(DSoundState(&out)->BufferBytes, 106496u);
  EXPECT_EQ(DSoundState(&out)->ChunkBytes, 8960u);
  EXPECT_EQ(DSoundState(&out)->DryThreshold, 95846u);
  EXPECT_EQ(out.FeedUnit, 8960u);
  EXPECT_EQ(LastSecondary()->Frequency, 44100u);
  EXPECT_EQ(LastSecondary()->Volume, 0);
  EXPECT_EQ(LastSecondary()->Pan, 0);
  struct Level {
    uint32_t v;
    int32_t track, speaker;
  } levels[] = {{32767, 0, 0}, {40000, 0, 0}, {16384, -1003, -602}, {1, -10000, -9031}, {0, -10000, -10000}};
  // The level is the factor times log10(v / 32767), held between -10000 and 0. For 16384 the
  // logarithm is about -0.301, so 3333.33 gives -1003 and 2000 gives -602. Zero, which has no
  // logarithm, gives -10000.
  for (const Level& l : levels) {
    EXPECT_EQ(DSoundAttenuation(l.v, 3333.33), l.track) << l.v;
    EXPECT_EQ(DSoundAttenuation(l.v, 2000.0), l.speaker) << l.v;
  }
  struct PanCase {
    uint32_t p;
    int32_t value;
  } pans[] = {{0, -10000}, {32768, 0}, {32767, 0}, {16384, -5000}, {65536, 10000}, {100000, 10000}};
  for (const PanCase& p : pans) EXPECT_EQ(DSoundPanValue(p.p), p.value) << p.p;
  out.Ops.Volume(&out, 16384);
  EXPECT_EQ(LastSecondary()->Volume, -1003);
  const uint32_t ids[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, lv[9] = {0, 16384, 1, 1, 1, 1, 1, 1, 1};
  // Nine levels are passed in but eight are kept; the count must not follow the caller past that.
  out.Ops.SpeakerVolumes(&out, ids, lv, 9);
  EXPECT_EQ(DSoundState(&out)->LevelCount, 8u);
  EXPECT_EQ(DSoundState(&out)->Levels[1], -602);
  out.Ops.Speakers(&out, ids, 3);
  EXPECT_EQ(DSoundState(&out)->SpeakerCount, 3u);
}

// With no frame rate the sound's length cannot be worked out, so one chunk serves as the pre-fill.
// One sample frame less must not start playback.
TEST_F(SoundOutDirectSound, WithoutAFrameRateOneChunkStartsPlayback) {
  ASSERT_EQ(Open(HandleOf(0, 0, 0)), 1);
  EXPECT_EQ(DSoundState(&out)->Prefill, 8960u);
  EXPECT_EQ(Feed(&out, 8960 - 4), 8960u - 4);
  EXPECT_EQ(DSoundState(&out)->Started, 0);
  Feed(&out, 4);
  EXPECT_EQ(DSoundState(&out)->Started, 1);
  EXPECT_TRUE(LastSecondary()->Playing);
}

// Tracks share one object, so while one is open a request for another object, or for an owned one
// (null), is refused and the same object is accepted. After the close a new one may be taken. The
// two ints serve just as distinct addresses.
TEST_F(SoundOutDirectSound, ADifferentObjectIsRefusedWhileATrackIsOpen) {
  int given1 = 0, given2 = 0;
  ASSERT_EQ(DSoundDriverEntryOn(&kFakeDs, &given1), 1);
  EXPECT_EQ(dev.ObjectsCreated, 0);
  ASSERT_EQ(DSoundTrackOpenOn(&out, 22050, 16, 2, 0, HandleOf(1000, 25, 1)), 1);
  EXPECT_EQ(LastSecondary()->Owner, &given1);
  EXPECT_EQ(DSoundDriverEntryOn(&kFakeDs, &given2), 0);
  EXPECT_EQ(DSoundDriverEntryOn(&kFakeDs, nullptr), 0);
  EXPECT_EQ(DSoundDriverEntryOn(&kFakeDs, &given1), 1);
  out.Ops.Close(&out);
  out.Ops.Close = nullptr;
  EXPECT_EQ(DSoundDriverEntryOn(&kFakeDs, &given2), 1);
  // The caller's object is never released here, and gets no primary buffer.
  EXPECT_EQ(dev.PrimariesCreated, 0);
}

// Two rounds show that the last close lets go of the object completely and the next open creates a
// new one with a new primary buffer. The track is closed while it holds sound, and the fake counts
// any release in the wrong order.
TEST_F(SoundOutDirectSound, ThePrimaryBufferGoesBeforeItsOwnedObject) {
  dev.LiveObjects.clear();
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(Open(HandleOf(1000, 25, 1)), 1);
    EXPECT_EQ(dev.ObjectsAlive, 1);
    Feed(&out, 0xFFFFFFFF);
    out.Ops.Close(&out);
    out.Ops.Close = nullptr;
    EXPECT_EQ(dev.ObjectsAlive, 0);
    EXPECT_EQ(DSoundShared.Primary, nullptr);
  }
  EXPECT_EQ(dev.PrimariesCreated, 2);
  EXPECT_EQ(dev.Violations, 0);
}

TEST_F(SoundOutDirectSound, FailuresGiveNoTrackAndKeepNoUse) {
  dev.HasCreate = false;
  EXPECT_EQ(DSoundDriverEntryOn(&kFakeDs, nullptr), 0);
  DSoundResetForTest();
  dev.HasCreate = true;
  dev.FailCreate = true;
  EXPECT_EQ(DSoundDriverEntryOn(&kFakeDs, nullptr), 0);
  DSoundResetForTest();
  dev.FailCreate = false;
  dev.FailSecondary = true;
  // This failure comes after the object was created, so the use count and the live objects must
  // both return to zero.
  EXPECT_EQ(Open(HandleOf(1000, 25, 1)), 0);
  EXPECT_EQ(out.Ops.Ready, nullptr);
  EXPECT_EQ(DSoundShared.Uses, 0u);
  EXPECT_EQ(dev.ObjectsAlive, 0);
  // Refused priority level: no primary format, tracks still open.
  dev.FailSecondary = false;
  dev.PriorityOk = false;
  const int primaries = dev.PrimariesCreated;
  ASSERT_EQ(Open(HandleOf(1000, 25, 1)), 1);
  EXPECT_EQ(dev.PrimariesCreated, primaries);
  EXPECT_EQ(dev.Violations, 0);
}

TEST_F(SoundOutDirectSound, FreeSpaceAndPartialChunks) {
  ASSERT_EQ(Open(HandleOf(1000, 25, 1)), 1);
  EXPECT_EQ(Feed(&out, 0xFFFFFFFF), 106496u);  // the whole buffer
  DSoundTrackState* s = DSoundState(&out);
  ASSERT_EQ(s->Started, 1);
  const uint32_t playAtStart = s->LastPlayCursor;
  EXPECT_EQ(out.Ops.Ready(&out), 0);  // nothing played yet
  // 60 ms plays 10584 bytes. Counted from position 0, less the 1024 held back, that offers 9560,
  // which is above the 8960-byte chunk Ready asks for.
  Advance(60);
  ASSERT_EQ(out.Ops.Ready(&out), 1);
  const uint32_t play = s->LastPlayCursor;
  EXPECT_GT(play, playAtStart);
  EXPECT_EQ(s->Offer, (play - 1024) & ~3u);
  // Half of the offer taken: the rest is accepted although under a chunk.
  const uint32_t offer = s->Offer;
  // Leaves exactly 1000 bytes of the offer. No time passes before the next Ready, so its answer
  // comes from the rest of the same offer and not from newly freed space.
  Feed(&out, offer - 1000);
  ASSERT_EQ(out.Ops.Ready(&out), 1);
  EXPECT_EQ(s->Offer, 1000u);
  Feed(&out, 1000);
  EXPECT_EQ(out.Ops.Ready(&out), 0);
  EXPECT_EQ(out.RanDry, 0);
}

// First 400 ms, or 70560 bytes played, stays under the threshold of 95846. Then 700 ms plays
// 123480 bytes, more than the whole ring, so the play cursor has gone round and looks just 16984
// bytes ahead. The position alone cannot show this, which is why the time since the last reading
// counts.
TEST_F(SoundOutDirectSound, UnfedForLongIsRepairedAsRunDry) {
  ASSERT_EQ(Open(HandleOf(1000, 25, 1)), 1);
  Feed(&out, 0xFFFFFFFF);
  DSoundTrackState* s = DSoundState(&out);
  // 400 ms: 67% free, under the threshold, not stale.
  Advance(400);
  ASSERT_EQ(out.Ops.Ready(&out), 1);
  EXPECT_EQ(out.RanDry, 0);
  Feed(&out, 0xFFFFFFFF);
  // 700 ms since the last reading: stale, repaired ahead of the write cursor.
  Advance(700);
  ASSERT_EQ(out.Ops.Ready(&out), 1);
  EXPECT_EQ(out.RanDry, 1);
  // Writing resumes two chunks, 17920 bytes, past the write cursor, wrapped at the buffer's end,
  // so new data lands ahead of what the device is about to play.
  EXPECT_EQ(s->Write, (s->LastWriteCursor + 2 * s->ChunkBytes) % s->BufferBytes);
}

// Puts the three waits to the test in turn: locking a buffer that stays lost, reading cursors that
// do not settle, and stopping a buffer that keeps playing. Each must give up. The fake clock moves
// here just through DSleep, so the differences measure the time spent waiting.
TEST_F(SoundOutDirectSound, EveryWaitIsBounded) {
  ASSERT_EQ(Open(HandleOf(1000, 25, 1)), 1);
  Feed(&out, 50000);
  dev.LostForever = true;
  uint32_t t0 = dev.Now;
  void* at;
  uint32_t size;
  // Space is still reported while the device is lost; the failure shows up in GetBuffer.
  EXPECT_EQ(out.Ops.Ready(&out), 1);
  EXPECT_EQ(out.Ops.GetBuffer(&out, &at, &size), 0);
  EXPECT_LE(dev.Now - t0, 200u);
  dev.LostForever = false;
  Feed(&out, 0xFFFFFFFF);
  ASSERT_EQ(DSoundState(&out)->Started, 1);
  Advance(100);
  dev.CursorsJump = true;
  const int before = dev.CursorCalls;
  // With no reading to trust, Ready offers nothing rather than guess where it may write.
  EXPECT_EQ(out.Ops.Ready(&out), 0);
  EXPECT_LE(dev.CursorCalls - before, 100);
  dev.CursorsJump = false;
  dev.NeverStops = true;
  t0 = dev.Now;
  EXPECT_EQ(out.Ops.OnOff(&out, 0), 0);
  EXPECT_LE(dev.Now - t0, 300u);
  EXPECT_EQ(dev.Violations, 0);
}

TEST_F(SoundOutDirectSound, AnUnusableReadingIsNotUsed) {
  ASSERT_EQ(Open(HandleOf(1000, 25, 1)), 1);
  Feed(&out, 0xFFFFFFFF);
  Advance(100);
  DSoundTrackState* s = DSoundState(&out);
  // Against the kept reading the write cursor moved over half a buffer more
  // than the play cursor.
  s->LastWriteCursor = (s->LastWriteCursor + s->BufferBytes - s->BufferBytes / 2 - 8192) % s->BufferBytes;
  EXPECT_EQ(out.Ops.Ready(&out), 0);
  EXPECT_EQ(out.RanDry, 0);
}

// --------------------------------------------------------------- selection
int32_t OpenA(SoundTrackOutput*, uint32_t, uint32_t, uint32_t, uint32_t, VexoHandle*) { return 1; }
int32_t OpenB(SoundTrackOutput*, uint32_t, uint32_t, uint32_t, uint32_t, VexoHandle*) { return 1; }
// A driver is a function that returns the routine for opening tracks, or null when it has none to
// give.
SoundTrackOpen DriverA(void*) { return OpenA; }
SoundTrackOpen DriverB(void*) { return OpenB; }
SoundTrackOpen DriverNone(void*) { return nullptr; }

// The result tells whether the request leaves a usable output in place, not whether it was the one
// asked for: DriverNone gives 0 at first but 1 once DriverA is chosen, which then stays.
TEST(SoundOutSelect, TheChoiceIsKeptOnceATrackOpened) {
  VexoSoundOutputResetForTest();
  EXPECT_EQ(VexoSelectSoundOutput(nullptr, nullptr), 0);
  EXPECT_EQ(VexoSelectSoundOutput(DriverNone, nullptr), 0);
  EXPECT_EQ(CurrentSoundDriver, nullptr);
  EXPECT_EQ(VexoSelectSoundOutput(DriverA, nullptr), 1);
  EXPECT_EQ(CurrentTrackOpen, OpenA);
  // Before any track opened another output may be taken; one that gives no
  // routine is not recorded as chosen.
  EXPECT_EQ(VexoSelectSoundOutput(DriverNone, nullptr), 1);
  EXPECT_EQ(CurrentSoundDriver, DriverA);
  EXPECT_EQ(VexoSelectSoundOutput(DriverB, nullptr), 1);
  EXPECT_EQ(CurrentTrackOpen, OpenB);
  // Set by hand in place of opening a real track. From here a different driver is refused with 0,
  // while asking for the current one again still gives 1.
  TracksEverOpened = 1;
  EXPECT_EQ(VexoSelectSoundOutput(DriverA, nullptr), 0);
  EXPECT_EQ(CurrentTrackOpen, OpenB);
  EXPECT_EQ(VexoSelectSoundOutput(DriverB, nullptr), 1);
  // The choice and the counter are globals, so they are reset to keep them from reaching later
  // tests.
  VexoSoundOutputResetForTest();
}

}  // namespace
