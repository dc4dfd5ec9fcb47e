// The encoder's committed quality baseline: every point of
// tests/data/quality_baseline.txt is encoded again and must not lose more
// than a little PSNR, and within one clip the PSNR must not fall as the
// budget rises. After a deliberate change of the encoder, write the file
// anew (the measured points are printed when the test fails), e.g. with
//   L="--size 160x120 --frames 10 --threads 1 --bpp 0.1 --bpp 0.25 --bpp 0.5 --bpp 1 --bpp 2"
//   F=tests/data/quality_baseline.txt
//   vexo_quality --scene pan $L --baseline $F
//   vexo_quality --scene sprites --key 5 $L --baseline $F --append
//   vexo_quality --scene zoom --gray $L --baseline $F --append
//   vexo_quality --scene alphaclip $L --baseline $F --append
//   vexo_quality --scene fadecut $L --baseline $F --append
// zel-test: 32bit
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/source_tree.h"
#include "testscene/quality.h"
#include "testscene/test_scene.h"

namespace {

// Allowed loss against the baseline, and the allowed dip from one budget
// to the next higher one, in dB.
constexpr double kPsnrTolerance = 0.3;
constexpr double kMonotonicEpsilon = 0.02;

bool SameClip(const BaselineEntry& a, const BaselineEntry& b) {
  return a.kind == b.kind && a.width == b.width && a.height == b.height && a.frames == b.frames &&
         a.keyInterval == b.keyInterval && a.flags == b.flags;
}

TEST(QualityBaselineFile, LinesRoundTripAndBadLinesAreNamed) {
  BaselineEntry e;
  e.kind = TestSceneKind::AlphaClip;
  e.width = 33;
  e.height = 17;
  e.frames = 4;
  e.keyInterval = 2;
  e.flags = 1100;
  e.milliBitsPerPixel = 250;
  e.bitsPerPixel = 0.2612;
  e.psnr[QualityY] = 40.18;
  e.psnr[QualityCr] = e.psnr[QualityCb] = -1;
  e.psnr[QualityAlpha] = 100;
  e.psnrAll = 45.5;
  e.rateRatio = 1.0447;
  const std::string line = FormatBaselineLine(e);
  EXPECT_EQ(line, "alphaclip 33x17 4 2 1100 0.250 | 0.2612 40.18 - - 100.00 45.50 1.0447\n");
  std::vector<BaselineEntry> read;
  std::string error;
  ASSERT_TRUE(ParseBaselineText(std::string(kBaselineHeader) + "\n" + line + "\r\n", &read, &error)) << error;
  ASSERT_EQ(read.size(), 1u);
  EXPECT_TRUE(SameClip(read[0], e));
  EXPECT_EQ(read[0].milliBitsPerPixel, 250u);
  EXPECT_DOUBLE_EQ(read[0].psnr[QualityY], 40.18);
  EXPECT_LT(read[0].psnr[QualityCr], 0);
  EXPECT_DOUBLE_EQ(read[0].psnrAll, 45.5);

  const char* const bad[] = {
      "alphaclip 33x17 4 2 1100 0.250 0.2612 40.18 - - 100.00 45.50 1.0447",       // no bar
      "nosuch 33x17 4 2 1100 0.250 | 0.2612 40.18 - - 100.00 45.50 1.0447",        // scene
      "pan 33x0 4 2 1100 0.250 | 0.2612 40.18 - - 100.00 45.50 1.0447",            // size
      "pan 33x17 4 2 1100 0 | 0.2612 40.18 - - 100.00 45.50 1.0447",               // budget 0
      "pan 33x17 4 2 1100 0.250 | 0.2612 40.18x - - 100.00 45.50 1.0447",          // number
      "pan 33x17 4 2 1100 0.250 | 0.2612 40.18 - - 100.00 45.50",                  // short
      "pan 33x17 4 2 1100 0.250 | 0.2612 40.18 - - 100.00 45.50 1.0447 7",         // long
      "pan 33x17 4 2 1100 0.250 | 0.2612 -3 - - 100.00 45.50 1.0447",              // negative PSNR
  };
  for (const char* b : bad) {
    error.clear();
    EXPECT_FALSE(ParseBaselineText(std::string("# c\n") + line + b + "\n", &read, &error)) << b;
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
  }
}

TEST(QualityBaseline, NoClipFallsBelowTheCommittedBaseline) {
  const std::string path = SourceTreePath("tests/data/quality_baseline.txt");
  const std::vector<uint8_t> bytes = ReadWholeFile(path);
  ASSERT_FALSE(bytes.empty()) << "cannot read " << path;
  std::vector<BaselineEntry> baseline;
  std::string error;
  ASSERT_TRUE(ParseBaselineText(std::string(bytes.begin(), bytes.end()), &baseline, &error)) << error;
  ASSERT_GE(baseline.size(), 10u);

  ScratchFolder dir;
  const std::string scratch = dir.Path("baseline.vxo");
  // One thread: thread starts are slow under Wine, and the bytes do not
  // depend on the count.
  const uint32_t threads = VexoMakeSetMaxCPUs(0);
  VexoMakeSetMaxCPUs(1);
  std::vector<BaselineEntry> measured;
  std::string table;  // the measured points in the file's format, for updating it
  for (const BaselineEntry& b : baseline) {
    const TestScene scene{b.kind, b.width, b.height, 1};
    SceneEncodeSettings s;
    s.frames = b.frames;
    s.keyInterval = b.keyInterval;
    s.flags = b.flags;
    std::vector<LadderPoint> points;
    ASSERT_TRUE(RunQualityLadder(scene, s, &b.milliBitsPerPixel, 1, scratch, &points, &error))
        << FormatBaselineLine(b) << error;
    const BaselineEntry m = MakeBaselineEntry(scene, s, points[0]);
    measured.push_back(m);
    table += FormatBaselineLine(m);
    EXPECT_EQ(points[0].quality.damagedFrames, 0u) << FormatBaselineLine(m);
  }
  VexoMakeSetMaxCPUs(threads);

  bool failed = false;
  for (size_t i = 0; i < baseline.size(); ++i) {
    const BaselineEntry& b = baseline[i];
    const BaselineEntry& m = measured[i];
    const std::string where = FormatBaselineLine(b);
    auto check = [&](const char* plane, double was, double now) {
      if (now < was - kPsnrTolerance) {
        ADD_FAILURE() << plane << " PSNR " << now << " dB is below the baseline's " << was << " dB at\n  " << where
                      << "measured\n  " << FormatBaselineLine(m);
        failed = true;
      }
    };
    check("overall", b.psnrAll, m.psnrAll);
    check("Y", b.psnr[QualityY], m.psnr[QualityY]);
    for (uint32_t k = 0; k < kQualityPlanes; ++k)
      EXPECT_EQ(b.psnr[k] < 0, m.psnr[k] < 0) << QualityPlaneName(k) << " plane presence differs at " << where;

    if (i > 0 && SameClip(baseline[i - 1], b) && baseline[i - 1].milliBitsPerPixel < b.milliBitsPerPixel &&
        m.psnrAll < measured[i - 1].psnrAll - kMonotonicEpsilon) {
      ADD_FAILURE() << "PSNR falls from " << measured[i - 1].psnrAll << " to " << m.psnrAll
                    << " dB as the budget rises to\n  " << FormatBaselineLine(m);
      failed = true;
    }
  }
  if (failed) std::printf("measured points:\n%s", table.c_str());
}

}  // namespace
