// The reference the benchmarks measure against: how many times a second a
// plain memcpy moves a buffer of the given size, timed long enough (0.2 s)
// for the clock to see it.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

inline double CopiesPerSecond(size_t bytes) {
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  const auto start = std::chrono::steady_clock::now();
  uint64_t n = 0;
  double s = 0;
  do {
    for (int k = 0; k < 50; ++k, ++n) {
      std::memcpy(b.data(), a.data(), a.size());
      benchmark::DoNotOptimize(b.data());
      benchmark::ClobberMemory();
      a[n % a.size()] ^= 1;
    }
    s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (s < 0.2);
  return double(n) / s;
}
