// The Plenker tree set: hand-derived golden files (also reproduced by the
// Huffman encoder), the independent tree reader as a third oracle on
// random streams in both symbol-decoder forms, the recent-value rule, the
// branch marker, and the trees the reader refuses.
// zel-test: 32bit
#include "plenker/plenk_trees.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "plenker/plenk_symbols.h"
#include "plenker/plenk_video.h"
#include "tests/support/huff_test_decoder.h"
#include "tests/support/plenker/plenker_forms.h"
#include "tests/support/plenker/plenker_pictures.h"
#include "tests/support/plenker/plenker_test_player.h"
#include "tests/support/plenker/plenker_test_writer.h"
#include "tests/support/plenker_tree_shapes.h"
#include "tests/support/scoped_features.h"

namespace {

using namespace plenktest;

struct SetDeleter {
  void operator()(PlenkTreeSet* s) const { PlenkFreeTreeSet(s); }
};
using SetPtr = std::unique_ptr<PlenkTreeSet, SetDeleter>;

uint32_t NodeSize(const Shape* s) {
  if (s == nullptr) return 12;
  const uint32_t l = LeafCount(*s);
  return l == 1 ? 20 : 8 * l + 8;
}

// Four header trees (null: absent) into a tree set.
SetPtr MakeSet(const Shape* const word[4], const Shape* const low[4], const Shape* const high[4],
               const uint32_t escapes[4][3], uint32_t* packedBytes = nullptr, int truncateBytes = 0) {
  Bits bits;
  uint32_t sizes[4];
  for (int k = 0; k < 4; ++k) {
    if (word[k] == nullptr) {
      bits.Put(0, 1);
    } else {
      PutWordTree(bits, low[k], high[k], escapes[k], *word[k]);
    }
    sizes[k] = NodeSize(word[k]);
  }
  std::vector<uint8_t> packed = bits.Bytes();
  if (truncateBytes > 0) packed.resize(packed.size() - size_t(truncateBytes));
  if (packedBytes != nullptr) *packedBytes = uint32_t(packed.size());
  return SetPtr(PlenkCreateTreeSet(packed.data(), uint32_t(packed.size()), sizes));
}

// One block-type tree (the others absent).
SetPtr BlockTypeSet(const Shape& word, const Shape* low, const Shape* high, const uint32_t escapes[3],
                    int truncateBytes = 0) {
  const Shape* w[4] = {nullptr, nullptr, nullptr, &word};
  const Shape* l[4] = {nullptr, nullptr, nullptr, low};
  const Shape* h[4] = {nullptr, nullptr, nullptr, high};
  uint32_t e[4][3] = {};
  std::memcpy(e[3], escapes, sizeof(e[3]));
  return MakeSet(w, l, h, e, nullptr, truncateBytes);
}

std::vector<uint32_t> DecodeBlockTypes(PlenkTreeSet* set, const std::vector<uint8_t>& stream, size_t n,
                                       const PlenkSymbolDecoders& form, uint64_t* position = nullptr) {
  PlenkResetRecentValues(set);
  PlenkSymbolState s;
  form.start(&s, set, stream.data(), uint32_t(stream.size()));
  std::vector<uint32_t> out;
  for (size_t i = 0; i < n; ++i) out.push_back(form.decodeBlockType(&s));
  if (position != nullptr) *position = PlenkBitPosition(s);
  form.finish(&s);
  return out;
}

// ------------------------------------------------------------ golden files
// G1, "PLK2" 8x4, one frame, 131 bytes. Packed trees, bit by bit:
//   0 0 0                      pattern, colour-pair, pixel-pair absent
//   1                          block-type present
//   1 0 [0x07: 11100000] 0     low-byte tree: one leaf 0x07, closing 0
//   1 0 [0x05: 10100000] 0     high-byte tree: one leaf 0x05
//   [0][1][2] (16 bits each)   escapes 0, 1, 2 (no value uses them)
//   0 0                        one leaf (0x0507, coded in 0 bits), closing 0
// = D8 81 0A 00 00 04 00 08 00 00. Node sizes 12, 12, 12, 20 (one leaf).
// The symbol 0x0507 is a fill (type 3) of run index 1 = 2 blocks, colour 5.
// Frame (12 bytes): palette chunk L = 2: 84 keep 5, 3F 00 20 new (63, 0, 32)
// = (255, 0, 130), FF keep 128, F9 keep 122, 00 padding; then 4 bytes of
// video (no bits needed). Data start 104 + 4 + 1 + 10 = 119.
const uint8_t kPackedG1[] = {0xD8, 0x81, 0x0A, 0x00, 0x00, 0x04, 0x00, 0x08, 0x00, 0x00};

std::vector<uint8_t> HeaderOf(const char* sig, uint32_t w, uint32_t h, uint32_t packed, const uint32_t sizes[4],
                              uint32_t frameSize, uint8_t type) {
  std::vector<uint8_t> out(104, 0);
  std::memcpy(out.data(), sig, 4);
  auto put = [&](size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
  put(4, w);
  put(8, h);
  put(12, 1);
  put(16, 40);
  put(52, packed);
  for (int k = 0; k < 4; ++k) put(56 + 4 * k, sizes[k]);
  for (int k = 0; k < 4; ++k) out.push_back(uint8_t(frameSize >> (8 * k)));
  out.push_back(type);
  return out;
}

std::vector<uint8_t> GoldenG1() {
  const uint32_t sizes[4] = {12, 12, 12, 20};
  std::vector<uint8_t> f = HeaderOf("PLK2", 8, 4, 10, sizes, 12, 0x01);
  f.insert(f.end(), std::begin(kPackedG1), std::end(kPackedG1));
  f.insert(f.end(), {0x02, 0x84, 0x3F, 0x00, 0x20, 0xFF, 0xF9, 0x00, 0x00, 0x00, 0x00, 0x00});
  return f;
}

// G2, "PLK4" 8x4, one frame: a two-colour block (pair 0x0201, pattern
// 0x00F0), then a full block in the squares sub-mode (pixel pairs 0x2211,
// 0x4433). Trees in file order (escapes: the lowest free values, used
// fewer than 32 times, so none is in a tree):
//   pattern 0x00F0 alone:      1 | 1 0 [F0] 0 | 1 0 [00] 0 | [0][1][2] | 0 0
//   colour pair 0x0201 alone:  1 | 1 0 [01] 0 | 1 0 [02] 0 | [0][1][2] | 0 0
//   pixel pairs 0x2211 (code 0), 0x4433 (code 1), equal counts:
//     1 | 1 1 0 [11] 0 [33] 0 | 1 1 0 [22] 0 [44] 0 | [0][1][2] | 1 0 0 0 0 1 1 0
//     (a leaf is its low-byte code then its high-byte code: 0,0 and 1,1)
//   block types 0x0000 (code 0), 0x0001 (code 1); 0 counts as a use of
//   escape 0, so the escapes are 2, 3, 4:
//     1 | 1 1 0 [00] 0 [01] 0 | 1 0 [00] 0 | [2][3][4] | 1 0 0 0 1 0
//   (332 bits, 42 bytes). Node sizes 20, 20, 24, 24.
// Video: 0 (two-colour, 1 block; its symbols need 0 bits), 1 (full,
// 1 block), 1 (squares), 0 (0x2211), 1 (0x4433) = 0x16, padded to 4 bytes.
const uint8_t kPackedG2[] = {0x83, 0x17, 0x00, 0x00, 0x80, 0x00, 0x00, 0x01, 0x00, 0x16, 0x20, 0x01, 0x00, 0x00,
                             0x01, 0x00, 0x02, 0x00, 0x5C, 0x84, 0x19, 0x13, 0x41, 0x04, 0x00, 0x20, 0x00, 0x40, 0x00,
                             0x20, 0xEC, 0x00, 0x04, 0x08, 0x80, 0x00, 0xC0, 0x00, 0x00, 0x01, 0x40, 0x04};

std::vector<uint8_t> GoldenG2() {
  const uint32_t sizes[4] = {20, 20, 24, 24};
  std::vector<uint8_t> f = HeaderOf("PLK4", 8, 4, sizeof(kPackedG2), sizes, 4, 0x00);
  f.insert(f.end(), std::begin(kPackedG2), std::end(kPackedG2));
  f.insert(f.end(), {0x16, 0x00, 0x00, 0x00});
  return f;
}

std::vector<uint8_t> DecodeGolden(const std::vector<uint8_t>& file, Palette* palette = nullptr) {
  Player player;
  EXPECT_TRUE(player.Open(file));
  if (player.trees() == nullptr) return {};
  std::vector<uint8_t> out(32 + 8, 0xEE);
  Geometry g;
  g.pitch = 8;
  g.bufferHeight = 4;
  PlenkOutputDesc* d = PlenkMakeOutputDesc(nullptr, PictureFor(8, 4, g, player.fullModes()), 0, 0, 8, 4, out.data(), 0);
  EXPECT_TRUE(player.DecodeFrame(0, d));
  PlenkFreeOutputDesc(d);
  if (palette != nullptr) *palette = player.palette();
  return out;
}

TEST(PlenkGolden, FirstFileDecodesToItsBytes) {
  const std::vector<uint8_t> file = GoldenG1();
  ASSERT_EQ(file.size(), 131u);
  for (const PlenkSymbolDecoders* form : SymbolForms()) {
    const ScopedFeatureWord chosen(WordChoosing(form));
    Palette pal{};
    const std::vector<uint8_t> out = DecodeGolden(file, &pal);
    std::vector<uint8_t> expected(32, 5);
    expected.resize(40, 0xEE);
    EXPECT_EQ(out, expected) << form->name;
    Palette want{};
    want[15] = 255;
    want[16] = 0;
    want[17] = 130;
    EXPECT_EQ(pal, want);
  }
}

TEST(PlenkGolden, SecondFileDecodesToItsBytes) {
  const std::vector<uint8_t> expected = {1, 1, 1, 1, 0x11, 0x11, 0x22, 0x22,  // pattern row 0 clear; squares TL, TR
                                         2, 2, 2, 2, 0x11, 0x11, 0x22, 0x22,  //
                                         1, 1, 1, 1, 0x33, 0x33, 0x44, 0x44,  // squares BL, BR
                                         1, 1, 1, 1, 0x33, 0x33, 0x44, 0x44, 0xEE, 0xEE, 0xEE, 0xEE,
                                         0xEE, 0xEE, 0xEE, 0xEE};
  for (const PlenkSymbolDecoders* form : SymbolForms()) {
    const ScopedFeatureWord chosen(WordChoosing(form));
    EXPECT_EQ(DecodeGolden(GoldenG2()), expected) << form->name;
  }
}

TEST(PlenkGolden, EncoderReproducesThePackedTrees) {
  TestFile g1;
  g1.width = 8;
  g1.height = 4;
  g1.frames.resize(1);
  g1.frames[0].runs = {VideoRun{0x0507, 0, {}}};
  const BuiltFile b1 = BuildFile(g1);
  ASSERT_TRUE(b1.ok);
  EXPECT_EQ(b1.packedTrees, std::vector<uint8_t>(std::begin(kPackedG1), std::end(kPackedG1)));
  EXPECT_EQ(std::vector<uint32_t>(b1.nodeSizes, b1.nodeSizes + 4), (std::vector<uint32_t>{12, 12, 12, 20}));

  TestFile g2;
  g2.plk4 = true;
  g2.width = 8;
  g2.height = 4;
  g2.frames.resize(1);
  g2.frames[0].runs = {VideoRun{0x0000, 0, {0x0201, 0x00F0}}, VideoRun{0x0001, 1, {0x2211, 0x4433}}};
  const BuiltFile b2 = BuildFile(g2);
  ASSERT_TRUE(b2.ok);
  EXPECT_EQ(b2.packedTrees, std::vector<uint8_t>(std::begin(kPackedG2), std::end(kPackedG2)));
  EXPECT_EQ(std::vector<uint32_t>(b2.nodeSizes, b2.nodeSizes + 4), (std::vector<uint32_t>{20, 20, 24, 24}));
  EXPECT_EQ(b2.video[0], std::vector<uint8_t>{0x16});
}

// ------------------------------------------------------------ third oracle
// Symbols with a skew towards recent values, so the escapes get used.
TestFile SkewedFile(std::mt19937& rng, uint32_t frames) {
  TestFile f;
  f.plk4 = true;
  f.width = 64;
  f.height = 64;
  for (uint32_t n = 0; n < frames; ++n) {
    TestFrame frame;
    std::vector<uint32_t> recent = {1, 2, 3};
    auto pick = [&](uint32_t range) {
      uint32_t v = (rng() % 3 != 0) ? recent[rng() % 3] : rng() % range;
      recent.insert(recent.begin(), v);
      recent.resize(3);
      return v;
    };
    for (int r = 0; r < 200; ++r) {
      VideoRun run;
      const uint32_t type = rng() % 4;
      run.value = BlockType(type, 1 + rng() % 3, pick(40));
      run.subMode = uint8_t(rng() % 3);
      const uint32_t count = type == 0 ? 2 : type == 1 ? 8 : 0;
      for (uint32_t k = 0; k < count; ++k) run.symbols.push_back(pick(type == 0 ? 300 : 5000));
      frame.runs.push_back(std::move(run));
    }
    f.frames.push_back(std::move(frame));
  }
  return f;
}

TEST(PlenkTreeOracle, IndependentReaderAgreesOnRandomStreams) {
  std::mt19937 rng(99);
  for (int round = 0; round < 6; ++round) {
    const BuiltFile built = BuildFile(SkewedFile(rng, 2));
    ASSERT_TRUE(built.ok);
    SetPtr set(PlenkCreateTreeSet(built.packedTrees.data(), uint32_t(built.packedTrees.size()), built.nodeSizes));
    ASSERT_NE(set, nullptr);
    hufftest::BitReader treeBits(built.packedTrees);
    hufftest::WordTree oracle[4];
    for (auto& t : oracle) ASSERT_TRUE(hufftest::ReadWordTree(treeBits, &t));
    // Random bits (not a coded frame): both forms and the oracle must take
    // the same symbols and stop on the same bit.
    std::vector<uint8_t> stream(600);
    for (uint8_t& b : stream) b = uint8_t(rng());
    std::vector<int> ops(300);
    for (int& op : ops) op = int(rng() % 4);
    std::vector<uint32_t> want;
    hufftest::BitReader in(stream);
    for (auto& t : oracle) t.ResetRecent();
    for (int op : ops) {
      switch (op) {
        case 0: want.push_back(oracle[3].Decode(in)); break;
        case 1: want.push_back(oracle[2].Decode(in) << 16 | oracle[2].Decode(in)); break;
        case 2: want.push_back(oracle[1].Decode(in) << 16 | oracle[0].Decode(in)); break;
        default: want.push_back(in.Bit()); break;
      }
    }
    for (const PlenkSymbolDecoders* form : SymbolForms()) {
      PlenkResetRecentValues(set.get());
      PlenkSymbolState s;
      form->start(&s, set.get(), stream.data(), uint32_t(stream.size()));
      std::vector<uint32_t> got;
      for (int op : ops) {
        switch (op) {
          case 0: got.push_back(form->decodeBlockType(&s)); break;
          case 1: got.push_back(form->decodeFull(&s)); break;
          case 2: got.push_back(form->decodeTwoColour(&s)); break;
          default: got.push_back(form->readBit(&s)); break;
        }
      }
      EXPECT_EQ(PlenkBitPosition(s), in.Position()) << form->name;
      form->finish(&s);
      ASSERT_EQ(got, want) << form->name << " round " << round;
    }
  }
}

TEST(PlenkTreeOracle, EscapesRoundTripThroughFrames) {
  // Coded frames (not random bits) with escapes in use: the decoded
  // symbols must be what the writer coded, frame after frame.
  std::mt19937 rng(5);
  const TestFile file = SkewedFile(rng, 3);
  const BuiltFile built = BuildFile(file);
  ASSERT_TRUE(built.ok);
  SetPtr set(PlenkCreateTreeSet(built.packedTrees.data(), uint32_t(built.packedTrees.size()), built.nodeSizes));
  ASSERT_NE(set, nullptr);
  for (const PlenkSymbolDecoders* form : SymbolForms()) {
    for (size_t f = 0; f < file.frames.size(); ++f) {
      PlenkResetRecentValues(set.get());
      PlenkSymbolState s;
      form->start(&s, set.get(), built.video[f].data(), uint32_t(built.video[f].size()));
      for (const VideoRun& run : file.frames[f].runs) {
        ASSERT_EQ(form->decodeBlockType(&s), run.value);
        const uint32_t type = run.value & 3;
        if (type == 1) {
          ASSERT_EQ(form->readBit(&s), run.subMode == 1 ? 1u : 0u);
          if (run.subMode != 1) {
            ASSERT_EQ(form->readBit(&s), run.subMode == 2 ? 1u : 0u);
          }
        }
        for (size_t k = 0; k + 1 < run.symbols.size(); k += 2) {
          const uint32_t v = type == 0 ? form->decodeTwoColour(&s) : form->decodeFull(&s);
          ASSERT_EQ(v, run.symbols[k] << 16 | run.symbols[k + 1]) << form->name << " frame " << f;
        }
      }
      form->finish(&s);
    }
  }
}

// ------------------------------------------------------------ recent values, marker
TEST(PlenkTreeSetRules, EscapeOneAfterSevenFiveNine) {
  // Leaves 9, 5, 7 and the three escapes 100, 101, 102 inside the tree.
  const std::vector<uint32_t> values = {9, 5, 7, 100, 101, 102};
  auto word = Balanced(values);
  auto low = Balanced(values);
  auto high = Leaf(0);
  const uint32_t esc[3] = {100, 101, 102};
  SetPtr set = BlockTypeSet(*word, low.get(), high.get(), esc);
  ASSERT_NE(set, nullptr);
  Bits stream;
  for (uint32_t v : {9u, 5u, 7u, 101u, 100u, 101u, 102u}) stream.PutCode(CodeOf(*word, v));
  for (const PlenkSymbolDecoders* form : SymbolForms()) {
    // 9, 5, 7 leave (7, 5, 9); escape 1 gives 5 and leaves (5, 7, 5);
    // then escape 0 = 5 (no change), escape 1 = 7 -> (7, 5, 7), escape 2 = 7.
    EXPECT_EQ(DecodeBlockTypes(set.get(), stream.Bytes(), 7, *form),
              (std::vector<uint32_t>{9, 5, 7, 5, 5, 7, 7}))
        << form->name;
  }
}

TEST(PlenkTreeSetRules, MarkerIsTheLowestFreeValue) {
  auto word = Balanced({1, 3});
  auto low = Balanced({1, 3});
  auto high = Leaf(0);
  const uint32_t esc[3] = {200, 201, 202};  // not in the tree: spare slots holding 0
  SetPtr set = BlockTypeSet(*word, low.get(), high.get(), esc);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->marker, 2);
}

TEST(PlenkTreeSetRules, AbsentTreesYieldZeroForNoBits) {
  const Shape* none[4] = {nullptr, nullptr, nullptr, nullptr};
  const uint32_t esc[4][3] = {};
  SetPtr set = MakeSet(none, none, none, esc);
  ASSERT_NE(set, nullptr);
  std::vector<uint8_t> stream(16, 0xFF);
  for (const PlenkSymbolDecoders* form : SymbolForms()) {
    uint64_t pos = 99;
    EXPECT_EQ(DecodeBlockTypes(set.get(), stream, 5, *form, &pos), std::vector<uint32_t>(5, 0));
    EXPECT_EQ(pos, 0u);
  }
  // A whole frame from absent trees: two-colour runs of one block in colour 0.
  std::vector<uint8_t> out(16 * 8, 0xEE);
  PlenkOutputDesc* d = PlenkMakeOutputDesc(nullptr, PlenkPicture{16, 8, 0, true}, 0, 0, 16, 8, out.data(), 0);
  PlenkUnpackVideo(stream.data(), uint32_t(stream.size()), set.get(), d);
  EXPECT_EQ(out, std::vector<uint8_t>(16 * 8, 0));
  EXPECT_EQ(PlenkBitPosition(PlenkFrameSymbols), 0u);
  PlenkFreeOutputDesc(d);
}

TEST(PlenkTreeSetRules, AbsentByteTreeGivesZeroBytes) {
  // The high-byte tree is absent: every value's high byte reads as 0.
  auto word = Balanced({0x11, 0x22});
  auto low = Balanced({0x11, 0x22});
  const uint32_t esc[3] = {5, 6, 7};
  SetPtr set = BlockTypeSet(*word, low.get(), nullptr, esc);
  ASSERT_NE(set, nullptr);
  Bits stream;
  stream.PutCode("1");
  stream.PutCode("0");
  EXPECT_EQ(DecodeBlockTypes(set.get(), stream.Bytes(), 2, kPlenkSymbolPlainRoutines),
            (std::vector<uint32_t>{0x22, 0x11}));
}

TEST(PlenkTreeSetRules, ThirtyBitCodesDecodeInBothForms) {
  std::vector<uint32_t> values;
  for (uint32_t v = 0; v < 31; ++v) values.push_back(v + 1);  // 30 branches deep
  auto word = Comb(values);
  auto low = Balanced(values);
  auto high = Leaf(0);
  const uint32_t esc[3] = {40, 41, 42};
  SetPtr set = BlockTypeSet(*word, low.get(), high.get(), esc);
  ASSERT_NE(set, nullptr);
  Bits stream;
  const std::vector<uint32_t> order = {31, 30, 1, 31, 17, 31, 31, 2};
  for (uint32_t v : order) stream.PutCode(CodeOf(*word, v));
  for (const PlenkSymbolDecoders* form : SymbolForms()) {
    uint64_t pos = 0;
    EXPECT_EQ(DecodeBlockTypes(set.get(), stream.Bytes(), order.size(), *form, &pos), order) << form->name;
    EXPECT_EQ(pos, stream.s.size());
  }
}

TEST(PlenkTreeSetRules, HeaderSizeFollowsTheReferenceWidth) {
  EXPECT_GE(PlenkTreeSetHeaderSize(), sizeof(PlenkTreeSet));
  EXPECT_EQ(PlenkTreeSetHeaderSize() % 8, 0u);
  auto word = Balanced({1, 2, 3});
  auto low = Balanced({1, 2, 3});
  auto high = Leaf(0);
  const uint32_t esc[3] = {7, 8, 9};
  SetPtr set = BlockTypeSet(*word, low.get(), high.get(), esc);
  ASSERT_NE(set, nullptr);
  // The recent-value references point into the block-type array.
  const auto* first = reinterpret_cast<const uint8_t*>(PlenkTreeNodes(set.get(), kPlenkBlockTypeTree));
  for (uint32_t* leaf : set->recent[kPlenkBlockTypeTree].leaf) {
    const auto* at = reinterpret_cast<const uint8_t*>(leaf);
    EXPECT_GE(at, first);
    EXPECT_LT(at, first + set->nodeArraySize[kPlenkBlockTypeTree]);
  }
}

// ------------------------------------------------------------ refused trees
TEST(PlenkTreeRefusals, MalformedTreesAreRefusedAtOpen) {
  const uint32_t esc[3] = {900, 901, 902};
  auto high = Leaf(0);
  {
    // A byte tree of 512 leaves: 1023 nodes.
    std::vector<uint32_t> many;
    for (uint32_t v = 0; v < 512; ++v) many.push_back(v & 0xFF);
    auto low = Balanced(many);
    auto word = Balanced({1, 2});
    EXPECT_EQ(BlockTypeSet(*word, low.get(), high.get(), esc), nullptr) << "over 511 nodes";
  }
  {
    std::vector<uint32_t> deep;
    for (uint32_t v = 0; v < 32; ++v) deep.push_back(v + 1);  // 31 branches deep
    auto word = Comb(deep);
    auto low = Balanced(deep);
    EXPECT_EQ(BlockTypeSet(*word, low.get(), high.get(), esc), nullptr) << "a 31-bit code";
    auto shallow = Balanced(deep);
    auto deepLow = Comb(deep);
    EXPECT_EQ(BlockTypeSet(*shallow, deepLow.get(), high.get(), esc), nullptr) << "a 31-bit byte code";
  }
  {
    auto word = Balanced({1, 2, 3, 4});
    auto low = Balanced({1, 2, 3, 4});
    for (int cut : {1, 3, 6}) {
      EXPECT_EQ(BlockTypeSet(*word, low.get(), high.get(), esc, cut), nullptr) << "cut by " << cut << " bytes";
    }
  }
  {
    // More leaves than the header's node-array size holds.
    auto word = Balanced({1, 2, 3, 4});
    auto low = Balanced({1, 2, 3, 4});
    Bits bits;
    for (int k = 0; k < 3; ++k) bits.Put(0, 1);
    PutWordTree(bits, low.get(), high.get(), esc, *word);
    const std::vector<uint8_t> packed = bits.Bytes();
    const uint32_t small[4] = {12, 12, 12, 8 * 3 + 8};
    EXPECT_EQ(PlenkCreateTreeSet(packed.data(), uint32_t(packed.size()), small), nullptr);
    const uint32_t odd[4] = {12, 12, 13, 40};
    EXPECT_EQ(PlenkCreateTreeSet(packed.data(), uint32_t(packed.size()), odd), nullptr);
    const uint32_t right[4] = {12, 12, 12, 40};
    SetPtr ok(PlenkCreateTreeSet(packed.data(), uint32_t(packed.size()), right));
    EXPECT_NE(ok, nullptr);
  }
  {
    // A second root after a complete one.
    Bits bits;
    bits.Put(0b1000, 4);  // three absent trees, block-type present
    bits.Put(1, 1);
    bits.Put(0, 1);
    bits.Put(0x33, 8);
    bits.Put(1, 1);  // where the closing 0 belongs
    bits.Put(0, 16);
    const std::vector<uint8_t> packed = bits.Bytes();
    const uint32_t sizes[4] = {12, 12, 12, 40};
    EXPECT_EQ(PlenkCreateTreeSet(packed.data(), uint32_t(packed.size()), sizes), nullptr);
  }
}

TEST(PlenkTreeRefusals, ByteTreeReaderStopsAtItsEnd) {
  // Only a branch bit: the rest would come from past the end.
  const uint8_t one = 0x01;
  PlenkTreeBits in{&one, 1, 0, false};
  uint32_t area[512];
  // 1 then seven 0 bits: a branch, a leaf whose value runs past the end.
  EXPECT_EQ(PlenkReadByteTree(&in, area), 0u);
  EXPECT_TRUE(in.overrun);
}

}  // namespace

namespace {

using namespace plenktest;

TEST(PlenkTreeColours, MarkAndRemap) {
  std::mt19937 rng(8);
  const Sequence seq = RandomSequence(32, 16, 2, rng);
  const BuiltFile built = BuildFile(EncodeSequence(seq, true, EncodeOptions{}, rng));
  ASSERT_TRUE(built.ok);
  Player player;
  ASSERT_TRUE(player.Open(built.bytes));
  uint8_t used[256] = {};
  PlenkMarkTreeColours(player.trees(), used);
  for (uint8_t v : seq.pictures[1].pixels) EXPECT_EQ(used[v], 1) << int(v);
  uint8_t table[256];
  for (uint32_t i = 0; i < 256; ++i) table[i] = uint8_t(255 - i);
  PlenkRemapTreeColours(player.trees(), table);
  // After the remap the marks are the remapped colours, exactly.
  const auto marks = [&player] {
    uint8_t marked[256] = {};
    PlenkMarkTreeColours(player.trees(), marked);
    std::set<uint32_t> colours;
    for (uint32_t i = 0; i < 256; ++i) {
      if (marked[i]) colours.insert(i);
    }
    return colours;
  };
  std::set<uint32_t> remapped;
  for (uint32_t i = 0; i < 256; ++i) {
    if (used[i]) remapped.insert(table[i]);
  }
  EXPECT_EQ(marks(), remapped);
  std::vector<uint8_t> out(32 * 16);
  Geometry g;
  PlenkOutputDesc* d = PlenkMakeOutputDesc(nullptr, PictureFor(32, 16, g, true), 0, 0, 32, 16, out.data(), 0);
  for (size_t f = 0; f < 2; ++f) ASSERT_TRUE(player.DecodeFrame(f, d));
  PlenkFreeOutputDesc(d);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], table[seq.pictures[1].pixels[i]]) << i;
  // Also with the recent values of a decoded frame in the leaves.
  EXPECT_EQ(marks(), remapped) << "after decoding";
}

}  // namespace
