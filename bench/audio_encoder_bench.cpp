// Speed of the audio encoder against the audio decoder of the same frames,
// measured in the same run (encoding does the hearing analysis and the
// band-step search on top of a transform, so a ratio of a few is expected),
// and against real time (the x_realtime counter).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "audio/audio_decoder.h"
#include "audio/audio_encoder.h"
#include "base/vexo_memory.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<int16_t> Music(uint32_t rate, uint32_t channels, uint32_t frames) {
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 600);
  std::vector<int16_t> pcm(size_t(frames) * channels);
  for (uint32_t i = 0; i < frames; ++i)
    for (uint32_t c = 0; c < channels; ++c) {
      const double t = double(i) / rate;
      const double v = 7000 * std::sin(2 * kPi * 220 * t) + 3000 * std::sin(2 * kPi * 1320 * t + c) + noise(rng);
      pcm[size_t(i) * channels + c] = int16_t(std::lround(v));
    }
  return pcm;
}

// Codes one second of 44.1 kHz stereo per iteration.
void BM_AudioEncodeSecond(benchmark::State& state) {
  const bool separate = state.range(0) != 0;
  const uint32_t quality = uint32_t(state.range(1));
  const uint32_t rate = 44100, channels = 2;
  const auto pcm = Music(rate, channels, rate);
  for (auto _ : state) {
    AudioEncoder* e = AudioEncoderCreate(rate, channels, separate ? kAudioEncoderSeparate : 0);
    const uint8_t* src = reinterpret_cast<const uint8_t*>(pcm.data());
    const uint64_t total = pcm.size() * 2;
    uint64_t pos = 0, coded = 0;
    while (pos < total) {
      uint8_t* buffer;
      uint32_t room;
      AudioEncoderInput(e, &buffer, &room);
      const uint32_t n = uint32_t(std::min<uint64_t>(room, total - pos));
      std::memcpy(buffer, src + pos, n);
      pos += n;
      uint32_t bytes;
      AudioEncodeBlock(n, e, quality, nullptr, &bytes, nullptr);
      coded += bytes;
    }
    benchmark::DoNotOptimize(coded);
    state.counters["bytes_per_second"] = double(coded);
    MemFreeAligned(e);
  }
  state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioEncodeSecond)->Args({1, 0})->Args({1, 50})->Args({0, 0})->Args({0, 50})->Unit(benchmark::kMillisecond);

// The decoding of the same second, the reference of the ratio.
void BM_AudioDecodeSecondReference(benchmark::State& state) {
  const bool separate = state.range(0) != 0;
  const uint32_t rate = 44100, channels = 2;
  const auto pcm = Music(rate, channels, rate);
  AudioEncoder* e = AudioEncoderCreate(rate, channels, separate ? kAudioEncoderSeparate : 0);
  std::vector<std::vector<uint32_t>> frames;
  const uint8_t* src = reinterpret_cast<const uint8_t*>(pcm.data());
  for (uint64_t pos = 0, total = pcm.size() * 2; pos < total;) {
    uint8_t* buffer;
    uint32_t room;
    AudioEncoderInput(e, &buffer, &room);
    const uint32_t n = uint32_t(std::min<uint64_t>(room, total - pos));
    std::memcpy(buffer, src + pos, n);
    pos += n;
    uint8_t* packet;
    uint32_t bytes;
    AudioEncodeBlock(n, e, 0, &packet, &bytes, nullptr);
    frames.emplace_back(bytes / 4);
    std::memcpy(frames.back().data(), packet, bytes);
  }
  MemFreeAligned(e);
  for (auto _ : state) {
    AudioDecoder* d = AudioDecoderCreate(rate, channels, separate ? kAudioDecoderSeparate : 0);
    for (const auto& f : frames) AudioDecodeFrame(d, nullptr, nullptr, f.data(), f.data() + f.size(), nullptr);
    MemFreeAligned(d);
  }
  state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioDecodeSecondReference)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
