// Copies over real decoded sequences: clips made by our encoder are decoded
// frame by frame, and a changed-blocks copy into a buffer that lives for the
// whole clip must equal a full copy of the same frame after every frame, in
// every layout and scaling mode, on both converter families, with nothing
// written outside the caller's rectangle or buffer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/cpu_features.h"
#include "base/processor_twins.h"
#include "base/vexo_timer_test_seams.h"
#include "include/zel_common.h"
#include "platform/zel_platform.h"
#include "platform/zel_platform_test_seams.h"
#include "runtime/copy_to_buffer.h"
#include "runtime/surface_types.h"
#include "runtime/vexo_decode.h"
#include "runtime/vexo_handle.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/scoped_seam.h"
#include "testscene/quality.h"
#include "testscene/test_scene.h"

namespace {

// ---------------------------------------------------------------- clips
struct ClipSpec {
  const char* name;
  TestSceneKind kind;
  uint32_t width, height, frames, keyInterval, encodeFlags;
};

// A moving sprite over a still background (few blocks change, odd height),
// a pan (every block changes), colour with an alpha plane, and grayscale.
const ClipSpec kSprites{"sprites", TestSceneKind::Sprites, 120, 75, 7, 0, 0};
const ClipSpec kPan{"pan", TestSceneKind::Pan, 72, 48, 5, 0, 0};
const ClipSpec kAlpha{"alpha", TestSceneKind::AlphaClip, 56, 40, 5, 3, 1000};
const ClipSpec kGray{"gray", TestSceneKind::Sprites, 64, 33, 4, 0, 100};

// Encoded once per process: the encoder is the slow part.
const std::vector<uint8_t>& ClipBytes(const ClipSpec& c) {
  static std::map<std::string, std::vector<uint8_t>> made;
  auto it = made.find(c.name);
  if (it != made.end()) return it->second;
  ScratchFolder dir;
  const std::string path = dir.Path(std::string(c.name) + ".vxo");
  SceneEncodeSettings s;
  s.frames = c.frames;
  s.keyInterval = c.keyInterval;
  s.flags = c.encodeFlags;
  s.milliBitsPerPixel = 1500;
  SceneEncodeResult r;
  std::vector<uint8_t> bytes;
  if (EncodeScene(path.c_str(), TestScene{c.kind, c.width, c.height, 3}, s, &r)) bytes = ReadWholeFile(path);
  return made.emplace(c.name, std::move(bytes)).first->second;
}

// ---------------------------------------------------------------- buffers
constexpr uint8_t kCanary = GuardedBuffer::kCanary;

int BytesPerPixelOf(int type) {
  static const int bytes[16] = {1, 3, 3, 4, 4, 4, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1};
  return bytes[type & 15];
}

// Where one copy lands: the buffer's shape and the destination rectangle.
struct Target {
  int type;
  int pitch;   // positive; the copy may be handed its negative
  int height;  // buffer rows
  int destX, destY;
  uint32_t srcX, srcY, srcW, srcH;  // scaled picture coordinates
  size_t Bytes() const {
    size_t n = size_t(pitch) * size_t(height);
    if (type == kSurfaceYv12) n += 2 * size_t(pitch / 2) * size_t(height / 2);
    return n;
  }
};

// A target for the whole picture, or for a rectangle inside it that
// starts and ends off the block grid. Buffer heights come out odd.
Target MakeTarget(const VexoHandle* h, int type, bool part) {
  Target t{};
  t.type = type;
  const uint32_t kx = h->Width / h->NaturalWidth, ky = h->Height / h->NaturalHeight;
  if (part) {
    t.srcX = 5 * kx, t.srcY = 3 * ky;
    t.srcW = h->Width - 14 * kx, t.srcH = h->Height - 10 * ky;
    t.destX = 2, t.destY = 2;
  } else {
    t.srcX = t.srcY = 0;
    t.srcW = h->Width, t.srcH = h->Height;
    t.destX = 3, t.destY = 1;
  }
  if (type == kSurfaceYv12) t.destX &= ~1;
  t.pitch = (t.destX + int(t.srcW)) * BytesPerPixelOf(type) + 6;
  t.height = t.destY + int(t.srcH) + 1;
  if (!(t.height & 1)) ++t.height;
  return t;
}

int32_t CopyInto(VexoHandle* h, const Target& t, uint8_t* buffer, bool bottomUp, uint32_t flags) {
  return VexoCopyToBufferRect(h, buffer, bottomUp ? -t.pitch : t.pitch, t.height, t.destX, t.destY, t.srcX, t.srcY,
                              t.srcW, t.srcH, uint32_t(t.type) | flags);
}

// First offset at which a byte outside the rectangle (luma rows, or the
// YV12 chroma planes' share of it) is not the canary; -1 when none.
long StrayByte(const Target& t, const GuardedBuffer& b) {
  const int bpp = BytesPerPixelOf(t.type);
  const long x0 = long(t.destX) * bpp, x1 = long(t.destX + int(t.srcW)) * bpp;
  const long y0 = t.destY, y1 = long(t.destY) + long(t.srcH);
  for (long r = 0; r < t.height; ++r)
    for (long c = 0; c < t.pitch; ++c)
      if ((r < y0 || r >= y1 || c < x0 || c >= x1) && b.data()[r * t.pitch + c] != kCanary)
        return r * t.pitch + c;
  if (t.type == kSurfaceYv12) {
    const long cp = t.pitch / 2, rows = t.height / 2;
    // A chroma sample belongs to the rectangle when the left column and the
    // top row of its pair do.
    const long cx0 = (t.destX + 1) / 2, cx1 = (x1 + 1) / 2, cy0 = (y0 + 1) / 2, cy1 = (y1 + 1) / 2;
    for (long plane = 0; plane < 2; ++plane) {
      const long base = long(t.pitch) * t.height + plane * cp * rows;
      for (long r = 0; r < rows; ++r)
        for (long c = 0; c < cp; ++c)
          if ((r < cy0 || r >= cy1 || c < cx0 || c >= cx1) && b.data()[base + r * cp + c] != kCanary)
            return base + r * cp + c;
    }
  }
  return -1;
}

// A bottom-up buffer holds the top-down one's rows in reverse order.
bool EqualsFlipped(const Target& t, const GuardedBuffer& up, const GuardedBuffer& down) {
  for (int r = 0; r < t.height; ++r)
    if (std::memcmp(up.data() + size_t(t.height - 1 - r) * size_t(t.pitch), down.data() + size_t(r) * size_t(t.pitch),
                    size_t(t.pitch)) != 0)
      return false;
  return true;
}

// Turns the MMX family on or off for a scope.
struct FamilyScope {
  uint32_t saved;
  explicit FamilyScope(bool mmx) {
    ProbePlatformFeatures();
    saved = PlatformFeaturesEnabled;
    const uint32_t detected = PlatformFeaturesDetected;
    InitPlatformTwins(mmx ? (detected | kCpuMMX) : (detected & ~kCpuMMX));
  }
  ~FamilyScope() { InitPlatformTwins(saved); }
};
bool MmxAvailable() {
  ProbePlatformFeatures();
  return (PlatformFeaturesDetected & kCpuMMX) != 0;
}

// ---------------------------------------------------------------- the clock
std::atomic<uint32_t> gNow{0};
bool NoCounter(uint64_t*) { return false; }
uint32_t FakeTime() { return gNow; }

class CopySequence : public ::testing::Test {
 protected:
  void SetUp() override {
    gNow = 1000;
    ZELTimerResetForTest();
  }
  void TearDown() override { ZELTimerResetForTest(); }
  const ScopedSeam<PlatClockSources> clocks_{PlatSetClockSourcesForTest,
                                             PlatClockSources{NoCounter, NoCounter, FakeTime, FakeTime}};
};

// One persistent buffer per layout, family and target shape.
struct Lane {
  int type;
  bool mmx;
  bool part;
  bool bottomUp;
  Target target;
  GuardedBuffer kept;  // changed-blocks copies, frame after frame
};

// Plays the clip in the scaling mode for one and a half loops; after every
// frame each lane's kept buffer must equal a fresh full copy.
void PlayAndCompare(const ClipSpec& clip, uint32_t mode, uint32_t extraFlags, uint32_t* blockWalks) {
  const std::vector<uint8_t>& bytes = ClipBytes(clip);
  ASSERT_FALSE(bytes.empty()) << "encoding " << clip.name;
  const uint32_t openFlags = (mode ? mode << VexoOpenFlags::ScalingShift : 0) | VexoOpenFlags::Alpha;
  VexoHandle* h = VexoOpenMemory(bytes.data(), bytes.size(), openFlags);
  ASSERT_NE(h, nullptr) << VexoErrorText;
  ASSERT_EQ(h->NaturalWidth, clip.width);
  ASSERT_EQ(h->NaturalHeight, clip.height);

  std::vector<Lane> lanes;
  for (int type = 0; type < 16; ++type)
    for (int mmx = 0; mmx < 2; ++mmx) {
      if (mmx && !MmxAvailable()) continue;
      // The whole picture top-down, and a part of it off the block grid in a
      // bottom-up buffer; YV12, which refuses bottom-up buffers, also gets
      // the part top-down.
      for (int shape = 0; shape < (type == kSurfaceYv12 ? 3 : 2); ++shape) {
        Lane l{type, mmx != 0, shape != 0, shape == 1, {}, {}};
        l.target = MakeTarget(h, type, l.part);
        l.kept = GuardedBuffer(l.target.Bytes());
        lanes.push_back(std::move(l));
      }
    }

  const uint32_t frames = clip.frames + (clip.frames + 1) / 2;
  for (uint32_t k = 0; k < frames; ++k) {
    gNow += 33;
    ASSERT_EQ(VexoDecodeFrame(h), 0u);
    if (h->DecodeResult >= h->QuarterBlocks) ++*blockWalks;
    for (Lane& l : lanes) {
      SCOPED_TRACE(testing::Message() << clip.name << " frame " << k + 1 << " type " << l.type << " mode " << mode
                                      << " mmx " << l.mmx << (l.part ? " part" : " whole")
                                      << (l.bottomUp ? " bottom-up" : "") << " flags " << std::hex << extraFlags);
      FamilyScope family(l.mmx);
      const Target& t = l.target;
      EXPECT_EQ(CopyInto(h, t, l.kept.data(), l.bottomUp, extraFlags), 0);
      ASSERT_TRUE(l.kept.GuardsIntact());
      if (l.bottomUp && t.type == kSurfaceYv12) {
        // A bottom-up YV12 buffer would put its chroma planes before its
        // start: refused, nothing written.
        for (size_t i = 0; i < l.kept.size(); ++i) ASSERT_EQ(l.kept.data()[i], kCanary) << i;
        continue;
      }
      GuardedBuffer full(t.Bytes());
      EXPECT_EQ(CopyInto(h, t, full.data(), false, extraFlags | VexoCopyFlags::FullCopy), 0);
      ASSERT_TRUE(full.GuardsIntact());
      // Where a copy writes depends on the geometry alone: checked on the
      // first and the last frame; the kept buffer equals it in between.
      if (k == 0 || k + 1 == frames) {
        ASSERT_EQ(StrayByte(t, full), -1);
      }
      if (l.bottomUp) {
        ASSERT_TRUE(EqualsFlipped(t, l.kept, full));
      } else {
        ASSERT_EQ(0, std::memcmp(l.kept.data(), full.data(), t.Bytes()));
      }
    }
    VexoAdvanceFrame(h);
  }
  VexoClose(h);
}

TEST_F(CopySequence, ChangedBlocksCopiesTrackTheFullCopyOverWholeClips) {
  struct Case {
    const ClipSpec* clip;
    uint32_t extra;
    bool expectBlockWalk;  // some frames leave enough blocks alone to take the changed-blocks walk
    uint32_t modes;        // bit m: scaling mode m
  };
  const Case cases[] = {
      {&kSprites, 0, true, 0x7F},
      {&kPan, 0, false, 0x7F},
      {&kAlpha, 0, false, 0x7F},
      {&kAlpha, VexoCopyFlags::AlphaAsPicture, false, 0x49},
      {&kSprites, VexoCopyFlags::Grayscale | VexoCopyFlags::ChromaSwap, true, 0x49},
      {&kGray, 0, true, 0x7F},
  };
  for (const Case& c : cases)
    for (uint32_t mode = 0; mode <= 6; ++mode) {
      if (!(c.modes >> mode & 1)) continue;
      uint32_t blockWalks = 0;
      PlayAndCompare(*c.clip, mode, c.extra, &blockWalks);
      if (HasFatalFailure()) return;
      if (c.expectBlockWalk) {
        EXPECT_GT(blockWalks, 0u) << c.clip->name << " mode " << mode;
      }
    }
}

// Late frames with sound: skipped copies leave the buffer alone, and the
// next copy that runs brings it level with a full copy again, because the
// decoder keeps the skipped frames' change marks.
TEST_F(CopySequence, SkippedCopiesAreMadeUpByTheNextCopy) {
  const std::vector<uint8_t>& bytes = ClipBytes(kSprites);
  ASSERT_FALSE(bytes.empty());
  // 1 late, 0 on time; a run of four late frames shows its fourth.
  const int lateness[] = {0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 1, 0, 0};
  const bool skipped[] = {false, false, true, true, true, false, false, true, false, true, true, false, false};
  for (int type : {3, 1, 10, 0, 13, 15})
    for (int mmx = 0; mmx < 2; ++mmx)
      for (uint32_t never : {0u, VexoCopyFlags::NeverSkip}) {
        if (mmx && !MmxAvailable()) continue;
        SCOPED_TRACE(testing::Message() << "type " << type << " mmx " << mmx << " never " << (never != 0));
        FamilyScope family(mmx != 0);
        gNow = 1000;
        VexoHandle* h = VexoOpenMemory(bytes.data(), bytes.size(), 0);
        ASSERT_NE(h, nullptr) << VexoErrorText;
        const Target t = MakeTarget(h, type, true);
        GuardedBuffer kept(t.Bytes());
        uint32_t blockWalks = 0;
        for (size_t k = 0; k < std::size(lateness); ++k) {
          SCOPED_TRACE(testing::Message() << "frame " << k + 1);
          ASSERT_EQ(VexoDecodeFrame(h), 0u);
          if (h->DecodeResult >= h->QuarterBlocks) ++blockWalks;
          // The frame's due time, then late or on time.
          const uint32_t due =
              uint32_t(uint64_t(h->FramesDecoded - h->ClockStartFrame) * 1000 * h->FrameRateDiv / h->FrameRate);
          gNow = h->ClockStart + due + (lateness[k] ? 500 : 0);
          // The lateness test runs only while sound tracks are open; the
          // clip has none, so one is pretended around the copy alone.
          const std::vector<uint8_t> before(kept.data(), kept.data() + kept.size());
          h->OpenTrackCount = 1;
          const int32_t r = CopyInto(h, t, kept.data(), false, never);
          h->OpenTrackCount = 0;
          ASSERT_TRUE(kept.GuardsIntact());
          const bool skip = skipped[k] && !never;
          EXPECT_EQ(h->SkipFrame, skip ? 1 : 0);
          EXPECT_EQ(r, skipped[k] ? 1 : 0);  // the fourth of a run is shown on time
          if (skip) {
            EXPECT_EQ(0, std::memcmp(before.data(), kept.data(), kept.size()));
            EXPECT_EQ(VexoGetDirtyRects(0, h), 0);
          } else {
            GuardedBuffer full(t.Bytes());
            CopyInto(h, t, full.data(), false, VexoCopyFlags::FullCopy);
            ASSERT_EQ(StrayByte(t, kept), -1);
            ASSERT_EQ(0, std::memcmp(kept.data(), full.data(), t.Bytes()));
          }
          VexoAdvanceFrame(h);
        }
        EXPECT_EQ(h->SkippedBlits, never ? 0 : 6);
        EXPECT_GT(blockWalks, 0u);
        VexoClose(h);
      }
}

// A one-frame file played in a loop is decoded and copied on every pass and
// keeps its frame rate.
TEST_F(CopySequence, OneFrameLoopIsPacedAtItsFrameRate) {
  static const ClipSpec kOne{"one", TestSceneKind::Gradient, 32, 32, 1, 0, 0};
  const std::vector<uint8_t>& bytes = ClipBytes(kOne);
  ASSERT_FALSE(bytes.empty());
  VexoHandle* h = VexoOpenMemory(bytes.data(), bytes.size(), 0);
  ASSERT_NE(h, nullptr) << VexoErrorText;
  ASSERT_EQ(h->Frames, 1u);
  ASSERT_EQ(h->FrameRate, 30u);
  const Target t = MakeTarget(h, 3, false);
  std::vector<uint32_t> waitedUntil;
  for (uint32_t k = 0; k < 7; ++k) {
    while (VexoShouldWait(h)) gNow += 1;
    waitedUntil.push_back(gNow);
    ASSERT_EQ(VexoDecodeFrame(h), 0u);
    EXPECT_EQ(h->FramesDecoded, k + 1);
    GuardedBuffer b(t.Bytes());
    EXPECT_EQ(CopyInto(h, t, b.data(), false, 0), 0);
    EXPECT_EQ(b.data()[size_t(t.destY) * size_t(t.pitch) + size_t(t.destX) * 4 + 3], 0);  // written, top byte 0
    EXPECT_EQ(StrayByte(t, b), -1);
    VexoAdvanceFrame(h);
    EXPECT_EQ(h->FrameNum, 1);
  }
  // Frame k is due k x 1000 / 30 ms after the first decode.
  for (uint32_t k = 1; k < waitedUntil.size(); ++k)
    EXPECT_EQ(waitedUntil[k] - waitedUntil[0], k * 1000 / 30) << k;
  VexoClose(h);
}

// The copy starts a stopped clock the way the decoder does: at the copy's
// time, counting from the frame just decoded.
TEST_F(CopySequence, CopyStartsAStoppedClockAtTheCurrentFrame) {
  const std::vector<uint8_t>& bytes = ClipBytes(kPan);
  ASSERT_FALSE(bytes.empty());
  VexoHandle* h = VexoOpenMemory(bytes.data(), bytes.size(), 0);
  ASSERT_NE(h, nullptr) << VexoErrorText;
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(VexoDecodeFrame(h), 0u);
    VexoAdvanceFrame(h);
  }
  ASSERT_EQ(VexoDecodeFrame(h), 0u);
  h->ClockStart = 0;  // as after a sound restart
  h->PauseOffset = 77;
  gNow = 9000;
  const Target t = MakeTarget(h, 3, false);
  GuardedBuffer b(t.Bytes());
  h->OpenTrackCount = 1;
  const int32_t r = CopyInto(h, t, b.data(), false, 0);
  h->OpenTrackCount = 0;
  EXPECT_EQ(r, 0);
  EXPECT_EQ(h->ClockStart, 9000u);
  EXPECT_EQ(h->ClockStartFrame, h->FramesDecoded - 1);
  EXPECT_EQ(h->PauseOffset, 0u);
  EXPECT_EQ(h->SkipFrame, 0);
  VexoClose(h);
}

}  // namespace
