// GFileGet, GFileReset and the stepping: which source frame each output
// frame shows at other output rates, the skip to the first frame with its
// progress lines, the repeat of the last frame, cancelling, reset, the
// crash path of the guarded readers, still images and scaling. Inputs are
// RAWB and FLC files whose frames carry their index in every pixel.
#include "media/input/gfile_fetch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "media/input/gfile.h"
#include "media/input/gfile_internal.h"
#include "media/input/gfile_reader.h"
#include "media/input/gfile_test_seams.h"
#include "media/input/rawb_input.h"
#include "platform/crash_guard.h"
#include "tests/media/formats/image_kit/image_kit_test_images.h"
#include "tests/media/input/gfile_fixtures.h"
#include "tests/support/scoped_seam.h"

using namespace gfile_test;

namespace {

constexpr uint32_t kOwnPalette = 1;  // 8-bit output with the input's palette

class GFileFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    Messages().clear();
    live_ = MemGetStats().liveBlocks;
  }
  void TearDown() override { EXPECT_EQ(MemGetStats().liveBlocks, live_) << "a fetch or close kept memory"; }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = folder_.Path(name);
    WriteWholeFile(path, bytes);
    return path;
  }
  ScratchFolder folder_;
  uint64_t live_ = 0;
};

GFileHandle* OpenRated(const std::string& name, uint32_t flags, uint32_t outNum, uint32_t outDen,
                       uint32_t first = 0, uint32_t last = 0, uint32_t playNum = 0, uint32_t playDen = 0) {
  return GFileOpen(name.c_str(), flags, playNum, playDen, outNum, outDen, 0, 0, 0, 0, 0, 0, first, last, 0, 0, 256,
                   0, 0, 2, nullptr, nullptr, &Record);
}

bool Get(GFileHandle* h) { return GFileGet(h, 0, 0, 0, 100, 1.0f, 0) != 0; }

// The source frame an 8-bit output frame shows: its first pixel.
int Shown(GFileHandle* h) { return h->outputBuffer[0]; }

std::vector<int> Deliver(GFileHandle* h, int count) {
  std::vector<int> shown;
  for (int i = 0; i < count; ++i) {
    EXPECT_TRUE(Get(h));
    shown.push_back(Shown(h));
  }
  return shown;
}

size_t CountText(int32_t kind, const std::string& text) {
  size_t n = 0;
  for (const Message& m : Messages()) n += (m.kind == kind && m.text == text) ? 1 : 0;
  return n;
}

TEST_F(GFileFetch, OutputRateStepsTheSource) {
  // A RAWB period of 4000 (10-microsecond units) plays at 25 frames a second.
  const std::string name = Write("count.raw", MakeRawb(12, 4, 4, 4000));
  struct Case {
    const char* label;
    uint32_t outNum, outDen;
    std::vector<int> shown;
    uint32_t outputFrames;
  } cases[] = {
      {"/A12.5 takes every other frame", 25, 2, {0, 2, 4, 6, 8, 10}, 6},
      {"/A50 shows each frame twice", 50, 1, {0, 0, 1, 1, 2, 2, 3, 3}, 24},
      {"the source rate shows each once", 0, 0, {0, 1, 2, 3, 4, 5}, 12},
      {"/A10 on 25", 10, 1, {0, 2, 5, 7}, 4},
  };
  for (const Case& c : cases) {
    GFileHandle* h = OpenRated(name, kOwnPalette, c.outNum, c.outDen);
    ASSERT_NE(h, nullptr) << c.label;
    EXPECT_EQ(h->outputFrameCount, c.outputFrames) << c.label;
    EXPECT_EQ(Deliver(h, int(c.shown.size())), c.shown) << c.label;
    GFileClose(h);
  }
}

TEST_F(GFileFetch, LastFrameRepeatsAfterTheEnd) {
  GFileHandle* h = OpenRated(Write("three.raw", MakeRawb(3, 4, 4, 4000)), kOwnPalette, 0, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Deliver(h, 6), (std::vector<int>{0, 1, 2, 2, 2, 2}));
  EXPECT_EQ(h->framesRead, 3u);
  EXPECT_EQ(h->internals->done, 1u);
  GFileClose(h);
}

TEST_F(GFileFetch, ProgressLinesAndCancel) {
  GFileHandle* h = OpenRated(Write("p.raw", MakeRawb(4, 4, 4, 4000)), kOwnPalette, 0, 0);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(Get(h));
  ASSERT_TRUE(Get(h));
  EXPECT_EQ(CountText(GFileMessage::Progress, "Processing frame 1 of 4..."), 1u);
  EXPECT_EQ(CountText(GFileMessage::Progress, "Processing frame 2 of 4..."), 1u);
  // A nonzero low byte of the answer cancels before anything is read.
  h->internals->callback = [](const char*, int32_t) -> int32_t ZEL_STDCALL { return 0x101; };
  EXPECT_EQ(GFileGet(h, 0, 0, 0, 100, 1.0f, 0), 0);
  EXPECT_EQ(h->framesRead, 2u);
  h->internals->callback = [](const char*, int32_t) -> int32_t ZEL_STDCALL { return 0x100; };
  EXPECT_EQ(GFileGet(h, 0, 0, 0, 100, 1.0f, 0), 1) << "only the low byte cancels";
  GFileClose(h);
}

TEST_F(GFileFetch, SkipToTheFirstFrameOfTheRange) {
  const std::string flc = folder_.Path("skip.flc");
  ASSERT_TRUE(MakeFlc(flc, 8, 4, 15, -4000));
  struct Case {
    const char* label;
    std::string name;
    int firstShown;  // the first pixel of the first frame delivered
  } cases[] = {
      {"FLC", flc, 10},  // FLC pixel i of frame f is i + f
      {"RAWB", Write("skip.raw", MakeRawb(15, 4, 4, 4000)), 10},
  };
  for (const Case& c : cases) {
    Messages().clear();
    GFileHandle* h = OpenRated(c.name, kOwnPalette, 0, 0, 11);
    ASSERT_NE(h, nullptr) << c.label;
    ASSERT_TRUE(Get(h)) << c.label;
    EXPECT_EQ(Shown(h), c.firstShown) << c.label;
    std::vector<Message> skips;
    for (const Message& m : Messages())
      if (m.text.rfind("Skipping", 0) == 0) skips.push_back(m);
    ASSERT_EQ(skips.size(), 10u) << c.label;
    EXPECT_EQ(skips[0].text, "Skipping frame 1...");
    EXPECT_EQ(skips[0].kind, GFileMessage::FirstLine);
    EXPECT_EQ(skips[9].text, "Skipping frame 10...");
    EXPECT_EQ(skips[9].kind, GFileMessage::Progress);
    // The palette of the skipped first frame is the input's palette.
    EXPECT_EQ(h->outputPalette[3 * 5], c.label == std::string("FLC") ? 15 : 5) << c.label;
    ASSERT_TRUE(Get(h));
    EXPECT_EQ(Shown(h), c.firstShown + 1) << c.label;
    GFileClose(h);
  }
}

TEST_F(GFileFetch, ResetStartsTheRangeAgain) {
  const std::string flc = folder_.Path("reset.flc");
  ASSERT_TRUE(MakeFlc(flc, 8, 4, 6, -4000));
  VexoClip clip;
  clip.frames = 5;
  const std::string vxo = folder_.Path("reset.vxo");
  ASSERT_TRUE(MakeVexo(vxo, clip));
  const std::string names[] = {Write("reset.raw", MakeRawb(6, 4, 4, 4000)), flc, vxo};
  for (const std::string& name : names) {
    GFileHandle* h = GFileOpen(name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 7, 200, 0, 0, 2, nullptr,
                               nullptr, &Record);
    ASSERT_NE(h, nullptr) << name;
    ASSERT_TRUE(Get(h));
    const std::vector<uint8_t> first(h->outputBuffer, h->outputBuffer + size_t(h->outputPitch) * h->outputHeight);
    ASSERT_TRUE(Get(h));
    ASSERT_TRUE(Get(h));
    EXPECT_EQ(GFileReset(h), 7) << "the first entry as asked";
    EXPECT_EQ(h->framesRead, 0u);
    ASSERT_TRUE(Get(h));
    const std::vector<uint8_t> again(h->outputBuffer, h->outputBuffer + first.size());
    EXPECT_EQ(again, first) << name;
    EXPECT_EQ(h->framesRead, 1u);
    GFileClose(h);
  }
}

TEST_F(GFileFetch, RawbShorterThanItsHeaderRepeatsItsLastFrameUntilReset) {
  // The header promises 1000 frames, the file holds 3.
  std::vector<uint8_t> bytes = MakeRawb(3, 4, 4, 4000);
  bytes[4] = 0xE8, bytes[5] = 0x03;
  GFileHandle* h = OpenRated(Write("short.raw", bytes), kOwnPalette, 0, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Deliver(h, 6), (std::vector<int>{0, 1, 2, 2, 2, 2}));
  EXPECT_EQ(GFileStateOf<RawbInput>(h)->ended, 1u);
  GFileReset(h);
  EXPECT_EQ(Deliver(h, 4), (std::vector<int>{0, 1, 2, 2}));
  GFileClose(h);
}

// The first pixel of each channel of a true-colour frame.
uint32_t Pixel(const GFileHandle* h, uint32_t x, uint32_t y) {
  uint32_t v;
  std::memcpy(&v, h->outputBuffer + size_t(y) * uint32_t(h->outputPitch) + 4 * x, 4);
  return v;
}

TEST_F(GFileFetch, TrueColourThroughThePalette) {
  // RAWB palette entry i is (i / 3, (i + 1) / 3 ...) as MakeRawb writes it.
  GFileHandle* h = OpenRated(Write("tc.raw", MakeRawb(3, 4, 4, 4000)), 0, 0, 0);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(Get(h));
  ASSERT_TRUE(Get(h));
  EXPECT_EQ(h->outputPitch, 16);
  // Frame 1: index 1, palette bytes 3..5 = 1, 1, 1.
  EXPECT_EQ(Pixel(h, 3, 3), 0x00010101u);
  GFileClose(h);
}

TEST_F(GFileFetch, ScalingAndCropIntoTheOutput) {
  // Every pixel of frame 2 is index 2, palette entry (2, 2, 2); scaled to
  // half size and placed 1 column in by a negative crop.
  const std::string name = Write("s.raw", MakeRawb(3, 8, 8, 4000));
  GFileHandle* h = GFileOpen(name.c_str(), 0, 0, 0, 0, 0, -1500, -1500, -1, 0, 4, 4, 3, 0, 0, 0, 256, 0, 0, 2,
                             nullptr, nullptr, &Record);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->scaledWidth, 4u);
  ASSERT_TRUE(Get(h));
  EXPECT_EQ(Pixel(h, 0, 0), 0u) << "left of the source stays black";
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 1; x < 4; ++x) {
      EXPECT_EQ(Pixel(h, x, y), 0x00020202u) << x << "," << y;
    }
  }
  GFileClose(h);
}

TEST_F(GFileFetch, SteppedOverFramesLeaveTheDeliveredFrameFilteredOnce) {
  // At half the source rate the frames stepped over are only read; the
  // delivered frame goes through scaling, contrast and brightness exactly
  // as when every frame is delivered.
  const std::string name = Write("stepped.raw", MakeRawb(12, 8, 8, 4000));
  auto open = [&](uint32_t outNum, uint32_t outDen) {
    return GFileOpen(name.c_str(), 0, 0, 0, outNum, outDen, -1500, -1500, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 0, 2,
                     nullptr, nullptr, nullptr);
  };
  GFileHandle* every = open(0, 0);
  GFileHandle* stepped = open(25, 2);
  ASSERT_NE(every, nullptr);
  ASSERT_NE(stepped, nullptr);
  auto get = [](GFileHandle* h) { return GFileGet(h, 0, 0, 20, 150, 1.0f, 0) != 0; };
  const size_t bytes = size_t(every->outputPitch) * 4 * every->outputHeight;
  for (int n = 0; n < 6; ++n) {
    ASSERT_TRUE(get(every));
    if (n > 0) {
      ASSERT_TRUE(get(every));
    }
    ASSERT_TRUE(get(stepped));
    EXPECT_EQ(std::memcmp(every->outputBuffer, stepped->outputBuffer, bytes), 0) << "output frame " << n;
  }
  GFileClose(every);
  GFileClose(stepped);
}

TEST_F(GFileFetch, StepThresholdHoldsOverLongInputs) {
  // 100,000 frames at 30000/1001: a 32-bit threshold would go wrong after
  // about 143 frames.
  const uint32_t frames = 100000;
  std::vector<uint8_t> b = {'R', 'A', 'W', 'B'};
  PutLittle32(b, frames);
  PutLittle32(b, 1);
  PutLittle32(b, 1);
  PutLittle32(b, 3337);
  for (uint32_t f = 0; f < frames; ++f) {
    PutLittle32(b, 1);
    b.push_back(uint8_t(f));
  }
  const std::string name = Write("long.raw", b);
  struct Case {
    uint32_t outNum, outDen, step;
  } cases[] = {{30000, 1001, 1}, {15000, 1001, 2}};
  for (const Case& c : cases) {
    GFileHandle* h = OpenRated(name, kOwnPalette, c.outNum, c.outDen, 0, 0, 30000, 1001);
    ASSERT_NE(h, nullptr);
    h->internals->callback = nullptr;
    const uint32_t outputs = frames / c.step;
    ASSERT_EQ(h->outputFrameCount, outputs);
    uint32_t wrong = 0;
    for (uint32_t n = 0; n < outputs; ++n) {
      ASSERT_TRUE(Get(h));
      if (h->framesRead != n * c.step + 1 || Shown(h) != uint8_t(n * c.step)) ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << c.outNum;
    GFileClose(h);
  }
}

// The fault the guarded readers meet: a real one where the guard recovers,
// else the seam's own crash.
bool Fault(uint32_t) {
  if (ZelGuardRecovers()) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  return true;
}

TEST_F(GFileFetch, ReaderCrashWarnsOnceAndDeliversTheFrame) {
  VexoClip clip;
  clip.frames = 4;
  const std::string vxo = folder_.Path("crash.vxo");
  ASSERT_TRUE(MakeVexo(vxo, clip));
  const std::string plk = folder_.Path("crash.plk");
  ASSERT_TRUE(MakePlenker(plk, 16, 8, 4));
  const std::string rla = Write("crash.rla", MakeRlaImage(8, 4));
  kit_test::OwnedImage colour(6, 5, 24);
  kit_test::PaintColour(colour);
  const std::string bmp = folder_.Path("crash.bmp");
  ASSERT_EQ(ImageBmpSave(bmp.c_str(), &colour.d, 0), kImageOk);
  struct Case {
    std::string name;
    const char* warning;
  } cases[] = {
      {vxo, "Crashed while reading this Vexo file (possibly corrupted)!!\n\nThe ZEL Video Tools will attempt to "
            "work around the crash."},
      {plk, "Crashed while reading this Plenker file (possibly corrupted)!!\n\nThe ZEL Video Tools will attempt to "
            "work around the crash."},
      {rla, "Crashed while reading this RLA file (possibly corrupted)!!\n\nThe ZEL Video Tools will attempt to "
            "work around the crash."},
      {bmp, "Crashed while reading this file (possibly corrupted)!!\n\nThe ZEL Video Tools will attempt to work "
            "around the crash."},
  };
  GFileResetCrashWarningsForTest();
  const ScopedSeam faults(GFileSetFetchFaultForTest, &Fault);
  for (const Case& c : cases) {
    for (int open = 0; open < 2; ++open) {
      Messages().clear();
      GFileHandle* h = OpenPlain(c.name);
      ASSERT_NE(h, nullptr) << c.name;
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(Get(h)) << c.name;
      // Warned once in the process: the second open hears no warning.
      EXPECT_EQ(CountText(GFileMessage::Warning, c.warning), open == 0 ? 1u : 0u) << c.name;
      const size_t reads = h->framesRead;
      EXPECT_EQ(CountText(GFileMessage::Progress, "Crash while reading input file..."), reads) << c.name;
      // The frame is there: a still's first fetch delivers the cleared buffer.
      ASSERT_NE(h->outputBuffer, nullptr);
      if (h->kind < kGFileStillLimit) {
        EXPECT_EQ(Pixel(h, 0, 0), 0u);
      }
      GFileClose(h);
    }
  }
}

TEST_F(GFileFetch, StillImagesWithTheirAlpha) {
  kit_test::OwnedImage colour(6, 5, 24);
  kit_test::PaintColour(colour);
  const std::string bmp = folder_.Path("still.bmp");
  ASSERT_EQ(ImageBmpSave(bmp.c_str(), &colour.d, 0), kImageOk);
  GFileHandle* h = OpenPlain(bmp);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(Get(h));
  for (uint32_t y = 0; y < 5; ++y) {
    for (uint32_t x = 0; x < 6; ++x) {
      const uint8_t* p = colour.Px(x, y);
      EXPECT_EQ(Pixel(h, x, y), uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]) << x << "," << y;
    }
  }
  GFileClose(h);
}

TEST_F(GFileFetch, CurrentDepthAndPitchOfATrueColourOutputBeforeAndAfterTheFirstGet) {
  // The output is 32-bit in every case; currentDepth tells the frame in
  // flight's depth once a frame went through, and the pitch turns from
  // pixels into bytes when the buffer is made.
  kit_test::OwnedImage colour(6, 5, 24);
  kit_test::PaintColour(colour);
  const std::string bmp = folder_.Path("depth.bmp");
  ASSERT_EQ(ImageBmpSave(bmp.c_str(), &colour.d, 0), kImageOk);
  VexoClip clip;
  clip.width = 6;
  clip.height = 5;
  const std::string vxo = folder_.Path("depth.vxo");
  ASSERT_TRUE(MakeVexo(vxo, clip));
  struct Case {
    std::string name;
    uint32_t depth;  // after the first GFileGet
  } cases[] = {
      {bmp, 24},
      {Write("depth.raw", MakeRawb(2, 6, 5, 4000)), 8},
      {vxo, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GFileHandle* h = OpenPlain(c.name);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->trueColour, 1u);
    EXPECT_EQ(h->currentDepth, 0u);
    EXPECT_EQ(h->outputBuffer, nullptr);
    EXPECT_EQ(h->outputPitch, 8) << "pixels, rounded up to 4";
    ASSERT_TRUE(Get(h));
    EXPECT_EQ(h->currentDepth, c.depth);
    EXPECT_EQ(h->outputPitch, 32) << "bytes";
    GFileClose(h);
  }
}

TEST_F(GFileFetch, FiltersRunOnlyWhenAsked) {
  // The frame in flight stays the reader's 8-bit frame unless a filter ran.
  const std::string name = Write("f.raw", MakeRawb(2, 4, 4, 4000));
  struct Case {
    const char* label;
    int32_t denoise, brightness;
    uint32_t contrast, blackClamp;
    float gamma;
    uint32_t depth;
  } cases[] = {
      {"nothing asked", 0, 100, 0, 0, 1.0f, 8},        {"gamma 1.00005 does nothing", 0, 100, 0, 0, 1.00005f, 8},
      {"gamma 1.0002 runs", 0, 100, 0, 0, 1.0002f, 32}, {"brightness", 0, 50, 0, 0, 1.0f, 32},
      {"contrast", 0, 100, 10, 0, 1.0f, 32},            {"black clamp", 0, 100, 0, 16, 1.0f, 32},
      {"de-noise", 1, 100, 0, 0, 1.0f, 32},
  };
  for (const Case& c : cases) {
    GFileHandle* h = OpenRated(name, 0, 0, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(GFileGet(h, c.denoise, 0, c.contrast, c.brightness, c.gamma, c.blackClamp));
    EXPECT_EQ(h->currentDepth, c.depth) << c.label;
    GFileClose(h);
  }
  // Brightness 50 halves the grey of frame 1 (index 1, grey 1 -> 0) and of
  // a brighter palette entry alike: through the true-colour output.
  GFileHandle* h = OpenRated(name, 0, 0, 0);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(GFileGet(h, 0, 0, 0, 200, 1.0f, 0));
  ASSERT_TRUE(GFileGet(h, 0, 0, 0, 200, 1.0f, 0));
  EXPECT_EQ(Pixel(h, 0, 0), 0x00020202u);
  GFileClose(h);
}

TEST_F(GFileFetch, DitherOfEightBitOutputFollowsTheRangeLength) {
  // A true-colour input to 8-bit output with halftone 0: dithered from 10
  // frames on (the frame in flight becomes packed 24 bits).
  struct Case {
    uint32_t frames;
    int32_t halftone;
    uint32_t depth;
  } cases[] = {{5, 0, 32}, {10, 0, 24}, {10, 2, 32}, {5, 1, 24}};
  for (const Case& c : cases) {
    VexoClip clip;
    clip.width = 8;
    clip.height = 8;
    clip.frames = c.frames;
    const std::string name = folder_.Path("d" + std::to_string(c.frames) + ".vxo");
    if (!PlatFileExists(name.c_str())) {
      ASSERT_TRUE(MakeVexo(name, clip));
    }
    GFileHandle* h = GFileOpen(name.c_str(), 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 0, c.halftone,
                               nullptr, nullptr, &Record);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(Get(h));
    EXPECT_EQ(h->currentDepth, c.depth) << c.frames << " frames, halftone " << c.halftone;
    GFileClose(h);
  }
}

TEST_F(GFileFetch, EightBitOutputOfAnEightBitInput) {
  const std::string flc = folder_.Path("pal.flc");
  ASSERT_TRUE(MakeFlc(flc, 16, 4, 3, -4000));
  // The own palette, all 256 entries: pixels and palette as they are.
  GFileHandle* h = OpenRated(flc, kOwnPalette, 0, 0);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(Get(h));
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(h->outputBuffer[(i / 16) * 16 + i % 16], uint8_t(i)) << i;
  for (uint32_t i = 0; i < 768; ++i) EXPECT_EQ(h->outputPalette[i], uint8_t(i)) << i;
  GFileClose(h);
  // /Q200: the pixels remapped into entries 28-227.
  h = GFileOpen(flc.c_str(), kOwnPalette, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 200, 0, 0, 2, nullptr, nullptr,
                &Record);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(Get(h));
  uint32_t outside = 0;
  for (uint32_t i = 0; i < 64; ++i) outside += (h->outputBuffer[i] < 28 || h->outputBuffer[i] > 227) ? 1 : 0;
  EXPECT_EQ(outside, 0u);
  EXPECT_EQ(h->outputBuffer[40], 40) << "an index inside the range keeps its entry";
  GFileClose(h);
}

TEST_F(GFileFetch, PaletteEveryPeriodAndAfterReset) {
  // /U10 on 30 frames: a palette before output frames 1, 11 and 21, each
  // from the next 10 frames; after a reset the first one again.
  const std::string name = Write("u.raw", MakeRawb(30, 4, 4, 4000));
  GFileHandle* h = GFileOpen(name.c_str(), 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 256, 0, 0, 2, nullptr,
                             nullptr, &Record);
  ASSERT_NE(h, nullptr);
  std::vector<uint32_t> paletteAt;
  for (uint32_t n = 1; n <= 30; ++n) {
    h->internals->paletteRecomputed = 0;
    ASSERT_TRUE(Get(h));
    if (h->internals->paletteRecomputed) paletteAt.push_back(n);
    // Every pixel is the input's grey n - 1, found again, to the quantiser's
    // 6 bits, in the palette made.
    const uint8_t* entry = h->outputPalette + 3 * h->outputBuffer[0];
    EXPECT_NEAR(entry[0], int(n - 1), 4) << n;
  }
  EXPECT_EQ(paletteAt, (std::vector<uint32_t>{1, 11, 21}));
  EXPECT_EQ(CountText(GFileMessage::FirstLine, "Analyzing colors in frame 1 of 30..."), 1u);
  EXPECT_EQ(CountText(GFileMessage::FirstLine, "Analyzing colors in frame 11 of 30..."), 1u);
  GFileReset(h);
  h->internals->paletteRecomputed = 0;
  ASSERT_TRUE(Get(h));
  EXPECT_EQ(h->internals->paletteRecomputed, 1u);
  EXPECT_EQ(CountText(GFileMessage::FirstLine, "Analyzing colors in frame 1 of 30..."), 2u);
  GFileClose(h);

  // A palette file that can't be opened stops the fetch.
  Messages().clear();
  h = GFileOpen(name.c_str(), 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 256, 0, 0, 2,
                folder_.Path("none.bmp").c_str(), nullptr, &Record);
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(Get(h));
  EXPECT_EQ(CountText(GFileMessage::Error, "Error opening palette graphics file."), 1u);
  GFileClose(h);
}

}  // namespace
