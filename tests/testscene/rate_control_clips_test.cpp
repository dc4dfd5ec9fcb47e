// Rate control over long clips: with targets the encoder can reach, the
// frames of a 300-frame file add up to the summed targets within a few per
// cent, and the spending stays close to the targets along the way, not
// only at the end. Frame sizes come from the file's index.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "include/vexomake.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "testscene/quality.h"
#include "testscene/test_scene.h"

namespace {

struct RateClip {
  const char* name;
  TestScene scene;
  uint32_t flags;
  uint32_t milliBitsPerPixel;
};

// Frame k's bytes (sound included) from the index: the next frame's offset
// less its own, the key bit cleared.
std::vector<uint64_t> FrameSizes(const WrittenVexo& v) {
  std::vector<uint64_t> sizes;
  for (uint32_t k = 0; k < v.framesWritten && k + 1 < v.index.size(); ++k)
    sizes.push_back(uint64_t(v.index[k + 1] & ~1u) - (v.index[k] & ~1u));
  return sizes;
}

TEST(EncoderRate300, LongClipsSpendTheirTargets) {
  constexpr uint32_t kFrames = 300;
  constexpr uint32_t kKeyInterval = 30;
  constexpr uint32_t kSpan = 60;  // the stretch along the way that is checked
  const RateClip clips[] = {
      // The tour runs every scene in turn, the cheap flat ones included.
      {"tour at 0.5 bpp", {TestSceneKind::Tour, 96, 64, 1}, 0, 500},
      {"tour at 1 bpp", {TestSceneKind::Tour, 96, 64, 1}, 0, 1000},
      {"grayscale zoom at 0.5 bpp", {TestSceneKind::Zoom, 96, 64, 1}, 100, 500},
  };
  const uint32_t threads = VexoMakeSetMaxCPUs(0);
  VexoMakeSetMaxCPUs(1);  // thread starts are slow under Wine; the bytes do not depend on it
  ScratchFolder dir;
  for (const RateClip& c : clips) {
    SCOPED_TRACE(c.name);
    SceneEncodeSettings s;
    s.frames = kFrames;
    s.keyInterval = kKeyInterval;
    s.flags = c.flags;
    s.milliBitsPerPixel = c.milliBitsPerPixel;
    const std::string path = dir.Path("rate.vxo");
    SceneEncodeResult r;
    ASSERT_TRUE(EncodeScene(path.c_str(), c.scene, s, &r)) << r.messages;
    const WrittenVexo v = ReadWrittenVexo(path);
    ASSERT_TRUE(v.valid);
    ASSERT_EQ(v.framesWritten, kFrames);
    const std::vector<uint64_t> sizes = FrameSizes(v);
    ASSERT_EQ(sizes.size(), kFrames);

    const uint64_t target = QualityTargetBytes(c.scene.width, c.scene.height, c.milliBitsPerPixel);
    uint64_t total = 0;
    for (uint64_t b : sizes) total += b;
    const double ratio = double(total) / double(target * kFrames);
    EXPECT_NEAR(ratio, 1.0, 0.05) << "Σ actual " << total << " bytes, Σ target " << target * kFrames;

    // Along the way: every stretch of kSpan frames after the first keeps
    // to its targets within a quarter (the surplus carries over, so short
    // stretches may lend and borrow).
    for (uint32_t from = kSpan; from + kSpan <= kFrames; from += kSpan) {
      uint64_t span = 0;
      for (uint32_t k = from; k < from + kSpan; ++k) span += sizes[k];
      EXPECT_NEAR(double(span) / double(target * kSpan), 1.0, 0.25) << "frames " << from + 1 << ".." << from + kSpan;
    }
    // The caller's first key frame restarts the countdown: keys at 1, 31, 61, ...
    for (uint32_t k = 0; k < kFrames; ++k)
      EXPECT_EQ((v.index[k] & 1u) != 0, k % kKeyInterval == 0) << "frame " << k + 1;
  }
  VexoMakeSetMaxCPUs(threads);
}

}  // namespace
