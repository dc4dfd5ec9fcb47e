// zel-test: programs
// vexoplay.exe with every processor kept busy beside it: a clip whose
// sound beeps every half second is played through each output while
// threads of this process spin, the frames are timed on the screen and
// the beeps on the test sink, and each beep must come with its frame.
// On a busy machine Wine's mixer falls behind now and then, so the sound
// device plays slower than the clock; a player that paces its picture by
// the clock alone then runs ahead of its sound and cuts the sound's end.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/encoder/sound_fixtures.h"
#include "tests/support/player/win32/player_driver.h"
#include "tests/support/player/win32/player_sound_test.h"

namespace {

constexpr uint32_t kW = 64, kH = 48;
constexpr uint32_t kFps = 20, kFrames = 80;  // 4 s
constexpr uint32_t kBeepEvery = 10;          // frames: a beep each 0.5 s
constexpr uint32_t kBeeps = kFrames / kBeepEvery;
constexpr double kBeepSeconds = 0.1, kBeepHz = 441.0;
constexpr uint32_t kLogoW = 224, kLogoH = 252;


// A beep at the start of every kBeepEvery-th frame, silence between.
std::vector<int16_t> BeepTrack() {
  constexpr double kPi = 3.14159265358979323846;
  const uint32_t total = kToneClipRate * kFrames / kFps;
  std::vector<int16_t> pcm(size_t(total) * 2, 0);
  for (uint32_t b = 0; b < kBeeps; ++b) {
    const uint32_t first = kToneClipRate * b * kBeepEvery / kFps;
    const uint32_t length = uint32_t(kToneClipRate * kBeepSeconds);
    for (uint32_t i = 0; i < length; ++i)
      pcm[2 * (first + i)] = pcm[2 * (first + i) + 1] =
          int16_t(std::lround(8000 * std::sin(2 * kPi * kBeepHz * i / kToneClipRate)));
  }
  return pcm;
}

// Threads that keep every processor busy while the object lives.
class Spinners {
 public:
  explicit Spinners(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
      threads_.emplace_back([this] {
        volatile uint64_t n = 0;
        while (!stop_.load(std::memory_order_relaxed)) n = n + 1;
      });
  }
  ~Spinners() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// The processors this process may run on. The system's count is not it
// where the process is held to some of them (Wine reports every processor
// of the machine under taskset), and spinning for all of them on two would
// starve the player far beyond a busy machine.
uint32_t ProcessorsOfThisProcess() {
  DWORD_PTR mine = 0, system = 0;
  uint32_t count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &mine, &system))
    for (; mine; mine &= mine - 1) ++count;
  if (count == 0) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    count = info.dwNumberOfProcessors;
  }
  return std::max<uint32_t>(count, 1);
}

// When each beep's frame first showed (GetTickCount; 0 when never seen).
// The frame colours repeat every kFrameColourCount frames: the frame
// number is counted on from each change of colour seen.
std::vector<DWORD> BeepFrameTimes(PlayerProcess& p, HWND w) {
  std::vector<DWORD> at(kBeeps, 0);
  int last = -1;
  uint32_t frame = 0;
  const DWORD shownAt = p.NowMs();
  while (p.Running() && IsWindow(w) && p.NowMs() - shownAt < 60000) {
    const SIZE s = ClientSizeOf(w);
    if (s.cx == LONG(kLogoW) && s.cy == LONG(kLogoH)) break;
    const int shown = s.cx == LONG(kW) && s.cy == LONG(kH) ? FrameColourIndex(ClientPixel(w, kW / 2, kH / 2)) : -1;
    const DWORD now = GetTickCount();
    if (shown >= 0 && shown != last) {
      frame = last < 0 ? uint32_t(shown) : frame + uint32_t(shown - last + int(kFrameColourCount)) % kFrameColourCount;
      last = shown;
      for (uint32_t b = 0; b < kBeeps; ++b)
        if (!at[b] && frame >= b * kBeepEvery) at[b] = now;
      if (frame >= kFrames - 1) break;
    }
    Sleep(1);
  }
  return at;
}

class PlayerSoundLoad : public PlayerSoundTest<const char*> {};

TEST_P(PlayerSoundLoad, EachBeepIsHeardWithItsFrame) {
  const std::string clip = folder_.Path("beeps.vxo");
  ASSERT_TRUE(MakeSoundClip(clip, kW, kH, kFrames, kFps, [](uint32_t f, uint32_t, uint32_t) { return FrameColour(f); },
                            BeepTrack(), kToneClipRate));
  SinkRecorder rec;
  ASSERT_TRUE(rec.Start(40));
  std::vector<DWORD> shown;
  DWORD code = 1;
  std::string summary;
  {
    // Two spinning threads for each processor: the player, Wine's mixer
    // and the sound server get a share of the machine, not all of it.
    Spinners load(2 * ProcessorsOfThisProcess());
    // Never skipping a frame, so that every frame's colour is on the screen.
    PlayerProcess p(PlayerProgramPath(), Quoted(clip) + " /B2 /N /S " + GetParam());
    ASSERT_TRUE(p.Started());
    HWND w = p.WaitForWindow("VexoWin", kPlayerStartMs);
    ASSERT_NE(w, nullptr);
    shown = BeepFrameTimes(p, w);
    ASSERT_TRUE(p.Wait(kPlayerEndMs, &code));
    const std::vector<PlayerBox> boxes = p.Boxes();
    if (!boxes.empty()) summary = boxes[0].text;
  }
  EXPECT_EQ(code, 0u);
  const std::vector<int16_t> samples = rec.Finish();
  const std::vector<std::vector<ToneSegment>> beeps = GroupSegments(ToneSegments(samples, kBeepHz), 0.2);
  std::string times;
  for (uint32_t b = 0; b < kBeeps; ++b) {
    char t[96];
    const double frameAt = shown[b] ? double(shown[b] - rec.StartTick()) / 1000 : -1;
    const double heardAt = b < beeps.size() ? beeps[b].front().start : -1;
    std::snprintf(t, sizeof t, " [frame %u at %.3f s, beep at %.3f s]", b * kBeepEvery, frameAt, heardAt);
    times += t;
  }
  SCOPED_TRACE(times);
  std::printf("%s\n", times.c_str());
  const size_t skips = summary.find("Sound skips: ");
  if (skips != std::string::npos) std::printf("%s\n", summary.substr(skips, summary.find('\n', skips) - skips).c_str());
  for (uint32_t b = 0; b < kBeeps; ++b) ASSERT_NE(shown[b], 0u) << "frame " << b * kBeepEvery << " never showed";
  // Every beep is heard, the last one too.
  ASSERT_EQ(beeps.size(), size_t(kBeeps)) << DescribeSegments(ToneSegments(samples, kBeepHz));
  // The sound reaches the sink some time after its frame shows (the sound
  // server and the recorder add their own delay); from the second beep to
  // the last that delay stays the same, within a few frames. The first
  // beep's frame shows as it is decoded, while Wine's sound path is still
  // empty: under load its DirectSound mixes further ahead of what reached
  // the server once it runs (0.25 s and more here; its cursor does not
  // show it, and the server holds no more than 20 ms), so the first
  // beep's delay is held to the outer bounds only.
  double least = 1e9, most = -1e9, settledLeast = 1e9, settledMost = -1e9;
  for (uint32_t b = 0; b < kBeeps; ++b) {
    const double lag = beeps[b].front().start - double(shown[b] - rec.StartTick()) / 1000;
    least = std::min(least, lag);
    most = std::max(most, lag);
    if (b == 0) continue;
    settledLeast = std::min(settledLeast, lag);
    settledMost = std::max(settledMost, lag);
  }
  EXPECT_LT(settledMost - settledLeast, 0.35) << "the sound drifted against the picture";
  EXPECT_GT(least, -0.5);
  EXPECT_LT(most, 1.0);
}

INSTANTIATE_TEST_SUITE_P(PlayerSoundLoad, PlayerSoundLoad, ::testing::Values("", "/Z"),
                         [](const auto& info) { return std::string(*info.param ? "WaveOut" : "DirectSound"); });

}  // namespace
