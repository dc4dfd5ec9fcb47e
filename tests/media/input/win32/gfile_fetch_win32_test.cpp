// The frame fetch as the tools outside use it: zelutil.dll loaded by name,
// one input of every kind that opens here opened with its GFileOpen, every
// frame fetched with its GFileGet as true colour, and each frame's pixels
// checked against the kind's reader decoding the same file in this
// program (the FLI/FLC, Plenker, Vexo and RLA readers, the still-image
// kit, Video for Windows for the AVIs), and against the values the test
// files carry for RAWB, list and sequence inputs. The DLL opens AVIs
// through DirectShow, which comes first; the AVI reader's own fetch is
// checked in this program with DirectShow standing aside.
#include <windows.h>
#include <vfw.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "include/vexo_runtime.h"
#include "include/zelutil/flic.h"
#include "media/formats/image_kit/image_kit.h"
#include "media/formats/rla/rla_reader.h"
#include "media/input/gfile.h"
#include "media/input/gfile_fetch.h"
#include "media/input/gfile_test_seams.h"
#include "plenker/plenk_reader.h"
#include "runtime/vexo_ops.h"
#include "tests/media/formats/image_kit/image_kit_test_images.h"
#include "tests/media/input/gfile_fixtures.h"
#include "tests/support/avi_test_writer.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/win32/deliverable_dll.h"

using namespace gfile_test;

namespace {

// Frames as 0x00RRGGBB pixels, top row first.
struct Frames {
  uint32_t width = 0, height = 0;
  std::vector<std::vector<uint32_t>> pictures;
};

// Packs red, green, blue bytes into one pixel whose top byte stays zero: {1, 2, 3} gives
// 0x00010203.
uint32_t Rgb(const uint8_t* rgb) { return uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2]; }

// The palette is packed three bytes an entry, so index 5 reads bytes 15 to 17. It must reach every
// index in the pixels, as nothing is range-checked here.
std::vector<uint32_t> Through(const uint8_t* pixels, uint32_t count, const uint8_t* palette) {
  std::vector<uint32_t> out(count);
  for (uint32_t i = 0; i < count; ++i) out[i] = Rgb(palette + 3 * pixels[i]);
  return out;
}

// The reference readers here share one convention: an input that does not open gives back Frames
// without pictures, which Check reports before it calls the library under test.
Frames FlicFrames(const std::string& name) {
  Frames f;
  ZELFlicHandle* flic = ZELFlicOpen(name.c_str());
  if (!flic) return f;
  f.width = flic->paddedWidth;
  f.height = flic->paddedHeight;
  std::vector<uint8_t> buffer(size_t(f.width) * f.height);
  // The one buffer is kept from frame to frame because a FLIC delta frame stores only what
  // changed. Colours are looked up at once, with the palette as it stands after this frame, since
  // the next frame may change both.
  for (uint32_t i = 0; i < flic->frames; ++i) {
    ZELFlicGetNext(flic, buffer.data());
    f.pictures.push_back(Through(buffer.data(), uint32_t(buffer.size()), flic->palette));
  }
  ZELFlicClose(flic);
  return f;
}

Frames PlenkerFrames(const std::string& name) {
  Frames f;
  Plenk* p = PlenkOpen(name.c_str(), 0, 0);
  if (!p) return f;
  f.width = p->header.width;
  f.height = p->header.height;
  std::vector<uint8_t> buffer(size_t(f.width) * f.height);
  // The buffer is bound once and each decode draws into it, so a picture has to be converted
  // before the next one is decoded.
  PlenkSetOutputBuffer(p, 0, 0, int32_t(f.width), f.height, buffer.data(), 0);
  for (uint32_t i = 0; i < p->header.frameCount; ++i) {
    PlenkDecodeFrame(p);
    f.pictures.push_back(Through(buffer.data(), uint32_t(buffer.size()), p->palette));
    PlenkAdvanceFrame(p);
  }
  PlenkClose(p);
  return f;
}

// Taking the pixels by value leaves the caller's decode buffer as it is; 0xFF102030 becomes
// 0x00102030 in the copy. Check compares all 32 bits, so alpha left in the reference would count
// as wrong pixels.
std::vector<uint32_t> WithoutAlpha(std::vector<uint32_t> pixels) {
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

Frames VexoFrames(const std::string& name) {
  Frames f;
  VexoOpenSettings.TrackIdCount = 0;
  VexoHandle* v = VexoOpen(name.c_str(), VexoOpenFlags::NoReadThread | VexoOpenFlags::Alpha |
                                             VexoOpenFlags::UseTrackIds);
  if (!v) return f;
  f.width = VexoDisplayWidth(v);
  f.height = VexoDisplayHeight(v);
  std::vector<uint32_t> buffer(size_t(f.width) * f.height);
  for (uint32_t i = 0; i < VexoFrameCount(v); ++i) {
    VexoDecodeFrame(v);
    VexoCopyFrame(v, 5 | (i == 0 ? 0x80000000u : 0), buffer.data(), int32_t(f.width * 4), int32_t(f.height), 0, 0);
    f.pictures.push_back(WithoutAlpha(buffer));
    VexoAdvanceFrame(v);
  }
  VexoClose(v);
  return f;
}

Frames RlaFrames(const std::string& name) {
  Frames f;
  RLAHandle rla = RLAOpen(name.c_str());
  if (!rla) return f;
  f.width = rla->outputWidth;
  f.height = rla->height;
  std::vector<uint32_t> buffer(size_t(f.width) * f.height);
  RLADecodeFrame(buffer.data(), int32_t(f.width * 4), rla);
  f.pictures.push_back(WithoutAlpha(buffer));
  RLAClose(rla);
  return f;
}

Frames StillFrames(const std::string& name, ImageLoadRoutine load, uint32_t width, uint32_t height, int bits) {
  Frames f;
  // The image is allocated before the load, so the caller must already know the size and depth the
  // file decodes to. The Frames carry these given values, not ones read back from the file.
  kit_test::OwnedImage image(int(width), int(height), bits);
  if (load(name.c_str(), &image.d) != kImageOk) return f;
  f.width = width;
  f.height = height;
  std::vector<uint32_t> pixels;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = image.Px(x, y);
      if (bits == 8) {
        const ImagePaletteEntry& e = image.d.palette[*p];
        pixels.push_back(uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue);
      } else {
        pixels.push_back(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
      }
    }
  f.pictures.push_back(pixels);
  return f;
}

// Video for Windows' own frames of the AVI.
Frames AviFrames(const std::string& name) {
  Frames f;
  AVIFileInit();
  PAVISTREAM video = nullptr;
  if (AVIStreamOpenFromFileA(&video, name.c_str(), streamtypeVIDEO, 0, OF_READ, nullptr) != 0) return f;
  PGETFRAME getter = AVIStreamGetFrameOpen(video, nullptr);
  // A stream may start at a position other than zero, so frames are asked for at start + i.
  // Without a getter the loop does not run, and Check reports the empty result.
  const LONG start = AVIStreamStart(video), length = AVIStreamLength(video);
  for (LONG i = 0; getter && i < length; ++i) {
    // Each frame comes as a packed DIB: header, colour table, rows. The memory belongs to the
    // getter and may be reused for the next frame, so the pixels are copied out within this pass.
    const auto* b = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(getter, start + i));
    if (!b) break;
    f.width = uint32_t(b->biWidth);
    f.height = uint32_t(b->biHeight);
    // A used count of zero means the full table: 256 entries at 8 bits, 16 at 4 bits. Deeper
    // pictures are read as having no table, so their rows follow the header directly.
    const uint32_t colours = b->biBitCount <= 8 ? (b->biClrUsed ? b->biClrUsed : 1u << b->biBitCount) : 0;
    const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(b) + b->biSize);
    const uint8_t* bits = reinterpret_cast<const uint8_t*>(table + colours);
    // Rows fill whole 32-bit words. The 21-pixel 4-bit clip has 84 bits a row: (84 + 31) >> 5 is 3
    // words, so 12 bytes.
    const uint32_t stride = ((b->biBitCount * f.width + 31) >> 5) * 4;
    std::vector<uint32_t> pixels;
    for (uint32_t y = 0; y < f.height; ++y) {
      // The rows are stored bottom up, so picture row 0 is the last in memory. This relies on a
      // positive biHeight.
      const uint8_t* row = bits + size_t(stride) * (f.height - 1 - y);
      for (uint32_t x = 0; x < f.width; ++x) {
        if (b->biBitCount <= 8) {
          // 4 bits: the leftmost pixel in the high nibble.
          const uint32_t index = b->biBitCount == 8 ? row[x] : (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
          const RGBQUAD& q = table[index];
          pixels.push_back(uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbGreen) << 8 | q.rgbBlue);
        } else {
          const uint8_t* p = row + x * (b->biBitCount / 8);
          pixels.push_back(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
        }
      }
    }
    f.pictures.push_back(pixels);
  }
  if (getter) AVIStreamGetFrameClose(getter);
  AVIStreamRelease(video);
  return f;
}

// RAWB frames as MakeRawb writes them: every pixel of frame k is index
// k + base, palette entry e grey e.
Frames RawbFrames(uint32_t frames, uint32_t width, uint32_t height, uint32_t base = 0) {
  Frames f;
  f.width = width;
  f.height = height;
  // Multiplying by 0x010101 copies the index into red, green and blue: index 2 gives 0x020202.
  // This holds for indexes up to 255.
  for (uint32_t k = 0; k < frames; ++k) f.pictures.push_back(std::vector<uint32_t>(size_t(width) * height,
                                                                                    (k + base) * 0x010101u));
  return f;
}

// Runs one check against either of two copies of the fetch: the exports of zelutil.dll, which
// SetUp binds, or the code linked into this program. Check calls the library through the four
// function pointers alone, so the set they hold at that moment is the one tested.
class GFileFetchWin : public ::testing::Test {
 protected:
  void SetUp() override {
    Messages().clear();
    dll_ = LoadDeliverableDll("zelutil.dll");
    ASSERT_NE(dll_, nullptr) << "zelutil.dll not found beside " << TestProgramFolder();
    open_ = FindExport<decltype(&GFileOpen)>(dll_, "GFileOpen");
    get_ = FindExport<decltype(&GFileGet)>(dll_, "GFileGet");
    reset_ = FindExport<decltype(&GFileReset)>(dll_, "GFileReset");
    close_ = FindExport<decltype(&GFileClose)>(dll_, "GFileClose");
    ASSERT_TRUE(open_ && get_ && reset_ && close_);
  }
  void TearDown() override {
    declining_.reset();
    // TearDown also runs after a failed SetUp, when the DLL may not have loaded.
    if (dll_) FreeLibrary(dll_);
  }
  // This program's own copy of the library, where DirectShow can be told to
  // stand aside so that the AVI reader takes the files.
  void UseThisProgramsLibraryWithoutDirectShow() {
    // The slot set here belongs to this program's copy; the DLL has its own, which this does not
    // reach. That is why the four pointers must be switched along with it.
    declining_.emplace(GFileSetDirectShowSlotForTest, [](GFileProbe&) { return GFileProbeResult::Declined; });
    open_ = &GFileOpen;
    get_ = &GFileGet;
    reset_ = &GFileReset;
    close_ = &GFileClose;
  }
  // The AVIs of every layout the fetch unpacks, each with its file name.
  struct AviCase {
    const char* label;
    std::string name;
    uint32_t dllKind;  // the reader the DLL opens it with
  };
  std::vector<AviCase> WriteAvis() {
    avitest::Clip c24;
    avitest::Clip c8;
    c8.bits = 8;
    c8.width = 40;
    c8.height = 30;
    c8.frames = 4;
    // 4 bits a pixel at an odd width.
    avitest::Clip c4;
    c4.bits = 4;
    c4.width = 21;
    c4.height = 6;
    c4.frames = 3;
    // Wine's DirectShow renders no 4-bit pictures: it declines the file
    // and the AVI reader after it takes it.
    return {{"AVI 24-bit", Write("c24.avi", avitest::Make(c24)), kGFileDirectShow},
            {"AVI 8-bit", Write("c8.avi", avitest::Make(c8)), kGFileDirectShow},
            {"AVI 4-bit", Write("c4.avi", avitest::Make(c4)), kGFileAvi}};
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = folder_.Path(name);
    WriteWholeFile(path, bytes);
    return path;
  }

  // Every frame of the input through the DLL, against the reference.
  void Check(const char* label, const std::string& name, uint32_t kind, const Frames& expected) {
    // The ASSERTs here return from Check only, so one failing kind does not keep the test from
    // going on to the next.
    ASSERT_FALSE(expected.pictures.empty()) << label << ": no reference frames";
    GFileHandle* h = open_(name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 0, 2, nullptr, nullptr,
                           &Record);
    ASSERT_NE(h, nullptr) << label;
    EXPECT_EQ(h->kind, kind) << label;
    EXPECT_EQ(h->trueColour, 1u) << label;
    ASSERT_EQ(h->outputWidth, expected.width) << label;
    ASSERT_EQ(h->outputHeight, expected.height) << label;
    ASSERT_EQ(h->outputFrameCount, expected.pictures.size()) << label;
    for (size_t n = 0; n < expected.pictures.size(); ++n) {
      ASSERT_EQ(get_(h, 0, 0, 0, 100, 1.0f, 0), 1) << label << " frame " << n;
      // Output rows are rounded up to four pixels of four bytes each: width 21 gives 24 pixels, so
      // 96 bytes, while width 20 gives 80.
      ASSERT_EQ(uint32_t(h->outputPitch), ((expected.width + 3) & ~3u) * 4) << label;
      // Wrong pixels are counted, so a bad frame gives one failure with a number instead of a
      // failure for each pixel.
      size_t wrong = 0;
      for (uint32_t y = 0; y < expected.height; ++y)
        for (uint32_t x = 0; x < expected.width; ++x) {
          uint32_t got;
          std::memcpy(&got, h->outputBuffer + size_t(y) * uint32_t(h->outputPitch) + 4 * x, 4);
          if (got != expected.pictures[n][size_t(y) * expected.width + x]) ++wrong;
        }
      EXPECT_EQ(wrong, 0u) << label << " frame " << n;
    }
    // Past the end the last frame comes again; reset starts over.
    EXPECT_EQ(get_(h, 0, 0, 0, 100, 1.0f, 0), 1) << label;
    reset_(h);
    EXPECT_EQ(get_(h, 0, 0, 0, 100, 1.0f, 0), 1) << label;
    uint32_t first;
    std::memcpy(&first, h->outputBuffer, 4);
    // One pixel is enough where frames differ in it: the RAWB clip starts with 0 in frame 0 and
    // 0x020202 in its last frame, so a reset without effect would show.
    EXPECT_EQ(first, expected.pictures[0][0]) << label << " after reset";
    close_(h);
  }

  ScratchFolder folder_;
  HMODULE dll_ = nullptr;
  std::optional<ScopedSeam<GFileProbeSlot>> declining_;
  // The pointer types come from the header's declarations, so a call through an export is compiled
  // with the same signature and calling convention as a direct one.
  decltype(&GFileOpen) open_ = nullptr;
  decltype(&GFileGet) get_ = nullptr;
  decltype(&GFileReset) reset_ = nullptr;
  decltype(&GFileClose) close_ = nullptr;
};

TEST_F(GFileFetchWin, EveryKindThroughTheDll) {
  const std::string flc = folder_.Path("clip.flc");
  ASSERT_TRUE(MakeFlc(flc, 20, 12, 4, -4000));
  // The reference is an argument, so this program's reader has finished with the file before the
  // DLL opens it.
  Check("FLC", flc, kGFileFlic, FlicFrames(flc));

  const std::string plk = folder_.Path("clip.plk");
  ASSERT_TRUE(MakePlenker(plk, 32, 16, 3));
  Check("Plenker", plk, kGFilePlenker, PlenkerFrames(plk));

  VexoClip clip;
  clip.frames = 3;
  const std::string vxo = folder_.Path("clip.vxo");
  ASSERT_TRUE(MakeVexo(vxo, clip));
  Check("Vexo", vxo, kGFileVexo, VexoFrames(vxo));

  const std::string rla = Write("clip.rla", MakeRlaImage(12, 6));
  Check("RLA", rla, kGFileRla, RlaFrames(rla));

  Check("RAWB", Write("clip.raw", MakeRawb(3, 8, 4, 4000)), kGFileRawb, RawbFrames(3, 8, 4));

  // The colour picture has an odd width, so its fetched rows carry padding: 21 pixels lie in rows
  // of 24.
  kit_test::OwnedImage indexed(20, 10, 8), colour(21, 11, 24);
  kit_test::PaintIndexed(indexed, 40);
  kit_test::PaintColour(colour);
  struct Still {
    const char* label;
    const char* file;
    uint32_t kind;
    // The PCX and GIF savers fit this signature as they are. The others take one more argument,
    // which a lambda without captures fills in.
    int (*save)(const char*, const ImageDescriptor*);
    ImageLoadRoutine load;
    bool paletted;
  } stills[] = {
      {"BMP", "s.bmp", kGFileBmp, [](const char* n, const ImageDescriptor* d) { return ImageBmpSave(n, d, 0); },
       ImageBmpLoad, false},
      {"PCX", "s.pcx", kGFilePcx, ImagePcxSave, ImagePcxLoad, true},
      {"TGA", "s.tga", kGFileTga, [](const char* n, const ImageDescriptor* d) { return ImageTgaSave(n, d, 1); },
       ImageTgaLoad, false},
      {"GIF", "s.gif", kGFileGif, ImageGifSave, ImageGifLoad, true},
      {"TIFF", "s.tif", kGFileTiff, [](const char* n, const ImageDescriptor* d) { return ImageTiffSave(n, d, 1); },
       ImageTiffLoad, false},
      {"JPEG", "s.jpg", kGFileJpeg, [](const char* n, const ImageDescriptor* d) { return ImageJpegSave(n, d, 90); },
       ImageJpegLoad, false},
      {"PNG", "s.png", kGFilePng, [](const char* n, const ImageDescriptor* d) { return ImagePngSave(n, d, 0); },
       ImagePngLoad, false},
  };
  for (const Still& s : stills) {
    const std::string path = folder_.Path(s.file);
    const kit_test::OwnedImage& source = s.paletted ? indexed : colour;
    ASSERT_EQ(s.save(path.c_str(), &source.d), kImageOk) << s.label;
    const uint32_t w = ImageWidth(&source.d), ht = ImageHeight(&source.d);
    // The reference is loaded back from the saved file, not taken from the source image. JPEG's
    // losses are then on both sides, and the comparison can still be exact.
    Check(s.label, path, s.kind, StillFrames(path, s.load, w, ht, s.paletted ? 8 : 24));
  }

  // Where the DLL takes the clip through DirectShow, the reference still comes from Video for
  // Windows, so two system readers must agree on every pixel.
  for (const AviCase& a : WriteAvis()) Check(a.label, a.name, a.dllKind, AviFrames(a.name));

  // A list of a RAWB file and a sequence of two more.
  Write("a.raw", MakeRawb(2, 8, 4, 4000));
  Write("m1.raw", MakeRawb(1, 8, 4, 4000));
  Write("m2.raw", MakeRawb(1, 8, 4, 4000));
  const std::string list = Write("all.lst", std::vector<uint8_t>());
  const std::string text = folder_.Path("a.raw") + "\n" + folder_.Path("m?.raw*1-2") + "\n";
  WriteWholeFile(list, std::vector<uint8_t>(text.begin(), text.end()));
  // The first file gives greys 0 and 1, and each file of the sequence gives one frame of grey 0.
  // The expected run is therefore 0, 1, 0, 0.
  Frames listFrames = RawbFrames(2, 8, 4);
  listFrames.pictures.push_back(listFrames.pictures[0]);
  listFrames.pictures.push_back(listFrames.pictures[0]);
  Check("list", list, kGFileList, listFrames);
}

TEST_F(GFileFetchWin, AvisThroughVideoForWindows) {
  // This has to come before the first Check, which uses the pointers as they stand when it is
  // called. With DirectShow declining, dllKind does not apply and all three clips must report
  // kGFileAvi.
  UseThisProgramsLibraryWithoutDirectShow();
  for (const AviCase& a : WriteAvis()) Check(a.label, a.name, kGFileAvi, AviFrames(a.name));
}

}  // namespace
