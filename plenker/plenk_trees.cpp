#include "plenker/plenk_trees.h"

#include <cstring>
#include <initializer_list>

#include "base/vexo_memory.h"

namespace {

constexpr uint32_t kByteLeaf = 0x80000000u;
constexpr uint32_t kOpenLeaf = 1u;  // value << 16 | 1 until the marker pass

uint32_t NodeArrayOffset(uint32_t tree, const uint32_t sizes[4]) {
  uint32_t at = PlenkTreeSetHeaderSize();
  for (uint32_t k = 0; k < tree; ++k) at += sizes[k];
  return at;
}

// Pre-order reading shared by byte trees and the tree of 16-bit values:
// Leaf(slot) stores a leaf at slot, Branch(slot, rightDistanceNodes) fills
// in a branch once its left subtree is complete. Returns the node count or
// 0 when the tree is refused.
template <typename Leaf, typename Branch>
uint32_t ReadPreorder(PlenkTreeBits* in, uint32_t capacity, Leaf leaf, Branch branch) {
  uint32_t open[kPlenkMaxCodeBits + 1];
  uint32_t openDepth[kPlenkMaxCodeBits + 1];
  uint32_t top = 0, count = 0, depth = 0;
  bool rootDone = false;
  for (;;) {
    const uint32_t bit = in->Bit();
    if (in->overrun) return 0;
    if (rootDone) {
      // Only the closing 0 may follow a complete root.
      return bit == 0 ? count : 0;
    }
    if (count >= capacity) return 0;
    if (bit == 1) {
      if (depth >= kPlenkMaxCodeBits || top > kPlenkMaxCodeBits) return 0;
      open[top] = count;
      openDepth[top] = depth;
      ++top;
      ++count;
      ++depth;
      continue;
    }
    if (!leaf(count)) return 0;
    if (in->overrun) return 0;
    ++count;
    if (top == 0) {
      rootDone = true;
      continue;
    }
    --top;
    if (!branch(open[top], count - open[top])) return 0;
    depth = openDepth[top] + 1;
  }
}

bool IsOpenBranch(uint32_t word) { return (word & 1u) == 0; }

// Lookup of width w over a node array in its open form (before the marker
// pass): entries lead to the leaf that the next bits reach, or to the
// branch reached after w bits.
void BuildLookup(uint32_t* table, uint32_t width, const uint32_t* nodes, uint32_t base) {
  const uint32_t entries = 1u << width;
  for (uint32_t e = 0; e < entries; ++e) {
    uint32_t at = 0, used = 0;
    while (IsOpenBranch(nodes[at]) && used < width) {
      const uint32_t leaves = nodes[at] >> 16;
      at = ((e >> used) & 1u) ? at + 2 * leaves : at + 1;
      ++used;
    }
    table[e] = (base + 4 * at) << 8 | used;
  }
}

struct WordTreeReader {
  PlenkTreeBits* in;
  uint32_t* nodes;
  uint32_t words;  // capacity of the node array
  const uint32_t* lowArea;
  const uint32_t* highArea;
  PlenkRecentRecord* record;
  uint32_t escape[3];

  bool Read() {
    for (uint32_t& e : escape) e = in->Bits(16);
    record->resetValue = 0;
    for (uint32_t*& r : record->leaf) r = nullptr;
    const uint32_t count = ReadPreorder(
        in, words,
        [&](uint32_t slot) {
          const uint32_t value = PlenkDecodeByteTree(in, lowArea) | PlenkDecodeByteTree(in, highArea) << 8;
          for (uint32_t k = 0; k < 3; ++k) {
            if (value == escape[k] && record->leaf[k] == nullptr) {
              record->leaf[k] = &nodes[slot];
              nodes[slot] = kOpenLeaf;  // holds a recent value, 0 at first
              return true;
            }
          }
          nodes[slot] = value << 16 | kOpenLeaf;
          return true;
        },
        [&](uint32_t slot, uint32_t distance) {
          // distance = 2L nodes; L must fit the branch's high half.
          if (distance / 2 > 0xFFFF) return false;
          nodes[slot] = (distance * 4) << 13;
          return true;
        });
    if (count == 0) return false;
    // Escapes without a leaf of their own get spare slots after the nodes.
    const uint32_t p = count;
    bool oneSpare = false;
    for (uint32_t k = 0; k < 3; ++k) {
      if (record->leaf[k] != nullptr) continue;
      uint32_t slot = k == 0 ? p : k == 1 ? p + 1 : (oneSpare ? p + 2 : p + 1);
      if (k == 1) oneSpare = true;
      if (slot >= words) return false;
      nodes[slot] = kOpenLeaf;
      record->leaf[k] = &nodes[slot];
    }
    return true;
  }
};

void AbsentTree(uint32_t* nodes, PlenkRecentRecord* record, uint32_t* table, uint32_t width, uint32_t base) {
  // A leaf of value 0 reached with no bits: a malformed stream that asks
  // an absent tree for a symbol gets 0 and stays where it is.
  nodes[0] = kOpenLeaf;
  record->resetValue = 0;
  for (uint32_t*& r : record->leaf) r = &nodes[0];
  const uint32_t entries = 1u << width;
  for (uint32_t e = 0; e < entries; ++e) table[e] = base << 8;
}

uint32_t* LookupOf(PlenkTreeSet* set, uint32_t tree) {
  switch (tree) {
    case kPlenkPatternTree:
      return set->lookupPattern;
    case kPlenkColourPairTree:
      return set->lookupColourPair;
    case kPlenkPixelPairTree:
      return set->lookupPixelPair;
    default:
      return set->lookupBlockType;
  }
}

}  // namespace

uint32_t PlenkTreeSetHeaderSize() { return uint32_t((sizeof(PlenkTreeSet) + 7) & ~size_t(7)); }

uint32_t PlenkTreeSetSize(const uint32_t sizes[4]) {
  uint64_t total = PlenkTreeSetHeaderSize();
  for (uint32_t k = 0; k < 4; ++k) {
    if (sizes[k] < 12 || (sizes[k] & 3) != 0) return 0;
    total += sizes[k];
  }
  return total > kPlenkMaxTreeSet ? 0 : uint32_t(total);
}

uint32_t* PlenkTreeNodes(PlenkTreeSet* set, uint32_t tree) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(set) + NodeArrayOffset(tree, set->nodeArraySize));
}

const uint32_t* PlenkTreeLookup(const PlenkTreeSet* set, uint32_t tree) {
  return LookupOf(const_cast<PlenkTreeSet*>(set), tree);
}

uint32_t PlenkReadByteTree(PlenkTreeBits* in, uint32_t* area) {
  return ReadPreorder(
      in, kPlenkByteTreeMaxNodes,
      [&](uint32_t slot) {
        area[slot] = kByteLeaf | in->Bits(8);
        return true;
      },
      [&](uint32_t slot, uint32_t distance) {
        area[slot] = distance * 4;
        return true;
      });
}

uint32_t PlenkDecodeByteTree(PlenkTreeBits* in, const uint32_t* area) {
  uint32_t at = 0;
  while (!(area[at] & kByteLeaf)) at += in->Bit() ? area[at] / 4 : 1;
  return area[at] & 0xFF;
}

int32_t PlenkUnpackTrees(uint8_t* scratch, uint32_t packedBytes, PlenkTreeSet* set, uint32_t patternSize,
                         uint32_t colourPairSize, uint32_t pixelPairSize, uint32_t blockTypeSize) {
  const uint32_t sizes[4] = {patternSize, colourPairSize, pixelPairSize, blockTypeSize};
  if (PlenkTreeSetSize(sizes) == 0) return 0;
  std::memcpy(set->nodeArraySize, sizes, sizeof(sizes));
  uint32_t* lowArea = reinterpret_cast<uint32_t*>(scratch);
  uint32_t* highArea = reinterpret_cast<uint32_t*>(scratch + kPlenkByteTreeArea);
  PlenkTreeBits in{scratch + kPlenkPackedOffset, packedBytes, 0, false};

  for (uint32_t tree = 0; tree < 4; ++tree) {
    uint32_t* nodes = PlenkTreeNodes(set, tree);
    const uint32_t base = NodeArrayOffset(tree, sizes);
    std::memset(nodes, 0, sizes[tree]);
    uint32_t* table = LookupOf(set, tree);
    if (in.Bit() == 0) {
      if (in.overrun) return 0;
      AbsentTree(nodes, &set->recent[tree], table, kPlenkLookupBits[tree], base);
      continue;
    }
    for (uint32_t* area : {lowArea, highArea}) {
      if (in.Bit() == 1) {
        if (PlenkReadByteTree(&in, area) == 0) return 0;
      } else {
        area[0] = kByteLeaf;  // an absent byte tree: value 0 for no bits
      }
    }
    WordTreeReader reader{&in, nodes, sizes[tree] / 4, lowArea, highArea, &set->recent[tree], {0, 0, 0}};
    if (!reader.Read() || in.overrun) return 0;
    BuildLookup(table, kPlenkLookupBits[tree], nodes, base);
  }

  // The branch marker: the lowest value no leaf holds (0 counts as held:
  // it is the reset value written into the recent-value leaves).
  uint8_t* used = scratch;
  std::memset(used, 0, 8192);
  used[0] = 1;
  for (uint32_t tree = 0; tree < 4; ++tree) {
    const uint32_t* nodes = PlenkTreeNodes(set, tree);
    for (uint32_t i = 0; i < sizes[tree] / 4; ++i) {
      if (nodes[i] & 1u) used[nodes[i] >> 19] |= uint8_t(1u << ((nodes[i] >> 16) & 7));
    }
  }
  uint32_t marker = 0;
  while (marker < 65536 && (used[marker >> 3] >> (marker & 7)) & 1u) ++marker;
  if (marker == 65536) return 0;
  set->marker = uint16_t(marker);
  set->reserved = 0;
  for (uint32_t tree = 0; tree < 4; ++tree) {
    uint32_t* nodes = PlenkTreeNodes(set, tree);
    for (uint32_t i = 0; i < sizes[tree] / 4; ++i) {
      nodes[i] = (nodes[i] & 1u) ? (nodes[i] & 0xFFFF0000u) | (nodes[i] >> 16) : (nodes[i] & 0xFFFF0000u) | marker;
    }
  }
  // Recent-value leaves hold value << 16 with a low half of 0 (never the marker).
  PlenkResetRecentValues(set);
  return 1;
}

PlenkTreeSet* PlenkCreateTreeSet(const uint8_t* packed, uint32_t packedBytes, const uint32_t sizes[4]) {
  const uint32_t total = PlenkTreeSetSize(sizes);
  if (total == 0 || packedBytes > kPlenkMaxTreeSet) return nullptr;
  const uint32_t scratchBytes = kPlenkPackedOffset + packedBytes + 8 > kPlenkScratchBytes
                                    ? kPlenkPackedOffset + packedBytes + 8
                                    : kPlenkScratchBytes;
  auto* scratch = static_cast<uint8_t*>(MemAllocAligned(scratchBytes));
  auto* set = static_cast<PlenkTreeSet*>(MemAllocAligned(total));
  int32_t ok = 0;
  if (scratch != nullptr && set != nullptr) {
    std::memset(set, 0, total);
    if (packedBytes != 0) std::memcpy(scratch + kPlenkPackedOffset, packed, packedBytes);
    ok = PlenkUnpackTrees(scratch, packedBytes, set, sizes[0], sizes[1], sizes[2], sizes[3]);
  }
  MemFreeAligned(scratch);
  if (!ok) {
    MemFreeAligned(set);
    return nullptr;
  }
  return set;
}

void PlenkFreeTreeSet(PlenkTreeSet* set) { MemFreeAligned(set); }

void PlenkResetRecentValues(PlenkTreeSet* set) {
  for (PlenkRecentRecord& r : set->recent) {
    for (uint32_t* leaf : r.leaf) *leaf = r.resetValue;
  }
}

namespace {
template <typename Visit>
void ForColourLeaves(PlenkTreeSet* set, Visit visit) {
  for (uint32_t tree : {uint32_t(kPlenkColourPairTree), uint32_t(kPlenkPixelPairTree), uint32_t(kPlenkBlockTypeTree)}) {
    uint32_t* nodes = PlenkTreeNodes(set, tree);
    for (uint32_t i = 0; i < set->nodeArraySize[tree] / 4; ++i) {
      if ((nodes[i] & 0xFFFF) == set->marker) continue;
      if (tree == kPlenkBlockTypeTree && (nodes[i] & 3) != 3) continue;
      visit(tree, nodes[i]);
    }
  }
}
}  // namespace

void PlenkRemapTreeColours(PlenkTreeSet* set, const uint8_t* table) {
  const uint32_t zero = uint32_t(table[0]) * 0x0101u << 16;
  set->recent[kPlenkColourPairTree].resetValue = zero;
  set->recent[kPlenkPixelPairTree].resetValue = zero;
  ForColourLeaves(set, [&](uint32_t tree, uint32_t& word) {
    if (tree == kPlenkBlockTypeTree) {
      word = (word & 0x00FFFFFFu) | uint32_t(table[(word >> 8) & 0xFF]) << 24;
    } else {
      const uint32_t low = word & 0xFFFF;
      word = (uint32_t(table[low & 0xFF]) | uint32_t(table[low >> 8]) << 8) << 16 | low;
    }
  });
}

void PlenkMarkTreeColours(PlenkTreeSet* set, uint8_t* table) {
  // The decoder gives a leaf's high half; the low half keeps the value the
  // leaf had before a remap, for the branch test. The reset values are what
  // the recent-value leaves give at every frame start.
  for (uint32_t tree : {uint32_t(kPlenkColourPairTree), uint32_t(kPlenkPixelPairTree)}) {
    const uint32_t reset = set->recent[tree].resetValue;
    table[(reset >> 16) & 0xFF] = 1;
    table[reset >> 24] = 1;
  }
  ForColourLeaves(set, [&](uint32_t tree, uint32_t& word) {
    if (tree != kPlenkBlockTypeTree) table[(word >> 16) & 0xFF] = 1;
    table[word >> 24] = 1;
  });
}
