// Speed of the sound compressor and of the Plenker sound decoders on ten
// seconds of 44.1 kHz 16-bit stereo, cut into 25 fps chunks, as multiples
// of real time (the x_realtime counter), next to a plain copy of the same
// PCM measured in the same run (the raw-chunk reference).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "audio/audio_decoder.h"
#include "base/vexo_memory.h"
#include "media/sound/csfile_input.h"
#include "plenker/plenk_sound.h"
#include "util/zel_file.h"

namespace {

// Synthesizes PCM in memory, feeds it to the compressor through callbacks and reads the resulting
// chunks back from a scratch file. The decoding benchmark prepares those chunks before its timed
// loop, then walks them by the length at the head of each one. Levels from 100 up go through
// AudioDecoder frame by frame, lower ones through PlenkUnpackAudio a chunk at a time. Each pass
// handles the same ten seconds of sound, so x_realtime is ten times the passes per second.
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kRate = 44100, kChannels = 2, kSeconds = 10;
// 44100 / 25 = 1764 sample pairs of 4 bytes, 7056 bytes a chunk; the whole track is exactly 250
// chunks.
constexpr uint32_t kChunkBytes = kRate / 25 * kChannels * 2;

const std::vector<uint8_t>& Music() {
  static const std::vector<uint8_t> pcm = [] {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 300);
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < kRate * kSeconds; ++i) {
      for (uint32_t c = 0; c < kChannels; ++c) {
        const double t = double(i) / kRate;
        // The tones peak at 10000 together and the noise has a deviation of 300, well inside 16
        // bits. Adding c shifts the second tone by one radian, so the two channels differ.
        const double v = 7000 * std::sin(2 * kPi * 220 * t) + 3000 * std::sin(2 * kPi * 1320 * t + c) + noise(rng);
        const auto s = uint16_t(int16_t(std::lround(v)));
        out.push_back(uint8_t(s));
        out.push_back(uint8_t(s >> 8));
      }
    }
    return out;
  }();
  return pcm;
}

// A read cursor over PCM it does not own. pos never passes the end, which keeps the unsigned
// subtraction in MemoryGet from wrapping.
struct Memory {
  const std::vector<uint8_t>* pcm;
  size_t pos;
};
uint32_t MemoryGet(void* input, void* buffer, uint32_t bytes) {
  auto* m = static_cast<Memory*>(input);
  // The last read may be short, and once the PCM is used up each call returns 0.
  const size_t n = std::min<size_t>(bytes, m->pcm->size() - m->pos);
  std::memcpy(buffer, m->pcm->data() + m->pos, n);
  m->pos += n;
  return uint32_t(n);
}
void MemoryReset(void* input) { static_cast<Memory*>(input)->pos = 0; }
// Nothing to release: the cursor is a local of CompressMusic and the PCM is static.
void MemoryClose(void*) {}
const CSFileInputOps kMemoryOps = {MemoryGet, MemoryReset, MemoryClose};

std::string ScratchName(const char* what) {
  return (std::filesystem::temp_directory_path() / (std::string("zel_sound_bench_") + what + ".bin")).string();
}

// Compresses the music at a level into chunks; returns them back to back.
std::vector<uint8_t> CompressMusic(int32_t level, const std::string& path) {
  // The compressor's input points at this local, so the handle has to be closed before the
  // function returns.
  Memory m{&Music(), 0};
  CSFileHandle* h =
      CSFileOpenInput(CSFileInput{&m, &kMemoryOps, kRate, 16, kChannels, Music().size()}, level, 0, 0, 0, 0, 0);
  ZELFileHandle* out = ZELFileCreate(1 << 16, path.c_str());
  CSFileSetOutput(h, out);
  // Ends after the first put that leaves lastSize at 0, so at least one put is made.
  do {
    CSFilePut(h, kChunkBytes);
  } while (h->lastSize != 0);
  CSFileClose(h);
  // Closed before the file is read back, so that the read sees all of the output.
  ZELFileClose(out);
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void BM_CSFileCompress(benchmark::State& state) {
  const int32_t level = int32_t(state.range(0));
  const std::string path = ScratchName("compress");
  uint64_t bytes = 0;
  // The time includes writing the scratch file and reading it back, not compression alone.
  for (auto _ : state) bytes = CompressMusic(level, path).size();
  std::filesystem::remove(path);
  state.counters["ratio"] = double(bytes) / double(Music().size());
  state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CSFileCompress)->Arg(4)->Arg(55)->Arg(104)->Arg(204)->Unit(benchmark::kMillisecond);

// Decodes every chunk as PlenkReadSoundTrack does for the level's coding.
void BM_PlenkerSoundDecode(benchmark::State& state) {
  const int32_t level = int32_t(state.range(0));
  const std::string path = ScratchName("decode");
  const std::vector<uint8_t> chunks = CompressMusic(level, path);
  std::filesystem::remove(path);
  // The frame loop checks the size only before a frame, so the last frame may run past the chunk's
  // PCM; the slack leaves room for that.
  std::vector<uint8_t> pcm(kChunkBytes + kPlenkSoundFrameSlack);
  uint32_t work[kPlenkSoundWorkBytes / 4];
  // Word-aligned chunks for the audio decoder.
  std::vector<uint32_t> aligned((chunks.size() + 3) / 4);
  std::memcpy(aligned.data(), chunks.data(), chunks.size());
  const auto* base = reinterpret_cast<const uint8_t*>(aligned.data());
  uint64_t decoded = 0;
  for (auto _ : state) {
    // A new decoder for each pass, so no state carries over from the last one. Level 104 gets the
    // separate flag, 204 gets no flags, and 4 and 55 use no decoder.
    AudioDecoder* d = level >= 100 ? AudioDecoderCreate(kRate, kChannels, level < 200 ? kAudioDecoderSeparate : 0)
                                   : nullptr;
    decoded = 0;
    for (size_t at = 0; at + 8 <= chunks.size();) {
      uint32_t length, unpacked;
      std::memcpy(&length, base + at, 4);
      std::memcpy(&unpacked, base + at + 4, 4);
      if (d == nullptr) {
        decoded += PlenkUnpackAudio(base + at + 8, length - 8, unpacked, work, pcm.data(), pcm.data() + pcm.size(),
                                    pcm.data());
      } else {
        const auto* frame = reinterpret_cast<const uint32_t*>(base + at + 8);
        const auto* end = reinterpret_cast<const uint32_t*>(base + at + length);
        uint32_t written = 0;
        // Stops at the unpacked size or at the chunk's end, whichever comes first;
        // AudioDecodeFrame moves frame forward itself.
        while (written < unpacked && frame < end) {
          int16_t* samples;
          uint32_t got;
          if (!AudioDecodeFrame(d, &samples, &got, frame, end, &frame)) break;
          std::memcpy(pcm.data() + written, samples, got);
          written += got;
        }
        decoded += written;
      }
      // The length includes the 8 header bytes: with 1008, the payload is 1000 bytes and the next
      // header is 1008 further on.
      at += length;
    }
    MemFreeAligned(d);
    benchmark::DoNotOptimize(pcm.data());
  }
  // decoded restarts at 0 in each pass, so this describes the last pass only; a full decode of
  // 1764000 bytes gives 10.
  state.counters["decoded_seconds"] = double(decoded) / (kRate * kChannels * 2);
  state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlenkerSoundDecode)->Arg(4)->Arg(55)->Arg(104)->Arg(204)->Unit(benchmark::kMillisecond);

// The reference: raw chunks, whose decoding is a copy.
void BM_PlenkerSoundRawCopy(benchmark::State& state) {
  const std::vector<uint8_t>& music = Music();
  std::vector<uint8_t> pcm(kChunkBytes);
  for (auto _ : state) {
    for (size_t at = 0; at < music.size(); at += kChunkBytes) {
      std::memcpy(pcm.data(), music.data() + at, std::min<size_t>(kChunkBytes, music.size() - at));
      benchmark::DoNotOptimize(pcm.data());
    }
  }
  state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlenkerSoundRawCopy)->Unit(benchmark::kMillisecond);

}  // namespace
