// GFileCommandLine: every input switch with its default and its rules, and
// that a null pointer leaves its switch in the line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "media/input/gfile.h"
#include "media/input/gfile_fetch.h"
#include "util/zel_switches.h"

namespace {

// Runs switch text through GFileCommandLine and compares what it stores with the expected
// settings. The parser works on the caller's line itself, cutting out the switches it takes, so
// the tests look at both the stored values and the text that is left. Parse loads each setting
// with 99, or "unset" for the palette file, before the call; a default of 0 or an empty name
// therefore passes only if the parser wrote it. The last test calls the parser directly, because
// Parse never hands it a null pointer.
struct Values {
  uint32_t flags = 99;
  int32_t playNum = 99, playDen = 99, outNum = 99, outDen = 99, denoise = 99, smooth = 99, contrast = 99,
          brightness = 99;
  float gamma = 99;
  int32_t blackClamp = 99, scaleWidth = 99, scaleHeight = 99, cropX = 99, cropY = 99, cropWidth = 99,
          cropHeight = 99, firstFrame = 99, lastFrame = 99;
  uint32_t palettePeriod = 99, firstEntry = 99, entryCount = 99;
  int32_t rotated = 99, systemColours = 99, halftone = 99;
  // The call passes no size for this buffer, so it must be large enough for whatever name the
  // parser writes.
  char paletteFile[kZelTextSize] = "unset";
};

Values Parse(const char* text, std::string* rest = nullptr) {
  // A writable copy, since the parser edits its line in place; text beyond 511 characters would be
  // cut off here.
  char line[512];
  std::snprintf(line, sizeof line, "%s", text);
  Values v;
  // The arguments go by position and many neighbours share a type, so two swapped pointers would
  // still compile. The order matches the fields of Values.
  GFileCommandLine(line, &v.flags, &v.playNum, &v.playDen, &v.outNum, &v.outDen, &v.denoise, &v.smooth, &v.contrast,
                   &v.brightness, &v.gamma, &v.blackClamp, &v.scaleWidth, &v.scaleHeight, &v.cropX, &v.cropY,
                   &v.cropWidth, &v.cropHeight, &v.firstFrame, &v.lastFrame, &v.palettePeriod, &v.firstEntry,
                   &v.entryCount, &v.rotated, &v.systemColours, &v.halftone, v.paletteFile);
  if (rest) *rest = line;
  return v;
}

TEST(GFileCommandLine, DefaultsWhenNoSwitchIsGiven) {
  std::string rest;
  const Values v = Parse("in.avi out.flc", &rest);
  EXPECT_EQ(rest, "in.avi out.flc");
  EXPECT_EQ(v.flags, 0u);
  EXPECT_EQ(v.playNum, 0);
  EXPECT_EQ(v.playDen, 0);
  EXPECT_EQ(v.outNum, 0);
  EXPECT_EQ(v.outDen, 0);
  // Brightness 100 and gamma 1.0 are the neutral settings, so unlike the other filters their
  // defaults are not 0.
  EXPECT_EQ(v.brightness, 100);
  EXPECT_EQ(v.gamma, 1.0f);
  EXPECT_EQ(v.scaleWidth, 0);
  EXPECT_EQ(v.entryCount, 256u);
  EXPECT_EQ(v.firstEntry, 0u);
  // 65536 is also what /U0 and /U70000 give in the table below.
  EXPECT_EQ(v.palettePeriod, 0x10000u);
  EXPECT_STREQ(v.paletteFile, "");
  for (int32_t x : {v.denoise, v.smooth, v.contrast, v.blackClamp, v.scaleHeight, v.cropX, v.cropY, v.cropWidth,
                    v.cropHeight, v.firstFrame, v.lastFrame, v.rotated, v.systemColours, v.halftone})
    EXPECT_EQ(x, 0);
}

TEST(GFileCommandLine, EverySwitch) {
  // Some expected values are derived. /Q200 without /I centres the range: (256 - 200) / 2 = 28.
  // /Q100 /I200 pulls the first entry back to 256 - 100 = 156 so that the range fits, and /Q300 is
  // capped at 256, which leaves only entry 0 to start from. A scale of -0.5 becomes -1000 - 500 =
  // -1500, while -1 stays -1. A period of -40 is 1000 / 40 = 25 frames a second, and -4000 is
  // 100000 / 4000 = 25.
  struct Case {
    const char* line;
    bool (*check)(const Values&);
  } cases[] = {
      {"/S11 /E20", [](const Values& v) { return v.firstFrame == 11 && v.lastFrame == 20; }},
      {"/X-10 /Y5 /W100 /H50",
       [](const Values& v) { return v.cropX == -10 && v.cropY == 5 && v.cropWidth == 100 && v.cropHeight == 50; }},
      {"/(320 /)-1", [](const Values& v) { return v.scaleWidth == 320 && v.scaleHeight == -1; }},
      {"/(-0.5 /)-2", [](const Values& v) { return v.scaleWidth == -1500 && v.scaleHeight == -3000; }},
      {"/:4096 /{64 /}16 /[150 /~1",
       [](const Values& v) {
         return v.smooth == 4096 && v.contrast == 64 && v.blackClamp == 16 && v.brightness == 150 && v.denoise == 1;
       }},
      {"/]2.2", [](const Values& v) { return v.gamma > 2.1999f && v.gamma < 2.2001f; }},
      {"/Z1", [](const Values& v) { return v.flags == 1u; }},
      {"/Z1103", [](const Values& v) { return v.flags == (GFileFlags::KeepAlpha | GFileFlags::ScaleLinear | 3u); }},
      {"/Z202", [](const Values& v) { return v.flags == (GFileFlags::ScaleLowQuality | 2u); }},
      {"/;1", [](const Values& v) { return v.flags == GFileFlags::DeinterlaceEven; }},
      {"/;10", [](const Values& v) { return v.flags == (GFileFlags::DeinterlaceOdd | GFileFlags::DeinterlaceBlend); }},
      {"/Q200", [](const Values& v) { return v.entryCount == 200u && v.firstEntry == 28u; }},
      {"/Q0", [](const Values& v) { return v.entryCount == 256u; }},
      {"/Q300 /I5", [](const Values& v) { return v.entryCount == 256u && v.firstEntry == 0u; }},
      {"/Q100 /I200", [](const Values& v) { return v.entryCount == 100u && v.firstEntry == 156u; }},
      {"/U10", [](const Values& v) { return v.palettePeriod == 10u; }},
      {"/U0", [](const Values& v) { return v.palettePeriod == 0x10000u; }},
      {"/U70000", [](const Values& v) { return v.palettePeriod == 0x10000u; }},
      {"/A12.5", [](const Values& v) { return v.outNum == 25 && v.outDen == 2; }},
      {"/A30;1.001", [](const Values& v) { return v.outNum == 30000 && v.outDen == 1001; }},
      {"/F29.97", [](const Values& v) { return v.playNum == 2997 && v.playDen == 100; }},
      // Negative rates are periods: milliseconds down to -1500, then 10 microseconds.
      {"/F-40", [](const Values& v) { return v.playNum == 25 && v.playDen == 1; }},
      {"/A-4000", [](const Values& v) { return v.outNum == 25 && v.outDen == 1; }},
      {"/$10 /T1 /D1", [](const Values& v) { return v.rotated == 10 && v.halftone == 1 && v.systemColours == 1; }},
      {"/&pal.bmp", [](const Values& v) { return std::strcmp(v.paletteFile, "pal.bmp") == 0; }},
  };
  for (const Case& c : cases) {
    std::string rest;
    const Values v = Parse((std::string("in.avi ") + c.line).c_str(), &rest);
    EXPECT_TRUE(c.check(v)) << c.line;
    // No case has a slash in a file name, so one found here belongs to a switch that was not
    // removed.
    EXPECT_EQ(rest.find('/'), std::string::npos) << c.line << " left: " << rest;
  }
}

TEST(GFileCommandLine, NullPointersLeaveTheirSwitches) {
  char line[] = "in.avi /A25 /S3 /Q100";
  int32_t first = 0;
  uint32_t count = 0;
  // Only the 18th and 22nd outputs, the first frame and the entry count, get a pointer.
  GFileCommandLine(line, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &first, nullptr, nullptr, nullptr,
                   &count, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(first, 3);
  // /Q100 also determines a first entry, whose pointer is null here; the count must still arrive.
  EXPECT_EQ(count, 100u);
  // Both halves of the output rate are null, so /A25 stays in the line, while /S3 is taken and cut
  // out.
  EXPECT_NE(std::strstr(line, "/A25"), nullptr);
  EXPECT_EQ(std::strstr(line, "/S3"), nullptr);
}

}  // namespace
