// Placing new colours into palette slots so that the pixels of the previous
// frame see as little change as possible. Two greedy matchers, one that
// walks the colours and one that walks the slots, each place every colour
// they can on their own copy of the old palette; the copy whose change,
// weighted by the slots' pixel counts, is lower wins (the slot walker on a
// tie).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/pixels/palette.h"

namespace {

// 100 times the RGB distance, rounded: the cost of showing b where a was.
uint16_t ChangeCost(const uint8_t* a, const uint8_t* b) {
  const int32_t dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
  return uint16_t(std::lround(std::sqrt(10000.0 * double(dr * dr + dg * dg + db * db))));
}

// One (colour, slot) pair with the terms every comparison reads.
struct Pair {
  uint32_t q = 0, k = 0;  // colour, slot (counted from the range start)
  uint64_t weighted = 0;  // cost x the slot's pixels
  uint32_t usage = 0;
  uint16_t cost = 0;
  uint32_t distance = 0;  // |q - k|
};

// The table every matcher reads: costs of each colour in each slot.
class PlacementTable {
 public:
  PlacementTable(const uint8_t* palette, uint32_t firstSlot, uint32_t slots, const uint8_t* colours,
                 uint32_t colourCount, const uint32_t* usage)
      : slots_(slots), colours_(colourCount), usage_(slots), cost_(size_t(slots) * colourCount) {
    for (uint32_t k = 0; k < slots; ++k) usage_[k] = usage ? usage[firstSlot + k] : 0;
    for (uint32_t q = 0; q < colourCount; ++q)
      for (uint32_t k = 0; k < slots; ++k)
        cost_[size_t(q) * slots + k] = ChangeCost(colours + 3 * q, palette + 3 * (firstSlot + k));
  }
  uint32_t Slots() const { return slots_; }
  uint32_t Colours() const { return colours_; }
  Pair Make(uint32_t q, uint32_t k) const {
    Pair p;
    p.q = q, p.k = k;
    p.usage = usage_[k];
    p.cost = cost_[size_t(q) * slots_ + k];
    p.weighted = uint64_t(p.cost) * p.usage;
    p.distance = uint32_t(std::abs(int32_t(q) - int32_t(k)));
    return p;
  }

 private:
  uint32_t slots_, colours_;
  std::vector<uint32_t> usage_;
  std::vector<uint16_t> cost_;
};

// The pair order both matchers pick a partner by: the smaller weighted
// cost, then the busier slot, then the smaller cost, then the nearer index.
bool Better(const Pair& a, const Pair& b) {
  if (a.weighted != b.weighted) return a.weighted < b.weighted;
  if (a.usage != b.usage) return a.usage > b.usage;
  if (a.cost != b.cost) return a.cost < b.cost;
  return a.distance < b.distance;
}

// One matcher's marks of used colours and slots, and its remembered best
// partner of each colour (colour walker) or each slot (slot walker): a best
// stays valid until its partner is used.
struct Marks {
  std::vector<uint8_t> colour, slot;  // 1 when used
  uint32_t coloursLeft, slotsLeft;
  std::vector<Pair> best;
  std::vector<uint8_t> bestValid;
  Marks(uint32_t colours, uint32_t slots, uint32_t partners)
      : colour(colours), slot(slots), coloursLeft(colours), slotsLeft(slots), best(partners),
        bestValid(partners) {}
  void Use(uint32_t q, uint32_t k) {
    colour[q] = 1, slot[k] = 1;
    --coloursLeft, --slotsLeft;
  }
};

// The best free slot of colour q.
Pair BestSlotOf(const PlacementTable& t, const Marks& m, uint32_t q) {
  Pair best;
  bool found = false;
  for (uint32_t k = 0; k < t.Slots(); ++k) {
    if (m.slot[k]) continue;
    const Pair p = t.Make(q, k);
    if (!found || Better(p, best)) best = p, found = true;
  }
  return best;
}

// The best free colour of slot k, leaving out one colour (or none: ~0).
bool BestColourOf(const PlacementTable& t, const Marks& m, uint32_t k, uint32_t without, Pair& best) {
  bool found = false;
  for (uint32_t q = 0; q < t.Colours(); ++q) {
    if (m.colour[q] || q == without) continue;
    const Pair p = t.Make(q, k);
    if (!found || Better(p, best)) best = p, found = true;
  }
  return found;
}

// The colour walker's "worse": the larger weighted cost, then the smaller
// cost, then the nearer index.
bool ColourWorse(const Pair& a, const Pair& b) {
  if (a.weighted != b.weighted) return a.weighted > b.weighted;
  if (a.cost != b.cost) return a.cost < b.cost;
  return a.distance < b.distance;
}
// Whether the other colour's pair takes the chosen colour's place.
bool ColourYields(const Pair& chosen, const Pair& other) {
  if (other.weighted != chosen.weighted) return other.weighted > chosen.weighted;
  if (other.cost != chosen.cost) return other.cost > chosen.cost;
  return other.distance < chosen.distance;
}

// The slot walker's "worse": the larger weighted cost, then the busier
// slot, then the smaller cost, then the nearer index.
bool SlotWorse(const Pair& a, const Pair& b) {
  if (a.weighted != b.weighted) return a.weighted > b.weighted;
  if (a.usage != b.usage) return a.usage > b.usage;
  if (a.cost != b.cost) return a.cost < b.cost;
  return a.distance < b.distance;
}
bool SlotYields(const Pair& chosen, const Pair& other) {
  if (other.weighted != chosen.weighted) return other.weighted > chosen.weighted;
  if (other.usage != chosen.usage) return other.usage > chosen.usage;
  if (other.cost != chosen.cost) return other.cost > chosen.cost;
  return other.distance < chosen.distance;
}

// Each colour's best slot; the colour whose best is worst goes first, to
// the slot of the next worst colour when that one's claim is stronger.
bool ColourStep(const PlacementTable& t, Marks& m, std::vector<uint32_t>& slotOf) {
  if (m.coloursLeft == 0 || m.slotsLeft == 0) return false;
  bool any = false;
  uint32_t chosen = 0;
  for (uint32_t q = 0; q < t.Colours(); ++q) {
    if (m.colour[q]) continue;
    if (!m.bestValid[q]) m.best[q] = BestSlotOf(t, m, q), m.bestValid[q] = 1;
    if (!any || ColourWorse(m.best[q], m.best[chosen])) chosen = q, any = true;
  }
  bool other = false;
  uint32_t runnerUp = 0;
  for (uint32_t q = 0; q < t.Colours(); ++q) {
    if (m.colour[q] || q == chosen) continue;
    if (!other || ColourWorse(m.best[q], m.best[runnerUp])) runnerUp = q, other = true;
  }
  uint32_t slot = m.best[chosen].k;
  if (other && ColourYields(m.best[chosen], m.best[runnerUp])) slot = m.best[runnerUp].k;
  slotOf[chosen] = slot;
  m.Use(chosen, slot);
  for (uint32_t q = 0; q < t.Colours(); ++q)
    if (m.bestValid[q] && m.best[q].k == slot) m.bestValid[q] = 0;
  return true;
}

// Each slot's best colour; the slot whose best is worst takes its colour,
// unless, with that colour left out, another slot's worst pair has the
// stronger claim: then the colour goes to that slot.
bool SlotStep(const PlacementTable& t, Marks& m, std::vector<uint32_t>& slotOf) {
  if (m.coloursLeft == 0 || m.slotsLeft == 0) return false;
  bool any = false;
  Pair chosen;
  for (uint32_t k = 0; k < t.Slots(); ++k) {
    if (m.slot[k]) continue;
    if (!m.bestValid[k]) {
      if (!BestColourOf(t, m, k, ~0u, m.best[k])) return false;
      m.bestValid[k] = 1;
    }
    if (!any || SlotWorse(m.best[k], chosen)) chosen = m.best[k], any = true;
  }
  bool other = false;
  Pair worst;
  for (uint32_t k = 0; k < t.Slots(); ++k) {
    if (m.slot[k]) continue;
    Pair p = m.best[k];
    if (p.q == chosen.q && !BestColourOf(t, m, k, chosen.q, p)) break;
    if (!other || SlotWorse(p, worst)) worst = p, other = true;
  }
  uint32_t slot = chosen.k;
  if (other && SlotYields(chosen, worst)) slot = worst.k;
  slotOf[chosen.q] = slot;
  m.Use(chosen.q, slot);
  for (uint32_t k = 0; k < t.Slots(); ++k)
    if (m.bestValid[k] && m.best[k].q == chosen.q) m.bestValid[k] = 0;
  return true;
}

// The copy of the old range with the placed colours written in, and its
// change cost: the slots' pixels times the change of their colour.
uint64_t Apply(const uint8_t* palette, uint32_t firstSlot, uint32_t slots, const uint8_t* colours,
               const std::vector<uint32_t>& slotOf, const uint32_t* usage, std::vector<uint8_t>& range) {
  range.assign(palette + 3 * firstSlot, palette + 3 * (firstSlot + slots));
  for (size_t q = 0; q < slotOf.size(); ++q)
    if (slotOf[q] != ~0u) std::memcpy(&range[3 * slotOf[q]], colours + 3 * q, 3);
  uint64_t cost = 0;
  if (usage)
    for (uint32_t k = 0; k < slots; ++k)
      cost += uint64_t(usage[firstSlot + k]) * ChangeCost(palette + 3 * (firstSlot + k), &range[3 * k]);
  return cost;
}

}  // namespace

namespace {

// The range as MinimizePaletteChanges may touch it: false when nothing fits.
bool ClipPlacement(uint32_t firstSlot, uint32_t& slotCount, uint32_t colourCount) {
  if (firstSlot >= 256 || slotCount == 0 || colourCount == 0) return false;
  if (slotCount > 256 - firstSlot) slotCount = 256 - firstSlot;
  return true;
}

template <bool (*Step)(const PlacementTable&, Marks&, std::vector<uint32_t>&)>
void RunMatcher(const uint8_t* palette, uint32_t firstSlot, uint32_t slotCount, const uint8_t* colours,
                uint32_t colourCount, const uint32_t* usage, uint32_t* slotOfColour) {
  for (uint32_t q = 0; q < colourCount; ++q) slotOfColour[q] = ~0u;
  if (!ClipPlacement(firstSlot, slotCount, colourCount)) return;
  const PlacementTable table(palette, firstSlot, slotCount, colours, colourCount, usage);
  Marks marks(colourCount, slotCount, Step == ColourStep ? colourCount : slotCount);
  std::vector<uint32_t> slots(colourCount, ~0u);
  while (Step(table, marks, slots)) {
  }
  std::copy(slots.begin(), slots.end(), slotOfColour);
}

}  // namespace

void PaletteMatchByColours(const uint8_t* palette, uint32_t firstSlot, uint32_t slotCount, const uint8_t* colours,
                           uint32_t colourCount, const uint32_t* usage, uint32_t* slotOfColour) {
  RunMatcher<ColourStep>(palette, firstSlot, slotCount, colours, colourCount, usage, slotOfColour);
}

void PaletteMatchBySlots(const uint8_t* palette, uint32_t firstSlot, uint32_t slotCount, const uint8_t* colours,
                         uint32_t colourCount, const uint32_t* usage, uint32_t* slotOfColour) {
  RunMatcher<SlotStep>(palette, firstSlot, slotCount, colours, colourCount, usage, slotOfColour);
}

void MinimizePaletteChanges(uint8_t* palette, uint32_t firstSlot, uint32_t slotCount, const uint8_t* colours,
                            uint32_t colourCount, const uint32_t* usage) {
  if (!ClipPlacement(firstSlot, slotCount, colourCount)) return;
  // The two matchers share nothing, so each runs to its end in turn: the
  // same as taking their steps alternately until neither places anything.
  std::vector<uint32_t> colourSlots(colourCount), slotSlots(colourCount);
  PaletteMatchByColours(palette, firstSlot, slotCount, colours, colourCount, usage, colourSlots.data());
  PaletteMatchBySlots(palette, firstSlot, slotCount, colours, colourCount, usage, slotSlots.data());
  std::vector<uint8_t> fromColours, fromSlots;
  const uint64_t colourCost = Apply(palette, firstSlot, slotCount, colours, colourSlots, usage, fromColours);
  const uint64_t slotCost = Apply(palette, firstSlot, slotCount, colours, slotSlots, usage, fromSlots);
  const std::vector<uint8_t>& winner = slotCost <= colourCost ? fromSlots : fromColours;
  std::memcpy(palette + 3 * firstSlot, winner.data(), winner.size());
}
