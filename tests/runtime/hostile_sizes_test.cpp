// Sizes taken from a file are bounded by what the file's bytes can hold.
// Each case takes a small encoder-made file and changes one field as a
// damaged or hostile file would; the open refuses it with its damaged-file
// text and never asks the allocator for more than the bytes could need.
// zel-test: 32bit
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_bitstream.h"
#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "format/vexo_open_limits.h"
#include "include/vexo_format.h"
#include "runtime/sound_output_select.h"
#include "runtime/sound_output_select_test_seams.h"
#include "runtime/sound_track_feed.h"
#include "runtime/vexo_handle.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/encoder/sound_fixtures.h"
#include "tests/support/runtime/real_sound_seams.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/vexo_test_writer.h"

namespace {

namespace F = VexoOpenFlags;

constexpr char kBadHeader[] = "Error reading Vexo header.";

// The largest single request the allocator saw while the hook was in.
std::atomic<uint64_t> gLargestRequest{0};
void* NoteRequest(uint32_t rawBytes) {
  uint64_t seen = gLargestRequest.load();
  while (rawBytes > seen && !gLargestRequest.compare_exchange_weak(seen, rawBytes)) {
  }
  return nullptr;  // the private heap serves it
}
void NeverFreed(void*) {}

// A sound output that opens and takes nothing: enough for the open to make
// each wanted track's ring.
void QuietClose(SoundTrackOutput*) {}
int32_t QuietOpen(SoundTrackOutput* out, uint32_t, uint32_t, uint32_t, uint32_t, VexoHandle*) {
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  out->Ops.Close = QuietClose;
  out->NoThread = 1;
  return 1;
}
SoundTrackOpen QuietDriver(void*) { return QuietOpen; }

// Compresses `frames` 16x16 frames with one track of `pcm` (silence when
// empty) and returns the file as written.
WrittenVexo EncodeWithTrack(const ScratchFolder& dir, uint32_t frames, uint32_t rateNum, uint32_t rateDiv,
                            uint32_t rate, uint32_t channels, uint32_t compression,
                            const std::vector<int16_t>& pcm = {}) {
  PcmSource src;
  src.pcm = pcm;
  const VexoMakeTrack track = TrackFrom(&src, 0, rate, channels, compression);
  const std::string path = dir.Path("made.vxo");
  VexoMakeHandle* h = VexoMake(path.c_str(), 16 * 4, 16, 16, frames, 0, 0, rateNum, rateDiv, 1, &track, 2,
                               &RecordingCallback);
  if (!h) return {};
  for (uint32_t f = 0; f < frames; ++f) {
    const auto px = TestFrame(16, 16, f);
    VexoMakePutVideo(h, 1500, 100000, f == 0, px.data());
  }
  VexoMakeClose(h, 0);
  return ReadWrittenVexo(path);
}

class HostileSizes : public ::testing::Test {
 protected:
  void SetUp() override {
    VexoSoundOutputResetForTest();
    ASSERT_EQ(VexoSelectSoundOutput(QuietDriver, nullptr), 1);
    live_ = MemGetStats().liveBlocks;
  }
  void TearDown() override {
    EXPECT_EQ(MemGetStats().liveBlocks, live_) << "blocks leaked";
    VexoSoundOutputResetForTest();
  }
  RealSoundSeams seams_;
  ScratchFolder dir_;
  uint64_t live_ = 0;
};

// The reproducers: header sizes that only the real length can expose, and
// a track's largest-packet entry that no packet of the file can reach.
TEST_F(HostileSizes, OpenRefusesSizesTheFileCannotHold) {
  const WrittenVexo v = EncodeWithTrack(dir_, 6, 30, 1, 8000, 1, 0, TonePcm(8000, 1, 8000));
  ASSERT_TRUE(v.valid);
  ASSERT_EQ(v.tracks, 1u);
  const uint64_t firstFrame = v.index[0] & ~1u;
  const uint32_t size = uint32_t(v.bytes.size());
  const uint32_t flags = v.trackFlags[0];
  const uint32_t packetLimit = uint32_t(VexoTrackDecodedLimit(flags, v.largestFrame));
  ASSERT_GE(packetLimit, v.maxBytes[0]);
  ASSERT_LT(packetLimit, 1u << 20);

  struct Row {
    const char* name;
    std::vector<std::pair<uint64_t, uint32_t>> words;  // (offset, value)
    const char* text;                                  // null: opens
    uint32_t openTracks;
  };
  const uint64_t maxBytesAt = kVexoHeaderBytes, flagsAt = kVexoHeaderBytes + 4;
  const Row rows[] = {
      {"largest frame 2.1 GB, file size 4 GB", {{4, 0xFFFFFFF0u}, {12, 0x80000000u}}, kBadHeader, 0},
      {"largest frame 4.3 GB", {{4, 0xFFFFFFF7u}, {12, 0xFFFFFF00u}}, kBadHeader, 0},
      {"largest frame one byte past the frames", {{12, uint32_t(size - firstFrame + 1)}}, kBadHeader, 0},
      {"largest frame all the bytes after the index", {{12, uint32_t(size - firstFrame)}}, nullptr, 1},
      {"largest packet 4.28 GB (its top byte)", {{maxBytesAt, v.maxBytes[0] | 0xFF000000u}}, kBadHeader, 0},
      {"largest packet past what a frame decodes to", {{maxBytesAt, packetLimit + 1}}, kBadHeader, 0},
      {"largest packet at that bound", {{maxBytesAt, packetLimit}}, nullptr, 1},
      {"a track no reader plays sizes nothing",
       {{flagsAt, flags & ~(kVexoTrackDct | kVexoTrackFft)}, {maxBytesAt, 0xFFFFFFFFu}},
       nullptr,
       0},
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> bytes = v.bytes;
    for (const auto& [at, value] : row.words) VexoTestPut32(bytes, at, value);
    const std::string path = dir_.Path("hostile.vxo");
    WriteWholeFile(path, bytes);
    for (bool memory : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (memory ? " from memory" : " by name"));
      gLargestRequest = 0;
      {
        const ScopedSeam hooks(MemSetHooksForTest, MemHooks{NoteRequest, NeverFreed});
        VexoHandle* h = memory ? VexoOpenMemory(bytes.data(), bytes.size(), F::NoReadThread)
                               : VexoOpen(path.c_str(), F::NoReadThread);
        if (row.text) {
          EXPECT_EQ(h, nullptr);
          EXPECT_STREQ(VexoErrorText, row.text);
        } else {
          ASSERT_NE(h, nullptr) << VexoErrorText;
          EXPECT_EQ(h->OpenTrackCount, row.openTracks);
          VexoLoadFrame(6, h);
          EXPECT_EQ(h->ReadFailed, 0);
          VexoClose(h);
        }
      }
      // A ring or a frame buffer for what the bytes can hold: well below a
      // megabyte for a file of a few kilobytes.
      EXPECT_LT(gLargestRequest.load(), 4u << 20);
    }
  }
}

// A track record refuses a largest-packet entry beyond the bound even when
// the open's own check was passed by (a handle whose table is a trusted
// memory image changed afterwards).
TEST_F(HostileSizes, TrackSetUpRefusesAnEntryPastTheBound) {
  const WrittenVexo v = EncodeWithTrack(dir_, 4, 30, 1, 8000, 1, 0);
  ASSERT_TRUE(v.valid);
  std::vector<uint8_t> bytes = v.bytes;
  VexoHandle* h = VexoOpenMemory(bytes.data(), bytes.size(), F::NoReadThread);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->OpenTrackCount, 1u);
  VexoCloseSoundTrack(h, 0);
  const uint32_t limit = uint32_t(VexoTrackDecodedLimit(h->TrackFlagsTable[0], h->LargestFrame));
  h->TrackMaxBytesTable[0] = limit + 1;  // the image is the caller's bytes
  EXPECT_EQ(VexoOpenSoundTrack(h, 0, 0), 0);
  EXPECT_EQ(h->SoundOutputs[0].RingBase, nullptr);
  h->TrackMaxBytesTable[0] = limit;
  gLargestRequest = 0;
  {
    const ScopedSeam hooks(MemSetHooksForTest, MemHooks{NoteRequest, NeverFreed});
    EXPECT_EQ(VexoOpenSoundTrack(h, 0, 0), 1);
  }
  EXPECT_EQ(h->SoundOutputs[0].RingBytes, (limit + 255) & ~255u);
  VexoClose(h);
}

// The bound holds for what the encoder writes: silence codes the smallest
// frames, and short packets (a high frame rate) the fewest frames per
// packet; every packet decodes to no more than the bound for its bytes.
TEST_F(HostileSizes, EveryEncodedPacketIsWithinTheBound) {
  InstallFakePlanes({});
  struct FrameRate {
    uint32_t num, div;
  };
  for (uint32_t rate : {8000u, 22050u, 44100u}) {
    for (uint32_t channels : {1u, 2u}) {
      for (uint32_t compression : {0u, 100u}) {
        for (FrameRate fr : {FrameRate{120, 1}, FrameRate{1, 2}}) {
          SCOPED_TRACE(testing::Message() << rate << " Hz x" << channels << " level " << compression << " at "
                                          << fr.num << "/" << fr.div);
          const WrittenVexo v = EncodeWithTrack(dir_, 4, fr.num, fr.div, rate, channels, compression);
          ASSERT_TRUE(v.valid);
          const uint32_t flags = v.trackFlags[0];
          const TrackPackets p = ReadTrack(v, 0);
          uint32_t coded = 0;
          for (size_t f = 0; f < p.decodedBytes.size(); ++f) {
            if (p.packetBytes[f] <= kVexoEmptyPacketBytes) continue;
            ++coded;
            EXPECT_LE(p.decodedBytes[f], VexoTrackDecodedLimit(flags, p.packetBytes[f])) << "frame " << f;
          }
          EXPECT_GT(coded, 0u);
          EXPECT_TRUE(VexoTrackTablesFit(v.maxBytes.data(), v.trackFlags.data(), 1, v.largestFrame));
        }
      }
    }
  }
  RemoveFakePlanes();
}

TEST(HostileSizeLimits, FrameFloorAndDecodedBound) {
  struct Row {
    uint32_t rate, channels;
    bool separate;
    uint32_t floorBytes;  // two packed floats and the band values, in words
    uint32_t blockBytes;
  };
  const Row rows[] = {
      {44100, 1, false, 36, 4096},   // 25 bands: 58 + 200 bits
      {44100, 2, true, 68, 8192},    // two transforms and the prefix
      {8000, 1, true, 28, 1024},     // 18 bands below 4000 Hz
      {0, 1, false, 8, 1024},        // no bands at all: the floats alone
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rate);
    EXPECT_EQ(AudioFrameFloor(AudioComputeLayout(r.rate, r.channels, r.separate, true), r.separate), r.floorBytes);
    EXPECT_EQ(AudioDecodedBound(0, r.rate, r.channels, r.separate), r.blockBytes);
    EXPECT_EQ(AudioDecodedBound(r.floorBytes * 3 - 1, r.rate, r.channels, r.separate), 3ull * r.blockBytes);
    EXPECT_EQ(AudioDecodedBound(uint64_t{1} << 40, r.rate, r.channels, r.separate),
              ((uint64_t{1} << 40) / r.floorBytes + 1) * r.blockBytes);
  }
  // The size and decoded-bytes words are no sound.
  EXPECT_EQ(VexoTrackDecodedLimit(44100 | kVexoTrackFft, 8 + 36), 2ull * 4096);
  EXPECT_EQ(VexoTrackDecodedLimit(44100 | kVexoTrackFft, 4), 4096u);
  EXPECT_EQ(VexoTrackDecodedLimit(44100, 1000), 0u);
  EXPECT_EQ(VexoFrameBytesLimit(100, 99), 0u);
  EXPECT_EQ(VexoFrameBytesLimit(100, 1100), 1000u);
}

}  // namespace
