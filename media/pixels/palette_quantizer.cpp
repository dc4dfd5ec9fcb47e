// The quantiser: the distinct colours of the histogram are cut into boxes,
// always splitting the box whose best split lowers the weighted error most,
// until the range is full or no split gains anything; each box gives one
// colour, and the placement puts them into the palette's slots.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "media/input/gfile_internal.h"
#include "media/pixels/palette.h"

namespace {

// Perceptual weights of the error: red, green, blue.
constexpr uint64_t kWeight[3] = {30, 58, 12};

// The sums a part's mean and error are made from, per component c (6 bits):
// pixels, sum of c x count, sum of c^2 x count.
struct Moments {
  uint64_t colours = 0;
  uint64_t pixels = 0;
  uint64_t sum[3] = {};
  uint64_t squares[3] = {};

  void Add(const PaletteColourCount& c) {
    const uint32_t v[3] = {c.colour18 >> 12 & 63, c.colour18 >> 6 & 63, c.colour18 & 63};
    ++colours;
    pixels += c.count;
    for (int i = 0; i < 3; ++i) {
      sum[i] += uint64_t(v[i]) * c.count;
      squares[i] += uint64_t(v[i]) * v[i] * c.count;
    }
  }
  void Add(const Moments& m) {
    colours += m.colours;
    pixels += m.pixels;
    for (int i = 0; i < 3; ++i) sum[i] += m.sum[i], squares[i] += m.squares[i];
  }
  Moments Less(const Moments& m) const {
    Moments r = *this;
    r.colours -= m.colours;
    r.pixels -= m.pixels;
    for (int i = 0; i < 3; ++i) r.sum[i] -= m.sum[i], r.squares[i] -= m.squares[i];
    return r;
  }
};

// The mean is 4 x sum / pixels per component; the error is measured from
// mean >> 2 in 6 bits. Sum over colours of count x (c - m)^2 equals
// squares - 2 m sum + m^2 pixels exactly, so no second pass is needed.
void Measure(const Moments& m, uint8_t mean[3], uint64_t& error) {
  error = 0;
  for (int i = 0; i < 3; ++i) {
    const uint64_t value = m.pixels ? 4 * m.sum[i] / m.pixels : 0;
    mean[i] = uint8_t(value);
    const uint64_t centre = value >> 2;
    error += kWeight[i] * (m.squares[i] - 2 * centre * m.sum[i] + centre * centre * m.pixels);
  }
}

// Candidate i of the split search puts into part 1 the colours whose
// components not excused by bits 6 (red), 7 (green) and 8 (blue) of i are
// all at most i & 63; the key of a colour under a pattern of excused
// components is the largest of the others.
inline uint32_t PatternKey(uint32_t colour18, uint32_t pattern) {
  uint32_t key = 0;
  if (!(pattern & 1)) key = std::max(key, colour18 >> 12 & 63);
  if (!(pattern & 2)) key = std::max(key, colour18 >> 6 & 63);
  if (!(pattern & 4)) key = std::max(key, colour18 & 63);
  return key;
}

void NoSplit(PaletteBox& box) {
  box.splitCount = 0;
  box.splitError[0] = box.error;
  box.splitError[1] = 0;
}

int64_t Gain(const PaletteBox& box) {
  return int64_t(box.error) - int64_t(box.splitError[0] + box.splitError[1]);
}

}  // namespace

void PaletteBoxMeasure(const PaletteColourCount* colours, PaletteBox& box) {
  Moments m;
  for (uint32_t i = 0; i < box.count; ++i) m.Add(colours[box.start + i]);
  Measure(m, box.mean, box.error);
}

void FindBestSplit(PaletteColourCount* colours, PaletteBox& box) {
  PaletteColourCount* run = colours + box.start;
  if (box.count < 2) return NoSplit(box);
  if (box.count == 2) {
    box.splitCount = 1;
    for (int part = 0; part < 2; ++part) {
      const uint32_t c = run[part].colour18;
      box.splitMean[part][0] = PaletteExpand6To8(c >> 12 & 63);
      box.splitMean[part][1] = PaletteExpand6To8(c >> 6 & 63);
      box.splitMean[part][2] = PaletteExpand6To8(c & 63);
      box.splitError[part] = 0;
    }
    return;
  }
  // Part 1 of every threshold of a pattern at once: the colours bucketed
  // by their key, then summed up from key 0.
  Moments total;
  std::vector<Moments> below(7 * 64);
  for (uint32_t i = 0; i < box.count; ++i) {
    Moments one;
    one.Add(run[i]);
    total.Add(one);
    for (uint32_t pattern = 0; pattern < 7; ++pattern)
      below[pattern * 64 + PatternKey(run[i].colour18, pattern)].Add(one);
  }
  for (uint32_t pattern = 0; pattern < 7; ++pattern)
    for (uint32_t t = 1; t < 64; ++t) below[pattern * 64 + t].Add(below[pattern * 64 + t - 1]);
  bool found = false;
  uint32_t bestCandidate = 0;
  uint64_t bestTotal = 0;
  for (uint32_t i = 0; i < 448; ++i) {
    const Moments& part1 = below[i];  // pattern i >> 6, threshold i & 63
    if (part1.colours == 0 || part1.colours == total.colours) continue;
    // Part 1 only grows with the threshold: the same count is the same
    // split as the threshold before, which already had its chance.
    if ((i & 63) && part1.colours == below[i - 1].colours) continue;
    uint8_t mean[2][3];
    uint64_t error[2];
    Measure(part1, mean[0], error[0]);
    Measure(total.Less(part1), mean[1], error[1]);
    if (!found || error[0] + error[1] < bestTotal) {
      found = true;
      bestCandidate = i;
      bestTotal = error[0] + error[1];
      std::copy(mean[0], mean[0] + 3, box.splitMean[0]);
      std::copy(mean[1], mean[1] + 3, box.splitMean[1]);
      box.splitError[0] = error[0];
      box.splitError[1] = error[1];
    }
  }
  if (!found) return NoSplit(box);
  const uint32_t pattern = bestCandidate >> 6, threshold = bestCandidate & 63;
  PaletteColourCount* middle = std::stable_partition(
      run, run + box.count, [&](const PaletteColourCount& c) { return PatternKey(c.colour18, pattern) <= threshold; });
  box.splitCount = uint32_t(middle - run);
}

uint32_t QuantizePalette(uint8_t* palette, uint32_t* histogram, uint32_t firstEntry, uint32_t entryCount,
                         uint32_t fixedAtStart, uint32_t fixedAtEnd, const uint32_t* usage, GFileCallback callback) {
  // Whatever the caller's counts, the work stays inside the palette and
  // inside the range: fixed entries never number more than the range.
  if (firstEntry > 256) firstEntry = 256;
  entryCount = std::min(entryCount, 256 - firstEntry);
  fixedAtStart = std::min(fixedAtStart, entryCount);
  fixedAtEnd = std::min(fixedAtEnd, entryCount - fixedAtStart);
  const uint32_t fillStart = firstEntry + fixedAtStart;
  const uint32_t wanted = entryCount - fixedAtStart - fixedAtEnd;

  auto forget = [&](uint32_t entry) {
    const uint8_t* p = palette + 3 * entry;
    histogram[PaletteColour18(p[0], p[1], p[2])] = 0;
  };
  for (uint32_t e = firstEntry; e < fillStart; ++e) forget(e);
  for (uint32_t e = fillStart + wanted; e < firstEntry + entryCount; ++e) forget(e);
  if (wanted == 0) return 0;

  std::vector<PaletteColourCount> colours;
  for (uint32_t c = 0; c < kPaletteColours18; ++c)
    if (histogram[c]) colours.push_back({c, histogram[c]});
  if (colours.empty()) return 0;

  std::vector<PaletteBox> boxes;
  boxes.reserve(wanted);
  PaletteBox first;
  first.count = uint32_t(colours.size());
  PaletteBoxMeasure(colours.data(), first);
  if (first.count > 1) FindBestSplit(colours.data(), first);
  else NoSplit(first);
  boxes.push_back(first);

  bool firstLine = true;
  while (boxes.size() < wanted) {
    if (callback) {
      char line[64];
      std::snprintf(line, sizeof line, "Reducing the number of colors (%i%%)...",
                    int(boxes.size() * 100 / wanted + 1));
      const int32_t answer =
          GFileReport(callback, firstLine ? GFileMessage::FirstLine : GFileMessage::Progress, line);
      firstLine = false;
      if (answer & 0xFF) break;
    }
    size_t best = 0;
    for (size_t b = 1; b < boxes.size(); ++b)
      if (Gain(boxes[b]) > Gain(boxes[best])) best = b;
    // The first box of two colours or more is always split, even when its
    // truncated means leave the sums without a gain.
    const bool forced = boxes.size() == 1 && boxes[0].splitCount > 0;
    if (!forced && Gain(boxes[best]) <= 0) break;
    if (boxes[best].splitCount == 0) break;
    PaletteBox& box = boxes[best];
    PaletteBox part2;
    part2.start = box.start + box.splitCount;
    part2.count = box.count - box.splitCount;
    std::copy(box.splitMean[1], box.splitMean[1] + 3, part2.mean);
    part2.error = box.splitError[1];
    box.count = box.splitCount;
    std::copy(box.splitMean[0], box.splitMean[0] + 3, box.mean);
    box.error = box.splitError[0];
    FindBestSplit(colours.data(), box);
    FindBestSplit(colours.data(), part2);
    boxes.push_back(part2);
  }

  const uint32_t made = uint32_t(boxes.size());
  std::vector<uint8_t> made3(size_t(made) * 3);
  for (uint32_t b = 0; b < made; ++b) std::copy(boxes[b].mean, boxes[b].mean + 3, &made3[3 * b]);
  if (callback) GFileReport(callback, GFileMessage::FirstLine, "Minimizing palette changes...");
  MinimizePaletteChanges(palette, fillStart, wanted, made3.data(), made, usage);
  return made;
}
