// The help text and the statistics line.
#include <gtest/gtest.h>

#include <string>

#include "player/player_texts.h"
#include "update/build_settings.h"

namespace {

// Pins the player's help text and its run-time statistics line to exact wording. The help test
// joins a title, the build's version text and this body, then compares the result with what the
// player returns. The statistics tests fill a VexoRunStats by hand, format it into a local buffer
// and compare the text, so no video has to play. A last check fixes the length of the sample
// statistics text.
const char kHelpBody[] =
    "  SYNTAX: VexoPlay <Vexo1 Vexo2 ...> [/Switches]:\n"
    "    /P  \t- Preload the entire Vexo video into memory.\n"
    "    /L##\t- Loop the animation (just/L for infinite).\n"
    "    /F#.#\t- Use this frame rate (just /F for fast).\n"
    "    /T##\t- Play the specified sound track.\n"
    "    /Z  \t- Use waveOut instead of DirectSound for audio output.\n"
    "    /S  \t- Show the playback summary when finished.\n"
    "    /X##\t- Specifies the X coordinate of the playback.\n"
    "    /Y##\t- Specifies the Y coordinate of the playback.\n"
    "    /W#.#\t- Stretch to this width in pixels (can be slow). Use negative numbers for\n"
    "         \t    scaling (i.e. for 2x, use '/w-2').  For full screen, use -1 ('/w-1').\n"
    "    /H#.#\t- Stretch to this height in pixels (can be slow).\n"
    "    /R   \t- Fill the screen with a black background.\n"
    "    /C   \t- Hide the cursor when in the Vexo window.\n"
    "    /M##\t- Simulate this read speed (in bytes/second).\n"
    "    /E##\t- Specified the amount of memory for read buffering.\n"
    "    /G  \t- Don't load the read buffer when opening the Vexo (faster opening).\n"
    "    /K  \t- Do not use multi-threaded device reading.\n"
    "    /U##\t- Disable controls: 1=pause, 2=skip, 4=quit.\n"
    "    /N  \t- Never skip frames when falling behind.\n"
    "    /Q  \t- Show run-time playback statistics.\n"
    "    /J  \t- Don't pause the video when the focus is lost.\n"
    "    /I# \t- Window style: 0=normal, 1=no caption, 2=nothing.  Add 100 for always-on-top.\n"
    "    /A##\t- Display options: 1=2x height doubled, 2=2x height interlaced, 3=2x width doubled,\n"
    "        \t    4=2x width and height doubled, 5=2x width and height interlaced,\n"
    "        \t    6=1x height interlaced, 7=force none. Add 100 for grayscale, 1000 to show alpha.\n"
    "    /D##\t- Display resolution: 1=320x200, 2=320x240, 3=320x400, 4=400x300, 5=480x360,\n"
    "        \t    6=512x384, 7=640x400, 8=640x480, 9=800x600, 10=960x720, 11=1024x768,\n"
    "        \t    12=1152x864, 13=1280x1024. To set the color depth, add: 0 for 16-bit,\n"
    "        \t    100 for 24-bit, 200 for 32-bit, 300 for 8-bit, 400 for at least\n"
    "        \t    high-color (16, 32, then 24), 500 to try true-color (32, 24, then 16),\n"
    "        \t    and 600 for true-color only (32, then 24).\n"
    "    /B##\t- Blitting style: 0=Automatic, 1=DirectDraw primary display (best quality,\n"
    "        \t    very fast), 2=DIBSection (best quality, most compatible), 3=YV12 overlay,\n"
    "        \t    4=YUY2 overlay, 5=UYVY overlay, 6=YV12 off-screen, 7=YUY2 off-screen,\n"
    "        \t    8=UYVY off-screen, 9=DirectDraw RGB video memory off-screen,\n"
    "        \t    10=DirectDraw RGB system memory off-screen.\n";

// The comparison covers each tab, space and line break, so a reworded switch must be changed in
// kHelpBody too. The version comes from ProgramVersionText, so a new version number alone does not
// fail the test.
TEST(PlayerTexts, HelpTextIsExact) {
  const std::string want = std::string("Vexo Video Player ") + ProgramVersionText + "\n" + kHelpBody;
  EXPECT_EQ(std::string(PlayerHelpText()), want);
}

TEST(PlayerTexts, StatsLine) {
  VexoRunStats s{};
  s.FrameNum = 42;
  s.WindowFrames = 30;
  s.WindowMs = 1000;
  s.VideoMs = 250;
  s.AudioMs = 50;
  s.BlitMs = 100;
  s.ForegroundReadMs = 20;
  s.IdleReadMs = 10;
  s.BusyReadMs = 70;
  s.Usable = 99999;
  // 49999 of 99999 is 49.9995 percent, and the expected 50% shows that the fill is rounded, since
  // cutting off the fraction would give 49%.
  s.Fill = 49999;
  s.DataRate = 123456;
  char out[256];
  PlayerFormatStatsLine(s, out, sizeof out);
  // Times are shares of the 1000 ms window: 250 ms of video gives 25%. Read adds the foreground
  // and idle reads, (20 + 10) / 1000 = 3%, while Back is the busy reads alone, 70 / 1000 = 7%.
  EXPECT_STREQ(out,
               "Fr: 42, FPS: 30.0, Buf: 50%, Vid: 25%, Aud: 5%, Blit: 10%, Read: 3%, Back: 7%, Rate: 123456");
  s.WindowFrames = 7;
  s.WindowMs = 300;
  PlayerFormatStatsLine(s, out, sizeof out);
  // 7 frames in 300 ms are 23.33 a second, shown as 23.3. rfind with position 0 can match only at
  // the start, so this tests the prefix and ignores the percentages, which also change with the
  // shorter window.
  EXPECT_EQ(std::string(out).rfind("Fr: 42, FPS: 23.3, ", 0), 0u) << out;
}

TEST(PlayerTexts, StatsLineWithAnEmptyWindow) {
  VexoRunStats s{};
  s.FrameNum = 1;
  s.WindowFrames = 1;
  char out[256];
  PlayerFormatStatsLine(s, out, sizeof out);  // 0 ms must not divide by zero
  // The expected 1000.0 is the rate of one frame in 1 ms, so an empty window counts as 1 ms long.
  EXPECT_EQ(std::string(out).rfind("Fr: 1, FPS: 1000.0, ", 0), 0u) << out;
}

TEST(PlayerTexts, StatsSampleIsTheMeasuredHundredCharacters) {
  // sizeof counts the closing null character, hence the minus 1. This works only while
  // kStatsSampleText is an array, because for a pointer sizeof would give the pointer's size.
  EXPECT_EQ(sizeof kStatsSampleText - 1, 100u);
}

}  // namespace
