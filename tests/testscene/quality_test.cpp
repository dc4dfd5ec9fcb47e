// The quality harness: PSNR and squared errors against hand-computed
// values, the plane reader and scorer on files whose decoded planes are
// known, the encode-decode round trip through vexomake, the ladder, and the
// tools' argument parsers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "include/vexo_format.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/plane_test_writer.h"
#include "tests/support/vexo_test_writer.h"
#include "testscene/quality.h"
#include "testscene/test_scene.h"
#include "testscene/tool_args.h"

namespace {

// ---------------------------------------------------------------- measures

TEST(QualityPsnr, HandComputedValues) {
  // PsnrOf takes a summed squared error and a sample count, so each expectation is 10 log10(255² x
  // samples / error). An error of 4 over 4 samples is a mean of 1, and 10 log10(65025) gives 48.13
  // dB.
  struct Case {
    uint64_t error, samples;
    double psnr;
  };
  // The last three rows are the edges of the formula. Zero error would divide by zero, an error of
  // 1 in 10^12 samples would come to about 168 dB and is cut to the cap, and zero samples score 0
  // instead of counting as identical.
  const Case cases[] = {
      {4, 4, 48.1308036086791},               // every sample off by 1
      {4 * 100, 4, 28.130803608679106},       // off by 10
      {7056, 1, 9.64521788744147},            // off by 84
      {65025 * 3, 3, 0.0},                    // off by 255
      {0, 10, kPsnrIdentical},                // identical
      {1, 1000000000000ull, kPsnrIdentical},  // better than the cap
      {5, 0, 0.0},                            // nothing compared
  };
  for (const Case& c : cases) EXPECT_NEAR(PsnrOf(c.error, c.samples), c.psnr, 1e-9) << c.error << "/" << c.samples;
}

TEST(QualityPsnr, SquaredErrorUsesBothPitchesAndOnlyTheArea) {
  // a: 3 x 2 in rows of 4 (the fourth column is padding and differs wildly)
  const uint8_t a[] = {10, 20, 30, 255, 40, 50, 60, 255};
  // Rows of 3 without padding, unlike a. A reader that used one pitch for both planes would pair
  // the wrong samples from the second row on.
  const uint8_t b[] = {11, 18, 30, 40, 55, 57};
  // (1 + 4 + 0) + (0 + 25 + 9)
  EXPECT_EQ(PlaneSquaredError(a, 4, b, 3, 3, 2), 39u);
  // One row stops after 1 + 4 + 0; an empty width sums nothing.
  EXPECT_EQ(PlaneSquaredError(a, 4, b, 3, 3, 1), 5u);
  EXPECT_EQ(PlaneSquaredError(a, 4, b, 3, 0, 2), 0u);
  // Bottom-up rows: start at the last row, negative pitch.
  EXPECT_EQ(PlaneSquaredError(a + 4, -4, b + 3, -3, 3, 2), 39u);
  // The largest difference a sample can have: 255² = 65025. Arithmetic kept in 8 bits would wrap
  // it to 1.
  const uint8_t zero[2] = {0, 0}, full[2] = {255, 255};
  EXPECT_EQ(PlaneSquaredError(zero, 2, full, 2, 2, 1), 2u * 65025);
  // Scores pool errors and samples over frames, so an identical second frame adds no error but
  // still adds its 6 samples and thereby raises the PSNR.
  PlaneScore s;
  s.Add({39, 6});
  s.Add({0, 6});
  EXPECT_EQ(s.squaredError, 39u);
  EXPECT_EQ(s.samples, 12u);
  EXPECT_STREQ(QualityPlaneName(QualityAlpha), "A");
}

TEST(QualityPsnr, TargetBytes) {
  // The budget is in thousandths of a bit per pixel: 320 x 240 = 76800 pixels at 1000 make 76800
  // bits, or 9600 bytes.
  EXPECT_EQ(QualityTargetBytes(320, 240, 1000), 9600u);
  EXPECT_EQ(QualityTargetBytes(320, 240, 100), 960u);
  EXPECT_EQ(QualityTargetBytes(1, 1, 100), 1u);      // never 0
  EXPECT_EQ(QualityTargetBytes(33, 17, 0), 1u);
  // 2^28 pixels at this budget come to about 6.7 x 10^13 bytes, so the product needs 64 bits and
  // the result is held at the largest signed 32-bit value.
  EXPECT_EQ(QualityTargetBytes(16384, 16384, 2000000000), 0x7FFFFFFFu);
}

// ---------------------------------------------------------------- reader and scorer

TestBlock Fill(uint8_t colour) {
  // A block that decodes to one colour throughout, which is what lets the tests below predict
  // every sample of a plane.
  TestBlock b;
  b.mode = 6;
  b.colours = {colour};
  return b;
}

// Takes the size in samples and repeats one block over rows of 8 x 8 blocks. Both sides must be
// multiples of 8, since the division drops a partial block: 16 x 16 gives 2 x 2 blocks, while 13
// would give only one across.
std::vector<uint8_t> UniformPlane(uint32_t w, uint32_t h, const TestBlock& b) {
  return WriteTestPlane(w, h, std::vector<std::vector<TestBlock>>(h / 8, std::vector<TestBlock>(w / 8, b)));
}

struct FixtureKind {
  const char* name;
  bool alpha, gray;
  uint32_t tracks;
};

// A 13 x 11 file of two frames: a key frame of Fill blocks (Y 100, Cr 120,
// Cb 140, alpha 200), then a frame of Skip blocks that keeps them.
std::vector<uint8_t> FillFixture(const FixtureKind& k) {
  VexoTestFile f;
  // Neither side is a multiple of 8, so the coded planes (16 x 16 luma, 8 x 8 chroma) are larger
  // than the visible picture and a scorer that counted the padding would show up in the sample
  // counts.
  f.Width = 13;
  f.Height = 11;
  f.Flags = (k.alpha ? kVexoHeaderAlpha : 0) | (k.gray ? kVexoHeaderGrayscale : 0);
  f.Tracks.resize(k.tracks);
  for (int n = 0; n < 2; ++n) {
    // A default block is a Skip block. The second frame carries no colours of its own, so its
    // values are right only if the decoder kept the first frame's planes.
    const TestBlock skip;
    const auto y = UniformPlane(16, 16, n == 0 ? Fill(100) : skip);
    const auto cr = UniformPlane(8, 8, n == 0 ? Fill(120) : skip);
    const auto cb = UniformPlane(8, 8, n == 0 ? Fill(140) : skip);
    const auto a = UniformPlane(16, 16, n == 0 ? Fill(200) : skip);
    VexoTestFrame frame;
    frame.Key = n == 0;
    // Each track puts a four-byte packet ahead of the plane data in every frame. The reader has to
    // step over them to find the planes, which the fixture with two tracks exercises.
    for (uint32_t t = 0; t < k.tracks; ++t) frame.Payload.insert(frame.Payload.end(), 4, 0);  // empty packets
    // A null pointer leaves that plane out. This has to agree with the header flags set above,
    // because they announce which planes the frames hold.
    const auto planes = BuildTestFrame(k.alpha ? &a : nullptr, y, k.gray ? nullptr : &cr, k.gray ? nullptr : &cb, true);
    frame.Payload.insert(frame.Payload.end(), planes.begin(), planes.end());
    f.Frames.push_back(frame);
  }
  return VexoTestBuild(f);
}

// Black opaque frames: Y 16, Cr 128, Cb 128, alpha 255.
void Black(uint32_t, uint32_t* pixels) {
  // The frame number is ignored, so both frames have the same source. The count is fixed, so this
  // source fits only a 13 x 11 picture with no padding between rows.
  for (int i = 0; i < 13 * 11; ++i) pixels[i] = 0xFF000000u;
}

TEST(QualityMeasure, ScoresDecodedPlanesAgainstTheSource) {
  const FixtureKind kinds[] = {
      {"colour", false, false, 0}, {"grayscale", false, true, 0}, {"alpha", true, false, 0}, {"two tracks", true, true, 2}};
  ScratchFolder dir;
  for (const FixtureKind& k : kinds) {
    SCOPED_TRACE(k.name);
    const std::string path = dir.Path("fill.vxo");
    const auto bytes = FillFixture(k);
    ASSERT_TRUE(VexoTestWriteFile(path, bytes));

    VexoPlaneReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(path.c_str(), &error)) << error;
    EXPECT_EQ(reader.Frames(), 2u);
    EXPECT_EQ(reader.HasChroma(), !k.gray);
    EXPECT_EQ(reader.HasAlpha(), k.alpha);
    DecodedFrame frame;
    // Frame numbers start at 1. The same sample values are expected in both passes, although only
    // the first frame codes them.
    for (uint32_t n = 1; n <= 2; ++n) {
      ASSERT_TRUE(reader.Next(&frame));
      EXPECT_EQ(frame.number, n);
      EXPECT_EQ(frame.key, n == 1);
      EXPECT_FALSE(frame.damaged);
      ASSERT_NE(frame.planes[QualityY], nullptr);
      // The padding is decoded too: the plane is 16 x 16.
      EXPECT_EQ(frame.planes[QualityY][15 * frame.pitch[QualityY] + 15], 100);
      if (!k.gray) {
        EXPECT_EQ(frame.planes[QualityCb][7 * frame.pitch[QualityCb] + 7], 140);
      }
      EXPECT_EQ(frame.planes[QualityCr] == nullptr, k.gray);
      EXPECT_EQ(frame.planes[QualityAlpha] == nullptr, !k.alpha);
    }
    // The reader ends after the last frame and does not loop back to the first.
    EXPECT_FALSE(reader.Next(&frame));

    QualityReport q;
    ASSERT_TRUE(MeasureVexoQuality(path.c_str(), 13, 11, Black, &q, &error)) << error;
    EXPECT_EQ(q.frames, 2u);
    EXPECT_EQ(q.damagedFrames, 0u);
    EXPECT_EQ(q.fileBytes, bytes.size());
    // Only the visible 13 x 11 (chroma 7 x 6) is scored.
    EXPECT_EQ(q.planes[QualityY].samples, 2u * 143);
    // Y is 100 in the file and 16 in the source, a difference of 84. Over 2 x 143 samples that
    // makes 286 x 7056 = 2018016.
    EXPECT_EQ(q.planes[QualityY].squaredError, 2u * 143 * 84 * 84);
    EXPECT_NEAR(q.planes[QualityY].Psnr(), 9.64521788744147, 1e-9);
    uint64_t error2 = 2u * 143 * 84 * 84, samples = 2u * 143;
    if (!k.gray) {
      // Chroma has half the size, rounded up: 13 x 11 becomes 7 x 6 = 42 samples. Cr differs by
      // 128 - 120 = 8 and Cb by 140 - 128 = 12.
      EXPECT_EQ(q.planes[QualityCr].samples, 2u * 42);
      EXPECT_EQ(q.planes[QualityCr].squaredError, 2u * 42 * 8 * 8);
      EXPECT_EQ(q.planes[QualityCb].squaredError, 2u * 42 * 12 * 12);
      EXPECT_NEAR(q.planes[QualityCr].Psnr(), 30.069003868840234, 1e-9);
      EXPECT_NEAR(q.planes[QualityCb].Psnr(), 26.547178687726607, 1e-9);
      error2 += 2u * 42 * (64 + 144), samples += 4u * 42;
    } else {
      EXPECT_EQ(q.planes[QualityCr].samples, 0u);
    }
    if (k.alpha) {
      EXPECT_EQ(q.planes[QualityAlpha].squaredError, 2u * 143 * 55 * 55);
      EXPECT_NEAR(q.planes[QualityAlpha].Psnr(), 13.323549818794227, 1e-9);
      error2 += 2u * 143 * 55 * 55, samples += 2u * 143;
    }
    // The overall score pools the errors and samples of the planes present; it is no average of
    // their PSNRs. For the colour file that is 2018016 + 84 x 208 = 2035488 over 286 + 168 = 454
    // samples.
    EXPECT_EQ(q.overall.squaredError, error2);
    EXPECT_EQ(q.overall.samples, samples);
    // Frame bytes: everything after the index.
    const uint64_t first = VexoFirstFrameOffset(k.tracks, 2);
    // The sound packets lie inside the frames, so they count as frame bytes; the header and the
    // index do not.
    EXPECT_EQ(q.frameBytes, bytes.size() - first);
    EXPECT_DOUBLE_EQ(q.BitsPerPixel(), double(q.frameBytes) * 8 / (13.0 * 11 * 2));
  }
}

TEST(QualityMeasure, DamagedFramesAreCountedAndScored) {
  // Frames whose plane bytes are not a plane: the decoder finds faults, the
  // scorer goes on.
  VexoTestFile f = VexoTestSimpleFile(3, 8);
  // The size must match the one passed to the scorer, which refuses any other, and the one Black
  // fills.
  f.Width = 13;
  f.Height = 11;
  for (size_t i = 0; i < f.Frames.size(); ++i) f.Frames[i] = VexoTestMakeFrame(f, 8, 0xFF, i == 0);
  ScratchFolder dir;
  const std::string path = dir.Path("bad.vxo");
  ASSERT_TRUE(VexoTestWriteFile(path, VexoTestBuild(f)));
  QualityReport q;
  std::string error;
  ASSERT_TRUE(MeasureVexoQuality(path.c_str(), 13, 11, Black, &q, &error)) << error;
  EXPECT_EQ(q.frames, 3u);
  EXPECT_EQ(q.damagedFrames, 3u);
  // Damaged frames keep their full share of samples, so a broken file cannot gain a better score
  // by having its bad frames left out.
  EXPECT_EQ(q.planes[QualityY].samples, 3u * 143);
}

TEST(QualityMeasure, UnreadableInputsAreErrors) {
  ScratchFolder dir;
  QualityReport q;
  std::string error;
  EXPECT_FALSE(MeasureVexoQuality(dir.Path("missing.vxo").c_str(), 13, 11, Black, &q, &error));
  EXPECT_NE(error.find("missing.vxo"), std::string::npos);

  const std::string junk = dir.Path("junk.vxo");
  WriteWholeFile(junk, std::vector<uint8_t>(100, 0x5A));
  // Cleared so that the text of the previous failure cannot satisfy the next check.
  error.clear();
  EXPECT_FALSE(MeasureVexoQuality(junk.c_str(), 13, 11, Black, &q, &error));
  EXPECT_FALSE(error.empty());

  const std::string good = dir.Path("fill.vxo");
  ASSERT_TRUE(VexoTestWriteFile(good, FillFixture({"colour", false, false, 0})));
  error.clear();
  // One column less than the file has. The message must give the file's own size, 13x11, not the
  // one asked for.
  EXPECT_FALSE(MeasureVexoQuality(good.c_str(), 12, 11, Black, &q, &error));
  EXPECT_NE(error.find("13x11"), std::string::npos) << error;

  VexoPlaneReader reader;
  DecodedFrame frame;
  EXPECT_FALSE(reader.Next(&frame));  // nothing open
  EXPECT_EQ(reader.Frames(), 0u);
}

// ---------------------------------------------------------------- through vexomake

TEST(QualityEncode, SceneRoundTripsThroughTheEncoder) {
  // In flags, a value of 100 in the lower three digits means grayscale and 1000 adds alpha, as the
  // plane checks below decode them: 1000 % 1000 = 0 keeps chroma, 100 drops it.
  struct Case {
    TestSceneKind kind;
    uint32_t width, height, frames, keyInterval, flags;
  };
  const Case cases[] = {
      {TestSceneKind::Sprites, 33, 17, 4, 2, 0},
      {TestSceneKind::AlphaClip, 33, 17, 3, 0, 1000},
      {TestSceneKind::Gradient, 24, 16, 3, 0, 100},
      {TestSceneKind::Noise, 1, 1, 2, 1, 0},
  };
  ScratchFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(TestSceneName(c.kind));
    const TestScene scene{c.kind, c.width, c.height, 1};
    SceneEncodeSettings s;
    s.frames = c.frames;
    s.keyInterval = c.keyInterval;
    s.flags = c.flags;
    s.milliBitsPerPixel = 1500;
    const std::string path = dir.Path("scene.vxo");
    SceneEncodeResult r;
    ASSERT_TRUE(EncodeScene(path.c_str(), scene, s, &r)) << r.messages;
    EXPECT_EQ(r.framesPut, c.frames);
    // The target is rounded per frame and then multiplied, not computed once for the clip. The 24
    // x 16 case gets 384 x 1.5 / 8 = 72 bytes a frame, 216 for its three.
    EXPECT_EQ(r.targetBytes, uint64_t{c.frames} * QualityTargetBytes(c.width, c.height, 1500));
    EXPECT_EQ(r.fileBytes, ReadWholeFile(path).size());

    QualityReport q;
    std::string error;
    ASSERT_TRUE(MeasureSceneQuality(path.c_str(), scene, &q, &error)) << error;
    EXPECT_EQ(q.frames, c.frames);
    EXPECT_EQ(q.fileBytes, r.fileBytes);
    EXPECT_GT(q.frameBytes, 0u);
    EXPECT_LT(q.frameBytes, q.fileBytes);
    EXPECT_EQ(q.planePresent[QualityCr], c.flags % 1000 < 100);
    EXPECT_EQ(q.planePresent[QualityAlpha], c.flags >= 1000);
    EXPECT_EQ(q.planes[QualityY].samples, uint64_t{c.frames} * c.width * c.height);

    VexoPlaneReader reader;
    ASSERT_TRUE(reader.Open(path.c_str(), &error)) << error;
    DecodedFrame frame;
    ASSERT_TRUE(reader.Next(&frame));
    EXPECT_TRUE(frame.key);  // the first frame is handed in as a key frame
  }
}

TEST(QualityEncode, RefusalsAreReported) {
  ScratchFolder dir;
  SceneEncodeResult r;
  SceneEncodeSettings s;
  s.frames = 0;
  EXPECT_FALSE(EncodeScene(dir.Path("a.vxo").c_str(), {TestSceneKind::Pan, 16, 16, 1}, s, &r));
  EXPECT_FALSE(r.messages.empty());
  EXPECT_FALSE(FileExists(dir.Path("a.vxo")));

  s.frames = 2;
  // Emptied so that the message found below comes from this call and not from the refusal above.
  r = {};
  const std::string nowhere = dir.Path("no such folder") + "/a.vxo";
  EXPECT_FALSE(EncodeScene(nowhere.c_str(), {TestSceneKind::Pan, 16, 16, 1}, s, &r));
  EXPECT_NE(r.messages.find("Couldn't create temporary file."), std::string::npos) << r.messages;
}

TEST(QualityLadder, EncodesEachBudgetAndCleansUp) {
  ScratchFolder dir;
  const TestScene scene{TestSceneKind::Gradient, 16, 16, 1};
  SceneEncodeSettings s;
  s.frames = 3;
  const uint32_t budgets[] = {100, 2000};
  std::vector<LadderPoint> points;
  std::string error;
  const std::string scratch = dir.Path("ladder.vxo");
  ASSERT_TRUE(RunQualityLadder(scene, s, budgets, 2, scratch, &points, &error)) << error;
  ASSERT_EQ(points.size(), 2u);
  EXPECT_FALSE(FileExists(scratch));
  for (size_t i = 0; i < 2; ++i) {
    const LadderPoint& p = points[i];
    EXPECT_EQ(p.milliBitsPerPixel, budgets[i]);
    EXPECT_EQ(p.quality.frames, 3u);
    // At 2000 the 256 pixels get 64 bytes a frame, 192 for the clip. RateRatio then sets the frame
    // bytes alone against this target, without header and index.
    EXPECT_EQ(p.encode.targetBytes, 3u * QualityTargetBytes(16, 16, budgets[i]));
    EXPECT_DOUBLE_EQ(p.RateRatio(), double(p.quality.frameBytes) / double(p.encode.targetBytes));
  }
  const std::string table = FormatLadderTable(scene, points);
  EXPECT_NE(table.find("scene gradient 16x16"), std::string::npos) << table;
  EXPECT_NE(table.find(" 2.000 "), std::string::npos) << table;
  size_t lines = 0;
  for (char c : table) lines += c == '\n';
  // One line for each of the two points and two more around them.
  EXPECT_EQ(lines, 4u);

  // A budget that cannot be encoded stops the ladder with the reason.
  const std::string nowhere = dir.Path("no such folder") + "/ladder.vxo";
  // points still holds the earlier run's two results, so finding it empty shows that a failed run
  // clears it. The reason names the first budget, 100, as 0.100 bits per pixel.
  EXPECT_FALSE(RunQualityLadder(scene, s, budgets, 2, nowhere, &points, &error));
  EXPECT_NE(error.find("0.100"), std::string::npos) << error;
  EXPECT_TRUE(points.empty());
  EXPECT_GE(kQualityLadderSteps, 6u);
  EXPECT_EQ(kQualityLadder[0], 100u);
  EXPECT_EQ(kQualityLadder[kQualityLadderSteps - 1], 2000u);
}

// ---------------------------------------------------------------- tool arguments

TEST(QualityToolArgs, SizesNumbersAndBudgets) {
  uint32_t w = 0, h = 0;
  EXPECT_TRUE(ParseSceneSize("320x240", &w, &h));
  EXPECT_EQ(w, 320u);
  EXPECT_EQ(h, 240u);
  EXPECT_TRUE(ParseSceneSize("1X1", &w, &h));
  EXPECT_TRUE(ParseSceneSize("16384x16384", &w, &h));
  // Refused are a zero side, a side above 16384, a missing side, trailing text, a wrong separator,
  // a sign, and a number too large even for 64 bits, which must not wrap into the valid range.
  for (const char* bad : {"0x5", "5x0", "16385x1", "12x", "x3", "3x4x", "", "3*4", "-3x4", "99999999999999999999x1"})
    EXPECT_FALSE(ParseSceneSize(bad, &w, &h)) << bad;
  EXPECT_FALSE(ParseSceneSize(nullptr, &w, &h));

  struct MilliCase {
    const char* text;
    uint32_t milli;
  };
  // Digits past the third decimal are cut off, not rounded: 1.2345 gives 1234. Digits may be
  // missing on one side of the point, but a lone point is refused below.
  for (const MilliCase& c : {MilliCase{"0.35", 350}, MilliCase{"2", 2000}, MilliCase{".5", 500},
                             MilliCase{"1.2345", 1234}, MilliCase{"0.1", 100}, MilliCase{"3.", 3000}}) {
    uint32_t m = 0;
    EXPECT_TRUE(ParseMilli(c.text, &m)) << c.text;
    EXPECT_EQ(m, c.milli) << c.text;
  }
  uint32_t m = 0;
  for (const char* bad : {"", ".", "1e3", "-1", "0.5x", "1000001", "99999999999999999999"})
    EXPECT_FALSE(ParseMilli(bad, &m)) << bad;

  uint32_t n = 0;
  // Both limits belong to the range, and the whole text must be the number, so even a trailing
  // space is refused.
  EXPECT_TRUE(ParseCount("32", 1, 32, &n));
  EXPECT_EQ(n, 32u);
  EXPECT_FALSE(ParseCount("33", 1, 32, &n));
  EXPECT_FALSE(ParseCount("0", 1, 32, &n));
  EXPECT_FALSE(ParseCount("4 ", 1, 32, &n));
  EXPECT_FALSE(ParseCount(nullptr, 1, 32, &n));
}

}  // namespace
