// The kit's writers against its readers: every lossless format and depth
// comes back pixel for pixel with its palette, loaded the way the media
// framework loads (into an image one pixel wider than the file); a cut file
// gives an error or the whole picture, never a wrong one.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/media/formats/image_kit/image_kit_test_images.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "util/zel_file.h"

using namespace kit_test;

namespace {

// Drives encode, info and load calls on painted images and compares what comes back with the
// source. The table of cases feeds several tests: each case picks a format, depth, writer option
// and colour count, and Encode paints a source of that depth and hands its bytes on to
// ExpectLoadsBack. The JPEG test is separate and measures closeness, because that format is lossy.
// Later tests use the calls that take file names, a limit on writing, and the allocation rules
// that the images rest on. Work rectangles are inclusive at both ends, which several expected
// sizes depend on.
struct RoundTrip {
  const char* name;
  ImageFormat format;
  int bits;
  int option;
  uint32_t colours;  // 8-bit images
};

const RoundTrip kLossless[] = {
    {"bmp8", ImageFormat::Bmp, 8, 0, 256},   {"bmp8rle", ImageFormat::Bmp, 8, 1, 200},
    {"bmp24", ImageFormat::Bmp, 24, 0, 0},   {"pcx8", ImageFormat::Pcx, 8, 0, 256},
    {"pcx24", ImageFormat::Pcx, 24, 0, 0},   {"tga8", ImageFormat::Tga, 8, 0, 100},
    {"tga8rle", ImageFormat::Tga, 8, 1, 256}, {"tga24", ImageFormat::Tga, 24, 0, 0},
    {"tga24rle", ImageFormat::Tga, 24, 1, 0}, {"tif8", ImageFormat::Tiff, 8, 0, 256},
    {"tif8packbits", ImageFormat::Tiff, 8, 1, 256}, {"tif24", ImageFormat::Tiff, 24, 0, 0},
    {"tif24packbits", ImageFormat::Tiff, 24, 1, 0}, {"gif8", ImageFormat::Gif, 8, 0, 256},
    {"gif8few", ImageFormat::Gif, 8, 0, 5},  {"png8", ImageFormat::Png, 8, 0, 256},
    {"png8best", ImageFormat::Png, 8, 9, 17}, {"png24", ImageFormat::Png, 24, 0, 0},
};

std::vector<uint8_t> Encode(const RoundTrip& c, uint32_t w, uint32_t h, OwnedImage& src) {
  if (c.bits == 8)
    PaintIndexed(src, c.colours);
  else
    PaintColour(src);
  std::vector<uint8_t> bytes;
  // EXPECT rather than ASSERT: the fatal kind returns without a value, so it cannot be used in a
  // function that returns the bytes.
  EXPECT_EQ(ImageKitEncodeMemory(c.format, &src.d, c.option, &bytes), kImageOk) << c.name;
  return bytes;
}

// Loads as the framework does and compares; the spare column must stay 0.
void ExpectLoadsBack(const RoundTrip& c, const std::vector<uint8_t>& bytes, OwnedImage& src, uint32_t w, uint32_t h) {
  ImageFileInfo info;
  // A fatal failure here leaves only this helper; the calling loop goes on with its next size.
  ASSERT_EQ(ImageKitInfoMemory(c.format, bytes.data(), bytes.size(), &info), kImageOk) << c.name;
  EXPECT_EQ(info.width, w) << c.name;
  EXPECT_EQ(info.height, h) << c.name;
  EXPECT_EQ(info.loadBits, uint32_t(c.bits)) << c.name;
  // With a width of 37 the image has columns 0 to 37, and column 37 is the spare one checked
  // below. A loader that wrote padding or ran past the row end would show up there.
  OwnedImage back(int(w) + 1, int(h), c.bits);
  ASSERT_EQ(ImageKitLoadMemory(c.format, bytes.data(), bytes.size(), &back.d, nullptr), kImageOk) << c.name;
  EXPECT_TRUE(SamePixels(&src.d, &back.d, w, h)) << c.name;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t b = 0; b < uint32_t(c.bits) / 8; ++b) ASSERT_EQ(back.Px(w, y)[b], 0) << c.name << " spare column";
  if (c.bits == 8) {
    // The count may grow on the way: GIF table sizes are powers of two, so five colours need a
    // table of at least 8. Only the entries the source uses are then compared.
    EXPECT_GE(back.d.colourCount, c.colours) << c.name;
    EXPECT_TRUE(SamePalette(&src.d, &back.d, c.colours)) << c.name;
  }
}

}  // namespace

TEST(ImageKitRoundTrip, LosslessFormatsGiveBackPixelsAndPalette) {
  // 37 pixels of 24 bits make 111 bytes, which BMP pads to 112. A side of 300 needs both bytes of
  // a 16-bit size field. At width 300 the indexed pattern also changes at each pixel from x = 151
  // to 299, which is 149 pixels, more than the 128 one TGA packet can hold.
  const uint32_t sizes[][2] = {{37, 23}, {1, 1}, {2, 300}, {300, 2}};
  for (const RoundTrip& c : kLossless) {
    for (const auto& s : sizes) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(s[0]) + "x" + std::to_string(s[1]));
      OwnedImage src(static_cast<int>(s[0]), static_cast<int>(s[1]), c.bits);
      std::vector<uint8_t> bytes = Encode(c, s[0], s[1], src);
      ExpectLoadsBack(c, bytes, src, s[0], s[1]);
    }
  }
}

TEST(ImageKitRoundTrip, NoisyPicturesFillTheCodeTables) {
  // Random pixels: the LZW tables fill and restart, the run-length coders
  // take their literal paths.
  uint32_t seed = 12345;
  // The product wraps at 32 bits by design. The upper 16 bits are returned because the low bits of
  // such a generator repeat after very few steps.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (const RoundTrip& c : kLossless) {
    SCOPED_TRACE(c.name);
    // 97 x 61 is 5917 pixels. GIF codes stop at 12 bits, and with 256 random colours nearly each
    // pixel adds a table entry, so the 4096 codes run out before the picture ends.
    OwnedImage src(97, 61, c.bits);
    PaintIndexed(src, 256);
    // Painting set the count to 256; the case's own count goes back in, and the indices drawn
    // below stay under it.
    src.d.colourCount = c.bits == 8 ? c.colours : 0;
    // The inner loop counts bytes, not pixels: 97 per row at 8 bits, 291 at 24.
    for (uint32_t y = 0; y < 61; ++y)
      for (uint32_t x = 0; x < 97 * uint32_t(c.bits) / 8; ++x)
        src.Px(0, y)[x] = uint8_t(c.bits == 8 ? next() % c.colours : next());
    std::vector<uint8_t> bytes;
    ASSERT_EQ(ImageKitEncodeMemory(c.format, &src.d, c.option, &bytes), kImageOk);
    OwnedImage back(97, 61, c.bits);
    ASSERT_EQ(ImageKitLoadMemory(c.format, bytes.data(), bytes.size(), &back.d, nullptr), kImageOk);
    EXPECT_TRUE(SamePixels(&src.d, &back.d, 97, 61));
  }
}

TEST(ImageKitRoundTrip, WritersTakeOnlyTheWorkRectangle) {
  for (const RoundTrip& c : kLossless) {
    SCOPED_TRACE(c.name);
    OwnedImage whole(40, 30, c.bits);
    // Called for the painting alone; the returned bytes of the whole image are dropped.
    Encode(c, 40, 30, whole);
    // Both ends count: columns 5 to 24 are 20 pixels and rows 4 to 19 are 16, hence the 20 x 16
    // image below. File pixel (0, 0) must be image pixel (5, 4).
    whole.d.workLeft = 5;
    whole.d.workTop = 4;
    whole.d.workRight = 24;
    whole.d.workBottom = 19;
    std::vector<uint8_t> bytes;
    ASSERT_EQ(ImageKitEncodeMemory(c.format, &whole.d, c.option, &bytes), kImageOk);
    OwnedImage back(20, 16, c.bits);
    ASSERT_EQ(ImageKitLoadMemory(c.format, bytes.data(), bytes.size(), &back.d, nullptr), kImageOk);
    for (uint32_t y = 0; y < 16; ++y)
      ASSERT_EQ(std::memcmp(back.Px(0, y), whole.Px(5, 4 + y), 20 * size_t(c.bits) / 8), 0) << "row " << y;
  }
}

TEST(ImageKitRoundTrip, LoaderFillsOnlyTheWorkRectangleAndClipsTheRest) {
  OwnedImage src(30, 20, 24);
  PaintColour(src);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(ImageKitEncodeMemory(ImageFormat::Png, &src.d, 0, &bytes), kImageOk);
  OwnedImage dst(16, 12, 24);
  // Right and bottom keep the values allocimage gave, 15 and 11, so the window is 13 x 10. File
  // pixel (12, 9) is the last to land, at (15, 11); the rest of the 30 x 20 picture is clipped.
  dst.d.workLeft = 3;
  dst.d.workTop = 2;
  ASSERT_EQ(ImageKitLoadMemory(ImageFormat::Png, bytes.data(), bytes.size(), &dst.d, nullptr), kImageOk);
  for (uint32_t y = 0; y < 12; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      // Two tests are enough, since the window reaches the right and bottom edges of the image.
      bool inside = x >= 3 && y >= 2;
      const uint8_t* want = inside ? src.Px(x - 3, y - 2) : nullptr;
      const uint8_t* got = dst.Px(x, y);
      for (int b = 0; b < 3; ++b) ASSERT_EQ(got[b], inside ? want[b] : 0) << x << "," << y;
    }
}

TEST(ImageKitRoundTrip, CutFilesGiveAnErrorOrTheWholePicture) {
  for (const RoundTrip& c : kLossless) {
    SCOPED_TRACE(c.name);
    OwnedImage src(13, 9, c.bits);
    std::vector<uint8_t> bytes = Encode(c, 13, 9, src);
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      // A fresh image for each cut, so that pixels from an earlier successful load cannot pass for
      // this one's.
      OwnedImage back(13, 9, c.bits);
      int r = ImageKitLoadMemory(c.format, bytes.data(), cut, &back.d, nullptr);
      if (r == kImageOk) {
        ASSERT_TRUE(SamePixels(&src.d, &back.d, 13, 9)) << "cut at " << cut << " of " << bytes.size();
        // PCX keeps its 256-colour palette at the end of the file, so a cut could leave the pixels
        // right and the colours wrong.
        if (c.bits == 8) {
          ASSERT_TRUE(SamePalette(&src.d, &back.d, c.colours)) << "cut at " << cut;
        }
      }
      ImageFileInfo info;
      ImageKitInfoMemory(c.format, bytes.data(), cut, &info);  // must not crash either
    }
  }
}

TEST(ImageKitRoundTrip, JpegComesBackCloseAndGreyStaysOneComponent) {
  OwnedImage src(48, 32, 24);
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 48; ++x) {
      uint8_t* p = src.Px(x, y);
      // The ramps reach only 188 and 186, so they never wrap. PaintColour's do, and such sharp
      // steps would raise the error of a lossy format.
      p[0] = uint8_t(x * 4);
      p[1] = uint8_t(y * 6);
      p[2] = uint8_t(128);
    }
  std::vector<uint8_t> bytes;
  ASSERT_EQ(ImageKitEncodeMemory(ImageFormat::Jpeg, &src.d, 95, &bytes), kImageOk);
  ImageFileInfo info;
  ASSERT_EQ(ImageKitInfoMemory(ImageFormat::Jpeg, bytes.data(), bytes.size(), &info), kImageOk);
  EXPECT_EQ(info.width, 48u);
  EXPECT_EQ(info.height, 32u);
  EXPECT_EQ(info.jpegComponents, 3u);
  EXPECT_EQ(info.jpegHasFrame, 1u);
  EXPECT_EQ(info.loadBits, 24u);
  OwnedImage back(49, 32, 24);
  ASSERT_EQ(ImageKitLoadMemory(ImageFormat::Jpeg, bytes.data(), bytes.size(), &back.d, nullptr), kImageOk);
  double error = 0;
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 48; ++x)
      for (int b = 0; b < 3; ++b) error += std::abs(int(src.Px(x, y)[b]) - int(back.Px(x, y)[b]));
  // The mean over 4608 channel values, so the total may reach just under 13824; one badly wrong
  // pixel could still pass.
  EXPECT_LT(error / (48 * 32 * 3), 3.0);

  // 8-bit images go through their table: a grey one comes back with equal
  // channels (the encoder always writes three components).
  OwnedImage grey(16, 16, 8);  // allocimage gives the grey ramp and flag
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) *grey.Px(x, y) = uint8_t(x * 16);
  ASSERT_EQ(ImageKitEncodeMemory(ImageFormat::Jpeg, &grey.d, 90, &bytes), kImageOk);
  ASSERT_EQ(ImageKitInfoMemory(ImageFormat::Jpeg, bytes.data(), bytes.size(), &info), kImageOk);
  OwnedImage greyBack(17, 16, 24);
  ASSERT_EQ(ImageKitLoadMemory(ImageFormat::Jpeg, bytes.data(), bytes.size(), &greyBack.d, nullptr), kImageOk);
  // Column 8 holds index 8 * 16 = 128, and the grey ramp maps that to 128. Blue and red are both
  // checked to show the channels agree.
  EXPECT_NEAR(greyBack.Px(8, 3)[0], 128, 6);
  EXPECT_NEAR(greyBack.Px(8, 3)[2], 128, 6);

  OwnedImage indexed(16, 16, 8);
  PaintIndexed(indexed, 16);
  ASSERT_EQ(ImageKitEncodeMemory(ImageFormat::Jpeg, &indexed.d, 90, &bytes), kImageOk);
  ASSERT_EQ(ImageKitInfoMemory(ImageFormat::Jpeg, bytes.data(), bytes.size(), &info), kImageOk);
  EXPECT_EQ(info.jpegComponents, 3u);
}

TEST(ImageKitRoundTrip, WritersRefuseWhatTheyCannotWrite) {
  OwnedImage colour(8, 8, 24);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(ImageKitEncodeMemory(ImageFormat::Gif, &colour.d, 0, &bytes), kImageErrBits);
  EXPECT_EQ(ImageKitEncodeMemory(ImageFormat::Jpeg, &colour.d, 0, &bytes), kImageErrArgument);
  EXPECT_EQ(ImageKitEncodeMemory(ImageFormat::Jpeg, &colour.d, 101, &bytes), kImageErrArgument);
  // 9 is accepted in the table of cases, so 10 is the first value refused.
  EXPECT_EQ(ImageKitEncodeMemory(ImageFormat::Png, &colour.d, 10, &bytes), kImageErrArgument);
  EXPECT_EQ(ImageKitEncodeMemory(ImageFormat::Bmp, &colour.d, 2, &bytes), kImageErrArgument);
  ImageDescriptor empty{};
  EXPECT_EQ(ImageKitEncodeMemory(ImageFormat::Bmp, &empty, 0, &bytes), kImageErrArgument);
  // The edge is inclusive, so 7 is the last valid value for a width of 8. This comes last because
  // it spoils the image for further calls.
  colour.d.workRight = 8;  // one past the image
  EXPECT_EQ(ImageKitEncodeMemory(ImageFormat::Bmp, &colour.d, 0, &bytes), kImageErrArgument);
}

TEST(ImageKitFiles, CallsByNameWriteReadAndReportMissingFiles) {
  ScratchFolder dir;
  OwnedImage src(21, 11, 8);
  PaintIndexed(src, 64);
  struct {
    const char* file;
    // Lambdas without captures convert to this plain pointer; they fix the option for the writers
    // that take one.
    int (*save)(const char*, const ImageDescriptor*);
    int (*info)(const char*, ImageFileInfo*);
    ImageLoadRoutine load;
  } const cases[] = {
      {"a.bmp", [](const char* n, const ImageDescriptor* i) { return ImageBmpSave(n, i, 0); }, ImageBmpInfo, ImageBmpLoad},
      {"a.pcx", ImagePcxSave, ImagePcxInfo, ImagePcxLoad},
      {"a.tga", [](const char* n, const ImageDescriptor* i) { return ImageTgaSave(n, i, 1); }, ImageTgaInfo, ImageTgaLoad},
      {"a.gif", ImageGifSave, ImageGifInfo, ImageGifLoad},
      {"a.tif", [](const char* n, const ImageDescriptor* i) { return ImageTiffSave(n, i, 1); }, ImageTiffInfo,
       ImageTiffLoad},
      {"a.png", [](const char* n, const ImageDescriptor* i) { return ImagePngSave(n, i, 0); }, ImagePngInfo, ImagePngLoad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = dir.Path(c.file);
    ASSERT_EQ(c.save(path.c_str(), &src.d), kImageOk);
    ImageFileInfo info;
    ASSERT_EQ(c.info(path.c_str(), &info), kImageOk);
    EXPECT_EQ(info.width, 21u);
    EXPECT_EQ(info.loadBits, 8u);
    OwnedImage back(22, 11, 8);
    ASSERT_EQ(c.load(path.c_str(), &back.d), kImageOk);
    EXPECT_TRUE(SamePixels(&src.d, &back.d, 21, 11));
    std::string missing = dir.Path("missing.img");
    EXPECT_EQ(c.info(missing.c_str(), &info), kImageErrOpen);
    EXPECT_EQ(c.load(missing.c_str(), &back.d), kImageErrOpen);
    // Another format's file is not taken.
    EXPECT_NE(c.info(dir.Path(std::string(c.file) == "a.png" ? "a.gif" : "a.png").c_str(), &info), kImageOk);
  }
  // JPEG stays out of the table: its pixels do not come back exactly, and this 8-bit source is
  // written with three components, so it loads only into a 24-bit image.
  std::string jpg = dir.Path("a.jpg");
  ASSERT_EQ(ImageJpegSave(jpg.c_str(), &src.d, 80), kImageOk);
  ImageFileInfo info;
  ASSERT_EQ(ImageJpegInfo(jpg.c_str(), &info), kImageOk);
  OwnedImage back(22, 11, 24);
  EXPECT_EQ(ImageJpegLoad(jpg.c_str(), &back.d), kImageOk);
  OwnedImage wrongDepth(22, 11, 8);
  EXPECT_EQ(ImageJpegLoad(jpg.c_str(), &wrongDepth.d), kImageErrBits);
}

TEST(ImageKitFiles, AWriteThatFallsShortLeavesNoFile) {
  ScratchFolder dir;
  OwnedImage src(64, 64, 24);
  PaintColour(src);
  std::string path = dir.Path("short.bmp");
  // The pixels alone take 64 * 64 * 3 = 12288 bytes, far beyond the limit.
  InstallWriteLimit(100);
  int r = ImageBmpSave(path.c_str(), &src.d, 0);
  // Lifted before the checks, so that no later write runs under it, whatever the result.
  RemoveWriteLimit();
  EXPECT_EQ(r, kImageErrWrite);
  EXPECT_EQ(ZELFileOpen(0, path.c_str(), kZELFileOpenRead), nullptr);
}

TEST(ImageKitImages, AllocimageChecksItsArgumentsAndFreeimageEmpties) {
  ImageDescriptor d;
  EXPECT_EQ(allocimage(&d, 0, 5, 8), kImageErrArgument);
  // A refused call must still leave pixels null: OwnedImage calls freeimage even when its
  // allocation failed.
  EXPECT_EQ(d.pixels, nullptr);
  EXPECT_EQ(allocimage(&d, 5, 5, 16), kImageErrBits);
  EXPECT_EQ(allocimage(&d, int32_t(kImageMaxSide) + 1, 5, 24), kImageErrTooLarge);
  EXPECT_EQ(allocimage(&d, 5, -1, 24), kImageErrArgument);
  ASSERT_EQ(allocimage(&d, 5, 3, 24), kImageOk);
  // 5 pixels of 3 bytes are 15, rounded up to a multiple of 4; three such rows make the 48 below.
  EXPECT_EQ(d.pitch, 16u);
  EXPECT_EQ(d.header->sizeImage, 48u);
  EXPECT_EQ(d.header->bitCount, 24);
  EXPECT_EQ(d.workRight, 4u);
  EXPECT_EQ(d.workBottom, 2u);
  // Bottom-up: the top row is the last in memory.
  EXPECT_EQ(ImageRowFromTop(&d, 0), d.pixels + 2 * 16);
  freeimage(&d);
  EXPECT_EQ(d.pixels, nullptr);
  // Freeing twice must do no harm.
  freeimage(&d);
  ASSERT_EQ(allocimage(&d, 3, 3, 8), kImageOk);
  EXPECT_EQ(d.colourCount, 256u);
  EXPECT_EQ(d.palette[200].red, 200);
  // The palette follows the 40-byte header directly, as in a Windows bitmap in memory.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(d.palette), reinterpret_cast<uint8_t*>(d.header) + 40);
  freeimage(&d);
  EXPECT_EQ(ImageKitInit(), 1);
}
