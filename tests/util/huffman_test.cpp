// The Huffman encoder: exact bits of the small cases, and round trips of
// random blocks through the test-side reader of the tree description.
// zel-test: 32bit
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/huff_test_decoder.h"
#include "tests/support/scratch_folder.h"
#include "util/huffman.h"

namespace {

namespace fs = std::filesystem;

// One output file per test; Finish closes it and returns its bytes.
class HuffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = scratch_.Path("huff.bin");
    out_ = ZELFileCreate(0, path_.c_str());
    ASSERT_NE(out_, nullptr);
  }
  // Tests that read their bytes back have closed the file in Finish, which leaves out_ null; the
  // others leave the closing to this.
  void TearDown() override {
    if (out_ != nullptr) ZELFileClose(out_);
  }
  // The file is closed before it is read, so that a last, partly filled byte is in it too. Call
  // this after HuffClose, since the tree refers to the handle that ends here.
  std::vector<uint8_t> Finish() {
    ZELFileClose(out_);
    out_ = nullptr;
    return ReadWholeFile(path_);
  }
  HuffTree* Open(bool byteTree) {
    HuffTree* t = HuffOpen(byteTree ? 1 : 0);
    HuffSetOutput(t, out_);
    return t;
  }
  // Bits in stream order, as a string of '0' and '1'.
  static std::string BitString(const std::vector<uint8_t>& bytes, size_t count) {
    std::string s;
    // The low bit of each byte comes first: 0x02 reads as 01000000. The index is not checked, so
    // count must not exceed eight times the number of bytes.
    for (size_t i = 0; i < count; ++i) s += ((bytes[i / 8] >> (i % 8)) & 1) ? '1' : '0';
    return s;
  }
  static std::string Field(uint32_t value, uint32_t bits) {
    std::string s;
    // Low bit first, to match BitString: 0x41 in 8 bits gives 10000010.
    for (uint32_t i = 0; i < bits; ++i) s += ((value >> i) & 1) ? '1' : '0';
    return s;
  }

  ScratchFolder scratch_;
  std::string path_;
  ZELFileHandle* out_ = nullptr;
};

using HuffExact = HuffTest;
using HuffEscapes = HuffTest;
using HuffFailures = HuffTest;
using HuffRoundTrip = HuffTest;

TEST_F(HuffExact, NoStatisticsIsOneZeroBit) {
  HuffTree* t = Open(true);
  EXPECT_EQ(HuffStartEncode(t), 12);
  ZELFilePutBits(out_, 1, 1);  // a marker right behind
  HuffClose(t);
  // The zero bit and the marker read 01 in stream order, which is 0x02. The marker shows that the
  // empty block took exactly one bit, which the returned 12 does not tell.
  EXPECT_EQ(Finish(), (std::vector<uint8_t>{0x02}));
}

TEST_F(HuffExact, OneSymbolTree) {
  HuffTree* t = Open(true);
  HuffAddStat(t, 0x41);
  EXPECT_EQ(HuffStartEncode(t), 20);
  HuffEncode(t, 0x41);  // no bits
  HuffEncode(t, 0x41);
  HuffClose(t);
  std::vector<uint8_t> bytes = Finish();
  ASSERT_EQ(bytes.size(), 2u);
  // Presence bit, leaf bit, eight value bits and closing bit make 11. The root is itself the leaf,
  // so its code has no length.
  EXPECT_EQ(BitString(bytes, 11), "1" + std::string("0") + Field(0x41, 8) + "0");
  // The rest of the second byte is padding; a 1 written by either HuffEncode call would show up
  // here.
  EXPECT_EQ(BitString(bytes, 16).substr(11), "00000");
}

TEST_F(HuffExact, ThreeSymbolsRootDecisionFirst) {
  HuffTree* t = Open(true);
  // A and B count 1 each and C counts 2, so A and B are joined first and end one level below C.
  for (uint32_t v : {'A', 'B', 'C', 'C'}) HuffAddStat(t, v);
  EXPECT_EQ(HuffStartEncode(t), 8 * 2 + 16);
  EXPECT_EQ(t->lengths['C'], 1);
  EXPECT_EQ(t->lengths['A'], 2);
  EXPECT_EQ(t->lengths['B'], 2);
  HuffEncode(t, 'C');
  HuffEncode(t, 'B');
  HuffEncode(t, 'A');
  // One bit for C and two each for B and A: the counter covers the codes only, not the 31 bits of
  // description before them.
  EXPECT_EQ(t->bitsWritten, 5u);
  HuffClose(t);
  std::vector<uint8_t> bytes = Finish();
  // Presence, root branch, leaf C, branch, leaf B, leaf A, closing bit;
  // then C = left (0), B = right-left (1,0), A = right-right (1,1).
  std::string description = "1" + std::string("1") + "0" + Field('C', 8) + "1" + "0" + Field('B', 8) + "0" +
                            Field('A', 8) + "0";
  EXPECT_EQ(BitString(bytes, description.size() + 5), description + "0" + "10" + "11");
}

TEST_F(HuffEscapes, RecentValuesAreCountedAsEscapes) {
  HuffTree* t = Open(false);
  // The first 5 and the 7 are new and count as themselves. The second and third 5 repeat the
  // latest value (escape 0), and the last 5 is the value before the latest (escape 1).
  for (uint32_t v : {5, 5, 5, 7, 5}) HuffAddStat(t, v);
  EXPECT_EQ(t->codes[5], 1u);
  EXPECT_EQ(t->codes[7], 1u);
  EXPECT_EQ(t->escape[0], 2u);
  EXPECT_EQ(t->escape[1], 1u);
  EXPECT_EQ(t->escape[2], 0u);
  ASSERT_GT(HuffStartEncode(t), 0);
  // Below 32 uses the escapes stay out of the tree.
  EXPECT_EQ(t->escape[0], 0u);
  // After HuffStartEncode the escape fields no longer hold counts but the values that stand for
  // the escapes, here the three lowest that the block does not use.
  EXPECT_EQ(t->escape[1], 1u);
  EXPECT_EQ(t->escape[2], 2u);
  EXPECT_EQ(t->lengths[0], kHuffEscapeLeftOut);
  for (uint32_t v : {5, 5, 5, 7, 5}) HuffEncode(t, v);
  // With the escapes left out, each of the four 5s is written with its own code, although three of
  // them were counted as repeats.
  EXPECT_EQ(t->bitsWritten, 4u * t->lengths[5] + t->lengths[7]);
  HuffClose(t);
  std::vector<uint8_t> bytes = Finish();
  hufftest::BitReader in(bytes);
  hufftest::WordTree w;
  ASSERT_TRUE(hufftest::ReadWordTree(in, &w));
  for (uint32_t v : {5, 5, 5, 7, 5}) EXPECT_EQ(w.Decode(in), v);
}

TEST_F(HuffEscapes, ManyRepeatsMakeEscapeZeroALeaf) {
  HuffTree* t = Open(false);
  std::vector<uint32_t> values = {9};
  // The first 9 counts as itself and these 40 as escape 0, which passes the 32 uses an escape
  // needs to enter the tree. With 40 uses against 1, its code must be shorter than that of 9.
  for (int i = 0; i < 40; ++i) values.push_back(9);
  for (uint32_t v : {100, 101, 102, 103}) values.push_back(v);
  for (uint32_t v : values) HuffAddStat(t, v);
  ASSERT_GT(HuffStartEncode(t), 0);
  EXPECT_EQ(t->escape[0], 0u);  // the lowest unused value
  ASSERT_LT(t->lengths[0], t->lengths[9]);
  for (uint32_t v : values) HuffEncode(t, v);
  EXPECT_EQ(t->bitsWritten, t->lengths[9] + 40u * t->lengths[0] + t->lengths[100] + t->lengths[101] +
                                t->lengths[102] + t->lengths[103]);
  HuffClose(t);
  std::vector<uint8_t> bytes = Finish();
  hufftest::BitReader in(bytes);
  hufftest::WordTree w;
  ASSERT_TRUE(hufftest::ReadWordTree(in, &w));
  for (uint32_t v : values) ASSERT_EQ(w.Decode(in), v);
}

TEST_F(HuffEscapes, AUsedValueIsNeverAnEscape) {
  HuffTree* t = Open(false);
  for (uint32_t v : {0, 1, 3, 9}) HuffAddStat(t, v);
  ASSERT_GT(HuffStartEncode(t), 0);
  // 0, 1 and 3 are taken, so the search for free values gives 2, 4 and 5. An escape equal to a
  // used value could not be told from it when decoding.
  EXPECT_EQ(t->escape[0], 2u);
  EXPECT_EQ(t->escape[1], 4u);
  EXPECT_EQ(t->escape[2], 5u);
  HuffClose(t);
}

TEST_F(HuffFailures, CodesDeeperThanThirtyBitsFail) {
  // Fibonacci counts give a tree as deep as it has symbols, less one.
  auto feed = [](HuffTree* t, int symbols) {
    // Counts run 1, 1, 2, 3, 5 and so on, so each merge joins the subtree built so far with the
    // next symbol, and each further symbol adds one level.
    uint32_t a = 1, b = 1;
    for (int s = 0; s < symbols; ++s) {
      for (uint32_t i = 0; i < a; ++i) HuffAddStat(t, static_cast<uint32_t>(s));
      uint32_t c = a + b;
      a = b;
      b = c;
    }
  };
  // A byte tree, because a word tree would count these long runs of one value as escape 0 and lose
  // the Fibonacci counts.
  HuffTree* ok = Open(true);
  feed(ok, 31);  // depth 30
  EXPECT_GT(HuffStartEncode(ok), 0);
  HuffClose(ok);
  HuffTree* deep = Open(true);
  feed(deep, 32);  // depth 31
  EXPECT_EQ(HuffStartEncode(deep), -1);
  // The tree stays failed: later blocks on it fail as well.
  HuffInitStats(deep);
  HuffAddStat(deep, 1);
  HuffAddStat(deep, 2);
  EXPECT_EQ(HuffStartEncode(deep), -1);
  HuffClose(deep);
}

TEST_F(HuffFailures, NoFreeValueForAnEscapeFails) {
  HuffTree* t = Open(false);
  // Only 0x1234 and 0xFFFF unused: the third escape would alias a symbol.
  for (uint32_t v = 0; v < 0xFFFF; ++v) {
    if (v != 0x1234) HuffAddStat(t, v);
  }
  // Each value comes only once, so the escapes are hardly in demand, yet the start still needs a
  // free value for each of the three.
  EXPECT_EQ(HuffStartEncode(t), -1);
  HuffClose(t);
}

TEST_F(HuffFailures, ValuesOfAnEarlierBlockKeepNoCode) {
  HuffTree* t = Open(true);
  for (uint32_t v : {1, 2, 3, 3}) HuffAddStat(t, v);
  ASSERT_GT(HuffStartEncode(t), 0);
  HuffInitStats(t);
  for (uint32_t v : {1, 2}) HuffAddStat(t, v);
  ASSERT_GT(HuffStartEncode(t), 0);
  // The position in bits, so that even one stray bit shows: byte 5 with bit position 3 is 43.
  uint64_t before = ZELFileGetPos(out_) * 8 + ZELFileBitPos(out_);
  uint32_t bits = t->bitsWritten;
  HuffEncode(t, 3);  // not counted in this block: nothing
  EXPECT_EQ(t->bitsWritten, bits);
  EXPECT_EQ(ZELFileGetPos(out_) * 8 + ZELFileBitPos(out_), before);
  HuffClose(t);
}

// Random blocks, several per file, each: description then codes.
struct Block {
  std::vector<uint32_t> values;
};

std::vector<Block> MakeBlocks(std::mt19937& rng, bool byteTree, bool repeats) {
  std::vector<Block> blocks(3);
  for (Block& b : blocks) {
    int count = 1 + static_cast<int>(rng() % 3000);
    // Byte trees take values below 256. Word blocks draw either from a dense range of 300 or from
    // all 16-bit values.
    uint32_t range = byteTree ? 256 : (rng() % 2 ? 300 : 65536);
    std::geometric_distribution<uint32_t> skew(0.05);
    std::vector<uint32_t> pool;
    for (int i = 0; i < 50; ++i) pool.push_back(static_cast<uint32_t>(rng() % range));
    for (int i = 0; i < count; ++i) {
      uint32_t v;
      // With repeats, about a third of the values copy a recent one, a sixth are uniform and half
      // come from the skewed pool. The test for an empty block also keeps the remainder below from
      // dividing by zero.
      if (repeats && !b.values.empty() && rng() % 3 == 0) {
        // One of the three most recent values.
        size_t back = 1 + rng() % std::min<size_t>(3, b.values.size());
        v = b.values[b.values.size() - back];
      } else if (rng() % 4 == 0) {
        v = static_cast<uint32_t>(rng() % range);
      } else {
        // Low indexes are the likeliest, which gives codes of unequal length; draws past the
        // pool's end all fall on its last entry.
        v = pool[std::min<uint32_t>(skew(rng), 49)];
      }
      b.values.push_back(v);
    }
  }
  return blocks;
}

TEST_F(HuffRoundTrip, RandomBlocksDecodeToTheirValues) {
  struct Case {
    bool byteTree;
    bool repeats;
  } cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
  for (const Case& c : cases) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(::testing::Message() << "byte " << c.byteTree << " repeats " << c.repeats << " seed " << seed);
      std::string path = path_ + std::to_string(seed) + (c.byteTree ? "b" : "w") + (c.repeats ? "r" : "");
      ZELFileHandle* out = ZELFileCreate(0, path.c_str());
      ASSERT_NE(out, nullptr);
      // Each case gets its own repeatable seed: the flags add at most 8, well below the step of 97
      // between seeds.
      std::mt19937 rng(seed * 97 + c.byteTree * 7 + c.repeats);
      std::vector<Block> blocks = MakeBlocks(rng, c.byteTree, c.repeats);
      HuffTree* t = HuffOpen(c.byteTree ? 1 : 0);
      HuffSetOutput(t, out);
      bool escapesUsed = false;
      for (const Block& b : blocks) {
        HuffInitStats(t);
        for (uint32_t v : b.values) HuffAddStat(t, v);
        // Must be read before HuffStartEncode, which replaces these counts with the escape values
        // that the loop below looks up in lengths.
        uint32_t uses = t->escape[0] + t->escape[1] + t->escape[2];
        int32_t size = HuffStartEncode(t);
        ASSERT_GT(size, 0);
        if (!c.byteTree && uses > 0) {
          for (uint32_t e : t->escape) escapesUsed |= t->lengths[e] != kHuffEscapeLeftOut;
        }
        for (uint32_t v : b.values) HuffEncode(t, v);
      }
      HuffClose(t);
      ASSERT_EQ(ZELFileClose(out), 1);
      if (!c.byteTree && c.repeats) {
        // One escape in the tree of any of the three blocks is enough, since a short block may
        // stay below the 32 uses.
        EXPECT_TRUE(escapesUsed);
      }

      std::vector<uint8_t> bytes = ReadWholeFile(path);
      fs::remove(path);
      // One reader runs through all three blocks, so a description or code of the wrong length in
      // one block also upsets those after it.
      hufftest::BitReader reader(bytes);
      for (const Block& b : blocks) {
        if (c.byteTree) {
          hufftest::Tree tree;
          ASSERT_TRUE(hufftest::ReadByteTree(reader, &tree));
          for (size_t i = 0; i < b.values.size(); ++i) ASSERT_EQ(tree.Decode(reader), b.values[i]) << i;
        } else {
          hufftest::WordTree tree;
          ASSERT_TRUE(hufftest::ReadWordTree(reader, &tree));
          for (size_t i = 0; i < b.values.size(); ++i) ASSERT_EQ(tree.Decode(reader), b.values[i]) << i;
        }
      }
      EXPECT_FALSE(reader.Overrun());
      // Only the padding of the last byte may be left: 1001 bits fill 126 bytes and leave 7
      // unread.
      EXPECT_LT(bytes.size() * 8 - reader.Position(), 8u);
    }
  }
}

}  // namespace
