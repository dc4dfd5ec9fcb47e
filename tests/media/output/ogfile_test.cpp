// The output files: the kind and depth each name gives, the numbered still
// names, stills and FLC read back exactly, and the old targets kept when a
// create is declined or cancelled or a write fails half way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "include/zelutil/flic.h"
#include "media/formats/image_kit/image_kit.h"
#include "media/output/ogfile.h"
#include "media/output/ogfile_compress.h"
#include "media/output/ogfile_compress_test_seams.h"
#include "tests/media/output/ogfile_fixtures.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/scoped_seam.h"
#include "util/zel_text.h"
#include "util/zel_text_test_seams.h"

namespace {

using namespace ogfile_test;

// Passed as the palette mode at create. The fixtures test it only for zero or not: non-zero means
// indices with a palette per put, zero means 0xAARRGGBB pixels and a null palette.
constexpr uint32_t kPalettised = 1;  // any palette mode
constexpr uint32_t kTrueColour = 0;

// The message list is one static shared by the whole process, so it is emptied before each test.
// The write limit is lifted after each test, so one that leaves early through an ASSERT does not
// starve the next test's writes.
class OGFileTest : public ::testing::Test {
 protected:
  void SetUp() override { Messages().clear(); }
  void TearDown() override { RemoveWriteLimit(); }
  // The default frame is 13 wide at a pitch of 16, so code that mistakes pitch for width picks up
  // the fill bytes beyond column 12 and fails the comparisons. Overwrite is the default flag, so
  // no question box comes up unless a test passes other flags.
  OGFileHandle* Create(const std::string& name, uint32_t frames, uint32_t paletteMode, uint32_t w = 13, uint32_t h = 7,
                       uint32_t pitch = 16, uint32_t flags = OGFileFlags::Overwrite) {
    return OGFileCreate(nullptr, name.c_str(), frames, 15, 1, w, h, pitch, &Record, flags, paletteMode);
  }
  ScratchFolder scratch_;
  // Declared after the scratch folder and so destroyed first. While it lives, an AVI create gets
  // its answer from StoreFrames, and a test may put a narrower seam on top of it.
  ScopedSeam<OGFileChooseRoutine> chooser_{OGFileSetChooserForTest, &StoreFrames};
};

// ---------------------------------------------------------------- kinds

struct KindCase {
  const char* name;
  uint32_t paletteMode;
  // When false, kind and bits are not looked at and stay 0 in the table.
  bool made;
  uint32_t kind, bits;
};

TEST_F(OGFileTest, KindAndDepthFollowTheNameAndTheFrames) {
  // The name with no extension behaves like .flc, and case does not matter. FLC, PCX and GIF hold
  // palettised frames only, so their true-colour rows are refusals, as are the longer spellings
  // .jpeg and .tiff.
  const KindCase cases[] = {
      {"anim", kPalettised, true, kOGFileFlc, 8},
      {"anim.flc", kPalettised, true, kOGFileFlc, 8},
      {"anim.FlC", kPalettised, true, kOGFileFlc, 8},
      {"anim.flc", kTrueColour, false, 0, 0},
      {"anim", kTrueColour, false, 0, 0},
      {"clip.avi", kPalettised, true, kOGFileAvi, 8},
      {"clip.AVI", kTrueColour, true, kOGFileAvi, 24},
      {"shot.bmp", kPalettised, true, kOGFileBmp, 8},
      {"shot.bmp", kTrueColour, true, kOGFileBmp, 24},
      {"shot.jpg", kPalettised, true, kOGFileJpg, 8},
      {"shot.jpg", kTrueColour, true, kOGFileJpg, 24},
      {"shot.png", kPalettised, true, kOGFilePng, 8},
      {"shot.png", kTrueColour, true, kOGFilePng, 24},
      {"shot.tga", kPalettised, true, kOGFileTga, 24},  // through the palette
      {"shot.tga", kTrueColour, true, kOGFileTga, 24},
      {"shot.tif", kPalettised, true, kOGFileTif, 8},
      {"shot.tif", kTrueColour, true, kOGFileTif, 24},
      {"shot.pcx", kPalettised, true, kOGFilePcx, 8},
      {"shot.pcx", kTrueColour, false, 0, 0},
      {"shot.gif", kPalettised, true, kOGFileGif, 8},
      {"shot.gif", kTrueColour, false, 0, 0},
      {"shot.jpeg", kPalettised, false, 0, 0},
      {"shot.tiff", kTrueColour, false, 0, 0},
      {"shot.txt", kPalettised, false, 0, 0},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.paletteMode ? " 8-bit" : " 32-bit"));
    Messages().clear();
    OGFileHandle* h = Create(scratch_.Path(c.name), 3, c.paletteMode);
    // Ends the test on a mismatch, so the code below may rely on a null handle meaning an expected
    // refusal.
    ASSERT_EQ(h != nullptr, c.made);
    if (!h) {
      ASSERT_EQ(Messages().size(), 1u);
      EXPECT_EQ(Messages()[0].text, "Unsupported output file type or color depth.");
      EXPECT_EQ(Messages()[0].kind, 2);
      // Under the dialog shell the tool says it itself.
      Messages().clear();
      // The same refusal with DialogShell added must be silent. The list is emptied first, so that
      // the message of the first create is not counted against this one.
      EXPECT_EQ(Create(scratch_.Path(c.name), 3, c.paletteMode, 13, 7, 16,
                       OGFileFlags::Overwrite | OGFileFlags::DialogShell),
                nullptr);
      EXPECT_TRUE(Messages().empty());
      continue;
    }
    EXPECT_EQ(h->kind, c.kind);
    EXPECT_EQ(h->outputBits, c.bits);
    // Describes the frames coming in, not the file: a palettised .tga has outputBits 24 and still
    // trueColour 0.
    EXPECT_EQ(h->trueColour, c.paletteMode ? 0u : 1u);
    EXPECT_TRUE(Messages().empty());
    OGFileClose(h);
  }
}

struct RefusalCase {
  std::string name;
  // Each row spoils one value and leaves the others workable, so the refusal can only come from
  // that one.
  uint32_t rateNum, width, height;
  const char* message;
};

TEST_F(OGFileTest, CreatesThatCannotWorkAreRefusedWithTheKindsMessage) {
  const std::string longName = std::string(120, 'n');  // with the folder, past the 127 the handle holds
  // The wording depends on the kind alone: one text for FLC, one for AVI and one shared by the
  // stills, whether the rate, the size or the length of the name is at fault.
  const RefusalCase cases[] = {
      {"anim.flc", 0, 16, 16, "Error creating the output flic."},
      {"clip.avi", 0, 16, 16, "Error creating the output AVI file."},
      {"clip.avi", 15, 0, 16, "Error creating the output AVI file."},
      {"clip.avi", 15, 16, 8193, "Error creating the output AVI file."},
      {"shot.png", 15, 8193, 16, "Error creating the output file."},
      {longName + ".bmp", 15, 16, 16, "Error creating the output file."},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    Messages().clear();
    // Calls OGFileCreate directly because the fixture's Create fixes the rate at 15/1. The pitch
    // equals the width here, so it is 0 in the row with width 0.
    EXPECT_EQ(OGFileCreate(nullptr, scratch_.Path(c.name).c_str(), 3, c.rateNum, 1, c.width, c.height, c.width, &Record,
                           OGFileFlags::Overwrite, kPalettised),
              nullptr);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, c.message);
    EXPECT_EQ(Messages()[0].kind, 2);
  }
  // Checked once after the loop: a refused create must not leave even an empty or temporary file.
  EXPECT_TRUE(Listing(FolderOf(scratch_)).empty());
}

// A folder that does not exist: FLC and AVI refuse the create with their
// message; stills are only written at each put, so the create succeeds and
// every put fails without a word. The tool learns it from the error flag
// and the close's 0.
TEST_F(OGFileTest, AFolderThatDoesNotExist) {
  struct Case {
    const char* name;
    const char* refusal;  // null: created
  } cases[] = {
      {"anim.flc", "Error creating the output flic."},
      {"clip.avi", "Error creating the output AVI file."},
      {"shot.bmp", nullptr},
      {"one.png", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Messages().clear();
    // The subfolder is never made, and the empty listing at the end also proves that no create or
    // put makes it.
    const std::string name = scratch_.Path("missing") + "/" + c.name;
    // One frame gives the plain name and three give numbered names, so both ways of naming a still
    // meet the missing folder.
    const uint32_t frames = std::string(c.name) == "one.png" ? 1 : 3;
    OGFileHandle* h = Create(name, frames, kPalettised);
    if (c.refusal) {
      EXPECT_EQ(h, nullptr);
      ASSERT_EQ(Messages().size(), 1u);
      EXPECT_EQ(Messages()[0].text, c.refusal);
      continue;
    }
    ASSERT_NE(h, nullptr);
    const Frame8 frame = MakeFrame8(13, 7, 16, 0);
    for (uint32_t f = 0; f < frames; ++f) {
      OGFilePut(h, frame.pixels.data(), frame.palette.data());
      // Checked after each put, as the flag must be set by the first failure and stay set through
      // the later ones.
      EXPECT_EQ(h->error, 1u) << "after put " << f;
    }
    EXPECT_EQ(OGFileClose(h), 0u);
    EXPECT_TRUE(Messages().empty());
  }
  EXPECT_TRUE(Listing(FolderOf(scratch_)).empty());
}

TEST_F(OGFileTest, SoundCallsAnswerNothingForOtherOutputs) {
  for (const char* name : {"anim.flc", "shot.bmp"}) {
    OGFileHandle* h = Create(scratch_.Path(name), 3, kPalettised);
    ASSERT_NE(h, nullptr);
    // The content does not matter, since neither output takes sound. What counts is that both
    // calls answer 0 on a valid handle instead of failing.
    const uint8_t pcm[64] = {};
    EXPECT_EQ(OGFilePutSoundAmount(h, 22050, 16, 2), 0u);
    EXPECT_EQ(OGFilePutSound(h, pcm, sizeof pcm), 0);
    OGFileClose(h);
  }
}

// ---------------------------------------------------------------- names

struct NameCase {
  const char* name;
  // The count planned at create, which alone sets the width of the number. Only as many frames are
  // put as there are names below, so a plan of 250000 costs two writes.
  uint32_t frameCount;
  std::vector<std::string> written;  // one frame put for each
};

TEST_F(OGFileTest, StillNamesCarryANumberAsWideAsTheFrameCount) {
  // The number has as many digits as the count itself, not as the last index: 10 frames run from 0
  // to 9 and still get two digits. A single frame gets no number, and 250000, with six digits,
  // gets five. The number goes before the last extension, whose case is kept, so a.bmp.bmp becomes
  // a.bmp0.bmp.
  const NameCase cases[] = {
      {"shot.bmp", 1, {"shot.bmp"}},
      {"shot.bmp", 2, {"shot0.bmp", "shot1.bmp"}},
      {"shot.bmp", 25, {"shot00.bmp", "shot01.bmp"}},
      {"shot.bmp", 150, {"shot000.bmp", "shot001.bmp"}},
      {"shot.bmp", 1000, {"shot0000.bmp", "shot0001.bmp"}},
      {"shot.bmp", 250000, {"shot00000.bmp", "shot00001.bmp"}},
      {"Shot.BMP", 10, {"Shot00.BMP", "Shot01.BMP"}},
      // A percent sign is a character of the name like any other.
      {"100%d%s.bmp", 12, {"100%d%s00.bmp", "100%d%s01.bmp"}},
      {"a.bmp.bmp", 3, {"a.bmp0.bmp", "a.bmp1.bmp"}},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " x " + std::to_string(c.frameCount));
    // A folder of its own for each case, so the listing below holds only the files this case
    // wrote.
    ScratchFolder folder;
    OGFileHandle* h = Create(folder.Path(c.name), c.frameCount, kPalettised);
    ASSERT_NE(h, nullptr);
    for (uint32_t f = 0; f < c.written.size(); ++f) {
      const Frame8 frame = MakeFrame8(13, 7, 16, f);
      OGFilePut(h, frame.pixels.data(), frame.palette.data());
    }
    // Copied while the handle is still open, because the comparison comes after the close.
    const std::string description = h->description;
    EXPECT_EQ(h->error, 0u);
    EXPECT_GT(OGFileClose(h), 0u);
    const std::set<std::string> expected(c.written.begin(), c.written.end());
    EXPECT_EQ(Listing(FolderOf(folder)), expected);
    // The description has no folder and covers the stills written so far, not those planned: after
    // two puts of 25 it reads "shot00.bmp to shot01.bmp".
    EXPECT_EQ(description, c.written.size() == 1 ? c.written[0] : c.written[0] + " to " + c.written[1]);
  }
}

// ---------------------------------------------------------------- stills

struct StillCase {
  const char* name;
  uint32_t paletteMode;
  ImageLoadRoutine load;
  // The depth the loader is asked for, which may differ from that of the frames: a palettised
  // frame saved as .tga is loaded at 24 bits.
  uint32_t loadBits;
};

// The image a loader gives back for a file written from a frame: loaded at
// `bits`, every pixel (a row from the top and x) checked by `pixelOk`.
template <class PixelOk>
::testing::AssertionResult LoadedStillMatches(const std::string& path, const StillCase& c, uint32_t width,
                                              uint32_t height, uint32_t bits, PixelOk pixelOk) {
  ImageDescriptor image{};
  // The image is allocated at the expected size and depth before the load. This is the one early
  // return, taken when there is nothing to free.
  if (allocimage(&image, int32_t(width), int32_t(height), int32_t(bits)) != kImageOk)
    return ::testing::AssertionFailure() << "no image";
  const int loaded = c.load(path.c_str(), &image);
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  if (loaded != kImageOk) result = ::testing::AssertionFailure() << "load gave " << loaded;
  // Both loops also test result, so they are skipped after a failed load and stop at the first
  // wrong pixel, which is the one the message names.
  for (uint32_t y = 0; result && y < height; ++y) {
    // Asks for rows counted from the top, as the frames count theirs, so the comparison does not
    // depend on how the image orders its rows in memory.
    const uint8_t* row = ImageRowFromTop(&image, y);
    for (uint32_t x = 0; result && x < width; ++x)
      if (!pixelOk(image, row, x, y)) result = ::testing::AssertionFailure() << "pixel " << x << "," << y;
  }
  // Reached after a failed load or a wrong pixel too, which is why failures are kept in result
  // rather than returned on the spot.
  freeimage(&image);
  return result;
}

::testing::AssertionResult StillMatches8(const std::string& path, const StillCase& c, const Frame8& frame) {
  return LoadedStillMatches(path, c, frame.width, frame.height, c.loadBits,
                            [&](const ImageDescriptor& image, const uint8_t* row, uint32_t x, uint32_t y) {
                              const uint8_t index = frame.Index(x, y);
                              // Three bytes an entry in the order red, green, blue: index 5 starts
                              // at byte 15.
                              const uint8_t* rgb = &frame.palette[3 * index];
                              if (c.loadBits == 8) {
                                // Same colour (a writer may renumber, none here does).
                                const ImagePaletteEntry& e = image.palette[row[x]];
                                // The index and the colour must both match. The index alone would
                                // miss a damaged palette, and the colour alone would miss
                                // renumbered entries.
                                return row[x] == index && e.red == rgb[0] && e.green == rgb[1] && e.blue == rgb[2];
                              }
                              // Loaded 24-bit rows run blue, green, red, the reverse of the
                              // palette's order, hence the crossed subscripts.
                              return row[3 * x] == rgb[2] && row[3 * x + 1] == rgb[1] && row[3 * x + 2] == rgb[0];
                            });
}

::testing::AssertionResult StillMatches32(const std::string& path, const StillCase& c, const Frame32& frame) {
  return LoadedStillMatches(path, c, frame.width, frame.height, 24,
                            [&](const ImageDescriptor&, const uint8_t* row, uint32_t x, uint32_t y) {
                              const uint32_t v = frame.At(x, y);
                              // The low byte is blue and comes first in the row. Pixel (2,1) of
                              // frame 0 is 0x7F121702, so the row must hold 02, 17, 12 in hex. The
                              // top byte is not compared, as a 24-bit image has no place for it.
                              return row[3 * x] == uint8_t(v) && row[3 * x + 1] == uint8_t(v >> 8) &&
                                     row[3 * x + 2] == uint8_t(v >> 16);
                            });
}

TEST_F(OGFileTest, LosslessStillsReadBackExactly) {
  // JPEG is absent because its pixels do not come back exactly. PCX and GIF appear only
  // palettised, and .tga is loaded at 24 bits in both rows.
  const StillCase cases[] = {
      {"s.bmp", kPalettised, &ImageBmpLoad, 8}, {"s.pcx", kPalettised, &ImagePcxLoad, 8},
      {"s.gif", kPalettised, &ImageGifLoad, 8}, {"s.png", kPalettised, &ImagePngLoad, 8},
      {"s.tif", kPalettised, &ImageTiffLoad, 8}, {"s.tga", kPalettised, &ImageTgaLoad, 24},
      {"s.bmp", kTrueColour, &ImageBmpLoad, 24}, {"s.png", kTrueColour, &ImagePngLoad, 24},
      {"s.tga", kTrueColour, &ImageTgaLoad, 24}, {"s.tif", kTrueColour, &ImageTiffLoad, 24},
  };
  for (const StillCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.paletteMode ? " 8-bit" : " 32-bit"));
    ScratchFolder folder;
    const std::string name = folder.Path(c.name);
    // The pitch must be the one the frames below are built with: 16 bytes for indices, 15 pixels
    // for true colour. Both exceed the width of 13, so fill values leaking into a row would show.
    OGFileHandle* h = Create(name, 2, c.paletteMode, 13, 7, c.paletteMode ? 16 : 15);
    ASSERT_NE(h, nullptr);
    // The frames are kept until after the close, when the files are compared with them.
    std::vector<Frame8> frames8;
    std::vector<Frame32> frames32;
    for (uint32_t f = 0; f < 2; ++f) {
      if (c.paletteMode) {
        frames8.push_back(MakeFrame8(13, 7, 16, f));
        OGFilePut(h, frames8.back().pixels.data(), frames8.back().palette.data());
      } else {
        frames32.push_back(MakeFrame32(13, 7, 15, f));
        OGFilePut(h, frames32.back().pixels.data(), nullptr);
      }
    }
    EXPECT_EQ(h->error, 0u);
    const uint64_t bytes = OGFileClose(h);
    // Splits off the last four characters, dot included, so that s.bmp gives s0.bmp and s1.bmp.
    // This holds only for three-letter extensions, which is what the table has.
    const std::string stem = name.substr(0, name.size() - 4), extension = name.substr(name.size() - 4);
    uint64_t onDisk = 0;
    for (uint32_t f = 0; f < 2; ++f) {
      const std::string still = stem + std::to_string(f) + extension;
      onDisk += ReadWholeFile(still).size();
      if (c.paletteMode) {
        EXPECT_TRUE(StillMatches8(still, c, frames8[f])) << still;
      } else {
        EXPECT_TRUE(StillMatches32(still, c, frames32[f])) << still;
      }
    }
    // For a series the close answers the sum of the sizes of its stills, not the size of the last
    // one.
    EXPECT_EQ(bytes, onDisk);
  }
}

TEST_F(OGFileTest, JpegQualityComesFromTheSettings) {
#ifndef _WIN32
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Copied into a string because the setenv below may invalidate the pointer getenv gave. An empty
  // optional records that the variable was not set, which is not the same as set to nothing.
  const std::optional<std::string> saved = xdg ? std::optional<std::string>(xdg) : std::nullopt;
  // Points the settings at the scratch folder, so the levels written below do not end up among the
  // user's own.
  setenv("XDG_CONFIG_HOME", scratch_.Path("xdg").c_str(), 1);
#endif
  std::vector<uint64_t> sizes;
  // A low level, the top one, one beyond the range, and null for no setting at all.
  const char* const levels[] = {"5", "100", "250", nullptr};
  for (const char* level : levels) {
    // Must come before the create, since the handle already carries its quality when the create
    // returns.
    ASSERT_TRUE(PlatProfileWriteString("ZEL Video Tools", "JPEGLevel", level));
    ScratchFolder folder;
    OGFileHandle* h = Create(folder.Path("q.jpg"), 1, kTrueColour, 64, 48, 64);
    ASSERT_NE(h, nullptr);
    const int32_t quality = h->jpegQuality;
    const Frame32 frame = MakeFrame32(64, 48, 64, 1);
    OGFilePut(h, frame.pixels.data(), nullptr);
    sizes.push_back(OGFileClose(h));
    // Expected qualities in the order of the levels: 5, 100, 100 (250 is capped) and 100 (the
    // default).
    EXPECT_EQ(quality, !level ? 100 : std::atoi(level) > 100 ? 100 : std::atoi(level)) << (level ? level : "unset");
  }
  EXPECT_LT(sizes[0], sizes[1]);
  // The same frame is written each time, so equal sizes show that 250 and unset really encode like
  // 100, beyond what the handle's field says.
  EXPECT_EQ(sizes[1], sizes[2]);
  EXPECT_EQ(sizes[1], sizes[3]);
#ifndef _WIN32
  // Puts the environment back for later tests in this process, removing the variable if it was not
  // there before.
  if (saved) setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
#endif
}

// ---------------------------------------------------------------- FLC

TEST_F(OGFileTest, FlcFramesAndPalettesReadBackExactly) {
  // An odd width: the writer's rows are 12 wide, the frames come at 16.
  const std::string name = scratch_.Path("anim");
  OGFileHandle* h = OGFileCreate(nullptr, name.c_str(), 4, 30000, 1001, 10, 5, 16, &Record,
                                 OGFileFlags::Overwrite, kPalettised);
  ASSERT_NE(h, nullptr);
  std::vector<Frame8> frames;
  for (uint32_t f = 0; f < 4; ++f) {
    // The repeat has the same pixels and the same palette. It must still count as a frame and read
    // back in its turn, though nothing changed.
    frames.push_back(MakeFrame8(10, 5, 16, f == 2 ? 1 : f));  // frame 2 repeats frame 1
    OGFilePut(h, frames.back().pixels.data(), frames.back().palette.data());
  }
  EXPECT_EQ(h->error, 0u);
  // The description keeps the name as the caller gave it, folder included, without the .flc that
  // the file on disk gets.
  EXPECT_EQ(std::string(h->description), name);
  const uint64_t bytes = OGFileClose(h);
  EXPECT_EQ(bytes, ReadWholeFile(name + ".flc").size());

  ZELFlicHandle* in = ZELFlicOpen((name + ".flc").c_str());
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->frames, 4u);
  // The 10 columns given become 12 in the file. Columns 10 and 11 must read back as 0, not as the
  // 0xEE that the frames hold beyond their width.
  EXPECT_EQ(in->width, 12u);
  EXPECT_EQ(in->height, 5u);
  // A frame lasts 1001/30000 s, or 33.3667 ms. In hundredths of a millisecond that is 3336.67, cut
  // to 3336 rather than rounded, and stored negative.
  EXPECT_EQ(in->period, -3336);
  // Reused from one frame to the next and not cleared, because an FLC frame may store only what
  // changed since the one before. The 5 rows of 12 fill 60 of its 96 bytes.
  std::vector<uint8_t> buffer(12 * 8);
  for (uint32_t f = 0; f < 4; ++f) {
    SCOPED_TRACE(f);
    ASSERT_NE(ZELFlicGetNext(in, buffer.data()), 0);
    for (uint32_t y = 0; y < 5; ++y)
      for (uint32_t x = 0; x < 12; ++x)
        ASSERT_EQ(buffer[y * 12 + x], x < 10 ? frames[f].Index(x, y) : 0) << x << "," << y;
    // Read after each ZELFlicGetNext, as the palette belongs to the frame just decoded and frames
    // 0, 1 and 3 each bring a different one.
    EXPECT_EQ(std::vector<uint8_t>(ZELFlicGetPalette(in), ZELFlicGetPalette(in) + 768), frames[f].palette);
  }
  ZELFlicClose(in);
}

// ---------------------------------------------------------------- failures

int32_t AnswerNo(const char*, const char*, int32_t) { return 0; }

// Like CoderCrash below, answers without setting a coder, so the create must give up on the answer
// alone.
OGFileChoice Cancel(void*, const uint8_t*, uint32_t, uint32_t, uint32_t, const char*, OGFileVideoCoder**) {
  return OGFileChoice::Cancelled;
}
OGFileChoice CoderCrash(void*, const uint8_t*, uint32_t, uint32_t, uint32_t, const char*, OGFileVideoCoder**) {
  return OGFileChoice::CoderCrashed;
}

// Each test plants old files, runs creates or writes that must fail, and ends with
// ExpectUntouched. The last test lets the write succeed and checks the exchange itself.
class OGFileKeepsTarget : public OGFileTest {
 protected:
  // Old targets with their own bytes.
  void Plant(const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
      // Length and fill both depend on the position: the first file is 100 bytes of 0x40, the
      // second 101 bytes of 0x41. Targets swapped with each other would be noticed, not only
      // damaged ones.
      const std::vector<uint8_t> bytes(100 + i, uint8_t(0x40 + i));
      WriteWholeFile(scratch_.Path(names[i]), bytes);
      planted_.push_back({names[i], bytes});
    }
  }
  void ExpectUntouched() {
    std::set<std::string> names;
    for (const auto& [name, bytes] : planted_) {
      EXPECT_EQ(ReadWholeFile(scratch_.Path(name)), bytes) << name;
      names.insert(name);
    }
    // The names must match exactly, so a target that vanished or a new file beside the old ones
    // fails as well.
    EXPECT_EQ(Listing(FolderOf(scratch_)), names);  // nothing temporary left
  }
  std::vector<std::pair<std::string, std::vector<uint8_t>>> planted_;
};

TEST_F(OGFileKeepsTarget, WhenTheOverwriteIsDeclined) {
  Plant({"clip.avi", "anim.flc", "shot0.bmp"});
  const ScopedSeam box(ZelSetMessageBoxForTest, &AnswerNo);
  // The name asked for need not be the file at risk: anim leads to anim.flc, and shot.bmp with two
  // frames leads to shot0.bmp. One existing member is enough to bring up the question.
  for (const char* name : {"clip.avi", "anim", "shot.bmp"}) {
    SCOPED_TRACE(name);
    Messages().clear();
    // Flags of 0 leave out Overwrite, so the question is asked and the seam above answers it.
    EXPECT_EQ(Create(scratch_.Path(name), 2, kPalettised, 13, 7, 16, 0), nullptr);
    ASSERT_EQ(Messages().size(), 1u);
    // A declined overwrite is told apart from an error by kind 3 and an empty text, where errors
    // have kind 2 and a sentence.
    EXPECT_EQ(Messages()[0].kind, 3);
    EXPECT_EQ(Messages()[0].text, "");
  }
  ExpectUntouched();
}

TEST_F(OGFileKeepsTarget, WhenTheCompressorChoiceIsCancelledOrCrashes) {
  Plant({"clip.avi"});
  {
    // Lives only to the end of this block, so the second chooser below replaces the fixture's and
    // not this one.
    const ScopedSeam chooser(OGFileSetChooserForTest, &Cancel);
    Messages().clear();
    EXPECT_EQ(Create(scratch_.Path("clip.avi"), 2, kTrueColour), nullptr);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, "Error creating the output AVI file.");
  }
  {
    const ScopedSeam chooser(OGFileSetChooserForTest, &CoderCrash);
    Messages().clear();
    EXPECT_EQ(Create(scratch_.Path("clip.avi"), 2, kPalettised), nullptr);
    // A crash is reported twice, first with its own explanation and then with the general message
    // that a cancelled choice also gives. The order is part of the check.
    ASSERT_EQ(Messages().size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this tests how the text
    // begins.
    EXPECT_EQ(Messages()[0].text.rfind("Windows crashed while creating the output AVI file.", 0), 0u);
    EXPECT_NE(Messages()[0].text.find("codec you chose"), std::string::npos);
    EXPECT_EQ(Messages()[1].text, "Error creating the output AVI file.");
  }
  ExpectUntouched();
}

TEST_F(OGFileKeepsTarget, WhenAWriteFailsHalfWay) {
  Plant({"clip.avi", "anim.flc", "shot0.bmp", "shot1.bmp"});
  for (const char* name : {"clip.avi", "anim.flc", "shot.bmp"}) {
    SCOPED_TRACE(name);
    // Frames larger than the file layer's buffer, so the failure shows
    // while they are written.
    OGFileHandle* h = Create(scratch_.Path(name), 4, kPalettised, 320, 240, 320);
    // The limit is set only after the create has succeeded, so the failure falls in the puts and
    // the close. An 8-bit frame is 76800 bytes and the limit 115200.
    ASSERT_NE(h, nullptr);
    // Room for about a frame and a half.
    InstallWriteLimit(320 * 240 * 3 / 2);
    // Goes on putting after the failure, as a caller that does not look at the error flag would.
    // The later puts must neither clear the flag nor touch a target.
    for (uint32_t f = 0; f < 4; ++f) {
      Frame8 frame = MakeFrame8(320, 240, 320, f * 40);
      // Noise that also shifts with the frame number keeps FLC from packing the frames small
      // enough to fit under the limit.
      for (size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = uint8_t((i + f * 7919u) * 2654435761u >> 13);  // noise
      OGFilePut(h, frame.pixels.data(), frame.palette.data());
    }
    EXPECT_EQ(h->error, 1u);
    EXPECT_EQ(OGFileClose(h), 0u);
    // Lifted before the next output is created, and only after the close has had to clean up with
    // the limit in force.
    RemoveWriteLimit();
  }
  // This covers shot0.bmp too: a series changes no member, even one that was already written whole
  // when a later one failed.
  ExpectUntouched();
}

TEST_F(OGFileKeepsTarget, UntilASuccessfulCloseReplacesIt) {
  Plant({"clip.avi"});
  OGFileHandle* h = Create(scratch_.Path("clip.avi"), 1, kTrueColour);
  ASSERT_NE(h, nullptr);
  const Frame32 frame = MakeFrame32(13, 7, 16, 0);
  OGFilePut(h, frame.pixels.data(), nullptr);
  // The new file is still the temporary one ...
  EXPECT_EQ(ReadWholeFile(scratch_.Path("clip.avi")), planted_[0].second);
  EXPECT_EQ(Listing(FolderOf(scratch_)), (std::set<std::string>{"clip.avi", "clip.avi.tmp"}));
  const uint64_t bytes = OGFileClose(h);
  const std::vector<uint8_t> written = ReadWholeFile(scratch_.Path("clip.avi"));
  EXPECT_EQ(bytes, written.size());  // ... and takes the target's place at the close
  // Makes sure the four bytes read next exist, and that there is more than the 12-byte header that
  // opens a RIFF file.
  ASSERT_GT(written.size(), 12u);
  EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "RIFF");
  EXPECT_EQ(Listing(FolderOf(scratch_)), std::set<std::string>{"clip.avi"});
}

}  // namespace
