// A test-side RIFF reader: the chunk tree of a file as it lies on disk,
// with every size checked against its parent, so tests can look at AVI
// files chunk by chunk (headers, palette changes, the index) without the
// system's reader. Header-only.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace riff_test {

struct Chunk {
  std::string tag;        // "RIFF", "LIST" or the chunk's own code
  std::string listType;   // for RIFF and LIST
  size_t offset = 0;      // of the chunk header in the file
  std::vector<uint8_t> data;  // chunks other than lists
  std::vector<Chunk> children;

  const Chunk* Find(const std::string& what) const {
    for (const Chunk& c : children)
      if (c.tag == what || ((c.tag == "LIST" || c.tag == "RIFF") && c.listType == what)) return &c;
    return nullptr;
  }
  std::vector<const Chunk*> All(const std::string& what) const {
    std::vector<const Chunk*> found;
    for (const Chunk& c : children)
      if (c.tag == what || ((c.tag == "LIST" || c.tag == "RIFF") && c.listType == what)) found.push_back(&c);
    return found;
  }
  uint32_t U32(size_t at) const {
    return at + 4 <= data.size() ? uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                                       uint32_t(data[at + 3]) << 24
                                 : 0xDEADBEEFu;
  }
  uint32_t U16(size_t at) const { return at + 2 <= data.size() ? uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 : 0xDEADu; }
};

inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Parses the chunks in [begin, end); false when a size leads outside.
inline bool ParseChunks(const std::vector<uint8_t>& b, size_t begin, size_t end, std::vector<Chunk>* out) {
  size_t at = begin;
  while (at + 8 <= end) {
    Chunk c;
    c.offset = at;
    c.tag.assign(reinterpret_cast<const char*>(&b[at]), 4);
    const uint32_t size = Le32(b, at + 4);
    if (at + 8 + uint64_t(size) > end) return false;
    if (c.tag == "RIFF" || c.tag == "LIST") {
      if (size < 4) return false;
      c.listType.assign(reinterpret_cast<const char*>(&b[at + 8]), 4);
      if (!ParseChunks(b, at + 12, at + 8 + size, &c.children)) return false;
    } else {
      c.data.assign(b.begin() + std::ptrdiff_t(at + 8), b.begin() + std::ptrdiff_t(at + 8 + size));
    }
    out->push_back(std::move(c));
    at += 8 + size + (size & 1);
  }
  return at == end || at == end + 1;
}

// The file's one RIFF chunk; tag empty when the file does not parse.
inline Chunk ParseRiff(const std::vector<uint8_t>& bytes) {
  std::vector<Chunk> top;
  if (!ParseChunks(bytes, 0, bytes.size(), &top) || top.size() != 1 || top[0].tag != "RIFF") return Chunk{};
  return top[0];
}

}  // namespace riff_test
