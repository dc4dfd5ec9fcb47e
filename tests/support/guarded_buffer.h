// A byte buffer with guard bytes of a known value on both sides: a routine
// that writes outside the bytes it was given changes a guard.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

struct GuardedBuffer {
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kCanary = 0xA5;

  // The front guard, the buffer and the back guard, in that order.
  std::vector<uint8_t> bytes;

  GuardedBuffer() = default;
  // The guards hold kCanary, the buffer itself `fill`.
  // Built piece by piece: an end minus the guard would be a bound the
  // compiler cannot prove positive, and it warns at -O2.
  explicit GuardedBuffer(size_t size, uint8_t fill = kCanary) {
    bytes.reserve(size + 2 * kGuard);
    bytes.insert(bytes.end(), kGuard, kCanary);
    bytes.insert(bytes.end(), size, fill);
    bytes.insert(bytes.end(), kGuard, kCanary);
  }

  uint8_t* data() { return bytes.data() + kGuard; }
  const uint8_t* data() const { return bytes.data() + kGuard; }
  size_t size() const { return bytes.empty() ? 0 : bytes.size() - 2 * kGuard; }

  // Whether both guards still hold the canary; firstDamage receives the
  // offset from data() of the first changed guard byte (negative: before).
  bool GuardsIntact(ptrdiff_t* firstDamage = nullptr) const {
    if (bytes.empty()) return true;
    for (size_t i = 0; i < kGuard; ++i) {
      if (bytes[i] != kCanary) {
        if (firstDamage) *firstDamage = ptrdiff_t(i) - ptrdiff_t(kGuard);
        return false;
      }
    }
    for (size_t i = 0; i < kGuard; ++i) {
      if (bytes[kGuard + size() + i] != kCanary) {
        if (firstDamage) *firstDamage = ptrdiff_t(size() + i);
        return false;
      }
    }
    return true;
  }
  // Guards and buffer all canary again.
  void Reset() { std::fill(bytes.begin(), bytes.end(), kCanary); }
};
