// The plane decoder against a model of the block modes, on planes made by
// the test plane writer; the change map and skip count; damaged planes.
// zel-test: 32bit
#include "runtime/plane_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format/idct.h"
#include "runtime/bundle_sizes.h"
#include "tests/support/plane_test_writer.h"
#include "tests/support/runtime/runtime_read_back.h"

namespace {

using Strips = std::vector<std::vector<TestBlock>>;

// Rows are pitch = w + 5 bytes apart, so an 8 pixel wide plane has 13 byte rows. The five spare
// bytes keep the fill value, which shows up a decoder that mixes up width and pitch or writes past
// the end of a row.
struct Plane {
  uint32_t w, h, pitch;
  std::vector<uint8_t> px;
  Plane(uint32_t w_, uint32_t h_, uint8_t fill = 0) : w(w_), h(h_), pitch(w_ + 5), px(size_t(pitch) * h_, fill) {}
  uint8_t& at(uint32_t x, uint32_t y) { return px[size_t(y) * pitch + x]; }
  uint8_t at(uint32_t x, uint32_t y) const { return px[size_t(y) * pitch + x]; }
};

// Neighbours differ by 7 across and 13 down, modulo 256, so a block fetched one pixel off in
// either direction does not match the expected one.
Plane Gradient(uint32_t w, uint32_t h) {
  Plane p(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) p.at(x, y) = uint8_t(x * 7 + y * 13);
  return p;
}

struct Decoded {
  uint32_t skips = 0;
  bool damaged = false;
  size_t consumed = 0;
};

// Each call builds fresh bundles sized for dest.w, so nothing carries over between decodes. There
// is one pitch for both pictures, so previous must be laid out like dest. Passing dest's own
// pixels decodes in place. With the default null map no areas are recorded.
Decoded DecodeInto(const std::vector<uint8_t>& bytes, Plane& dest, const uint8_t* previous, uint32_t openFlags = 0,
                   uint8_t* map = nullptr, uint32_t stride = 0, uint32_t rows = 0, uint32_t mapStep = 1) {
  Bundles bundles(dest.w);
  PlaneTarget t{dest.px.data(), previous, dest.w, dest.h, dest.pitch, map, stride, rows, mapStep};
  Decoded d;
  const uint8_t* end = VideoDecodePlane(bytes.data(), bytes.data() + bytes.size(), t, bundles.ptr, openFlags,
                                        &d.skips, &d.damaged);
  // An offset rather than a pointer, so that tests can compare it with bytes.size(). An end before
  // the start would wrap to a huge value and fail those comparisons too.
  d.consumed = size_t(end - bytes.data());
  return d;
}

// ------------------------------------------------------------ the model

void ModelSubBlock(const TestBlock& b, uint8_t mode, bool earlier, uint8_t px[64]) {
  // A colour the block does not list reads as 0, and the earlier revision's conversion is applied
  // after that, so a missing colour is converted as well. Modes outside this switch leave px
  // unset, so callers pass only 3, 5, 6, 8 and 9.
  auto colour = [&](size_t i) {
    const uint8_t c = i < b.colours.size() ? b.colours[i] : 0;
    return earlier ? EarlierRevisionColour(c) : c;
  };
  switch (mode) {
    case 3: {
      // filled counts pixels placed along the scan order and next counts colours used. They
      // advance separately because a repeat segment uses one colour for its whole length and a
      // literal segment uses one per pixel.
      size_t filled = 0, next = 0;
      for (const auto& seg : b.segments) {
        if (seg.repeat) {
          const uint8_t c = colour(next++);
          for (uint32_t i = 0; i < seg.length; ++i) px[kRunScan[b.scan][filled++]] = c;
        } else {
          for (uint32_t i = 0; i < seg.length; ++i) px[kRunScan[b.scan][filled++]] = colour(next++);
        }
      }
      // With 63 pixels covered, the last one takes a colour of its own without a segment. Lengths
      // 16, 16, 4, 12 and 15 add up to 63; if only the third is literal they use 8 colours, and
      // colour index 8 goes to scan position 63.
      if (filled == 63) px[kRunScan[b.scan][63]] = colour(next);
      break;
    }
    case 5: {
      int16_t coef[64];
      std::copy(b.ac.begin(), b.ac.end(), coef);
      // The DC value is kept apart from the AC list and replaces whatever ac[0] holds. The
      // conversion must come after the copy, or the copy would overwrite it.
      coef[0] = int16_t(b.dc);
      IdctTwins.Plain()->write(coef, DequantIntra[b.level], px, 8);
      break;
    }
    case 6: std::memset(px, colour(0), 64); break;
    case 8:
      // Bit 0 is the leftmost pixel and a set bit picks the second colour: row value 0x01 colours
      // only x = 0 with it, 0x80 only x = 7.
      for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 8; ++x) px[r * 8 + x] = ((b.patterns[r] >> x) & 1) ? colour(1) : colour(0);
      break;
    case 9:
      for (int i = 0; i < 64; ++i) px[i] = colour(i);
      break;
  }
}

// What the decoder must make of `strips` over `out`, reading from `prev`.
void Model(const Strips& strips, const Plane& prev, Plane& out, bool earlier = false) {
  // Only whole 8x8 blocks are modelled. Strips below the last whole one are ignored, as are items
  // past the right edge.
  const uint32_t w = out.w & ~7u, h = out.h & ~7u;
  for (uint32_t s = 0; s < strips.size() && s * 8 < h; ++s) {
    const uint32_t y = s * 8;
    uint32_t x = 0;
    for (const TestBlock& b : strips[s]) {
      if (x >= w) break;
      // Clamps the source corner so that the whole 8x8 source block lies inside the plane. In a 16
      // wide plane, a block at x = 8 with motion 15 asks for 23 and reads from 8; with motion -15
      // it asks for -7 and reads from 0.
      auto displaced = [&](uint32_t& sx, uint32_t& sy) {
        sx = uint32_t(std::clamp<int>(int(x) + b.motionX, 0, int(w) - 8));
        sy = uint32_t(std::clamp<int>(int(y) + b.motionY, 0, int(h) - 8));
      };
      // px holds defined pixels only once a case has filled it, so write must stay false for modes
      // that produce nothing or that store straight into out.
      uint8_t px[64];
      bool write = false;
      switch (b.mode) {
        case 0:
          for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) out.at(x + c, y + r) = prev.at(x + c, y + r);
          break;
        case 1:
          // Only even strips draw a Scaled item, and they draw all 16 rows of it. In an odd strip
          // the item just steps over the 16 columns already drawn from above. Sub-types outside
          // this list draw nothing but take up the same width.
          if (s % 2 == 0 && (b.subType == 3 || b.subType == 5 || b.subType == 6 || b.subType == 8 || b.subType == 9)) {
            ModelSubBlock(b, b.subType, earlier, px);
            // Each of the 64 samples becomes a 2x2 square: the pixel at c = 5, r = 9 takes sample
            // 4 * 8 + 2 = 34. The bounds cut the item at the right and bottom edges of the plane.
            for (uint32_t r = 0; r < 16 && y + r < h; ++r)
              for (uint32_t c = 0; c < 16 && x + c < w; ++c) out.at(x + c, y + r) = px[(r / 2) * 8 + c / 2];
          }
          x += 16;
          // Skips the shared 8x8 store and the step of 8 below, as this item has already been
          // stored and has moved x by 16.
          continue;
        case 2: {
          uint32_t sx, sy;
          displaced(sx, sy);
          for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) px[r * 8 + c] = prev.at(sx + c, sy + r);
          write = true;
          break;
        }
        case 4: {
          uint32_t sx, sy;
          displaced(sx, sy);
          int byPos[64];
          // Residue values are listed in tree order, so they are moved to their row and column
          // positions before being added.
          for (int k = 0; k < 64; ++k) byPos[kTreeOrderPosition[k]] = b.residue[k];
          // The sum wraps modulo 256 and does not saturate: 250 plus a residue of 10 gives 4.
          for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) px[r * 8 + c] = uint8_t(prev.at(sx + c, sy + r) + byPos[r * 8 + c]);
          write = true;
          break;
        }
        case 7: {
          uint32_t sx, sy;
          displaced(sx, sy);
          int16_t coef[64];
          std::copy(b.ac.begin(), b.ac.end(), coef);
          coef[0] = int16_t(b.dc);
          uint8_t pred[64];
          // The prediction is gathered into its own 8x8 block first, so the transform adds to a
          // tightly packed source with a stride of 8 and not the plane's pitch.
          for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) pred[r * 8 + c] = prev.at(sx + c, sy + r);
          IdctTwins.Plain()->add(coef, b.level, px, 8, pred, 8);
          write = true;
          break;
        }
        case 3: case 5: case 6: case 8: case 9:
          ModelSubBlock(b, b.mode, earlier, px);
          write = true;
          break;
        // Modes without a case leave the destination pixels as they were, but still take up one
        // block, since x advances by 8 below.
        default:
          break;
      }
      if (write)
        for (int r = 0; r < 8; ++r)
          for (int c = 0; c < 8; ++c) out.at(x + c, y + r) = px[r * 8 + c];
      x += 8;
    }
  }
}

// ------------------------------------------------------------ random planes

struct Generator {
  std::mt19937 rng;
  explicit Generator(uint32_t seed) : rng(seed) {}
  // Both ends are included, and hi must not be below lo. Taking a remainder of mt19937 output
  // gives the same numbers for a seed with every standard library, which the std distributions do
  // not promise.
  int Range(int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); }

  // The base colour is drawn even when it is not used, so adding or dropping that draw would
  // change every later block made from the same seed.
  void Colours(TestBlock& b, int n, bool flat) {
    const uint8_t base = uint8_t(rng());
    for (int i = 0; i < n; ++i) b.colours.push_back(flat ? base : uint8_t(rng()));
  }
  void Run(TestBlock& b) {
    b.scan = uint8_t(rng() % 16);
    uint32_t filled = 0;
    // Stops at 63 as well as 64, because a single remaining pixel takes a bare colour and not a
    // segment. From 62, a length of 1 ends at 63 and adds that colour; a longer one is cut to 2
    // and ends at 64.
    while (filled < 63) {
      const uint32_t len = std::min<uint32_t>(uint32_t(Range(1, 16)), 64 - filled);
      const bool repeat = rng() & 1;
      b.segments.push_back({repeat, len});
      Colours(b, repeat ? 1 : int(len), false);
      filled += len;
    }
    if (filled == 63) Colours(b, 1, false);
  }
  void Dct(TestBlock& b, bool inter) {
    // An inter DC is a signed difference, while an intra DC is drawn from 0 up, so the two need
    // separate ranges.
    b.dc = inter ? Range(-1023, 1023) : Range(0, 2047);
    const int n = Range(0, 12);
    // The index starts at 1 to leave the DC slot alone. Two draws may hit the same slot, and a
    // value may be 0, so n is an upper limit on the non-zero coefficients.
    for (int i = 0; i < n; ++i) b.ac[1 + rng() % 63] = int16_t(Range(-300, 300));
    b.level = uint8_t(rng() % 16);
  }
  TestBlock Block(uint32_t x, uint32_t y, uint32_t w, uint32_t h, bool allowScaled) {
    TestBlock b;
    const int modes[] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // Redraws until the mode is allowed: a Scaled item placed off the 16x16 grid would overlap its
    // neighbours.
    do {
      b.mode = uint8_t(modes[rng() % std::size(modes)]);
    } while (b.mode == 1 && !allowScaled);
    // Keeps the source block inside the plane, so the decoder's own clamping is left to a separate
    // test. In an 8 wide plane both limits are 0 and the motion is always 0.
    b.motionX = std::clamp(Range(-15, 15), -int(x), int(w - 8 - x));
    b.motionY = std::clamp(Range(-15, 15), -int(y), int(h - 8 - y));
    switch (b.mode) {
      case 1: {
        // The last three sub-types have no payload here and the model draws nothing for them, yet
        // they still take up a 16x16 area.
        const int subs[] = {3, 5, 6, 8, 9, 4, 7, 0};
        b.subType = uint8_t(subs[rng() % std::size(subs)]);
        if (b.subType == 3) Run(b);
        if (b.subType == 5) Dct(b, false);
        if (b.subType == 6) Colours(b, 1, false);
        if (b.subType == 8) {
          Colours(b, 2, false);
          for (int r = 0; r < 8; ++r) b.patterns.push_back(uint8_t(rng()));
        }
        if (b.subType == 9) Colours(b, 64, (rng() % 4) == 0);
        break;
      }
      case 3: Run(b); break;
      case 4:
        // Draws again while the block would need more than 128 residue updates. Setting one entry
        // to mag last keeps the block from being all zero and makes mag its largest magnitude.
        do {
          b.residue = {};
          const int n = Range(1, 24);
          const int mag = Range(1, 128);
          for (int i = 0; i < n; ++i) b.residue[rng() % 64] = Range(-mag, mag);
          b.residue[rng() % 64] = mag;
        } while (TestResidueUpdatesNeeded(b.residue) > 128);
        break;
      case 5: Dct(b, false); break;
      case 6: Colours(b, 1, false); break;
      case 7: Dct(b, true); break;
      case 8:
        Colours(b, 2, false);
        for (int r = 0; r < 8; ++r) b.patterns.push_back(uint8_t(rng()));
        break;
      case 9: Colours(b, 64, (rng() % 4) == 0); break;
    }
    return b;
  }
  // A valid plane: Scaled only on the 16x16 grid with both strips present.
  Strips Make(uint32_t w, uint32_t h, int scaledPercent = 15) {
    Strips strips(h / 8);
    // Remembers, by left column, which Scaled items the even strip started. The odd strip below
    // puts a bare Scaled item at the same column and clears the mark, ready for the next pair of
    // strips.
    std::vector<bool> covered(w / 8, false);
    for (uint32_t s = 0; s < h / 8; ++s) {
      for (uint32_t c = 0; c < w / 8;) {
        if (s % 2 == 1 && covered[c]) {
          TestBlock lower;
          lower.mode = 1;
          strips[s].push_back(lower);
          covered[c] = false;
          c += 2;
          continue;
        }
        // A Scaled item needs an even column and strip with a neighbour to the right and below: at
        // 24x24 only column 0 of strip 0 qualifies. The random draw comes last, so it is made only
        // for places that qualify.
        const bool canScale = s % 2 == 0 && s + 1 < h / 8 && c % 2 == 0 && c + 1 < w / 8 && Range(0, 99) < scaledPercent;
        // Once a place is chosen for Scaled, blocks are redrawn until one has that mode.
        // scaledPercent is therefore the chance at each qualifying place, whatever the weights in
        // Block.
        TestBlock b = Block(c * 8, s * 8, w, h, canScale);
        while (canScale && b.mode != 1) b = Block(c * 8, s * 8, w, h, true);
        if (b.mode == 1) {
          covered[c] = true;
          strips[s].push_back(b);
          c += 2;
          continue;
        }
        strips[s].push_back(b);
        ++c;
      }
    }
    return strips;
  }
};

// Variant 0 keeps the writer's defaults. Other variants seed their own generator with the variant
// number, so the options for a variant do not depend on what was generated before.
TestPlaneOptions VariedOptions(int variant) {
  TestPlaneOptions o;
  if (variant == 0) return o;
  std::mt19937 rng{uint32_t(variant)};
  auto spec = [&](int form) {
    SymbolCodeSpec s;
    s.table = uint8_t(1 + rng() % 15);
    // Form 0 lists 1 to 8 different symbols, taken from the front of a shuffled 0 to 15. The other
    // form gives a complete shuffled order of all 16 and a merge depth from 0 to 3.
    if (form == 0) {
      const int n = 1 + int(rng() % 8);
      std::vector<uint8_t> all(16);
      for (int k = 0; k < 16; ++k) all[k] = uint8_t(k);
      std::shuffle(all.begin(), all.end(), rng);
      s.listed.assign(all.begin(), all.begin() + n);
    } else {
      s.merged = true;
      s.depth = uint8_t(rng() % 4);
      for (int k = 0; k < 16; ++k) s.order[k] = uint8_t(k);
      std::shuffle(s.order.begin(), s.order.end(), rng);
    }
    return s;
  };
  // Parity swaps the two code forms between block types and sub-types, so an odd and an even
  // variant together cover both forms for each.
  o.blockTypes = spec(variant % 2);
  o.subTypes = spec((variant + 1) % 2);
  o.colourLow = spec(variant % 2);
  for (auto& h : o.colourHigh) h = spec(int(rng() % 2));
  o.patterns = spec(1);
  o.motionX = spec(0);
  o.motionY = spec(1);
  o.runs = spec(variant % 2);
  // Different divisors keep these switches from moving together: variants 1 and 4 turn fill chunks
  // off, variant 2 turns repeat symbols off, and the strips per chunk run through 1, 2 and 3.
  o.fillChunks = variant % 3 != 1;
  o.repeatSymbols = variant % 4 != 2;
  o.stripsPerChunk = 1 + uint32_t(variant % 3);
  return o;
}

TEST(PlaneDecoderModes, RandomPlanesMatchTheModel) {
  // The sizes include one block, one strip and one column, where no Scaled item fits, and widths
  // or heights with an odd number of blocks, where the last column or strip cannot hold one.
  const struct {
    uint32_t w, h;
  } sizes[] = {{8, 8}, {16, 16}, {24, 16}, {40, 24}, {8, 64}, {64, 8}, {48, 40}, {320, 32}};
  Generator gen(2024);
  int planes = 0;
  for (const auto& size : sizes) {
    for (int variant = 0; variant < 6; ++variant) {
      for (int rep = 0; rep < 4; ++rep) {
        const Strips strips = gen.Make(size.w, size.h);
        const TestPlaneOptions options = VariedOptions(variant);
        const auto bytes = WriteTestPlane(size.w, size.h, strips, options);
        const Plane prev = Gradient(size.w, size.h);
        // Odd repetitions decode as the earlier revision. The plane bytes are written the same way
        // either way; only the flag and the model's colour conversion change.
        const bool earlier = rep % 2 == 1;
        // Both planes start from the same fill, so blocks that write nothing must leave 0xEE
        // behind in both to compare equal.
        Plane got(size.w, size.h, 0xEE), want(size.w, size.h, 0xEE);
        Model(strips, prev, want, earlier);
        const Decoded d = DecodeInto(bytes, got, prev.px.data(), earlier ? kPlaneEarlierRevision : 0);
        ASSERT_FALSE(d.damaged) << size.w << "x" << size.h << " variant " << variant << " rep " << rep;
        ASSERT_EQ(d.consumed, bytes.size()) << size.w << "x" << size.h << " variant " << variant;
        for (uint32_t y = 0; y < size.h; ++y)
          for (uint32_t x = 0; x < size.w; ++x)
            ASSERT_EQ(got.at(x, y), want.at(x, y))
                << [&] {
                     // Built only when the comparison fails: lists mode/sub-type for each block,
                     // with a bar after each strip, so a failing plane can be read from the log.
                     std::string m;
                     for (auto& st : strips) {
                       for (auto& b : st) m += std::to_string(b.mode) + "/" + std::to_string(b.subType) + " ";
                       m += "| ";
                     }
                     return m;
                   }()
                << size.w << "x" << size.h << " variant " << variant << " rep " << rep << " at " << x << "," << y;
        // Nothing beyond the rows' width is written.
        for (uint32_t y = 0; y < size.h; ++y)
          for (uint32_t x = size.w; x < got.pitch; ++x) ASSERT_EQ(got.at(x, y), 0xEE);
        ++planes;
      }
    }
  }
  EXPECT_EQ(planes, 8 * 6 * 4);
}

// One block in the middle of a 24x24 plane, every other block Skip.
struct ModeCase {
  const char* name;
  TestBlock block;
};

TestBlock Make(uint8_t mode) {
  TestBlock b;
  b.mode = mode;
  return b;
}

std::vector<ModeCase> ModeCases() {
  std::vector<ModeCase> cases;
  TestBlock skip = Make(0);
  cases.push_back({"skip", skip});
  TestBlock motion = Make(2);
  // From (16, 16) this reads at (19, 14), well inside the plane, so no clamping takes part.
  motion.motionX = 3, motion.motionY = -2;
  cases.push_back({"motion", motion});
  TestBlock run = Make(3);
  run.scan = 5;
  // These lengths add up to 63, so the ninth colour, 99, must land on the last scan position.
  run.segments = {{true, 16}, {true, 16}, {false, 4}, {true, 12}, {true, 15}};
  run.colours = {10, 20, 1, 2, 3, 4, 30, 40, 99};
  cases.push_back({"run with 63 covered", run});
  TestBlock run16 = Make(3);
  run16.scan = 13;
  // Four full segments cover all 64 pixels, so no trailing colour follows. Reading one anyway
  // would throw off the blocks after it.
  run16.segments = {{true, 16}, {true, 16}, {true, 16}, {true, 16}};
  run16.colours = {1, 2, 3, 4};
  cases.push_back({"run of four segments", run16});
  TestBlock residue = Make(4);
  residue.motionX = 1, residue.motionY = 1;
  // Uses both ends of the signed 8 bit range, so the addition wraps for many predicted values.
  residue.residue[0] = -128, residue.residue[7] = 5, residue.residue[63] = 127;
  cases.push_back({"residue", residue});
  TestBlock intra = Make(5);
  intra.dc = 1024, intra.ac[1] = 40, intra.ac[9] = -17, intra.level = 3;
  cases.push_back({"intra dct", intra});
  TestBlock fill = Make(6);
  fill.colours = {0x85};
  cases.push_back({"fill", fill});
  TestBlock inter = Make(7);
  inter.motionX = -2, inter.motionY = 1, inter.dc = -50, inter.ac[2] = 9, inter.level = 2;
  cases.push_back({"inter dct", inter});
  TestBlock pattern = Make(8);
  pattern.colours = {7, 200};
  pattern.patterns = {0x01, 0x80, 0xFF, 0x00, 0x55, 0xAA, 0x0F, 0xF0};
  cases.push_back({"pattern", pattern});
  TestBlock raw = Make(9);
  for (int i = 0; i < 64; ++i) raw.colours.push_back(uint8_t(i * 4));
  cases.push_back({"raw", raw});
  for (uint8_t m = 10; m <= 11; ++m) cases.push_back({"unused mode", Make(m)});
  return cases;
}

TEST(PlaneDecoderModes, EachModeOnAHandMadePlane) {
  for (const ModeCase& c : ModeCases()) {
    for (uint32_t flags : {0u, kPlaneEarlierRevision}) {
      // Sixteen blocks that default to Skip, with the case placed at pixel (16, 16), the first
      // block of the bottom right 16x16 area.
      Strips strips(4, std::vector<TestBlock>(4));
      strips[2][2] = c.block;
      const auto bytes = WriteTestPlane(32, 32, strips);
      const Plane prev = Gradient(32, 32);
      Plane got(32, 32, 0xEE), want(32, 32, 0xEE);
      Model(strips, prev, want, flags != 0);
      uint8_t map[4] = {};
      const Decoded d = DecodeInto(bytes, got, prev.px.data(), flags, map, 2, 2);
      EXPECT_EQ(got.px, want.px) << c.name;
      EXPECT_EQ(d.consumed, bytes.size()) << c.name;
      // The block at (16, 16) marks area 3; the three Skip blocks after it
      // in that area no longer count.
      const bool marks = c.block.mode >= 2 && c.block.mode <= 9;
      EXPECT_EQ(map[3], marks ? 1 : 0) << c.name;
      EXPECT_EQ(map[0] + map[1] + map[2], 0) << c.name;
      // Of 16 blocks, 15 are Skip besides the one under test. A drawing mode marks its area and
      // takes three of them out of the count, leaving 12. A Skip under test adds itself for 16,
      // and an unused mode neither marks nor counts, leaving 15.
      EXPECT_EQ(d.skips, marks ? 12u : (c.block.mode == 0 ? 16u : 15u)) << c.name;
    }
  }
}

TEST(PlaneDecoderModes, UnusedModesFromAFillChunkWriteNothing) {
  // Block types 12-15 can only come from a fill chunk.
  for (uint8_t m = 12; m <= 15; ++m) {
    const Strips strips = {{Make(m), Make(m)}, {Make(m), Make(m)}};
    const auto bytes = WriteTestPlane(16, 16, strips);
    Plane got(16, 16, 0xEE), prev(16, 16, 1);
    uint8_t map[1] = {};
    const Decoded d = DecodeInto(bytes, got, prev.px.data(), 0, map, 1, 1);
    // Compares the whole buffer, padding included, with an untouched plane.
    EXPECT_EQ(got.px, Plane(16, 16, 0xEE).px);
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(d.skips, 0u);
    EXPECT_EQ(d.consumed, bytes.size());
  }
}

TEST(PlaneDecoderModes, EarlierRevisionColoursAreSignAndMagnitude) {
  // The top bit is the sign and the low seven bits are a distance from 128. 0x85 is minus 5,
  // giving 123; 0x7F gives 128 + 127 = 255; 0xFF gives 128 - 127 = 1. Both zeros, 0x00 and 0x80,
  // give 128.
  struct Case {
    uint8_t stored;
    uint32_t flags;
    uint8_t pixel;
  } cases[] = {{0x85, kPlaneEarlierRevision, 123}, {0x85, 0, 133}, {0x00, kPlaneEarlierRevision, 128},
               {0x80, kPlaneEarlierRevision, 128}, {0x7F, kPlaneEarlierRevision, 255}, {0xFF, kPlaneEarlierRevision, 1}};
  for (const Case& k : cases) {
    TestBlock fill = Make(6);
    fill.colours = {k.stored};
    const auto bytes = WriteTestPlane(8, 8, {{fill}});
    Plane got(8, 8), prev(8, 8);
    DecodeInto(bytes, got, prev.px.data(), k.flags);
    EXPECT_EQ(got.at(3, 3), k.pixel) << int(k.stored);
  }
}

TEST(PlaneDecoderModes, ScaledSubTypesAndTheLowerStrip) {
  for (uint8_t sub : {3, 4, 5, 6, 7, 8, 9, 0}) {
    Generator gen(sub);
    TestBlock top = gen.Block(0, 0, 32, 16, true);
    top.mode = 1;
    top.subType = sub;
    // Block may have chosen another mode and filled these lists for it, so they are emptied before
    // the payload for this sub-type is added.
    top.colours.clear();
    top.patterns.clear();
    top.segments.clear();
    if (sub == 3) gen.Run(top);
    if (sub == 5) gen.Dct(top, false);
    if (sub == 6) top.colours = {77};
    if (sub == 8) top.colours = {1, 2}, top.patterns = {1, 2, 4, 8, 16, 32, 64, 128};
    if (sub == 9) gen.Colours(top, 64, false);
    // Strip 0 holds the 16 pixel item, a fill at x = 16 and, once pushed below, a Skip at x = 24.
    // Strip 1 steps over the item's lower half and ends with two Skips, so both strips add up to
    // 32 pixels.
    Strips strips = {{top, Make(6)}, {Make(1), Make(0), Make(0)}};
    strips[0][1].colours = {5};
    strips[0].push_back(Make(0));
    const auto bytes = WriteTestPlane(32, 16, strips);
    const Plane prev = Gradient(32, 16);
    Plane got(32, 16, 0xEE), want(32, 16, 0xEE);
    Model(strips, prev, want);
    uint8_t map[2] = {};
    const Decoded d = DecodeInto(bytes, got, prev.px.data(), 0, map, 2, 1);
    EXPECT_EQ(got.px, want.px) << int(sub);
    EXPECT_EQ(map[0], 1) << int(sub);  // marked whatever the sub-type
    EXPECT_EQ(map[1], 1);
    EXPECT_EQ(d.consumed, bytes.size());
  }
}

TEST(PlaneDecoderModes, ScaledThatDoesNotFitIsCut) {
  // Width 24: a Scaled item at block column 2 covers only 8 columns; in
  // the last (even) strip of a 24-high plane it covers only 8 rows.
  TestBlock scaled = Make(1);
  scaled.subType = 9;
  for (int i = 0; i < 64; ++i) scaled.colours.push_back(uint8_t(i));
  TestBlock dct = Make(1);
  dct.subType = 5;
  dct.dc = 900;
  dct.ac[1] = 50;
  // The first item draws 16 rows at x = 16, then the Skip under it in strip 1 copies the previous
  // picture over rows 8 to 15. The result therefore depends on strips being decoded in order.
  Strips strips = {{Make(0), Make(0), scaled}, {Make(0), Make(0), Make(0)}, {dct, Make(6)}};
  strips[2][1].colours = {9};
  const auto bytes = WriteTestPlane(24, 24, strips);
  const Plane prev = Gradient(24, 24);
  Plane got(24, 24, 0xEE), want(24, 24, 0xEE);
  Model(strips, prev, want);
  uint8_t map[4] = {};
  DecodeInto(bytes, got, prev.px.data(), 0, map, 2, 2);
  EXPECT_EQ(got.px, want.px);
}

TEST(PlaneDecoderModes, MotionOutsideThePlaneIsClampedIntoIt) {
  // The four sign pairs push the source past each corner, for the three modes that read with
  // motion: plain copy, residue and inter DCT.
  for (int mx : {-15, 15}) {
    for (int my : {-15, 15}) {
      TestBlock m = Make(2);
      m.motionX = mx, m.motionY = my;
      TestBlock r = Make(4);
      r.motionX = mx, r.motionY = my;
      r.residue[3] = 9;
      TestBlock d = Make(7);
      d.motionX = mx, d.motionY = my;
      d.dc = 16;
      const Strips strips = {{m, r}, {d, Make(0)}};
      const auto bytes = WriteTestPlane(16, 16, strips);
      const Plane prev = Gradient(16, 16);
      Plane got(16, 16), want(16, 16);
      Model(strips, prev, want);
      DecodeInto(bytes, got, prev.px.data());
      EXPECT_EQ(got.px, want.px) << mx << "," << my;
    }
  }
}

TEST(PlaneDecoderModes, OneBufferSetCopiesRowByRowInsideThePlane) {
  // The block at (8, 8) copies from (8 + 2, 8 - 3): rows are copied top to
  // bottom, each read whole before it is written.
  TestBlock m = Make(2);
  m.motionX = 2, m.motionY = -3;
  const Strips strips = {{Make(0), Make(0), Make(0)}, {Make(0), m, Make(0)}, {Make(0), Make(0), Make(0)}};
  const auto bytes = WriteTestPlane(24, 24, strips);
  Plane plane = Gradient(24, 24);
  Plane want = plane;
  // Source rows 5 to 12 overlap destination rows 8 to 15. The copy for r = 3 reads row 8, whose
  // columns 10 to 15 were already replaced at r = 0, so the expected picture must be built in this
  // same order.
  for (int r = 0; r < 8; ++r) {
    uint8_t row[8];
    for (int c = 0; c < 8; ++c) row[c] = want.at(10 + c, 5 + r);
    for (int c = 0; c < 8; ++c) want.at(8 + c, 8 + r) = row[c];
  }
  DecodeInto(bytes, plane, plane.px.data());
  EXPECT_EQ(plane.px, want.px);
}

// ------------------------------------------------------------ change map

TEST(PlaneDecoderChangeMap, SkipAfterAMarkedBlockOfTheSameAreaDoesNotCount) {
  TestBlock fill = Make(6);
  fill.colours = {1};
  // 32x16 Y plane: map of 2 areas. Strip 0: S S F S; strip 1: S S S S.
  const Strips strips = {{Make(0), Make(0), fill, Make(0)}, {Make(0), Make(0), Make(0), Make(0)}};
  const auto bytes = WriteTestPlane(32, 16, strips);
  Plane got(32, 16), prev(32, 16);
  uint8_t map[2] = {};
  const Decoded d = DecodeInto(bytes, got, prev.px.data(), 0, map, 2, 1);
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[1], 1);
  // The two Skips of area 0 count in each strip, which makes 4. The three in area 1 come after the
  // fill has marked it and are left out.
  EXPECT_EQ(d.skips, 4u);
}

TEST(PlaneDecoderChangeMap, ChromaBlocksHaveOneByteEach) {
  // A chroma plane of width 8 and 3 strips: each strip moves the map row.
  TestBlock fill = Make(6);
  fill.colours = {50};
  const Strips strips = {{Make(0)}, {fill}, {Make(0)}};
  const auto bytes = WriteTestPlane(8, 24, strips);
  Plane got(8, 24), prev(8, 24);
  uint8_t map[3 * 2] = {};  // stride 2: the second byte of each row stays 0
  // A map step of 2 gives each 8x8 block its own byte, so the fill in strip 1 lands at row 1 *
  // stride 2 = byte 2, and the Skip below it still counts because its own byte is clear.
  const Decoded d = DecodeInto(bytes, got, prev.px.data(), 0, map, 2, 3, 2);
  const uint8_t want[6] = {0, 0, 1, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(map, want, 6));
  EXPECT_EQ(d.skips, 2u);
}

TEST(PlaneDecoderChangeMap, SmallMapIsNeverWrittenOutside) {
  Generator gen(8);
  const Strips strips = gen.Make(48, 48, 40);
  const auto bytes = WriteTestPlane(48, 48, strips);
  Plane got(48, 48), prev(48, 48);
  // Four map bytes with a guard on either side. The guards hold 0 and 0xCC, so a mark of 1 written
  // just outside the map changes one of them.
  std::vector<uint8_t> map(1 + 4 + 1, 0xCC);
  map[0] = 0;
  for (int i = 1; i < 5; ++i) map[i] = 0;
  // A 2 x 2 map given for a plane that needs 3 x 3 (Y) or 6 x 6 (chroma).
  DecodeInto(bytes, got, prev.px.data(), 0, map.data() + 1, 2, 2, 1);
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[5], 0xCC);
  DecodeInto(bytes, got, prev.px.data(), 0, map.data() + 1, 2, 2, 2);
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[5], 0xCC);
}

// ------------------------------------------------------------ damage

TEST(PlaneDecoderDamage, TruncatedPlanesFailInsideTheirBuffers) {
  Generator gen(77);
  for (int rep = 0; rep < 20; ++rep) {
    const Strips strips = gen.Make(40, 24);
    const auto bytes = WriteTestPlane(40, 24, strips, VariedOptions(rep % 5));
    const Plane prev = Gradient(40, 24);
    // Cuts at whole 4 byte words, from nothing up to one word short of the full plane. The full
    // length is left out because it would decode without damage.
    for (size_t len = 0; len + 4 <= bytes.size(); len += 4) {
      // An exact-size copy, so that ASan sees any read past its end.
      std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(len));
      Plane got(40, 24);
      const Decoded d = DecodeInto(cut, got, prev.px.data());
      EXPECT_TRUE(d.damaged) << "length " << len << " of " << bytes.size();
      EXPECT_LE(d.consumed, len);
    }
  }
}

TEST(PlaneDecoderDamage, CorruptPlanesStayInsideTheirBuffers) {
  Generator gen(78);
  std::mt19937 rng(79);
  for (int rep = 0; rep < 300; ++rep) {
    const uint32_t w = 8 * uint32_t(1 + rng() % 6), h = 8 * uint32_t(1 + rng() % 5);
    auto bytes = WriteTestPlane(w, h, gen.Make(w, h), VariedOptions(rep % 7));
    const int flips = 1 + int(rng() % 8);
    // Two flips can hit the same bit and cancel out, and some damage still decodes, so this test
    // does not expect the damaged flag. It checks only where the decoder reads, writes and stops.
    for (int f = 0; f < flips && !bytes.empty(); ++f) bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
    if (rep % 3 == 0) {
      for (auto& b : bytes) b = uint8_t(rng());  // noise
    }
    // The plane sits in an exact-size buffer and reads from another.
    std::vector<uint8_t> pixels(size_t(w) * h), previous(size_t(w) * h, 9);
    // One byte per 16x16 area, rounded up: a 40 pixel width is 5 blocks and needs 3 bytes per row.
    std::vector<uint8_t> map(((w / 8 + 1) / 2) * ((h / 8 + 1) / 2));
    Bundles bundles(w);
    // The pitch equals the width here, with no padding, so a write past the end of the last row
    // leaves the allocation instead of landing in spare bytes.
    PlaneTarget t{pixels.data(), previous.data(), w, h, w, map.data(), (w / 8 + 1) / 2, (h / 8 + 1) / 2, 1};
    uint32_t skips = 0;
    bool damaged = false;
    const uint8_t* end = VideoDecodePlane(bytes.data(), bytes.data() + bytes.size(), t, bundles.ptr, 0, &skips, &damaged);
    EXPECT_LE(end, bytes.data() + bytes.size());
    EXPECT_GE(end, bytes.data());
  }
}

}  // namespace
