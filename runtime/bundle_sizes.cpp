#include "runtime/bundle_sizes.h"

namespace {
uint32_t DownTo4(uint64_t n) { return static_cast<uint32_t>(n & ~uint64_t{3}); }
}  // namespace

// Bundle order: block types, sub-types, colours, patterns, x motion,
// y motion, intra DC, inter DC, runs. Each holds at least the largest
// chunk the bitstream allows (the per-row count plus 511 items).
void ComputeBundleSizes(uint32_t width, uint32_t sizes[kPlaneBundleCount]) {
  const uint64_t blocks = width / 8;
  sizes[0] = DownTo4(blocks + 515);
  sizes[1] = DownTo4(width / 16 + 515);
  sizes[2] = static_cast<uint32_t>(64 * blocks + 512);
  sizes[3] = static_cast<uint32_t>(8 * blocks + 512);
  sizes[4] = DownTo4(blocks + 515);
  sizes[5] = DownTo4(blocks + 515);
  sizes[6] = DownTo4(2 * blocks + 1027);
  sizes[7] = DownTo4(2 * blocks + 1027);
  sizes[8] = static_cast<uint32_t>(48 * blocks + 512);
}
