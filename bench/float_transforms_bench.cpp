// Speed of the audio transforms and the audio decoder. The FFT is measured
// against a naive DFT of the same length in the same run; decoding against
// real time for 44.1 kHz stereo (the x_realtime counter).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "audio/audio_bitstream.h"
#include "audio/audio_decoder.h"
#include "base/float_transforms.h"
#include "base/vexo_memory.h"

namespace {

std::vector<float> Signal(uint32_t n) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<float> a(n);
  for (auto& x : a) x = d(rng);
  return a;
}

void BM_FloatRealFft(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  std::vector<int> ip(FloatTransformIpCount(n), 0);
  std::vector<float> w(FloatRealFftTableCount(n));
  const std::vector<float> input = Signal(n);
  std::vector<float> a = input;
  for (auto _ : state) {
    a = input;
    FloatRealFft(n, 1, a.data(), ip.data(), w.data());
    benchmark::DoNotOptimize(a.data());
  }
}
BENCHMARK(BM_FloatRealFft)->Arg(512)->Arg(2048)->Arg(4096);

void BM_FloatDct(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  std::vector<int> ip(FloatTransformIpCount(n), 0);
  std::vector<float> w(FloatDctTableCount(n));
  const std::vector<float> input = Signal(n);
  std::vector<float> a = input;
  for (auto _ : state) {
    a = input;
    FloatDct(n, 1, a.data(), ip.data(), w.data());
    benchmark::DoNotOptimize(a.data());
  }
}
BENCHMARK(BM_FloatDct)->Arg(512)->Arg(2048);

// Reference: the definition summed directly, cosines and sines from a table.
void BM_NaiveRealDft(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  std::vector<float> c(n), s(n);
  for (uint32_t i = 0; i < n; ++i) {
    c[i] = static_cast<float>(std::cos(2 * 3.141592653589793 * i / n));
    s[i] = static_cast<float>(std::sin(2 * 3.141592653589793 * i / n));
  }
  const std::vector<float> input = Signal(n);
  std::vector<float> out(n + 2);
  for (auto _ : state) {
    for (uint32_t k = 0; k <= n / 2; ++k) {
      float re = 0, im = 0;
      for (uint32_t j = 0, p = 0; j < n; ++j, p = (p + k) & (n - 1)) {
        re += input[j] * c[p];
        im += input[j] * s[p];
      }
      out[2 * k] = re;
      out[2 * k + 1] = im;
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_NaiveRealDft)->Arg(512)->Arg(2048);

// One frame with a dense spectrum, decoded over and over.
void BM_AudioDecode44100Stereo(benchmark::State& state) {
  const bool separate = state.range(0) != 0;
  AudioDecoder* d = AudioDecoderCreate(44100, 2, separate ? kAudioDecoderSeparate : 0);
  // Build the frame by hand: 58 bits of floats, 25 band values, groups of
  // width 6 with every coefficient nonzero.
  std::vector<uint32_t> frame;
  uint64_t bits = 0;
  auto put = [&](uint32_t v, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i, ++bits) {
      if (bits % 32 == 0) frame.push_back(0);
      if ((v >> i) & 1) frame.back() |= 1u << (bits % 32);
    }
  };
  if (separate) put(0, 2);
  std::mt19937 rng(2);
  for (uint32_t t = 0; t < d->transforms; ++t) {
    put(0, 29);
    put(0, 29);
    for (uint32_t b = 0; b < d->bandCount; ++b) put(10, 8);
    for (uint32_t j = 2; j < d->transformLength; j += 8) {
      put(0, 1);
      put(6, 4);
      for (uint32_t i = j; i < j + 8 && i < d->transformLength; ++i) {
        put(1 + rng() % 63, 6);
        put(rng() & 1, 1);
      }
    }
  }
  uint64_t played = 0;
  for (auto _ : state) {
    uint32_t bytes = 0;
    AudioDecodeFrame(d, nullptr, &bytes, frame.data(), frame.data() + frame.size(), nullptr);
    played += bytes;
  }
  // Seconds of sound decoded per second of work.
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(played) / (44100.0 * 4), benchmark::Counter::kIsRate);
  MemFreeAligned(d);
}
BENCHMARK(BM_AudioDecode44100Stereo)->Arg(0)->Arg(1);

}  // namespace
