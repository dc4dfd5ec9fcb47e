// The encoder's speed and quality on the synthetic tour:
// - BM_EncodeTour/<size>/<threads>: encoding frames per second at 320x240,
//   640x480 and 1280x720 for 1 to 8 threads (the scene's rendering is part
//   of each frame's time, a few per cent). Compare the frames_per_second
//   counters across thread counts for the speed-up.
// - BM_DecodeTour/<size>: decoding frames per second of the same files
//   (planes only: no sound, no output conversion).
// - BM_LadderTour320x240/<budget>: the tour at each budget of the quality
//   ladder, with PSNR and bits per pixel as counters; run once each.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testscene/quality.h"
#include "testscene/test_scene.h"

namespace {

std::string BenchFile(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

struct BenchSize {
  uint32_t width, height, frames;
};
// Fewer frames for the larger sizes keep each iteration short; the key
// interval is the same for all.
constexpr BenchSize kSizes[] = {{320, 240, 30}, {640, 480, 20}, {1280, 720, 8}};

TestScene Tour(const BenchSize& size) {
  TestScene scene;
  scene.kind = TestSceneKind::Tour;
  scene.width = size.width;
  scene.height = size.height;
  return scene;
}

SceneEncodeSettings TourSettings(const BenchSize& size) {
  SceneEncodeSettings settings;
  settings.frames = size.frames;
  settings.keyInterval = 10;
  return settings;
}

std::string SizeLabel(const BenchSize& size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

void BM_EncodeTour(benchmark::State& state) {
  const BenchSize& size = kSizes[state.range(0)];
  const TestScene scene = Tour(size);
  SceneEncodeSettings settings = TourSettings(size);
  settings.threads = static_cast<uint32_t>(state.range(1));
  const std::string path = BenchFile("zel_bench_encode.vxo");
  for (auto _ : state) {
    SceneEncodeResult result;
    if (!EncodeScene(path.c_str(), scene, settings, &result)) {
      state.SkipWithError(result.messages.c_str());
      break;
    }
    benchmark::DoNotOptimize(result.fileBytes);
  }
  state.SetLabel(SizeLabel(size) + ", " + std::to_string(settings.threads) + " threads");
  state.counters["frames_per_second"] =
      benchmark::Counter(double(settings.frames) * state.iterations(), benchmark::Counter::kIsRate);
  std::filesystem::remove(path);
}
BENCHMARK(BM_EncodeTour)
    ->ArgsProduct({{0, 1, 2}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DecodeTour(benchmark::State& state) {
  const BenchSize& size = kSizes[state.range(0)];
  const TestScene scene = Tour(size);
  const SceneEncodeSettings settings = TourSettings(size);
  const std::string path = BenchFile("zel_bench_decode.vxo");
  SceneEncodeResult encoded;
  if (!EncodeScene(path.c_str(), scene, settings, &encoded)) {
    state.SkipWithError(encoded.messages.c_str());
    return;
  }
  for (auto _ : state) {
    VexoPlaneReader reader;
    std::string error;
    if (!reader.Open(path.c_str(), &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    DecodedFrame frame;
    while (reader.Next(&frame)) benchmark::DoNotOptimize(frame);
  }
  state.SetLabel(SizeLabel(size));
  state.counters["frames_per_second"] =
      benchmark::Counter(double(settings.frames) * state.iterations(), benchmark::Counter::kIsRate);
  std::filesystem::remove(path);
}
BENCHMARK(BM_DecodeTour)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LadderTour320x240(benchmark::State& state) {
  const BenchSize size = {320, 240, 30};
  const TestScene scene = Tour(size);
  const SceneEncodeSettings settings = TourSettings(size);
  const uint32_t budget = kQualityLadder[state.range(0)];
  const std::string path = BenchFile("zel_bench_ladder.vxo");
  std::vector<LadderPoint> points;
  for (auto _ : state) {
    std::string error;
    if (!RunQualityLadder(scene, settings, &budget, 1, path, &points, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  const QualityReport& q = points[0].quality;
  state.SetLabel(std::to_string(budget / 1000) + "." + std::to_string(budget % 1000 + 1000).substr(1) + " bpp");
  state.counters["bpp"] = q.BitsPerPixel();
  state.counters["actual_per_target"] = points[0].RateRatio();
  state.counters["psnr_y"] = q.planes[QualityY].Psnr();
  state.counters["psnr_cr"] = q.planes[QualityCr].Psnr();
  state.counters["psnr_cb"] = q.planes[QualityCb].Psnr();
  state.counters["psnr_all"] = q.overall.Psnr();
}
BENCHMARK(BM_LadderTour320x240)
    ->DenseRange(0, int(kQualityLadderSteps) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
