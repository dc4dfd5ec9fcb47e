// The tree set: the four header trees of a Plenker file unpacked into node
// arrays that a decoder walks bit by bit, with one lookup table per tree
// that resolves the first 12 bits (10 for block-type) in one step. The
// three recent values of each tree live in leaves of its own array, which
// the escapes of the tree point at.
#pragma once

#include <cstdint>

#include "plenker/plenk_format.h"

constexpr uint32_t kPlenkLookupBits[4] = {12, 12, 12, 10};
constexpr uint32_t kPlenkByteTreeArea = 2048;     // 512 nodes
constexpr uint32_t kPlenkByteTreeMaxNodes = 511;
constexpr uint32_t kPlenkMaxCodeBits = 30;        // longer codes are refused
constexpr uint32_t kPlenkScratchBytes = 8192;     // at least; packed trees from byte 4096
constexpr uint32_t kPlenkPackedOffset = 4096;
constexpr uint32_t kPlenkMaxTreeSet = 1u << 24;   // lookup entries hold offset << 8

struct PlenkRecentRecord {
  uint32_t resetValue;  // always 0
  uint32_t* leaf[3];    // the leaves that hold recent values 0, 1, 2
};

// Followed in the same allocation by the four node arrays, back to back,
// from PlenkTreeSetHeaderSize() on. A node is a u32: a leaf holds its value
// in both halves; a branch holds the marker in its low half and L, the
// leaves of its left subtree, in its high half. The left child is the next
// node, the right child 2L nodes after the branch.
struct PlenkTreeSet {
  uint32_t nodeArraySize[4];
  uint32_t lookupPattern[4096];
  uint32_t lookupColourPair[4096];
  uint32_t lookupPixelPair[4096];
  uint32_t lookupBlockType[1024];
  uint16_t marker;
  uint16_t reserved;
  PlenkRecentRecord recent[4];
};

// The bytes of the tree set before the node arrays (depends on the width
// of the recent-value references).
uint32_t PlenkTreeSetHeaderSize();
// The whole allocation for these node-array sizes, or 0 when the sizes are
// not multiples of 4, below 12, or the set would pass kPlenkMaxTreeSet.
uint32_t PlenkTreeSetSize(const uint32_t sizes[4]);
uint32_t* PlenkTreeNodes(PlenkTreeSet* set, uint32_t tree);
const uint32_t* PlenkTreeLookup(const PlenkTreeSet* set, uint32_t tree);

// A least-significant-bit-first reader bounded by its end: bits past it
// read as 0 and set overrun.
struct PlenkTreeBits {
  const uint8_t* data;
  uint32_t size;
  uint64_t pos;  // in bits
  bool overrun;
  uint32_t Bit() {
    if ((pos >> 3) >= size) {
      overrun = true;
      ++pos;
      return 0;
    }
    const uint32_t b = (data[pos >> 3] >> (pos & 7)) & 1u;
    ++pos;
    return b;
  }
  uint32_t Bits(uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v |= Bit() << i;
    return v;
  }
};

// Reads one byte tree (no presence bit of its own) into a 2048-byte area:
// leaf = 0x80000000 | value, branch = byte distance to its right child, the
// left child next. Returns the node count, or 0 for a tree the decoder
// refuses: more than 511 nodes, codes over 30 bits, a second root, or bits
// past the reader's end.
uint32_t PlenkReadByteTree(PlenkTreeBits* in, uint32_t* area);
// One symbol of a byte tree read by PlenkReadByteTree.
uint32_t PlenkDecodeByteTree(PlenkTreeBits* in, const uint32_t* area);

// Unpacks the four header trees. scratch holds at least
// max(8192, 4096 + packedBytes) bytes with the packed trees from byte 4096;
// its first 8192 bytes are used as work space. set has the size that
// PlenkTreeSetSize gives. Returns 1, or 0 when a tree is refused (see
// PlenkReadByteTree; also a tree that does not fit its node-array size, a
// left subtree of 65536 leaves or more, or no free branch marker).
int32_t PlenkUnpackTrees(uint8_t* scratch, uint32_t packedBytes, PlenkTreeSet* set, uint32_t patternSize,
                         uint32_t colourPairSize, uint32_t pixelPairSize, uint32_t blockTypeSize);

// Allocates and unpacks a tree set from the packed trees (with their own
// scratch). null when the sizes or the trees are refused.
PlenkTreeSet* PlenkCreateTreeSet(const uint8_t* packed, uint32_t packedBytes, const uint32_t sizes[4]);
void PlenkFreeTreeSet(PlenkTreeSet* set);

// The recent values of every tree back to 0, 0, 0 (every frame start).
void PlenkResetRecentValues(PlenkTreeSet* set);

// Colour-index utilities on a built set (for outside users). Remap passes
// the colour bytes of the colour-pair and pixel-pair leaves and the fill
// colours of block-type leaves through table; Mark sets table[i] = 1 for
// every palette index the video can use.
void PlenkRemapTreeColours(PlenkTreeSet* set, const uint8_t* table);
void PlenkMarkTreeColours(PlenkTreeSet* set, uint8_t* table);
