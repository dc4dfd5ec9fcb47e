// Screen-saver mode: the program's file name and the system's switch.
#include <gtest/gtest.h>

#include "player/saver_mode.h"

namespace {

TEST(PlayerSaverName, RecognisesSaverFileNames) {
  const struct {
    const char* name;
    bool saver;
  } cases[] = {
      {"x.SCR", true},
      {"x.scr", true},
      {"C:\\WINDOWS\\SYSTEM\\Vexo Clip.Scr", true},
      {"a.scr\"", true},          // the closing quote of a quoted name is skipped
      {"\"C:\\x\\a.scr\"", true},
      {"x.exe", false},
      {"x.scrx", false},
      {"x.scr.exe", false},
      {".scr", false},            // 4 characters or fewer never count
      {"scr\"", false},
      {"scr", false},
      {"", false},
      {"\"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsScreenSaverFileName(c.name), c.saver) << c.name;
  EXPECT_FALSE(IsScreenSaverFileName(nullptr));
}

TEST(PlayerSaverMode, ReadsTheSystemsSwitch) {
  const struct {
    const char* line;
    uint32_t mode;
  } cases[] = {
      {"/p 1234", 1234},
      {"/P:5678", 5678},
      {"-p 12x34", 12},     // the number ends at the first non-digit
      {"/p", 0},            // no digit anywhere: no preview window
      {"/p abc", 0},
      {"/p 99999999999", 0xFFFFFFFFu},  // saturates, never wraps onto another window
      {"-s", ScreenSaverModes::RunSaver},
      {"/S", ScreenSaverModes::RunSaver},
      {"/c", ScreenSaverModes::Settings},
      {"/C:123", ScreenSaverModes::Settings},
      {"", ScreenSaverModes::Run},
      {"nothing here", ScreenSaverModes::Run},
      {"/x", ScreenSaverModes::Run},
      {"/", ScreenSaverModes::Run},
      {"junk -s /c", ScreenSaverModes::RunSaver},  // only the first switch counts
  };
  for (const auto& c : cases) EXPECT_EQ(ParseScreenSaverMode(c.line), c.mode) << '"' << c.line << '"';
  EXPECT_EQ(ParseScreenSaverMode(nullptr), ScreenSaverModes::Run);
}

TEST(PlayerSaverMode, ThresholdsSeparateRealSaversFromPreviews) {
  EXPECT_LT(ScreenSaverModes::Settings, ScreenSaverModes::RealLimit);
  EXPECT_EQ(ScreenSaverModes::PreviewFirst, 16u);
  EXPECT_EQ(ScreenSaverModes::ChildFirst, 17u);
}

}  // namespace
