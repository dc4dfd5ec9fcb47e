// One 720x576 24-bit frame made into an 8-bit frame with its own palette:
// the histogram, the quantising into entries 10-245 (with the placement),
// and the mapping of every pixel through the cached nearest-entry search.
// fps is frames a second for the three together (and for each step
// alone); vs_copy is that rate as a share of the rate at which memcpy
// moves the 24-bit frame (1.0 = as fast as copying the frame once).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench/copy_reference.h"
#include "media/pixels/palette.h"

namespace {

constexpr uint32_t kW = 720, kH = 576;

// A natural-looking frame: smooth gradients with a little noise, so the
// histogram has many thousands of distinct 18-bit colours.
std::vector<uint8_t> Frame() {
  std::mt19937 rng(576);
  std::vector<uint8_t> f(size_t(kW) * kH * 3);
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      uint8_t* p = &f[(size_t(y) * kW + x) * 3];
      p[0] = uint8_t((x * 255 / kW + (rng() & 7)) & 255);
      p[1] = uint8_t((y * 255 / kH + (rng() & 7)) & 255);
      p[2] = uint8_t(((x + y) * 3 / 2 + (rng() & 7)) & 255);
    }
  return f;
}

enum Steps { kHistogram = 1, kQuantise = 2, kMap = 4, kAll = 7 };

void Palette8(benchmark::State& state, int steps) {
  const std::vector<uint8_t> frame = Frame();
  std::vector<uint32_t> histogram(kPaletteColours18), counted(kPaletteColours18), usage(256);
  std::vector<uint8_t> palette(768), out(size_t(kW) * kH), cache(kPaletteNearestCacheBytes);
  PaletteInitSquares();
  PaletteWriteSystemColours(palette.data());
  for (uint32_t y = 0; y < kH; ++y) HistogramAddRow24(counted.data(), &frame[size_t(y) * kW * 3], kW);
  QuantizePalette(palette.data(), std::vector<uint32_t>(counted).data(), 10, 236, 0, 0, usage.data(), nullptr);
  PixelContext context;
  context.OutputPalette = palette.data();
  context.NearestCache = cache.data();
  const auto start = std::chrono::steady_clock::now();
  uint64_t n = 0;
  for (auto _ : state) {
    if (steps & kHistogram) {
      std::fill(histogram.begin(), histogram.end(), 0);
      for (uint32_t y = 0; y < kH; ++y) HistogramAddRow24(histogram.data(), &frame[size_t(y) * kW * 3], kW);
    }
    if (steps & kQuantise) {
      if (!(steps & kHistogram)) histogram = counted;
      QuantizePalette(palette.data(), histogram.data(), 10, 236, 0, 0, usage.data(), nullptr);
    }
    if (steps & kMap) {
      NearestCacheClear(cache.data());
      for (size_t i = 0; i < out.size(); ++i)
        out[i] = NearestPaletteIndex(&context, PaletteColour18(frame[3 * i + 2], frame[3 * i + 1], frame[3 * i]));
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(palette.data());
    ++n;
  }
  const double fps = double(n) / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["fps"] = fps;
  state.counters["vs_copy"] = fps / CopiesPerSecond(frame.size());
}

void BM_Palette8Frame(benchmark::State& s) { Palette8(s, kAll); }
void BM_Palette8Histogram(benchmark::State& s) { Palette8(s, kHistogram); }
void BM_Palette8Quantise(benchmark::State& s) { Palette8(s, kQuantise); }
void BM_Palette8Map(benchmark::State& s) { Palette8(s, kMap); }
BENCHMARK(BM_Palette8Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Palette8Histogram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Palette8Quantise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Palette8Map)->Unit(benchmark::kMillisecond);

}  // namespace
