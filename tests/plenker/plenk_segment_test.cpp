// Segment (bank) output against a fake bank window: a 64 KB array whose
// bank switch swaps its contents with per-bank stores, so the banks end up
// holding what a linear screen would. Compared with buffer-mode decodes of
// the same frames.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

#include "plenker/plenk_segment.h"
#include "plenker/plenk_video.h"
#include "tests/support/plenker/plenker_pictures.h"
#include "tests/support/plenker/plenker_test_player.h"

namespace {

using namespace plenktest;

// The window and the bank stores behind it.
struct BankedScreen {
  std::vector<uint8_t> window = std::vector<uint8_t>(kPlenkBankWindow, kSentinel);
  std::map<uint16_t, std::vector<uint8_t>> stores;
  uint16_t current = 0;
  std::vector<uint16_t> switches;
  void Switch(uint16_t bank) {
    switches.push_back(bank);
    stores[current] = window;
    // The window's storage stays where it is: the decoder holds addresses in it.
    auto it = stores.find(bank);
    if (it != stores.end()) {
      std::copy(it->second.begin(), it->second.end(), window.begin());
    } else {
      std::fill(window.begin(), window.end(), kSentinel);
    }
    current = bank;
  }
  // Banks 0 and 1 as one linear memory.
  std::vector<uint8_t> Linear() {
    stores[current] = window;
    std::vector<uint8_t> out;
    for (uint16_t b : {0, 1}) {
      auto it = stores.find(b);
      const std::vector<uint8_t> bank = it != stores.end() ? it->second : std::vector<uint8_t>(kPlenkBankWindow, kSentinel);
      out.insert(out.end(), bank.begin(), bank.end());
    }
    return out;
  }
};
BankedScreen* gScreen = nullptr;
void SwitchBank(uint16_t bank) { gScreen->Switch(bank); }

// A segment-mode descriptor built record by record.
class SegmentList {
 public:
  SegmentList(bool wide, bool fullModes, void (*bankSwitch)(uint16_t), uint16_t copyRowGap = 0) {
    bytes_.resize(kPlenkSegRecords, 0);
    bytes_[2] = uint8_t((wide ? 0x80 : 0) | (fullModes ? kPlenkFormatFullModes : 0));
    std::memcpy(&bytes_[kPlenkSegBankSwitch], &bankSwitch, sizeof(bankSwitch));
    std::memcpy(&bytes_[kPlenkSegCopyRowGap], &copyRowGap, 2);
  }
  // Steps of a top-down area of pitch bytes with blocks of blockBytes.
  void Segment(uint16_t tag, uint32_t pitch, uint32_t perRow, uint32_t blockBytes, uint8_t* destination,
               uint32_t blockRows) {
    const size_t at = bytes_.size();
    bytes_.resize(at + kPlenkSegmentRecordBytes);
    const uint16_t f[6] = {tag, uint16_t(pitch), uint16_t(perRow), uint16_t(3 * pitch - blockBytes), uint16_t(3 * pitch),
                           uint16_t(4 * pitch - perRow * blockBytes)};
    std::memcpy(&bytes_[at], f, sizeof(f));
    std::memcpy(&bytes_[at + kPlenkSegDestination], &destination, sizeof(destination));
    const uint16_t rows = uint16_t(blockRows);
    std::memcpy(&bytes_[at + kPlenkSegBlockRows], &rows, 2);
  }
  void Split(const uint8_t* source, uint8_t* destination, uint16_t rowsBefore, uint16_t wordsBefore, uint16_t bank,
             uint16_t wordsAfter, uint16_t rowsAfter, uint32_t pitch, uint32_t perRow, uint32_t blockBytes,
             uint32_t blockRows) {
    const size_t at = bytes_.size();
    bytes_.resize(at + kPlenkBankSplitRecordBytes);
    const uint16_t tag = kPlenkTagBankSplit;
    std::memcpy(&bytes_[at], &tag, 2);
    std::memcpy(&bytes_[at + kPlenkSplitSource], &source, sizeof(source));
    std::memcpy(&bytes_[at + kPlenkSplitDestination], &destination, sizeof(destination));
    const uint16_t f[11] = {rowsBefore,
                            wordsBefore,
                            bank,
                            wordsAfter,
                            rowsAfter,
                            uint16_t(pitch),
                            uint16_t(perRow),
                            uint16_t(3 * pitch - blockBytes),
                            uint16_t(3 * pitch),
                            uint16_t(4 * pitch - perRow * blockBytes),
                            uint16_t(blockRows)};
    std::memcpy(&bytes_[at + kPlenkSplitFields], f, sizeof(f));
  }
  void End() {
    const uint16_t tag = kPlenkTagEnd;
    const size_t at = bytes_.size();
    bytes_.resize(at + 2);
    std::memcpy(&bytes_[at], &tag, 2);
  }
  void* Descriptor() { return bytes_.data(); }

 private:
  std::vector<uint8_t> bytes_;
};

struct Clip {
  Sequence seq;
  BuiltFile built;
  Player player;
};

void MakeClip(Clip& c, uint32_t width, uint32_t height, uint32_t frames, uint32_t seed) {
  std::mt19937 rng(seed);
  c.seq = RandomSequence(width, height, frames, rng);
  c.built = BuildFile(EncodeSequence(c.seq, true, EncodeOptions{}, rng));
  ASSERT_TRUE(c.built.ok);
  ASSERT_TRUE(c.player.Open(c.built.bytes));
}

// The clip decoded in buffer mode into a linear memory at offset start.
std::vector<uint8_t> LinearReference(Clip& c, size_t bytes, size_t start, uint32_t pitch, bool wide, size_t frames) {
  std::vector<uint8_t> mem(bytes, kSentinel);
  PlenkOutputDesc* d = PlenkMakeOutputDesc(nullptr, PlenkPicture{c.seq.pictures[0].width, c.seq.pictures[0].height, 0, true},
                                           0, 0, int32_t(pitch), c.seq.pictures[0].height, mem.data() + start,
                                           wide ? kPlenkOutput555 : 0);
  for (size_t f = 0; f < frames; ++f) EXPECT_TRUE(c.player.DecodeFrame(f, d));
  PlenkFreeOutputDesc(d);
  c.player.Rewind();
  return mem;
}

TEST(PlenkSegments, OneUnswitchedSegmentIsBufferMode) {
  Clip c;
  MakeClip(c, 40, 16, 3, 1);
  for (bool wide : {false, true}) {
    const uint32_t b = wide ? 2 : 1, pitch = 48 * b;
    const std::vector<uint8_t> reference = LinearReference(c, pitch * 16, 0, pitch, wide, 3);
    BankedScreen screen;
    gScreen = &screen;
    SegmentList list(wide, true, SwitchBank);
    list.Segment(kPlenkTagNoSwitch, pitch, 10, 4 * b, screen.window.data(), 4);
    list.End();
    for (size_t f = 0; f < 3; ++f) ASSERT_TRUE(c.player.DecodeFrame(f, list.Descriptor()));
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), screen.window.begin())) << "wide " << wide;
    EXPECT_TRUE(screen.switches.empty());
  }
}

TEST(PlenkSegments, EmptySegmentSwitchesAndWritesNothing) {
  Clip c;
  MakeClip(c, 16, 8, 1, 2);
  BankedScreen screen;
  gScreen = &screen;
  std::vector<uint8_t> untouched(64, kSentinel);
  SegmentList list(false, true, SwitchBank);
  list.Segment(5, 16, 4, 4, untouched.data(), 0);
  list.Segment(kPlenkTagNoSwitch, 16, 4, 4, screen.window.data(), 2);
  list.End();
  ASSERT_TRUE(c.player.DecodeFrame(0, list.Descriptor()));
  EXPECT_EQ(screen.switches, std::vector<uint16_t>{5});
  EXPECT_EQ(untouched, std::vector<uint8_t>(64, kSentinel));
  const std::vector<uint8_t> reference = LinearReference(c, 16 * 8, 0, 16, false, 1);
  EXPECT_TRUE(std::equal(reference.begin(), reference.end(), screen.window.begin()));
}

// A 320-pixel screen (pitch = one row) whose picture row 7 crosses the bank
// boundary 40 words in: rows 0-3 in bank 0, rows 4-11 staged and copied
// (3 rows, 40 words, switch to bank 1, the rest of the row, 4 rows),
// rows 12-15 straight into bank 1 after the copy.
TEST(PlenkSegments, BankSplitRowsLandOnBothSides) {
  for (bool wide : {false, true}) {
    Clip c;
    MakeClip(c, 320, 16, 2, wide ? 3 : 4);
    const uint32_t b = wide ? 2 : 1, pitch = 320 * b, words = pitch / 4;
    const size_t start = kPlenkBankWindow - 160 - 7 * size_t(pitch);
    const std::vector<uint8_t> reference = LinearReference(c, 2 * kPlenkBankWindow, start, pitch, wide, 2);
    BankedScreen screen;
    gScreen = &screen;
    std::vector<uint8_t> staging(8 * size_t(pitch));
    SegmentList list(wide, true, SwitchBank);
    list.Segment(0, pitch, 80, 4 * b, screen.window.data() + start, 1);
    list.Segment(kPlenkTagNoSwitch, pitch, 80, 4 * b, staging.data(), 2);
    list.Split(staging.data(), screen.window.data() + start + 4 * size_t(pitch), 3, 40, 1, uint16_t(words - 40), 4,
               pitch, 80, 4 * b, 1);
    list.End();
    for (size_t f = 0; f < 2; ++f) ASSERT_TRUE(c.player.DecodeFrame(f, list.Descriptor()));
    EXPECT_EQ(screen.switches, (std::vector<uint16_t>{0, 1, 0, 1})) << "wide " << wide;
    EXPECT_TRUE(screen.Linear() == reference) << "wide " << wide;
  }
}

TEST(PlenkSegments, EndTagInsideARunEndsTheFrame) {
  TestFile file;
  file.width = 16;
  file.height = 16;
  file.frames.resize(1);
  // One fill run over all 16 blocks, then a trap run that must not be read.
  file.frames[0].runs = {VideoRun{BlockType(3, 16, 3), 0, {}}, VideoRun{BlockType(0, 1), 0, {0x0102, 0x7777}}};
  const BuiltFile built = BuildFile(file);
  Player player;
  ASSERT_TRUE(player.Open(built.bytes));
  std::vector<uint8_t> screen(16 * 16, kSentinel);
  SegmentList list(false, false, nullptr);
  list.Segment(kPlenkTagNoSwitch, 16, 4, 4, screen.data(), 2);
  list.End();
  ASSERT_TRUE(player.DecodeFrame(0, list.Descriptor()));
  for (size_t i = 0; i < screen.size(); ++i) ASSERT_EQ(screen[i], i < 128 ? 3 : kSentinel) << i;
  // Only the fill's symbol was read: its code is shorter than the two.
  const uint64_t read = PlenkBitPosition(PlenkFrameSymbols);
  EXPECT_LE(read, 8 * built.video[0].size());
  EXPECT_LT(read, 2u);
}

}  // namespace
