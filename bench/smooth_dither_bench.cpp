// The smooth-area dither of a 640x480 frame, 24-bit and 8-bit input, on a
// smooth noisy picture (most pixels take the dithering path) and on random
// noise (most pass unchanged). fps is frames a second; vs_copy is that rate
// as a share of the rate at which memcpy moves the same 24-bit output
// (1.0 = as fast as copying the result).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/copy_reference.h"
#include "media/pixels/smooth_dither.h"

namespace {

constexpr uint32_t kW = 640, kH = 480;

std::vector<uint8_t> Picture(uint32_t bytesPerPixel, bool smooth) {
  std::mt19937 rng(480);
  std::vector<uint8_t> p(size_t(kW) * kH * bytesPerPixel);
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW * bytesPerPixel; ++x)
      p[size_t(y) * kW * bytesPerPixel + x] = smooth ? uint8_t(64 + (x / 8 + y / 4) % 128 + (rng() & 3)) : uint8_t(rng());
  return p;
}

void Dither(benchmark::State& state, uint32_t bytesPerPixel, bool smooth) {
  const std::vector<uint8_t> in = Picture(bytesPerPixel, smooth);
  std::vector<uint8_t> palette(768);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i / 3);
  std::vector<uint8_t> out(size_t(kW) * kH * 3);
  const int32_t pitch = int32_t(kW * bytesPerPixel);
  const auto start = std::chrono::steady_clock::now();
  uint64_t n = 0;
  for (auto _ : state) {
    if (bytesPerPixel == 1)
      SmoothAreaDither8(out.data(), in.data(), kW, kH, pitch, palette.data());
    else
      SmoothAreaDither24(out.data(), in.data(), kW, kH, pitch);
    benchmark::DoNotOptimize(out.data());
    ++n;
  }
  const double fps = double(n) / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["fps"] = fps;
  state.counters["vs_copy"] = fps / CopiesPerSecond(out.size());
}

void BM_Dither24Smooth(benchmark::State& s) { Dither(s, 3, true); }
void BM_Dither24Noise(benchmark::State& s) { Dither(s, 3, false); }
void BM_Dither8Smooth(benchmark::State& s) { Dither(s, 1, true); }
BENCHMARK(BM_Dither24Smooth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dither24Noise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dither8Smooth)->Unit(benchmark::kMillisecond);

}  // namespace
