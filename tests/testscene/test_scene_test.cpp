// The synthetic scenes: frames fixed bit for bit (the same golden hashes
// natively and under Windows), any size from 1 x 1, any row pitch, the
// alpha clip's values, the fade-cut's cuts and the font.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "testscene/test_scene.h"

namespace {

// The sweeps over kinds below walk this list, so a kind left out of it escapes the size, pitch,
// opacity and name checks without a failure. kGoldens is a separate list and has to be extended by
// hand.
constexpr TestSceneKind kAllKinds[] = {TestSceneKind::Pan,      TestSceneKind::Sprites,  TestSceneKind::Zoom,
                                       TestSceneKind::FadeCut,  TestSceneKind::FlatText, TestSceneKind::Noise,
                                       TestSceneKind::Gradient, TestSceneKind::AlphaClip, TestSceneKind::Tour};

// Reads a packed frame, rows top to bottom with no padding. There is no bounds check, so callers
// keep x below width and y below the height; the cast makes the index arithmetic size_t.
uint32_t At(const std::vector<uint32_t>& f, uint32_t width, uint32_t x, uint32_t y) { return f[size_t(y) * width + x]; }

// ---------------------------------------------------------------- golden frames

struct Golden {
  TestSceneKind kind;
  // The frame number counts from 0 and is passed to TestSceneFrame unchanged.
  uint32_t width, height, frame;
  // Taken over the packed picture, with a pitch of width * 4 bytes and seed 1.
  uint64_t hash;
};

// Changed only deliberately: tests, benchmarks and recorded encoder hashes
// all rest on these pictures.
constexpr Golden kGoldens[] = {
    {TestSceneKind::Pan, 1, 1, 0, 0x9518001B496CA134ull},
    {TestSceneKind::Pan, 33, 17, 5, 0xC499F7ED35220182ull},
    {TestSceneKind::Pan, 64, 48, 29, 0x7DBA3C776D81113Dull},
    {TestSceneKind::Pan, 64, 48, 24, 0x48D3078AC670DBBCull},
    {TestSceneKind::Sprites, 1, 1, 0, 0x9B60643EB8E3A4EBull},
    {TestSceneKind::Sprites, 33, 17, 5, 0x1BD130E5B8A75715ull},
    {TestSceneKind::Sprites, 64, 48, 29, 0x7C99C3F9A2314E64ull},
    {TestSceneKind::Sprites, 64, 48, 24, 0xC06A81405BE51C6Eull},
    {TestSceneKind::Zoom, 1, 1, 0, 0x648B4B75B15BD35Dull},
    {TestSceneKind::Zoom, 33, 17, 5, 0x34EF70A7FA12DBD7ull},
    {TestSceneKind::Zoom, 64, 48, 29, 0x3D8AB084123E1B5Cull},
    {TestSceneKind::Zoom, 64, 48, 24, 0x85AF7531526F5A2Cull},
    {TestSceneKind::FadeCut, 1, 1, 0, 0x7BB3619040581C82ull},
    {TestSceneKind::FadeCut, 33, 17, 5, 0xC9821C8938059EC8ull},
    {TestSceneKind::FadeCut, 64, 48, 29, 0x8836AE69BD41227Eull},
    {TestSceneKind::FadeCut, 64, 48, 24, 0xBBA619A2F52BC65Bull},
    {TestSceneKind::FlatText, 1, 1, 0, 0xAC48188978AB1A68ull},
    {TestSceneKind::FlatText, 33, 17, 5, 0x4C22AC3D213F3C51ull},
    {TestSceneKind::FlatText, 64, 48, 29, 0xF5AB9DE402AF3E24ull},
    {TestSceneKind::FlatText, 64, 48, 24, 0xDEDA65104F570C24ull},
    {TestSceneKind::Noise, 1, 1, 0, 0x50F0ABE50BEC1F6Full},
    {TestSceneKind::Noise, 33, 17, 5, 0x1327F60573777C97ull},
    {TestSceneKind::Noise, 64, 48, 29, 0x29624FA79246F4C4ull},
    {TestSceneKind::Noise, 64, 48, 24, 0xB4E6B5350DC47B44ull},
    {TestSceneKind::Gradient, 1, 1, 0, 0x4A7C0BAAB8AD52D8ull},
    {TestSceneKind::Gradient, 33, 17, 5, 0x93569A62698A085Cull},
    {TestSceneKind::Gradient, 64, 48, 29, 0x4B6524856BB6C74Dull},
    {TestSceneKind::Gradient, 64, 48, 24, 0x76246DB15DCCD873ull},
    {TestSceneKind::AlphaClip, 1, 1, 0, 0x4AFA0BAAB91897EBull},
    {TestSceneKind::AlphaClip, 33, 17, 5, 0xEFC5318237F8F7CDull},
    {TestSceneKind::AlphaClip, 64, 48, 29, 0x378F215DB6A1C54Dull},
    {TestSceneKind::AlphaClip, 64, 48, 24, 0x0D19E3B76428D7BCull},
    {TestSceneKind::Tour, 1, 1, 0, 0x9518001B496CA134ull},
    {TestSceneKind::Tour, 33, 17, 5, 0xC499F7ED35220182ull},
    {TestSceneKind::Tour, 64, 48, 29, 0x7DBA3C776D81113Dull},
    {TestSceneKind::Tour, 64, 48, 24, 0x48D3078AC670DBBCull},
};

// The hash covers the whole frame, so one changed pixel is enough to fail a row. The failure text
// names kind, size and frame, since the hash itself says nothing about what moved. The Tour rows
// repeat the Pan hashes because the tour opens with the pan scene.
TEST(TestSceneGolden, FramesHashAsRecorded) {
  for (const Golden& g : kGoldens) {
    const TestScene s{g.kind, g.width, g.height, 1};
    const auto f = TestSceneFrame(s, g.frame);
    const uint64_t hash = TestSceneHash(f.data(), g.width, g.height, int32_t(g.width * 4));
    EXPECT_EQ(hash, g.hash) << TestSceneName(g.kind) << " " << g.width << "x" << g.height << " frame " << g.frame;
  }
}

TEST(TestSceneGolden, MixAndHashAreStable) {
  EXPECT_EQ(TestSceneMix(0), 0u);
  EXPECT_EQ(TestSceneMix(1), 0x688990C0u);
  EXPECT_NE(TestSceneMix(2), TestSceneMix(3));
  // FNV-1a of no bytes is its offset basis; of one zero pixel, four steps.
  const uint32_t zero = 0;
  // With width and height 0 no pixel is hashed, so the starting value comes back unchanged.
  EXPECT_EQ(TestSceneHash(&zero, 0, 0, 4), 0xcbf29ce484222325ull);
  uint64_t h = 0xcbf29ce484222325ull;
  // FNV-1a xors a byte in and then multiplies by the prime. Xor with a zero byte changes nothing,
  // so the four bytes of a zero pixel leave just four multiplications, wrapping modulo 2^64.
  for (int i = 0; i < 4; ++i) h *= 0x100000001b3ull;
  EXPECT_EQ(TestSceneHash(&zero, 1, 1, 4), h);
}

TEST(TestSceneGolden, SeedChangesThePicture) {
  for (TestSceneKind kind : kAllKinds) {
    if (kind == TestSceneKind::FlatText || kind == TestSceneKind::Gradient) continue;  // no randomness
    // The two frames differ in the seed alone, 1 against 2. Tour belongs here too: this early it
    // shows the pan scene, whose picture depends on the seed.
    const auto a = TestSceneFrame({kind, 40, 30, 1}, 3), b = TestSceneFrame({kind, 40, 30, 2}, 3);
    EXPECT_NE(a, b) << TestSceneName(kind);
  }
}

// ---------------------------------------------------------------- sizes and pitch

TEST(TestSceneSizes, AnySizeAndPitchWritesExactlyTheFrame) {
  // A single pixel, a single row, a single column and odd sizes, where scene arithmetic that
  // divides by a dimension or by one less than it would go wrong first.
  const uint32_t sizes[][2] = {{1, 1}, {2, 1}, {1, 2}, {3, 5}, {33, 17}, {17, 33}, {8, 8}};
  for (TestSceneKind kind : kAllKinds)
    for (const auto& sz : sizes) {
      const uint32_t w = sz[0], h = sz[1];
      const TestScene s{kind, w, h, 7};
      // The packed frame is the reference that both other layouts are compared with. Its size is
      // asserted first, because At does not check its index.
      const auto packed = TestSceneFrame(s, 30);
      ASSERT_EQ(packed.size(), size_t(w) * h);

      // Rows three pixels apart more than needed, with guards around.
      const uint32_t stride = w + 3;
      // One guard pixel in front, one behind, and three padding pixels at the end of each row. For
      // 3 x 5 the stride is 6 and the buffer holds 32 pixels: guard 0, picture and padding 1 to
      // 30, guard 31.
      std::vector<uint32_t> wide(size_t(stride) * h + 2, 0xDEADBEEFu);
      TestSceneRender(s, 30, wide.data() + 1, int32_t(stride * 4));
      // Bottom-up: row 0 last in memory, negative pitch.
      std::vector<uint32_t> flipped(size_t(w) * h);
      // The pointer names the start of the last row in memory, and each further row steps back by
      // w pixels. For 3 x 5, row 0 starts at index 12 and row 4 at index 0, so picture row y is
      // found at memory row h - 1 - y.
      TestSceneRender(s, 30, flipped.data() + size_t(w) * (h - 1), -int32_t(w * 4));

      EXPECT_EQ(wide.front(), 0xDEADBEEFu);
      EXPECT_EQ(wide.back(), 0xDEADBEEFu);
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < stride; ++x) {
          const uint32_t got = wide[1 + size_t(y) * stride + x];
          if (x < w) {
            ASSERT_EQ(got, At(packed, w, x, y)) << TestSceneName(kind) << " " << w << "x" << h;
            ASSERT_EQ(flipped[size_t(h - 1 - y) * w + x], got);
          } else {
            // Padding belongs to the caller: the renderer must step over it, not clear it or fill
            // it.
            ASSERT_EQ(got, 0xDEADBEEFu) << "padding written: " << TestSceneName(kind);
          }
        }
    }
}

// Each dimension is set to zero on its own, since a loop over rows and a loop over columns end for
// different reasons. The target is a single pixel, so a write at the start of the frame would show
// in it.
TEST(TestSceneSizes, EmptyFramesWriteNothing) {
  uint32_t guard = 0x12345678u;
  TestSceneRender({TestSceneKind::Pan, 0, 5, 1}, 0, &guard, 0);
  TestSceneRender({TestSceneKind::Pan, 5, 0, 1}, 0, &guard, 20);
  EXPECT_EQ(guard, 0x12345678u);
  EXPECT_TRUE(TestSceneFrame({TestSceneKind::Noise, 0, 0, 1}, 0).empty());
}

TEST(TestSceneSizes, OnlyTheAlphaClipIsTransparent) {
  for (TestSceneKind kind : kAllKinds) {
    if (kind == TestSceneKind::AlphaClip) continue;
    // Alpha is the top byte of a pixel and must be 255 everywhere, at the start of a clip as well
    // as well into it.
    for (uint32_t frame : {0u, 23u, 24u, 95u}) {
      const auto f = TestSceneFrame({kind, 33, 17, 1}, frame);
      for (uint32_t p : f) ASSERT_EQ(p >> 24, 255u) << TestSceneName(kind);
    }
  }
  EXPECT_TRUE(TestSceneHasAlpha(TestSceneKind::AlphaClip));
  // The tour never shows the alpha clip, so it counts as opaque although it is made of several
  // scenes.
  EXPECT_FALSE(TestSceneHasAlpha(TestSceneKind::Tour));
}

TEST(TestSceneSizes, NamesRoundTrip) {
  for (TestSceneKind kind : kAllKinds) {
    // Starts as a valid but mostly wrong kind: a lookup that returned true without storing its
    // result would fail for every kind but Noise.
    TestSceneKind back = TestSceneKind::Noise;
    ASSERT_NE(TestSceneName(kind), nullptr);
    EXPECT_TRUE(TestSceneKindFromName(TestSceneName(kind), &back));
    EXPECT_EQ(back, kind);
  }
  TestSceneKind k = TestSceneKind::Pan;
  // Names are matched exactly, so the capitalised spelling of the enumerator is refused, as are an
  // empty and a null name. A value outside the enumeration has no name and gives null.
  EXPECT_FALSE(TestSceneKindFromName("Pan", &k));
  EXPECT_FALSE(TestSceneKindFromName("", &k));
  EXPECT_FALSE(TestSceneKindFromName(nullptr, &k));
  EXPECT_EQ(TestSceneName(TestSceneKind(99)), nullptr);
}

// ---------------------------------------------------------------- content

TEST(TestSceneContent, AlphaClipValues) {
  for (const auto& sz : {std::pair{64u, 48u}, std::pair{33u, 17u}, std::pair{1u, 1u}, std::pair{5u, 2u}}) {
    const uint32_t w = sz.first, h = sz.second;
    // The ramp takes the bottom quarter, rounded up: 48 rows give 12 and bandTop 36, 17 rows give
    // 5 and bandTop 12. A one-row picture is all ramp, with bandTop 0.
    const uint32_t bandTop = h - (h + 3) / 4;
    // The ramp stands still, so the same values hold at both frames. At width 5 the alphas are 0,
    // 63, 127, 191 and 255; width 1 would divide by zero in that formula and is fully opaque
    // instead.
    for (uint32_t frame : {0u, 17u}) {
      const auto f = TestSceneFrame({TestSceneKind::AlphaClip, w, h, 1}, frame);
      // The ramp rows: alpha rises from 0 at the left to 255 at the right.
      for (uint32_t y = bandTop; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(At(f, w, x, y) >> 24, w > 1 ? x * 255 / (w - 1) : 255u);
      // Fully transparent pixels carry no colour.
      for (uint32_t p : f) {
        if ((p >> 24) == 0) {
          ASSERT_EQ(p, 0u);
        }
      }
    }
  }
  // The disc: opaque in the middle, transparent around it, a soft edge.
  const auto f = TestSceneFrame({TestSceneKind::AlphaClip, 64, 48, 1}, 5);
  uint32_t opaque = 0, clear = 0, soft = 0;
  // Rows 0 to 35 lie above the ramp of a 48-row picture. Counting further down would add the
  // ramp's partly transparent pixels to the soft ones.
  for (uint32_t y = 0; y < 36; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      const uint32_t a = At(f, 64, x, y) >> 24;
      opaque += a == 255, clear += a == 0, soft += a > 0 && a < 255;
    }
  // Radius 9: about 254 pixels in all, of which a 2-pixel ring is soft.
  EXPECT_GT(opaque, 120u);
  EXPECT_GT(soft, 50u);
  // At most 299 of the 2304 pixels may be other than clear, which leaves some room above the
  // disc's 254 or so. The inner radius of 7 gives about 154 opaque pixels and the ring about 100,
  // so the two lower bounds have slack as well.
  EXPECT_GT(clear, 64u * 36 - 300);
  EXPECT_EQ(opaque + clear + soft, 64u * 36);
}

TEST(TestSceneContent, SceneCutChangesEveryPixel) {
  // Warm and cool shots meet at every multiple of the shot length; red and
  // blue move to disjoint ranges, so no pixel keeps its value.
  for (const auto& sz : {std::pair{64u, 48u}, std::pair{33u, 17u}, std::pair{1u, 1u}})
    for (uint32_t cut : {kFadeCutShotFrames, 3 * kFadeCutShotFrames}) {
      const TestScene s{TestSceneKind::FadeCut, sz.first, sz.second, 1};
      // The last frame of one shot and the first of the next. Both cuts are odd multiples of the
      // shot length and go from warm to cool, the direction the checks below expect; an even
      // multiple goes the other way.
      const auto before = TestSceneFrame(s, cut - 1), after = TestSceneFrame(s, cut);
      for (size_t i = 0; i < before.size(); ++i) {
        const uint32_t rb = (before[i] >> 16) & 255, bb = before[i] & 255;
        const uint32_t ra = (after[i] >> 16) & 255, ba = after[i] & 255;
        ASSERT_GE(rb, 64u);
        ASSERT_LT(bb, 64u);
        ASSERT_LT(ra, 64u);
        ASSERT_GE(ba, 64u);
      }
    }
}

// Sums red, green and blue over the frame and leaves alpha out. The sum is a plain total, so it
// compares frames of equal size.
uint64_t Brightness(const std::vector<uint32_t>& f) {
  uint64_t sum = 0;
  for (uint32_t p : f) sum += ((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255);
  return sum;
}

TEST(TestSceneContent, FadesRiseAndFall) {
  const TestScene s{TestSceneKind::FadeCut, 48, 32, 1};
  // The last pair compares frame kFadeCutFadeFrames - 1 with frame kFadeCutFadeFrames, so the rise
  // has to go on into the first frame after the fade.
  for (uint32_t k = 0; k < kFadeCutFadeFrames; ++k)
    EXPECT_LT(Brightness(TestSceneFrame(s, k)), Brightness(TestSceneFrame(s, k + 1))) << k;
  // The fade-out closes the second shot. The last pair ends at frame 2 * kFadeCutShotFrames - 1,
  // because the frame after it already belongs to the next shot.
  for (uint32_t k = 2 * kFadeCutShotFrames - kFadeCutFadeFrames; k + 1 < 2 * kFadeCutShotFrames; ++k)
    EXPECT_GT(Brightness(TestSceneFrame(s, k)), Brightness(TestSceneFrame(s, k + 1))) << k;
}

TEST(TestSceneContent, PanMovesThreeRightOneDown) {
  const uint32_t w = 40, h = 24;
  const TestScene s{TestSceneKind::Pan, w, h, 3};
  const auto a = TestSceneFrame(s, 10), b = TestSceneFrame(s, 11);
  // The view moves, so the content shifts the opposite way: a pixel of frame 11 is found in frame
  // 10 three columns right and one row down. The loops stop short of the edge that has just come
  // into view; the last pair is (36, 22) against (39, 23).
  for (uint32_t y = 0; y + 1 < h; ++y)
    for (uint32_t x = 0; x + 3 < w; ++x) ASSERT_EQ(At(b, w, x, y), At(a, w, x + 3, y + 1));
  // A picture of one colour would pass the shift check too, so the frames must also differ.
  EXPECT_NE(a, b);
}

TEST(TestSceneContent, MotionScenesChangeAndStillPartsStay) {
  const TestScene sprites{TestSceneKind::Sprites, 64, 48, 1};
  const auto s0 = TestSceneFrame(sprites, 0), s1 = TestSceneFrame(sprites, 1);
  size_t same = 0;
  for (size_t i = 0; i < s0.size(); ++i) same += s0[i] == s1[i];
  EXPECT_LT(same, s0.size());           // something moved
  EXPECT_GT(same, s0.size() / 2);       // over a still background
  // One differing pixel between neighbouring frames is enough here. Pan, FadeCut and Tour have
  // tests of their own.
  for (TestSceneKind kind : {TestSceneKind::Zoom, TestSceneKind::Noise, TestSceneKind::Gradient,
                             TestSceneKind::FlatText, TestSceneKind::AlphaClip})
    EXPECT_NE(TestSceneFrame({kind, 64, 48, 1}, 4), TestSceneFrame({kind, 64, 48, 1}, 5)) << TestSceneName(kind);
}

TEST(TestSceneContent, TourVisitsTheScenesInTurn) {
  const uint32_t w = 32, h = 24;
  const TestSceneKind order[] = {TestSceneKind::Pan,     TestSceneKind::Sprites,  TestSceneKind::Zoom,
                                 TestSceneKind::FadeCut, TestSceneKind::FlatText, TestSceneKind::Gradient};
  // Eight segments over six scenes, so segments 6 and 7 show that the tour starts again with Pan
  // and Sprites.
  for (uint32_t seg = 0; seg < 8; ++seg) {
    // The scene receives the tour's own frame number, not one counted from the start of its
    // segment. A scene therefore appears in mid-motion when its turn comes.
    const uint32_t frame = seg * kTourSegmentFrames + 7;
    EXPECT_EQ(TestSceneFrame({TestSceneKind::Tour, w, h, 1}, frame), TestSceneFrame({order[seg % 6], w, h, 1}, frame))
        << seg;
  }
}

// ---------------------------------------------------------------- font

TEST(TestSceneFont, GlyphsAndCase) {
  // One byte per row from the top, the five columns in the low five bits: 0x0E sets the middle
  // three, 0x11 the two outer ones and 0x1F the whole bar.
  const uint8_t a[kGlyphHeight] = {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11};
  EXPECT_EQ(std::memcmp(TestSceneGlyph('A'), a, kGlyphHeight), 0);
  // These compare pointers, not contents: lower case shares the capital's glyph, and characters
  // without a glyph share the question mark's.
  EXPECT_EQ(TestSceneGlyph('a'), TestSceneGlyph('A'));
  EXPECT_EQ(TestSceneGlyph('~'), TestSceneGlyph('?'));
  EXPECT_EQ(TestSceneGlyph('\n'), TestSceneGlyph('?'));
  for (int gy = 0; gy < kGlyphHeight; ++gy) EXPECT_EQ(TestSceneGlyph(' ')[gy], 0);
  // Every glyph stays inside its five columns, and the printable ones differ.
  for (char c = ' '; c <= 'Z'; ++c) {
    for (int gy = 0; gy < kGlyphHeight; ++gy) EXPECT_EQ(TestSceneGlyph(c)[gy] & ~0x1F, 0) << c;
    // Each pair is compared once. As a character without a glyph falls back to the question mark,
    // a gap between space and Z would show up here as two equal glyphs.
    for (char d = ' '; d < c; ++d) EXPECT_NE(std::memcmp(TestSceneGlyph(c), TestSceneGlyph(d), kGlyphHeight), 0);
  }
}

TEST(TestSceneFont, DrawTextScalesAndClips) {
  const uint32_t w = 20, h = 12;
  std::vector<uint32_t> f(size_t(w) * h, 0);
  TestSceneDrawText(f.data(), int32_t(w * 4), w, h, 1, 2, 2, "I", 7);
  // 'I' at scale 2 from (1, 2): its top bar (glyph columns 1-3) covers
  // x 3..8 of rows 2..3.
  EXPECT_EQ(At(f, w, 3, 2), 7u);
  EXPECT_EQ(At(f, w, 8, 3), 7u);
  EXPECT_EQ(At(f, w, 9, 2), 0u);
  EXPECT_EQ(At(f, w, 1, 2), 0u);  // column 0 of the glyph is blank
  EXPECT_EQ(At(f, w, 5, 11), 7u);  // the stem, rows 4..15 cut at the bottom

  // Off every edge: nothing outside the frame is touched (the buffer is
  // exact, so the sanitizer sees any stray write), and partly visible text
  // shows its visible part.
  std::vector<uint32_t> g(size_t(w) * h, 0);
  // Each call draws in its own colour, so the counts below tell which text reached the frame. Here
  // the first letter starts 7 pixels left and 3 above, and glyph rows 1 to 4 fill the frame's 12
  // rows.
  TestSceneDrawText(g.data(), int32_t(w * 4), w, h, -7, -3, 3, "WXYZ", 1);
  // Five columns and three rows remain before the corner, so just the top glyph row of the first M
  // can show.
  TestSceneDrawText(g.data(), int32_t(w * 4), w, h, 15, 9, 3, "MMMM", 2);
  TestSceneDrawText(g.data(), int32_t(w * 4), w, h, -1000, 5, 1, "TEXT", 3);
  TestSceneDrawText(g.data(), int32_t(w * 4), w, h, 5, 1000, 1, "TEXT", 3);
  // Scale 0 draws nothing at all, though the position is inside the frame.
  TestSceneDrawText(g.data(), int32_t(w * 4), w, h, 0, 0, 0, "NO SCALE", 4);
  size_t ones = 0, twos = 0, others = 0;
  for (uint32_t p : g) ones += p == 1, twos += p == 2, others += p > 2;
  EXPECT_GT(ones, 0u);
  EXPECT_GT(twos, 0u);
  // Colours 3 and 4 belong to the texts that must leave no pixel.
  EXPECT_EQ(others, 0u);
}

TEST(TestSceneFont, FlatTextShowsTheFrameCounter) {
  // The counter's digits change every frame; the title bar stays.
  const uint32_t w = 320, h = 240;
  const auto a = TestSceneFrame({TestSceneKind::FlatText, w, h, 1}, 41);
  const auto b = TestSceneFrame({TestSceneKind::FlatText, w, h, 1}, 42);
  bool panelChanged = false;
  for (uint32_t y = 40; y < 60; ++y)
    for (uint32_t x = 240; x < w; ++x) panelChanged |= At(a, w, x, y) != At(b, w, x, y);
  EXPECT_TRUE(panelChanged);
  for (uint32_t y = 0; y < 40; ++y)
    for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(At(a, w, x, y), At(b, w, x, y));
}

}  // namespace
