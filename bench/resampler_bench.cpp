// Resampling a 720x576 32-bit frame to 360x288 with each kernel (the
// tables made once, as the frame chain keeps them), and the smoothing
// option's two stages at the same size: the time as a multiple of a plain
// copy of the same source frame measured in the same run ("x_copy"), and
// source megapixels per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "media/pixels/resampler.h"
#include "media/pixels/resampler_plan.h"

namespace {

// Scales a fixed random frame, once in a single step and once through an intermediate width. Each
// benchmark runs the scaling in the framework's loop, then times it again with its own clock to
// get the seconds its counters divide by the time of a memcpy. The resamplers are created before
// the first loop and freed after the second timing, so building them is in neither figure.
constexpr int32_t kW = 720, kH = 576;

const std::vector<uint32_t>& SourceFrame() {
  // Built on the first call and shared by later ones; the fixed seed gives every benchmark the
  // same pixels.
  static const std::vector<uint32_t> frame = [] {
    std::vector<uint32_t> f(size_t(kW) * kH);
    std::mt19937 rng(3);
    for (auto& p : f) p = uint32_t(rng());
    return f;
  }();
  return frame;
}

double SecondsPerCopy(int reps) {
  const std::vector<uint32_t>& src = SourceFrame();
  std::vector<uint32_t> out(src.size());
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) {
    std::memcpy(out.data(), src.data(), 4 * src.size());
    // Makes the compiler treat the copied bytes as used, or it could drop copies that nothing
    // reads.
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / reps;
}

void Run(Resampler* r, std::vector<uint32_t>& out, const uint8_t* src) {
  // Pitches are in bytes, four per pixel. The source pitch is fixed at kW pixels, so this serves
  // only sources 720 wide.
  ResamplerApply(r, out.data(), 4 * intptr_t(r->DestWidth), src, 4 * intptr_t(kW), FetchPixel32, nullptr);
}

void BM_Resample720x576To360x288(benchmark::State& state) {
  const int32_t kernel = int32_t(state.range(0));
  Resampler* r = ResamplerCreate(kernel, kH, kW / 2, kH / 2, kW);
  if (!r) {
    state.SkipWithError("no memory");
    return;
  }
  const uint8_t* src = reinterpret_cast<const uint8_t*>(SourceFrame().data());
  std::vector<uint32_t> out(size_t(kW / 2) * (kH / 2));
  for (auto _ : state) {
    Run(r, out, src);
    benchmark::ClobberMemory();
  }
  const auto start = std::chrono::steady_clock::now();
  const int reps = 5;
  for (int i = 0; i < reps; ++i) Run(r, out, src);
  const double self = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / reps;
  ResamplerFree(r);
  state.counters["x_copy"] = self / SecondsPerCopy(200);
  // Counts source pixels, 720 * 576 = 414720 a run, not the quarter as many that are written.
  state.counters["Mpixel_per_s"] = double(kW) * kH / self / 1e6;
}

// 16 % horizontal smoothing without a size change: 720 -> 604 -> 720.
void BM_SmoothTwoStages720x576(benchmark::State& state) {
  const ScalingPlan plan = PlanScaling(0x1000, kW, kH, kW, kH, 0);
  Resampler* first = nullptr;
  Resampler* second = nullptr;
  if (!KeepScalingResamplers(&first, &second, plan, kResampleCubic)) {
    state.SkipWithError("no memory");
    return;
  }
  const uint8_t* src = reinterpret_cast<const uint8_t*>(SourceFrame().data());
  // The middle picture takes its size from the first resampler, so this must follow the call that
  // creates both.
  std::vector<uint32_t> middle(size_t(first->DestWidth) * first->DestHeight), out(size_t(kW) * kH);
  auto both = [&] {
    Run(first, middle, src);
    // Reads what the first stage has just written, so the order is fixed. It bypasses Run because
    // its source rows are first->DestWidth pixels wide: 604 * 4 = 2416 bytes, not 2880.
    ResamplerApply(second, out.data(), 4 * intptr_t(kW), reinterpret_cast<const uint8_t*>(middle.data()),
                   4 * intptr_t(first->DestWidth), FetchPixel32, nullptr);
  };
  for (auto _ : state) {
    both();
    benchmark::ClobberMemory();
  }
  const auto start = std::chrono::steady_clock::now();
  both();
  const double self = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ResamplerFree(first);
  ResamplerFree(second);
  state.counters["x_copy"] = self / SecondsPerCopy(200);
}

}  // namespace

BENCHMARK(BM_Resample720x576To360x288)
    ->ArgName("kernel")
    ->Arg(kResampleCubic)
    ->Arg(kResampleTriangle)
    ->Arg(kResampleBox)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothTwoStages720x576)->Unit(benchmark::kMillisecond);
