// Explicit-shape tree descriptions for the Plenker tree tests: trees that
// the Huffman encoder never makes (deeper than 30 bits, over 511 byte-tree
// nodes, escapes inside the tree, absent byte trees, truncated ones),
// written bit by bit in the tree description's order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plenktest {

struct Shape {
  bool leaf = true;
  uint32_t value = 0;
  std::unique_ptr<Shape> left, right;
};
std::unique_ptr<Shape> Leaf(uint32_t value);
std::unique_ptr<Shape> Branch(std::unique_ptr<Shape> left, std::unique_ptr<Shape> right);
// values[0] at depth 1, values[1] at depth 2, ...; the last two share the deepest branch.
std::unique_ptr<Shape> Comb(const std::vector<uint32_t>& values);
// As balanced as the count allows, values left to right.
std::unique_ptr<Shape> Balanced(const std::vector<uint32_t>& values);
// The code of value (root decision first), as '0'/'1' characters; empty if absent.
std::string CodeOf(const Shape& s, uint32_t value);

// LSB-first bits, as '0'/'1' characters, and their bytes.
struct Bits {
  std::string s;
  void Put(uint32_t value, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) s += ((value >> i) & 1) ? '1' : '0';
  }
  void PutCode(const std::string& code) { s += code; }
  std::vector<uint8_t> Bytes() const;
};

// A byte tree (no presence bit), closing bit included.
void PutByteTree(Bits& out, const Shape& tree);
// A present 16-bit header tree: presence bit, low and high byte trees (null:
// absent), escapes, the node tree with leaves coded through the byte trees,
// closing bit.
void PutWordTree(Bits& out, const Shape* low, const Shape* high, const uint32_t escapes[3], const Shape& tree);
// Leaves of a shape.
uint32_t LeafCount(const Shape& s);

}  // namespace plenktest
