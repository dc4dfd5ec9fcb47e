// The block writers through small scripted frames: the byte examples of
// each block type, runs over block rows and past the frame's end, the
// change map and its rectangles, the regression cases of the map overflow
// and of widths that are not a multiple of 4, the pattern table and the
// 16-bit colour tables.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "plenker/plenk_pattern.h"
#include "plenker/plenk_video.h"
#include "tests/support/huff_test_decoder.h"
#include "tests/support/plenker/plenker_pictures.h"
#include "tests/support/plenker/plenker_test_player.h"
#include "tests/support/plenker/plenker_test_writer.h"

namespace {

using namespace plenktest;

// One scripted frame decoded into a guarded buffer.
struct Scripted {
  Geometry g;
  // One-pixel placeholder. RunScript assigns the real buffer once width, depth and row mode are
  // known.
  GuardedPicture buffer{Geometry{0, 0, 1, 1}};
  PlenkOutputDesc* desc = nullptr;
  // Kept after decoding so that OracleBits can read the very same tree and video bytes again.
  BuiltFile built;
  uint64_t bitsRead = 0;
  // The descriptor is owned here and points into buffer, so a test must not free desc itself.
  ~Scripted() { PlenkFreeOutputDesc(desc); }
  // Row r of the output, not of the picture: with doubled rows, picture row 1 appears as output
  // rows 2 and 3.
  uint8_t* Row(uint32_t r) { return buffer.Picture() + size_t(r) * g.pitch; }
  const uint8_t* Map() { return PlenkChangeMap(desc); }
};

// Builds a one-frame file from the runs, decodes it into s and checks the guard bytes on both
// sides. The pitch is exactly the picture width, with no padding, so a write past a row's end
// lands in the next row, where the pixel checks can see it. It returns void because the ASSERT
// macros need that.
void RunScript(Scripted& s, uint32_t width, uint32_t height, const std::vector<VideoRun>& runs, bool plk4 = false,
               uint32_t depth = 8, uint32_t rows = 0) {
  TestFile file;
  file.plk4 = plk4;
  file.width = width;
  file.height = height;
  file.frames.resize(1);
  file.frames[0].runs = runs;
  s.built = BuildFile(file);
  ASSERT_TRUE(s.built.ok);
  Player player;
  ASSERT_TRUE(player.Open(s.built.bytes));
  s.g.depth = depth;
  s.g.rows = rows;
  s.g.pitch = int32_t(width * s.g.Bytes());
  s.g.bufferHeight = rows != 0 ? 2 * height : height;
  // The buffer must be in its final place before the descriptor is made, since the descriptor is
  // given its address.
  s.buffer = GuardedPicture(s.g);
  s.desc = PlenkMakeOutputDesc(nullptr, PictureFor(width, height, s.g, plk4), 0, 0, s.g.pitch, s.g.bufferHeight,
                               s.buffer.Picture(), s.g.OutputFlags());
  // The low byte of each 16-bit colour is its palette index and the high byte is 0x10. Index 0x11
  // becomes 0x1011, stored as 0x11, 0x10, so tests can read the index from a pixel's first byte at
  // either depth.
  for (uint32_t i = 0; i < 256; ++i) PlenkColor16Table[i] = uint16_t(0x1000 + i);
  const std::vector<uint8_t>& video = s.built.video[0];
  std::vector<uint8_t> slack(video);
  // Zero bytes follow the data for the decoder's benefit, but the size passed to PlenkUnpackVideo
  // stays that of the video without them.
  slack.resize(video.size() + kSlackBytes, 0);
  // The frame is unpacked directly, not through the player's DecodeFrame, and the position is
  // taken from the shared PlenkFrameSymbols straight afterwards, before another decode can change
  // it.
  PlenkUnpackVideo(slack.data(), uint32_t(video.size()), player.trees(), s.desc);
  s.bitsRead = PlenkBitPosition(PlenkFrameSymbols);
  for (size_t k = 0; k < kGuardBytes; ++k) {
    ASSERT_EQ(s.buffer.bytes[k], kSentinel);
    ASSERT_EQ(s.buffer.bytes[s.buffer.bytes.size() - 1 - k], kSentinel);
  }
}

// Bits the independent reader takes for the first n runs of a scripted frame.
uint64_t OracleBits(const BuiltFile& built, const std::vector<VideoRun>& runs, size_t n, bool plk4) {
  // The four trees lie one after another in a single bit stream, so all must be read in order
  // through the same reader. Tree 3 codes the run types, 2 the full-block symbols, 1 the colour
  // pairs and 0 the patterns.
  hufftest::BitReader treeBits(built.packedTrees);
  hufftest::WordTree t[4];
  for (auto& w : t) EXPECT_TRUE(hufftest::ReadWordTree(treeBits, &w));
  hufftest::BitReader in(built.video[0]);
  for (size_t r = 0; r < n; ++r) {
    t[3].Decode(in);
    const uint32_t type = runs[r].value & 3;
    // Mode bits exist only for type 1 runs in PLK4, once per run and before its symbols. A first
    // bit of 1 ends the mode; a 0 is followed by a second bit, read by the body of this if.
    if (type == 1 && plk4 && in.Bit() == 0) in.Bit();
    for (size_t k = 0; k < runs[r].symbols.size(); ++k) {
      if (type == 0) {
        // Type 0 symbols alternate: even positions hold a colour pair, odd positions the pattern
        // that uses it.
        t[k % 2 == 0 ? 1 : 0].Decode(in);
      } else {
        t[2].Decode(in);
      }
    }
  }
  return in.Position();
}

std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

TEST(PlenkBlockExamples, TwoColourPatternRows) {
  Scripted s;
  // The pair 0x0201 gives colour 1 for clear bits and 2 for set bits. The pattern has four bits a
  // row, lowest first: in 0x00F0 only bits 4 to 7 are set, so only row 1 takes colour 2.
  RunScript(s, 4, 4, {VideoRun{BlockType(0, 1), 0, {0x0201, 0x00F0}}});
  EXPECT_EQ(Bytes(s.Row(0), 4), (std::vector<uint8_t>{1, 1, 1, 1}));
  EXPECT_EQ(Bytes(s.Row(1), 4), (std::vector<uint8_t>{2, 2, 2, 2}));
  EXPECT_EQ(Bytes(s.Row(2), 4), (std::vector<uint8_t>{1, 1, 1, 1}));
  EXPECT_EQ(Bytes(s.Row(3), 4), (std::vector<uint8_t>{1, 1, 1, 1}));
}

TEST(PlenkBlockExamples, FullRowFirstSymbolGivesPixelsTwoAndThree) {
  Scripted s;
  std::vector<uint32_t> sym;
  // Each row takes two symbols, right half first, and within a symbol the low byte is the left
  // pixel. So 0x4433 then 0x2211 reads 11 22 33 44 across.
  for (int r = 0; r < 4; ++r) sym.insert(sym.end(), {0x4433, 0x2211});
  RunScript(s, 4, 4, {VideoRun{BlockType(1, 1), 0, sym}});
  for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(Bytes(s.Row(r), 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
}

TEST(PlenkBlockExamples, SubModesOfPlk4) {
  struct Case {
    const char* name;
    uint8_t mode;
    std::vector<uint32_t> symbols;
    std::vector<std::vector<uint8_t>> rows;
  };
  // Mode 1 spends one byte on each 2x2 square, so two symbols fill a block. Mode 2 codes two rows
  // and shows each twice, with four symbols. Mode 0 codes all sixteen pixels with eight. Squares
  // come left to right, low byte first, while the row modes send the right half first.
  const Case cases[] = {
      {"squares", 1, {0x2211, 0x4433}, {{0x11, 0x11, 0x22, 0x22}, {0x11, 0x11, 0x22, 0x22}, {0x33, 0x33, 0x44, 0x44},
                                        {0x33, 0x33, 0x44, 0x44}}},
      {"tall rows", 2, {0x0403, 0x0201, 0x0807, 0x0605}, {{1, 2, 3, 4}, {1, 2, 3, 4}, {5, 6, 7, 8}, {5, 6, 7, 8}}},
      {"plain", 0, {0x0403, 0x0201, 0x0807, 0x0605, 0x0C0B, 0x0A09, 0x100F, 0x0E0D},
       {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}},
  };
  for (const Case& c : cases) {
    // A run over three block rows reads its mode bits once.
    std::vector<uint32_t> sym;
    for (int b = 0; b < 3; ++b) sym.insert(sym.end(), c.symbols.begin(), c.symbols.end());
    Scripted s;
    const std::vector<VideoRun> runs = {VideoRun{BlockType(1, 3), c.mode, sym}};
    // A frame 4 pixels wide has one block per row, so each block of the run starts a new block
    // row.
    RunScript(s, 4, 12, runs, true);
    for (uint32_t b = 0; b < 3; ++b) {
      for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(Bytes(s.Row(4 * b + r), 4), c.rows[r]) << c.name << " block " << b;
    }
    // The oracle takes the mode bits once for the run. Reading them again for each block would
    // move the position, even if the pixels happened to match.
    EXPECT_EQ(s.bitsRead, OracleBits(s.built, runs, 1, true)) << c.name;
  }
}

TEST(PlenkBlockExamples, SixteenBitRowsAndDoubledSquares) {
  Scripted s;
  std::vector<uint32_t> sym;
  for (int r = 0; r < 4; ++r) sym.insert(sym.end(), {0x4433, 0x2211});
  RunScript(s, 4, 4, {VideoRun{BlockType(1, 1), 0, sym}}, false, 565);
  const std::vector<uint8_t> row = {0x11, 0x10, 0x22, 0x10, 0x33, 0x10, 0x44, 0x10};
  for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(Bytes(s.Row(r), 8), row);

  Scripted d;
  RunScript(d, 4, 4, {VideoRun{BlockType(1, 1), 1, {0x2211, 0x4433}}}, true, 555, kPlenkOpenDoubled);
  // Each coded square is two rows high and doubling makes it four, so the first symbol covers
  // output rows 0 to 3 and the second rows 4 to 7.
  for (uint32_t r = 0; r < 8; ++r) {
    const uint8_t a = r < 4 ? 0x11 : 0x33, b = r < 4 ? 0x22 : 0x44;
    EXPECT_EQ(Bytes(d.Row(r), 8), (std::vector<uint8_t>{a, 0x10, a, 0x10, b, 0x10, b, 0x10})) << "row " << r;
  }

  Scripted same;  // a pair naming one index twice is one colour
  // The pattern 0x5AA5 mixes set and clear bits, but both select index 9, so the block must come
  // out in one colour.
  RunScript(same, 4, 4, {VideoRun{BlockType(0, 1), 0, {0x0909, 0x5AA5}}}, false, 555);
  for (uint32_t r = 0; r < 4; ++r) {
    EXPECT_EQ(Bytes(same.Row(r), 8), (std::vector<uint8_t>{9, 0x10, 9, 0x10, 9, 0x10, 9, 0x10}));
  }
}

TEST(PlenkRuns, FillOverARowEndGoesOnInTheNextRow) {
  for (uint32_t depth : {8u, 565u}) {
    Scripted s;
    // 8 blocks a row: skip 5, fill 10 (3 here, 7 on the next row), then
    // one two-colour block that must land on the next row's last block.
    RunScript(s, 32, 8,
              {VideoRun{BlockType(2, 5), 0, {}}, VideoRun{BlockType(3, 10, 9), 0, {}},
               VideoRun{BlockType(0, 1), 0, {0x0302, 0xFFFF}}},
              false, depth);
    const uint32_t b = s.g.Bytes();
    for (uint32_t r = 0; r < 8; ++r) {
      for (uint32_t x = 0; x < 32; ++x) {
        // Blocks are numbered across the frame, eight to a row. Blocks 0 to 4 are skipped, 5 to 14
        // filled, and 15 is the two-colour block, whose all-ones pattern picks the pair's high
        // byte, 3.
        const uint32_t block = (r / 4) * 8 + x / 4;
        const uint8_t want = block < 5 ? kSentinel : block < 15 ? 9 : 3;
        EXPECT_EQ(s.Row(r)[x * b], want) << depth << " row " << r << " x " << x;
      }
    }
  }
}

TEST(PlenkRuns, RunPassingTheEndStopsTheFrame) {
  Scripted s;
  // 20 blocks; a fill run of 59, then a trap that must stay unread.
  const std::vector<VideoRun> runs = {VideoRun{BlockType(3, 59, 4), 0, {}},
                                      VideoRun{BlockType(0, 1), 0, {0x0102, 0x1234}}};
  RunScript(s, 20, 16, runs);
  for (uint32_t r = 0; r < 16; ++r) EXPECT_EQ(Bytes(s.Row(r), 20), std::vector<uint8_t>(20, 4));
  // Equality with the oracle after one run shows that decoding stopped there. The next check
  // confirms that the second run does take bits, so the equality could have failed.
  EXPECT_EQ(s.bitsRead, OracleBits(s.built, runs, 1, false));
  EXPECT_LT(s.bitsRead, OracleBits(s.built, runs, 2, false));
}

TEST(PlenkRuns, LongSkipThenTheRestOnALargeFrame) {
  Scripted s;
  // 320x200: 4000 blocks. A skip of 2048 leaves the buffer as it was.
  std::vector<VideoRun> runs = {VideoRun{BlockType(2, 2048), 0, {}}};
  // The fills add up to 1952 blocks, which with the 2048 skipped make exactly 4000.
  for (uint32_t n : {1024u, 512u, 256u, 128u, 32u}) runs.push_back(VideoRun{BlockType(3, n, 7), 0, {}});
  RunScript(s, 320, 200, runs);
  for (uint32_t block = 0; block < 4000; ++block) {
    const uint8_t* top = s.Row((block / 80) * 4) + (block % 80) * 4;
    ASSERT_EQ(top[0], block < 2048 ? kSentinel : 7) << block;
  }
}

TEST(PlenkChangeMapRules, ThirtySevenBlocks) {
  Scripted s;
  std::vector<uint32_t> two;
  for (int b = 0; b < 5; ++b) two.insert(two.end(), {0x0201, 0x1234});
  // A plain full block takes eight symbols, so sixteen serve the run of two.
  std::vector<uint32_t> full(16, 0x0505);
  RunScript(s, 4 * 37, 4,
            {VideoRun{BlockType(0, 5), 0, two}, VideoRun{BlockType(2, 30), 0, {}}, VideoRun{BlockType(1, 2), 0, full}});
  // One map byte stands for 16 consecutive blocks. Blocks 0 to 4 mark group 0, and blocks 35 and
  // 36 mark group 2; the skip between them leaves group 1 at zero.
  EXPECT_EQ(Bytes(s.Map(), 4), (std::vector<uint8_t>{1, 0, 1, 0}));
  PlenkRect r;
  ASSERT_EQ(PlenkNextDirtyRect(s.desc, &r), 1);
  EXPECT_EQ((std::vector<uint32_t>{r.x, r.y, r.width, r.height}), (std::vector<uint32_t>{0, 0, 64, 4}));
  ASSERT_EQ(PlenkNextDirtyRect(s.desc, &r), 1);
  // A rectangle covers its whole group, not just the written blocks, but is cut at the picture's
  // edge: group 2 starts at block 32, x 128, and has five blocks left, 20 pixels.
  EXPECT_EQ((std::vector<uint32_t>{r.x, r.y, r.width, r.height}), (std::vector<uint32_t>{128, 0, 20, 4}));
  EXPECT_EQ(PlenkNextDirtyRect(s.desc, &r), 0);
  // Once the rectangles run out, a further call must still return 0.
  EXPECT_EQ(PlenkNextDirtyRect(s.desc, &r), 0);

  Scripted inside;  // a skip inside an already marked group writes nothing
  RunScript(inside, 4 * 37, 4,
            {VideoRun{BlockType(3, 5, 1), 0, {}}, VideoRun{BlockType(2, 3), 0, {}},
             VideoRun{BlockType(3, 29, 2), 0, {}}});
  // The last fill covers blocks 8 to 36, so it touches groups 0, 1 and 2.
  EXPECT_EQ(Bytes(inside.Map(), 4), (std::vector<uint8_t>{1, 1, 1, 0}));
}

TEST(PlenkChangeMapRules, OnlySkipsLeaveEverythingZero) {
  Scripted s;
  RunScript(s, 64, 32, {VideoRun{BlockType(2, 128), 0, {}}});
  EXPECT_EQ(Bytes(s.Map(), s.desc->changeMapSize), std::vector<uint8_t>(s.desc->changeMapSize, 0));
  // A fresh buffer holds only its initial bytes, so this comparison covers the picture and the
  // guards together.
  EXPECT_EQ(s.buffer.bytes, GuardedPicture(s.g).bytes);
  PlenkRect r;
  EXPECT_EQ(PlenkNextDirtyRect(s.desc, &r), 0);
}

TEST(PlenkChangeMapRules, RectanglesFollowRowsAndGroups) {
  Scripted s;
  // 10 blocks a row, 4 rows: fill 16 (row 0, six blocks of row 1), skip 16, fill 8.
  RunScript(s, 40, 16,
            {VideoRun{BlockType(3, 16, 1), 0, {}}, VideoRun{BlockType(2, 16), 0, {}},
             VideoRun{BlockType(3, 8, 2), 0, {}}});
  std::vector<std::vector<uint32_t>> got;
  PlenkRect r;
  while (PlenkNextDirtyRect(s.desc, &r)) got.push_back({r.x, r.y, r.width, r.height});
  // A group that crosses a row end is split. Group 0 gives all of row 0 and six blocks, 24 pixels,
  // of row 1. Group 2 starts at block 32, the third block of row 3, hence x 8 and width 32.
  EXPECT_EQ(got, (std::vector<std::vector<uint32_t>>{{0, 0, 40, 4}, {0, 4, 24, 4}, {8, 12, 32, 4}}));
}

// The map of 160x120 is 107 bytes for 1200 blocks; the runs count 3072.
TEST(PlenkRegressions, SkipThenFillPastTheEndStaysInsideTheMap) {
  for (uint32_t depth : {8u, 555u}) {
    Scripted s;
    RunScript(s, 160, 120, {VideoRun{BlockType(2, 1024), 0, {}}, VideoRun{BlockType(3, 2048, 6), 0, {}}}, false,
              depth);
    ASSERT_EQ(s.desc->changeMapSize, 107u);
    const uint8_t* map = s.Map();
    // The fill starts at block 1024, group 64, and the picture ends with block 1199, group 74.
    // Counting on to block 3071 would reach group 191, beyond the 107 bytes.
    for (uint32_t g = 0; g < 107; ++g) EXPECT_EQ(map[g], g >= 64 && g < 75 ? 1 : 0) << depth << " group " << g;
    for (uint32_t block = 0; block < 1200; ++block) {
      const uint8_t* top = s.Row((block / 40) * 4) + (block % 40) * 4 * s.g.Bytes();
      ASSERT_EQ(top[0], block < 1024 ? kSentinel : 6) << block;
    }
    // RunScript fills the separate PlenkColor16Table, not this one, so zeros are expected at both
    // ends of the table.
    if (depth != 8) {
      // The colour table at the descriptor's end is untouched.
      EXPECT_EQ(PlenkDescColourTable(s.desc)[0], 0);
      EXPECT_EQ(PlenkDescColourTable(s.desc)[255], 0);
    }
  }
}

TEST(PlenkRegressions, Width322BottomUpStaysInItsRows) {
  std::mt19937 rng(322);
  for (uint32_t depth : {8u, 565u}) {
    const Sequence seq = RandomSequence(322, 12, 2, rng);
    const BuiltFile built = BuildFile(EncodeSequence(seq, false, EncodeOptions{}, rng));
    ASSERT_TRUE(built.ok);
    Player player;
    ASSERT_TRUE(player.Open(built.bytes));
    Geometry g;
    g.bottomUp = true;
    g.depth = depth;
    // Only 320 of the 322 columns are coded. With no padding in the pitch, a block written too far
    // right would spill into a neighbouring row.
    g.pitch = int32_t(322 * g.Bytes());
    g.bufferHeight = 12;
    GuardedPicture buffer(g), expected(g);
    PlenkOutputDesc* d = PlenkMakeOutputDesc(nullptr, PictureFor(322, 12, g, false), 0, 0, g.pitch, 12,
                                             buffer.Picture(), g.OutputFlags());
    for (size_t f = 0; f < 2; ++f) {
      ASSERT_TRUE(player.DecodeFrame(f, d));
      // The expected picture is carried from frame to frame, like the decoder's buffer, because a
      // frame may leave blocks unchanged.
      PaintExpected(expected, g, seq.pictures[f], PlenkColor16Table, f == 0 ? nullptr : &seq.pictures[f - 1]);
      EXPECT_TRUE(buffer.bytes == expected.bytes) << depth << " frame " << f;
    }
    PlenkFreeOutputDesc(d);
  }
}

// ------------------------------------------------------------ tables
TEST(PlenkPatterns, EveryPatternFollowsTheBitRule) {
  const uint32_t pairs[][2] = {{1, 2}, {0, 255}, {7, 7}, {0xA5, 0x5A}};
  for (uint32_t m = 0; m < 256; ++m) {
    for (const auto& p : pairs) {
      const PlenkPatternRows rows = PlenkExpandPattern(m, p[0], p[1]);
      for (uint32_t k = 0; k < 4; ++k) {
        // Byte k of each word is pixel k from the left. Bits 0 to 3 of the pattern choose the
        // upper row, bits 4 to 7 the lower, and a set bit takes the second colour.
        ASSERT_EQ((rows.upper >> (8 * k)) & 0xFF, (m >> k) & 1 ? p[1] : p[0]) << m;
        ASSERT_EQ((rows.lower >> (8 * k)) & 0xFF, (m >> (4 + k)) & 1 ? p[1] : p[0]) << m;
      }
    }
  }
  const PlenkPatternRows a5 = PlenkExpandPattern(0xA5, 1, 2);
  EXPECT_EQ(a5.upper, 0x01020102u);  // c1 c0 c1 c0 from the left (pixel 0 lowest)
  EXPECT_EQ(a5.lower, 0x02010201u);
}

TEST(PlenkColourTables, WhiteAndTheComponentShifts) {
  uint8_t palette[768] = {};
  palette[0] = palette[1] = palette[2] = 255;
  palette[3] = 0x80;  // entry 1: red only
  // 0x84 tells the two green widths apart: five bits keep 0x84 >> 3 = 0x10, six bits keep 0x84 >>
  // 2 = 0x21.
  palette[7] = 0x84;  // entry 2: green 0x84
  uint16_t t555[256], t565[256];
  PlenkPaletteTo555(t555, palette);
  PlenkPaletteTo565(t565, palette);
  EXPECT_EQ(t555[0], 0x7FFF);
  EXPECT_EQ(t565[0], 0xFFFF);
  EXPECT_EQ(t555[1], 0x10 << 10);
  EXPECT_EQ(t565[1], 0x10 << 11);
  EXPECT_EQ(t555[2], 0x10 << 5);
  EXPECT_EQ(t565[2], 0x21 << 5);
  EXPECT_EQ(t555[3], 0);
}

TEST(PlenkDescriptor, KeptWhenLargeEnoughAndFreedByNull) {
  std::vector<uint8_t> a(64 * 64 * 2), b(32 * 32);
  PlenkOutputDesc* d = PlenkMakeOutputDesc(nullptr, PlenkPicture{64, 64, 0, false}, 0, 0, 128, 64, a.data(),
                                           kPlenkOutput565);
  ASSERT_NE(d, nullptr);
  // The smaller 8-bit picture fits the descriptor made for 64x64 at 16 bits, so the same pointer
  // comes back with its fields rewritten.
  PlenkOutputDesc* kept = PlenkMakeOutputDesc(d, PlenkPicture{32, 32, 0, false}, 0, 0, 32, 32, b.data(), 0);
  EXPECT_EQ(kept, d);
  EXPECT_EQ(kept->pixelFormat, 0);
  EXPECT_EQ(kept->destination, b.data());
  PlenkOutputDesc* bigger = PlenkMakeOutputDesc(kept, PlenkPicture{64, 64, 0, false}, 0, 0, 128, 64, a.data(),
                                                kPlenkOutput555 | kPlenkBottomUp);
  ASSERT_NE(bigger, nullptr);
  // Bottom-up output starts at the last of the 64 rows, 63 * 128 bytes in, and steps back one
  // pitch per row.
  EXPECT_EQ(bigger->destination, a.data() + 63 * 128);
  EXPECT_EQ(bigger->rowStep, -128);
  // Without a destination the call returns null, and the old pointer must not be used or freed
  // afterwards.
  EXPECT_EQ(PlenkMakeOutputDesc(bigger, PlenkPicture{64, 64, 0, false}, 0, 0, 128, 64, nullptr, 0), nullptr);
}

// Bits 24-31 of the output flags name one of three pixel formats; any
// other value unbinds (the descriptor held before is freed) instead of
// leaving an 8-bit descriptor that says 16 bits.
TEST(PlenkDescriptor, PixelFormatsThatDoNotExistAreRefused) {
  std::vector<uint8_t> a(64 * 64 * 2);
  for (uint32_t flags : {0x40000000u, 0x01000000u, 0x81000000u, 0xE0000000u}) {
    SCOPED_TRACE(testing::Message() << std::hex << flags);
    PlenkOutputDesc* held = PlenkMakeOutputDesc(nullptr, PlenkPicture{64, 64, 0, false}, 0, 0, 64, 64, a.data(), 0);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(PlenkMakeOutputDesc(held, PlenkPicture{64, 64, 0, false}, 0, 0, 128, 64, a.data(), flags), nullptr);
  }
  // The pitch of 128 bytes holds 64 pixels at 16 bits, so one call suits both depths.
  for (uint32_t flags : {0u, kPlenkBottomUp, kPlenkOutput555, kPlenkOutput565 | kPlenkBottomUp}) {
    PlenkOutputDesc* d = PlenkMakeOutputDesc(nullptr, PlenkPicture{64, 64, 0, false}, 0, 0, 128, 64, a.data(), flags);
    ASSERT_NE(d, nullptr) << flags;
    EXPECT_EQ(d->pixelFormat, uint8_t(flags >> 24));
    PlenkFreeOutputDesc(d);
  }
}

}  // namespace
