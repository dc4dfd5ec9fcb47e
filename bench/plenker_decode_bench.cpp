// Plenker frame decoding of a 640x480 clip in 8-bit and 16-bit output, with
// the plain and the MMX symbol decoders, against a plain copy of the same
// output measured in the same run. fps is frames decoded per second;
// vs_copy is that rate as a share of the copy's frame rate (1.0 = as fast
// as copying the picture).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "base/cpu_features.h"
#include "base/processor_twins.h"
#include "bench/copy_reference.h"
#include "plenker/plenk_format.h"
#include "plenker/plenk_trees.h"
#include "plenker/plenk_video.h"
#include "tests/support/plenker/plenker_pictures.cpp"
#include "tests/support/plenker/plenker_test_writer.cpp"
#include "tests/support/scratch_folder.cpp"

namespace {

constexpr uint32_t kW = 640, kH = 480, kFrames = 24;

// A clip whose later frames change a part of the blocks, so skips, fills,
// two-colour and full blocks all occur.
struct Clip {
  PlenkTreeSet* trees = nullptr;
  std::vector<std::vector<uint8_t>> video;  // each with 8 bytes of slack
  std::vector<uint32_t> sizes;
  Clip() {
    std::mt19937 rng(640);
    const plenktest::Sequence seq = plenktest::RandomSequence(kW, kH, kFrames, rng);
    const plenktest::BuiltFile built =
        plenktest::BuildFile(plenktest::EncodeSequence(seq, true, plenktest::EncodeOptions{}, rng));
    trees = PlenkCreateTreeSet(built.packedTrees.data(), uint32_t(built.packedTrees.size()), built.nodeSizes);
    for (const auto& v : built.video) {
      sizes.push_back(uint32_t(v.size()));
      video.push_back(v);
      video.back().resize(v.size() + 8, 0);
    }
  }
};

const Clip& TheClip() {
  static Clip clip;
  return clip;
}

// mmx: the MMX form of the symbol decoders, chosen through the feature word.
void DecodeClip(benchmark::State& state, uint32_t format, bool mmx) {
  const Clip& clip = TheClip();
  if (clip.trees == nullptr) {
    state.SkipWithError("the clip's trees were refused");
    return;
  }
  const uint32_t b = format != 0 ? 2 : 1;
  std::vector<uint8_t> out(size_t(kW) * kH * b);
  PlenkOutputDesc* d =
      PlenkMakeOutputDesc(nullptr, PlenkPicture{kW, kH, 0, true}, 0, 0, int32_t(kW * b), kH, out.data(), format);
  for (uint32_t i = 0; i < 256; ++i) PlenkColor16Table[i] = uint16_t(i * 0x0101);
  const uint32_t saved = ProbePlatformFeatures();
  InitPlatformTwins(mmx ? PlatformFeaturesDetected.load() : PlatformFeaturesDetected.load() & ~kCpuMMX);
  size_t n = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const size_t f = n % kFrames;
    PlenkUnpackVideo(clip.video[f].data(), clip.sizes[f], clip.trees, d);
    benchmark::DoNotOptimize(out.data());
    ++n;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  InitPlatformTwins(saved);
  PlenkFreeOutputDesc(d);
  const double fps = n / s;
  state.counters["fps"] = fps;
  state.counters["vs_copy"] = fps / CopiesPerSecond(size_t(kW) * kH * b);
}

void BM_Plenker8BitPlain(benchmark::State& s) { DecodeClip(s, 0, false); }
void BM_Plenker8BitMMX(benchmark::State& s) { DecodeClip(s, 0, true); }
void BM_Plenker16BitPlain(benchmark::State& s) { DecodeClip(s, kPlenkOutput565, false); }
void BM_Plenker16BitMMX(benchmark::State& s) { DecodeClip(s, kPlenkOutput565, true); }
BENCHMARK(BM_Plenker8BitPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plenker8BitMMX)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plenker16BitPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plenker16BitMMX)->Unit(benchmark::kMillisecond);

}  // namespace
