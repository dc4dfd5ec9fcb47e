// zel-test: programs
// More of vexoplay.exe from outside: the statistics line above a narrow
// video and in every blitting style, a click that pauses and resumes at
// once, a file's sound heard on the test sink through both outputs, a clip
// with sound where no sound device is found, and the frame-rate switch.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/encoder/sound_fixtures.h"
#include "tests/support/player/win32/player_driver.h"
#include "tests/support/player/win32/player_sound_test.h"
#include "tests/support/player/win32/player_waits.h"
#include "tests/support/win32/wait_until.h"

namespace {

constexpr uint32_t kLogoW = 224, kLogoH = 252;


class PlayerMoreTest : public ::testing::Test {
 protected:
  void SetUp() override { QuietUpdateCheck(); }
  ScratchFolder folder_;
};

// Milliseconds of the process when its window took the closing logo's size
// (0 when it never did within kPlayerEndMs).
DWORD WaitForLogo(PlayerProcess& p, HWND w) {
  DWORD logoAt = 0;
  WaitUntil(
      [&] {
        const SIZE s = ClientSizeOf(w);
        if (s.cx == LONG(kLogoW) && s.cy == LONG(kLogoH)) logoAt = p.NowMs();
        return logoAt != 0 || !p.Running() || !IsWindow(w);
      },
      kPlayerEndMs);
  return logoAt;
}

// ---------------------------------------------------------------- statistics line

TEST_F(PlayerMoreTest, StatisticsLineWidensANarrowWindowAndSitsAboveTheCentredVideo) {
  constexpr int kW = 64, kH = 48;
  constexpr uint32_t kGreen = 0x00FF00, kYellow = 0xFFFF00;
  const std::string clip = folder_.Path("narrow.vxo");
  ASSERT_TRUE(MakeClip(clip, kW, kH, 10, 25, [](uint32_t, uint32_t, uint32_t) { return kGreen; }));
  // Placed at the left: widened to the right, a centred window would reach
  // past the screen's edge, where the screen cannot be read.
  PlayerProcess p(PlayerProgramPath(), Quoted(clip) + " /Q /L0 /B2 /X16 /Y16");
  ASSERT_TRUE(p.Started());
  HWND w = p.WaitForWindow("VexoWin", kPlayerStartMs);
  ASSERT_NE(w, nullptr);

  // The video's box (pixels near its green), read until it shows whole.
  SIZE s{};
  std::vector<uint32_t> shot;
  int left = 0, top = 0, right = -1, bottom = -1;
  for (const DWORD from = GetTickCount(); p.Running() && GetTickCount() - from < kPlayerEndMs;) {
    Sleep(100);
    s = ClientSizeOf(w);
    if (s.cx <= 0 || s.cy <= 0) continue;
    const POINT o = ClientOriginOf(w);
    shot = ReadScreen(o.x, o.y, s.cx, s.cy);
    left = s.cx, top = s.cy, right = -1, bottom = -1;
    for (int y = 0; y < s.cy; ++y)
      for (int x = 0; x < s.cx; ++x)
        if (ColourDistance(shot[size_t(y) * s.cx + x] & 0xFFFFFF, kGreen) <= 24) {
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
    if (right - left + 1 == kW && bottom - top + 1 == kH) break;
  }
  const auto at = [&](int x, int y) { return shot[size_t(y) * s.cx + x] & 0xFFFFFF; };
  ASSERT_GE(right, 0) << "no video pixels in the window";
  EXPECT_EQ(right - left + 1, kW);
  EXPECT_EQ(bottom - top + 1, kH);

  // Widened to the line, which is far wider than 64 pixels.
  EXPECT_GT(s.cx, 4 * kW);
  // Centred, rounded down to a multiple of 4.
  EXPECT_LE(left, (s.cx - kW) / 2);
  EXPECT_GE(left, (s.cx - kW) / 2 - 3);
  // Below the line and right under it: the window is the line plus the video.
  EXPECT_GE(top, 8);
  EXPECT_LE(top, 40);
  EXPECT_EQ(s.cy, top + kH);

  // The line's band holds yellow text on black, around the middle.
  int yellow = 0;
  long long sumX = 0;
  for (int y = 0; y < top; ++y)
    for (int x = 0; x < s.cx; ++x)
      if (ColourDistance(at(x, y), kYellow) <= 40) {
        ++yellow;
        sumX += x;
      }
  EXPECT_GT(yellow, 50) << "no yellow text above the video";
  if (yellow > 0) {
    EXPECT_NEAR(double(sumX) / yellow, s.cx / 2.0, s.cx / 8.0);
  }
  EXPECT_LE(ColourDistance(at(1, 1), 0), 8) << "the line's background is black";
  // Beside the video the window is painted black.
  EXPECT_LE(ColourDistance(at(1, top + kH / 2), 0), 8);
  EXPECT_LE(ColourDistance(at(s.cx - 2, top + kH / 2), 0), 8);

  PostChar(w, 27);
  DWORD code = 0;
  ASSERT_TRUE(p.Wait(kPlayerEndMs, &code));
  EXPECT_EQ(code, 0u);
}

// The line is drawn after every frame, whatever the blitting style: read
// back many times while the clip plays, its band always holds the text.
// Styles this display cannot give (the player then ends with its error
// box) are left out, but the automatic choice and the DIB section must work.
TEST_F(PlayerMoreTest, StatisticsLineShowsAfterEveryFrameInEveryStyle) {
  constexpr int kW = 64, kH = 48, kSamples = 15;
  constexpr uint32_t kYellow = 0xFFFF00;
  const std::string clip = folder_.Path("stats.vxo");
  ASSERT_TRUE(MakeClip(clip, kW, kH, 10, 25, [](uint32_t f, uint32_t, uint32_t) { return FrameColour(f); }));
  std::string missing;
  for (int style = 0; style <= 10; ++style) {
    SCOPED_TRACE("/B" + std::to_string(style));
    PlayerProcess p(PlayerProgramPath(), Quoted(clip) + " /Q /L0 /X16 /Y16 /B" + std::to_string(style));
    ASSERT_TRUE(p.Started());
    // A style that does not open ends the player with its error box; one
    // that opens shows the window, however long Wine takes to start it.
    HWND w = nullptr;
    while (!w && p.Running() && p.NowMs() < kPlayerStartMs) w = p.WaitForWindow("VexoWin", 200);
    if (!w) {
      DWORD code = 0;
      ASSERT_TRUE(p.Wait(kPlayerEndMs, &code));
      ASSERT_FALSE(style == 0 || style == 2) << "the style did not open";
      EXPECT_EQ(code, 1u);
      missing += " " + std::to_string(style);
      continue;
    }
    // Yellow pixels of the band above the video (-1 while there is none).
    const auto yellowInBand = [&] {
      const SIZE s = ClientSizeOf(w);
      const int band = s.cy - kH;
      if (s.cx <= 0 || band <= 4) return -1;
      const POINT o = ClientOriginOf(w);
      int yellow = 0;
      for (uint32_t px : ReadScreen(o.x, o.y, s.cx, band)) yellow += ColourDistance(px & 0xFFFFFF, kYellow) <= 60;
      return yellow;
    };
    // The first frames can take a while under a loaded Wine (the YUV
    // styles most); from the first line on, every look must find it.
    bool shown = false;
    for (const DWORD from = p.NowMs(); !shown && p.Running() && p.NowMs() - from < kPlayerEndMs; Sleep(20))
      shown = yellowInBand() > 50;
    ASSERT_TRUE(shown) << "the statistics line never showed";
    int withText = 0;
    std::string counts;
    for (int k = 0; k < kSamples; ++k) {
      const int yellow = yellowInBand();
      counts += " " + std::to_string(yellow);
      if (yellow > 50) ++withText;
      Sleep(70);
    }
    EXPECT_EQ(withText, kSamples) << "yellow pixels in the band per look:" << counts;
    PostChar(w, 27);
    DWORD code = 1;
    ASSERT_TRUE(p.Wait(kPlayerEndMs, &code));
    EXPECT_EQ(code, 0u);
  }
  std::printf("styles this display does not give:%s\n", missing.empty() ? " none" : missing.c_str());
}

// ---------------------------------------------------------------- a click

TEST_F(PlayerMoreTest, AClickPausesAndResumesAtOnce) {
  constexpr uint32_t kFrames = 30, kFps = 20;  // 1.5 s
  const std::string clip = folder_.Path("click.vxo");
  ASSERT_TRUE(MakeClip(clip, 80, 60, kFrames, kFps, [](uint32_t f, uint32_t, uint32_t) { return FrameColour(f); }));
  PlayerProcess p(PlayerProgramPath(), Quoted(clip) + " /S /B2");
  ASSERT_TRUE(p.Started());
  HWND w = p.WaitForWindow("VexoWin", kPlayerStartMs);
  ASSERT_NE(w, nullptr);
  const DWORD shownAt = p.NowMs();
  Sleep(300);
  const LPARAM where = MAKELPARAM(40, 30);
  PostMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, where);
  PostMessageA(w, WM_LBUTTONUP, 0, where);
  const After afterClick = ClipStateAfterInput(p, w, SIZE{80, 60}, kPlayerEndMs);
  EXPECT_EQ(afterClick, After::Moving) << "the clip after the click: " << AfterName(afterClick);
  const DWORD logoAt = WaitForLogo(p, w);
  ASSERT_NE(logoAt, 0u) << "the clip never ended";
  std::printf("clip played for %lu ms\n", static_cast<unsigned long>(logoAt - shownAt));
  // 30 frames at 20 a second, begun about when the window showed.
  EXPECT_GE(logoAt - shownAt, 1350u);
  EXPECT_LE(logoAt - shownAt, 2500u);
  DWORD code = 0;
  ASSERT_TRUE(p.Wait(kPlayerEndMs, &code));
  EXPECT_EQ(code, 0u);
  const std::vector<PlayerBox> boxes = p.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Vexo Playback Summary");
  EXPECT_EQ(SummaryFramesPlayed(boxes[0].text), int(kFrames)) << boxes[0].text;
}

// ---------------------------------------------------------------- frame rate

TEST_F(PlayerMoreTest, FrameRateSwitch) {
  constexpr uint32_t kFrames = 50;  // 10 s at the file's 5 a second
  const std::string clip = folder_.Path("slow.vxo");
  ASSERT_TRUE(MakeClip(clip, 80, 60, kFrames, 5, [](uint32_t f, uint32_t, uint32_t) { return FrameColour(f); }));
  struct Case {
    const char* rate;
    DWORD atLeastMs, atMostMs;  // from the window's showing to the closing logo
  };
  for (const Case& c : {Case{"/F", 0, 3000}, Case{"/F50", 850, 2500}}) {
    SCOPED_TRACE(c.rate);
    PlayerProcess p(PlayerProgramPath(), Quoted(clip) + " /S /B2 " + c.rate);
    ASSERT_TRUE(p.Started());
    HWND w = p.WaitForWindow("VexoWin", kPlayerStartMs);
    ASSERT_NE(w, nullptr);
    const DWORD shownAt = p.NowMs();
    const DWORD logoAt = WaitForLogo(p, w);
    ASSERT_NE(logoAt, 0u) << "the clip never ended";
    std::printf("%s: clip played for %lu ms\n", c.rate, static_cast<unsigned long>(logoAt - shownAt));
    EXPECT_GE(logoAt - shownAt, c.atLeastMs);
    EXPECT_LE(logoAt - shownAt, c.atMostMs) << OtherPlayersOnTheDisplay(p);
    DWORD code = 0;
    ASSERT_TRUE(p.Wait(kPlayerEndMs, &code));
    EXPECT_EQ(code, 0u);
    const std::vector<PlayerBox> boxes = p.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(SummaryFramesPlayed(boxes[0].text), int(kFrames)) << boxes[0].text;
  }
}

// ---------------------------------------------------------------- sound

constexpr uint32_t kToneSeconds = kToneClipSeconds;
constexpr double kToneHz = kToneClipHz;

class PlayerMoreSound : public PlayerSoundTest<const char*> {};

TEST_P(PlayerMoreSound, TheFilesToneIsHeardForTheClipsLength) {
  const std::string clip = folder_.Path("tone.vxo");
  ASSERT_TRUE(MakeToneClip(clip));
  constexpr uint32_t kRecordSeconds = 12;
  SinkRecorder rec;
  ASSERT_TRUE(rec.Start(kRecordSeconds));
  PlayerProcess p(PlayerProgramPath(), Quoted(clip) + " /B2 " + GetParam());
  ASSERT_TRUE(p.Started());
  HWND w = p.WaitForWindow("VexoWin", kPlayerStartMs);
  ASSERT_NE(w, nullptr);
  const double shownAt = double(GetTickCount() - rec.StartTick()) / 1000;
  // A player of another test on this display takes the focus, which pauses
  // this one's sound.
  std::string others = OtherPlayersOnTheDisplay(p);
  WaitUntil(
      [&] {
        if (others.empty()) others = OtherPlayersOnTheDisplay(p);
        return !p.Running();
      },
      kPlayerEndMs, 100);
  DWORD code = 0;
  ASSERT_TRUE(p.Wait(kPlayerEndMs, &code));
  EXPECT_EQ(code, 0u);
  const double endedAt = double(GetTickCount() - rec.StartTick()) / 1000;
  const std::vector<int16_t> samples = rec.Finish();
  const double recorded = double(samples.size()) / 2 / kSinkRecordRate;
  const std::vector<ToneSegment> seg = ToneSegments(samples, kToneHz);
  const ToneHeard heard = HearTone(samples, seg, kToneHz);
  char times[160];
  std::snprintf(times, sizeof times, " window at %.2f s, ended at %.2f s, recorded %.2f s, purity %.3f", shownAt,
                endedAt, recorded, heard.purity);
  SCOPED_TRACE(DescribeSegments(seg) + times + others);
  std::printf("heard %.2f s of tone over %.2f s;%s\n", heard.loud, heard.span, times);
  ASSERT_FALSE(seg.empty()) << "nothing heard";
  ASSERT_LT(endedAt + 0.3, recorded) << "the player ran past the recording";
  // Wine's mixer drops a few ms now and then on a loaded machine: the tone
  // may break up and run a little longer, but it sounds for its 2 s.
  EXPECT_GE(heard.loud, kToneSeconds - 0.3);
  EXPECT_LE(heard.span, kToneSeconds + 0.6);
  EXPECT_GT(heard.purity, 0.9);
  EXPECT_GT(std::min(seg[0].rmsLeft, seg[0].rmsRight), 3000.0);
  // It starts with the picture and is over before the program ends.
  EXPECT_NEAR(seg.front().start, shownAt, 1.0);
  EXPECT_LT(seg.back().end, endedAt + 0.3);
}

INSTANTIATE_TEST_SUITE_P(PlayerMore, PlayerMoreSound, ::testing::Values("", "/Z"),
                         [](const auto& info) { return std::string(*info.param ? "WaveOut" : "DirectSound"); });

// ---------------------------------------------------------------- no sound device

// The child's environment names a sound server that is not there, so that
// neither output finds a device (where no sound card can be played either).
class NoSoundServer {
 public:
  NoSoundServer() {
    char old[512] = {};
    had_ = GetEnvironmentVariableA("PULSE_SERVER", old, sizeof old) > 0;
    old_ = old;
    SetEnvironmentVariableA("PULSE_SERVER", "unix:/nonexistent/vexoplay-test/native");
  }
  ~NoSoundServer() { SetEnvironmentVariableA("PULSE_SERVER", had_ ? old_.c_str() : nullptr); }

 private:
  bool had_ = false;
  std::string old_;
};

class PlayerNoSound : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { QuietUpdateCheck(); }
  ScratchFolder folder_;
};

// Without a sound device the clip with sound plays silent to its end, and
// the player ends as usual.
TEST_P(PlayerNoSound, AClipWithSoundPlaysToItsEndWithoutADevice) {
  const std::string clip = folder_.Path("tone.vxo");
  ASSERT_TRUE(MakeToneClip(clip));
  PlayerResult r;
  {
    NoSoundServer none;
    r = RunPlayer(Quoted(clip) + " /S /B2 " + GetParam());
  }
  ASSERT_TRUE(r.Ended()) << "the player did not end";
  EXPECT_EQ(r.exitCode, 0u);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.boxes[0].caption, "Vexo Playback Summary");
  EXPECT_EQ(SummaryFramesPlayed(r.boxes[0].text), int(kToneClipSeconds * kToneClipFps)) << r.boxes[0].text;
}

INSTANTIATE_TEST_SUITE_P(PlayerMore, PlayerNoSound, ::testing::Values("", "/Z"),
                         [](const auto& info) { return std::string(*info.param ? "WaveOut" : "DirectSound"); });

}  // namespace
