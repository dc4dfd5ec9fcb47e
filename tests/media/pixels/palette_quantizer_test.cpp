// The box quantiser and the slot placement: how many colours a histogram
// gives, where the fixed entries and the range end, the split search's
// tie rule, cancelling, and the two matchers on small hand-made palettes.
// zel-test: 32bit
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "media/pixels/palette.h"

namespace {

using Palette = std::vector<uint8_t>;

// A palette whose every entry is the marker colour, which no test puts
// into a histogram (its 18-bit colour is 1 << 12 | 1 << 6 | 1).
Palette Marked() {
  Palette p(768);
  for (int i = 0; i < 256; ++i) p[3 * i] = 5, p[3 * i + 1] = 6, p[3 * i + 2] = 7;
  return p;
}
bool IsMarker(const Palette& p, uint32_t e) { return p[3 * e] == 5 && p[3 * e + 1] == 6 && p[3 * e + 2] == 7; }

uint32_t Colour18Of(const Palette& p, uint32_t e) { return PaletteColour18(p[3 * e], p[3 * e + 1], p[3 * e + 2]); }

struct QuantizeFixture : ::testing::Test {
  std::vector<uint32_t> histogram = std::vector<uint32_t>(kPaletteColours18);
  std::vector<uint32_t> usage = std::vector<uint32_t>(256);
  Palette palette = Marked();
  // n distinct colours spread over the cube, avoiding the marker's.
  std::vector<uint32_t> Spread(uint32_t n) {
    std::vector<uint32_t> colours;
    for (uint32_t i = 0; colours.size() < n; ++i) {
      const uint32_t c = (i * 2654435761u) & (kPaletteColours18 - 1);
      if (c == Colour18Of(Marked(), 0) || histogram[c]) continue;
      histogram[c] = 1 + i % 7;
      colours.push_back(c);
    }
    return colours;
  }
};

TEST_F(QuantizeFixture, TwoHundredColoursGiveTwoHundredBoxesAndTheRestKeepTheirColours) {
  const std::vector<uint32_t> colours = Spread(200);
  EXPECT_EQ(QuantizePalette(palette.data(), histogram.data(), 10, 236, 0, 0, usage.data(), nullptr), 200u);
  std::set<uint32_t> placed;
  uint32_t kept = 0;
  for (uint32_t e = 10; e < 246; ++e) IsMarker(palette, e) ? ++kept : (placed.insert(Colour18Of(palette, e)), 0u);
  EXPECT_EQ(kept, 36u);
  EXPECT_EQ(placed, std::set<uint32_t>(colours.begin(), colours.end()));
  for (uint32_t e = 0; e < 10; ++e) EXPECT_TRUE(IsMarker(palette, e)) << e;
  for (uint32_t e = 246; e < 256; ++e) EXPECT_TRUE(IsMarker(palette, e)) << e;
}

TEST_F(QuantizeFixture, OneColourGivesOneEntry) {
  histogram[PaletteColour18(200, 100, 40)] = 12345;
  EXPECT_EQ(QuantizePalette(palette.data(), histogram.data(), 0, 256, 0, 0, usage.data(), nullptr), 1u);
  uint32_t changed = 0;
  for (uint32_t e = 0; e < 256; ++e)
    if (!IsMarker(palette, e)) {
      ++changed;
      EXPECT_EQ(Colour18Of(palette, e), PaletteColour18(200, 100, 40));
    }
  EXPECT_EQ(changed, 1u);
}

TEST_F(QuantizeFixture, AnEmptyHistogramMakesNothing) {
  EXPECT_EQ(QuantizePalette(palette.data(), histogram.data(), 0, 256, 10, 10, usage.data(), nullptr), 0u);
  EXPECT_EQ(palette, Marked());
}

TEST_F(QuantizeFixture, ManyColoursFillTheRangeWithDistinctEntries) {
  Spread(5000);
  EXPECT_EQ(QuantizePalette(palette.data(), histogram.data(), 10, 236, 0, 0, usage.data(), nullptr), 236u);
  std::set<uint32_t> placed;
  for (uint32_t e = 10; e < 246; ++e) placed.insert(Colour18Of(palette, e));
  EXPECT_EQ(placed.size(), 236u);
}

TEST_F(QuantizeFixture, TheFixedEntriesColoursAreTakenOutOfTheHistogram) {
  // Entry 0 (fixed) holds pure red; the histogram has red and two greys.
  palette[0] = 255, palette[1] = 0, palette[2] = 0;
  histogram[PaletteColour18(255, 0, 0)] = 1000;
  histogram[PaletteColour18(40, 40, 40)] = 1;
  histogram[PaletteColour18(200, 200, 200)] = 1;
  EXPECT_EQ(QuantizePalette(palette.data(), histogram.data(), 0, 4, 1, 0, usage.data(), nullptr), 2u);
  EXPECT_EQ(histogram[PaletteColour18(255, 0, 0)], 0u);
  EXPECT_EQ(palette[0], 255);
}

TEST_F(QuantizeFixture, ThePreviousFramesOnlySlotGetsTheNearestNewColour) {
  // Slots 36-45 hold greys; slot 40 grey 100 is the only slot the previous
  // frame used, and slot 41 is nearer still to one of the ten new colours.
  // Unweighted that colour would go to slot 41; the pixels of slot 40 pull
  // it there instead.
  const Palette greys = [] {
    Palette p = Marked();
    for (uint32_t k = 36; k < 46; ++k) p[3 * k] = p[3 * k + 1] = p[3 * k + 2] = uint8_t(20 * (k - 36));
    p[3 * 40] = p[3 * 40 + 1] = p[3 * 40 + 2] = 100;
    p[3 * 41] = 106, p[3 * 41 + 1] = 100, p[3 * 41 + 2] = 96;
    return p;
  }();
  const uint32_t close = PaletteColour18(104, 100, 96);
  for (uint32_t used : {0u, 720u * 576u}) {
    palette = greys;
    usage[40] = used;
    std::fill(histogram.begin(), histogram.end(), 0);
    for (uint32_t i = 0; i < 9; ++i) histogram[PaletteColour18(28 * i, 255 - 28 * i, 0)] = 50;
    histogram[close] = 1;
    EXPECT_EQ(QuantizePalette(palette.data(), histogram.data(), 36, 10, 0, 0, usage.data(), nullptr), 10u);
    EXPECT_EQ(Colour18Of(palette, used ? 40 : 41), close) << used;
  }
}

// Ranges and fixed counts that don't fit: the work stays inside the
// palette's range [first, first + count) clipped to 256 entries, less the
// fixed entries clipped to the range. The palette is exactly 768 bytes on
// the heap, so the sanitiser sees any write past it.
struct RangeCase {
  uint32_t first, count, fixedAtStart, fixedAtEnd;
  uint32_t fillFrom, fillTo;  // the entries that may change
};

class QuantizeRanges : public QuantizeFixture, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(QuantizeRanges, WriteOnlyInsideTheRange) {
  const RangeCase c = GetParam();
  Spread(3000);
  const uint32_t made =
      QuantizePalette(palette.data(), histogram.data(), c.first, c.count, c.fixedAtStart, c.fixedAtEnd,
                      usage.data(), nullptr);
  EXPECT_EQ(made, c.fillTo - c.fillFrom);
  for (uint32_t e = 0; e < 256; ++e) {
    if (e >= c.fillFrom && e < c.fillTo) EXPECT_FALSE(IsMarker(palette, e)) << e;
    else EXPECT_TRUE(IsMarker(palette, e)) << e;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clipped, QuantizeRanges,
    ::testing::Values(RangeCase{0, 8, 8, 0, 0, 0},           // /I0 /Q8: all system entries
                      RangeCase{250, 6, 0, 6, 0, 0},         // /I250 /Q6
                      RangeCase{250, 6, 0, 0, 250, 256},     // the same, system colours not kept
                      RangeCase{0, 8, 10, 0, 0, 0},          // fixed counts larger than the range
                      RangeCase{5, 3, ~0u, ~0u, 0, 0},       // an underflowed count
                      RangeCase{200, 100, 0, 0, 200, 256},   // past entry 255
                      RangeCase{300, 10, 0, 0, 0, 0},        // beyond the palette
                      RangeCase{0, 256, 10, 10, 10, 246},    // the defaults
                      RangeCase{240, 16, 0, 10, 240, 246}));

TEST_F(QuantizeFixture, RandomHistogramsAndRangesStayInsideTheRange) {
  std::mt19937 rng(246);
  for (int round = 0; round < 40; ++round) {
    std::fill(histogram.begin(), histogram.end(), 0);
    std::fill(usage.begin(), usage.end(), 0);
    palette = Marked();
    const uint32_t distinct = rng() % 300;
    for (uint32_t i = 0; i < distinct; ++i) histogram[rng() % kPaletteColours18] = 1 + rng() % 1000;
    histogram[Colour18Of(palette, 0)] = 0;
    for (uint32_t k = 0; k < 256; ++k) usage[k] = rng() % 3 ? 0 : rng() % 5000;
    const uint32_t first = rng() % 260, count = rng() % 260, atStart = rng() % 20, atEnd = rng() % 20;
    const uint32_t made =
        QuantizePalette(palette.data(), histogram.data(), first, count, atStart, atEnd, usage.data(), nullptr);
    const uint32_t from = std::min(first, 256u), to = std::min(from + count, 256u);
    const uint32_t fillFrom = std::min(from + atStart, to);
    const uint32_t fillTo = to - std::min(atEnd, to - fillFrom);
    EXPECT_LE(made, fillTo - fillFrom) << round;
    EXPECT_LE(made, distinct) << round;
    uint32_t changed = 0;
    for (uint32_t e = 0; e < 256; ++e)
      if (!IsMarker(palette, e)) {
        ++changed;
        EXPECT_TRUE(e >= fillFrom && e < fillTo) << round << " entry " << e;
      }
    EXPECT_EQ(changed, made) << round;
  }
}

// Progress lines of the box splitting, and a cancel after a set number.
struct Recorder {
  std::vector<std::pair<std::string, int32_t>> lines;
  int cancelAt = -1;  // the answer to the line of this number is 1
};
Recorder* gRecorder = nullptr;
int32_t ZEL_STDCALL Record(const char* text, int32_t kind) {
  gRecorder->lines.emplace_back(text, kind);
  return int(gRecorder->lines.size()) - 1 == gRecorder->cancelAt ? 0x101 : 0x100;
}

TEST_F(QuantizeFixture, ACancelDuringTheSplittingKeepsTheBoxesMadeSoFar) {
  Spread(1000);
  Recorder recorder;
  recorder.cancelAt = 3;  // after three splits: four boxes
  gRecorder = &recorder;
  EXPECT_EQ(QuantizePalette(palette.data(), histogram.data(), 10, 236, 0, 0, usage.data(), Record), 4u);
  ASSERT_EQ(recorder.lines.size(), 5u);
  EXPECT_EQ(recorder.lines[0], std::make_pair(std::string("Reducing the number of colors (1%)..."), 1));
  EXPECT_EQ(recorder.lines[1], std::make_pair(std::string("Reducing the number of colors (1%)..."), 0));
  EXPECT_EQ(recorder.lines[3].second, 0);
  EXPECT_EQ(recorder.lines[4], std::make_pair(std::string("Minimizing palette changes..."), 1));
  uint32_t changed = 0;
  for (uint32_t e = 0; e < 256; ++e) changed += !IsMarker(palette, e);
  EXPECT_EQ(changed, 4u);
  gRecorder = nullptr;
}

TEST_F(QuantizeFixture, ProgressRunsToTheWantedCount) {
  Spread(1000);
  Recorder recorder;
  gRecorder = &recorder;
  EXPECT_EQ(QuantizePalette(palette.data(), histogram.data(), 0, 100, 0, 0, usage.data(), Record), 100u);
  ASSERT_EQ(recorder.lines.size(), 100u);
  EXPECT_EQ(recorder.lines[98].first, "Reducing the number of colors (100%)...");  // 99 x 100 / 100 + 1
  gRecorder = nullptr;
}

// ---------------------------------------------------------------- split search

PaletteColourCount Colour(uint32_t r, uint32_t g, uint32_t b, uint32_t count) {
  return {r << 12 | g << 6 | b, count};
}

TEST(FindBestSplit, TheFirstCandidateWinsATie) {
  // Reds 0, 10 and 20 alike: {0} | {10, 20} and {0, 10} | {20} both cost
  // 30 x (25 + 25); candidate 0 (threshold 0 on every component) is first.
  std::vector<PaletteColourCount> run = {Colour(0, 0, 0, 1), Colour(10, 0, 0, 1), Colour(20, 0, 0, 1)};
  PaletteBox box;
  box.count = 3;
  PaletteBoxMeasure(run.data(), box);
  FindBestSplit(run.data(), box);
  EXPECT_EQ(box.splitCount, 1u);
  EXPECT_EQ(run[0].colour18, Colour(0, 0, 0, 1).colour18);
  EXPECT_EQ(box.splitError[0], 0u);
  EXPECT_EQ(box.splitError[1], 1500u);
  EXPECT_EQ(box.splitMean[1][0], 60);  // 4 x 30 / 2
}

TEST(FindBestSplit, ReordersTheRunSoThatPartOneComesFirst) {
  // In 18-bit order A (red 0, blue 60), B (red 1, blue 0), C (red 2, blue
  // 61): the split by blue leaves B alone, in the middle of the list.
  const PaletteColourCount a = Colour(0, 0, 60, 3), b = Colour(1, 0, 0, 3), c = Colour(2, 0, 61, 3);
  std::vector<PaletteColourCount> run = {a, b, c};
  PaletteBox box;
  box.count = 3;
  PaletteBoxMeasure(run.data(), box);
  FindBestSplit(run.data(), box);
  ASSERT_EQ(box.splitCount, 1u);
  EXPECT_EQ(run[0].colour18, b.colour18);
  EXPECT_EQ(run[1].colour18, a.colour18);
  EXPECT_EQ(run[2].colour18, c.colour18);
  // A and C about their mean red 1, blue 60: 3 x (30 x 1 + 30 x 1 + 12 x 1).
  EXPECT_EQ(box.splitError[0] + box.splitError[1], 216u);
}

TEST(FindBestSplit, TwoColoursSplitIntoThemselvesExpandedToEightBits) {
  std::vector<PaletteColourCount> run = {Colour(63, 0, 1, 5), Colour(16, 32, 0, 9)};
  PaletteBox box;
  box.count = 2;
  PaletteBoxMeasure(run.data(), box);
  FindBestSplit(run.data(), box);
  EXPECT_EQ(box.splitCount, 1u);
  EXPECT_EQ(box.splitMean[0][0], 255);
  EXPECT_EQ(box.splitMean[0][2], 4);
  EXPECT_EQ(box.splitMean[1][0], 65);
  EXPECT_EQ(box.splitMean[1][1], 130);
  EXPECT_EQ(box.splitError[0] + box.splitError[1], 0u);
}

// ---------------------------------------------------------------- placement

struct PlacementFixture : ::testing::Test {
  Palette palette = Marked();
  std::vector<uint32_t> usage = std::vector<uint32_t>(256);
  void SetSlot(uint32_t e, uint8_t r, uint8_t g, uint8_t b) {
    palette[3 * e] = r, palette[3 * e + 1] = g, palette[3 * e + 2] = b;
  }
  std::vector<uint32_t> ByColours(uint32_t first, uint32_t slots, const Palette& colours) {
    std::vector<uint32_t> out(colours.size() / 3);
    PaletteMatchByColours(palette.data(), first, slots, colours.data(), uint32_t(out.size()), usage.data(), out.data());
    return out;
  }
  std::vector<uint32_t> BySlots(uint32_t first, uint32_t slots, const Palette& colours) {
    std::vector<uint32_t> out(colours.size() / 3);
    PaletteMatchBySlots(palette.data(), first, slots, colours.data(), uint32_t(out.size()), usage.data(), out.data());
    return out;
  }
};

TEST_F(PlacementFixture, TheSameColoursInAnotherOrderKeepEverySlot) {
  const uint8_t old[5][3] = {{10, 20, 30}, {200, 0, 0}, {0, 200, 0}, {90, 90, 90}, {255, 255, 255}};
  for (uint32_t k = 0; k < 5; ++k) SetSlot(100 + k, old[k][0], old[k][1], old[k][2]);
  Palette colours;
  for (int k = 4; k >= 0; --k) colours.insert(colours.end(), old[k], old[k] + 3);
  const Palette before = palette;
  for (uint32_t busy : {0u, 1000u}) {
    usage[102] = busy;
    MinimizePaletteChanges(palette.data(), 100, 5, colours.data(), 5, usage.data());
    EXPECT_EQ(palette, before) << busy;
  }
}

TEST_F(PlacementFixture, AColourCloseToTheOnlyUsedSlotGoesThere) {
  // The previous frame used slot 40 alone; of ten new colours for slots
  // 36-45 the one near slot 40's old grey takes it.
  for (uint32_t k = 36; k < 46; ++k) SetSlot(k, uint8_t(20 * (k - 36)), uint8_t(20 * (k - 36)), uint8_t(20 * (k - 36)));
  SetSlot(40, 100, 100, 100);
  usage[40] = 5000;
  Palette colours;
  for (uint8_t i = 0; i < 10; ++i) colours.insert(colours.end(), {uint8_t(10 * i), 0, uint8_t(250 - 10 * i)});
  const uint8_t close[3] = {104, 100, 98};
  std::copy(close, close + 3, colours.begin() + 3 * 6);
  MinimizePaletteChanges(palette.data(), 36, 10, colours.data(), 10, usage.data());
  EXPECT_EQ(palette[3 * 40], 104);
  EXPECT_EQ(palette[3 * 40 + 1], 100);
  EXPECT_EQ(palette[3 * 40 + 2], 98);
}

TEST_F(PlacementFixture, EqualCostsGoByTheIndexFromTheRangeStart) {
  // Black slots, colours all 10 away: every pair costs 1000 with no pixels,
  // so the index distance inside the range decides.
  for (uint32_t k = 100; k < 103; ++k) SetSlot(k, 0, 0, 0);
  const Palette colours = {10, 0, 0, 0, 10, 0, 0, 0, 10};
  EXPECT_EQ(ByColours(100, 3, colours), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(BySlots(100, 3, colours), (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(PlacementFixture, TheColourWalkerYieldsToAColourWithTheLargerCost) {
  // Two black slots, the second used by 5 pixels; colour A is black, B is
  // 10 away in blue. A's best pair (either slot at cost 0: the busier one)
  // is chosen first, as the smaller cost among equal weighted costs; B's
  // best pair, slot 0, ties on weighted cost with a larger cost, so A takes
  // slot 0 and B is left slot 1.
  SetSlot(0, 0, 0, 0);
  SetSlot(1, 0, 0, 0);
  usage[1] = 5;
  const Palette colours = {0, 0, 0, 0, 0, 10};
  EXPECT_EQ(ByColours(0, 2, colours), (std::vector<uint32_t>{0, 1}));
  // The slot walker: both slots' best colour is A; the busier slot 1 is
  // chosen; without A, slot 1's pair with B (5 x 1000) is the stronger
  // claim but names the same slot. B then takes slot 0.
  EXPECT_EQ(BySlots(0, 2, colours), (std::vector<uint32_t>{1, 0}));
  // The placement keeps the cheaper result: A in slot 1, B in slot 0.
  MinimizePaletteChanges(palette.data(), 0, 2, colours.data(), 2, usage.data());
  EXPECT_EQ(palette[2], 10);
  EXPECT_EQ(palette[5], 0);
}

TEST_F(PlacementFixture, ABusySlotIsLeftAloneWhenAFreeOneCostsNothingWeighted) {
  SetSlot(0, 0, 0, 10);
  SetSlot(1, 0, 0, 10);
  usage[0] = 5;
  const Palette colours = {0, 0, 0};
  EXPECT_EQ(ByColours(0, 2, colours), (std::vector<uint32_t>{1}));
  EXPECT_EQ(BySlots(0, 2, colours), (std::vector<uint32_t>{0}));  // the worst slot first, taken as it is
  MinimizePaletteChanges(palette.data(), 0, 2, colours.data(), 1, usage.data());
  EXPECT_EQ(palette[2], 10) << "slot 0 kept";
  EXPECT_EQ(palette[5], 0);
}

TEST_F(PlacementFixture, MoreColoursThanSlotsFillEverySlotOnce) {
  for (uint32_t k = 0; k < 4; ++k) SetSlot(k, uint8_t(60 * k), 0, 0);
  const Palette colours = {0, 0, 0, 60, 0, 0, 120, 0, 0, 180, 0, 0, 240, 0, 0, 250, 0, 0};
  for (const auto& slots : {ByColours(1, 2, colours), BySlots(1, 2, colours)}) {
    std::set<uint32_t> used;
    uint32_t placed = 0;
    for (uint32_t s : slots)
      if (s != ~0u) ++placed, used.insert(s);
    EXPECT_EQ(placed, 2u);
    EXPECT_EQ(used, (std::set<uint32_t>{0, 1}));
  }
}

}  // namespace
