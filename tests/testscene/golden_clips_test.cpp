// Golden clips: short video-only files encoded with fixed settings must
// keep their exact bytes. The same constants are checked by the native and
// the Windows build, so a pass in both shows that they write identical
// files. The bytes must also not depend on the thread count or on the
// processor feature word.
//
// Change the hashes only deliberately, when a choice of the bitstream or of
// the encoder's decisions changes on purpose; the test prints the new
// values.
// zel-test: threads 32bit
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "include/vexomake.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "testscene/quality.h"
#include "testscene/test_scene.h"

namespace {

uint64_t Fnv1a64(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001B3ull;
  }
  return h;
}

struct GoldenClip {
  const char* name;
  TestScene scene;
  uint32_t frames, keyInterval, flags, milliBitsPerPixel;
  int32_t window;
  uint64_t hash;
  uint64_t size;
};

// The encoded file's bytes, or nothing when the encoder failed.
std::vector<uint8_t> EncodeClip(const GoldenClip& c, const std::string& path) {
  SceneEncodeSettings s;
  s.frames = c.frames;
  s.keyInterval = c.keyInterval;
  s.flags = c.flags;
  s.milliBitsPerPixel = c.milliBitsPerPixel;
  s.window = c.window;
  SceneEncodeResult r;
  if (!EncodeScene(path.c_str(), c.scene, s, &r)) {
    ADD_FAILURE() << c.name << ": " << r.messages;
    return {};
  }
  return ReadWholeFile(path);
}

// Restores the thread count and the feature word the test found.
class GoldenClips : public ::testing::Test {
 protected:
  void SetUp() override {
    threads_ = VexoMakeSetMaxCPUs(0);
    features_ = VexoControlPlatformFeatures(0, 0);
    VexoMakeSetMaxCPUs(1);
  }
  void TearDown() override {
    VexoControlPlatformFeatures(features_, ~features_);
    VexoMakeSetMaxCPUs(threads_);
  }
  ScratchFolder dir_;
  uint32_t threads_ = 1, features_ = 0;
};

const GoldenClip kClips[] = {
    {"colour", {TestSceneKind::Sprites, 64, 48, 1}, 8, 0, 0, 1000, 8,
     0x09C54DE9E8D8F863ull, 3384},
    {"grayscale", {TestSceneKind::Pan, 64, 48, 1}, 8, 0, 100, 750, 8,
     0xAFADBA7D24D01D91ull, 2432},
    {"alpha", {TestSceneKind::AlphaClip, 64, 48, 1}, 6, 0, 1000, 1000, 8,
     0xAAE59318452D667Aull, 2708},
    {"odd size", {TestSceneKind::Sprites, 33, 17, 1}, 8, 0, 0, 1500, 8,
     0xB5AE1CF37E92F95Cull, 1464},
    {"key interval and a cut", {TestSceneKind::FadeCut, 48, 32, 1}, 30, 7, 0, 500, 8,
     0x3424238ED0F27BC8ull, 4084},
    {"scaling mode, grayscale and alpha, window 4", {TestSceneKind::Zoom, 40, 24, 1}, 10, 0, 1103, 1200, 4,
     0xC0F8C2FABFE4F931ull, 1692},
};

TEST_F(GoldenClips, FilesKeepTheirBytes) {
  std::string update;
  for (const GoldenClip& c : kClips) {
    const std::vector<uint8_t> bytes = EncodeClip(c, dir_.Path("golden.vxo"));
    ASSERT_FALSE(bytes.empty()) << c.name;
    const uint64_t hash = Fnv1a64(bytes);
    EXPECT_EQ(bytes.size(), c.size) << c.name;
    EXPECT_EQ(hash, c.hash) << c.name;
    char line[160];
    std::snprintf(line, sizeof line, "  %-45s 0x%016" PRIX64 "ull, %zu\n", c.name, hash, bytes.size());
    update += line;
  }
  if (HasFailure()) std::printf("hashes and sizes now:\n%s", update.c_str());
}

TEST_F(GoldenClips, ThreadCountsGiveTheSameBytes) {
  // Large enough that every pool has work for eight threads.
  const GoldenClip c = {"threads", {TestSceneKind::Sprites, 96, 64, 1}, 5, 3, 1000, 1000, 8, 0, 0};
  const std::vector<uint8_t> one = EncodeClip(c, dir_.Path("t1.vxo"));
  ASSERT_FALSE(one.empty());
  for (uint32_t n : {2u, 3u, 8u}) {
    VexoMakeSetMaxCPUs(n);
    const std::vector<uint8_t> bytes = EncodeClip(c, dir_.Path("tn.vxo"));
    EXPECT_TRUE(bytes == one) << n << " threads: " << bytes.size() << " bytes against " << one.size();
  }
}

TEST_F(GoldenClips, FeatureWordsGiveTheSameBytes) {
  const GoldenClip c = {"features", {TestSceneKind::Pan, 48, 32, 1}, 5, 3, 0, 1000, 8, 0, 0};
  const uint32_t detected = VexoControlPlatformFeatures(0, 0) & 0x7FFFFFFFu;
  VexoControlPlatformFeatures(~0u, 0);  // everything the processor has
  const std::vector<uint8_t> all = EncodeClip(c, dir_.Path("all.vxo"));
  ASSERT_FALSE(all.empty());
  // Each detected feature alone, and none.
  std::vector<uint32_t> words = {0};
  for (uint32_t bit = 1; bit && bit < 0x80000000u; bit <<= 1)
    if (detected & bit) words.push_back(bit);
  for (uint32_t w : words) {
    VexoControlPlatformFeatures(w, ~w);
    const std::vector<uint8_t> bytes = EncodeClip(c, dir_.Path("one.vxo"));
    EXPECT_TRUE(bytes == all) << "feature word 0x" << std::hex << w;
  }
}

}  // namespace
