// GFileOpen and GFileClose: the kind, kind text, sizes, rates and counts of
// every input the native build can read, the probe order, the open-time
// figures as a tool sees them, the failures with their messages, and that
// every open, good or failed, gives back all its memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "media/input/gfile.h"
#include "media/input/gfile_internal.h"
#include "media/input/gfile_probe.h"
#include "media/input/gfile_test_seams.h"
#include "tests/media/input/gfile_fixtures.h"
#include "tests/support/scoped_seam.h"

using namespace gfile_test;

namespace {

// Opens small files written into a scratch folder and compares the handle that comes back, or the
// messages sent instead, with tables of expected values. The fixture clears two process-wide
// lists, the recorded messages and the probe steps, before each of its tests and notes how many
// memory blocks are live. After the test body the count has to be the same again, so a test must
// close every handle it opens. The nesting test at the end needs no files or handles and runs
// outside the fixture.
std::vector<std::string>& Trace() {
  static std::vector<std::string> steps;
  return steps;
}
// The probe hook is a plain function that can carry no state, so the steps go to the static list
// behind Trace(). They are stored as std::string, so the pointer need not outlive the call.
void RecordStep(const char* step) { Trace().push_back(step); }

class GFileOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Messages().clear();
    Trace().clear();
    // Live blocks are compared with this starting count and not with zero, so memory that was
    // already held before the test doesn't count against it.
    live_ = MemGetStats().liveBlocks;
  }
  // This also runs when an ASSERT ends the body early, so a handle left open on such a path shows
  // up here as a second failure.
  void TearDown() override { EXPECT_EQ(MemGetStats().liveBlocks, live_) << "an open or close kept memory"; }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = folder_.Path(name);
    WriteWholeFile(path, bytes);
    return path;
  }
  // Finds the text anywhere in the list and lets other messages pass. The failure table below is
  // stricter and asks for exactly one message.
  bool SawError(const std::string& text) const {
    for (const Message& m : Messages())
      if (m.kind == GFileMessage::Error && m.text == text) return true;
    return false;
  }
  ScratchFolder folder_;
  uint64_t live_ = 0;
};

// What an open with default settings should give. One width and height serve for both source and
// output, and one frame count for total, range and output, because without scaling, cropping,
// range or rates these agree.
struct Expected {
  const char* label;
  uint32_t kind;
  const char* kindText;
  uint32_t width, height, frames, rateNum, rateDen, depth;
  uint32_t hasSound, hasAlpha;
  const char* openedSuffix;  // the end of the handle's name
};

void ExpectInput(GFileHandle* h, const Expected& e) {
  // ASSERT leaves only this helper, not the calling test, which then passes the null handle on to
  // GFileClose. The failure tables close null handles as well.
  ASSERT_NE(h, nullptr) << e.label;
  EXPECT_EQ(h->kind, e.kind) << e.label;
  EXPECT_STREQ(h->kindText, e.kindText) << e.label;
  EXPECT_EQ(h->sourceWidth, e.width) << e.label;
  EXPECT_EQ(h->sourceHeight, e.height) << e.label;
  EXPECT_EQ(h->outputWidth, e.width) << e.label;
  EXPECT_EQ(h->outputHeight, e.height) << e.label;
  EXPECT_EQ(h->totalFrames, e.frames) << e.label;
  EXPECT_EQ(h->frameCount, e.frames) << e.label;
  EXPECT_EQ(h->outputFrameCount, e.frames) << e.label;
  EXPECT_EQ(h->sourceRateNum, e.rateNum) << e.label;
  EXPECT_EQ(h->sourceRateDen, e.rateDen) << e.label;
  EXPECT_EQ(h->outRateNum, e.rateNum) << e.label;
  EXPECT_EQ(h->outRateDen, e.rateDen) << e.label;
  EXPECT_EQ(h->sourceDepth, e.depth) << e.label;
  EXPECT_EQ(h->frameDepth, e.depth) << e.label;
  EXPECT_EQ(h->hasSound, e.hasSound) << e.label;
  EXPECT_EQ(h->hasAlpha, e.hasAlpha) << e.label;
  // The period is negative and in units of 10 us, with the fraction dropped: 25/1 gives -4000, and
  // 30000/1001 gives 100100000 / 30000 = 3336.67, so -3336. The quotient is unsigned, so it is
  // converted before the minus is applied.
  EXPECT_EQ(h->framePeriod, -int32_t(100000ull * e.rateDen / e.rateNum)) << e.label;
  // The pitch is the width rounded up to a multiple of 4, so 18 would give 20. It comes from the
  // width alone, also for inputs of depth 32.
  EXPECT_EQ(h->outputPitch, int32_t((e.width + 3) & ~3u)) << e.label;
  const std::string name = h->name;
  // Only the end is compared, since the scratch folder's path varies. The name must be at least as
  // long as the suffix, or the start position wraps and substr throws.
  EXPECT_EQ(name.substr(name.size() - std::strlen(e.openedSuffix)), e.openedSuffix) << e.label;
  EXPECT_GT(h->fileSize, 0u) << e.label;
  EXPECT_STREQ(h->internals->messagePrefix, "Processing") << e.label;
}

TEST_F(GFileOpenTest, EveryNativeKindWithItsFigures) {
  // The braces fill VexoClip in order: width, height, frames, rate numerator and denominator,
  // flags, channels. Two channels bring the sound track here; flags of 1000 bring the alpha plane
  // in the next clip.
  ASSERT_TRUE(MakeVexo(folder_.Path("clip.vxo"), {64, 48, 5, 30000, 1001, 0, 2}));
  ASSERT_TRUE(MakeVexo(folder_.Path("alpha.vxo"), {32, 32, 3, 15, 1, 1000, 0}));
  ASSERT_TRUE(MakePlenker(folder_.Path("movie.plk"), 32, 16, 6));
  ASSERT_TRUE(MakeFlc(folder_.Path("anim.flc"), 30, 17, 7, -4000));
  Write("still.rla", MakeRlaImage(20, 10));
  // In a RAWB header a negative period is in milliseconds and a positive one in 10 us, the reverse
  // of the handle's framePeriod. Both files therefore run at 25/1: 1000 / 40 here and 100000 /
  // 4000 in the next.
  Write("frames.raw", MakeRawb(3, 16, 8, -40));
  Write("fine.raw", MakeRawb(2, 16, 8, 4000));

  struct Case {
    const char* open;  // as the tool gives it
    Expected e;
  };
  // Names without an extension show that the opener finds the file by adding one; the handle must
  // then carry the full name. The still image counts as one frame at 15/1, and RAWB has an empty
  // kind text.
  const Case cases[] = {
      {"clip", {"Vexo with sound", kGFileVexo, "Vexo", 64, 48, 5, 30000, 1001, 32, 1, 0, "clip.vxo"}},
      {"alpha.vxo", {"Vexo with alpha", kGFileVexo, "Vexo", 32, 32, 3, 15, 1, 32, 0, 1, "alpha.vxo"}},
      {"movie", {"Plenker", kGFilePlenker, "Plenker", 32, 16, 6, 25, 1, 8, 0, 0, "movie.plk"}},
      // The FLC reader's size is padded to multiples of 4.
      {"anim", {"FLC", kGFileFlic, "Flic", 32, 20, 7, 25, 1, 8, 0, 0, "anim.flc"}},
      {"still", {"RLA", kGFileRla, "RLA still image", 20, 10, 1, 15, 1, 32, 0, 1, "still.rla"}},
      {"frames", {"RAWB in ms", kGFileRawb, "", 16, 8, 3, 25, 1, 8, 0, 0, "frames.raw"}},
      {"fine.raw", {"RAWB in 10 us", kGFileRawb, "", 16, 8, 2, 25, 1, 8, 0, 0, "fine.raw"}},
  };
  for (const Case& c : cases) {
    GFileHandle* h = OpenPlain(folder_.Path(c.open));
    ExpectInput(h, c.e);
    GFileClose(h);
  }
  // The list isn't cleared between cases, so this covers all the opens above: a good open sends no
  // message.
  EXPECT_TRUE(Messages().empty());
}

TEST_F(GFileOpenTest, VexoTrackFlagsAndIdsAreKept) {
  ASSERT_TRUE(MakeVexo(folder_.Path("sound.vxo"), {16, 16, 2, 15, 1, 0, 1}));
  GFileHandle* h = OpenPlain(folder_.Path("sound.vxo"));
  ASSERT_NE(h, nullptr);
  // MakeVexo gives its single track the id 5. The slot after it must have flags of 0, which shows
  // that no second track was found.
  EXPECT_EQ(h->internals->trackIds[0], 5u);
  EXPECT_NE(h->internals->trackFlags[0], 0u);
  EXPECT_EQ(h->internals->trackFlags[1], 0u);
  GFileClose(h);
}

TEST_F(GFileOpenTest, FlagsAreNormalised) {
  Write("f.raw", MakeRawb(1, 8, 8, -40));
  using namespace GFileFlags;
  struct Case {
    uint32_t flags;
    uint32_t kept, scalingType, deinterlace, trueColour, keepAlpha;
  };
  // Some bits give way to others: with 2 the halving bits are dropped, and ScaleLinear removes
  // ScaleLowQuality. The three deinterlace bits are all kept, yet they give the single mode 10.
  // True colour is off in the rows with 2 or 3 in the low bits.
  const Case cases[] = {
      {0, 0, 0, 0, 1, 0},
      {2 | HalveWidth | HalveHeight, 2, 0, 0, 0, 0},
      {KeepAlpha | ScaleLinear | ScaleLowQuality, KeepAlpha | ScaleLinear, 1, 0, 1, 1},
      {ScaleLowQuality | DeinterlaceEven, ScaleLowQuality | DeinterlaceEven, 2, 1, 1, 0},
      {DeinterlaceEven | DeinterlaceOdd | DeinterlaceBlend, DeinterlaceEven | DeinterlaceOdd | DeinterlaceBlend, 0,
       10, 1, 0},
      {0x10000 | 3, 3, 0, 0, 0, 0},  // bits outside the word are not kept
  };
  for (const Case& c : cases) {
    GFileHandle* h = OpenPlain(folder_.Path("f.raw"), c.flags);
    ASSERT_NE(h, nullptr) << c.flags;
    EXPECT_EQ(h->flags, c.kept) << std::hex << c.flags;
    EXPECT_EQ(h->scalingType, c.scalingType) << std::hex << c.flags;
    EXPECT_EQ(h->internals->deinterlaceMode, c.deinterlace) << std::hex << c.flags;
    EXPECT_EQ(h->trueColour, c.trueColour) << std::hex << c.flags;
    EXPECT_EQ(h->keepAlpha, c.keepAlpha) << std::hex << c.flags;
    GFileClose(h);
  }
}

TEST_F(GFileOpenTest, PaletteSettingsAsKept) {
  Write("f.raw", MakeRawb(1, 8, 8, -40));
  // After the flags and the zeros come first entry 28, entry count 200, rotated entries 150,
  // system colours 1 and halftone 2. Rotation is cut to half of 200, so 100, which leaves 100 in
  // entryCount. No pal.bmp is written, and the open still succeeds.
  GFileHandle* h = GFileOpen(folder_.Path("f.raw").c_str(), 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 200, 150,
                             1, 2, "pal.bmp", "Converting", &Record);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->internals->palettePeriod, 0x10000u);  // 0 means the whole input
  EXPECT_EQ(h->internals->rotatedEntries, 100u);     // at most half the range
  EXPECT_EQ(h->internals->entryCount, 100u);
  EXPECT_EQ(h->internals->entryCountAsked, 200u);
  EXPECT_EQ(h->internals->firstEntry, 28);
  EXPECT_EQ(h->internals->systemColours, 1);
  EXPECT_EQ(h->internals->halftone, 2);
  EXPECT_STREQ(h->internals->paletteFile, "pal.bmp");
  EXPECT_STREQ(h->internals->messagePrefix, "Converting");
  GFileClose(h);
}

// Frame range, scale, crop and rates as the handle carries them.
TEST_F(GFileOpenTest, OpenTimeFiguresReachTheHandle) {
  // Only the 20-byte header is written. The open takes its figures from there, so 100 frames of
  // 640 x 480 need no 30 MB of pictures.
  Write("big.raw", MakeRawb(100, 640, 480, -40, false));
  // The first three lines of numbers are arguments to GFileOpen, the last two what the handle must
  // hold. The fields before and beyond cover the horizontal axis only.
  struct Case {
    const char* label;
    uint32_t flags, playNum, playDen, outNum, outDen;
    int32_t scaleW, scaleH, cropX, cropY;
    uint32_t cropW, cropH, first, last;
    uint32_t scaledW, scaledH, outW, outH, firstIndex, frames, outFrames, frameDepth;
    uint32_t usedW, usedH, before, beyond;
  };
  // Scaled rows expect depth 32, while a crop alone keeps the source's 8. A crop from -10 that is
  // 100 wide uses 90 columns but still outputs 100. For NTSC out, 100 x 30000 / (1001 x 25) =
  // 119.88, so 119 frames.
  const Case cases[] = {
      {"whole", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 640, 480, 640, 480, 0, 100, 100, 8, 640, 480, 0, 0},
      {"aspect", 0, 0, 0, 0, 0, -1, 240, 0, 0, 0, 0, 0, 0, 320, 240, 320, 240, 0, 100, 100, 32, 320, 240, 0, 0},
      {"double", 0, 0, 0, 0, 0, -2, -2, 0, 0, 0, 0, 0, 0, 1280, 960, 1280, 960, 0, 100, 100, 32, 1280, 960, 0, 0},
      {"per mille", 0, 0, 0, 0, 0, -1500, -1500, 0, 0, 0, 0, 0, 0, 320, 240, 320, 240, 0, 100, 100, 32, 320, 240, 0,
       0},
      {"halved", GFileFlags::HalveWidth | GFileFlags::HalveHeight, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 320, 240, 320,
       240, 0, 100, 100, 32, 320, 240, 0, 0},
      {"crop left", 0, 0, 0, 0, 0, 0, 0, -10, 0, 100, 50, 0, 0, 640, 480, 100, 50, 0, 100, 100, 8, 90, 50, 10, 0},
      {"crop right", 0, 0, 0, 0, 0, 0, 0, 600, 470, 100, 20, 0, 0, 640, 480, 100, 20, 0, 100, 100, 8, 40, 10, 0, 60},
      {"range reversed", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 3, 640, 480, 640, 480, 4, 1, 1, 8, 640, 480, 0, 0},
      {"range to end", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 91, 0, 640, 480, 640, 480, 90, 10, 10, 8, 640, 480, 0, 0},
      {"half rate", 0, 0, 0, 25, 2, 0, 0, 0, 0, 0, 0, 0, 0, 640, 480, 640, 480, 0, 100, 50, 8, 640, 480, 0, 0},
      {"double rate", 0, 0, 0, 50, 1, 0, 0, 0, 0, 0, 0, 0, 0, 640, 480, 640, 480, 0, 100, 200, 8, 640, 480, 0, 0},
      {"played slower", 0, 50, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 640, 480, 640, 480, 0, 100, 100, 8, 640, 480, 0, 0},
      {"NTSC out", 0, 0, 0, 30000, 1001, 0, 0, 0, 0, 0, 0, 0, 0, 640, 480, 640, 480, 0, 100, 119, 8, 640, 480, 0, 0},
  };
  for (const Case& c : cases) {
    GFileHandle* h = GFileOpen(folder_.Path("big.raw").c_str(), c.flags, c.playNum, c.playDen, c.outNum, c.outDen,
                               c.scaleW, c.scaleH, c.cropX, c.cropY, c.cropW, c.cropH, c.first, c.last, 0, 0, 256, 0,
                               0, 0, nullptr, nullptr, &Record);
    ASSERT_NE(h, nullptr) << c.label;
    EXPECT_EQ(h->scaledWidth, c.scaledW) << c.label;
    EXPECT_EQ(h->scaledHeight, c.scaledH) << c.label;
    EXPECT_EQ(h->outputWidth, c.outW) << c.label;
    EXPECT_EQ(h->outputHeight, c.outH) << c.label;
    EXPECT_EQ(h->outputPitch, int32_t((c.outW + 3) & ~3u)) << c.label;
    EXPECT_EQ(h->internals->firstFrameIndex, c.firstIndex) << c.label;
    EXPECT_EQ(h->frameCount, c.frames) << c.label;
    EXPECT_EQ(h->totalFrames, 100u) << c.label;
    EXPECT_EQ(h->outputFrameCount, c.outFrames) << c.label;
    EXPECT_EQ(h->frameDepth, c.frameDepth) << c.label;
    EXPECT_EQ(h->sourceDepth, 8u) << c.label;
    EXPECT_EQ(h->internals->cropWidthUsed, c.usedW) << c.label;
    EXPECT_EQ(h->internals->cropHeightUsed, c.usedH) << c.label;
    EXPECT_EQ(h->internals->leftOffset, c.before) << c.label;
    EXPECT_EQ(h->internals->beyondRight, c.beyond) << c.label;
    // The values asked for are kept as given, negative codes included, next to the sizes worked
    // out from them.
    EXPECT_EQ(h->scaleWidthAsked, c.scaleW) << c.label;
    EXPECT_EQ(h->internals->cropXAsked, c.cropX) << c.label;
    GFileClose(h);
  }
}

TEST_F(GFileOpenTest, FailuresSayWhyAndKeepNothing) {
  Write("empty.raw", MakeRawb(0, 16, 8, -40, false));
  // One past the widest accepted: the scale test below opens its tables on a file 8192 wide.
  Write("wide.raw", MakeRawb(1, 8193, 8, -40, false));
  Write("flat.raw", MakeRawb(1, 16, 0, -40, false));
  // 0x10000 x 0x10000 is 2^32, which would wrap to 0 in 32 bits, so a check on the product alone
  // could miss it.
  Write("huge.raw", MakeRawb(1, 0x10000, 0x10000, -40, false));
  // Apart from the fourth letter this is a complete header for one 8 x 8 frame, so the magic alone
  // must turn it away.
  Write("other.raw", {'R', 'A', 'W', 'X', 1, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 40, 0, 0, 0});
  Write("sound.wav", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
  Write("junk.bin", std::vector<uint8_t>(300, 0x5A));
  ASSERT_TRUE(MakeFlc(folder_.Path("none.flc"), 8, 8, 0, -4000));
  // A sound clip for the cases with an overlong palette name or prefix, so that only those
  // arguments can make the open fail.
  ASSERT_TRUE(MakeVexo(folder_.Path("v.vxo"), {16, 16, 2, 15, 1, 0, 0}));
  const std::string longName = folder_.Path(std::string(140, 'n') + ".raw");
  const std::string rawName = folder_.Path("empty.raw");
  const std::string vexo = folder_.Path("v.vxo");

  struct Case {
    const char* label;
    std::string name;
    const char* paletteFile;
    const char* prefix;
  };
  const Case cases[] = {
      {"no frames (RAWB)", rawName, nullptr, nullptr},
      {"no frames (FLC)", folder_.Path("none.flc"), nullptr, nullptr},
      {"RAWB wider than 8192", folder_.Path("wide.raw"), nullptr, nullptr},
      {"RAWB of height 0", folder_.Path("flat.raw"), nullptr, nullptr},
      {"RAWB of 4 G pixels", folder_.Path("huge.raw"), nullptr, nullptr},
      {"another magic", folder_.Path("other.raw"), nullptr, nullptr},
      {"a WAVE file with no chunks", folder_.Path("sound.wav"), nullptr, nullptr},
      {"no reader knows it", folder_.Path("junk.bin"), nullptr, nullptr},
      {"missing with extension", folder_.Path("gone.vxo"), nullptr, nullptr},
      {"missing without extension", folder_.Path("gone"), nullptr, nullptr},
      {"name of 128 or more", longName, nullptr, nullptr},
      {"palette file of 128 or more", vexo, "p123456789012345678901234567890123456789012345678901234567890123456789"
                                             "0123456789012345678901234567890123456789012345678901234567890.bmp",
       nullptr},
      {"prefix of 32 or more", vexo, nullptr, "Making the frames of the big movie"},
      {"list file that isn't there", folder_.Path("gone.LST"), nullptr, nullptr},
      {"empty name", "", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Cleared for each case, because exactly one message is demanded per failed open.
    Messages().clear();
    GFileHandle* h = GFileOpen(c.name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 0, 0,
                               c.paletteFile, c.prefix, &Record);
    EXPECT_EQ(h, nullptr) << c.label;
    GFileClose(h);
    // ASSERT, since the next lines read the first message and must not run on an empty list.
    ASSERT_EQ(Messages().size(), 1u) << c.label;
    EXPECT_EQ(Messages()[0].kind, GFileMessage::Error) << c.label;
    // The message repeats the name as the caller gave it: "gone" appears without any extension
    // tried for it, and an empty name leaves just the text before it.
    EXPECT_EQ(Messages()[0].text, "Error opening: " + c.name) << c.label;
  }
  // Without a callback the failure is silent.
  EXPECT_EQ(GFileOpen(rawName.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 0, 0, nullptr, nullptr,
                      nullptr),
            nullptr);
}

TEST_F(GFileOpenTest, ScalesAndCropsPastTheLimitsFail) {
  Write("f.raw", MakeRawb(1, 8192, 8192, -40, false));
  struct Case {
    const char* label;
    int32_t scaleW, scaleH;
    uint32_t cropW, cropH;
  };
  // Tripling gives 24576 x 24576, which at 4 bytes a pixel is 2,415,919,104 bytes, over the
  // 2,147,483,648 of 2 GB although each side is moderate. A crop may reach past the source, but
  // 40000 columns are too many for a frame.
  const Case cases[] = {
      {"1000 times", -1000, 0, 0, 0},
      {"work frame over 2 GB", -3, -3, 0, 0},
      {"crop wider than a frame can be", 0, 0, 40000, 0},
  };
  for (const Case& c : cases) {
    Messages().clear();
    GFileHandle* h = GFileOpen(folder_.Path("f.raw").c_str(), 0, 0, 0, 0, 0, c.scaleW, c.scaleH, 0, 0, c.cropW,
                               c.cropH, 0, 0, 0, 0, 256, 0, 0, 0, nullptr, nullptr, &Record);
    EXPECT_EQ(h, nullptr) << c.label;
    GFileClose(h);
    EXPECT_TRUE(SawError("Error opening: " + folder_.Path("f.raw"))) << c.label;
  }
}

TEST_F(GFileOpenTest, NoMemoryForTheHandleSaysSo) {
  Write("f.raw", MakeRawb(1, 8, 8, -40));
  GFileHandle* h;
  {
    // The allocator hook answers with an address of all ones, not null, and the open must take
    // that as having no memory. The free hook does nothing. The inner block ends the hooks before
    // the checks and before TearDown counts blocks.
    const ScopedSeam hooks(
        MemSetHooksForTest,
        MemHooks{[](uint32_t) -> void* { return reinterpret_cast<void*>(~uintptr_t{0}); }, [](void*) {}});
    h = OpenPlain(folder_.Path("f.raw"));
  }
  EXPECT_EQ(h, nullptr);
  EXPECT_TRUE(SawError("Out of memory"));
}

TEST_F(GFileOpenTest, ExtensionsAreAddedOnlyToBareNames) {
  ASSERT_TRUE(MakeVexo(folder_.Path("clip.vxo"), {16, 16, 2, 15, 1, 0, 0}));
  // "clip.raw" exists only as a Vexo file renamed: the Vexo probe does not
  // add ".vxo" to a name that has an extension, and still takes it.
  WriteWholeFile(folder_.Path("clip.raw"), ReadWholeFile(folder_.Path("clip.vxo")));
  GFileHandle* h = OpenPlain(folder_.Path("clip.raw"));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->kind, kGFileVexo);
  // clip.vxo lies in the same folder with the same content, so only the name shows that the file
  // asked for was the one opened.
  EXPECT_EQ(std::string(h->name), folder_.Path("clip.raw"));
  GFileClose(h);
}

// The probe order, as far as the readers of this build go.
TEST_F(GFileOpenTest, ProbesRunInTheirOrder) {
  // The hook stays set until the end of the test, so the loop below has to empty the list before
  // each open.
  const ScopedSeam trace(GFileSetProbeTraceForTest, &RecordStep);
  // A hundred equal bytes are an input no reader takes, so the open runs on to RAWB, the last
  // probe, and the whole order is recorded.
  Write("junk.bin", std::vector<uint8_t>(100, 1));
  Write("clip.mov", std::vector<uint8_t>(100, 1));
  Write("photo.jpg", std::vector<uint8_t>(100, 1));
  Write("sound.wav", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
  Write("only.avi", std::vector<uint8_t>(100, 1));
  Write("f.raw", MakeRawb(1, 8, 8, -40));
  // These ten probes come first, in this order, for every case but the WAVE file, which leaves the
  // list after its first step.
  const std::vector<std::string> head = {"WAVE", "FLIC", "Plenker", "Vexo", "EXE", "RLA", "BMP", "PCX", "TGA", "GIF"};
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> all = head;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  struct Case {
    const char* name;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {"junk.bin", with({"DirectShow", "AVI", "TIFF", "JPEG", "QuickTime", "PNG", "Sound", "RAWB"})},
      // QuickTime names try the stills and QuickTime first.
      {"clip.mov", with({"TIFF", "JPEG", "QuickTime", "DirectShow", "AVI", "PNG", "Sound", "RAWB"})},
      // JPEG names skip DirectShow and AVI.
      {"photo.jpg", with({"TIFF", "JPEG", "QuickTime", "PNG", "Sound", "RAWB"})},
      // A WAVE file goes straight to the sound-only probe.
      {"sound.wav", {"WAVE", "Sound", "RAWB"}},
      // A bare name that exists only with ".avi" reaches the AVI reader.
      {"only", with({"DirectShow", "AVI", "TIFF", "JPEG", "PNG", "Sound", "RAWB"})},
      {"f.raw", with({"DirectShow", "AVI", "TIFF", "JPEG", "QuickTime", "PNG", "Sound", "RAWB"})},
  };
  for (const Case& c : cases) {
    Trace().clear();
    // Most of these opens fail and hand null to GFileClose. Only the steps are checked here, not
    // the outcome.
    GFileClose(OpenPlain(folder_.Path(c.name)));
    EXPECT_EQ(Trace(), c.steps) << c.name;
  }
}

TEST(GFileNestingTest, OpensNestAtMostEightDeep) {
  // Each object holds one level for as long as it lives. Held by pointer, the objects stay put
  // when the vector grows, and a single level can be given up later.
  std::vector<std::unique_ptr<GFileNesting>> levels;
  for (int i = 0; i < kGFileMaxNesting; ++i) {
    levels.push_back(std::make_unique<GFileNesting>());
    EXPECT_TRUE(levels.back()->Allowed()) << i;
  }
  {
    // The refused object still goes through its destructor at the end of this block, which must
    // bring the depth back to eight.
    GFileNesting ninth;
    EXPECT_FALSE(ninth.Allowed());
  }
  levels.pop_back();
  // With one level given up, seven remain and this is the eighth. Had the refused ninth left its
  // count behind, this one would be refused too.
  GFileNesting again;
  EXPECT_TRUE(again.Allowed());
}

}  // namespace
