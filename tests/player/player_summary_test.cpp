// The text of the playback summary box.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "player/player_summary.h"

namespace {

// Several values are picked so that cutting and rounding differ: 30000 / 1001 is 29.97 and must
// print as 29.9, 99 ms of 10000 is 0.99 percent and must print as 0.9, and 1500 ms of opening is 1
// second. Tests change single fields of the copy they get.
VexoSummary KnownCounters() {
  VexoSummary s{};
  s.Width = 320;
  s.Height = 240;
  s.PlayingMs = 10000;
  s.FileRate = 30000;
  s.FileRateDiv = 1001;
  s.FrameRate = 25;
  s.FrameRateDiv = 1;
  s.OpenMs = 1500;
  s.Frames = 300;
  s.FramesPlayed = 250;
  s.FramesSkipped = 3;
  s.SkippedBlits = 2;
  s.SoundRestarts = 1;
  s.VideoMs = 4321;
  s.AudioMs = 500;
  s.BlitMs = 1234;
  s.ForegroundReadMs = 7;
  s.IdleReadMs = 250;
  s.BusyReadMs = 99;
  s.DeviceSpeed = 176400;
  s.SlowestMs = 80;
  s.SlowestFrame = 17;
  s.SecondSlowestMs = 3;
  s.SecondSlowestFrame = 42;
  s.AverageDataRate = 123456;
  s.AverageFrameSize = 4938;
  s.PeakDataRate = 234567;
  s.PeakFrame = 99;
  s.MemoryUsed = 1048576;
  s.InputMemory = 524288;
  s.PeakInputMemory = 400000;
  return s;
}

const PlayerSurfaceInfo kSurface{"DIB section", 1024, 768, 32};

std::string Format(const VexoSummary& s, const PlayerSurfaceInfo& surface = kSurface) {
  char out[4096];
  // Filled with x first, so text without an end mark of its own would not pass for a correct
  // result.
  std::memset(out, 'x', sizeof out);
  EXPECT_TRUE(PlayerFormatSummary(s, surface, out, sizeof out));
  return out;
}

std::string LineOf(const std::string& text, const std::string& start) {
  const size_t at = text.find(start);
  // A missing line comes back as a message that matches no expected text, so the failure names
  // what was looked for.
  if (at == std::string::npos) return "(missing " + start + ")";
  // Without a newline after the start, find gives npos and substr simply runs to the end of the
  // text.
  return text.substr(at, text.find('\n', at) - at);
}

TEST(PlayerSummary, GoldenTextFromKnownCounters) {
  // Rates and percentages have one decimal, cut off: 250 frames in 10 s are 25.0, 4321 ms of 10000
  // are 43.2, and a slowest frame of 80 ms is 1000 / 80 = 12.5. The word second is singular for 1.
  EXPECT_EQ(Format(KnownCounters()),
            "Video: 320 x 240 at 29.9 frames/sec\n"
            "Total frames: 300\n"
            "\n"
            "Total frames played: 250\n"
            "Frame rate played: 25.0 frames/sec\n"
            "Frame rate obtained: 25.0 frames/sec\n"
            "Skipped frames: 3\n"
            "Skipped blits: 2\n"
            "Sound skips: 1\n"
            "\n"
            "Percentage spent decompressing video: 43.2\n"
            "Percentage spent decompressing audio: 5.0\n"
            "Percentage spent blitting: 12.3\n"
            "Percentage spent reading: 0.0\n"
            "Percentage spent reading while idle: 2.5\n"
            "Percentage spent reading in background: 0.9\n"
            "Speed of playback device: 176400 bytes/sec\n"
            "\n"
            "Total playback time: 10 seconds\n"
            "Total open time: 1 second\n"
            "Slowest frame: 17 (12.5 frames/sec)\n"
            "Second slowest frame: 42 (333.3 frames/sec)\n"
            "\n"
            "Average data rate: 123456\n"
            "Average frame size: 4938\n"
            "Peak data rate: 234567 bytes/sec (frame: 99)\n"
            "\n"
            "Total memory used: 1048576\n"
            "Total input memory: 524288\n"
            "Highest input memory used: 400000\n"
            "\n"
            "Blitting style: DIB section\n"
            "Video mode: 1024 x 768 at 32 bits\n");
}

TEST(PlayerSummary, NoFramePlayedGivesNoText) {
  VexoSummary s = KnownCounters();
  s.FramesPlayed = 0;
  // Starts with old text to show that a refusal also empties the buffer, so a caller cannot show a
  // stale summary.
  char out[64] = "old text";
  EXPECT_FALSE(PlayerFormatSummary(s, kSurface, out, sizeof out));
  EXPECT_STREQ(out, "");
}

TEST(PlayerSummary, OneFrameHasNoSecondSlowestLine) {
  VexoSummary s = KnownCounters();
  s.FramesPlayed = 1;
  s.SlowestMs = 0;  // a frame under a millisecond counts as one
  s.SlowestFrame = 1;
  const std::string text = Format(s);
  EXPECT_EQ(text.find("Second slowest"), std::string::npos);
  // The blank line has to follow the slowest frame directly, so the second line is gone without
  // leaving a gap.
  EXPECT_NE(text.find("Slowest frame: 1 (1000.0 frames/sec)\n\nAverage data rate: 123456\n"), std::string::npos)
      << text;
}

TEST(PlayerSummary, ZeroPlayingTimeAndZeroDivisorsAreGuarded) {
  VexoSummary s = KnownCounters();
  s.PlayingMs = 0;
  s.FileRateDiv = 0;  // only a crafted file gets here
  s.FrameRateDiv = 0;
  s.VideoMs = 1;
  const std::string text = Format(s);
  EXPECT_EQ(LineOf(text, "Video:"), "Video: 320 x 240 at 0.0 frames/sec");
  EXPECT_EQ(LineOf(text, "Frame rate played:"), "Frame rate played: As fast as possible");
  // A playing time of 0 counts as 1 ms in the divisions: 250 frames x 1000 / 1 = 250000, and 1 ms
  // of video is 100 percent. The playback time line still prints the real 0.
  EXPECT_EQ(LineOf(text, "Frame rate obtained:"), "Frame rate obtained: 250000.0 frames/sec");
  EXPECT_EQ(LineOf(text, "Percentage spent decompressing video:"), "Percentage spent decompressing video: 100.0");
  EXPECT_EQ(LineOf(text, "Total playback time:"), "Total playback time: 0 milliseconds");
}

TEST(PlayerSummary, RatePlayedAsFastAsPossibleWhenEitherPartIsZero) {
  for (uint32_t num : {0u, 25u}) {
    VexoSummary s = KnownCounters();
    s.FrameRate = num;
    // Pairs each rate with the other part's zero: 0 / 1 and 25 / 0. Both have to give the words,
    // not a number.
    s.FrameRateDiv = num == 0 ? 1 : 0;
    EXPECT_EQ(LineOf(Format(s), "Frame rate played:"), "Frame rate played: As fast as possible");
  }
}

TEST(PlayerSummary, LargeCountersDoNotOverflow) {
  VexoSummary s = KnownCounters();
  s.FileRate = 0xFFFFFFFFu;
  s.FileRateDiv = 1;
  s.FramesPlayed = 0xFFFFFFFFu;
  s.PlayingMs = 1000;
  s.VideoMs = 0xFFFFFFFFu;
  s.Frames = 0xFFFFFFFFu;
  const std::string text = Format(s);
  EXPECT_EQ(LineOf(text, "Video:"), "Video: 320 x 240 at 4294967295.0 frames/sec");
  EXPECT_EQ(LineOf(text, "Total frames:"), "Total frames: 4294967295");
  // The frames are multiplied by 1000 before the division by 1000 ms, so the product needs more
  // than 32 bits even though the result fits.
  EXPECT_EQ(LineOf(text, "Frame rate obtained:"), "Frame rate obtained: 4294967295.0 frames/sec");
  EXPECT_EQ(LineOf(text, "Percentage spent decompressing video:"),
            "Percentage spent decompressing video: 429496729.5");
}

TEST(PlayerSummary, TextIsCutToTheBuffer) {
  char out[16];
  std::memset(out, 'x', sizeof out);
  // A cut text still returns true; 15 characters and the end mark fill the 16 bytes.
  EXPECT_TRUE(PlayerFormatSummary(KnownCounters(), kSurface, out, sizeof out));
  EXPECT_STREQ(out, "Video: 320 x 24");
  PlayerSurfaceInfo noName{nullptr, 640, 480, 16};
  // A null style name prints as nothing after the label instead of being read.
  EXPECT_EQ(LineOf(Format(KnownCounters(), noName), "Blitting style:"), "Blitting style: ");
  // With no room at all there is nowhere to put even an end mark, so the answer is false.
  EXPECT_FALSE(PlayerFormatSummary(KnownCounters(), kSurface, nullptr, 0));
}

}  // namespace
