// The encoder's speed on a scene of its own: a finely textured picture that
// pans and zooms at once, so every block moves by a vector that differs
// across the frame and the motion search, the DCT levels and the
// half-resolution stage all have real work (unlike a still or flat scene).
// The frames are rendered once, before timing, so only the encoder counts.
// - BM_EncodePanZoom/<size>/<threads>: frames per second at 320x240,
//   640x480 and 1280x720 for 1, 2, 4 and 8 threads; the speed-up of n
//   threads is the ratio of the frames_per_second counters of one run.
// - BM_PanZoomBudget640x480/<milli bits per pixel>: one encode per budget
//   with the bytes per frame spent against the target, to see where the
//   file size stops following the budget.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "include/vexomake.h"
#include "testscene/quality.h"
#include "testscene/test_scene.h"

namespace {

struct SpeedSize {
  uint32_t width, height, frames;
};
constexpr SpeedSize kSpeedSizes[] = {{320, 240, 24}, {640, 480, 12}, {1280, 720, 6}};
constexpr uint32_t kKeyInterval = 10;

// Lattice noise in 1/256 pixel coordinates, bilinear between hashed
// corners: smooth at coarse cells, fine grain at cells of a few pixels.
uint32_t LatticeNoise(int64_t u, int64_t v, uint32_t cellShift, uint32_t seed) {
  const int64_t cu = u >> (cellShift + 8), cv = v >> (cellShift + 8);
  const uint32_t fu = uint32_t(u >> cellShift) & 255, fv = uint32_t(v >> cellShift) & 255;
  auto corner = [&](int64_t a, int64_t b) {
    return TestSceneMix(uint32_t(a) * 0x9E3779B1u ^ uint32_t(b) * 0x85EBCA77u ^ seed) & 255;
  };
  const uint32_t top = corner(cu, cv) * (256 - fu) + corner(cu + 1, cv) * fu;
  const uint32_t bottom = corner(cu, cv + 1) * (256 - fu) + corner(cu + 1, cv + 1) * fu;
  return (top * (256 - fv) + bottom * fv) >> 16;
}

// Frame k: the texture panned 2 pixels right and 1 down a frame and zoomed
// in by 1 per cent a frame about the moving centre.
std::vector<uint32_t> RenderPanZoom(uint32_t width, uint32_t height, uint32_t k) {
  std::vector<uint32_t> pixels(size_t(width) * height);
  const int64_t scale = 256 + int64_t(k) * 256 / 100;  // 1/256
  const int64_t cx = (int64_t(width) / 2 + 2 * int64_t(k)) << 8, cy = (int64_t(height) / 2 + int64_t(k)) << 8;
  for (uint32_t y = 0; y < height; ++y) {
    const int64_t v = cy + ((int64_t(y) << 8) - (int64_t(height) << 7)) * 256 / scale;
    for (uint32_t x = 0; x < width; ++x) {
      const int64_t u = cx + ((int64_t(x) << 8) - (int64_t(width) << 7)) * 256 / scale;
      const uint32_t coarse = LatticeNoise(u, v, 5, 11), mid = LatticeNoise(u, v, 3, 23);
      const uint32_t fine = LatticeNoise(u, v, 1, 37);
      const uint32_t r = std::min<uint32_t>(255, (coarse * 5 + mid * 2 + fine) / 8 + 16);
      const uint32_t g = std::min<uint32_t>(255, (coarse * 3 + mid * 3 + fine * 2) / 8);
      const uint32_t b = std::min<uint32_t>(255, (255 - coarse) / 2 + fine / 2);
      pixels[size_t(y) * width + x] = b | g << 8 | r << 16 | 0xFF000000u;
    }
  }
  return pixels;
}

const std::vector<std::vector<uint32_t>>& PanZoomFrames(const SpeedSize& size) {
  static std::map<uint32_t, std::vector<std::vector<uint32_t>>> cache;
  auto& frames = cache[size.width];
  if (frames.empty())
    for (uint32_t k = 0; k < size.frames; ++k) frames.push_back(RenderPanZoom(size.width, size.height, k));
  return frames;
}

// One encode of the frames at the budget; the file's size, or 0.
uint64_t EncodePanZoom(const SpeedSize& size, uint32_t milliBitsPerPixel, const std::string& path) {
  const auto& frames = PanZoomFrames(size);
  VexoMakeHandle* h = VexoMake(path.c_str(), int32_t(size.width * 4), size.width, size.height, size.frames,
                               kKeyInterval, 0, 30, 1, 0, nullptr, 8, nullptr);
  if (!h) return 0;
  const uint32_t target = QualityTargetBytes(size.width, size.height, milliBitsPerPixel);
  for (uint32_t k = 0; k < size.frames; ++k)
    VexoMakePutVideo(h, target, target * 4, k == 0 ? 1 : 0, frames[k].data());
  return VexoMakeClose(h, 0);
}

std::string SpeedFile(const char* name) { return (std::filesystem::temp_directory_path() / name).string(); }

void BM_EncodePanZoom(benchmark::State& state) {
  const SpeedSize& size = kSpeedSizes[state.range(0)];
  const uint32_t threads = uint32_t(state.range(1));
  const std::string path = SpeedFile("zel_bench_panzoom.vxo");
  PanZoomFrames(size);
  const uint32_t previous = VexoMakeSetMaxCPUs(threads);
  uint64_t bytes = 0;
  for (auto _ : state) {
    bytes = EncodePanZoom(size, 1000, path);
    if (bytes == 0) {
      state.SkipWithError("the encoder failed");
      break;
    }
  }
  VexoMakeSetMaxCPUs(previous);
  state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height) + ", " + std::to_string(threads) +
                 " threads");
  state.counters["frames_per_second"] =
      benchmark::Counter(double(size.frames) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["bytes_per_frame"] = double(bytes) / size.frames;
  std::filesystem::remove(path);
}
BENCHMARK(BM_EncodePanZoom)
    ->ArgsProduct({{0, 1, 2}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PanZoomBudget640x480(benchmark::State& state) {
  const SpeedSize size = kSpeedSizes[1];
  const uint32_t budget = uint32_t(state.range(0));
  const std::string path = SpeedFile("zel_bench_panzoom_budget.vxo");
  uint64_t bytes = 0;
  for (auto _ : state) bytes = EncodePanZoom(size, budget, path);
  state.counters["bytes_per_frame"] = double(bytes) / size.frames;
  state.counters["target_per_frame"] = QualityTargetBytes(size.width, size.height, budget);
  std::filesystem::remove(path);
}
BENCHMARK(BM_PanZoomBudget640x480)
    ->Arg(20)->Arg(50)->Arg(85)->Arg(100)->Arg(200)->Arg(500)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
