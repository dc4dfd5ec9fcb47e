// The player's size, doubling and position arithmetic.
#include <gtest/gtest.h>

#include "include/vexo_format.h"
#include "player/player_layout.h"
#include "runtime/surface_choice.h"

namespace {

namespace SF = VexoSurfaceFlags;

// A positive A / D is a size in pixels, a negative one a multiple of the video, and -1/1 the
// screen. The flag comes from comparing the result with the video: -16/5 is 3.2 times 320 = 1024,
// not a whole multiple, so WidthStretch; -1/2 gives 160, exactly half, so WidthFraction.
TEST(PlayerScaleDimension, StretchClasses) {
  struct Case {
    int32_t A;
    uint32_t D, Video, Screen, Want, Flags;
  } cases[] = {
      {0, 0, 320, 1024, 320, 0},                     // not given
      {640, 1, 320, 1024, 640, SF::WidthMultiple},   // twice
      {320, 1, 320, 1024, 320, 0},                   // the same
      {160, 1, 320, 1024, 160, SF::WidthFraction},   // half
      {400, 1, 320, 1024, 400, SF::WidthStretch},    // larger
      {300, 1, 320, 1024, 300, SF::WidthShrink},     // smaller
      {-1, 1, 320, 1024, 1024, SF::WidthStretch},    // the screen
      {-2, 1, 320, 1024, 640, SF::WidthMultiple},    // /W-2
      {-16, 5, 320, 1024, 1024, SF::WidthStretch},   // /W-3.2
      {-1, 2, 320, 1024, 160, SF::WidthFraction},    // /W-0.5
      {7, 0, 320, 1024, 320, 0},                     // no divisor
  };
  for (const Case& c : cases) {
    // Starts at 0 for each case, so bits set for one cannot show up in the next.
    uint32_t flags = 0;
    EXPECT_EQ(PlayerScaleDimension(c.A, SF::WidthShrink, &flags, c.D, c.Video, c.Screen), c.Want) << c.A << "/" << c.D;
    EXPECT_EQ(flags, c.Flags) << c.A << "/" << c.D;
  }
  uint32_t flags = 0;
  // The flag passed in picks the axis: from HeightShrink, twice the size sets HeightMultiple
  // instead of WidthMultiple.
  EXPECT_EQ(PlayerScaleDimension(480, SF::HeightShrink, &flags, 1, 240, 768), 480u);
  EXPECT_EQ(flags, SF::HeightMultiple);
}

TEST(PlayerFitToScreen, KeepsTheAspect) {
  uint32_t w, h;
  // The smaller ratio decides: 1280 / 640 = 2 against 1024 / 480, about 2.13, so the height is 2 x
  // 480 = 960.
  PlayerFitToScreen(640, 480, 1280, 1024, &w, &h);
  EXPECT_EQ(w, 1280u);
  EXPECT_EQ(h, 960u);
  // Here the height is the limit: 1080 / 240 = 4.5 against 6 for the width, and 4.5 x 320 = 1440.
  PlayerFitToScreen(320, 240, 1920, 1080, &w, &h);
  EXPECT_EQ(w, 1440u);
  EXPECT_EQ(h, 1080u);
}

// Returns a copy of freshly reset settings, so the cases differ just in the sizes given; the
// global record is reset on the way.
PlayerSettingsRecord Settings(int32_t wn, uint32_t wd, int32_t hn, uint32_t hd) {
  PlayerSettingsReset();
  PlayerSettingsRecord s = PlayerSettings;
  s.WidthNum = wn;
  s.WidthDen = wd;
  s.HeightNum = hn;
  s.HeightDen = hd;
  s.ScreenWidth = 1280;
  s.ScreenHeight = 1024;
  return s;
}

// Exactly twice the size without scaling gives a doubling mode and no stretch bits; with scaling
// it gives the Multiple bits and mode 0. Three times has no doubling mode, so 960 from 320 sets
// WidthMultiple either way. Fractions are dropped: 320 x 1024 / 400 = 819.2 becomes 819.
TEST(PlayerDecideSize, FitDoublingAndStretch) {
  struct Case {
    int32_t Wn;
    uint32_t Wd;
    int32_t Hn;
    uint32_t Hd;
    uint32_t VideoW, VideoH;
    bool HasScaling;
    uint32_t W, H, Stretch, Mode;
  } cases[] = {
      // Fitted to 1280 x 960: twice the size each way, so doubled rather than stretched.
      {-1, 1, -1, 1, 640, 480, false, 1280, 960, 0, VexoScaleBothDoubled},
      {-1, 1, -1, 1, 640, 480, true, 1280, 960, SF::WidthMultiple | SF::HeightMultiple, 0},
      {-1, 1, -1, 1, 500, 400, false, 1280, 1024, SF::WidthStretch | SF::HeightStretch, 0},
      {-1, 1, -1, 1, 320, 400, false, 819, 1024, SF::WidthStretch | SF::HeightStretch, 0},
      {640, 1, 0, 0, 320, 240, false, 640, 240, 0, VexoScaleWidthDoubled},
      {640, 1, 0, 0, 320, 240, true, 640, 240, SF::WidthMultiple, 0},
      {0, 0, 480, 1, 320, 240, false, 320, 480, 0, VexoScaleHeightDoubled},
      {-2, 1, -2, 1, 320, 240, false, 640, 480, 0, VexoScaleBothDoubled},
      {-3, 1, 0, 0, 320, 240, false, 960, 240, SF::WidthMultiple, 0},
      {0, 0, 0, 0, 320, 240, false, 320, 240, 0, 0},
  };
  for (const Case& c : cases) {
    const PlayerSettingsRecord s = Settings(c.Wn, c.Wd, c.Hn, c.Hd);
    // The 2 is the base flag word, which must come through next to the stretch bits.
    const PlayerFileSize size = PlayerDecideSize(s, 2, c.VideoW, c.VideoH, c.HasScaling);
    EXPECT_EQ(size.Width, c.W) << c.Wn << " " << c.Hn;
    EXPECT_EQ(size.Height, c.H) << c.Wn << " " << c.Hn;
    EXPECT_EQ(size.SurfaceFlags, c.Stretch | 2u) << c.Wn << " " << c.Hn;
    EXPECT_EQ(size.DoublingMode, c.Mode) << c.Wn << " " << c.Hn;
  }
}

TEST(PlayerDecideSize, StretchBitsDoNotCarryToTheNextFile) {
  const PlayerSettingsRecord s = Settings(400, 1, 0, 0);
  uint32_t base = SF::ChangeMode | 1;
  const PlayerFileSize first = PlayerDecideSize(s, base, 320, 240, false);
  EXPECT_EQ(first.SurfaceFlags, base | SF::WidthStretch);
  // Even a base word that has picked up stretch bits starts clean.
  const PlayerFileSize second = PlayerDecideSize(s, first.SurfaceFlags, 400, 240, false);
  // This video is already 400 wide, so no stretch bit is due and ChangeMode | 1 is left as it was.
  EXPECT_EQ(second.SurfaceFlags, base);
}

TEST(PlayerWindowCoordinate, CentredRoundedOrGiven) {
  EXPECT_EQ(PlayerWindowCoordinate(kPlayerCentred, 1024, 330, 5, true), 344);  // 347 down to 344
  // Without rounding the centre is just halved and cut: (768 - 261) / 2 = 253.5 gives 253.
  EXPECT_EQ(PlayerWindowCoordinate(kPlayerCentred, 768, 261, 24, false), 253);
  // A window wider than the screen would centre at -38; it gets minus the fourth argument instead.
  EXPECT_EQ(PlayerWindowCoordinate(kPlayerCentred, 1024, 1100, 3, true), -3);
  // A given position is returned as it is, not rounded even with the last argument true.
  EXPECT_EQ(PlayerWindowCoordinate(17, 1024, 330, 5, true), 17);
}

TEST(PlayerMakeStatsRoom, WidensNarrowWindowsAndMakesRoomAbove) {
  int32_t w = 170, h = 130, x = 0, y = 0;
  PlayerRect r;
  PlayerMakeStatsRoom(600, 16, &w, &h, &x, &y, &r);
  EXPECT_EQ(w, 600);
  EXPECT_EQ(h, 146);
  EXPECT_EQ(x, 212);  // (600 - 170) / 2 = 215, down to a multiple of 4
  EXPECT_EQ(y, 16);
  EXPECT_EQ(r.Left, 0);
  EXPECT_EQ(r.Top, 0);
  EXPECT_EQ(r.Right, 600);
  EXPECT_EQ(r.Bottom, 16);

  w = 800, h = 600, x = 3, y = 5;
  // Wide enough already, so width and x stay, and x is not rounded. The strip takes the old top,
  // 5, and the video moves down by 16 to 21.
  PlayerMakeStatsRoom(600, 16, &w, &h, &x, &y, &r);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 21);
  EXPECT_EQ(r.Top, 5);
  EXPECT_EQ(r.Right, 800);
}

}  // namespace
