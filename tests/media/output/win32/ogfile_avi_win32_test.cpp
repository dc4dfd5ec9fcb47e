// AVI output on Windows: the compressor is picked in the system's choice
// box, driven by a thread of the test as a user would, and the files are
// read back through the system's AVI reader: every pixel, the palette and
// every sound sample.
#include <windows.h>
#include <vfw.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media/input/gfile.h"
#include "media/output/ogfile.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/win32/dialog_box_watcher.h"

namespace {

// Answers the compressor choice box: picks the entry whose text holds
// `wanted` and presses OK, or presses Cancel when wanted is empty.
class ChoiceBoxDriver {
 public:
  // The thread starts in the body, when the mutex, the list and the flags that Run uses are
  // already built.
  explicit ChoiceBoxDriver(std::string wanted) : wanted_(std::move(wanted)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~ChoiceBoxDriver() {
    // Ends the polling when no box ever came up; without it join would wait for good. A box
    // already found is still answered to the end, because Answer doesn't look at stop_.
    stop_ = true;
    thread_.join();
  }
  std::vector<std::string> Entries() {
    // Copies under the lock, since the thread may still be adding entries.
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  bool Answered() const { return answered_; }

 private:
  // Looks at direct children only and takes the first combo box among them; null when there is
  // none, which Answer turns into Cancel.
  static HWND FindCombo(HWND box) {
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      char cls[32] = {};
      GetClassNameA(child, cls, sizeof cls);
      if (lstrcmpiA(cls, "ComboBox") == 0) return child;
    }
    return nullptr;
  }
  void Answer(HWND box) {
    HWND combo = FindCombo(box);
    int pick = -1;
    if (combo) {
      const int count = int(SendMessageA(combo, CB_GETCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) {
        char text[256] = {};
        // The length leaves out the closing zero, so it must stay below 256 for the text to fit. A
        // longer entry is recorded as an empty string and can't be picked.
        if (SendMessageA(combo, CB_GETLBTEXTLEN, WPARAM(i), 0) < LRESULT(sizeof text))
          SendMessageA(combo, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
        {
          std::lock_guard<std::mutex> lock(mutex_);
          entries_.push_back(text);
        }
        // The first match wins. The emptiness test matters because strstr finds an empty string in
        // any text, and the Cancel case would then pick entry 0.
        if (pick < 0 && !wanted_.empty() && std::strstr(text, wanted_.c_str())) pick = i;
      }
    }
    if (pick >= 0) {
      SendMessageA(combo, CB_SETCURSEL, WPARAM(pick), 0);
      // CB_SETCURSEL doesn't notify the parent, so the change message a user's click would cause
      // is sent by hand.
      SendMessageA(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE), LPARAM(combo));
    }
    const int button = pick >= 0 ? IDOK : IDCANCEL;
    // Posted, not sent, so that this thread doesn't wait for the box to finish handling the
    // button.
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), LPARAM(GetDlgItem(box, button)));
    // Set before the wait, because the test asks Answered() as soon as OGFileCreate returns,
    // perhaps while this thread still sleeps. It is also set when nothing matched and Cancel was
    // pressed, so the test checks the entries too.
    answered_ = true;
    // Waits for the box to go, for at most 500 sleeps of 5 ms, about 2.5 seconds.
    for (int i = 0; i < 500 && IsWindow(box); ++i) Sleep(5);
  }
  // Polls until one box has been answered or the destructor calls a halt; a second box would get
  // no answer.
  void Run() {
    while (!stop_ && !answered_) {
      HWND box = nullptr;
      EnumWindows(FindOwnBox, LPARAM(&box));
      if (box) {
        Sleep(50);  // let the box fill its list
        Answer(box);
      } else {
        Sleep(5);
      }
    }
  }

  std::string wanted_;
  std::mutex mutex_;
  std::vector<std::string> entries_;
  // Both flags cross threads without the mutex, hence the atomics.
  std::atomic<bool> answered_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

constexpr uint32_t kWidth = 64, kHeight = 48, kFrames = 30;

// Record gets no pointer to its test, so the messages live in one list shared by the tests, and
// each test clears it first.
std::vector<std::string>& Messages() {
  static std::vector<std::string> messages;
  return messages;
}
int32_t ZEL_STDCALL Record(const char* text, int32_t) {
  Messages().push_back(text ? text : "");
  return 0;
}

// Frame f: runs and noise both, so a run-length coder meets every case.
uint8_t Index(uint32_t x, uint32_t y, uint32_t f) {
  // Blocks 8 pixels wide and 4 high that step by one each frame: x 10, y 5, f 3 gives 1 + 1 + 3 =
  // 5.
  if (y < kHeight / 2) return uint8_t((x / 8 + y / 4 + f) % 200);
  return uint8_t((x * 2654435761u + y * 40503u + f * 977u) >> 11);
}
uint32_t Colour(uint32_t x, uint32_t y, uint32_t f) {
  // Packed as alpha, red, green, blue from the top byte down: x 10, y 3, f 2 gives 42, 15 and 11,
  // so 0xFF2A0F0B. Red can pass 255 and wraps.
  return 0xFF000000u | uint32_t(uint8_t(x * 4 + f)) << 16 | uint32_t(uint8_t(y * 5)) << 8 | uint8_t((x ^ y) + f);
}
// i * 7 alone repeats after 256 bytes; the shifted term adds one for each 512, so a block lost or
// written twice shows up. Byte 0 is 0, byte 512 is 1.
uint8_t SoundByte(size_t i) { return uint8_t(i * 7 + (i >> 9)); }

struct Written {
  std::vector<uint8_t> palette;
  size_t soundBytes = 0;
};

// Writes the clip; 8-bit when palettised. Sound 22050 Hz, 16-bit stereo.
Written WriteClip(OGFileHandle* h, bool palettised) {
  Written w;
  w.palette.resize(768);
  for (uint32_t i = 0; i < 256; ++i) {
    // Red equals the index, so no two entries are alike and a wrong index shows as a wrong colour.
    w.palette[3 * i] = uint8_t(i);
    w.palette[3 * i + 1] = uint8_t(255 - i);
    w.palette[3 * i + 2] = uint8_t(i * 5);
  }
  std::vector<uint8_t> frame8(size_t(kWidth) * kHeight);
  std::vector<uint32_t> frame32(size_t(kWidth) * kHeight);
  std::vector<uint8_t> pcm;
  for (uint32_t f = 0; f < kFrames; ++f) {
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        frame8[y * kWidth + x] = Index(x, y, f);
        frame32[y * kWidth + x] = Colour(x, y, f);
      }
    if (palettised) OGFilePut(h, frame8.data(), w.palette.data());
    else OGFilePut(h, frame32.data(), nullptr);
    // The writer says how many bytes are due after each frame. Over 30 frames the test expects
    // 176400, or 5880 a frame on average.
    const uint32_t due = OGFilePutSoundAmount(h, 22050, 16, 2);
    pcm.resize(due);
    // Offset by the bytes already written, so the pattern runs on across chunks and can be checked
    // as one stream.
    for (uint32_t i = 0; i < due; ++i) pcm[i] = SoundByte(w.soundBytes + i);
    EXPECT_EQ(OGFilePutSound(h, pcm.data(), due), int32_t(due));
    w.soundBytes += due;
  }
  return w;
}

// Reads the file back through avifil32 and compares it with what was put.
void ExpectReadsBack(const std::string& name, bool palettised, const Written& w) {
  AVIFileInit();
  PAVISTREAM video = nullptr, audio = nullptr;
  ASSERT_EQ(AVIStreamOpenFromFileA(&video, name.c_str(), streamtypeVIDEO, 0, OF_READ, nullptr), 0);
  ASSERT_EQ(AVIStreamOpenFromFileA(&audio, name.c_str(), streamtypeAUDIO, 0, OF_READ, nullptr), 0);
  AVISTREAMINFOA info{};
  ASSERT_EQ(AVIStreamInfoA(video, &info, sizeof info), 0);
  EXPECT_EQ(info.dwLength, kFrames);
  EXPECT_EQ(info.dwRate, 15u);
  EXPECT_EQ(info.dwScale, 1u);

  // With no format asked for, the system chooses the one it decodes to, so the loop copes with 8,
  // 24 and 32 bits.
  PGETFRAME frames = AVIStreamGetFrameOpen(video, nullptr);
  ASSERT_NE(frames, nullptr);
  for (uint32_t f = 0; f < kFrames; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    const auto* bih = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(frames, LONG(f)));
    ASSERT_NE(bih, nullptr);
    ASSERT_EQ(bih->biWidth, LONG(kWidth));
    ASSERT_EQ(std::abs(bih->biHeight), LONG(kHeight));
    const uint32_t bits = bih->biBitCount;
    ASSERT_TRUE(bits == 8 || bits == 24 || bits == 32) << bits;
    // In an 8-bit header a zero count means the full 256 colours; deeper frames are read as having
    // no table.
    const uint32_t colours = bits == 8 ? (bih->biClrUsed ? bih->biClrUsed : 256) : 0;
    const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(bih) + bih->biSize);
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(table + colours);
    // DIB rows are padded to four bytes: 24 bits * 64 gives 1536, and (1536 + 31) >> 5 is 48, so
    // 192 bytes.
    const uint32_t row = ((bits * kWidth + 31) >> 5) * 4;
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
      // A positive height means the bottom row comes first, so y 0 is read from row 47.
      const uint8_t* line = pixels + size_t(bih->biHeight > 0 ? kHeight - 1 - y : y) * row;
      for (uint32_t x = 0; x < kWidth; ++x) {
        uint8_t blue, green, red;
        if (bits == 8) {
          // The index is compared as well as the colour, so one bad pixel may count twice.
          if (palettised && line[x] != Index(x, y, f)) ++wrong;
          blue = table[line[x]].rgbBlue, green = table[line[x]].rgbGreen, red = table[line[x]].rgbRed;
        } else {
          const uint8_t* p = line + x * (bits / 8);
          blue = p[0], green = p[1], red = p[2];
        }
        uint32_t want;
        if (palettised) {
          const uint8_t* rgb = &w.palette[3 * Index(x, y, f)];
          want = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
        } else {
          want = Colour(x, y, f) & 0xFFFFFFu;
        }
        if ((uint32_t(red) << 16 | uint32_t(green) << 8 | blue) != want) ++wrong;
      }
    }
    // One check a frame, so a broken frame gives one message, not up to 3072.
    EXPECT_EQ(wrong, 0u) << "bits " << bits << " height " << bih->biHeight << " compression " << bih->biCompression
                         << " first " << int(pixels[0]) << "," << int(pixels[1]) << "," << int(pixels[2]);
  }
  AVIStreamGetFrameClose(frames);

  const LONG samples = AVIStreamLength(audio);
  // One sample is four bytes, two channels of 16 bits: 176400 bytes make 44100 samples.
  EXPECT_EQ(size_t(samples), w.soundBytes / 4);
  // The spare 64 bytes let a stream that is slightly too long show in `bytes` and not be cut to
  // the expected size.
  std::vector<uint8_t> back(w.soundBytes + 64);
  LONG bytes = 0, got = 0;
  EXPECT_EQ(AVIStreamRead(audio, 0, samples, back.data(), LONG(back.size()), &bytes, &got), 0);
  EXPECT_EQ(size_t(bytes), w.soundBytes);
  uint32_t wrong = 0;
  for (size_t i = 0; i < w.soundBytes; ++i) wrong += back[i] != SoundByte(i);
  EXPECT_EQ(wrong, 0u);
  AVIStreamRelease(audio);
  AVIStreamRelease(video);
  AVIFileExit();
}

struct ClipCase {
  const char* compressor;  // a piece of the choice box's entry
  bool palettised;
};

class OGFileAviWine : public ::testing::TestWithParam<ClipCase> {
 protected:
  void SetUp() override { Messages().clear(); }
  ScratchFolder scratch_;
};

TEST_P(OGFileAviWine, WritesWhatTheSystemReaderReadsBack) {
  const ClipCase c = GetParam();
  const std::string name = scratch_.Path("clip.avi");
  OGFileHandle* h = nullptr;
  std::vector<std::string> entries;
  {
    // The driver must be running before OGFileCreate puts up the box, which would otherwise wait
    // for a user. Its entries are copied out before the scope ends and joins the thread.
    ChoiceBoxDriver driver(c.compressor);
    h = OGFileCreate(nullptr, name.c_str(), kFrames, 15, 1, kWidth, kHeight, kWidth, &Record,
                     OGFileFlags::Overwrite, c.palettised ? 3 : 0);
    EXPECT_TRUE(driver.Answered());
    entries = driver.Entries();
  }
  ASSERT_NE(h, nullptr) << (Messages().empty() ? "" : Messages()[0]);
  EXPECT_TRUE(std::find_if(entries.begin(), entries.end(), [&](const std::string& e) {
                return e.find(c.compressor) != std::string::npos;
              }) != entries.end());
  // Noted now, because the handle isn't used after OGFileClose.
  const bool compressed = h->coder != nullptr;
  const Written w = WriteClip(h, c.palettised);
  EXPECT_EQ(h->error, 0u);
  // 22050 samples * 4 bytes * 2 seconds, from 30 frames at 15 a second.
  EXPECT_EQ(w.soundBytes, 176400u);  // two seconds: the whole budget
  const uint64_t bytes = OGFileClose(h);
  EXPECT_EQ(bytes, std::filesystem::file_size(name));
  EXPECT_TRUE(Messages().empty());
  // MS-RLE packs the 8-bit frames; Full Frames stores them.
  EXPECT_EQ(compressed, std::string(c.compressor) != "Full Frames");
  ExpectReadsBack(name, c.palettised, w);
  EXPECT_FALSE(std::filesystem::exists(name + ".tmp"));
}

INSTANTIATE_TEST_SUITE_P(Compressors, OGFileAviWine,
                         ::testing::Values(ClipCase{"RLE", true}, ClipCase{"Full Frames", true},
                                           ClipCase{"Full Frames", false}),
                         [](const auto& info) {
                           // Test names can't hold the space of "Full Frames", so plain names are
                           // built: EightBitRle, EightBitFullFrames and TrueColourFullFrames.
                           return std::string(info.param.palettised ? "EightBit" : "TrueColour") +
                                  (std::string(info.param.compressor) == "RLE" ? "Rle" : "FullFrames");
                         });

TEST(OGFileAviWineCancel, LeavesTheOldTargetAndNoTemporaryFile) {
  ScratchFolder scratch;
  const std::string name = scratch.Path("clip.avi");
  // Filler that is no AVI file, so any write to the target shows in the comparison at the end.
  const std::vector<uint8_t> old(333, 0x5C);
  WriteWholeFile(name, old);
  Messages().clear();
  {
    // An empty text matches no entry, which makes the driver press Cancel.
    ChoiceBoxDriver driver("");
    EXPECT_EQ(OGFileCreate(nullptr, name.c_str(), 5, 15, 1, kWidth, kHeight, kWidth, &Record,
                           OGFileFlags::Overwrite, 3),
              nullptr);
    EXPECT_TRUE(driver.Answered());
  }
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Error creating the output AVI file.");
  EXPECT_EQ(ReadWholeFile(name), old);
  // Lists the whole folder, so a leftover under any name fails the test, not just clip.avi.tmp.
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(name).parent_path()))
    names.insert(e.path().filename().string());
  EXPECT_EQ(names, std::set<std::string>{"clip.avi"});
}

}  // namespace
