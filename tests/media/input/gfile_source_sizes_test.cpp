// Sizes a reader cannot hold are refused at open, by every reader of the
// native build: each case takes a small good file of its kind, changes the
// width, the height or the depth its header gives to 0, to a value past
// what the framework's buffers take, or to a depth no fetcher reads, and
// the open fails with "Error opening" instead of delivering frames from a
// buffer that does not fit them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "media/formats/image_kit/image_kit.h"
#include "media/input/gfile.h"
#include "media/input/gfile_test_seams.h"
#include "plenker/plenk_reader.h"
#include "tests/media/input/gfile_fixtures.h"
#include "tests/support/movie_test_writer.h"
#include "tests/support/scoped_seam.h"

using namespace gfile_test;

namespace {

using Bytes = std::vector<uint8_t>;
using Patch = std::function<void(Bytes&)>;

void Le16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Le32(Bytes& b, size_t at, uint32_t v) {
  Le16(b, at, v);
  Le16(b, at + 2, v >> 16);
}
void Be16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}
void Be32(Bytes& b, size_t at, uint32_t v) {
  Be16(b, at, v >> 16);
  Be16(b, at + 2, v);
}

// Where a still's fields sit in the files the kit writes.
size_t JpegFrameHeader(const Bytes& b) {
  for (size_t i = 2; i + 1 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xC0) return i + 4;  // precision, height, width
  ADD_FAILURE() << "no SOF0";
  return 0;
}
// The first image descriptor of a GIF file: after the screen, its table
// and any extension blocks.
size_t GifImage(const Bytes& b) {
  size_t at = 13 + ((b[10] & 0x80) ? size_t(3) << ((b[10] & 7) + 1) : 0);
  while (at < b.size() && b[at] == 0x21) {
    at += 2;
    while (at < b.size() && b[at] != 0) at += size_t(b[at]) + 1;
    ++at;
  }
  EXPECT_EQ(b[at], 0x2C) << "no image descriptor";
  return at;
}

// The value field of a one-value tag in the first directory (little-endian files).
size_t TiffTagValue(const Bytes& b, uint32_t tag) {
  const size_t ifd = size_t(b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24);
  const uint32_t count = uint32_t(b[ifd] | b[ifd + 1] << 8);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    if (uint32_t(b[e] | b[e + 1] << 8) == tag) return e + 8;
  }
  ADD_FAILURE() << "no tag " << tag;
  return 0;
}

class GFileSourceSizes : public ::testing::Test {
 protected:
  // The system's DirectShow (Wine's, through GStreamer) may take a long
  // while over a damaged file; the cases are about the framework's own
  // readers, so its slot declines.
  void SetUp() override { live_ = MemGetStats().liveBlocks; }
  void TearDown() override { EXPECT_EQ(MemGetStats().liveBlocks, live_) << "an open kept memory"; }
  const ScopedSeam<GFileProbeSlot> declining_{GFileSetDirectShowSlotForTest,
                                              [](GFileProbe&) { return GFileProbeResult::Declined; }};

  // A small picture of the kit's format, written by the kit.
  Bytes Still(const char* name, int (*save)(const char*, const ImageDescriptor*, int), int option, int bits) {
    ImageDescriptor image{};
    EXPECT_EQ(allocimage(&image, 8, 6, bits), kImageOk);
    for (uint32_t y = 0; y < 6; ++y) std::memset(ImageRowFromTop(&image, y), int(y * 20), 8 * size_t(bits / 8));
    const std::string path = folder_.Path(name);
    EXPECT_EQ(save(path.c_str(), &image, option), kImageOk);
    freeimage(&image);
    return ReadWholeFile(path);
  }

  ScratchFolder folder_;
  uint64_t live_ = 0;
};

int SavePcx(const char* name, const ImageDescriptor* image, int) { return ImagePcxSave(name, image); }
int SaveGif(const char* name, const ImageDescriptor* image, int) { return ImageGifSave(name, image); }

TEST_F(GFileSourceSizes, EveryReaderRefusesWhatItsBuffersCannotHold) {
#ifdef _WIN32
  // A file the framework's own readers refuse goes on to the system's
  // video readers, and Wine's (GStreamer's parsers behind Video for
  // Windows) can wait for ever on such a damaged file; the framework's
  // readers are the same code in the native build, which runs this table.
  GTEST_SKIP() << "the framework's readers are checked by the native build";
#endif
  const uint32_t tooWide = kGFileMaxSide + 8;
  struct Kind {
    const char* name;   // the file, with the extension its probe takes
    Bytes good;
    std::vector<std::pair<const char*, Patch>> bad;
  };
  std::vector<Kind> kinds;

  {
    Bytes plenker = plenktest::BuildReaderFile({"sizes", 32, 16, 2, 7, false, false});
    kinds.push_back({"movie.plk", plenker,
                     {{"width 0", [](Bytes& b) { Le32(b, 4, 0); }},
                      {"height 0", [](Bytes& b) { Le32(b, 8, 0); }},
                      {"wider than a frame may be", [=](Bytes& b) { Le32(b, 4, tooWide); }},
                      {"taller than a frame may be", [=](Bytes& b) { Le32(b, 8, tooWide); }}}});
  }
  {
    EXPECT_TRUE(MakeFlc(folder_.Path("made.flc"), 16, 8, 2, -4000));
    kinds.push_back({"anim.flc", ReadWholeFile(folder_.Path("made.flc")),
                     {{"width 0", [](Bytes& b) { Le16(b, 8, 0); }},
                      {"height 0", [](Bytes& b) { Le16(b, 10, 0); }},
                      {"wider than a frame may be", [=](Bytes& b) { Le16(b, 8, tooWide); }},
                      {"16 bits a pixel", [](Bytes& b) { Le16(b, 12, 16); }}}});
  }
  kinds.push_back({"frames.raw", MakeRawb(2, 16, 8, -40),
                   {{"width 0", [](Bytes& b) { Le32(b, 8, 0); }},
                    {"height 0", [](Bytes& b) { Le32(b, 12, 0); }},
                    {"wider than a frame may be", [=](Bytes& b) { Le32(b, 8, tooWide); }},
                    {"taller than a frame may be", [=](Bytes& b) { Le32(b, 12, tooWide); }}}});
  {
    EXPECT_TRUE(MakeVexo(folder_.Path("made.vxo"), {16, 16, 2, 15, 1, 0, 0}));
    kinds.push_back({"clip.vxo", ReadWholeFile(folder_.Path("made.vxo")),
                     {{"width 0", [](Bytes& b) { Le32(b, 20, 0); }},
                      {"height 0", [](Bytes& b) { Le32(b, 24, 0); }},
                      {"wider than a frame may be", [=](Bytes& b) { Le32(b, 20, tooWide); }},
                      {"taller than a frame may be", [=](Bytes& b) { Le32(b, 24, tooWide); }}}});
  }
  kinds.push_back({"still.rla", MakeRlaImage(20, 10),
                   {{"wider than the reader takes", [](Bytes& b) { Be16(b, 10, 5000); }},
                    {"16-bit channels", [](Bytes& b) { Be16(b, 658, 16); }}}});
  kinds.push_back({"pic.bmp", Still("made.bmp", ImageBmpSave, 0, 8),
                   {{"width 0", [](Bytes& b) { Le32(b, 18, 0); }},
                    {"height 0", [](Bytes& b) { Le32(b, 22, 0); }},
                    {"wider than a frame may be", [=](Bytes& b) { Le32(b, 18, tooWide); }},
                    {"taller than a frame may be", [=](Bytes& b) { Le32(b, 22, tooWide); }},
                    {"7 bits a pixel", [](Bytes& b) { Le16(b, 28, 7); }}}});
  kinds.push_back({"pic.pcx", Still("made.pcx", SavePcx, 0, 8),
                   {{"no column", [](Bytes& b) { Le16(b, 4, 9); }},
                    {"wider than a frame may be", [=](Bytes& b) { Le16(b, 8, tooWide); }},
                    {"taller than a frame may be", [=](Bytes& b) { Le16(b, 10, tooWide); }},
                    {"3 bits a pixel", [](Bytes& b) { b[3] = 3; }}}});
  kinds.push_back({"pic.tga", Still("made.tga", ImageTgaSave, 0, 24),
                   {{"width 0", [](Bytes& b) { Le16(b, 12, 0); }},
                    {"height 0", [](Bytes& b) { Le16(b, 14, 0); }},
                    {"wider than a frame may be", [=](Bytes& b) { Le16(b, 12, tooWide); }},
                    {"taller than a frame may be", [=](Bytes& b) { Le16(b, 14, tooWide); }},
                    {"40 bits a pixel", [](Bytes& b) { b[16] = 40; }}}});
  {
    // A screen of 0 by 0 takes its first image's size: both are emptied.
    const Bytes gif = Still("made.gif", SaveGif, 0, 8);
    const size_t image = GifImage(gif);
    kinds.push_back({"pic.gif", gif,
                     {{"width 0", [=](Bytes& b) { Le16(b, 6, 0), Le16(b, image + 5, 0); }},
                      {"height 0", [=](Bytes& b) { Le16(b, 8, 0), Le16(b, image + 7, 0); }},
                      {"wider than a frame may be", [=](Bytes& b) { Le16(b, 6, tooWide); }},
                      {"taller than a frame may be", [=](Bytes& b) { Le16(b, 8, tooWide); }}}});
  }
  {
    const Bytes tiff = Still("made.tif", ImageTiffSave, 0, 8);
    const size_t width = TiffTagValue(tiff, 256), height = TiffTagValue(tiff, 257), bits = TiffTagValue(tiff, 258);
    kinds.push_back({"pic.tif", tiff,
                     {{"width 0", [=](Bytes& b) { Le16(b, width, 0); }},
                      {"height 0", [=](Bytes& b) { Le16(b, height, 0); }},
                      {"wider than a frame may be", [=](Bytes& b) { Le16(b, width, tooWide); }},
                      {"taller than a frame may be", [=](Bytes& b) { Le16(b, height, tooWide); }},
                      {"16 bits a sample", [=](Bytes& b) { Le16(b, bits, 16); }},
                      {"3 bits a sample", [=](Bytes& b) { Le16(b, bits, 3); }}}});
  }
  {
    const Bytes jpeg = Still("made.jpg", ImageJpegSave, 90, 24);
    const size_t sof = JpegFrameHeader(jpeg);
    kinds.push_back({"pic.jpg", jpeg,
                     {{"width 0", [=](Bytes& b) { Be16(b, sof + 3, 0); }},
                      {"height 0", [=](Bytes& b) { Be16(b, sof + 1, 0); }},
                      {"wider than a frame may be", [=](Bytes& b) { Be16(b, sof + 3, tooWide); }},
                      {"taller than a frame may be", [=](Bytes& b) { Be16(b, sof + 1, tooWide); }},
                      {"12-bit samples", [=](Bytes& b) { b[sof] = 12; }}}});
  }
  kinds.push_back({"pic.png", Still("made.png", ImagePngSave, 0, 24),
                   {{"width 0", [](Bytes& b) { Be32(b, 16, 0); }},
                    {"height 0", [](Bytes& b) { Be32(b, 20, 0); }},
                    {"wider than a frame may be", [=](Bytes& b) { Be32(b, 16, tooWide); }},
                    {"taller than a frame may be", [=](Bytes& b) { Be32(b, 20, tooWide); }},
                    {"3 bits a sample", [](Bytes& b) { b[24] = 3; }}}});
  {
    auto movie = [](uint32_t width, uint32_t height, uint32_t depth) {
      MovieTestMovie m;
      MovieTestPictures p;
      p.width = width;
      p.height = height;
      p.depth = depth;
      p.frames = {MovieTestPattern(width, height, depth == 16 ? 24 : depth, 0)};
      m.pictures.push_back(p);
      return MakeMovie(m);
    };
    kinds.push_back({"clip.mov", movie(4, 2, 24),
                     {{"width 0", [=](Bytes& b) { b = movie(0, 2, 24); }},
                      {"height 0", [=](Bytes& b) { b = movie(4, 0, 24); }},
                      {"wider than a frame may be", [=](Bytes& b) { b = movie(tooWide, 1, 24); }},
                      {"16 bits a pixel", [=](Bytes& b) { b = movie(4, 2, 16); }}}});
  }

  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    const std::string path = folder_.Path(k.name);
    WriteWholeFile(path, k.good);
    GFileHandle* good = OpenPlain(path);
    ASSERT_NE(good, nullptr) << "the good file of the kind opens";
    GFileClose(good);
    for (const auto& [label, patch] : k.bad) {
      SCOPED_TRACE(label);
      Bytes bytes = k.good;
      patch(bytes);
      WriteWholeFile(path, bytes);
      Messages().clear();
      GFileHandle* h = OpenPlain(path);
      EXPECT_EQ(h, nullptr);
      GFileClose(h);
      EXPECT_EQ(Messages().empty() ? std::string() : Messages().back().text, "Error opening: " + path);
    }
  }
}

// The Plenker reader itself refuses a picture without rows or columns, for
// every caller: by name or from memory (a file inside a self-playing
// program goes through the same open).
TEST_F(GFileSourceSizes, PlenkerReaderRefusesAnEmptyPicture) {
  const Bytes good = plenktest::BuildReaderFile({"empty", 16, 8, 2, 9, false, false});
  for (size_t field : {size_t(4), size_t(8)}) {
    Bytes bad = good;
    Le32(bad, field, 0);
    EXPECT_EQ(PlenkOpenMemory(bad.data(), bad.size(), 0, 0), nullptr) << field;
    const std::string path = folder_.Path("empty.plk");
    WriteWholeFile(path, bad);
    EXPECT_EQ(PlenkOpen(path.c_str(), 0, 0), nullptr) << field;
  }
}

}  // namespace
