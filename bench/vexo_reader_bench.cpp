// Frame reads through the read-ahead ring, with the reading thread filling
// it, against a plain sequential read of the same file in frame-sized
// pieces. ring_vs_plain is the ring's throughput as a share of the plain
// read's (1.0 = as fast).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/zel_platform.h"
#include "runtime/vexo_handle.h"
#include "tests/support/vexo_test_writer.h"

namespace {

// Writes a scratch file of 3000 test frames once, then reads all of it in two ways in each
// iteration and adds up the seconds of each. The plain pass reads fixed-size pieces to the end of
// the file; the ring pass opens it as a VexoHandle and loads every frame in order. Opening and
// closing count in both times. The file is a static of the benchmark, so it is erased at program
// exit.
struct ReaderBenchFile {
  std::string name;
  uint64_t frameBytes = 0;
  uint32_t frameSize = 0;
  ReaderBenchFile() {
    VexoTestFile f;
    f.RateNum = 30;
    // The size argument cycles from 12000 to 15000 in steps of 500; frameSize below is the
    // smallest of these.
    for (uint32_t k = 0; k < 3000; ++k) f.Frames.push_back(VexoTestMakeFrame(f, 12000 + (k % 7) * 500, uint8_t(k)));
    const std::vector<uint8_t> bytes = VexoTestBuild(f);
    frameSize = 12000;
    // Despite its name, this holds the size of the whole file.
    frameBytes = bytes.size();
    name = (std::filesystem::temp_directory_path() / ("zel-reader-bench-" + std::to_string(PlatCurrentThreadId()) + ".vxo"))
               .string();
    VexoTestWriteFile(name, bytes);
  }
  ~ReaderBenchFile() { PlatFileErase(name.c_str()); }
};

void BM_VexoReaderRingVsPlain(benchmark::State& state) {
  static ReaderBenchFile file;
  std::vector<uint8_t> buffer(file.frameSize + 4096);
  double ringSeconds = 0, plainSeconds = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    PlatFile* plain = PlatFileOpenRead(file.name.c_str(), true);
    if (!plain) {
      state.SkipWithError("cannot open the file");
      return;
    }
    while (PlatFileRead(plain, buffer.data(), file.frameSize) > 0) benchmark::DoNotOptimize(buffer[0]);
    PlatFileClose(plain);
    const auto t1 = std::chrono::steady_clock::now();
    VexoHandle* h = VexoOpen(file.name.c_str(), 0);
    if (!h) {
      state.SkipWithError(VexoErrorText);
      return;
    }
    // Frame numbers start at 1, so the last one is h->Frames itself.
    for (uint32_t n = 1; n <= h->Frames; ++n) {
      VexoLoadFrame(n, h);
      benchmark::DoNotOptimize(h->FrameData[0]);
    }
    VexoClose(h);
    const auto t2 = std::chrono::steady_clock::now();
    plainSeconds += std::chrono::duration<double>(t1 - t0).count();
    ringSeconds += std::chrono::duration<double>(t2 - t1).count();
    bytes += file.frameBytes;
  }
  state.counters["ring_MBps"] = ringSeconds > 0 ? double(bytes) / ringSeconds / 1e6 : 0;
  state.counters["plain_MBps"] = plainSeconds > 0 ? double(bytes) / plainSeconds / 1e6 : 0;
  // Both passes cover the same file, so the byte counts cancel out: 2 s plain against 4 s through
  // the ring gives 0.5.
  state.counters["ring_vs_plain"] = ringSeconds > 0 ? plainSeconds / ringSeconds : 0;
}
BENCHMARK(BM_VexoReaderRingVsPlain)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
