// The best palette of a period over a scripted palette source: a handle
// whose frames a fake stepping routine hands out, so the histogram, the
// system colours, the usage counts and the quantising are seen without a
// real reader.
// zel-test: 32bit
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "media/input/gfile_fetch.h"
#include "media/input/gfile_internal.h"
#include "media/pixels/palette.h"
#include "tests/media/formats/image_kit/image_kit_test_images.h"
#include "tests/media/input/gfile_fixtures.h"
#include "tests/support/encoder/encoder_fixtures.h"

namespace {

constexpr int32_t kWidth = 64, kHeight = 48;

// The frames of the fake source: 24-bit, kWidth x kHeight, and whether
// reading each one reports a palette change.
struct Script {
  // Needs at least one frame. When the source is stepped past the end of the list, the last frame
  // is repeated.
  std::vector<std::vector<uint8_t>> frames;
  // May be shorter than frames; a missing entry means no change.
  std::vector<bool> paletteChanges;
  uint32_t steps = 0;
};
// The stepping routine has no argument for the test's own data, so the fixture leaves its script
// here while it lives.
Script* gScript = nullptr;

// Stands in for reading one frame: points the source at the scripted pixels, sets depth and size,
// moves the counters on and returns whether the palette changed.
bool FakeStep(GFileHandle* s, const GFileFilterValues&) {
  Script& script = *gScript;
  ++script.steps;
  // framesRead is the number of the frame to hand out, taken before it is raised below. With one
  // scripted frame and framesRead 4 this gives frame 0. An empty list would make size - 1 wrap
  // round.
  const uint32_t n = std::min<uint32_t>(s->framesRead, uint32_t(script.frames.size()) - 1);
  // Points into the script without a copy, so the frames must stay in place while the handle may
  // still read the row.
  s->internals->sourceRow = script.frames[n].data();
  s->internals->sourcePitch = 3 * kWidth;
  s->currentDepth = 24;
  s->internals->cropWidthUsed = kWidth;
  s->internals->cropHeightUsed = kHeight;
  ++s->framesRead;
  ++s->outputFramesDone;
  // Compared after the raise, so done is set along with the last frame and not one step later:
  // with frameCount 4, the fourth step sets it.
  s->internals->done = s->framesRead >= s->frameCount;
  return n < script.paletteChanges.size() && script.paletteChanges[n];
}

// A frame of many colours: every pixel its own mix, shifted by seed.
std::vector<uint8_t> Rich(uint32_t seed) {
  std::vector<uint8_t> f(size_t(3) * kWidth * kHeight);
  // The product binds before the exclusive or, and the cast keeps the low byte. For seed 1 and i
  // 64: 2379 ^ 146 is 2521, which leaves 217.
  for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t((i * 37 + seed * 11) ^ (i >> 5) * 73);
  return f;
}
std::vector<uint8_t> Flat(uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> f(size_t(3) * kWidth * kHeight);
  // Pixels are stored blue first, while the arguments come as red, green, blue.
  for (size_t i = 0; i < f.size(); i += 3) f[i] = b, f[i + 1] = g, f[i + 2] = r;
  return f;
}

// Progress lines and a cancel at a chosen line.
struct Recorder {
  std::vector<std::pair<std::string, int32_t>> lines;
  // Counts lines from 0; -1 equals no line number, so by default nothing is cancelled.
  int cancelAt = -1;
};
Recorder* gRecorder = nullptr;
int32_t ZEL_STDCALL Record(const char* text, int32_t kind) {
  gRecorder->lines.emplace_back(text, kind);
  // The line is stored first and then compared, so the cancelling line is itself in the list:
  // cancelAt 1 stops at the second line and leaves two.
  return int(gRecorder->lines.size()) - 1 == gRecorder->cancelAt ? 1 : 0;
}

struct BestPaletteFixture : ::testing::Test {
  Script script;
  Recorder recorder;
  std::unique_ptr<GFileHandle> source = std::make_unique<GFileHandle>();
  std::unique_ptr<GFileInternals> internals = std::make_unique<GFileInternals>();
  std::unique_ptr<uint8_t[]> palette = std::make_unique<uint8_t[]>(768);  // exactly 256 entries
  GFileFilterValues values;

  BestPaletteFixture() {
    // The clearing must come first, since it would also wipe the internals pointer and the rates
    // set below.
    std::memset(source.get(), 0, sizeof *source);
    source->internals = internals.get();
    gScript = &script;
    gRecorder = &recorder;
    source->frameCount = 10;
    // Defaults for the tests: one frame to a palette, and the full range of 256 entries. Tests
    // change these fields before they call Best.
    source->internals->palettePeriod = 1;
    source->internals->paletteMode = 2;
    source->internals->firstEntry = 0;
    source->internals->entryCount = 256;
    source->playRateNum = source->playRateDen = source->outRateNum = source->outRateDen = 1;
    // The start of each progress line; the analysis adds "frame 1 of 10..." to it.
    std::strcpy(source->internals->messagePrefix, "Analyzing colors in");
    Mark();
  }
  ~BestPaletteFixture() override {
    // Script and recorder die with the fixture, so the globals must not go on pointing at them.
    gScript = nullptr;
    gRecorder = nullptr;
  }
  // Runs one period from where the source stands, so a second call goes on with the next frames.
  // It returns the number of frames counted, kBestPaletteEnd when the source has run out, or 0 on
  // a cancel during the analysis. `previous` is the last shown frame as 8-bit indices, as Mapped
  // makes them.
  uint32_t Best(const uint8_t* previous = nullptr) {
    return GFileBestPaletteWith(FakeStep, source.get(), palette.get(), previous, kWidth, kHeight, kWidth, 0, 0, 0,
                                0, values);
  }
  // Every entry the marker colour, which no frame holds.
  void Mark() {
    for (int i = 0; i < 768; ++i) palette[size_t(i)] = uint8_t(i % 3 == 0 ? 5 : i % 3 == 1 ? 6 : 7);
  }
  // An entry that still holds 5, 6, 7 is taken as not written, which is how the tests tell filled
  // slots from untouched ones.
  bool Marker(uint32_t e) const { return palette[3 * e] == 5 && palette[3 * e + 1] == 6 && palette[3 * e + 2] == 7; }
  std::vector<uint8_t> PaletteCopy() const { return std::vector<uint8_t>(palette.get(), palette.get() + 768); }
  // The frame as 8-bit output through the palette's range.
  std::vector<uint8_t> Mapped(const std::vector<uint8_t>& frame) const {
    // A fresh cache for each call, so no answer found for an earlier palette is used again.
    std::vector<uint8_t> cache(kPaletteNearestCacheBytes);
    PixelContext context;
    context.OutputPalette = palette.get();
    context.FirstEntry = source->internals->firstEntry;
    context.EntryCount = source->internals->entryCount;
    context.NearestCache = cache.data();
    std::vector<uint8_t> out(size_t(kWidth) * kHeight);
    // The frame holds blue first, so red is at 3 * i + 2.
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = NearestPaletteIndex(&context, PaletteColour18(frame[3 * i + 2], frame[3 * i + 1], frame[3 * i]));
    return out;
  }
};

TEST_F(BestPaletteFixture, TheDefaultRangeQuantisesEntries10To245AndWritesTheSystemColours) {
  script.frames = {Rich(1)};
  EXPECT_EQ(Best(), 1u);
  std::vector<uint8_t> system(768);
  PaletteWriteSystemColours(system.data());
  // 30 bytes are ten entries of three; the other ten system colours start at entry 246.
  EXPECT_EQ(std::memcmp(palette.get(), system.data(), 30), 0);
  EXPECT_EQ(std::memcmp(palette.get() + 3 * 246, system.data() + 3 * 246, 30), 0);
  std::set<uint32_t> colours;
  for (uint32_t e = 10; e < 246; ++e) {
    EXPECT_FALSE(Marker(e)) << e;
    colours.insert(PaletteColour18(palette[3 * e], palette[3 * e + 1], palette[3 * e + 2]));
  }
  // 246 - 10 = 236, so each free entry holds a colour of its own and none is spent on a duplicate.
  EXPECT_EQ(colours.size(), 236u);
}

TEST_F(BestPaletteFixture, TheSameFrameTwiceChangesNoSlot) {
  script.frames = {Rich(2), Rich(2)};
  ASSERT_EQ(Best(), 1u);
  const std::vector<uint8_t> first = PaletteCopy();
  // The first frame as it looks in the first palette; given to the second call, it lets the new
  // palette be lined up with the slots already on show.
  const std::vector<uint8_t> shown = Mapped(script.frames[0]);
  ASSERT_EQ(Best(shown.data()), 1u);
  EXPECT_EQ(PaletteCopy(), first);
}

TEST_F(BestPaletteFixture, ARangeInsideTheSystemEntriesWritesNothingElse) {
  struct Case {
    int32_t first;
    uint32_t count;
    int32_t systemColours;
    // The entries expected to be quantised, from the first up to but not including the last; equal
    // numbers mean none.
    uint32_t quantisedFrom, quantisedTo;
  };
  // With system colours, only the part of a range between entries 10 and 245 is left to quantise:
  // 240 + 10 covers 240 to 249 and keeps 240 to 245, while 0 + 8 keeps nothing. With systemColours
  // 2 the whole range is used, so 250 + 6 runs to 255.
  const Case cases[] = {{0, 8, 0, 0, 0}, {250, 6, 0, 0, 0}, {250, 6, 2, 250, 256}, {0, 8, 2, 0, 8},
                        {240, 10, 0, 240, 246}, {200, 56, 1, 200, 246}};
  for (const Case& c : cases) {
    Mark();
    source->internals->firstEntry = c.first;
    source->internals->entryCount = c.count;
    source->internals->systemColours = c.systemColours;
    // The handle is shared by the cases, so each one rewinds it and drops any waiting frame.
    source->framesRead = 0;
    source->internals->paletteFramePending = 0;
    script.frames = {Rich(3)};
    Best();
    const bool system = c.systemColours != 2;
    for (uint32_t e = 0; e < 256; ++e) {
      const bool systemEntry = system && (e < 10 || e >= 246);
      const bool quantised = e >= c.quantisedFrom && e < c.quantisedTo;
      // Checked both ways: entries that should be filled are, and the others still hold the
      // marker.
      if (systemEntry || quantised) EXPECT_FALSE(Marker(e)) << c.first << "+" << c.count << " entry " << e;
      else EXPECT_TRUE(Marker(e)) << c.first << "+" << c.count << " entry " << e;
    }
  }
}

TEST_F(BestPaletteFixture, ACancelDuringTheAnalysisReturnsZeroAndKeepsThePalette) {
  script.frames = {Rich(4), Rich(5), Rich(6)};
  source->internals->palettePeriod = 3;
  source->internals->callback = Record;
  // Stops at the second of three frames, before the period is full. The palette must then be
  // untouched, system colours included.
  recorder.cancelAt = 1;
  EXPECT_EQ(Best(), 0u);
  for (uint32_t e = 0; e < 256; ++e) EXPECT_TRUE(Marker(e)) << e;
  ASSERT_EQ(recorder.lines.size(), 2u);
  // The kind is 1 for the first line and 0 for the one that follows it.
  EXPECT_EQ(recorder.lines[0], std::make_pair(std::string("Analyzing colors in frame 1 of 10..."), 1));
  EXPECT_EQ(recorder.lines[1], std::make_pair(std::string("Analyzing colors in frame 2 of 10..."), 0));
}

TEST_F(BestPaletteFixture, ACancelDuringTheSplittingStillGivesAPalette) {
  script.frames = {Rich(7)};
  source->internals->callback = Record;
  recorder.cancelAt = 3;  // the line, the first splits, then a stop
  // Unlike a cancel during the analysis, this one still counts as a finished period and returns 1.
  EXPECT_EQ(Best(), 1u);
  uint32_t quantised = 0;
  for (uint32_t e = 10; e < 246; ++e) quantised += !Marker(e);
  // Stopping early leaves only three of the 236 free entries filled; the rest keep the marker.
  EXPECT_EQ(quantised, 3u);
  EXPECT_EQ(recorder.lines.back(), std::make_pair(std::string("Minimizing palette changes..."), 1));
}

TEST_F(BestPaletteFixture, ThePeriodCountsItsFramesAndTheEndIsReported) {
  script.frames = {Flat(10, 20, 30), Flat(40, 50, 60), Flat(70, 80, 90), Flat(100, 110, 120)};
  source->frameCount = 4;
  source->internals->palettePeriod = 3;
  EXPECT_EQ(Best(), 3u);
  // Three steps for a period of three: the call doesn't read ahead into the next period.
  EXPECT_EQ(script.steps, 3u);
  // Marked again, so that colours left from the first palette can't pass for new ones.
  Mark();
  EXPECT_EQ(Best(), kBestPaletteEnd) << "frame 4 is the last";
  std::set<uint32_t> colours;
  for (uint32_t e = 10; e < 246; ++e)
    if (!Marker(e)) colours.insert(PaletteColour18(palette[3 * e], palette[3 * e + 1], palette[3 * e + 2]));
  // Only the fourth frame's colour is there, so the counts of the first period were not carried
  // over.
  EXPECT_EQ(colours, (std::set<uint32_t>{PaletteColour18(100, 110, 120)}));
}

TEST_F(BestPaletteFixture, ANewInputPaletteStartsTheNextPeriodInPaletteModeThree) {
  script.frames = {Flat(200, 0, 0), Flat(200, 0, 0), Flat(0, 0, 200), Flat(0, 0, 200)};
  // The third frame reports the change. It has been read by then, but it belongs to the next
  // palette, so the first call returns 2 and not 3.
  script.paletteChanges = {false, false, true, false};
  source->internals->paletteMode = 3;
  source->internals->palettePeriod = 10;
  EXPECT_EQ(Best(), 2u);
  EXPECT_EQ(source->internals->paletteFramePending, 1u) << "the changed frame waits";
  uint32_t blues = 0;
  for (uint32_t e = 10; e < 246; ++e) blues += palette[3 * e + 2] == 200;
  // No blue yet, so the waiting frame was kept out of the first palette.
  EXPECT_EQ(blues, 0u);
  // Lowered from 10 so that the second call meets the end after the two blue frames; otherwise the
  // script would repeat the last one.
  source->frameCount = 4;
  EXPECT_EQ(Best(), kBestPaletteEnd);
  for (uint32_t e = 10; e < 246; ++e) blues += palette[3 * e + 2] == 200;
  // The count was 0 before this loop, so exactly one entry is blue: two equal frames take a single
  // slot.
  EXPECT_EQ(blues, 1u);
}

TEST_F(BestPaletteFixture, AnEightBitSourceWithItsOwnPaletteIsCopied) {
  script.frames = {Flat(1, 2, 3)};
  source->internals->palettePeriod = 32000;
  source->internals->paletteMode = 1;
  source->internals->firstEntry = 20;
  source->internals->entryCount = 5;
  source->internals->systemColours = 1;
  // Entry e begins with the byte 3 * e, so a copied entry tells where it came from: entry 20
  // starts with 60.
  for (int i = 0; i < 768; ++i) source->internals->inputPalette[i] = uint8_t(i);
  // The fake source steps 24-bit frames; an 8-bit one is what the copy is for.
  auto eightBit = [](GFileHandle* s, const GFileFilterValues& v) {
    // FakeStep sets the depth to 24, so the 8 has to be written after it.
    const bool changed = FakeStep(s, v);
    s->currentDepth = 8;
    return changed;
  };
  EXPECT_EQ(GFileBestPaletteWith(eightBit, source.get(), palette.get(), nullptr, kWidth, kHeight, kWidth, 0, 0, 0, 0,
                                 values),
            1u);
  for (uint32_t e = 20; e < 25; ++e) EXPECT_EQ(palette[3 * e], uint8_t(3 * e)) << e;
  // The entries on either side of the range 20 to 24 are neither copied nor system colours, so
  // they must keep the marker.
  EXPECT_TRUE(Marker(19));
  EXPECT_TRUE(Marker(25));
  EXPECT_EQ(palette[3 * 246], 255) << "system colours in mode 1";
  EXPECT_EQ(source->internals->paletteFramePending, 0u);
}

TEST_F(BestPaletteFixture, TheCropBorderCountsAsBlack) {
  // A grey frame with half the output beyond the source: black and grey
  // (no system colours, which would take black out of the histogram).
  script.frames = {Flat(128, 128, 128)};
  source->internals->systemColours = 2;
  // Asks for 96 output rows from a source of 48, with the other 48 given as border in the last
  // crop argument.
  EXPECT_EQ(GFileBestPaletteWith(FakeStep, source.get(), palette.get(), nullptr, kWidth, 2 * kHeight, kWidth, 0,
                                 0, 0, kHeight, values),
            1u);
  std::set<uint32_t> colours;
  for (uint32_t e = 0; e < 256; ++e)
    if (!Marker(e)) colours.insert(PaletteColour18(palette[3 * e], palette[3 * e + 1], palette[3 * e + 2]));
  // The 0 is black, which comes only from the border, as the frame itself is plain grey.
  EXPECT_EQ(colours, (std::set<uint32_t>{0, PaletteColour18(128, 128, 128)}));
}

}  // namespace

// ---------------------------------------------------------------- through a real handle

namespace {

// An 8-bit RAWB of three frames whose pixels run through a rainbow
// palette, opened to make its own palettes every two frames.
struct RawbSourceFixture : ::testing::Test {
  ScratchFolder folder;
  std::string Make() {
    std::vector<uint8_t> b = {'R', 'A', 'W', 'B'};
    // The first three values are the frame count, width and height that the loops below follow.
    for (uint32_t v : {3u, 32u, 16u, uint32_t(-40)}) gfile_test::PutLittle32(b, v);
    gfile_test::PutLittle32(b, 0);
    for (int i = 0; i < 256; ++i) b.insert(b.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    for (uint32_t f = 0; f < 3; ++f) {
      gfile_test::PutLittle32(b, 1);
      // i / 2 runs from 0 to 255 over the 512 pixels, and the shift by f * 40 wraps, so each frame
      // uses each index exactly twice.
      for (uint32_t i = 0; i < 32 * 16; ++i) b.push_back(uint8_t(i / 2 + f * 40));
    }
    const std::string path = folder.Path("rainbow.raw");
    WriteWholeFile(path, b);
    return path;
  }
};

TEST_F(RawbSourceFixture, TheExportedAnalysisStepsTheSourceThroughItsPeriods) {
  GFileHandle* source = GFileOpen(Make().c_str(), 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 256, 0, 0, 0,
                                  nullptr, "Analyzing colors in", nullptr);
  ASSERT_NE(source, nullptr);
  std::vector<uint8_t> palette(768, 0);
  // Two frames make up the first period, so the third is left for the second call, which reports
  // the end.
  EXPECT_EQ(GFileBestPalette(source, palette.data(), nullptr, 32, 16, 32, 0, 0, 0, 0, 0, 0, 0, 100, 1.0f, 0), 2u);
  // Frames 1 and 2 show every input entry: more distinct colours than the
  // 236 entries between the system colours.
  std::set<uint32_t> colours;
  for (uint32_t e = 10; e < 246; ++e)
    colours.insert(PaletteColour18(palette[3 * e], palette[3 * e + 1], palette[3 * e + 2]));
  EXPECT_EQ(colours.size(), 236u);
  EXPECT_EQ(GFileBestPalette(source, palette.data(), nullptr, 32, 16, 32, 0, 0, 0, 0, 0, 0, 0, 100, 1.0f, 0),
            kBestPaletteEnd);
  GFileClose(source);
}

}  // namespace

// ---------------------------------------------------------------- through GFileGet

namespace {

// A 24-bit still of many colours made into 8-bit output with a palette of
// its own in a range that the system colours cover wholly or in part: the
// sanitiser watches every write, and every pixel lands inside the range.
TEST(BestPaletteThroughGet, RangesInsideTheSystemEntriesKeepPixelsAndPaletteInside) {
  ScratchFolder folder;
  const std::string name = folder.Path("colours.bmp");
  {
    kit_test::OwnedImage image(48, 32, 24);
    kit_test::PaintColour(image);
    ASSERT_EQ(ImageBmpSave(name.c_str(), &image.d, 0), kImageOk);
  }
  struct Range {
    int32_t first;
    uint32_t count;
  };
  // Two ranges that lie wholly inside the system entries, then the whole palette, then one clear
  // of them.
  for (const Range r : {Range{0, 8}, Range{250, 6}, Range{0, 256}, Range{100, 20}}) {
    GFileHandle* h = GFileOpen(name.c_str(), 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, r.first, r.count, 0, 0, 2,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(GFileGet(h, 0, 0, 0, 100, 1.0f, 0));
    ASSERT_NE(h->outputBuffer, nullptr);
    for (uint32_t y = 0; y < h->outputHeight; ++y)
      for (uint32_t x = 0; x < h->outputWidth; ++x) {
        // Rows are found by the pitch, which may be wider than the picture.
        const int32_t v = h->outputBuffer[size_t(y) * uint32_t(h->outputPitch) + x];
        // The upper bound is exclusive: 250 + 6 allows 250 to 255.
        ASSERT_GE(v, r.first) << r.first << "+" << r.count;
        ASSERT_LT(v, r.first + int32_t(r.count)) << r.first << "+" << r.count;
      }
    GFileClose(h);
  }
}

}  // namespace
