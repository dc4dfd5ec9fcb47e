// zel-test: programs
// vexoplay.exe playing slide shows: distinct stills at a frame every two
// seconds, at 1.2 frames a second and at 4/3 (a frame as long as the 0.75 s
// the sound runs ahead of the picture), with a steady tone under them, played
// through each output and recorded on the test sink. The tone sounds from
// the first still to the end of the last without a break, and the summary
// counts no sound skips.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/encoder/sound_fixtures.h"
#include "tests/support/player/win32/player_driver.h"
#include "tests/support/player/win32/player_sound_test.h"

namespace {

constexpr uint32_t kW = 64, kH = 48;

struct SlideRate {
  const char* name;
  uint32_t rateNum, rateDiv, frames;
};
void PrintTo(const SlideRate& r, std::ostream* os) {
  *os << r.frames << " frames at " << r.rateNum << "/" << r.rateDiv;
}
const SlideRate kRates[] = {
    {"EveryTwoSeconds", 1, 2, 3},
    {"OnePointTwoASecond", 6, 5, 5},
    {"FourThirdsASecond", 4, 3, 6},
};

// The clip's length in seconds.
double ClipSeconds(const SlideRate& r) { return double(r.frames) * r.rateDiv / r.rateNum; }

// A steady tone over the whole clip, as the player driver's tone clips have.
std::vector<int16_t> SteadyTone(double seconds) {
  constexpr double kPi = 3.14159265358979323846;
  const uint32_t total = uint32_t(kToneClipRate * seconds) + kToneClipRate;
  std::vector<int16_t> pcm(size_t(total) * 2);
  for (uint32_t i = 0; i < total; ++i)
    pcm[2 * i] = pcm[2 * i + 1] = int16_t(std::lround(8000 * std::sin(2 * kPi * kToneClipHz * i / kToneClipRate)));
  return pcm;
}

class PlayerSlideShow : public PlayerSoundTest<std::tuple<const char*, SlideRate>> {};

TEST_P(PlayerSlideShow, TheToneSoundsUnbrokenFromTheFirstStillToTheEnd) {
  const char* output = std::get<0>(GetParam());
  const SlideRate& r = std::get<1>(GetParam());
  const double seconds = ClipSeconds(r);
  const std::string clip = folder_.Path("slides.vxo");
  ASSERT_TRUE(MakeSoundClip(
      clip, kW, kH, r.frames, r.rateNum, [](uint32_t f, uint32_t, uint32_t) { return FrameColour(f); },
      SteadyTone(seconds), kToneClipRate, r.rateDiv));
  SinkRecorder rec;
  ASSERT_TRUE(rec.Start(uint32_t(seconds) + 4));
  PlayerProcess p(PlayerProgramPath(), Quoted(clip) + " /B2 /S " + output);
  ASSERT_TRUE(p.Started());
  HWND w = p.WaitForWindow("VexoWin", kPlayerStartMs);
  ASSERT_NE(w, nullptr);
  const double shownAt = double(GetTickCount() - rec.StartTick()) / 1000;
  DWORD code = 1;
  ASSERT_TRUE(p.Wait(kPlayerEndMs + DWORD(seconds * 1000), &code));
  EXPECT_EQ(code, 0u);
  const std::vector<PlayerBox> boxes = p.Boxes();
  std::string skips = "no summary";
  if (!boxes.empty()) {
    const size_t at = boxes[0].text.find("Sound skips: ");
    if (at != std::string::npos) skips = boxes[0].text.substr(at, boxes[0].text.find('\n', at) - at);
  }
  const std::vector<int16_t> samples = rec.Finish();
  const std::vector<ToneSegment> seg = ToneSegments(samples, kToneClipHz);
  const ToneHeard heard = HearTone(samples, seg, kToneClipHz);
  char times[200];
  std::snprintf(times, sizeof times, " window at %.2f s; heard %.2f s of %.2f s over %.2f s, longest gap %.2f s; %s",
                shownAt, heard.loud, seconds, heard.span, heard.longestGap, skips.c_str());
  SCOPED_TRACE(DescribeSegments(seg) + times);
  std::printf("%s\n", times);
  ASSERT_FALSE(seg.empty()) << "nothing heard";
  // Breaks shorter than 60 ms are not seen here (Wine's mixer may drop a
  // few ms on a loaded machine); a frame's sound lost at a restart is
  // hundreds of ms.
  EXPECT_EQ(seg.size(), 1u);
  EXPECT_GE(heard.loud, seconds - 0.3);
  EXPECT_LE(heard.span, seconds + 0.6);
  EXPECT_GT(heard.purity, 0.9);
  EXPECT_NEAR(seg.front().start, shownAt, 1.0);
  EXPECT_EQ(skips, "Sound skips: 0");
}

INSTANTIATE_TEST_SUITE_P(PlayerSlideShow, PlayerSlideShow,
                         ::testing::Combine(::testing::Values("", "/Z"), ::testing::ValuesIn(kRates)),
                         [](const auto& info) {
                           return std::string(*std::get<0>(info.param) ? "WaveOut" : "DirectSound") +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
