// Little-endian fields appended to a byte vector, written over it and read
// back from it, for the tests' hand-made files and the files they check,
// whatever the host's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/int_helpers.h"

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
inline void Set16(Bytes& b, size_t at, uint32_t v) { StoreLe16(b.data() + at, v); }
inline void Set32(Bytes& b, size_t at, uint32_t v) { StoreLe32(b.data() + at, v); }
// The field at offset `at`.
inline uint32_t Get16(const Bytes& b, size_t at) { return LoadLe16(b.data() + at); }
inline uint32_t Get32(const Bytes& b, size_t at) { return LoadLe32(b.data() + at); }

}  // namespace le_bytes
