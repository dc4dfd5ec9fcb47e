// zel-test: threads 32bit
#include "encoder/plane_compress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "base/cpu_features.h"
#include "base/processor_twins.h"
#include "encoder/bandwidth.h"
#include "encoder/block_candidates.h"
#include "encoder/block_cost.h"
#include "encoder/encoder_globals.h"
#include "encoder/fdct.h"
#include "encoder/make_handle.h"
#include "encoder/plane_writer.h"
#include "encoder/plane_writer_scaled.h"
#include "encoder/quantise.h"
#include "encoder/rate_control.h"
#include "encoder/worker_pool.h"
#include "encoder/worker_pool_test_seams.h"
#include "format/idct.h"
#include "tests/encoder/plane_encode_fixtures.h"
#include "tests/support/plane_test_writer.h"
#include "tests/support/runtime/runtime_read_back.h"
#include "tests/support/scoped_seam.h"

namespace {

// A freshly initialised model with a fixed pixel rate. Ratios count 256 to the bit, so 1200 is
// about 4.7 bits per pixel. It is set last, so that it holds whatever the update before it
// computed.
PlaneRateModel Model(EncoderPlane kind = kPlaneY) {
  PlaneRateModel m;
  InitPlaneRateModel(&m, kind);
  UpdatePlaneModels(&m);
  m.ratio[kRatioPixel] = 1200;
  return m;
}

const IdctRoutines* Plain() { return IdctTwins.Plain(); }

// Squared error of two 8x8 blocks by the plain routine, the yardstick for the errors the encoder
// reports.
uint32_t Sse(const uint8_t* a, const uint8_t* b) { return BlockErrorPlain(a, b); }

// ------------------------------------------------------------ candidates

// Leaving out the DCT levels dearer than Raw gives the hull of the full
// list, entry for entry: textured, smooth and few-valued blocks, intra and
// inter, at pixel rates from cheap (most levels left out) to dear, and the
// few-valued ones make ties in rate and error common.
TEST(PlaneEncCandidates, PrunedListHullsLikeTheFullList) {
  std::mt19937 rng(21);
  for (int round = 0; round < 4000; ++round) {
    PlaneRateModel m = Model();
    // The rate runs from 64 to 2463, a quarter of a bit to about 9.6 bits per pixel, which moves
    // the point where a DCT level becomes dearer than Raw.
    m.ratio[kRatioPixel] = 64 + uint32_t(rng() % 2400);
    uint8_t src[64], displaced[64], colocated[64];
    int8_t residue[64];
    // Kind 0 is noise, 1 a slope with a little noise, 2 the close pair 50 and 53, 3 the distant
    // pair 50 and 210.
    const uint32_t kind = round % 4;
    for (int i = 0; i < 64; ++i) {
      src[i] = uint8_t(kind == 0 ? rng() : kind == 1 ? 40 + (i % 8) * 11 + (i / 8) * 7 + rng() % 6
                                                      : (rng() % 2) * (kind == 2 ? 3 : 160) + 50);
      displaced[i] = uint8_t(std::clamp(int(src[i]) + int(rng() % 9) - 4, 0, 255));
      colocated[i] = uint8_t(rng());
    }
    BlockResidue(src, displaced, residue);
    // Kinds repeat every 4 rounds and key frames every 5, so within 20 rounds each kind is met
    // both as key and as inter.
    const bool key = round % 5 == 0;
    RDCandidate pruned[64], full[64];
    const uint32_t n = BlockCandidates(pruned, src, residue, displaced, colocated, key, &m, Plain());
    const uint32_t nFull = UnprunedBlockCandidates(full, src, residue, displaced, colocated, key, &m, Plain());
    // The counts must agree before the entries are compared, since the loop below runs over n for
    // both lists.
    ASSERT_EQ(n, nFull) << round;
    for (uint32_t i = 0; i < n; ++i) {
      // Copies: the packed fields cannot bind to references.
      ASSERT_EQ(+pruned[i].rate, +full[i].rate) << round << " " << i;
      ASSERT_EQ(+pruned[i].error, +full[i].error) << round << " " << i;
      ASSERT_EQ(+pruned[i].data, +full[i].data) << round << " " << i;
      ASSERT_EQ(+pruned[i].type, +full[i].type) << round << " " << i;
    }
  }
}

TEST(PlaneEncCandidates, Table) {
  const PlaneRateModel m = Model();
  RDCandidate list[64];
  uint8_t src[64], other[64];
  // A zero residue matches the calls below, which pass the block itself as its displaced block.
  int8_t residue[64] = {};
  std::mt19937 rng(4);
  for (auto& p : src) p = uint8_t(rng());
  // Equal to its co-located block: only Skip.
  uint32_t n = BlockCandidates(list, src, residue, src, src, false, &m, Plain());
  ASSERT_EQ(n, 1u);
  EXPECT_EQ((+list[0].type), uint8_t(VexoBlockMode::Skip));
  EXPECT_EQ((+list[0].error), 0u);
  // Flat in a key frame: only Fill.
  std::memset(other, 93, 64);
  n = BlockCandidates(list, other, residue, other, other, true, &m, Plain());
  ASSERT_EQ(n, 1u);
  EXPECT_EQ((+list[0].type), uint8_t(VexoBlockMode::Fill));
  EXPECT_EQ((+list[0].data), 93);
  EXPECT_EQ((+list[0].error), 0u);
  // Two values, 32 of each: an exact Pattern 10 + 256 x 200.
  for (int i = 0; i < 64; ++i) other[i] = (i * 7 % 64) < 32 ? 10 : 200;
  // 7 is odd, so i * 7 % 64 takes each value from 0 to 63 once and exactly 32 pixels are 10. The
  // low byte of the data holds one colour, the high byte the other.
  n = BlockCandidates(list, other, residue, other, other, true, &m, Plain());
  bool found = false;
  for (uint32_t i = 0; i < n; ++i)
    if (list[i].type == uint8_t(VexoBlockMode::Pattern)) {
      found = true;
      EXPECT_EQ((+list[i].data), 10 + 256 * 200);
      EXPECT_EQ((+list[i].error), 0u);
      // Errors fall along the hull, so a candidate with error 0 leaves nothing to gain from a
      // dearer one and has to be the last.
      EXPECT_EQ(i, n - 1);
    }
  EXPECT_TRUE(found);
  // Noise in a key frame: the hull ends with Raw.
  n = BlockCandidates(list, src, residue, src, src, true, &m, Plain());
  EXPECT_EQ((+list[n - 1].type), uint8_t(VexoBlockMode::Raw));
  EXPECT_EQ((+list[n - 1].error), 0u);
  // Along the hull each step must cost more and err less. A candidate that is dearer without being
  // better would break one of the two checks.
  for (uint32_t i = 1; i < n; ++i) {
    EXPECT_GT((+list[i].rate), (+list[i - 1].rate));
    EXPECT_LT((+list[i].error), (+list[i - 1].error));
  }
}

// Once a level quantises the AC coefficients to zero, only the DC term is left. The test finds
// that level for gentle slopes and expects no intra DCT candidate at it or above.
TEST(PlaneEncCandidates, IntraLevelsStopAtTheFirstEmptyAc) {
  const PlaneRateModel m = Model();
  int between = 0;
  for (int slope = 1; slope <= 8; ++slope) {
    uint8_t src[64];
    for (int i = 0; i < 64; ++i) src[i] = uint8_t(100 + (i % 8) * slope / 2 + (i / 8) / 2);
    int32_t c[64];
    ForwardDctIntra(src, c);
    // 16 is one past the last level and means that no level emptied the AC part.
    uint32_t firstEmpty = 16;
    for (uint32_t q = 0; q < 16 && firstEmpty == 16; ++q) {
      int16_t qq[64];
      QuantizeIntra(q, c, qq);
      bool empty = true;
      // Starts at 1 because entry 0 is the DC term, which may stay nonzero.
      for (int i = 1; i < 64; ++i) empty = empty && qq[i] == 0;
      if (empty) firstEmpty = q;
    }
    // Counts the slopes that really test the limit: with 0 no intra level is allowed at all, and
    // with 16 the check below holds for any level.
    if (firstEmpty > 0 && firstEmpty < 16) ++between;
    RDCandidate list[64];
    int8_t residue[64] = {};
    const uint32_t n = BlockCandidates(list, src, residue, src, src, true, &m, Plain());
    for (uint32_t i = 0; i < n; ++i) {
      if ((+list[i].type) == uint8_t(VexoBlockMode::DctIntra)) {
        // The data of an intra candidate is its level: if level 5 is the first empty one, only 0
        // to 4 may be listed.
        EXPECT_LT((+list[i].data), firstEmpty);
      }
    }
  }
  // Guards against a test that passes for lack of cases: at least one slope must have its limit
  // strictly between the ends.
  EXPECT_GT(between, 0);
}

// Rebuilds a candidate with the decoder's routines.
void Rebuild(uint8_t type, uint16_t data, const uint8_t* src, const uint8_t* colocated, const uint8_t* displaced,
             uint8_t out[64]) {
  int32_t c[64];
  int16_t q[64];
  switch (VexoBlockMode(type)) {
    case VexoBlockMode::Skip: std::memcpy(out, colocated, 64); break;
    case VexoBlockMode::Motion: std::memcpy(out, displaced, 64); break;
    case VexoBlockMode::Fill: std::memset(out, data & 255, 64); break;
    case VexoBlockMode::Raw: std::memcpy(out, src, 64); break;
    case VexoBlockMode::Pattern: {
      const int lo = data & 255, hi = data >> 8;
      // A pixel halfway between the two goes to hi: with 10 and 20, pixel 15 is 5 away from both,
      // the strict comparison fails and 20 is written. Another tie rule would give the same error
      // but other pixels.
      for (int i = 0; i < 64; ++i) out[i] = uint8_t(std::abs(lo - src[i]) < std::abs(hi - src[i]) ? lo : hi);
      break;
    }
    case VexoBlockMode::DctIntra:
      ForwardDctIntra(src, c);
      QuantizeIntra(data, c, q);
      InverseDct8x8(q, DequantIntra[data], out, 8);
      break;
    case VexoBlockMode::DctInter: {
      int8_t r[64];
      // The difference is taken modulo 256 and read as signed: 200 - 40 = 160 becomes -96.
      for (int i = 0; i < 64; ++i) r[i] = int8_t(uint8_t(src[i] - displaced[i]));
      ForwardDctResidue(r, c);
      QuantizeInter(data, c, q);
      InverseDct8x8Add(q, data, out, 8, displaced, 8);
      break;
    }
    // FAIL returns from this function only, which is why it has to return void. The caller goes on
    // with an unwritten block.
    default: FAIL() << "type " << int(type);
  }
}

// The encoder estimates errors without sending anything through a stream. Here each candidate is
// rebuilt from its type and data alone, and the squared error must match to the unit, as the
// choice between modes rests on it.
TEST(PlaneEncCandidates, ErrorsAreThoseOfTheDecodersReconstruction) {
  std::mt19937 rng(8);
  PlaneRateModel m = Model();
  for (int round = 0; round < 1500; ++round) {
    uint8_t src[64], colocated[64], displaced[64];
    const int kind = round % 5;
    for (int i = 0; i < 64; ++i) {
      // Kind 0 is noise, 1 a slope and the others a hard vertical edge between 20 and 230. Kinds 3
      // and 4 add noise of up to 8.
      const int base = kind == 0 ? int(rng() % 256) : kind == 1 ? 40 + (i % 8) * 9 + (i / 8) * 3 : (i % 8 < 4 ? 20 : 230);
      src[i] = uint8_t(base + (kind >= 3 ? int(rng() % 9) : 0));
      colocated[i] = uint8_t(src[i] + int(rng() % 5) - 2);
      // Kind 4 puts the displaced block exactly 128 away, modulo 256. As a signed byte that
      // residue is -128, the extreme value. In the other kinds the distance is at most 15, again
      // modulo 256.
      displaced[i] = kind == 4 ? uint8_t(src[i] - 128) : uint8_t(src[i] + int(rng() % 31) - 15);
    }
    int8_t residue[64];
    BlockResidue(src, displaced, residue);
    BlockChoice choice{};
    m.ratio[kRatioPixel] = 640 + rng() % 1400;
    const bool key = round % 7 == 0;
    FillBlockChoice(key, colocated, &choice, src, residue, displaced, &m, Plain());
    ASSERT_GE(choice.count, 1u);
    // Bounds the count before it is used as an index into the arrays of the choice.
    ASSERT_LE(choice.count, 32u);
    for (uint32_t i = 0; i < choice.count; ++i) {
      uint8_t rebuilt[64];
      Rebuild(choice.types[i], choice.data[i], src, colocated, displaced, rebuilt);
      ASSERT_EQ(choice.errors[i], Sse(src, rebuilt)) << round << " candidate " << i << " type " << int(choice.types[i]);
      // A candidate's rate includes at least the cost of coding its block type, even when the mode
      // carries no data.
      ASSERT_GE(choice.rates[i], m.ratio[kRatioBlockType]);
      // A key frame must not depend on an earlier picture, so a coded residue is ruled out.
      if (key) {
        ASSERT_NE(choice.types[i], uint8_t(VexoBlockMode::DctInter));
      }
    }
  }
}

// ------------------------------------------------------------ the writer

struct PlaneFixture {
  // A plane with its previous picture and one decision per 8x8 block, stored row by row with w / 8
  // blocks to a strip. Both sizes are multiples of 8.
  uint32_t w, h;
  std::vector<uint8_t> source, previous;
  std::vector<BlockChoice> choices;
};

// Sets the mode and its data only. The motion vector of the block is left as it was.
void SetChoice(BlockChoice& c, VexoBlockMode type, uint32_t data) {
  c.chosenType = uint32_t(type);
  c.chosenData = data;
}

// Random legal decisions over every mode the writer codes, half-resolution
// areas included (scaled = false leaves them out).
PlaneFixture RandomPlane(std::mt19937& rng, uint32_t w, uint32_t h, bool scaled, bool smooth) {
  PlaneFixture f{w, h, std::vector<uint8_t>(size_t(w) * h), std::vector<uint8_t>(size_t(w) * h), {}};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      // The previous pixel is written first because the textured source is derived from it: three
      // in four pixels are the previous one plus 3, the others random. Sums wrap at 256.
      f.previous[i] = smooth ? uint8_t(x * 3 + y * 2) : uint8_t(rng());
      f.source[i] = smooth ? uint8_t(x * 3 + y * 2 + int(rng() % 7)) : uint8_t(rng() % 4 == 0 ? rng() : f.previous[i] + 3);
    }
  const uint32_t cols = w / 8, strips = h / 8;
  f.choices.assign(size_t(cols) * strips, BlockChoice{});
  // Marks blocks already claimed by a half-resolution area. Such an area reaches into the next
  // strip, so the scan meets its lower blocks much later and must not overwrite them.
  std::vector<bool> done(f.choices.size(), false);
  const VexoBlockMode modes[] = {VexoBlockMode::Skip, VexoBlockMode::Motion, VexoBlockMode::DctIntra,
                                 VexoBlockMode::Fill, VexoBlockMode::DctInter, VexoBlockMode::Pattern,
                                 VexoBlockMode::Raw};
  for (uint32_t s = 0; s < strips; ++s)
    for (uint32_t c = 0; c < cols; ++c) {
      const size_t i = size_t(s) * cols + c;
      if (done[i]) continue;
      BlockChoice& b = f.choices[i];
      b.motionX = int8_t(int(rng() % 31) - 15);
      b.motionY = int8_t(int(rng() % 31) - 15);
      // The reference block must lie inside the plane. In a plane 40 wide, the block at column
      // index 4 starts at x = 32 and may move by -32 to 0, so a drawn +9 becomes 0.
      b.motionX = int8_t(std::clamp<int>(b.motionX, -int(c * 8), int(w) - 8 - int(c * 8)));
      b.motionY = int8_t(std::clamp<int>(b.motionY, -int(s * 8), int(h) - 8 - int(s * 8)));
      // An area covers 2x2 blocks starting at an even column and an even strip, and needs a
      // neighbour to the right and below. The random draw stands last, so it is made only where an
      // area fits.
      if (scaled && s % 2 == 0 && s + 1 < strips && c % 2 == 0 && c + 1 < cols && rng() % 3 == 0) {
        const uint32_t subs[] = {3, 5, 6, 8, 9};
        const uint32_t sub = subs[rng() % 5];
        uint32_t data = 0;
        if (sub == 3) data = (rng() % 16) << 8 | (rng() % 3 == 0 ? 0 : rng() % 40);
        if (sub == 5) data = rng() % 16;
        if (sub == 6) data = rng() % 256;
        if (sub == 8) data = (rng() % 256) | (rng() % 256) << 8;
        SetChoice(b, VexoBlockMode::Scaled, data);
        // The first block carries Scaled and the data, and its right neighbour carries the mode
        // used inside the area. The two lower blocks are only marked as Scaled.
        f.choices[i + 1].chosenType = sub;
        SetChoice(f.choices[i + cols], VexoBlockMode::Scaled, 0);
        SetChoice(f.choices[i + cols + 1], VexoBlockMode::Scaled, 0);
        done[i] = done[i + 1] = done[i + cols] = done[i + cols + 1] = true;
        continue;
      }
      const VexoBlockMode m = modes[rng() % 7];
      uint32_t data = 0;
      // Data follows the mode: a level from 0 to 15 for the DCT modes, one colour for Fill, two
      // colours in the low and high byte for Pattern. The remaining modes keep 0.
      if (m == VexoBlockMode::DctIntra || m == VexoBlockMode::DctInter) data = rng() % 16;
      if (m == VexoBlockMode::Fill) data = rng() % 256;
      if (m == VexoBlockMode::Pattern) data = (rng() % 256) | (rng() % 256) << 8;
      SetChoice(b, m, data);
    }
  return f;
}

// Writer and decoder are run against each other: the encoder's own reconstruction is the reference
// for the next frame, so the decoder has to arrive at the same pixels from the bytes and the
// previous plane.
TEST(PlaneEncWriter, DecoderRebuildsTheReconstruction) {
  std::mt19937 rng(21);
  const uint32_t sizes[][2] = {{8, 8}, {16, 16}, {24, 8}, {16, 24}, {40, 32}, {328, 40}, {1920, 16}, {64, 200}};
  for (int round = 0; round < 60; ++round) {
    const uint32_t w = sizes[round % 8][0], h = sizes[round % 8][1];
    PlaneFixture f = RandomPlane(rng, w, h, round % 3 != 0, round % 2 == 0);
    // Four bytes per pixel plus a fixed 4096 leaves room even for the smallest plane: 8x8 gets
    // 4352 bytes.
    std::vector<uint8_t> out(size_t(w) * h * 4 + 4096), recon(size_t(w) * h);
    PlaneRateModel model = Model();
    const uint32_t bytes = EncodePlane(out.data(), uint32_t(out.size()), f.choices.data(), f.source.data(),
                                       recon.data(), f.previous.data(), w, h, &model, Plain());
    ASSERT_GT(bytes, 0u);
    // The stream is made of whole 32-bit words.
    ASSERT_EQ(bytes % 4, 0u);
    // Cut to the real length, so that the decoder's count can be held against the end of the
    // stream.
    out.resize(bytes);
    std::vector<uint8_t> decoded;
    const long consumed = DecodePlane(out, w, h, f.previous.data(), decoded);
    ASSERT_EQ(consumed, long(bytes)) << round;
    ASSERT_EQ(decoded, recon) << "round " << round << " " << w << "x" << h;
  }
}

// The strips of the first pass on several threads, taken from the bottom
// up, give the stream, reconstruction and model of the plain writer.
TEST(PlaneEncWriter, StripsOnThreadsInAnyOrderGiveTheSameStream) {
  std::mt19937 rng(23);
  const uint32_t sizes[][2] = {{8, 8}, {16, 48}, {328, 40}, {64, 200}, {640, 96}};
  for (int round = 0; round < 20; ++round) {
    const uint32_t w = sizes[round % 5][0], h = sizes[round % 5][1];
    PlaneFixture f = RandomPlane(rng, w, h, round % 3 != 0, round % 2 == 0);
    std::vector<uint8_t> out(size_t(w) * h * 4 + 4096), recon(size_t(w) * h);
    PlaneRateModel model = Model();
    // This single call gives the result that the job in separate steps has to reproduce below.
    const uint32_t bytes = EncodePlane(out.data(), uint32_t(out.size()), f.choices.data(), f.source.data(),
                                       recon.data(), f.previous.data(), w, h, &model, Plain());
    ASSERT_GT(bytes, 0u);

    // Both buffers start zeroed and keep their full size, so comparing them also covers the bytes
    // behind the stream.
    std::vector<uint8_t> out2(out.size()), recon2(recon.size());
    PlaneRateModel model2 = Model();
    // The job starts without an output buffer or a model. Both are handed over in the finishing
    // step, after the strips are done.
    PlaneWriteJob* job = PlaneWriteBegin(f.choices.data(), f.source.data(), recon2.data(), f.previous.data(), w, h,
                                         Plain());
    ASSERT_NE(job, nullptr);
    const uint32_t strips = PlaneWriteStrips(job);
    ASSERT_EQ(strips, h / 8);
    std::atomic<uint32_t> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
      threads.emplace_back([&] {
        // The shared counter gives each number out once, so no strip is written twice. With 6
        // strips the first number, 0, maps to strip 5. A thread stops when its number reaches the
        // strip count.
        for (uint32_t n; (n = taken.fetch_add(1)) < strips;) PlaneWriteStrip(job, strips - 1 - n);
      });
    // Finishing needs the results of the strips, so the threads must have ended before it is
    // called.
    for (std::thread& t : threads) t.join();
    // Starts as true, so the check below also shows that the finishing step writes it.
    bool outOfMemory = true;
    const uint32_t bytes2 = PlaneWriteFinish(job, out2.data(), uint32_t(out2.size()), &model2, &outOfMemory);
    PlaneWriteEnd(job);
    EXPECT_FALSE(outOfMemory);
    ASSERT_EQ(bytes2, bytes) << round;
    EXPECT_EQ(out2, out) << round;
    EXPECT_EQ(recon2, recon) << round;
    EXPECT_EQ(std::memcmp(&model2, &model, sizeof model), 0) << round;
  }
}

TEST(PlaneEncWriter, AllSkipPlane) {
  const uint32_t w = 32, h = 16;
  std::vector<uint8_t> prev(w * h), src(w * h), recon(w * h), out(4096);
  for (size_t i = 0; i < prev.size(); ++i) prev[i] = src[i] = uint8_t(i * 5);
  // 32x16 pixels are 4 by 2 blocks, and a zeroed choice stands for Skip.
  std::vector<BlockChoice> choices(8, BlockChoice{});
  PlaneRateModel model = Model();
  const uint32_t bytes = EncodePlane(out.data(), 4096, choices.data(), src.data(), recon.data(), prev.data(), w, h,
                                     &model, Plain());
  ASSERT_GT(bytes, 0u);
  EXPECT_EQ(recon, prev);
  // Headers: 23 tables of index 0 (all statistics but the block types are
  // empty; 8 skips count as repeats); then per bundle one chunk at strip 0.
  out.resize(bytes);
  std::vector<uint8_t> decoded;
  EXPECT_EQ(DecodePlane(out, w, h, prev.data(), decoded), long(bytes));
  EXPECT_EQ(decoded, prev);
  // Far too small a buffer is refused, not overrun.
  std::vector<uint8_t> tiny(8, 0xEE);
  // The buffer has 8 bytes but only 4 are offered. The byte right behind them must keep its 0xEE.
  EXPECT_EQ(EncodePlane(tiny.data(), 4, choices.data(), src.data(), recon.data(), prev.data(), w, h, &model, Plain()),
            0u);
  EXPECT_EQ(tiny[4], 0xEE);
}

// Copying bits between writers, from word boundaries and from odd places,
// out of a source whose partial word is or is not stored, onto a target
// at any offset: the same bits as putting them one by one.
TEST(PlaneEncWriter, CopyBitsEqualsPuttingEachBit) {
  std::mt19937 rng(41);
  // The lengths sit around the edges of 32-bit words: empty, one short of a word, exactly one, one
  // over, and several words with and without a rest.
  const uint32_t sourceBits[] = {0, 1, 31, 32, 33, 64, 95, 200};
  for (uint32_t total : sourceBits) {
    for (bool flushed : {false, true}) {
      VexoBitWriter source;
      std::vector<uint32_t> bits;
      for (uint32_t i = 0; i < total; ++i) {
        bits.push_back(rng() & 1);
        source.Put(bits.back(), 1);
      }
      // Called for its effect only: it stores the partial last word, which otherwise still waits
      // inside the writer.
      if (flushed) source.Words();
      for (uint32_t lead : {0u, 5u, 32u}) {
        for (uint32_t start : {0u, 3u, 32u}) {
          // A start equal to the total is kept, so copying zero bits is tested as well.
          if (start > total) continue;
          const uint32_t count = total - start;
          VexoBitWriter copied, expected;
          for (uint32_t i = 0; i < lead; ++i) {
            // The lead is made of ones, so a copy that clears bits already in the target shows up.
            copied.Put(1, 1);
            expected.Put(1, 1);
          }
          copied.CopyBits(source, start, count);
          for (uint32_t i = start; i < total; ++i) expected.Put(bits[i], 1);
          ASSERT_EQ(copied.BitCount(), expected.BitCount()) << total << " " << flushed << " " << lead << " " << start;
          ASSERT_EQ(copied.Words(), expected.Words()) << total << " " << flushed << " " << lead << " " << start;
        }
      }
    }
  }
}

TEST(PlaneEncWriter, SymbolCodeChoice) {
  // All-zero statistics pick table 0, four zero bits.
  uint32_t counts[16] = {};
  uint8_t code[16], len[16];
  VexoBitWriter w;
  ChosenSymbolCode chosen;
  ChooseHuffmanTree(&w, counts, code, len, &chosen);
  EXPECT_EQ(w.BitCount(), 4u);
  EXPECT_EQ(chosen.table, 0);
  // A skewed histogram: the measured cost equals the bits the chosen code
  // gives the symbols, and the header reads back to the same order.
  std::mt19937 rng(6);
  for (int round = 0; round < 500; ++round) {
    // A quarter of the counts is 0. For the others the upper bound is itself drawn as a power of
    // two from 1 to 2048, which spreads them over very different sizes.
    for (int i = 0; i < 16; ++i) counts[i] = (rng() % 4 == 0) ? 0 : (rng() % (1 + (1u << (rng() % 12))));
    VexoBitWriter hw;
    ChooseHuffmanTree(&hw, counts, code, len, &chosen);
    std::vector<uint8_t> bytes(64, 0);
    const auto& words = hw.Words();
    // The reader works on bytes, so each word is laid out with its lowest byte first. The 64 bytes
    // are zeroed beforehand, so anything past the header reads as 0.
    for (size_t i = 0; i < words.size(); ++i)
      for (int k = 0; k < 4; ++k) bytes[4 * i + k] = uint8_t(words[i] >> (8 * k));
    VexoBitReader r;
    VexoBitReaderInit(&r, bytes.data(), bytes.data() + bytes.size());
    SymbolCode sc;
    ReadSymbolCode(&r, &sc);
    ASSERT_EQ(VexoBitConsumed(&r), hw.BitCount());
    ASSERT_EQ(sc.table, chosen.table);
    for (int k = 0; k < 16; ++k) ASSERT_EQ(sc.order[k], chosen.order[k]) << round;
    uint8_t sorted[16];
    // Measuring a table expects the symbols already sorted by count.
    SortSymbolsByCount(sorted, counts);
    SymbolHeader header;
    uint32_t payload = 0;
    // What the symbols themselves cost: the length of each code times how often it occurs.
    for (int s = 0; s < 16; ++s) payload += len[s] * counts[s];
    const uint32_t cost = MeasureHuffmanTree(counts, chosen.table, &header, sorted);
    if (chosen.table == 0) {
      ASSERT_EQ(cost, payload);
    } else {
      ASSERT_EQ(cost, payload + header.count - 1);  // the mode bit is counted in neither
      // The header is the table number in 4 bits followed by header.count bits. With a count of 3
      // it takes 7 bits, while the measured cost exceeds the payload by 2.
      ASSERT_EQ(hw.BitCount(), 4 + header.count);
    }
  }
}

// The choice passes over tables by a bound; it must still pick what
// measuring every table gives: the cheapest, the first of them on a tie,
// with the same header bits.
TEST(PlaneEncWriter, SymbolCodeChoiceEqualsMeasuringEveryTable) {
  std::mt19937 rng(23);
  auto randomCounts = [&](int kind, uint32_t counts[16]) {
    for (int i = 0; i < 16; ++i) {
      switch (kind) {
        case 0: counts[i] = (rng() % 4 == 0) ? 0 : (rng() % (1 + (1u << (rng() % 12)))); break;
        case 1: counts[i] = 1 + rng() % 3; break;                      // near-flat: many equal costs
        case 2: counts[i] = i < 2 ? 1000 + rng() % 50 : rng() % 3; break;  // two symbols dominate
        case 3: counts[i] = i == int(rng() % 16) ? 5000 : 0; break;     // one symbol, or none
        // Shifting by 0 to 16 gives counts from 100000 down to 1, so in this kind each symbol
        // occurs.
        default: counts[i] = 100000u >> (rng() % 17); break;           // wide range, ties by powers
      }
    }
  };
  for (int round = 0; round < 5000; ++round) {
    uint32_t counts[16];
    randomCounts(round % 5, counts);
    uint8_t sorted[16];
    SortSymbolsByCount(sorted, counts);
    uint32_t bestCost = 0xFFFFFFFFu, bestTable = 0;
    // Each measurement overwrites h, so the header of the leader is copied to best and survives
    // the tables that follow.
    SymbolHeader best{}, h{};
    for (uint32_t t = 0; t < 16; ++t) {
      const uint32_t cost = MeasureHuffmanTree(counts, t, &h, sorted);
      // Strictly less keeps the lowest table number when several cost the same.
      if (cost < bestCost) {
        bestCost = cost;
        bestTable = t;
        best = h;
      }
    }
    VexoBitWriter expected;
    expected.Put(bestTable, 4);
    if (bestTable != 0) {
      // The header bits lie in two words and are put at most 32 at a time: a count of 40 is
      // written as 32 and then 8.
      expected.Put(best.bits[0], std::min<uint32_t>(32, best.count));
      if (best.count > 32) expected.Put(best.bits[1], best.count - 32);
    }
    VexoBitWriter got;
    uint8_t code[16], len[16];
    ChosenSymbolCode chosen;
    ChooseHuffmanTree(&got, counts, code, len, &chosen);
    ASSERT_EQ(chosen.table, bestTable) << "round " << round;
    ASSERT_EQ(got.BitCount(), expected.BitCount()) << "round " << round;
    ASSERT_EQ(got.Words(), expected.Words()) << "round " << round;
  }
}

// The same decisions through the independent test writer.
TestBlock ToTestBlock(const PlaneFixture& f, uint32_t s, uint32_t c, const std::vector<uint8_t>& recon) {
  (void)recon;
  // Translates one decision into the test writer's terms. Pixels, coefficients and pattern rows
  // are worked out here from the source and the previous plane, not taken from the encoder's
  // output.
  const BlockChoice& ch = f.choices[size_t(s) * (f.w / 8) + c];
  TestBlock b;
  b.mode = uint8_t(ch.chosenType);
  uint8_t px[64];
  LoadBlock(f.source.data(), f.w, c * 8, s * 8, px);
  b.motionX = ch.motionX;
  b.motionY = ch.motionY;
  switch (VexoBlockMode(ch.chosenType)) {
    case VexoBlockMode::Fill: b.colours = {uint8_t(ch.chosenData)}; break;
    case VexoBlockMode::Raw: b.colours.assign(px, px + 64); break;
    case VexoBlockMode::Pattern: {
      const int a = ch.chosenData & 255, bb = ch.chosenData >> 8;
      int takeA = 0;
      uint8_t rows[8] = {};
      for (int i = 0; i < 64; ++i) {
        // The nearer colour wins and a tie goes to the second, the same rule Rebuild follows.
        const bool isA = std::abs(a - px[i]) < std::abs(bb - px[i]);
        takeA += isA;
        if (!isA) rows[i / 8] |= uint8_t(1 << (i % 8));
      }
      // Clear bits must belong to the colour with at least half the pixels. If a takes only 20,
      // the colours swap places and the rows are inverted, so 0x0F becomes 0xF0. At 32 against 32
      // the order stays.
      const bool asIs = takeA > 31;
      b.colours = {uint8_t(asIs ? a : bb), uint8_t(asIs ? bb : a)};
      for (int r = 0; r < 8; ++r) b.patterns.push_back(asIs ? rows[r] : uint8_t(~rows[r]));
      break;
    }
    case VexoBlockMode::DctIntra:
    case VexoBlockMode::DctInter: {
      int32_t co[64];
      int16_t q[64];
      if (ch.chosenType == uint32_t(VexoBlockMode::DctIntra)) {
        ForwardDctIntra(px, co);
        QuantizeIntra(ch.chosenData, co, q);
      } else {
        uint8_t d[64];
        // The displacement is added as int before the cast, because the vector may be negative
        // while the sum is not.
        LoadBlock(f.previous.data(), f.w, uint32_t(int(c * 8) + ch.motionX), uint32_t(int(s * 8) + ch.motionY), d);
        int8_t r[64];
        BlockResidue(px, d, r);
        ForwardDctResidue(r, co);
        QuantizeInter(ch.chosenData, co, q);
      }
      b.dc = q[0];
      for (int i = 0; i < 64; ++i) b.ac[i] = q[i];
      b.level = uint8_t(ch.chosenData);
      break;
    }
    // Skip and Motion need nothing beyond the mode and the vector set above.
    default: break;
  }
  return b;
}

// Carries the encoder's choice of symbol code over to the test writer, so that both streams are
// written with the same codes and can be compared byte by byte.
SymbolCodeSpec Spec(const ChosenSymbolCode& c) {
  SymbolCodeSpec s;
  s.table = c.table;
  s.merged = !c.listed;
  // For a listed code, param is one less than the number of listed symbols: 2 stands for the first
  // three entries of the order.
  if (c.listed) s.listed.assign(c.order, c.order + c.param + 1);
  s.depth = c.param;
  std::copy(c.order, c.order + 16, s.order.begin());
  return s;
}

TEST(PlaneEncWriter, AgreesWithTheTestWriter) {
  std::mt19937 rng(31);
  int compared = 0;
  // Planes rejected by the filter below do not count, so up to 400 are drawn to reach 40
  // comparisons.
  for (int round = 0; round < 400 && compared < 40; ++round) {
    const uint32_t w = 8 * (1 + rng() % 6), h = 8 * (1 + rng() % 4);
    // No half-resolution areas, since ToTestBlock has no case for them.
    PlaneFixture f = RandomPlane(rng, w, h, false, round % 2 == 0);
    // Keep to what both writers code alike: block-type runs of at most 4,
    // no chunk of one nonzero value repeated in the symbol bundles.
    std::vector<int> types, mx, my;
    for (const auto& c : f.choices) {
      types.push_back(int(c.chosenType));
      if (c.chosenType == 2 || c.chosenType == 7) {
        mx.push_back(c.motionX);
        my.push_back(c.motionY);
      }
    }
    auto allSameNonzero = [](const std::vector<int>& v) {
      // An empty list or one of zeros only passes the filter. Only a single nonzero value
      // throughout is rejected.
      return !v.empty() && v[0] != 0 && std::all_of(v.begin(), v.end(), [&](int x) { return x == v[0]; });
    };
    bool ok = !allSameNonzero(types) && !allSameNonzero(mx) && !allSameNonzero(my);
    int run = 0, last = 0;
    for (int t : types) {
      // Run and last both start at 0, so a leading block of type 0 counts as a run of 1 like any
      // other. A fifth equal type in a row rejects the plane.
      run = t == last ? run + 1 : 1;
      if (t != last) last = t;
      ok = ok && run <= 4;
    }
    if (!ok) continue;
    std::vector<uint8_t> out(size_t(w) * h * 4 + 4096), recon(size_t(w) * h);
    PlaneRateModel model = Model();
    PlaneCodeReport report;
    const uint32_t bytes = EncodePlane(out.data(), uint32_t(out.size()), f.choices.data(), f.source.data(),
                                       recon.data(), f.previous.data(), w, h, &model, Plain(), nullptr, &report);
    ASSERT_GT(bytes, 0u);
    out.resize(bytes);
    TestPlaneOptions o;
    // The report holds 23 codes in a fixed order: block types, sub types, sixteen for the high
    // colour part, then low colour, patterns, both motion parts and runs. An index off by one
    // would give a bundle the code of its neighbour.
    o.blockTypes = Spec(report.codes[0]);
    o.subTypes = Spec(report.codes[1]);
    for (int c = 0; c < 16; ++c) o.colourHigh[c] = Spec(report.codes[2 + c]);
    o.colourLow = Spec(report.codes[18]);
    o.patterns = Spec(report.codes[19]);
    o.motionX = Spec(report.codes[20]);
    o.motionY = Spec(report.codes[21]);
    o.runs = Spec(report.codes[22]);
    o.fillChunks = true;
    o.repeatSymbols = false;
    // Far above the 4 strips these planes can have, so chunks are not split by strip count.
    o.stripsPerChunk = 1000;
    std::vector<std::vector<TestBlock>> strips(h / 8);
    for (uint32_t s = 0; s < h / 8; ++s)
      for (uint32_t c = 0; c < w / 8; ++c) strips[s].push_back(ToTestBlock(f, s, c, recon));
    const std::vector<uint8_t> theirs = WriteTestPlane(w, h, strips, o);
    ASSERT_EQ(out, theirs) << "round " << round << " " << w << "x" << h;
    ++compared;
  }
  // If the filter threw away nearly all planes, the comparison above would pass without having
  // shown anything.
  EXPECT_GE(compared, 20);
}

TEST(PlaneEncScaled, DownscaleAndRunSplit) {
  uint8_t area[256], half[64];
  for (int i = 0; i < 256; ++i) area[i] = uint8_t(i);
  // a b / c d = 0 1 / 16 17: middle values 1 and 16 -> 8.
  DownscaleBlock(area, 16, half);
  // The mean of the two middle values is 8.5, rounded down.
  EXPECT_EQ(half[0], 8);
  uint8_t seq[64];
  // Twenty pixels cycle through 10, 11 and 12, then the block jumps to 200.
  for (int i = 0; i < 64; ++i) seq[i] = uint8_t(i < 20 ? 10 + i % 3 : 200);
  uint8_t copy[64];
  std::memcpy(copy, seq, 64);
  // Works on a copy because RunSplit changes the block it is given. With tolerance 0, the
  // neighbours 10 and 11 already split, and their difference of 1 is returned.
  EXPECT_EQ(RunSplit(copy, 0), 1u);
  EXPECT_EQ(RunSplit(seq, 2), 190u);  // 200 against the 10 of the second run
  // The run holds 10 to 12 and is levelled to the middle, 11. Pixels 16 to 19 belong to the next
  // run and are not checked.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(seq[i], 11);  // at most 16 per run
  for (int i = 20; i < 64; ++i) EXPECT_EQ(seq[i], 200);
}

// ------------------------------------------------------------ frames

void SyntheticFrame(MiniEncoder& e, uint32_t frame, uint32_t flags) {
  // Seeded by the frame number alone, so the same frame has the same pixels in each run. The
  // comparisons between thread counts depend on that.
  std::mt19937 rng(frame * 2654435761u);
  for (uint32_t p = 0; p < kPlaneKinds; ++p) {
    const uint32_t w = e.Width(p), h = e.Height(p);
    uint8_t* px = e.Source(p);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        // A texture that pans, a square that moves, some noise, and a
        // stretch of frames that is the last one plus 128.
        const uint32_t u = x + frame * 2, v = y + frame / 3;
        int value = int((u * 7) ^ (v * 5)) & 0x3F;
        value += p * 40;
        // The square moves 3 pixels right and 2 down per frame. Its position wraps 8 pixels beyond
        // the edge, so it is cut off by the border before it starts again.
        const uint32_t sx = (frame * 3) % (w + 8), sy = (frame * 2) % (h + 8);
        if (x >= sx && x < sx + 12 && y >= sy && y < sy + 12) value = 230 - int(p) * 30;
        if (frame % 50 > 40) value += int(rng() % 24);
        if (frame % 100 == 77) value += 128;
        // The cast wraps at 256: the square's 230 plus 128 is stored as 102.
        px[size_t(y) * w + x] = uint8_t(value);
      }
  }
  (void)flags;
}

struct ClipResult {
  std::vector<std::vector<uint8_t>> bytes;  // every plane of every frame
  bool exact = true;
};

// Encodes a synthetic clip and, if asked, decodes it alongside. The decoder works from its own
// earlier output rather than the encoder's planes, so a deviation cannot be hidden by a fresh
// copy.
ClipResult RunClip(uint32_t width, uint32_t height, uint32_t flags, uint32_t frames, bool checkDecode) {
  MiniEncoder e(width, height, flags);
  ClipResult result;
  // The decoder starts from zeroed planes, the only picture it has when a clip opens without a key
  // frame.
  std::vector<std::vector<uint8_t>> decoded(kPlaneKinds);
  for (uint32_t p = 0; p < kPlaneKinds; ++p) decoded[p].assign(size_t(e.Width(p)) * e.Height(p), 0);
  for (uint32_t f = 0; f < frames; ++f) {
    SyntheticFrame(e, f, flags);
    std::vector<uint8_t> out[4];
    // Only clips shorter than 100 frames open with a key frame. The second argument swings between
    // 150 and 3149 from frame to frame, so the encoder does not settle at one rate.
    EXPECT_TRUE(e.Frame(f == 0 && frames < 100, 150 + (f * 211) % 3000, out));
    for (uint32_t p = 0; p < kPlaneKinds; ++p) {
      // A plane that the handle does not code must produce no bytes. It is not added to the result
      // either.
      if (!PlaneCoded(e.handle(), p)) {
        EXPECT_TRUE(out[p].empty());
        continue;
      }
      result.bytes.push_back(out[p]);
      if (!checkDecode) continue;
      std::vector<uint8_t> next;
      const long consumed = DecodePlane(out[p], e.Width(p), e.Height(p), decoded[p].data(), next);
      if (consumed != long(out[p].size()) ||
          std::memcmp(next.data(), e.Reference(p), next.size()) != 0) {
        ADD_FAILURE() << "frame " << f << " plane " << p << " consumed " << consumed << " of " << out[p].size();
        result.exact = false;
        // Stops at the first difference, as each later frame would build on the wrong plane and
        // fail too.
        return result;
      }
      decoded[p] = next;
    }
  }
  return result;
}

TEST(PlaneEncFrames, DecoderFollowsThreeHundredInterFrames) {
  const uint32_t configs[] = {0, kVexoMakeGrayscale, kVexoMakeAlpha};
  // One thread: thread creation is slow under Wine; thread counts have their own test.
  const uint32_t old = EncoderSetMaxCPUs(1);
  for (uint32_t flags : configs) {
    const ClipResult r = RunClip(32, 24, flags, 300, true);
    EXPECT_TRUE(r.exact) << "flags " << flags;
  }
  EncoderSetMaxCPUs(old);
}

TEST(PlaneEncFrames, TinyFramesEncodeAndDecode) {
  const uint32_t old = EncoderSetMaxCPUs(1);
  // Sizes below, at and just above multiples of 8 and 16, where planes have to be padded to whole
  // blocks.
  const uint32_t sizes[][2] = {{1, 1}, {7, 3}, {8, 8}, {16, 16}, {17, 9}, {32, 32}, {33, 17}};
  for (const auto& s : sizes) {
    const ClipResult r = RunClip(s[0], s[1], 0, 6, true);
    EXPECT_TRUE(r.exact) << s[0] << "x" << s[1];
    const ClipResult a = RunClip(s[0], s[1], kVexoMakeAlpha, 3, true);
    EXPECT_TRUE(a.exact) << s[0] << "x" << s[1];
  }
  EncoderSetMaxCPUs(old);
}

TEST(PlaneEncFrames, SameBytesForEveryThreadCountAndFeatureWord) {
  const uint32_t old = EncoderSetMaxCPUs(1);
  const uint32_t savedFeatures = ProbePlatformFeatures();
  // The result with one thread is the yardstick. Decoding is left out because only the bytes are
  // compared.
  const ClipResult one = RunClip(80, 48, 0, 12, false);
  for (uint32_t n : {2u, 8u}) {
    EncoderSetMaxCPUs(n);
    EXPECT_EQ(RunClip(80, 48, 0, 12, false).bytes, one.bytes) << n << " threads";
  }
  InitPlatformTwins(kCpuProbed);  // plain routines only
  EXPECT_EQ(RunClip(80, 48, 0, 12, false).bytes, one.bytes) << "plain";
  // The selected routines are process-wide too, so the probed set is restored for the tests that
  // follow.
  InitPlatformTwins(savedFeatures);
  EncoderSetMaxCPUs(old);
}

int gMade = 0;
PlatThread* FailAfterOne(PlatThreadRoutine routine, void* context, size_t stack) {
  // The counter is raised on each call, also on failing ones: the first call sees 0 and creates a
  // thread, later calls see 1 or more and return null.
  if (gMade++ >= 1) return nullptr;
  return PlatThreadCreate(routine, context, stack);
}

TEST(PlaneEncFrames, FailedThreadStartsDegradeToFewerThreads) {
  const uint32_t old = EncoderSetMaxCPUs(1);
  const ClipResult one = RunClip(64, 32, 0, 4, false);
  EncoderSetMaxCPUs(6);
  {
    const ScopedSeam failing(SetWorkerThreadMakerForTest, &FailAfterOne);
    BlockWorkQueue q;
    // With no items to work on, the call shows only how many threads take part.
    q.itemCount = 0;
    gMade = 0;
    // Six are asked for and one start succeeds, so the answer is that thread plus the caller.
    EXPECT_EQ(RunWorkerPool(
                  &q, [](void*) -> uint32_t { return 0; }, 6),
              2u);
    EXPECT_EQ(WorkerPoolThreadCount(), 0u);  // no compression holds the pool: the run ended its thread
    // gMade is not reset, so each further thread start in this clip fails, and the bytes must
    // still equal those of a single thread.
    EXPECT_EQ(RunClip(64, 32, 0, 4, false).bytes, one.bytes);
  }
  EncoderSetMaxCPUs(old);
}

TEST(PlaneEncTarget, SetPlaneTarget) {
  PlaneRateModel m = Model();
  // A flat key plane counts one byte (the first): the estimate is 0 bits.
  std::vector<uint8_t> flat(64, 9);
  SetPlaneTarget(flat.data(), &m, nullptr, 8, 8);
  // An estimate of 0 lies below the permitted range and is raised to the minimum.
  EXPECT_EQ(m.ratio[kRatioPixel], m.pixel.minimum);
  EXPECT_EQ(m.pixel.measuredItems, 1u);
  // With a reference, only bytes more than 1 away from it count.
  std::vector<uint8_t> plane(64), ref(64);
  for (int i = 0; i < 64; ++i) {
    plane[i] = uint8_t(i * 4);
    ref[i] = uint8_t(i * 4 + (i % 2 ? 1 : 0));
  }
  // A fresh model, since each call leaves its measurements behind in the old one.
  m = Model();
  SetPlaneTarget(plane.data(), &m, ref.data(), 8, 8);  // nothing counts
  EXPECT_EQ(m.ratio[kRatioPixel], m.pixel.minimum);
  // 64 distinct values: 6 bits each (1536), inside the bounds.
  m = Model();
  SetPlaneTarget(plane.data(), &m, nullptr, 8, 8);
  // Six bits at 256 to the bit: 6 * 256 = 1536.
  EXPECT_EQ(m.ratio[kRatioPixel], 1536u);
  EXPECT_EQ(m.pixel.targetMinusEstimate, 0u);
  // The correction: measured 3000 bits over 1000 items + 1.
  m.pixel.measuredBits = 3000;
  m.pixel.measuredItems = 1001;
  CorrectPlaneTarget(&m);
  // 768000 / 1001 is 767 rounded down. Less the 1536 aimed at, that gives -769, kept in an
  // unsigned field where it wraps.
  EXPECT_EQ(m.pixel.measuredBits, uint32_t(3000 * 256 / 1001) - 1536u);
  SetPlaneTarget(plane.data(), &m, nullptr, 8, 8);
  // The stored correction is added to the new estimate, and the wrap cancels out: 1536 - 769 =
  // 767.
  EXPECT_EQ(m.ratio[kRatioPixel], 767u);
}

}  // namespace
