// Playback work without the display: decoding the synthetic tour at
// 640x480 frame by frame through a handle and copying every frame into
// 32-bit RGB, as the player does, in frames per second. Rows:
//   copy 0  decode only (the reference measured in the same run),
//   copy 1  decode + the usual copy (changed blocks when few changed),
//   copy 2  decode + a full copy of every frame;
//   features 0 everything the processor offers, 1 the MMX bit cleared (plain
//   converters, decoder paths unchanged), 2 every feature bit cleared.
// Times are processor time (the machine may be shared). "copy_share" is
// the part of the time the copy takes beside the decode-only row of the
// same features, and "of_planes_only" the frame rate as a part of the
// decode-only one (the goal: at least 0.6 for the full copy with every
// feature).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/cpu_features.h"
#include "base/processor_twins.h"
#include "bench/bench_clock.h"
#include "platform/zel_platform.h"
#include "runtime/copy_to_buffer.h"
#include "runtime/vexo_decode.h"
#include "runtime/vexo_handle.h"
#include "testscene/quality.h"
#include "testscene/test_scene.h"

namespace {

constexpr uint32_t kW = 640, kH = 480, kFrames = 60;

// The clip, encoded once and held in memory.
const std::vector<uint8_t>& TourClip() {
  static std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> out;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("zel_bench_decode_copy_" + std::to_string(PlatCurrentThreadId()) + ".vxo"))
            .string();
    SceneEncodeSettings settings;
    settings.frames = kFrames;
    settings.keyInterval = 30;
    SceneEncodeResult result;
    if (EncodeScene(path.c_str(), TestScene{TestSceneKind::Tour, kW, kH, 1}, settings, &result)) {
      std::error_code ec;
      const auto size = std::filesystem::file_size(path, ec);
      if (!ec) {
        out.resize(size_t(size));
        if (FILE* fp = std::fopen(path.c_str(), "rb")) {
          if (std::fread(out.data(), 1, out.size(), fp) != out.size()) out.clear();
          std::fclose(fp);
        } else {
          out.clear();
        }
      }
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return out;
  }();
  return bytes;
}

uint32_t FeaturesFor(int setting) {
  ProbePlatformFeatures();
  if (setting == 1) return PlatformFeaturesDetected & ~kCpuMMX;
  if (setting == 2) return kCpuProbed;
  return PlatformFeaturesDetected;
}

// Processor seconds to play the whole clip once: decode every frame and copy it.
double PlayClip(VexoHandle* h, std::vector<uint8_t>& out, int copy) {
  const double start = BenchCpuSeconds();
  for (uint32_t k = 0; k < h->Frames; ++k) {
    VexoDecodeFrame(h);
    if (copy)
      VexoCopyToBufferRect(h, out.data(), int32_t(kW * 4), int32_t(kH), 0, 0, 0, 0, kW, kH,
                           3u | (copy == 2 ? VexoCopyFlags::FullCopy : 0u));
    benchmark::ClobberMemory();
    VexoAdvanceFrame(h);
  }
  return BenchCpuSeconds() - start;
}

void BM_DecodeCopyTour640x480(benchmark::State& state) {
  const int copy = int(state.range(0));
  const int features = int(state.range(1));
  const std::vector<uint8_t>& clip = TourClip();
  if (clip.empty()) {
    state.SkipWithError("the clip could not be encoded");
    return;
  }
  VexoHandle* h = VexoOpenMemory(clip.data(), clip.size(), 0);
  if (!h) {
    state.SkipWithError(VexoErrorText);
    return;
  }
  if (h->Frames != kFrames) {
    state.SkipWithError("unexpected frame count");
    VexoClose(h);
    return;
  }
  std::vector<uint8_t> out(size_t(kW) * kH * 4);
  const uint32_t saved = PlatformFeaturesEnabled;
  InitPlatformTwins(FeaturesFor(features));
  // The first pass decodes the key frame into both buffer sets and warms
  // the tables; it is not timed.
  PlayClip(h, out, copy);
  for (auto _ : state) PlayClip(h, out, copy);
  state.counters["frames_per_second"] =
      benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
  if (copy) {
    // The reference: the same passes without the copy, measured now.
    double with = 0, without = 0;
    for (int i = 0; i < 3; ++i) {
      with += PlayClip(h, out, copy);
      without += PlayClip(h, out, 0);
    }
    state.counters["copy_share"] = (with - without) / with;
    state.counters["of_planes_only"] = without / with;
  }
  InitPlatformTwins(saved);
  VexoClose(h);
}

}  // namespace

BENCHMARK(BM_DecodeCopyTour640x480)
    ->ArgNames({"copy", "features"})
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
