// zelutil.dll as the tools and the front end use it: loaded by name from
// the program's folder and called through the plain export names, with the
// public header alone for the records and the routines' types.
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/support/win32/deliverable_dll.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "include/zelutil.h"

namespace {

// Row y of a kit image counted from the top (the image is stored bottom-up).
uint8_t* RowFromTop(const ImageDescriptor* image, uint32_t y) {
  // The last stored row is the top one, so with a height of 5, y = 0 lands 4 pitches in and y = 4
  // lands at the start of the pixels. The step is the pitch rather than width times bytes, because
  // rows may carry padding. y must stay below the height: a negative row would turn into a huge
  // size_t.
  return image->pixels + size_t(image->header->height - 1 - int32_t(y)) * image->pitch;
}

// The library is loaded before each test and let go after it, so pointers found in it, and handles
// or blocks it gave out, must not outlive the test body that got them.
class ZELUtilExports : public ::testing::Test {
 protected:
  void SetUp() override {
    dll_ = LoadDeliverableDll("zelutil.dll");
    // A fatal failure here keeps the test body from running, so the bodies use dll_ without
    // checking it.
    ASSERT_NE(dll_, nullptr) << "zelutil.dll not found beside " << TestProgramFolder();
  }
  void TearDown() override {
    // TearDown runs even when SetUp failed, and then there is nothing to free.
    if (dll_) FreeLibrary(dll_);
  }
  HMODULE dll_ = nullptr;
};

TEST_F(ZELUtilExports, EveryNameIsThere) {
  // GetProcAddress matches the exact spelling, case included, so a decorated or differently cased
  // export counts as absent.
  const char* names[] = {
      "ZELTimerRead", "VexoControlPlatformFeatures", "GetSwitch", "GetSwitchNum", "GetSwitchNumPtr", "GetSwitchStr", "GetSwitchFractional",
      "RemoveMinusSwitches", "atofr", "GCDNums", "MakeFrameRate", "U32toa", "atoU32", "CommaNum",
      "GetElapsedTime", "Trim", "TrimL", "TrimAscii", "RemoveQuotes", "GetAndRemoveFirst",
      "GetAndRemoveFirstQuoted", "findchar", "CompareNoCase", "AddBackslash", "HasExtension", "ExpandFileName",
      "IsDirectory", "GetFilePieces", "GetDrive", "GetTempName", "zelfilesize", "CheckForDup", "overwrite",
      "utilmalloc", "utilfree", "CopyData", "is_64bit", "ZELFileOpen", "ZELFileCreate", "ZELFileCreateWithRead",
      "ZELFileClose", "ZELFileWriteError", "ZELFileGetPos", "ZELFileSetPos", "ZELFileSize", "ZELFileAtEnd",
      "ZELFileIsInBuffer", "ZELFileBitPos", "ZELFileByteAlign", "ZELFileAlign", "ZELFileFlush", "ZELFileGetNB",
      "ZELFileGet", "ZELFileGet8", "ZELFileGet16", "ZELFileGet32", "ZELFilePutNB", "ZELFilePut", "ZELFilePut8",
      "ZELFilePut16", "ZELFilePut32", "ZELFileGetBits", "ZELFilePutBits", "ZELFileGetLine", "ZELFileGetName",
      "ZELFileGetTime", "ZELFileSetTime", "ZELFileErase", "ZELFileRename", "LogString", "HuffOpen",
      "HuffSetOutput", "HuffClose", "HuffInitStats", "HuffInitLasts", "HuffAddStat", "HuffStartEncode",
      "HuffEncode", "ZELFlicOpen", "ZELFlicGetNext", "ZELFlicGoto", "ZELFlicGetPalette", "ZELFlicGetName",
      "ZELFlicClose", "ZELOFlicCreate", "ZELOFlicPutNext", "ZELOFlicClose", "GFileOpen", "GFileClose",
      "ZELVICInit", "ZELAVIInit",
      "OGFileCreate", "OGFilePut", "OGFilePutSoundAmount", "OGFilePutSound", "OGFileClose",
      "QTFileOpen", "QTFileGet", "QTFileGoto", "QTFileClose", "QTSFileOpen", "QTSFileGet", "QTSFileGoto",
      "QTSFileClose", "ZELQTShutdown",
      "SFileOpen", "SFileGet", "SFileReset", "SFileClose", "SFileCommandLine",
      "CSFileOpen", "CSFileSetOutput", "CSFilePut", "CSFileClose", "CSFileCommandline",
      "GFileBestPalette", "GFileGet", "GFileReset", "GFileCommandLine",
      // the still-image kit
      "allocimage", "freeimage", "convertrgbtopal", "convertpaltorgb", "ImageTgaLoadWithAlpha",
      "ImageTiffLoadWithAlpha", "ImageBmpInfo", "ImageBmpLoad", "ImageBmpSave", "ImagePcxInfo", "ImagePcxLoad",
      "ImagePcxSave", "ImageTgaInfo", "ImageTgaLoad", "ImageTgaSave", "ImageGifInfo", "ImageGifLoad",
      "ImageGifSave", "ImageTiffInfo", "ImageTiffLoad", "ImageTiffSave", "ImageJpegInfo", "ImageJpegLoad",
      "ImageJpegSave", "ImagePngInfo", "ImagePngLoad", "ImagePngSave"};
  // EXPECT rather than ASSERT, so one run lists every absent name.
  for (const char* name : names) EXPECT_NE(GetProcAddress(dll_, name), nullptr) << name;
}

TEST_F(ZELUtilExports, CallsThroughTheExports) {
  // decltype only takes the type of the header's declaration and never uses the function itself,
  // so the test needs no import library.
  auto timer = FindExport<decltype(&ZELTimerRead)>(dll_, "ZELTimerRead");
  auto getSwitchNum = FindExport<decltype(&GetSwitchNum)>(dll_, "GetSwitchNum");
  auto commaNum = FindExport<decltype(&CommaNum)>(dll_, "CommaNum");
  auto fractional = FindExport<decltype(&GetSwitchFractional)>(dll_, "GetSwitchFractional");
  auto is64 = FindExport<decltype(&is_64bit)>(dll_, "is_64bit");
  auto alloc = FindExport<decltype(&utilmalloc)>(dll_, "utilmalloc");
  auto release = FindExport<decltype(&utilfree)>(dll_, "utilfree");
  // A name that was not found leaves a null pointer, and calling through it would crash the whole
  // test program instead of failing one test.
  ASSERT_TRUE(timer && getSwitchNum && commaNum && fractional && is64 && alloc && release);

  uint32_t t0 = timer();
  Sleep(20);
  // Unsigned subtraction stays right even if the counter wraps between the two reads. The bound is
  // only half of the 20 slept, which leaves room for a coarse clock.
  EXPECT_GE(timer() - t0, 10u);

  // This has to be a writable array, not a pointer to a literal: each switch that is read is also
  // cut out of the line.
  char line[] = "clip.avi /L3 /F30;1.001";
  EXPECT_EQ(getSwitchNum(line, 'L', 1), 3);
  int32_t n = 0;
  uint32_t d = 0;
  // 30 divided by 1.001 is kept exact as 30000/1001. The 15 and 1 passed in differ from both
  // results, so they cannot be mistaken for a parsed switch.
  fractional(line, 'F', &n, &d, 15, 1);
  EXPECT_EQ(n, 30000);
  EXPECT_EQ(d, 1001u);
  // Both switches are gone, but the space before each one stays, which is why two spaces follow
  // the name.
  EXPECT_STREQ(line, "clip.avi  ");
  char text[32];
  EXPECT_STREQ(commaNum(text, 1234567), "1,234,567");
#if defined(_WIN64)
  // A 64-bit process can only run on a 64-bit Windows, so the answer is certain in this build
  // alone.
  EXPECT_EQ(is64(), 1);
#endif
  // What the front end gets from utilmalloc it gives back with utilfree.
  void* block = alloc(4096);
  ASSERT_NE(block, nullptr);
  // Writing all 4096 bytes shows that the block is usable over its full length.
  memset(block, 0x5A, 4096);
  release(block);
}

// The library's own copy of the feature word: detected once, then changed
// only within what was detected.
TEST_F(ZELUtilExports, PlatformFeaturesThroughTheExport) {
  auto features = FindExport<decltype(&VexoControlPlatformFeatures)>(dll_, "VexoControlPlatformFeatures");
  ASSERT_NE(features, nullptr);
  // With both arguments 0 nothing changes, so this call just reads the word.
  const uint32_t now = features(0, 0);
  EXPECT_NE(now & 0x80000000u, 0u) << "the probe has run";
  EXPECT_EQ(features(0, 0), now);
  // The second argument names the bits to switch off. If bit 0 was not detected, now & 1 is 0 and
  // the next check still holds, so the test does not depend on the processor.
  const uint32_t withoutFirst = features(0, now & 1u);
  EXPECT_EQ(withoutFirst, now & ~1u);
  // The first argument switches bits on. Asking for all of the lower 31 gives back exactly the
  // starting word: 0x80000007, say, went to 0x80000006 and returns to 0x80000007. This also undoes
  // the change made above.
  EXPECT_EQ(features(0x7FFFFFFFu, 0), now) << "only detected features come back";
  EXPECT_EQ(features(0, 0), now);
}

TEST_F(ZELUtilExports, FileLayerThroughTheExports) {
  auto create = FindExport<decltype(&ZELFileCreate)>(dll_, "ZELFileCreate");
  auto open = FindExport<decltype(&ZELFileOpen)>(dll_, "ZELFileOpen");
  auto putBits = FindExport<decltype(&ZELFilePutBits)>(dll_, "ZELFilePutBits");
  auto put = FindExport<decltype(&ZELFilePut)>(dll_, "ZELFilePut");
  auto getLine = FindExport<decltype(&ZELFileGetLine)>(dll_, "ZELFileGetLine");
  auto atEnd = FindExport<decltype(&ZELFileAtEnd)>(dll_, "ZELFileAtEnd");
  auto close = FindExport<decltype(&ZELFileClose)>(dll_, "ZELFileClose");
  auto erase = FindExport<decltype(&ZELFileErase)>(dll_, "ZELFileErase");
  ASSERT_TRUE(create && open && putBits && put && getLine && atEnd && close && erase);
  char folder[MAX_PATH];
  // GetTempPathA ends its result with a backslash, so the file name can be appended directly.
  GetTempPathA(MAX_PATH, folder);
  std::string name = std::string(folder) + "zelutil_exports.txt";
  ZELFileHandle* h = create(0, name.c_str());
  ASSERT_NE(h, nullptr);
  // 8 counts three letters, CR, LF and three letters; the terminating null is not written.
  put(h, "one\r\ntwo", 8);
  EXPECT_EQ(close(h), 1);
  h = open(0, name.c_str(), kZELFileOpenRead);
  ASSERT_NE(h, nullptr);
  char text[16];
  EXPECT_STREQ(getLine(h, text, sizeof(text)), "one");
  // The second line has no line break, so this covers a line ended by the end of the file; the
  // first showed that CR and LF are stripped.
  EXPECT_STREQ(getLine(h, text, sizeof(text)), "two");
  EXPECT_EQ(atEnd(h), 1);
  close(h);
  EXPECT_EQ(erase(name.c_str()), 0);
  // Erasing returns 0 on success. The second call has to fail, which proves that the first really
  // removed the file.
  EXPECT_EQ(erase(name.c_str()), 1);
}

TEST_F(ZELUtilExports, FlcThroughTheExports) {
  auto create = FindExport<decltype(&ZELOFlicCreate)>(dll_, "ZELOFlicCreate");
  auto putNext = FindExport<decltype(&ZELOFlicPutNext)>(dll_, "ZELOFlicPutNext");
  auto closeOut = FindExport<decltype(&ZELOFlicClose)>(dll_, "ZELOFlicClose");
  auto open = FindExport<decltype(&ZELFlicOpen)>(dll_, "ZELFlicOpen");
  auto getNext = FindExport<decltype(&ZELFlicGetNext)>(dll_, "ZELFlicGetNext");
  auto getPalette = FindExport<decltype(&ZELFlicGetPalette)>(dll_, "ZELFlicGetPalette");
  auto close = FindExport<decltype(&ZELFlicClose)>(dll_, "ZELFlicClose");
  auto erase = FindExport<decltype(&ZELFileErase)>(dll_, "ZELFileErase");
  ASSERT_TRUE(create && putNext && closeOut && open && getNext && getPalette && close && erase);
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  const std::string name = std::string(folder) + "zelutil_exports.flc";
  // The picture goes in as packed rows of 6 bytes, 18 in all.
  uint8_t pixels[6 * 3], palette[768];
  for (int i = 0; i < 18; ++i) pixels[i] = uint8_t(i * 13);
  // The values run through the full 0 to 255 three times, so a palette cut down to fewer bits
  // would not compare equal.
  for (int i = 0; i < 768; ++i) palette[i] = uint8_t(i);
  ZELOFlicHandle* out = create(name.c_str(), 6, 3, -3336);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(putNext(out, pixels, palette), 1);
  // The writer is closed before the file is opened for reading, so that the reader finds it
  // complete.
  EXPECT_NE(closeOut(out), 0u);
  ZELFlicHandle* in = open(name.c_str());
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->period, -3336);
  // Decoded rows are 8 bytes apart, the width of 6 rounded up to a multiple of 4. Three rows need
  // 24 of these 32 bytes.
  uint8_t frame[8 * 4];
  EXPECT_EQ(getNext(in, frame), 2);
  // Only the 6 picture bytes of each row are compared; the 2 padding bytes are left out.
  for (int y = 0; y < 3; ++y) EXPECT_EQ(memcmp(frame + 8 * y, pixels + 6 * y, 6), 0) << y;
  // Compared while the handle is still open, so the returned pointer is not used after the close.
  EXPECT_EQ(memcmp(getPalette(in), palette, 768), 0);
  close(in);
  EXPECT_EQ(erase(name.c_str()), 0);
}

// The still-image kit through its exports, in their calling convention:
// a picture reduced to a palette, saved, read back and expanded again.
TEST_F(ZELUtilExports, ImageKitThroughTheExports) {
  using Alloc = int(ZEL_STDCALL*)(ImageDescriptor*, int32_t, int32_t, int32_t);
  using Free = void(ZEL_STDCALL*)(ImageDescriptor*);
  using ToPalette = int(ZEL_STDCALL*)(int, const ImageDescriptor*, ImageDescriptor*);
  using ToRgb = int(ZEL_STDCALL*)(const ImageDescriptor*, ImageDescriptor*);
  using Save = int(ZEL_STDCALL*)(const char*, const ImageDescriptor*, int);
  using Info = int(ZEL_STDCALL*)(const char*, ImageFileInfo*);
  using Load = int(ZEL_STDCALL*)(const char*, ImageDescriptor*);
  // GetProcAddress returns an untyped address, so nothing checks these types against the library.
  // In a 32-bit build a wrong calling convention would unbalance the stack.
  auto alloc = FindExport<Alloc>(dll_, "allocimage");
  auto release = FindExport<Free>(dll_, "freeimage");
  auto toPalette = FindExport<ToPalette>(dll_, "convertrgbtopal");
  auto toRgb = FindExport<ToRgb>(dll_, "convertpaltorgb");
  auto save = FindExport<Save>(dll_, "ImageBmpSave");
  auto info = FindExport<Info>(dll_, "ImageBmpInfo");
  auto load = FindExport<Load>(dll_, "ImageBmpLoad");
  ASSERT_TRUE(alloc && release && toPalette && toRgb && save && info && load);

  // Dropping the two low bits of 65, 130 and 195 loses 1, 2 and 3, so the third colour tries every
  // possible remainder against the limit of 3 used at the end.
  const uint8_t colours[4][3] = {{0, 0, 255}, {255, 0, 0}, {65, 130, 195}, {255, 255, 255}};
  ImageDescriptor rgb{}, palettised{}, loaded{}, back{};
  ASSERT_EQ(alloc(&rgb, 9, 5, 24), 0);
  // (x + y) % 4 lays the colours out in diagonals, so neighbouring rows differ and a picture that
  // came back upside down would be noticed.
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 9; ++x) memcpy(RowFromTop(&rgb, y) + 3 * x, colours[(x + y) % 4], 3);
  ASSERT_EQ(alloc(&palettised, 9, 5, 8), 0);
  EXPECT_EQ(toPalette(256, &rgb, &palettised), 0);
  // Up to 256 colours were allowed, but the count reports the four that the picture really holds.
  EXPECT_EQ(palettised.colourCount, 4u);

  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  const std::string name = std::string(folder) + "zelutil_exports.bmp";
  ASSERT_EQ(save(name.c_str(), &palettised, 0), 0);
  ImageFileInfo about{};
  ASSERT_EQ(info(name.c_str(), &about), 0);
  EXPECT_EQ(about.width, 9u);
  EXPECT_EQ(about.height, 5u);
  EXPECT_EQ(about.loadBits, 8u);
  // The caller allocates the target before loading, with the size and depth that the info call has
  // just confirmed.
  ASSERT_EQ(alloc(&loaded, 9, 5, 8), 0);
  ASSERT_EQ(load(name.c_str(), &loaded), 0);
  ASSERT_EQ(alloc(&back, 9, 5, 24), 0);
  EXPECT_EQ(toRgb(&loaded, &back), 0);
  // The colours come back within the quantiser's 6-bit steps.
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t i = 0; i < 27; ++i)
      EXPECT_LE(abs(RowFromTop(&back, y)[i] - RowFromTop(&rgb, y)[i]), 3) << "row " << y << " byte " << i;
  for (ImageDescriptor* image : {&rgb, &palettised, &loaded, &back}) release(image);
  // Freeing also clears the descriptor, so it no longer points at released memory.
  EXPECT_EQ(rgb.header, nullptr);
  DeleteFileA(name.c_str());
}

}  // namespace
