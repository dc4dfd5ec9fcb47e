// Copy of a 640x480 frame into 32-bit RGB, 16-bit 5-6-5 and YUY2 by the
// plain, the MMX and the SSE2 converters (level 0, 1, 2): megapixels per
// second, the time as a multiple of a plain memcpy of the same output
// bytes measured in the same run ("x_memcpy", and its inverse
// "of_memcpy_bandwidth": the goal is at least 0.5 for 32-bit RGB at the
// best level), and a vector form's speed against the plain form's
// ("plain_over_this", measured alongside); the references are timed in
// processor time (bench_clock.h).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/cpu_features.h"
#include "base/processor_twins.h"
#include "bench/bench_clock.h"
#include "runtime/copy_to_buffer.h"
#include "runtime/vexo_handle.h"

namespace {

constexpr uint32_t kW = 640, kH = 480;

struct BenchFrame {
  std::vector<uint8_t> y, cr, cb;
  PlaneLayout layout{};
  VexoHandle handle{};
  BenchFrame() {
    std::mt19937 rng(1);
    y.resize(kW * kH), cr.resize(kW / 2 * kH / 2), cb.resize(kW / 2 * kH / 2);
    for (auto& b : y) b = uint8_t(16 + rng() % 220);
    for (auto& b : cr) b = uint8_t(16 + rng() % 225);
    for (auto& b : cb) b = uint8_t(16 + rng() % 225);
    layout.SetCount = 1;
    layout.Sets[0].Planes[PlaneY] = {1, y.data(), int32_t(kW)};
    layout.Sets[0].Planes[PlaneCr] = {1, cr.data(), int32_t(kW / 2)};
    layout.Sets[0].Planes[PlaneCb] = {1, cb.data(), int32_t(kW / 2)};
    handle.Layout = &layout;
    handle.Width = handle.NaturalWidth = kW;
    handle.Height = handle.NaturalHeight = kH;
  }
};

int BytesOf(int type) { return type == 3 ? 4 : 2; }

// The feature word of a converter level: 0 plain, 1 MMX, 2 SSE2.
uint32_t WordForLevel(int level) {
  ProbePlatformFeatures();
  const uint32_t all = PlatformFeaturesDetected.load();
  if (level == 0) return all & ~kCpuMMX;
  if (level == 1) return all & ~kCpuSSE2;
  return all;
}

double SecondsPerCopy(BenchFrame& f, std::vector<uint8_t>& out, int type, int level, int reps) {
  const uint32_t saved = PlatformFeaturesEnabled;
  InitPlatformTwins(WordForLevel(level));
  const int pitch = int(kW) * BytesOf(type);
  const double start = BenchCpuSeconds();
  for (int i = 0; i < reps; ++i)
    VexoCopyToBufferRect(&f.handle, out.data(), pitch, int(kH), 0, 0, 0, 0, kW, kH,
                         uint32_t(type) | VexoCopyFlags::FullCopy);
  const double end = BenchCpuSeconds();
  InitPlatformTwins(saved);
  return (end - start) / reps;
}

double SecondsPerMemcpy(std::vector<uint8_t>& out, const std::vector<uint8_t>& src, int reps) {
  const double start = BenchCpuSeconds();
  for (int i = 0; i < reps; ++i) {
    std::memcpy(out.data(), src.data(), out.size());
    benchmark::ClobberMemory();
  }
  return (BenchCpuSeconds() - start) / reps;
}

void BM_CopyFrame(benchmark::State& state) {
  const int type = int(state.range(0));
  const int level = int(state.range(1));
  ProbePlatformFeatures();
  const uint32_t needs = level == 0 ? 0 : level == 1 ? kCpuMMX : kCpuMMX | kCpuSSE2;
  if ((PlatformFeaturesDetected & needs) != needs) {
    state.SkipWithError(level == 1 ? "no MMX" : "no SSE2");
    return;
  }
  static BenchFrame frame;
  std::vector<uint8_t> out(size_t(kW) * kH * BytesOf(type)), src(out.size(), 7);
  const uint32_t saved = PlatformFeaturesEnabled;
  InitPlatformTwins(WordForLevel(level));
  for (auto _ : state) {
    VexoCopyToBufferRect(&frame.handle, out.data(), int(kW) * BytesOf(type), int(kH), 0, 0, 0, 0, kW, kH,
                         uint32_t(type) | VexoCopyFlags::FullCopy);
    benchmark::ClobberMemory();
  }
  InitPlatformTwins(saved);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
  // References measured now, in this run.
  const double self = SecondsPerCopy(frame, out, type, level, 200);
  const double memcpyTime = SecondsPerMemcpy(out, src, 1000);
  state.counters["Mpixel_per_s"] = double(kW) * kH / self / 1e6;
  state.counters["x_memcpy"] = self / memcpyTime;
  state.counters["of_memcpy_bandwidth"] = memcpyTime / self;
  if (level) state.counters["plain_over_this"] = SecondsPerCopy(frame, out, type, 0, 50) / self;
}

}  // namespace

BENCHMARK(BM_CopyFrame)
    ->ArgNames({"type", "level"})
    ->ArgsProduct({{3, 10, 13}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);
