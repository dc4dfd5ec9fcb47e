// Shared by the two decoder forms: bounded loads, the tree walk from a
// lookup entry and the recent-value rule. Internal to the decoders.
#pragma once

#include <cstring>

#include "plenker/plenk_symbols.h"

namespace plenk_detail {

// n (1 to 8) bytes from the stream, zeros past its end.
inline uint64_t LoadBytes(PlenkBitReader& in, uint32_t n) {
  uint64_t v = 0;
  if (in.next + 8 <= in.size) {
    std::memcpy(&v, in.data + in.next, 8);
    if (n < 8) v &= (uint64_t(1) << (8 * n)) - 1;
  } else {
    for (uint32_t i = 0; i < n; ++i) {
      if (in.next + i < in.size) v |= uint64_t(in.data[in.next + i]) << (8 * i);
    }
  }
  in.next += n;
  return v;
}

inline const uint32_t* Node(const PlenkTreeSet* trees, uint32_t entry) {
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(trees) + (entry >> 8));
}

inline void Remember(PlenkRecentRecord& r, uint32_t value) {
  if (value == (*r.leaf[0] >> 16)) return;
  *r.leaf[2] = *r.leaf[1];
  *r.leaf[1] = *r.leaf[0];
  *r.leaf[0] = value << 16;  // low half 0: never the branch marker
}

}  // namespace plenk_detail
