// A file's sound played by the decoder through the real outputs under
// Wine, driven as the player drives it (VexoShouldWait, VexoDecodeFrame,
// VexoAdvanceFrame, VexoPause, VexoClose) with nothing but the output
// chosen once: what the test environment's PulseAudio null sink played is
// recorded from its monitor and compared with the file's tone. On a loaded
// machine Wine's mixer drops out for a few ms now and then (the tone's phase
// jumps, the sound runs a little longer, at any point of the playback and
// for both outputs alike), so by default the checks allow for that; with
// ZEL_SOUND_REALTIME they are exact. Skipped without the sink.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "runtime/service_thread_vexo.h"
#include "runtime/sound_output_select.h"
#include "runtime/sound_output_select_test_seams.h"
#include "runtime/sound_track_feed.h"
#include "runtime/vexo_decode.h"
#include "runtime/vexo_handle.h"
#include "runtime/win32/sound_dsound_win32.h"
#include "runtime/win32/sound_waveout_win32.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/encoder/sound_fixtures.h"

namespace {

constexpr uint32_t kRate = 22050;
constexpr double kToneHz = 441.0;
constexpr uint32_t kFps = 25;
constexpr double kPi = 3.14159265358979323846;

// A 16x16 file of `seconds` at 25 frames a second with a stereo tone.
bool WriteToneFile(const std::string& path, uint32_t seconds) {
  PcmSource src;
  const uint32_t frames = kRate * seconds;
  src.pcm.resize(size_t(frames) * 2);
  for (uint32_t i = 0; i < frames; ++i)
    src.pcm[2 * i] = src.pcm[2 * i + 1] = int16_t(std::lround(8000 * std::sin(2 * kPi * kToneHz * i / kRate)));
  const VexoMakeTrack track = TrackFrom(&src, 0, kRate, 2, 0);
  const uint32_t videoFrames = seconds * kFps;
  VexoMakeSetMaxCPUs(1);
  VexoMakeHandle* h =
      VexoMake(path.c_str(), 16 * 4, 16, 16, videoFrames, 0, 0, kFps, 1, 1, &track, 2, &RecordingCallback);
  if (!h) return false;
  const std::vector<uint32_t> flat(16 * 16, 0xFF808080u);
  for (uint32_t f = 0; f < videoFrames; ++f) VexoMakePutVideo(h, 2000, 100000, f == 0, flat.data());
  return VexoMakeClose(h, 0) > 0;
}

HWND OwnerWindow() {
  static HWND window = CreateWindowExA(0, "STATIC", "sndfeed", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                       GetModuleHandleA(nullptr), nullptr);
  return window;
}

struct Played {
  bool opened = false;
  uint32_t tracks = 0;
  DWORD loopMs = 0;         // first decode to the last frame's decode
  double beginAt = 0;       // seconds into the recording of the first decode
  double closedAt = 0;      // seconds into the recording of the close's end
  uint32_t restarts = 0;
  bool threadsLeft = true;  // a service thread still existed after the close
};

// With ZEL_SOUND_REALTIME the machine is taken to be quiet enough for
// sample-exact timing.
bool Strict() { return GetEnvironmentVariableA("ZEL_SOUND_REALTIME", nullptr, 0) != 0; }

class SoundFeedWine : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const std::string why = SinkRecordingSkipReason(false);
    if (!why.empty()) GTEST_SKIP() << why;
    OwnerWindow();
    // Nothing but the choice of output: no other suite left its own
    // sound-track operations in force.
    ASSERT_EQ(VexoSoundTrackOpsInForce(), &kVexoSoundFeeding);
    VexoSoundOutputResetForTest();
    ASSERT_EQ(VexoSelectSoundOutput(IsWaveOut() ? VexoWaveOutDriver : VexoDirectSoundDriver, nullptr), 1);
  }
  void TearDown() override { VexoSoundOutputResetForTest(); }
  bool IsWaveOut() const { return GetParam() == "waveOut"; }

  // Plays the file as the player does, pausing for pauseMs after the frame
  // pauseAt; then lets the end of the sound play out before the close.
  Played Play(const std::string& path, const SinkRecorder& rec, int32_t pauseAt = -1, DWORD pauseMs = 0) {
    Played p;
    VexoHandle* h = VexoOpen(path.c_str(), 0);
    if (!h) return p;
    p.opened = true;
    p.tracks = h->OpenTrackCount;
    const DWORD begin = GetTickCount();
    p.beginAt = double(begin - rec.StartTick()) / 1000;
    for (;;) {
      while (VexoShouldWait(h)) Sleep(2);
      VexoDecodeFrame(h);
      if (h->FrameNum == pauseAt) {
        VexoPause(h, 1);
        Sleep(pauseMs);
        VexoPause(h, 0);
      }
      if (uint32_t(h->FrameNum) >= h->Frames) break;
      VexoAdvanceFrame(h);
    }
    p.loopMs = GetTickCount() - begin;
    // The final 0.75 s of sound is still queued: the player's loop keeps
    // feeding while it waits.
    const DWORD drainEnd = GetTickCount() + 1300;
    while (int32_t(drainEnd - GetTickCount()) > 0) {
      VexoShouldWait(h);
      Sleep(5);
    }
    p.restarts = h->SoundRestarts;
    VexoClose(h);
    p.closedAt = double(GetTickCount() - rec.StartTick()) / 1000;
    p.threadsLeft = VexoSoundThread != nullptr || VexoIoThread != nullptr;
    return p;
  }
  ScratchFolder dir_;
};

TEST_P(SoundFeedWine, AFilesToneIsPlayedAtRealTimeAndStopsWithTheClose) {
  const std::string path = dir_.Path("tone4.vxo");
  ASSERT_TRUE(WriteToneFile(path, 4));
  SinkRecorder rec;
  ASSERT_TRUE(rec.Start(9));
  const Played p = Play(path, rec);
  ASSERT_TRUE(p.opened);
  ASSERT_EQ(p.tracks, 1u);
  const std::vector<int16_t> samples = rec.Finish();
  const std::vector<ToneSegment> seg = ToneSegments(samples, kToneHz);
  const std::string text = DescribeSegments(seg) + " loop " + std::to_string(p.loopMs) + " ms";
  ASSERT_FALSE(seg.empty()) << text;
  const ToneHeard heard = HearTone(samples, seg, kToneHz);
  SCOPED_TRACE(text + " purity " + std::to_string(heard.purity));
  if (Strict()) {
    ASSERT_EQ(seg.size(), 1u);
    EXPECT_NEAR(heard.span, 4.0, 0.2);
    EXPECT_GT(seg[0].correlation, 0.95);
  } else {
    // Wine's mixer drops out for some ms when the machine is loaded: the
    // tone's phase jumps and the sound runs a little longer.
    EXPECT_GE(heard.loud, 3.7);
    EXPECT_LE(heard.span, 4.5);
  }
  EXPECT_GT(heard.purity, 0.95);
  EXPECT_GT(std::min(seg[0].rmsLeft, seg[0].rmsRight), 3000.0);
  // The video's 100 frames took their 4 s, and the sound went with them.
  EXPECT_NEAR(double(p.loopMs), 3960.0, 300.0);
  EXPECT_NEAR(seg[0].start, p.beginAt, 0.8) << " first frame at " << p.beginAt;
  EXPECT_EQ(p.restarts, 0u);
  EXPECT_FALSE(p.threadsLeft);
  // Nothing plays after the close; the recording runs on in silence.
  EXPECT_LT(seg.back().end, p.closedAt + 0.3) << " closed at " << p.closedAt;
  EXPECT_GT(double(samples.size()) / 2 / kSinkRecordRate, seg.back().end + 0.5);
}

TEST_P(SoundFeedWine, PauseLengthensPlaybackByThePause) {
  const std::string path = dir_.Path("tone3.vxo");
  ASSERT_TRUE(WriteToneFile(path, 3));
  SinkRecorder rec;
  ASSERT_TRUE(rec.Start(10));
  const Played p = Play(path, rec, 38, 1500);  // at 1.5 s
  ASSERT_TRUE(p.opened);
  ASSERT_EQ(p.tracks, 1u);
  const std::vector<int16_t> samples = rec.Finish();
  const std::vector<ToneSegment> seg = ToneSegments(samples, kToneHz);
  const std::string text = DescribeSegments(seg) + " loop " + std::to_string(p.loopMs) + " ms";
  ASSERT_GE(seg.size(), 2u) << text;
  const ToneHeard heard = HearTone(samples, seg, kToneHz);
  SCOPED_TRACE(text + " purity " + std::to_string(heard.purity));
  if (Strict()) {
    ASSERT_EQ(seg.size(), 2u);
  }
  EXPECT_NEAR(heard.longestGap, 1.5, 0.3);
  EXPECT_NEAR(heard.loud, 3.0, Strict() ? 0.25 : 0.4);
  EXPECT_GT(heard.purity, 0.95);
  EXPECT_NEAR(double(p.loopMs), 2960.0 + 1500.0, 400.0);
  EXPECT_EQ(p.restarts, 0u);
  EXPECT_FALSE(p.threadsLeft);
}

INSTANTIATE_TEST_SUITE_P(SoundFeed, SoundFeedWine, ::testing::Values("waveOut", "DirectSound"),
                         [](const auto& info) { return info.param; });

}  // namespace
