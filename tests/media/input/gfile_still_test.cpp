// GFileOpen on still images, made by the kit's own writers: kind, kind
// text, size, depth and alpha of every format, the size limits, and the
// probe-order cases of animated GIFs and large JPEGs, and a damaged JPEG
// whose scan ends inside its blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/input/gfile.h"
#include "media/input/gfile_reader.h"
#include "media/input/gfile_test_seams.h"
#include "media/input/still_input.h"
#include "tests/media/formats/image_kit/image_kit_test_images.h"
#include "tests/media/input/gfile_fixtures.h"
#include "tests/support/gif_test_file.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/source_tree.h"

using namespace gfile_test;
using kit_test::OwnedImage;

namespace {

std::vector<std::string>& Trace() {
  static std::vector<std::string> steps;
  return steps;
}
void RecordStep(const char* step) { Trace().push_back(step); }

class GFileStill : public ::testing::Test {
 protected:
  void SetUp() override {
    Messages().clear();
    Trace().clear();
  }
  std::string Path(const std::string& name) const { return folder_.Path(name); }
  ScratchFolder folder_;
};

// A 32-bit TGA with 8 attribute bits (2x2, top-down).
std::vector<uint8_t> TgaWithAlpha() {
  kit_test::Bytes b;
  b.u8(0).u8(0).u8(2).le16(0).le16(0).u8(0).le16(0).le16(0).le16(2).le16(2).u8(32).u8(0x28);
  for (int i = 0; i < 4; ++i) b.u8(10 * i).u8(20).u8(30).u8(64 * i);
  return b.v;
}

TEST_F(GFileStill, EveryFormatWithItsFigures) {
  OwnedImage indexed(20, 10, 8), colour(21, 11, 24);
  kit_test::PaintIndexed(indexed, 40);
  kit_test::PaintColour(colour);
  ASSERT_EQ(ImageBmpSave(Path("i.bmp").c_str(), &indexed.d, 0), kImageOk);
  ASSERT_EQ(ImageBmpSave(Path("c.bmp").c_str(), &colour.d, 0), kImageOk);
  ASSERT_EQ(ImagePcxSave(Path("i.pcx").c_str(), &indexed.d), kImageOk);
  ASSERT_EQ(ImageTgaSave(Path("c.tga").c_str(), &colour.d, 1), kImageOk);
  WriteWholeFile(Path("a.tga"), TgaWithAlpha());
  ASSERT_EQ(ImageGifSave(Path("i.gif").c_str(), &indexed.d), kImageOk);
  ASSERT_EQ(ImageTiffSave(Path("c.tif").c_str(), &colour.d, 1), kImageOk);
  ASSERT_EQ(ImageJpegSave(Path("c.jpg").c_str(), &colour.d, 90), kImageOk);
  ASSERT_EQ(ImagePngSave(Path("c.png").c_str(), &colour.d, 0), kImageOk);
  ASSERT_EQ(ImageBmpSave(Path("bare.bmp").c_str(), &colour.d, 0), kImageOk);

  struct Case {
    const char* open;
    uint32_t kind;
    const char* text;
    uint32_t width, height, depth, alpha;
    const char* opened;
  };
  const Case cases[] = {
      {"i.bmp", kGFileBmp, "BMP still image", 20, 10, 8, 0, "i.bmp"},
      {"c.bmp", kGFileBmp, "BMP still image", 21, 11, 24, 0, "c.bmp"},
      {"bare", kGFileBmp, "BMP still image", 21, 11, 24, 0, "bare.bmp"},
      {"i.pcx", kGFilePcx, "PCX still image", 20, 10, 8, 0, "i.pcx"},
      {"c.tga", kGFileTga, "TGA still image", 21, 11, 24, 0, "c.tga"},
      {"a.tga", kGFileTga, "TGA still image", 2, 2, 24, 1, "a.tga"},
      {"i.gif", kGFileGif, "GIF still image", 20, 10, 8, 0, "i.gif"},
      {"c.tif", kGFileTiff, "TIF still image", 21, 11, 24, 0, "c.tif"},
      {"c.jpg", kGFileJpeg, "JPEG still image", 21, 11, 24, 0, "c.jpg"},
      {"c.png", kGFilePng, "PNG still image", 21, 11, 24, 0, "c.png"},
  };
  for (const Case& c : cases) {
    GFileHandle* h = OpenPlain(Path(c.open));
    ASSERT_NE(h, nullptr) << c.open;
    EXPECT_EQ(h->kind, c.kind) << c.open;
    EXPECT_STREQ(h->kindText, c.text) << c.open;
    EXPECT_EQ(h->sourceWidth, c.width) << c.open;
    EXPECT_EQ(h->sourceHeight, c.height) << c.open;
    EXPECT_EQ(h->sourceDepth, c.depth) << c.open;
    EXPECT_EQ(h->hasAlpha, c.alpha) << c.open;
    EXPECT_EQ(GFileStateOf<StillInput>(h)->alphaLoader != nullptr, c.alpha == 1) << c.open;
    EXPECT_NE(GFileStateOf<StillInput>(h)->loader, nullptr) << c.open;
    EXPECT_EQ(h->totalFrames, 1u) << c.open;
    EXPECT_EQ(h->sourceRateNum, 15u) << c.open;
    EXPECT_EQ(h->sourceRateDen, 1u) << c.open;
    EXPECT_EQ(std::string(h->name), Path(c.opened)) << c.open;
    GFileClose(h);
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(GFileStill, StillsPastTheLimitsAreNotTaken) {
  const ScopedSeam trace(GFileSetProbeTraceForTest, &RecordStep);
  OwnedImage wide(8193, 1, 8), pic(16, 16, 24), small(8, 8, 8);
  kit_test::PaintColour(pic);
  ASSERT_EQ(ImageBmpSave(Path("wide.bmp").c_str(), &wide.d, 0), kImageOk);
  ASSERT_EQ(ImageGifSave(Path("one.gif").c_str(), &small.d), kImageOk);
  WriteWholeFile(Path("anim.gif"), AnimatedGif(ReadWholeFile(Path("one.gif"))));
  ASSERT_EQ(ImageJpegSave(Path("big.jpg").c_str(), &pic.d, 90), kImageOk);
  std::vector<uint8_t> big = ReadWholeFile(Path("big.jpg"));
  big.resize(3500000, 0);  // bytes after the end of the picture
  WriteWholeFile(Path("big.jpg"), big);
  big.resize(3499999);
  WriteWholeFile(Path("nearly.jpg"), big);
  // The same picture marked as arithmetic-coded: a frame the loader does
  // not decode is not taken (it would deliver a black frame).
  ASSERT_EQ(ImageJpegSave(Path("arith.jpg").c_str(), &pic.d, 90), kImageOk);
  std::vector<uint8_t> coded = ReadWholeFile(Path("arith.jpg"));
  for (size_t i = 2; i + 1 < coded.size(); ++i)
    if (coded[i] == 0xFF && coded[i + 1] == 0xC0) {
      coded[i + 1] = 0xC9;
      break;
    }
  WriteWholeFile(Path("arith.jpg"), coded);

  const std::vector<std::string> beforeMovies = {"WAVE", "FLIC", "Plenker", "Vexo", "EXE", "RLA",
                                                 "BMP",  "PCX",  "TGA",     "GIF"};
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> all = beforeMovies;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  struct Case {
    const char* name;
    bool opens;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {"wide.bmp", false, with({"DirectShow", "AVI", "TIFF", "JPEG", "QuickTime", "PNG", "Sound", "RAWB"})},
      // An animation is not a GIF still: it goes on to the movie readers.
      {"anim.gif", false, with({"DirectShow", "AVI", "TIFF", "JPEG", "QuickTime", "PNG", "Sound", "RAWB"})},
      // A JPEG of 3,500,000 bytes or more is left to QuickTime.
      {"big.jpg", false, with({"TIFF", "JPEG", "QuickTime", "PNG", "Sound", "RAWB"})},
      {"nearly.jpg", true, with({"TIFF", "JPEG"})},
      {"arith.jpg", false, with({"TIFF", "JPEG", "QuickTime", "PNG", "Sound", "RAWB"})},
  };
  for (const Case& c : cases) {
    Trace().clear();
    Messages().clear();
    GFileHandle* h = OpenPlain(Path(c.name));
    EXPECT_EQ(h != nullptr, c.opens) << c.name;
    EXPECT_EQ(Trace(), c.steps) << c.name;
    if (!c.opens) {
      EXPECT_EQ(Messages().empty() ? std::string() : Messages().back().text, "Error opening: " + Path(c.name))
          << c.name;
    }
    GFileClose(h);
  }
}

// A JPEG the still-image fuzzer found: two symbols of its luma AC table
// changed, so its scan's data ends before its blocks do; the decoder would
// go on from bits it never loaded. The open refuses it with the reader's
// message, and nothing of it is decoded.
TEST_F(GFileStill, AJpegWhoseScanEndsInsideItsBlocksIsNotOpened) {
  const std::string path = Path("cut.jpg");
  WriteWholeFile(path, ReadWholeFile(SourceTreePath("fuzz/seeds/fuzz_still_images/cut_scan_long_codes.jpg")));
  GFileHandle* h = OpenPlain(path);
  if (h) GFileGet(h, 0, 0, 0, 100, 1.0f, 0);
  EXPECT_EQ(h, nullptr);
  ASSERT_FALSE(Messages().empty());
  EXPECT_EQ(Messages().back().text, "Error opening: " + path);
  GFileClose(h);
}

}  // namespace
