// Whole frames: alpha and Y words, revisions, grayscale, buffer sets and
// the frame's skip count.
// zel-test: 32bit
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/bundle_sizes.h"
#include "runtime/plane_decoder.h"
#include "runtime/vexo_handle.h"
#include "tests/support/plane_test_writer.h"

namespace {

// A layout of one or two sets for a w x h frame, planes in vectors.
struct Frame {
  PlaneLayout layout = {};
  // layout and bundles point into these vectors. Growing the outer vector moves the inner ones but
  // keeps their heap buffers, so earlier pointers stay valid. Copying a Frame would leave the copy
  // pointing at the original's pixels.
  std::vector<std::vector<uint8_t>> storage;
  std::vector<std::vector<uint8_t>> bundleStorage;
  uint8_t* bundles[kPlaneBundles];
  std::vector<uint8_t> map;
  uint32_t stride;
  Frame(int32_t w, int32_t h, int sets, bool alpha) {
    layout.SetCount = sets;
    layout.YWidth = (w + 7) & ~7;
    layout.YHeight = (h + 7) & ~7;
    // Half the size rounded up, then up to whole blocks: a width of 40 gives 20, then 24, and a
    // height of 24 gives 12, then 16.
    layout.ChromaWidth = ((w + 1) / 2 + 7) & ~7;
    layout.ChromaHeight = ((h + 1) / 2 + 7) & ~7;
    for (int s = 0; s < sets; ++s) {
      for (int k = 0; k < 4; ++k) {
        PlaneBuffer& p = layout.Sets[s].Planes[k];
        const bool chroma = k == PlaneCr || k == PlaneCb;
        p.Present = k == PlaneAlpha ? alpha : 1;
        if (!p.Present) continue;
        // Chroma rows are padded to a multiple of 16, so a 24 wide plane has a pitch of 32, while
        // Y and alpha rows have no padding.
        p.Pitch = chroma ? (layout.ChromaWidth + 15) & ~15 : layout.YWidth;
        // Set 0 starts as 0x10 and set 1 as 0x20, so an undecoded plane shows which set it belongs
        // to.
        storage.emplace_back(size_t(p.Pitch) * (chroma ? layout.ChromaHeight : layout.YHeight), uint8_t(0x10 * (s + 1)));
        p.Pixels = storage.back().data();
      }
    }
    uint32_t sizes[kPlaneBundleCount];
    // Sized for the Y plane, the widest one, because the same bundles serve all planes of the
    // frame.
    ComputeBundleSizes(uint32_t(layout.YWidth), sizes);
    for (int b = 0; b < kPlaneBundles; ++b) {
      bundleStorage.emplace_back(sizes[b]);
      bundles[b] = bundleStorage.back().data();
    }
    // One map byte per 16x16 area of the real frame size, rounded up: 40 pixels need 3 bytes per
    // row.
    stride = uint32_t(w + 15) / 16;
    map.assign(stride * uint32_t((h + 15) / 16), 0);
  }
  // Returns the frame's skip count. The map is not cleared here, and CurrentSet carries over, so
  // successive calls on one Frame behave like successive frames.
  uint32_t Decode(const std::vector<uint8_t>& data, uint32_t openFlags, uint32_t headerFlags, bool* damaged = nullptr) {
    std::vector<uint8_t> exact(data);  // exact size: ASan sees over-reads
    return VideoDecodeFrame(&layout, map.data(), stride, exact.data(), exact.data() + exact.size(), 0, bundles,
                            openFlags, headerFlags, damaged);
  }
  uint8_t Pixel(int kind, int x, int y) const {
    // Reads the current set, so after a decode this looks at the picture just produced.
    const PlaneBuffer& p = layout.Sets[layout.CurrentSet].Planes[kind];
    return p.Pixels[y * p.Pitch + x];
  }
};

TestBlock FillBlock(uint8_t colour) {
  TestBlock b;
  b.mode = 6;
  b.colours = {colour};
  return b;
}

// A plane of w x h whose blocks are all the same block.
std::vector<uint8_t> Uniform(uint32_t w, uint32_t h, const TestBlock& b) {
  std::vector<std::vector<TestBlock>> strips(h / 8, std::vector<TestBlock>(w / 8, b));
  return WriteTestPlane(w, h, strips);
}

TEST(PlaneFrame, AllSkipFrameCountsTheSecondChromaPlane) {
  // 40 x 24: Y 5 x 3 blocks, chroma 24 x 16: 3 x 2 blocks.
  Frame f(40, 24, 2, false);
  const TestBlock skip;
  const auto y = Uniform(40, 24, skip), c = Uniform(24, 16, skip);
  // 3 x 2 = 6 is one chroma plane's count; adding up the planes would give 15 + 6 + 6 = 27.
  EXPECT_EQ(f.Decode(BuildTestFrame(nullptr, y, &c, &c, true), 0, 0), 6u);
  for (uint8_t m : f.map) EXPECT_EQ(m, 0);
  EXPECT_EQ(f.layout.CurrentSet, 1);
  // Grayscale: the Y count divided by 4.
  EXPECT_EQ(f.Decode(BuildTestFrame(nullptr, y, nullptr, nullptr, true), kPlaneGrayscale, kVexoHeaderGrayscale), 15u / 4);
  EXPECT_EQ(f.layout.CurrentSet, 0);
}

TEST(PlaneFrame, PlanesAreFoundByTheirWordsOrWhereTheLastEnded) {
  struct Case {
    bool alphaInFile, alphaWanted, earlier;
  } cases[] = {{false, false, false}, {true, true, false}, {true, false, false},
               {false, false, true},  {true, true, true},  {true, false, true}};
  for (const Case& k : cases) {
    Frame f(24, 16, 2, k.alphaWanted);
    // A different colour for each plane, so planes that are swapped or found at the wrong offset
    // give wrong pixels.
    const auto a = Uniform(24, 16, FillBlock(0x11));
    const auto y = Uniform(24, 16, FillBlock(0x22));
    const auto cr = Uniform(16, 8, FillBlock(0x33));
    const auto cb = Uniform(16, 8, FillBlock(0x44));
    // The Y word may promise more than the plane uses: chroma follows it.
    std::vector<uint8_t> yPadded = y;
    // Only frames with words can carry this padding. Without them chroma begins where Y decoding
    // stopped, and the extra bytes would be taken for chroma data.
    if (!k.earlier) yPadded.resize(y.size() + 8, 0xAB);
    const auto frame = BuildTestFrame(k.alphaInFile ? &a : nullptr, yPadded, &cr, &cb, !k.earlier);
    uint32_t flags = (k.alphaWanted ? kPlaneWantAlpha : 0) | (k.earlier ? kPlaneEarlierRevision : 0);
    bool damaged = false;
    // The header flag follows the file and not the caller's wish, since an unwanted alpha plane
    // still has to be stepped over to reach Y.
    f.Decode(frame, flags, k.alphaInFile ? kPlaneHeaderAlpha : 0, &damaged);
    EXPECT_FALSE(damaged);
    auto colour = [&](uint8_t c) { return k.earlier ? EarlierRevisionColour(c) : c; };
    EXPECT_EQ(f.Pixel(PlaneY, 23, 15), colour(0x22));
    EXPECT_EQ(f.Pixel(PlaneCr, 15, 7), colour(0x33));
    EXPECT_EQ(f.Pixel(PlaneCb, 0, 0), colour(0x44));
    if (k.alphaWanted) {
      EXPECT_EQ(f.Pixel(PlaneAlpha, 5, 5), k.alphaInFile ? colour(0x11) : 0x10 * 2);
    }
    EXPECT_EQ(f.map[0], 1);
  }
}

TEST(PlaneFrame, OneBufferSetDecodesInPlace) {
  Frame f(16, 16, 1, false);
  const auto y = Uniform(16, 16, FillBlock(7));
  const auto c = Uniform(8, 8, FillBlock(9));
  f.Decode(BuildTestFrame(nullptr, y, &c, &c, true), 0, 0);
  EXPECT_EQ(f.layout.CurrentSet, 0);
  TestBlock motion;
  motion.mode = 2;
  motion.motionX = 1;
  // The second frame holds no Y colours, so a 7 can only come from pixels the first frame left in
  // the single set.
  const auto y2 = Uniform(16, 16, motion);
  f.Decode(BuildTestFrame(nullptr, y2, &c, &c, true), 0, 0);
  EXPECT_EQ(f.layout.CurrentSet, 0);
  EXPECT_EQ(f.Pixel(PlaneY, 3, 3), 7);
}

TEST(PlaneFrame, DamagedWordsAndTruncationFailWithoutReadingOutside) {
  Frame f(24, 16, 2, true);
  const auto a = Uniform(24, 16, FillBlock(1));
  const auto y = Uniform(24, 16, FillBlock(2));
  const auto c = Uniform(16, 8, FillBlock(3));
  const auto good = BuildTestFrame(&a, y, &c, &c, true);
  // Frames are whole words; a cut word loses bits the last plane reads.
  for (size_t len = 0; len < good.size(); len += 4) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + long(len));
    bool damaged = false;
    EXPECT_EQ(f.Decode(cut, kPlaneWantAlpha, kPlaneHeaderAlpha, &damaged), 0u);
    EXPECT_TRUE(damaged) << len;
  }
  // Lengths that are too small, and lengths that reach past the end. Added to a 32 bit pointer,
  // 0xFFFFFFFC would wrap round to just before it, so a plain end comparison would not catch it.
  for (uint32_t word : {0u, 3u, 0xFFFFFFFCu, uint32_t(good.size() + 4)}) {
    // Offset 0 is the alpha word. The Y word follows that word and the alpha plane, hence a.size()
    // + 4.
    for (size_t at : {size_t(0), a.size() + 4}) {
      std::vector<uint8_t> bad = good;
      std::memcpy(bad.data() + at, &word, 4);
      bool damaged = false;
      EXPECT_EQ(f.Decode(bad, kPlaneWantAlpha, kPlaneHeaderAlpha, &damaged), 0u);
      EXPECT_TRUE(damaged) << word << " at " << at;
    }
  }
  bool damaged = false;
  // The same Frame has been through all the failures above, so this also shows that they leave it
  // able to decode a good frame.
  f.Decode(good, kPlaneWantAlpha, kPlaneHeaderAlpha, &damaged);
  EXPECT_FALSE(damaged);
}

}  // namespace
