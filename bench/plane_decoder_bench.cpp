// Plane decoding speed of the plain and the SSE2 paths in the same run
// (the Mpix/s counter), over a synthetic sequence of DCT-heavy planes.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "base/cpu_features.h"
#include "base/processor_twins.h"
#include "runtime/bundle_sizes.h"
#include "runtime/plane_decoder.h"
// The test plane writer makes the synthetic planes; it is self-contained.
#include "tests/support/plane_test_writer.cpp"

namespace {

// Decodes eight synthetic planes over and over with whichever decoder forms the given feature word
// selects. The coded planes, the bundle storage and the two picture buffers are set up before the
// timed loop. In the loop the buffers swap places in PlaneTarget on every pass, so each decode is
// handed the picture of the pass before. The enabled feature word is shared state, so it is saved
// before the run and put back after it.
constexpr uint32_t kW = 320, kH = 240;

std::vector<std::vector<uint8_t>> Sequence() {
  std::mt19937 rng(42);
  std::vector<std::vector<uint8_t>> planes;
  for (int f = 0; f < 8; ++f) {
    std::vector<std::vector<TestBlock>> strips(kH / 8);
    for (uint32_t s = 0; s < kH / 8; ++s) {
      for (uint32_t c = 0; c < kW / 8; ++c) {
        TestBlock b;
        const uint32_t pick = rng() % 10;
        // Of the ten picks, 0-3 give mode 5, 4-6 mode 7, and 7, 8 and 9 give modes 6, 2 and 0.
        b.mode = pick < 4 ? 5 : pick < 7 ? 7 : pick < 8 ? 6 : pick < 9 ? 2 : 0;
        b.dc = b.mode == 5 ? int(rng() % 2048) : int(rng() % 200) - 100;
        b.level = uint8_t(rng() % 8);
        // The index runs from 1 to 63, so entry 0 is never set here; repeated indices overwrite,
        // leaving at most ten values.
        for (int i = 0; i < 10; ++i) b.ac[1 + rng() % 63] = int16_t(int(rng() % 80) - 40);
        b.colours = {uint8_t(rng())};
        if (b.mode != 6) b.colours.clear();
        if (b.mode == 2 || b.mode == 7) {
          // Keeps the displaced 8x8 block inside the picture: at c = 39 the upper bound is 320 - 8
          // - 312 = 0, so the last column cannot point right.
          b.motionX = std::clamp(int(rng() % 9) - 4, -int(c * 8), int(kW - 8 - c * 8));
          b.motionY = std::clamp(int(rng() % 9) - 4, -int(s * 8), int(kH - 8 - s * 8));
        }
        strips[s].push_back(b);
      }
    }
    planes.push_back(WriteTestPlane(kW, kH, strips));
  }
  return planes;
}

void DecodeSequence(benchmark::State& state, uint32_t features) {
  const auto planes = Sequence();
  uint32_t sizes[kPlaneBundleCount];
  ComputeBundleSizes(kW, sizes);
  std::vector<std::vector<uint8_t>> storage;
  uint8_t* bundles[kPlaneBundles];
  for (int b = 0; b < kPlaneBundles; ++b) {
    storage.emplace_back(sizes[b]);
    // Stays valid when storage grows, because moving the inner vectors keeps their heap blocks.
    bundles[b] = storage.back().data();
  }
  std::vector<uint8_t> buffers[2] = {std::vector<uint8_t>(kW * kH, 128), std::vector<uint8_t>(kW * kH, 128)};
  std::vector<uint8_t> map((kW / 16) * (kH / 16));
  ProbePlatformFeatures();
  const uint32_t saved = PlatformFeaturesEnabled;
  InitPlatformTwins(features);
  size_t n = 0;
  for (auto _ : state) {
    const auto& p = planes[n % planes.size()];
    PlaneTarget t{buffers[n & 1].data(), buffers[(n + 1) & 1].data(), kW, kH, kW, map.data(), kW / 16, kH / 16, 1};
    uint32_t skips = 0;
    benchmark::DoNotOptimize(VideoDecodePlane(p.data(), p.data() + p.size(), t, bundles, 0, &skips, nullptr));
    ++n;
  }
  InitPlatformTwins(saved);
  state.counters["Mpix/s"] = benchmark::Counter(double(n) * kW * kH / 1e6, benchmark::Counter::kIsRate);
}

void BM_PlaneDecodePlain(benchmark::State& state) { DecodeSequence(state, kCpuProbed); }
void BM_PlaneDecodeSse2(benchmark::State& state) {
  // The short circuit probes only if the detected word lacks the SSE2 bit, as it would before a
  // first probe.
  if (!(PlatformFeaturesDetected & kCpuSSE2) && !(ProbePlatformFeatures() & kCpuSSE2)) {
    state.SkipWithError("no SSE2");
    return;
  }
  DecodeSequence(state, PlatformFeaturesDetected);
}
BENCHMARK(BM_PlaneDecodePlain);
BENCHMARK(BM_PlaneDecodeSse2);

}  // namespace
