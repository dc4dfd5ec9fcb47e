// Both sound outputs on the real devices under Wine: a generated tone goes
// through waveOut or DirectSound to the test environment's PulseAudio null
// sink, and what the sink played is recorded from its monitor by parec.
// Without that environment (no ZEL_PULSE_SINK, no parec, not Wine) the tests
// are skipped. On a loaded machine Wine's mixer drops out for a few ms now
// and then (the tone's phase jumps, the sound runs a little longer), so by
// default the checks allow for that; with ZEL_SOUND_REALTIME they are exact.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/sound_track_output.h"
#include "runtime/vexo_handle.h"
#include "runtime/win32/sound_dsound_win32.h"
#include "runtime/win32/sound_waveout_win32.h"
#include "tests/support/encoder/sound_fixtures.h"

namespace {

constexpr uint32_t kRate = 22050;
constexpr double kToneHz = 441.0;  // 50 samples a period at 22050 Hz
constexpr double kAmplitude = 8000.0;

std::string SkipReason() { return SinkRecordingSkipReason(false); }

// With ZEL_SOUND_REALTIME the machine is taken to be quiet enough for
// sample-exact timing.
bool Strict() { return GetEnvironmentVariableA("ZEL_SOUND_REALTIME", nullptr, 0) != 0; }

using Recorder = SinkRecorder;
using Segment = ToneSegment;
std::vector<Segment> Segments(const std::vector<int16_t>& s, double threshold = 150) {
  return ToneSegments(s, kToneHz, threshold);
}
std::string Describe(const std::vector<Segment>& seg) { return DescribeSegments(seg); }

double Db(double ratio) { return 20 * std::log10(std::max(ratio, 1e-9)); }

// Feeds the tone as the decoder does, polling every few ms, and reports the
// ran-dry events and how long the sound took from the first submit until
// the output had taken all of it and played it out.
struct PlayResult {
  int ranDry = 0;
  DWORD ms = 0;
};

class Player {
 public:
  explicit Player(SoundTrackOutput* out) : out_(out) {}
  // Submits `seconds` of tone; `pauseAt`/`pauseMs`: pause after that many
  // seconds were submitted.
  PlayResult Play(double seconds, double pauseAt = -1, DWORD pauseMs = 0) {
    PlayResult r;
    const uint64_t total = uint64_t(seconds * kRate) * 4;
    uint64_t sent = 0;
    bool paused = false;
    const DWORD begin = GetTickCount();
    while (sent < total) {
      if (!paused && pauseAt >= 0 && sent >= uint64_t(pauseAt * kRate) * 4) {
        out_->Ops.Pause(out_, 1);
        Sleep(pauseMs);
        out_->Ops.Pause(out_, 0);
        paused = true;
      }
      while (sent < total && out_->Ops.Ready(out_)) {
        void* at = nullptr;
        uint32_t size = 0;
        if (!out_->Ops.GetBuffer(out_, &at, &size)) break;
        const uint32_t n = uint32_t(std::min<uint64_t>(size, total - sent)) & ~3u;
        auto* p = static_cast<int16_t*>(at);
        for (uint32_t k = 0; k < n / 4; ++k, ++frame_) {
          const int16_t v = int16_t(std::lround(kAmplitude * std::sin(2 * M_PI * kToneHz * frame_ / kRate)));
          p[2 * k] = p[2 * k + 1] = v;
        }
        out_->Ops.Submit(out_, n);
        sent += n;
      }
      if (out_->RanDry) {
        ++r.ranDry;
        out_->RanDry = 0;
      }
      Sleep(5);
    }
    r.ms = GetTickCount() - begin;
    return r;
  }

 private:
  SoundTrackOutput* out_;
  uint64_t frame_ = 0;
};

HWND OwnerWindow() {
  static HWND window = CreateWindowExA(0, "STATIC", "sndout", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                       GetModuleHandleA(nullptr), nullptr);
  return window;
}

class SoundOutWine : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // Cleared first: TearDown runs after a skip too.
    std::memset(static_cast<void*>(&out_), 0, sizeof(out_));
    const std::string why = SkipReason();
    if (!why.empty()) GTEST_SKIP() << why;
    if (!GetEnvironmentVariableA("ZEL_SNDOUT_NOWINDOW", nullptr, 0)) OwnerWindow();
  }
  void TearDown() override { CloseOutput(); }
  // Opened as the decoder opens a track: for a handle of `seconds` at 25
  // frames a second, so the outputs take their full pre-fill; 0: with no
  // handle (waveOut pre-fills half a second, DirectSound one 50 ms chunk).
  bool OpenOutput(uint32_t seconds) {
    std::memset(static_cast<void*>(&handle_), 0, sizeof(handle_));
    handle_.Frames = seconds * 25;
    handle_.FrameRate = 25;
    handle_.FrameRateDiv = 1;
    SoundTrackOpen open = GetParam() == "waveOut" ? VexoWaveOutDriver(nullptr) : VexoDirectSoundDriver(nullptr);
    return open && open(&out_, kRate, 16, 2, 0, seconds ? &handle_ : nullptr) == 1;
  }
  void CloseOutput() {
    if (out_.Ops.Close) out_.Ops.Close(&out_);
    out_.Ops.Close = nullptr;
  }
  // Lets what is queued play out, polling as the decoder's feeding goes on
  // doing: an output notices there that it ran out.
  void Drain() {
    const DWORD end = GetTickCount() + 1300;
    while (int32_t(end - GetTickCount()) > 0) {
      out_.Ops.Ready(&out_);
      Sleep(5);
    }
  }
  bool IsWaveOut() const { return GetParam() == "waveOut"; }
  SoundTrackOutput out_;
  VexoHandle handle_;
};

TEST_P(SoundOutWine, AToneIsPlayedAtRealTimeAndNothingAfterClose) {
  Recorder rec;
  ASSERT_TRUE(rec.Start(7));
  ASSERT_TRUE(OpenOutput(4));
  Player player(&out_);
  const double beginAt = double(GetTickCount() - rec.StartTick()) / 1000;
  const PlayResult r = player.Play(4.0);
  Drain();
  CloseOutput();
  const double closedAt = double(GetTickCount() - rec.StartTick()) / 1000;
  const std::vector<int16_t> samples = rec.Finish();
  const std::vector<Segment> seg = Segments(samples);
  ASSERT_FALSE(seg.empty()) << " ran dry " << r.ranDry << " in " << r.ms << " ms";
  const ToneHeard heard = HearTone(samples, seg, kToneHz);
  SCOPED_TRACE(Describe(seg) + DescribeHeard(heard) + " ran dry " + std::to_string(r.ranDry) + " in " +
               std::to_string(r.ms) + " ms");
  if (Strict()) {
    ASSERT_EQ(seg.size(), 1u);
    EXPECT_NEAR(heard.span, 4.0, 0.2);
    EXPECT_GT(seg[0].correlation, 0.95);
  } else {
    EXPECT_GE(heard.loud, 3.7);
    EXPECT_LE(heard.span, 4.5);
    // Drop-outs are short: a longer gap is sound lost.
    EXPECT_LT(heard.longestGap, 0.2);
  }
  EXPECT_GT(heard.purity, 0.95);
  EXPECT_GT(std::min(heard.levelLeft, heard.levelRight), 3000.0);
  EXPECT_EQ(r.ranDry, 0);
  // Submitting kept pace with playing: the queue is at most a second.
  EXPECT_GT(r.ms, 2800u);
  EXPECT_NEAR(seg[0].start, beginAt, 0.8) << " first submit at " << beginAt;
  // Nothing plays after the close; the recording runs on in silence.
  EXPECT_LT(seg.back().end, closedAt + 0.3) << " closed at " << closedAt;
  EXPECT_GT(double(samples.size()) / 2 / kRate, seg.back().end + 0.5);
}

// Wine's play cursor starts with a step longer than DirectSound's one-chunk
// pre-fill: the output must notice it ran out at once (one ran-dry event, a
// gap of its two chunks of silence) instead of writing behind the cursor
// and being heard a buffer's lap (over half a second) late.
TEST_P(SoundOutWine, WithoutAHandleTheShortPrefillStartsAtOnce) {
  Recorder rec;
  ASSERT_TRUE(rec.Start(5));
  ASSERT_TRUE(OpenOutput(0));
  Player player(&out_);
  const double beginAt = double(GetTickCount() - rec.StartTick()) / 1000;
  const PlayResult r = player.Play(2.0);
  Drain();
  CloseOutput();
  const std::vector<int16_t> samples = rec.Finish();
  const std::vector<Segment> seg = Segments(samples);
  ASSERT_FALSE(seg.empty());
  const ToneHeard heard = HearTone(samples, seg, kToneHz);
  SCOPED_TRACE(Describe(seg) + DescribeHeard(heard) + " ran dry " + std::to_string(r.ranDry));
  EXPECT_NEAR(seg[0].start, beginAt, 0.8) << " first submit at " << beginAt;
  EXPECT_LT(heard.longestGap, 0.25);
  EXPECT_GE(heard.loud, 1.75);
  EXPECT_LE(heard.span, 2.5);
  EXPECT_GT(heard.purity, 0.95);
  EXPECT_LE(r.ranDry, IsWaveOut() ? 0 : 1);
}

TEST_P(SoundOutWine, PauseLengthensPlaybackByThePause) {
  Recorder rec;
  ASSERT_TRUE(rec.Start(8));
  ASSERT_TRUE(OpenOutput(3));
  Player player(&out_);
  const PlayResult r = player.Play(3.0, 1.5, 2000);
  Drain();
  CloseOutput();
  const std::vector<int16_t> samples = rec.Finish();
  const std::vector<Segment> seg = Segments(samples);
  ASSERT_GE(seg.size(), 2u) << Describe(seg);
  const ToneHeard heard = HearTone(samples, seg, kToneHz);
  SCOPED_TRACE(Describe(seg) + DescribeHeard(heard));
  if (Strict()) {
    ASSERT_EQ(seg.size(), 2u);
  }
  EXPECT_NEAR(heard.longestGap, 2.0, Strict() ? 0.25 : 0.3);
  EXPECT_NEAR(heard.loud, 3.0, Strict() ? 0.25 : 0.4);
  EXPECT_GT(heard.purity, 0.95);
  EXPECT_EQ(r.ranDry, 0);
}

TEST_P(SoundOutWine, VolumeAndPanChangeTheRecordedLevels) {
  struct Setting {
    const char* name;
    uint32_t volume, pan;  // volume 0: leave as opened
    double leftDb, rightDb;  // against the tone as opened
  };
  // waveOut: full scale is half the device's; DirectSound: hundredths of dB.
  const std::vector<Setting> settings =
      IsWaveOut() ? std::vector<Setting>{{"opened", 0, 0, 0, 0},
                                         {"full", 65536, 32767, -6.02, -6.02},
                                         {"half", 32768, 32767, -12.04, -12.04},
                                         {"right", 65536, 100000, -200, -6.02}}
                  : std::vector<Setting>{{"opened", 0, 0, 0, 0},
                                         {"16384", 16384, 32768, -10.03, -10.03},
                                         {"left", 32767, 0, 0, -200},
                                         {"right", 32767, 100000, -200, 0}};
  Recorder rec;
  ASSERT_TRUE(rec.Start(uint32_t(2 + settings.size() * 2)));
  for (const Setting& s : settings) {
    ASSERT_TRUE(OpenOutput(1));
    if (s.volume) {
      out_.Ops.Volume(&out_, s.volume);
      out_.Ops.Pan(&out_, s.pan);
    }
    Player(&out_).Play(0.8);
    Drain();
    CloseOutput();
    Sleep(100);
  }
  const std::vector<int16_t> samples = rec.Finish();
  const std::vector<Segment> seg = Segments(samples, 40);
  // The settings are apart by half a second of silence or more; a drop-out
  // may cut one setting's sound but leaves a far shorter gap.
  const std::vector<std::vector<Segment>> groups = GroupSegments(seg, 0.3);
  if (Strict()) {
    ASSERT_EQ(seg.size(), settings.size()) << Describe(seg);
  }
  ASSERT_EQ(groups.size(), settings.size()) << Describe(seg);
  std::vector<ToneHeard> heard;
  for (const std::vector<Segment>& g : groups) heard.push_back(HearTone(samples, g, kToneHz));
  const double ref = (heard[0].levelLeft + heard[0].levelRight) / 2;
  ASSERT_GT(ref, 1000) << Describe(seg);
  for (size_t k = 0; k < settings.size(); ++k) {
    SCOPED_TRACE(std::string(settings[k].name) + " " + DescribeHeard(heard[k]) + " in " + Describe(seg));
    EXPECT_GT(heard[k].purity, 0.95);
    const double l = Db(heard[k].levelLeft / ref), r = Db(heard[k].levelRight / ref);
    if (settings[k].leftDb < -100)
      EXPECT_LT(l, -40);
    else
      EXPECT_NEAR(l, settings[k].leftDb, 1.0);
    if (settings[k].rightDb < -100)
      EXPECT_LT(r, -40);
    else
      EXPECT_NEAR(r, settings[k].rightDb, 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(SoundOut, SoundOutWine, ::testing::Values("waveOut", "DirectSound"),
                         [](const auto& info) { return info.param; });

}  // namespace
