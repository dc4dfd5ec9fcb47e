// The RLA reader: output sizes and where each channel lands, the order of
// the rows, the refusals at open, and damaged tables and planes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "media/formats/rla/rla_reader.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/rla_test_writer.h"

namespace {

using Plane = std::vector<uint8_t>;

// An image whose colour planes carry their position: red = x, green = row
// in file order, blue = 200, matte = 100 + x.
RlaTestImage ColourImage(uint32_t width, uint32_t height, const std::string& program) {
  RlaTestImage image;
  // The bounds are inclusive, so a width of 4 gives a right edge of 3. The top edge set next lies
  // above a bottom of 0, which makes the first row in the file the lowest one in the picture.
  image.right = int16_t(width - 1);
  image.top = int16_t(height - 1);
  image.program = program;
  for (uint32_t r = 0; r < height; ++r) {
    // Values are cut to a byte, so in images wider or higher than 256 red and green start again
    // from 0.
    Plane red(width), green(width, uint8_t(r)), blue(width, 200), matte(width);
    for (uint32_t x = 0; x < width; ++x) {
      red[x] = uint8_t(x);
      matte[x] = uint8_t(100 + x);
    }
    // The order planes have in the file. Tests that add channels append their planes after the
    // matte.
    image.rows.push_back({red, green, blue, matte});
  }
  return image;
}

// A decoded picture with its images side by side. Pixels stay empty when the open was refused, so
// check opened before asking for a byte.
struct Decoded {
  bool opened = false;
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint8_t Byte(uint32_t image, uint32_t imageWidth, uint32_t x, uint32_t y, uint32_t byte) const {
    // Rows are as long as the whole output, while images are stepped by the width of one. With two
    // images of 6, image 1, x 2, y 1 is element 12 + 6 + 2 = 20. Bytes 0 to 3 are red, green, blue
    // and matte.
    return uint8_t(pixels[size_t(y) * width + image * imageWidth + x] >> (8 * byte));
  }
};

// The count of live blocks is taken when the fixture is built and compared in TearDown, so a
// handle that is not closed, or a refused open that keeps memory, fails the test.
class RlaReader : public ::testing::Test {
 protected:
  Decoded Decode(const std::vector<uint8_t>& bytes) {
    const std::string path = folder_.Path("image.rla");
    WriteWholeFile(path, bytes);
    Decoded d;
    RLAHandle h = RLAOpen(path.c_str());
    if (!h) return d;
    d.opened = true;
    d.width = h->outputWidth;
    d.height = h->height;
    // A filler that is not black, so pixels the decoder leaves unwritten do not pass for cleared
    // ones.
    d.pixels.assign(size_t(d.width) * d.height, 0xDEADBEEF);
    RLADecodeFrame(d.pixels.data(), int32_t(d.width * 4), h);
    RLAClose(h);
    return d;
  }
  void TearDown() override { EXPECT_EQ(MemGetStats().liveBlocks, live_); }

  ScratchFolder folder_;
  uint64_t live_ = MemGetStats().liveBlocks;
};

TEST_F(RlaReader, ExtraChannelsAddImagesToTheRight) {
  // Z adds one image and U two, while N brings the output to four. Only capital letters inside the
  // brackets count: "Z (E)" stays at one image, and the small z in "x(zZ)" adds nothing. E has a
  // plane in the file but no image of its own.
  struct Case {
    const char* program;
    uint32_t planes;  // extra byte planes per scanline
    uint32_t images;
    uint32_t width, height;
  } cases[] = {
      {"", 0, 1, 640, 480},      {"(Z)", 4, 2, 640, 480},   {"(U)", 8, 3, 64, 9},  {"(ZU)", 12, 4, 64, 9},
      {"(N)", 4, 4, 64, 9},      {"(NZU)", 16, 4, 64, 9},   {"Z (E)", 1, 1, 64, 9}, {"x(zZ)", 4, 2, 64, 9},
  };
  for (const Case& c : cases) {
    RlaTestImage image = ColourImage(c.width, c.height, c.program);
    for (auto& row : image.rows) row.insert(row.end(), c.planes, Plane(c.width, 0));
    const Decoded d = Decode(MakeRla(image));
    ASSERT_TRUE(d.opened) << c.program;
    EXPECT_EQ(d.width, c.width * c.images) << c.program;
    EXPECT_EQ(d.height, c.height) << c.program;
    // The colour image is whole in every case.
    const uint32_t right = c.width - 1, bottom = c.height - 1;
    EXPECT_EQ(d.Byte(0, c.width, right, bottom, 0), right & 0xFF) << c.program;
    // The last row of the file lands at the top, so its number is read at y 0: 479 & 0xFF is 223
    // for the tall images.
    EXPECT_EQ(d.Byte(0, c.width, right, 0, 1), bottom & 0xFF) << c.program;
    EXPECT_EQ(d.Byte(0, c.width, 7, 0, 3), 107) << c.program;
  }
}

TEST_F(RlaReader, EachChannelLandsInItsImageAndByte) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Depth 0 to -1000 maps to 0 to 255, rounded and held at both ends: -500 gives 127.5 and so 128,
  // -2000 stays at 255, and positive depth or NaN gives 0.
  const std::vector<float> depth = {0.0f, 5.0f, -500.0f, -1000.0f, -2000.0f, nan};
  // Texture coordinates map 0 to 1 onto 0 to 255 with the same rounding and limits: 0.25 is 63.75
  // and gives 64, 0.002 gives 1.
  const std::vector<float> u = {0.5f, 1.5f, -0.2f, 0.0f, 1.0f, nan};
  const std::vector<float> v = {0.25f, 0.0f, 2.0f, 0.999f, 0.002f, 0.1f};
  // Three fields of ten bits, of which the top eight are expected in the output: 0xAB, 0xCD and
  // 0xEF. The bits set at both ends of the word must not show up anywhere.
  const uint32_t normal = 0xABu << 22 | 0xCDu << 12 | 0xEFu << 2 | 3u << 30 | 0x3u;
  const uint8_t zGrey[] = {0, 0, 128, 255, 255, 0};
  const uint8_t uGrey[] = {128, 255, 0, 0, 255, 0};
  const uint8_t vGrey[] = {64, 0, 255, 255, 1, 26};
  const uint32_t w = 6;

  struct Case {
    const char* program;
    // Index of the image that holds each channel, or 0 for none, which works because image 0 is
    // the colour image. V comes before U here although U's planes come first in the file.
    uint32_t zImage, vImage, uImage, images;
    bool normals;
  } cases[] = {
      {"(Z)", 1, 0, 0, 2, false},
      {"(U)", 0, 1, 2, 3, false},
      {"(ZEU)", 1, 2, 3, 4, false},
      {"(ZEUN)", 1, 2, 3, 4, true},
      {"(NOC)", 0, 0, 0, 4, true},
  };
  for (const Case& c : cases) {
    RlaTestImage image = ColourImage(w, 2, c.program);
    for (auto& row : image.rows) {
      // Planes in channel order: Z, E, O, U, N, then C.
      const std::string letters(c.program);
      auto floats = [](const std::vector<float>& values) {
        std::vector<uint32_t> bits;
        for (float f : values) bits.push_back(RlaFloatBits(f));
        return RlaWordPlanes(bits);
      };
      auto add = [&row](const std::vector<Plane>& planes) { row.insert(row.end(), planes.begin(), planes.end()); };
      if (letters.find('Z') != std::string::npos) add(floats(depth));
      // E, O and C are not shown but take up planes. A reader that did not step over them would
      // take the later channels from the wrong planes.
      if (letters.find('E') != std::string::npos) add({Plane(w, 0x11)});
      if (letters.find('O') != std::string::npos) add({Plane(w, 0x22), Plane(w, 0x23)});
      if (letters.find('U') != std::string::npos) {
        add(floats(u));
        add(floats(v));
      }
      if (letters.find('N') != std::string::npos) add(RlaWordPlanes(std::vector<uint32_t>(w, normal)));
      if (letters.find('C') != std::string::npos) add({Plane(w, 0x33)});
    }
    const Decoded d = Decode(MakeRla(image));
    ASSERT_TRUE(d.opened) << c.program;
    ASSERT_EQ(d.width, w * c.images) << c.program;
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        SCOPED_TRACE(testing::Message() << c.program << " x " << x << " y " << y);
        EXPECT_EQ(d.Byte(0, w, x, y, 0), x);
        EXPECT_EQ(d.Byte(0, w, x, y, 3), 100 + x);
        for (uint32_t image = 1; image < c.images; ++image) {
          uint8_t top = 0;
          if (image == c.zImage) top = zGrey[x];
          if (image == c.vImage) top = vGrey[x];
          if (image == c.uImage) top = uGrey[x];
          EXPECT_EQ(d.Byte(image, w, x, y, 3), top) << "image " << image;
          // The normal's three parts fill the lower three bytes as grey, one part to an image, and
          // leave the top byte to depth or texture.
          const uint8_t grey = c.normals ? uint8_t(image == 1 ? 0xAB : image == 2 ? 0xCD : 0xEF) : 0;
          for (uint32_t b = 0; b < 3; ++b) EXPECT_EQ(d.Byte(image, w, x, y, b), grey) << "image " << image;
        }
      }
  }
}

TEST_F(RlaReader, RowsAreReversedOnlyWhenBottomIsBelowTop) {
  RlaTestImage image = ColourImage(4, 3, "");
  const Decoded upward = Decode(MakeRla(image));  // bottom 0, top 2: the file starts at the bottom
  ASSERT_TRUE(upward.opened);
  // Only the edges are exchanged. The stored rows stay as they were, so any difference in the
  // output comes from the header.
  std::swap(image.bottom, image.top);
  const Decoded downward = Decode(MakeRla(image));
  ASSERT_TRUE(downward.opened);
  for (uint32_t y = 0; y < 3; ++y) {
    EXPECT_EQ(upward.Byte(0, 4, 1, y, 1), 2 - y);
    EXPECT_EQ(downward.Byte(0, 4, 1, y, 1), y);
  }
}

TEST_F(RlaReader, WithoutMatteByteThreeStaysZeroAndPitchIsHonoured) {
  RlaTestImage image = ColourImage(5, 2, "");
  image.mattes = 0;
  // The plane has to go together with the header's count, or the rows would hold one plane more
  // than announced.
  for (auto& row : image.rows) row.pop_back();
  const std::string path = folder_.Path("nomatte.rla");
  WriteWholeFile(path, MakeRla(image));
  RLAHandle h = RLAOpen(path.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->matte, 0u);
  // A bottom-up buffer: the pitch is negative, rows run from the end.
  std::vector<uint32_t> pixels(8 * 2, 0xDEADBEEF);
  // Starts at the second row of 8 pixels and steps back 32 bytes, so the top output row is in
  // elements 8 to 12 and the lower one in 0 to 4.
  RLADecodeFrame(pixels.data() + 8, -32, h);
  RLAClose(h);
  EXPECT_EQ(pixels[8 + 3], 0x00C80103u);  // top row: blue 200, green 1 (file row 1), red 3
  EXPECT_EQ(pixels[0 + 4], 0x00C80004u);
  EXPECT_EQ(pixels[8 + 5], 0xDEADBEEFu);  // past the output width: untouched
}

TEST_F(RlaReader, RefusesWhatItCannotRead) {
  // Each change spoils one property of a small image that otherwise opens. The edges are
  // inclusive, so -1 to 4095 is 4097 wide.
  struct Case {
    const char* what;
    void (*change)(RlaTestImage&);
  } cases[] = {
      {"revision 0", [](RlaTestImage& i) { i.revision = 0; }},
      {"two colour channels", [](RlaTestImage& i) { i.colourChannels = 2; }},
      {"16-bit colour", [](RlaTestImage& i) { i.colourBits = 16; }},
      {"16-bit matte", [](RlaTestImage& i) { i.matteBits = 16; }},
      {"4097 wide", [](RlaTestImage& i) { i.left = -1; i.right = 4095; }},
      {"4097 high", [](RlaTestImage& i) { i.bottom = 4096; i.top = 0; }},
  };
  for (const Case& c : cases) {
    RlaTestImage image = ColourImage(4, 2, "");
    c.change(image);
    EXPECT_FALSE(Decode(MakeRla(image)).opened) << c.what;
  }
  RlaTestImage good = ColourImage(4, 2, "");
  good.revision = 0xFFFD;
  EXPECT_TRUE(Decode(MakeRla(good)).opened);
  // Exactly 4096, the largest width that is taken.
  RlaTestImage wide = ColourImage(4096, 1, "");
  EXPECT_TRUE(Decode(MakeRla(wide)).opened);

  // Shorter than header and table: 740 + 4 x 2 bytes are needed.
  std::vector<uint8_t> bytes = MakeRla(ColourImage(4, 2, ""));
  // One byte short of the 748 needed, so the table's last entry is cut.
  bytes.resize(740 + 7);
  EXPECT_FALSE(Decode(bytes).opened);
  bytes.resize(500);
  EXPECT_FALSE(Decode(bytes).opened);
  EXPECT_EQ(RLAOpen(folder_.Path("missing.rla").c_str()), nullptr);
}

// Writes the most significant byte first, as the offset table stores it: 12 becomes 0, 0, 0, 12.
// The four bytes must already exist, since nothing is appended.
void PutBig32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) bytes[at + size_t(k)] = uint8_t(v >> (24 - 8 * k));
}

TEST_F(RlaReader, RowsWithOffsetsOutOfRangeStayBlack) {
  // Rows in file order 0..3; bottom 0 < top 3, so output row y is file row 3 - y.
  std::vector<uint8_t> bytes = MakeRla(ColourImage(4, 4, ""));
  // The table follows the 740 header bytes with one four-byte entry per file row, so this is the
  // entry of file row 1.
  PutBig32(bytes, 740 + 4 * 1, 12);                        // inside the header
  PutBig32(bytes, 740 + 4 * 2, uint32_t(bytes.size()));    // at the end
  PutBig32(bytes, 740 + 4 * 3, 0xFFFFFFF0u);               // far past it
  const Decoded d = Decode(bytes);
  ASSERT_TRUE(d.opened);
  for (uint32_t x = 0; x < 4; ++x) {
    EXPECT_EQ(d.pixels[3 * 4 + x], (100 + x) << 24 | 0xC8u << 16 | x) << x;  // file row 0 intact
    // Output rows 0 to 2 are file rows 3 to 1. Zero here means the decoder cleared them, as Decode
    // had filled the buffer with another value.
    for (uint32_t y = 0; y < 3; ++y) EXPECT_EQ(d.pixels[y * 4 + x], 0u) << x << "," << y;
  }
}

TEST_F(RlaReader, PlanesStopAtTheWidthAndAtTheEndOfTheData) {
  const uint32_t w = 5;
  RlaTestImage image = ColourImage(w, 1, "");
  std::vector<uint8_t> bytes = MakeRla(image);
  // The first two bytes give the plane's length, 7. Then 127 repeats the 9 for 128 pixels, and
  // 0x80 opens a literal of 128 with only four bytes behind it.
  std::vector<uint8_t> red = {0, 7, 127, 9, 0x80, 1, 2, 3, 4};  // a run of 128, then a literal past the width
  // Rebuild the scanline: red announces more pixels than the width.
  bytes.resize(744);
  // Placed directly after the header and the table's single entry, at byte 744. Green must be
  // found by red's announced length, not by where decoding stopped at the width.
  bytes.insert(bytes.end(), red.begin(), red.end());
  for (const Plane& p : std::vector<Plane>{Plane(w, 7), Plane(w, 8)}) {
    const std::vector<uint8_t> coded = EncodeRlaPlane(p);
    bytes.insert(bytes.end(), coded.begin(), coded.end());
  }
  // The matte plane announces 60000 bytes, but holds three.
  const std::vector<uint8_t> matte = {0xEA, 0x60, 0xFD, 0x41, 0x42};
  bytes.insert(bytes.end(), matte.begin(), matte.end());
  const Decoded d = Decode(bytes);
  ASSERT_TRUE(d.opened);
  // Red is 9 throughout, cut at the width. The matte's 0xFD asks for three literal bytes but the
  // data ends after 0x41 and 0x42, so the remaining pixels keep a matte of 0.
  const uint32_t expected[] = {0x41080709u, 0x42080709u, 0x00080709u, 0x00080709u, 0x00080709u};
  for (uint32_t x = 0; x < w; ++x) EXPECT_EQ(d.pixels[x], expected[x]) << x;
}

TEST_F(RlaReader, RunAndLiteralPacketsMix) {
  const uint32_t w = 300;
  RlaTestImage image = ColourImage(w, 1, "");
  Plane red(w);
  // Steps of 7 modulo 256 never repeat a neighbour, so the first 150 pixels need literals of 128
  // and 22, and the 150 equal ones need runs of the same lengths. A mistake in changing from one
  // kind to the other would shift what follows.
  for (uint32_t x = 0; x < w; ++x) red[x] = uint8_t(x < 150 ? x * 7 : 3);  // literals of 128, then runs of 128
  image.rows[0][0] = red;
  const Decoded d = Decode(MakeRla(image));
  ASSERT_TRUE(d.opened);
  for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(d.Byte(0, w, x, 0, 0), red[x]) << x;
}

}  // namespace
