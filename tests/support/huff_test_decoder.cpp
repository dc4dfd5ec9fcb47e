/*
 * Builds trees recursively from a bit stream, then walks them one bit per branch to decode values.
 * A word tree rests on two byte trees that decode the halves of its leaves, so both are complete
 * before its own nodes are read. One BitReader carries the position through it all, and its
 * overrun flag turns a truncated description into a false result.
 */
#include "tests/support/huff_test_decoder.h"

namespace hufftest {

uint32_t BitReader::Bit() {
  if (pos_ >= bytes_.size() * 8) {
    overrun_ = true;
    ++pos_;
    return 0;
  }
  uint32_t bit = (bytes_[pos_ / 8] >> (pos_ % 8)) & 1;
  ++pos_;
  return bit;
}

uint32_t BitReader::Bits(uint32_t n) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v |= Bit() << i;
  return v;
}

uint32_t Tree::Decode(BitReader& in) const {
  int at = 0;
  while (!nodes[at].leaf) at = in.Bit() ? nodes[at].right : nodes[at].left;
  return nodes[at].value;
}

namespace {

// Reads one node (and its subtrees); leaves are read by leafValue.
template <typename LeafValue>
int ReadNode(BitReader& in, Tree* tree, int depth, LeafValue leafValue) {
  // Past the end every bit reads as 0, a leaf, so truncated input cannot recurse on; the depth
  // limit stops a long run of 1 bits.
  if (depth > 40 || in.Overrun()) return -1;
  int index = static_cast<int>(tree->nodes.size());
  // The node is reached by index from here on, since the children's push_back may move the
  // vector's storage.
  tree->nodes.push_back({false, 0, -1, -1});
  if (in.Bit() == 0) {
    tree->nodes[index].leaf = true;
    tree->nodes[index].value = leafValue();
    return index;
  }
  int left = ReadNode(in, tree, depth + 1, leafValue);
  if (left < 0) return -1;
  int right = ReadNode(in, tree, depth + 1, leafValue);
  if (right < 0) return -1;
  tree->nodes[index].left = left;
  tree->nodes[index].right = right;
  return index;
}

}  // namespace

bool ReadByteTree(BitReader& in, Tree* tree) {
  tree->nodes.clear();
  tree->present = in.Bit() == 1;
  if (!tree->present) return !in.Overrun();
  if (ReadNode(in, tree, 0, [&] { return in.Bits(8); }) != 0) return false;
  return in.Bit() == 0 && !in.Overrun();
}

bool ReadWordTree(BitReader& in, WordTree* t) {
  t->ResetRecent();
  t->present = in.Bit() == 1;
  if (!t->present) return !in.Overrun();
  if (!ReadByteTree(in, &t->low) || !ReadByteTree(in, &t->high)) return false;
  if (!t->low.present || !t->high.present) return false;
  for (uint32_t& e : t->escape) e = in.Bits(16);
  t->tree.nodes.clear();
  t->tree.present = true;
  auto leaf = [&] {
    uint32_t lo = t->low.Decode(in);
    uint32_t hi = t->high.Decode(in);
    return lo | (hi << 8);
  };
  if (ReadNode(in, &t->tree, 0, leaf) != 0) return false;
  return in.Bit() == 0 && !in.Overrun();
}

// With recent {5, 7, 9}, a leaf equal to escape[2] yields 9 and leaves {9, 5, 7}.
uint32_t WordTree::Decode(BitReader& in) {
  uint32_t v = tree.Decode(in);
  for (int k = 0; k < 3; ++k) {
    if (v == escape[k]) {
      v = recent[k];
      break;
    }
  }
  if (v != recent[0]) {
    recent[2] = recent[1];
    recent[1] = recent[0];
    recent[0] = v;
  }
  return v;
}

}  // namespace hufftest
