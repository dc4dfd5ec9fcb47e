// zel-test: threads
#include "runtime/vexo_decode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_decoder.h"
#include "base/vexo_memory.h"
#include "base/vexo_timer_test_seams.h"
#include "format/plane_bitstream.h"
#include "include/zel_common.h"
#include "platform/zel_platform.h"
#include "platform/zel_platform_test_seams.h"
#include "runtime/sound_track_feed.h"
#include "runtime/sound_track_output_test_seams.h"
#include "runtime/surface_types.h"
#include "tests/audio/audio_dc_frame.h"
#include "tests/support/audio_test_writer.h"
#include "tests/support/plane_test_writer.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/vexo_test_writer.h"

namespace {

std::atomic<uint32_t> gNow{0};
bool NoCounter(uint64_t*) { return false; }
uint32_t FakeTick() { return gNow; }
uint32_t FakeMultimedia() { return gNow; }

// The millisecond clock is the test's: without a counter it is the
// multimedia time unchanged.
class VexoDecodeClock : public ::testing::Test {
 protected:
  void SetUp() override {
    gNow = 1000;
    ZELTimerResetForTest();
  }
  void TearDown() override { ZELTimerResetForTest(); }
  const ScopedSeam<PlatClockSources> clocks_{PlatSetClockSourcesForTest,
                                             PlatClockSources{NoCounter, NoCounter, FakeTick, FakeMultimedia}};
};

struct FakeOutputLog {
  int pauses = 0, lastPause = -1, onOffs = 0;
  int onResult = 1;
};
FakeOutputLog gLog;
int32_t FakePause(SoundTrackOutput*, int32_t pause) {
  ++gLog.pauses;
  gLog.lastPause = pause;
  return 1;
}
int32_t FakeOnOff(SoundTrackOutput* out, int32_t on) {
  ++gLog.onOffs;
  out->OutputOn = on ? gLog.onResult : 0;
  return out->OutputOn;
}

// A handle with only the pacing fields: in-memory frames (no fill steps),
// one frame decoded, the clock started at 1000 on frame 0.
struct PacedHandle {
  VexoHandle h{};
  SoundTrackOutput out{};
  uint32_t track = 0;
  uint8_t memory[4] = {};
  PacedHandle(uint32_t rate, uint32_t div, bool sound) {
    h.FrameRate = rate;
    h.FrameRateDiv = div;
    h.FramesDecoded = 1;
    h.ClockStart = 1000;
    h.ClockStartFrame = 0;
    h.LateThreshold = rate ? 2000 * div / rate : 2000;
    h.MemoryFrames = memory;
    h.FrameNum = 1;
    out.Speed = 0x10000;
    out.Ops.Pause = FakePause;
    out.Ops.OnOff = FakeOnOff;
    h.SoundOutputs = &out;
    h.OpenTracks = &track;
    h.OpenTrackSlots = 1;
    if (sound) {
      h.OpenTrackCount = 1;
      h.SoundPlaying = 1;
      out.OutputOn = 1;
    }
  }
};

TEST_F(VexoDecodeClock, NextFrameIsDueAtItsScaledTime) {
  struct Case {
    uint32_t rate, div, speed, frames, dueMs;
  } cases[] = {
      {25, 1, 0x10000, 1, 40},
      {25, 1, 0x10000, 3, 120},
      {30000, 1001, 0x10000, 3, 100},  // 100.1 ms
      {30000, 1001, 0x10000, 30, 1001},
      {25, 1, 0x8000, 2, 40},          // sound at half speed: due at half the time
      {25, 1, 0x18000, 2, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << "/" << c.div << " speed " << c.speed << " frames " << c.frames);
    PacedHandle p(c.rate, c.div, true);
    p.out.Speed = c.speed;
    p.h.LateThreshold = 100000;
    p.h.FramesDecoded = c.frames;
    gNow = 1000 + c.dueMs - 1;
    EXPECT_EQ(VexoShouldWait(&p.h), 1u);
    gNow = 1000 + c.dueMs;
    EXPECT_EQ(VexoShouldWait(&p.h), 0u);
    EXPECT_EQ(p.h.ClockDebt, 0u);
  }
}

TEST_F(VexoDecodeClock, LateFrameWithSoundRunsUpADebtPaidBackWithinASecond) {
  PacedHandle p(25, 1, true);
  gNow = 1000 + 40 + 500;
  EXPECT_EQ(VexoShouldWait(&p.h), 0u);
  EXPECT_EQ(p.h.ClockDebtStep, 20u);
  EXPECT_EQ(p.h.ClockDebt, 480u);
  EXPECT_EQ(p.h.ClockStart, 1000u);  // the clock keeps running with sound
  uint32_t checks = 0;
  // Each frame comes due 20 ms early: the picture catches up at twice the pace.
  while (p.h.ClockDebt && checks < 25) {
    p.h.FramesDecoded += 1;
    gNow += 19;
    ASSERT_EQ(VexoShouldWait(&p.h), 1u);
    gNow += 1;
    const uint32_t before = p.h.ClockDebt;
    ASSERT_EQ(VexoShouldWait(&p.h), 0u);
    EXPECT_EQ(p.h.ClockDebt, before - 20);
    ++checks;
  }
  EXPECT_EQ(p.h.ClockDebt, 0u);
  EXPECT_EQ(checks, 24u);
}

// The picture may not run ahead of the sound the device has played: a
// device that stalls (its sound broke off, none of it lost) holds the clock
// back by as much, which is no sound skip. A device that keeps up, or one
// that is not playing, leaves the clock alone.
TEST_F(VexoDecodeClock, TheClockWaitsForADeviceThatFellBehind) {
  struct Case {
    const char* name;
    int32_t playing;
    uint32_t playedMs;  // at 1500, of the 500 ms since the clock started
    int32_t ranDry;
    uint32_t shouldWait, clockStart;
  } cases[] = {
      {"kept up", 1, 500, 0, 0, 1000},
      {"within the slack", 1, 400, 0, 0, 1000},
      {"stalled for 300 ms", 1, 200, 0, 1, 1300},
      {"not playing", 0, 200, 0, 0, 1000},
      {"ran dry, a restart follows", 1, 200, 1, 0, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacedHandle p(25, 1, true);
    p.out.OutputRate = 1000;  // 2000 bytes a second: 2 bytes a ms
    p.out.OutputBits = 16;
    p.out.OutputChannels = 1;
    p.out.Playing = c.playing;
    p.out.RanDry = c.ranDry;
    p.out.PlayedBytes = 0xFFFFFF00u;  // the count wraps
    p.h.FramesDecoded = 12;           // due at 1480
    gNow = 1000;
    VexoShouldWait(&p.h);  // the sound clock is matched to the clock here
    p.out.PlayedBytes += 2 * c.playedMs;
    gNow = 1500;
    EXPECT_EQ(VexoShouldWait(&p.h), c.shouldWait);
    EXPECT_EQ(p.h.ClockStart, c.clockStart);
    EXPECT_EQ(p.h.SoundRestarts, 0u);
  }
}

// After a hold the sound clock goes on from where the picture waited.
TEST_F(VexoDecodeClock, AfterAHoldTheClockRunsWithTheSound) {
  PacedHandle p(25, 1, true);
  p.out.OutputRate = 1000;
  p.out.OutputBits = 16;
  p.out.OutputChannels = 1;
  p.out.Playing = 1;
  p.h.FramesDecoded = 12;  // due 480 ms into the clock
  gNow = 1000;
  VexoShouldWait(&p.h);
  p.out.PlayedBytes = 2 * 200;  // stalled 300 ms of 500
  gNow = 1500;
  EXPECT_EQ(VexoShouldWait(&p.h), 1u);
  EXPECT_EQ(p.h.ClockStart, 1300u);
  // Both run on together: the frame is due when the sound reaches 480 ms.
  p.out.PlayedBytes = 2 * 479;
  gNow = 1779;
  EXPECT_EQ(VexoShouldWait(&p.h), 1u);
  p.out.PlayedBytes = 2 * 480;
  gNow = 1780;
  EXPECT_EQ(VexoShouldWait(&p.h), 0u);
}

// The clock starts with the first frame, the device some time later (its
// pre-fill, a busy machine): the frames due meanwhile wait for the sound's
// place in the track instead of running ahead of it for the whole video.
// Later starts (after a pause, after the sound ran dry) match the sound to
// the clock as it stands.
TEST_F(VexoDecodeClock, TheFirstSoundHoldsThePictureAtTheTracksStart) {
  struct Case {
    const char* name;
    uint32_t startsAtMs, playedMs;  // when the device is first seen playing, and what it has played then
    uint32_t shouldWait, clockStart;
  } cases[] = {
      {"a late start", 300, 20, 1, 1280},
      {"a start within the slack", 90, 10, 0, 1000},
      {"a start in time", 40, 40, 0, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacedHandle p(25, 1, true);
    p.out.OutputRate = 1000;
    p.out.OutputBits = 16;
    p.out.OutputChannels = 1;
    p.out.PlayedBytes = 0xFFFFFF00u;  // counted from wherever the output stands
    gNow = 1000;
    VexoRestartClock(&p.h, gNow);  // frame 0 decoded: the clock starts, frame 1 is due at 40 ms
    p.out.Playing = 1;
    p.out.PlayedBytes += 2 * c.playedMs;
    gNow = 1000 + c.startsAtMs;
    EXPECT_EQ(VexoShouldWait(&p.h), c.shouldWait);
    EXPECT_EQ(p.h.ClockStart, c.clockStart);
  }
  // After the hold the frame comes with its sound.
  PacedHandle p(25, 1, true);
  p.out.OutputRate = 1000;
  p.out.OutputBits = 16;
  p.out.OutputChannels = 1;
  gNow = 1000;
  VexoRestartClock(&p.h, gNow);
  p.out.Playing = 1;
  p.out.PlayedBytes = 2 * 20;
  gNow = 1300;
  EXPECT_EQ(VexoShouldWait(&p.h), 1u);
  p.out.PlayedBytes = 2 * 39;
  gNow = 1319;
  EXPECT_EQ(VexoShouldWait(&p.h), 1u);
  p.out.PlayedBytes = 2 * 40;
  gNow = 1320;
  EXPECT_EQ(VexoShouldWait(&p.h), 0u);
  // A pause matches the sound afresh when it plays again: a count that
  // moved on meanwhile (sound played out before the pause took) holds nothing.
  p.out.Playing = 0;
  gNow = 1400;
  VexoShouldWait(&p.h);
  p.out.Playing = 1;
  p.out.PlayedBytes = 2 * 45;
  p.h.FramesDecoded = 4;  // due 160 ms into the clock, reached at 1440
  gNow = 1440;
  EXPECT_EQ(VexoShouldWait(&p.h), 0u);
}

// A device that says it plays but never moves its count (a stuck driver)
// holds the picture for a bounded time only; then the frames come by the
// clock again, and the sound clock is followed once the count moves.
TEST_F(VexoDecodeClock, ADeviceThatStopsCountingHoldsThePictureOnlyBriefly) {
  PacedHandle p(25, 1, true);
  p.out.OutputRate = 1000;
  p.out.OutputBits = 16;
  p.out.OutputChannels = 1;
  p.out.Playing = 1;
  p.out.PlayedBytes = 0;
  const auto playFor = [&](uint32_t ms) {
    uint32_t shown = 0;
    for (const uint32_t end = gNow + ms; gNow < end; gNow += 5)
      if (!VexoShouldWait(&p.h)) {
        ++p.h.FramesDecoded;
        ++shown;
      }
    return shown;
  };
  // Four seconds of a stuck device: the picture waits no longer than the
  // stall allowance (and the slack), then runs at 25 a second.
  const uint32_t stuck = playFor(4000);
  EXPECT_GE(stuck, 25u * (4000 - kVexoSoundStallMs - kVexoSoundClockSlackMs - 100) / 1000);
  EXPECT_LE(stuck, 101u);
  // Two seconds of sound again, at the clock's pace: the picture goes on
  // at full rate.
  uint32_t shown = 0;
  for (int k = 0; k < 100; ++k) {
    p.out.PlayedBytes += 2 * 20;
    shown += playFor(20);
  }
  EXPECT_GE(shown, 49u);
  EXPECT_LE(shown, 51u);
  EXPECT_EQ(p.h.SoundRestarts, 0u);
}

TEST_F(VexoDecodeClock, LateFrameWithoutSoundRestartsTheClock) {
  PacedHandle p(25, 1, false);
  p.h.FramesDecoded = 5;
  gNow = 1000 + 200 + 80;  // 80 late: at the threshold, kept
  EXPECT_EQ(VexoShouldWait(&p.h), 0u);
  EXPECT_EQ(p.h.ClockStart, 1000u);
  gNow = 1000 + 200 + 81;
  EXPECT_EQ(VexoShouldWait(&p.h), 0u);
  EXPECT_EQ(p.h.ClockStart, 1281u);
  EXPECT_EQ(p.h.ClockStartFrame, 4u);
  EXPECT_EQ(p.h.ClockDebt, 0u);
  // The next frame is due one period after the restart.
  gNow = 1281 + 39;
  EXPECT_EQ(VexoShouldWait(&p.h), 1u);
  gNow = 1281 + 40;
  EXPECT_EQ(VexoShouldWait(&p.h), 0u);
}

TEST_F(VexoDecodeClock, RateZeroNeverWaitsAndBrokenReadsNeverWait) {
  PacedHandle p(0, 1, false);
  p.h.FramesDecoded = 1000;
  gNow = 1000;
  EXPECT_EQ(VexoShouldWait(&p.h), 0u);
  PacedHandle q(25, 1, false);
  q.h.FramesDecoded = 100;
  q.h.ReadFailed = 1;
  EXPECT_EQ(VexoShouldWait(&q.h), 0u);
  EXPECT_EQ(VexoShouldWait(nullptr), 0u);
  // Nothing decoded yet: go and decode.
  PacedHandle r(25, 1, false);
  r.h.FramesDecoded = 0;
  EXPECT_EQ(VexoShouldWait(&r.h), 0u);
}

TEST_F(VexoDecodeClock, PauseAndResumeContinueWhereTheClockStopped) {
  gLog = {};
  PacedHandle p(25, 1, true);
  p.h.FramesDecoded = 3;  // due at 1120
  gNow = 1100;
  EXPECT_EQ(VexoPause(&p.h, 1), 1);
  EXPECT_EQ(p.h.PauseOffset, 100u);
  EXPECT_EQ(gLog.pauses, 1);
  EXPECT_EQ(gLog.lastPause, 1);
  gNow = 9000;
  EXPECT_EQ(VexoShouldWait(&p.h), 1u);  // paused: always wait
  EXPECT_EQ(VexoPause(&p.h, 0), 0);
  EXPECT_EQ(gLog.lastPause, 0);
  EXPECT_EQ(p.h.ClockStart, 8900u);
  gNow = 9019;
  EXPECT_EQ(VexoShouldWait(&p.h), 1u);
  gNow = 9020;
  EXPECT_EQ(VexoShouldWait(&p.h), 0u);
  // Pausing twice keeps the first offset.
  gNow = 9030;
  VexoPause(&p.h, 1);
  gNow = 9500;
  VexoPause(&p.h, 1);
  EXPECT_EQ(p.h.PauseOffset, 130u);
}

TEST_F(VexoDecodeClock, OutputsThatStayOffDoNotFreezeThePicture) {
  PacedHandle p(25, 1, true);
  p.h.SoundPlaying = 0;
  p.h.FramesDecoded = 2;
  gNow = 1100;
  // An output still on but not playing yet: wait for the sound.
  EXPECT_EQ(VexoShouldWait(&p.h), 1u);
  // No output came back on: paced by the clock alone.
  p.out.OutputOn = 0;
  EXPECT_EQ(VexoShouldWait(&p.h), 0u);
  gNow = 1100;
  p.h.FramesDecoded = 10;
  EXPECT_EQ(VexoShouldWait(&p.h), 1u);
}

TEST_F(VexoDecodeClock, SlowestFramesAreBooked) {
  PacedHandle p(0, 1, false);
  const struct {
    uint32_t ms, frame;
  } frames[] = {{30, 1}, {50, 2}, {40, 3}, {10, 4}};
  for (const auto& f : frames) {
    p.h.FrameNum = int32_t(f.frame);
    p.h.FrameTimeStart = gNow;
    VexoNoteFrameTime(&p.h, gNow + f.ms);
  }
  EXPECT_EQ(p.h.SlowestMs, 50u);
  EXPECT_EQ(p.h.SlowestFrame, 2u);
  EXPECT_EQ(p.h.SecondSlowestMs, 40u);
  EXPECT_EQ(p.h.SecondSlowestFrame, 3u);
  EXPECT_EQ(p.h.FrameTimeStart, 0u);
}

// ---------------------------------------------------------------- decoding

TestBlock FillBlock(uint8_t colour) {
  TestBlock b;
  b.mode = uint8_t(VexoBlockMode::Fill);
  b.colours = {colour};
  return b;
}

std::vector<uint8_t> Uniform(uint32_t w, uint32_t h, const TestBlock& b) {
  std::vector<std::vector<TestBlock>> strips(h / 8, std::vector<TestBlock>(w / 8, b));
  return WriteTestPlane(w, h, strips);
}

// 32 x 32 frames each filled with its own Y colour.
VexoTestFile ColourFile(const std::vector<uint8_t>& colours, uint32_t tracks = 0) {
  VexoTestFile f;
  f.Width = 32;
  f.Height = 32;
  f.RateNum = 25;
  f.RateDiv = 1;
  for (uint32_t t = 0; t < tracks; ++t) f.Tracks.push_back({1000, 22050 | kVexoTrack16Bit, t});
  const auto chroma = Uniform(16, 16, FillBlock(0x80));
  for (uint8_t c : colours) {
    VexoTestFrame frame;
    for (uint32_t t = 0; t < tracks; ++t) frame.Payload.insert(frame.Payload.end(), 4, 0);
    const auto planes = BuildTestFrame(nullptr, Uniform(32, 32, FillBlock(c)), &chroma, &chroma, true);
    frame.Payload.insert(frame.Payload.end(), planes.begin(), planes.end());
    f.Frames.push_back(frame);
  }
  return f;
}

uint8_t YAt(const VexoHandle* h, int x, int y) {
  const PlaneBuffer& p = h->Layout->Sets[h->Layout->CurrentSet].Planes[PlaneY];
  return p.Pixels[y * p.Pitch + x];
}

TEST_F(VexoDecodeClock, FramesDecodeInOrderAndLoop) {
  const std::vector<uint8_t> colours = {10, 20, 30};
  const auto bytes = VexoTestBuild(ColourFile(colours, 1));
  VexoHandle* h = VexoOpenMemory(bytes.data(), bytes.size(), 0);
  ASSERT_NE(h, nullptr);
  for (uint32_t round = 0; round < 2; ++round) {
    for (uint32_t k = 0; k < colours.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "round " << round << " frame " << k + 1);
      EXPECT_EQ(h->FrameNum, int32_t(k + 1));
      gNow += 40;
      ASSERT_EQ(VexoDecodeFrame(h), 0u);
      EXPECT_EQ(YAt(h, 31, 31), colours[k]);
      EXPECT_EQ(h->FramesDecoded, round * 3 + k + 1);
      EXPECT_EQ(h->LastDecodedFrame, int32_t(k + 1));
      // A second decode of the same frame does nothing.
      EXPECT_EQ(VexoDecodeFrame(h), 0u);
      EXPECT_EQ(h->FramesDecoded, round * 3 + k + 1);
      EXPECT_EQ(h->DirtyRectCount, -1);
      VexoAdvanceFrame(h);
    }
  }
  EXPECT_EQ(h->PlayStartTime, 1040u);
  VexoClose(h);
}

TEST_F(VexoDecodeClock, OneFrameFileDecodesAgainOnEveryLoopAndKeepsItsPace) {
  const auto bytes = VexoTestBuild(ColourFile({77}));
  VexoHandle* h = VexoOpenMemory(bytes.data(), bytes.size(), 0);
  ASSERT_NE(h, nullptr);
  uint32_t waits = 0;
  for (uint32_t k = 0; k < 5; ++k) {
    while (VexoShouldWait(h)) {
      ++waits;
      gNow += 10;
    }
    ASSERT_EQ(VexoDecodeFrame(h), 0u);
    EXPECT_EQ(h->FramesDecoded, k + 1);
    VexoAdvanceFrame(h);
  }
  // Four periods of 40 ms after the first decode, waited out in 10 ms steps.
  EXPECT_EQ(waits, 16u);
  VexoClose(h);
}

TEST_F(VexoDecodeClock, DecodeWhilePausedRestartsTheClockAtThatFrame) {
  const auto bytes = VexoTestBuild(ColourFile({1, 2, 3}));
  VexoHandle* h = VexoOpenMemory(bytes.data(), bytes.size(), 0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(VexoDecodeFrame(h), 0u);
  VexoAdvanceFrame(h);
  gNow = 2000;
  VexoPause(h, 1);
  gNow = 3000;
  ASSERT_EQ(VexoDecodeFrame(h), 0u);
  EXPECT_EQ(h->ClockStart, 3000u);
  EXPECT_EQ(h->ClockStartFrame, 1u);
  EXPECT_EQ(h->PauseOffset, 0u);
  VexoClose(h);
}

TEST_F(VexoDecodeClock, LoopAfterFiveMinutesResynchronises) {
  const auto bytes = VexoTestBuild(ColourFile({1, 2}));
  VexoHandle* h = VexoOpenMemory(bytes.data(), bytes.size(), 0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(VexoDecodeFrame(h), 0u);
  VexoAdvanceFrame(h);
  ASSERT_EQ(VexoDecodeFrame(h), 0u);
  h->ClockDebt = 7;
  gNow += 300001;
  VexoAdvanceFrame(h);
  EXPECT_EQ(h->Resync, 1);
  ASSERT_EQ(VexoDecodeFrame(h), 0u);
  EXPECT_EQ(h->Resync, 0);
  EXPECT_EQ(h->ClockDebt, 0u);
  EXPECT_EQ(h->ClockStart, gNow.load());  // started afresh at this decode
  VexoClose(h);
}

TEST_F(VexoDecodeClock, PacketsRunningPastTheFrameAreAFailedRead) {
  auto f = ColourFile({5, 6}, 2);
  // Track 1's size word claims more bytes than the frame holds.
  const uint32_t huge = 0x100000;
  std::memcpy(f.Frames[1].Payload.data() + 4, &huge, 4);
  const auto bytes = VexoTestBuild(f);
  VexoHandle* h = VexoOpenMemory(bytes.data(), bytes.size(), 0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(VexoDecodeFrame(h), 0u);
  EXPECT_EQ(YAt(h, 0, 0), 5);
  VexoAdvanceFrame(h);
  EXPECT_EQ(VexoDecodeFrame(h), 1u);
  EXPECT_EQ(h->ReadFailed, 1);
  EXPECT_EQ(VexoShouldWait(h), 0u);
  VexoAdvanceFrame(h);
  EXPECT_EQ(VexoDecodeFrame(h), 1u);  // from now on nothing decodes
  VexoClose(h);
}

// ---------------------------------------------------------------- statistics

TEST_F(VexoDecodeClock, RunStatsRightAfterTheFirstFrameUseOneFrame) {
  const auto bytes = VexoTestBuild(ColourFile({1, 2, 3, 4}));
  VexoHandle* h = VexoOpenMemory(bytes.data(), bytes.size(), 0);
  ASSERT_NE(h, nullptr);
  gNow = 5000;
  ASSERT_EQ(VexoDecodeFrame(h), 0u);
  VexoRunStats s{};
  VexoGetRunStats(0, h, &s);
  EXPECT_EQ(s.WindowFrames, 1u);
  EXPECT_EQ(s.FrameNum, 1u);
  EXPECT_EQ(s.FrameRate, 25u);
  EXPECT_EQ(s.WindowMs, 40u);  // the first decode counts from one period before
  const uint32_t frameBytes = h->FrameIndex[1] - h->FrameIndex[0];
  EXPECT_EQ(s.DataRate, frameBytes * 25);
  // Three decodes 100 ms apart, 7 ms of blitting each.
  for (uint32_t k = 0; k < 3; ++k) {
    gNow += 7;
    VexoAdvanceFrame(h);
    gNow += 93;
    ASSERT_EQ(VexoDecodeFrame(h), 0u);
  }
  VexoGetRunStats(2, h, &s);
  EXPECT_EQ(s.WindowFrames, 2u);
  EXPECT_EQ(s.WindowMs, 200u);
  EXPECT_EQ(s.BlitMs, 14u);
  EXPECT_EQ(s.FrameNum, 4u);
  EXPECT_EQ(s.DataRate, uint32_t(uint64_t(h->FrameIndex[4] - h->FrameIndex[2]) * 25 / 2));
  VexoGetRunStats(1000, h, &s);  // beyond the frame number: clamped to it less one
  EXPECT_EQ(s.WindowFrames, 3u);
  VexoClose(h);
}

// Reading done while the file was opened is left out of the statistics:
// every window, also the ones that reach back to the first frame, counts
// only the reading done since, and never more time than the window has.
TEST_F(VexoDecodeClock, RunStatsLeaveOutTheReadingOfTheOpen) {
  const auto bytes = VexoTestBuild(ColourFile({1, 2, 3, 4, 5, 6}));
  VexoHandle* h = VexoOpenMemory(bytes.data(), bytes.size(), 0);
  ASSERT_NE(h, nullptr);
  h->Reader.IdleReadMs = 120;  // as if the open had read for a while
  h->Reader.BusyReadMs = 30;
  gNow = 5000;
  ASSERT_EQ(VexoDecodeFrame(h), 0u);
  for (uint32_t k = 0; k < 4; ++k) {
    gNow += 40;
    VexoAdvanceFrame(h);
    h->Reader.IdleReadMs += 5;  // the reading thread meanwhile
    ASSERT_EQ(VexoDecodeFrame(h), 0u);
  }
  VexoRunStats s{};
  VexoGetRunStats(0, h, &s);
  EXPECT_EQ(s.WindowFrames, 4u);
  EXPECT_EQ(s.WindowMs, 160u);
  EXPECT_EQ(s.IdleReadMs, 20u);
  EXPECT_EQ(s.BusyReadMs, 0u);
  VexoSummary summary{};
  VexoGetSummary(&summary, h);
  EXPECT_EQ(summary.IdleReadMs, 20u);
  VexoClose(h);
}

TEST_F(VexoDecodeClock, SummaryFieldsComeFromTheCounters) {
  uint32_t index[301] = {};
  index[0] = 5000 | 1;
  VexoHandle h{};
  h.Width = 640;
  h.Height = 480;
  h.PlayStartTime = 400;
  h.FileRate = 30000;
  h.FileRateDiv = 1001;
  h.FrameRate = 15;
  h.FrameRateDiv = 1;
  h.OpenMs = 12;
  h.Frames = 300;
  h.FramesDecoded = 250;
  h.SkippedBlits = 9;
  h.SoundRestarts = 2;
  h.BlitMs = 100;
  h.DecodeEndTime = 900;  // booked as blit time by the summary
  h.VideoMs = 300;
  h.AudioMs = 40;
  h.Reader.ForegroundReadMs = 5;
  h.Reader.IdleReadMs = 6;
  h.Reader.BusyReadMs = 7;
  h.Reader.BytesRead = 10000000;  // overflows 32 bits when multiplied by 1000
  h.Reader.ReadMs = 999;
  h.SlowestMs = 90;
  h.SecondSlowestMs = 80;
  h.SlowestFrame = 17;
  h.SecondSlowestFrame = 33;
  h.SizeLess8 = 1005000;
  h.FrameIndex = index;
  h.MemoryUsed = 123456;
  h.Reader.RingSize = 655360;
  h.Reader.PeakFill = 600000;
  h.SecondBytes = 150000;
  h.SecondFirstFrame = 41;
  gNow = 1000;
  VexoSummary s;
  std::memset(&s, 0xEE, sizeof s);
  VexoGetSummary(&s, &h);
  const uint32_t expected[31] = {640,  480,    600,    30000,  1001,    15,     1,       12,
                                 300,  250,    0,      9,      2,       200,    5,       300,
                                 40,   6,      7,      10000000, 90,    80,     17,      33,
                                 99900, 3333,  123456, 655360, 600000,  150000, 42};
  uint32_t got[31];
  std::memcpy(got, &s, sizeof got);
  for (int k = 0; k < 31; ++k) EXPECT_EQ(got[k], expected[k]) << "field " << k;
  VexoGetSummary(nullptr, &h);
  VexoGetSummary(&s, nullptr);
}

// ---------------------------------------------------------------- dirty rectangles

struct MapHandle {
  VexoHandle h{};
  std::vector<uint8_t> map;
  MapHandle(uint32_t natW, uint32_t natH) {
    h.NaturalWidth = natW;
    h.NaturalHeight = natH;
    h.Width = natW;
    h.Height = natH;
    h.BlocksAcross = (natW + 15) / 16;
    map.assign(h.BlocksAcross * ((natH + 15) / 16), 0);
    h.ChangeMap = map.data();
    h.BlockCount = uint32_t(map.size());
    h.DirtyRectCount = -1;
    h.LastCopyFlags = 7u << VexoCopyFlags::ScalingShift;
  }
  void Mark(uint32_t bx, uint32_t by) { map[by * h.BlocksAcross + bx] = 1; }
  std::vector<VexoRect> Rects(uint32_t flags = 0) {
    h.DirtyRectCount = -1;
    const int32_t n = VexoGetDirtyRects(flags, &h);
    return {h.DirtyRects, h.DirtyRects + n};
  }
};

bool Same(const VexoRect& a, const VexoRect& b) {
  return a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height;
}

TEST(VexoDecodeDirty, RectanglesFollowTheChangedBlocks) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> blocks;
    uint32_t flags, mode;
    uint32_t natW, natH, width, height;
    std::vector<VexoRect> expected;
  } cases[] = {
      {"nothing changed", {}, 0, 7, 128, 96, 128, 96, {}},
      {"two corners", {{0, 0}, {7, 5}}, 0, 7, 128, 96, 128, 96, {{0, 0, 16, 16}, {112, 80, 16, 16}}},
      {"bounding only", {{0, 0}, {7, 5}}, VexoDirtyFlags::BoundingOnly, 7, 128, 96, 128, 96, {{0, 0, 128, 96}}},
      {"no rectangles", {{0, 0}}, VexoDirtyFlags::NoRects, 7, 128, 96, 128, 96, {}},
      {"one block", {{3, 2}}, 0, 0, 128, 96, 128, 96, {{48, 32, 16, 16}}},
      {"mode 4 doubles both", {{0, 0}, {7, 5}}, 0, 4, 128, 96, 256, 192, {{0, 0, 32, 32}, {224, 160, 32, 32}}},
      {"mode 3 doubles across", {{7, 5}}, 0, 3, 128, 96, 256, 96, {{224, 80, 32, 16}}},
      {"mode 1 doubles down", {{7, 5}}, 0, 1, 128, 96, 128, 192, {{112, 160, 16, 32}}},
      {"cut to the frame", {{7, 5}}, 0, 0, 120, 90, 120, 90, {{112, 80, 8, 10}}},
      {"order top to bottom", {{7, 0}, {0, 5}, {0, 0}}, 0, 0, 128, 96, 128, 96,
       {{0, 0, 16, 16}, {112, 0, 16, 16}, {0, 80, 16, 16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapHandle m(c.natW, c.natH);
    m.h.Width = c.width;
    m.h.Height = c.height;
    m.h.LastCopyFlags = c.mode << VexoCopyFlags::ScalingShift;
    for (auto [x, y] : c.blocks) m.Mark(x, y);
    const auto got = m.Rects(c.flags);
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t k = 0; k < got.size(); ++k)
      EXPECT_TRUE(Same(got[k], c.expected[k]))
          << k << ": " << got[k].X << "," << got[k].Y << " " << got[k].Width << "x" << got[k].Height;
  }
}

TEST(VexoDecodeDirty, NeverMoreThanEightInOrderAndCoveringEveryChange) {
  MapHandle m(256, 256);
  for (uint32_t y = 0; y < 16; y += 2)
    for (uint32_t x = (y / 2) % 2; x < 16; x += 3) m.Mark(x, y);
  const auto got = m.Rects();
  ASSERT_EQ(got.size(), 8u);
  for (size_t k = 1; k < got.size(); ++k)
    EXPECT_LT(uint32_t(got[k - 1].Y) * 65536u + uint32_t(got[k - 1].X), uint32_t(got[k].Y) * 65536u + uint32_t(got[k].X));
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      if (!m.map[y * 16 + x]) continue;
      bool covered = false;
      for (const VexoRect& r : got)
        covered |= int32_t(x * 16) >= r.X && int32_t(x * 16) < r.X + r.Width && int32_t(y * 16) >= r.Y &&
                   int32_t(y * 16) < r.Y + r.Height;
      EXPECT_TRUE(covered) << x << "," << y;
    }
}

TEST(VexoDecodeDirty, SkippedCopiesGiveNoneAndTheCountIsKept) {
  MapHandle m(64, 64);
  m.Mark(1, 1);
  m.h.SkipFrame = 1;
  m.h.DirtyRectCount = -1;
  EXPECT_EQ(VexoGetDirtyRects(0, &m.h), 0);
  EXPECT_EQ(VexoGetDirtyRects(VexoDirtyFlags::EvenSkipped, &m.h), 1);
  m.h.SkipFrame = 0;
  m.Mark(3, 3);  // made already for this frame: the count stays
  EXPECT_EQ(VexoGetDirtyRects(0, &m.h), 1);
  m.h.OpenFlags = VexoOpenFlags::NeverSkip;
  m.h.SkipFrame = 1;
  m.h.DirtyRectCount = -1;
  EXPECT_EQ(VexoGetDirtyRects(0, &m.h), 2);
}

TEST(VexoDecodeDirty, FitAndSplitArePureFunctions) {
  std::vector<uint8_t> map(4 * 4, 0);
  map[1 * 4 + 1] = 1;
  map[2 * 4 + 2] = 1;
  VexoRect out{};
  const VexoRect all = {0, 0, 64, 64};
  ASSERT_EQ(DirtyRectFit(&out, map.data(), 4, &all), 1);
  EXPECT_TRUE(Same(out, {16, 16, 32, 32}));
  const VexoRect corner = {0, 0, 16, 16};
  EXPECT_EQ(DirtyRectFit(&out, map.data(), 4, &corner), 0);
  VexoRect a{}, b{};
  EXPECT_EQ(DirtyRectSplit(&all, &a, &b, map.data(), 4), 4096u - 512u);
  EXPECT_TRUE(Same(a, {16, 16, 16, 16}));
  EXPECT_TRUE(Same(b, {32, 32, 16, 16}));
  const VexoRect one = {16, 16, 16, 16};
  EXPECT_EQ(DirtyRectSplit(&one, &a, &b, map.data(), 4), 0u);
}

// ---------------------------------------------------------------- sound packets

// The track the open hands to the test: its ring and decoder are the test's.
struct SoundSlot {
  std::vector<uint8_t> ring;
  AudioDecoder* decoder = nullptr;
};
SoundSlot* gSlot = nullptr;
int32_t TestTrackOpen(VexoHandle* h, uint32_t slot, uint32_t) {
  SoundTrackOutput& out = h->SoundOutputs[slot];
  out.RingBytes = uint32_t(gSlot->ring.size());
  out.RingBase = out.RingWrite = out.RingRead = gSlot->ring.data();
  out.RingLimit = gSlot->ring.data() + gSlot->ring.size();
  out.TrackDecoder = gSlot->decoder;
  out.Queued = 0;
  return 1;
}
void TestTrackClose(VexoHandle*, uint32_t) {}
// The test's tracks, fed and switched by the sound feeding's own routines.
const VexoSoundTrackOps kTestTracks = {TestTrackOpen, TestTrackClose, VexoFeedSound, VexoSoundSwitch};

// Frame payload: one sound packet (decoded-bytes word and audio frames),
// then the planes.
VexoTestFrame SoundFrame(uint32_t decodedBytes, const std::vector<std::vector<uint32_t>>& audio) {
  const auto chroma = Uniform(16, 16, FillBlock(0x80));
  const auto planes = BuildTestFrame(nullptr, Uniform(32, 32, FillBlock(9)), &chroma, &chroma, true);
  std::vector<uint32_t> packet = {decodedBytes};
  for (const auto& a : audio) packet.insert(packet.end(), a.begin(), a.end());
  VexoTestFrame frame;
  const uint32_t size = uint32_t(packet.size() * 4);
  frame.Payload.resize(4 + size);
  std::memcpy(frame.Payload.data(), &size, 4);
  std::memcpy(frame.Payload.data() + 4, packet.data(), size);
  frame.Payload.insert(frame.Payload.end(), planes.begin(), planes.end());
  return frame;
}

class VexoDecodeSound : public VexoDecodeClock {
 protected:
  void TearDown() override {
    if (slot.decoder) MemFreeAligned(slot.decoder);
    gSlot = nullptr;
    VexoDecodeClock::TearDown();
  }
  // Opens a one-track file of the given frames with a ring of ringBytes.
  VexoHandle* Open(const std::vector<VexoTestFrame>& frames, uint32_t ringBytes) {
    slot.ring.assign(ringBytes, 0);
    gSlot = &slot;
    VexoTestFile f;
    f.Width = 32;
    f.Height = 32;
    f.RateNum = 25;
    f.Tracks = {{100000, 22050 | kVexoTrack16Bit, 0}};
    f.Frames = frames;
    bytes = VexoTestBuild(f);
    VexoHandle* h = VexoOpenMemory(bytes.data(), bytes.size(), 0);
    EXPECT_NE(h, nullptr);
    if (h) {
      EXPECT_EQ(h->OpenTrackCount, 1u);
    }
    return h;
  }
  // What the packet's frames decode to, cut to decodedBytes.
  std::vector<uint8_t> Reference(uint32_t decodedBytes, const std::vector<std::vector<uint32_t>>& audio) {
    AudioDecoder* d = AudioDecoderCreate(22050, 1, 0);
    std::vector<uint8_t> out;
    for (const auto& a : audio) {
      int16_t* s = nullptr;
      uint32_t m = 0;
      AudioDecodeFrame(d, &s, &m, a.data(), a.data() + a.size(), nullptr);
      const auto* b = reinterpret_cast<const uint8_t*>(s);
      out.insert(out.end(), b, b + m);
    }
    MemFreeAligned(d);
    out.resize(std::min<size_t>(out.size(), decodedBytes));
    return out;
  }
  SoundSlot slot;
  std::vector<uint8_t> bytes;
  ScopedSeam<const VexoSoundTrackOps*> tracks_{VexoSetSoundTrackOpsForTest, &kTestTracks};
};

TEST_F(VexoDecodeSound, PacketsFillTheRingAndPushOutTheOldest) {
  slot.decoder = AudioDecoderCreate(22050, 1, 0);
  ASSERT_NE(slot.decoder, nullptr);
  const uint32_t m = slot.decoder->blockBytes - slot.decoder->overlapBytes;
  const std::vector<std::vector<uint32_t>> audio = {DcAudioFrame(*slot.decoder, 500), DcAudioFrame(*slot.decoder, 900),
                                                     DcAudioFrame(*slot.decoder, 1300)};
  // 2.5 frames of sound per packet; a ring of four frames.
  const uint32_t n = m * 5 / 2 & ~1u;
  VexoHandle* h = Open({SoundFrame(n, audio), SoundFrame(n, audio)}, 4 * m);
  ASSERT_NE(h, nullptr);
  const auto expected = Reference(n, audio);
  ASSERT_EQ(expected.size(), n);
  ASSERT_EQ(VexoDecodeFrame(h), 0u);
  const SoundTrackOutput& out = h->SoundOutputs[0];
  EXPECT_EQ(out.Queued, n);
  EXPECT_EQ(std::memcmp(slot.ring.data(), expected.data(), n), 0);
  EXPECT_EQ(YAt(h, 0, 0), 9);
  VexoAdvanceFrame(h);
  ASSERT_EQ(VexoDecodeFrame(h), 0u);
  // Five frames' worth for a ring of four: the oldest sound went.
  EXPECT_EQ(out.Queued, 4 * m);
  EXPECT_EQ(out.RingRead, out.RingWrite);
  EXPECT_EQ(size_t(out.RingWrite - slot.ring.data()), size_t(2 * n - 4 * m));
  VexoClose(h);
}

TEST_F(VexoDecodeSound, SoundLargerThanTheRingKeepsTheRingsSize) {
  slot.decoder = AudioDecoderCreate(22050, 1, 0);
  ASSERT_NE(slot.decoder, nullptr);
  const uint32_t m = slot.decoder->blockBytes - slot.decoder->overlapBytes;
  const std::vector<std::vector<uint32_t>> audio = {DcAudioFrame(*slot.decoder, 500)};
  VexoHandle* h = Open({SoundFrame(m, audio)}, m / 4);  // ASan sees any overrun
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(VexoDecodeFrame(h), 0u);
  EXPECT_EQ(h->SoundOutputs[0].Queued, m / 4);
  EXPECT_EQ(std::memcmp(slot.ring.data(), Reference(m, audio).data(), m / 4), 0);
  VexoClose(h);
}

TEST_F(VexoDecodeSound, CorruptPacketEndsWithoutSpinning) {
  slot.decoder = AudioDecoderCreate(22050, 1, 0);
  ASSERT_NE(slot.decoder, nullptr);
  auto frame = DcAudioFrame(*slot.decoder, 500);
  frame.resize(frame.size() / 2);  // a frame cut short decodes to nothing
  VexoHandle* h = Open({SoundFrame(100000, {frame})}, 4096);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(VexoDecodeFrame(h), 0u);
  EXPECT_EQ(h->SoundOutputs[0].Queued, 0u);
  EXPECT_EQ(YAt(h, 0, 0), 9);  // the picture after the packet still decodes
  VexoClose(h);
}

TEST_F(VexoDecodeSound, TrackThatRanDryRestartsSoundAndClock) {
  slot.decoder = AudioDecoderCreate(22050, 1, 0);
  ASSERT_NE(slot.decoder, nullptr);
  const std::vector<std::vector<uint32_t>> audio = {DcAudioFrame(*slot.decoder, 500)};
  const uint32_t m = slot.decoder->blockBytes - slot.decoder->overlapBytes;
  VexoHandle* h = Open({SoundFrame(m, audio), SoundFrame(m, audio), SoundFrame(m, audio)}, 8 * m);
  ASSERT_NE(h, nullptr);
  SoundTrackOutput& out = h->SoundOutputs[0];
  out.Ops.OnOff = FakeOnOff;
  out.FrameLimit = 3;
  h->SoundPlaying = 1;
  out.OutputOn = 1;
  ASSERT_EQ(VexoDecodeFrame(h), 0u);
  // Dry at frame 1: nothing to restart.
  out.RanDry = 1;
  VexoAdvanceFrame(h);
  EXPECT_EQ(h->SoundRestarts, 0u);
  EXPECT_EQ(out.RanDry, 0);
  ASSERT_EQ(VexoDecodeFrame(h), 0u);
  EXPECT_NE(h->ClockStart, 0u);
  // Dry at frame 2, and the output does not come back on.
  gLog = {};
  gLog.onResult = 0;
  out.RanDry = 1;
  VexoAdvanceFrame(h);
  EXPECT_EQ(h->SoundRestarts, 1u);
  EXPECT_EQ(gLog.onOffs, 2);
  EXPECT_EQ(h->ClockStart, 0u);
  EXPECT_EQ(h->SoundPlaying, 0);
  EXPECT_EQ(h->FrameNum, 3);
  // Paced by the clock alone instead of waiting for sound that never comes.
  ASSERT_EQ(VexoDecodeFrame(h), 0u);
  gNow += 1000;
  EXPECT_EQ(VexoShouldWait(h), 0u);
  VexoClose(h);
}

TEST_F(VexoDecodeClock, FramesFromAFileDecodeInOrder) {
  std::vector<uint8_t> colours;
  for (uint32_t k = 0; k < 40; ++k) colours.push_back(uint8_t(16 + 5 * k));
  const auto bytes = VexoTestBuild(ColourFile(colours, 2));
  ScratchFolder scratch;
  const std::string path = scratch.Path("colours.vxo");
  ASSERT_TRUE(VexoTestWriteFile(path, bytes));
  for (uint32_t flags : {0u, VexoOpenFlags::NoReadThread}) {
    SCOPED_TRACE(flags);
    VexoHandle* h = VexoOpen(path.c_str(), flags);
    ASSERT_NE(h, nullptr);
    for (uint32_t k = 0; k < colours.size() + 3; ++k) {
      ASSERT_EQ(VexoDecodeFrame(h), 0u);
      EXPECT_EQ(YAt(h, 5, 17), colours[k % colours.size()]) << "frame " << k + 1;
      gNow += 40;
      VexoShouldWait(h);
      VexoAdvanceFrame(h);
    }
    EXPECT_EQ(h->ReadFailed, 0);
    VexoClose(h);
  }
}

}  // namespace
