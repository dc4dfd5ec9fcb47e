// A reader of the Huffman tree description and its codes, written from
// the description alone and kept apart from the encoder, so that round
// trips check the encoder against the format rather than against itself.
#pragma once

#include <cstdint>
#include <vector>

namespace hufftest {

// Least-significant-bit-first reader over bytes; reads past the end give
// zero bits and set overrun.
class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  uint32_t Bit();
  uint32_t Bits(uint32_t n);
  uint64_t Position() const { return pos_; }
  bool Overrun() const { return overrun_; }

 private:
  const std::vector<uint8_t>& bytes_;
  uint64_t pos_ = 0;
  bool overrun_ = false;
};

// One node tree: node 0 is the root; a node is a leaf with a value or a
// branch with two children.
struct Tree {
  bool present = false;
  struct Node {
    bool leaf;
    uint32_t value;
    int left;
    int right;
  };
  std::vector<Node> nodes;
  uint32_t Decode(BitReader& in) const;
};

// A byte tree description; false when it is malformed (closing bit not 0,
// too deep, past the end).
bool ReadByteTree(BitReader& in, Tree* tree);

struct WordTree {
  bool present = false;
  Tree low;
  Tree high;
  uint32_t escape[3] = {0, 0, 0};
  Tree tree;
  uint32_t recent[3] = {0, 0, 0};
  // Applies the three-recent-value rule to what it decodes.
  uint32_t Decode(BitReader& in);
  void ResetRecent() { recent[0] = recent[1] = recent[2] = 0; }
};

bool ReadWordTree(BitReader& in, WordTree* tree);

}  // namespace hufftest
