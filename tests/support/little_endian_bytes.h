// Little-endian fields appended to a byte vector, for the tests' hand-made
// files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace le_bytes {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v);
  Put16(b, v >> 16);
}
// A field written over bytes already there, at offset `at`.
inline void Set32(Bytes& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace le_bytes
