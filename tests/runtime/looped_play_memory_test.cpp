// Looped play with sound holds its memory steady: a file with a sound track
// played round and round in one handle, and opened, played and closed again
// and again, through a fake sound output with the real feeding. Every block
// the decoder takes comes back, and every output that opens is closed.
// zel-test: threads
#include <gtest/gtest.h>

#include <string>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "runtime/sound_output_select.h"
#include "runtime/sound_output_select_test_seams.h"
#include "runtime/vexo_decode.h"
#include "runtime/vexo_handle.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/encoder/sound_fixtures.h"
#include "tests/support/runtime/fake_sound_output.h"
#include "tests/support/runtime/real_sound_seams.h"

namespace {

constexpr uint32_t kRate = 22050, kFps = 25, kFrames = 25;

// One second of 32 x 32 frames with a stereo tone in track 0.
bool MakeSoundClip(const std::string& path) {
  PcmSource src;
  src.pcm = TonePcm(kRate, 2, kRate * kFrames / kFps);
  const VexoMakeTrack track = TrackFrom(&src, 0, kRate, 2, 0);
  const uint32_t threads = VexoMakeSetMaxCPUs(1);
  VexoMakeHandle* h = VexoMake(path.c_str(), 32 * 4, 32, 32, kFrames, 0, 0, kFps, 1, 1, &track, 2, &RecordingCallback);
  if (!h) return false;
  for (uint32_t f = 0; f < kFrames; ++f) {
    const std::vector<uint32_t> px = TestFrame(32, 32, f);
    VexoMakePutVideo(h, 4000, 100000, f == 0, px.data());
  }
  const bool made = VexoMakeClose(h, 0) > 0;
  VexoMakeSetMaxCPUs(threads);
  return made;
}

// One pass over every frame as the player steps, with a pause on the way
// and a run-dry restart at frame 5 (the output's RanDry), as a loop point
// brings them.
void PlayOnce(VexoHandle* h) {
  for (uint32_t f = 0; f < kFrames; ++f) {
    VexoShouldWait(h);
    ASSERT_EQ(VexoDecodeFrame(h), 0u);
    // As an output notices it ran dry: the sound thread reads the flag meanwhile.
    if (f == 5) __atomic_store_n(&h->SoundOutputs[0].RanDry, 1, __ATOMIC_SEQ_CST);
    if (f == 10) {
      VexoPause(h, 1);
      VexoPause(h, 0);
    }
    VexoAdvanceFrame(h);
  }
}

class LoopedPlayMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    VexoSoundOutputResetForTest();
    gFakes.clear();
    gRefuseOpens = 0;
    ASSERT_EQ(VexoSelectSoundOutput(FakeDriver, nullptr), 1);
    ASSERT_TRUE(MakeSoundClip(path_));
  }
  void TearDown() override { VexoSoundOutputResetForTest(); }
  ScratchFolder folder_;
  const std::string path_ = folder_.Path("loop.vxo");
  RealSoundSeams seams_;
};

TEST_F(LoopedPlayMemory, LoopsInOneHandleTakeNoBlocks) {
  const uint64_t before = MemGetStats().liveBlocks;
  VexoHandle* h = VexoOpen(path_.c_str(), 0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->OpenTrackCount, 1u);
  PlayOnce(h);  // the first pass settles the outputs
  const MemStats settled = MemGetStats();
  for (int loop = 0; loop < 20; ++loop) PlayOnce(h);
  const MemStats after = MemGetStats();
  EXPECT_EQ(after.liveBlocks, settled.liveBlocks);
  EXPECT_GT(h->SoundRestarts, 20u);
  EXPECT_FALSE(gFakes.empty());
  EXPECT_FALSE(gFakes[0].played.empty());
  VexoClose(h);
  EXPECT_EQ(MemGetStats().liveBlocks, before);
}

TEST_F(LoopedPlayMemory, EveryOpenGivesBackAllItTook) {
  const uint64_t before = MemGetStats().liveBlocks;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    VexoHandle* h = VexoOpen(path_.c_str(), 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->OpenTrackCount, 1u);
    PlayOnce(h);
    PlayOnce(h);
    VexoClose(h);
    ASSERT_EQ(MemGetStats().liveBlocks, before);
  }
  ASSERT_EQ(gFakes.size(), 20u);
  for (const FakeOut& out : gFakes) EXPECT_EQ(out.closes, 1);
}

}  // namespace
