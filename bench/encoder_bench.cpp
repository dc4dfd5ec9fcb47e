// Encoding speed of the synthetic tour at 640x480 for 1 to 8 threads, and
// decoding speed of the same file. Compare the frames_per_second counters
// across thread counts for the speed-up; the scene's rendering is part of
// each encoded frame's time (a few per cent at this size).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "testscene/quality.h"
#include "testscene/test_scene.h"

namespace {

std::string BenchFile(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

TestScene Tour640x480() {
  TestScene scene;
  scene.kind = TestSceneKind::Tour;
  scene.width = 640;
  scene.height = 480;
  return scene;
}

SceneEncodeSettings TourSettings() {
  SceneEncodeSettings settings;
  settings.frames = 20;
  settings.keyInterval = 10;
  return settings;
}

void BM_EncodeTour640x480(benchmark::State& state) {
  const TestScene scene = Tour640x480();
  SceneEncodeSettings settings = TourSettings();
  settings.threads = static_cast<uint32_t>(state.range(0));
  const std::string path = BenchFile("zel_bench_encode.vxo");
  for (auto _ : state) {
    SceneEncodeResult result;
    if (!EncodeScene(path.c_str(), scene, settings, &result)) {
      state.SkipWithError(result.messages.c_str());
      break;
    }
    benchmark::DoNotOptimize(result.fileBytes);
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(double(settings.frames) * state.iterations(), benchmark::Counter::kIsRate);
  std::filesystem::remove(path);
}
BENCHMARK(BM_EncodeTour640x480)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeTour640x480(benchmark::State& state) {
  const TestScene scene = Tour640x480();
  SceneEncodeSettings settings = TourSettings();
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
  state.counters["frames_per_second"] =
      benchmark::Counter(double(settings.frames) * state.iterations(), benchmark::Counter::kIsRate);
  std::filesystem::remove(path);
}
BENCHMARK(BM_DecodeTour640x480)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
