/*
 * Builds binary trees by hand and writes them as bits, parent before children: 1 for a branch, 0
 * before a leaf's value. PutByteTree and PutWordTree append to one Bits text, so call order is
 * stream order, and Bytes packs it at the end.
 */
#include "tests/support/plenker_tree_shapes.h"

namespace plenktest {

std::unique_ptr<Shape> Leaf(uint32_t value) {
  auto s = std::make_unique<Shape>();
  s->value = value;
  return s;
}

std::unique_ptr<Shape> Branch(std::unique_ptr<Shape> left, std::unique_ptr<Shape> right) {
  auto s = std::make_unique<Shape>();
  s->leaf = false;
  s->left = std::move(left);
  s->right = std::move(right);
  return s;
}

// Needs at least one value. It grows from the deep end up: 5, 6, 7 become Branch(5, Branch(6, 7)).
std::unique_ptr<Shape> Comb(const std::vector<uint32_t>& values) {
  std::unique_ptr<Shape> s = Leaf(values.back());
  for (size_t i = values.size() - 1; i-- > 0;) s = Branch(Leaf(values[i]), std::move(s));
  return s;
}

std::unique_ptr<Shape> Balanced(const std::vector<uint32_t>& values) {
  if (values.size() == 1) return Leaf(values[0]);
  const size_t half = values.size() / 2;
  return Branch(Balanced({values.begin(), values.begin() + half}), Balanced({values.begin() + half, values.end()}));
}

std::string CodeOf(const Shape& s, uint32_t value) {
  // Empty means this leaf matched, and branches above put their digit in front; "x" marks a
  // subtree without the value. Left is searched first, so a repeated value gets its leftmost code.
  if (s.leaf) return s.value == value ? "" : "x";
  std::string l = CodeOf(*s.left, value);
  if (l.find('x') == std::string::npos) return "0" + l;
  std::string r = CodeOf(*s.right, value);
  if (r.find('x') == std::string::npos) return "1" + r;
  return "x";
}

uint32_t LeafCount(const Shape& s) { return s.leaf ? 1 : LeafCount(*s.left) + LeafCount(*s.right); }

std::vector<uint8_t> Bits::Bytes() const {
  std::vector<uint8_t> b((s.size() + 7) / 8, 0);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '1') b[i / 8] |= uint8_t(1u << (i % 8));
  }
  return b;
}

namespace {
template <typename PutLeaf>
void PutNodes(Bits& out, const Shape& s, PutLeaf putLeaf) {
  if (s.leaf) {
    out.Put(0, 1);
    putLeaf(s.value);
    return;
  }
  out.Put(1, 1);
  PutNodes(out, *s.left, putLeaf);
  PutNodes(out, *s.right, putLeaf);
}
}  // namespace

void PutByteTree(Bits& out, const Shape& tree) {
  PutNodes(out, tree, [&](uint32_t v) { out.Put(v, 8); });
  out.Put(0, 1);
}

void PutWordTree(Bits& out, const Shape* low, const Shape* high, const uint32_t escapes[3], const Shape& tree) {
  out.Put(1, 1);
  for (const Shape* b : {low, high}) {
    out.Put(b != nullptr ? 1 : 0, 1);
    if (b != nullptr) PutByteTree(out, *b);
  }
  for (int k = 0; k < 3; ++k) out.Put(escapes[k], 16);
  // The low half goes first: 0x1234 is written as low's code for 0x34, then high's code for 0x12.
  // A null tree adds no bits for its half.
  PutNodes(out, tree, [&](uint32_t v) {
    if (low != nullptr) out.PutCode(CodeOf(*low, v & 0xFF));
    if (high != nullptr) out.PutCode(CodeOf(*high, v >> 8));
  });
  out.Put(0, 1);
}

}  // namespace plenktest
