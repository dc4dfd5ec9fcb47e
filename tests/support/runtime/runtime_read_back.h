// What the tests of the layers below the runtime read their output back
// with: the decoder's handle and open, its bundle sizes and plane reader.
// The encoder's tests check the files and planes they make with it, and
// reach the runtime only through this fixture library.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/bundle_sizes.h"
#include "runtime/plane_decoder.h"
#include "runtime/vexo_handle.h"

// Bundle buffers for a plane of the given width, each of its exact size
// (the sanitizers see a read past it) plus `slack` bytes.
struct Bundles {
  std::vector<std::vector<uint8_t>> storage;
  uint8_t* ptr[kPlaneBundles];
  explicit Bundles(uint32_t width, size_t slack = 0) {
    uint32_t sizes[kPlaneBundleCount];
    ComputeBundleSizes(width, sizes);
    for (int b = 0; b < kPlaneBundles; ++b) {
      storage.emplace_back(sizes[b] + slack);
      ptr[b] = storage.back().data();
    }
  }
};

// Decodes one w x h plane over `previous` into `out` (filled with 0xCD
// first); the bytes consumed, or -1 when the plane is damaged.
inline long DecodePlane(const std::vector<uint8_t>& bytes, uint32_t w, uint32_t h, const uint8_t* previous,
                        std::vector<uint8_t>& out) {
  Bundles bundles(std::max<uint32_t>(w, 8), 64);
  out.assign(size_t(w) * h, 0xCD);
  PlaneTarget t{out.data(), previous, w, h, w, nullptr, 0, 0, 1};
  uint32_t skips = 0;
  bool damaged = false;
  const uint8_t* end = VideoDecodePlane(bytes.data(), bytes.data() + bytes.size(), t, bundles.ptr, 0, &skips, &damaged);
  return damaged ? -1 : long(end - bytes.data());
}
