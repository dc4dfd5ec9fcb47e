// zel_build_bench: the player's and the encoder's main measures in one
// program that builds in every configuration (i686 and x86_64 Windows,
// 32- and 64-bit Linux), so that two builds can be run in turn on one
// machine and compared as ratios (bench/builds/compare_builds.sh), or
// counted instruction by instruction under an emulator where a build
// cannot run natively.
//
//   zel_build_bench [--measure NAME]... [--frames N] [--rounds N]
//                   [--clip FILE] [--make-clip FILE] [--features WORD]
//
// Measures (all by default), each on the 640x480 tour scene:
//   decode-planes   decoding the planes of every frame, frames/s
//   decode-rgb32    the same plus the copy into 32-bit RGB as the player
//                   does it (changed blocks when few changed), frames/s
//   decode-rgb32-full  the same with a full copy of every frame, frames/s
//   encode-1, encode-8  compressing the frames with 1 and 8 threads,
//                   frames/s (the frames are rendered before timing)
//   quality         the rate-quality ladder of the pan scene at 640x480,
//                   30 frames, 1 thread (as vexo_quality runs it), seconds
// The clip decoded is --clip FILE when given, else the frames encoded here
// once before timing; --make-clip FILE only writes that clip. --rounds 0
// does the set-up of each measure and times nothing (an instruction count
// of it is the set-up to subtract). --features sets the enabled feature
// word (hex) instead of what the processor offers.
//
// Each measure ends as a line "measure NAME wall W cpu C UNIT": the
// medians of the rounds by the wall clock and by the processor time of the
// whole process (for encode-8 the processor time adds up all threads, so
// only its wall figure is a speed). "digest" lines give a hash of the bytes each measure
// made, which must be the same in every build.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/cpu_features.h"
#include "base/processor_twins.h"
#include "include/vexomake.h"
#include "platform/zel_platform.h"
#include "runtime/copy_to_buffer.h"
#include "runtime/vexo_decode.h"
#include "runtime/vexo_handle.h"
#include "testscene/quality.h"
#include "testscene/test_scene.h"

namespace {

constexpr uint32_t kW = 640, kH = 480;
constexpr uint32_t kKeyInterval = 30;

double Seconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// The process's processor time, all threads: on a machine shared with
// other work it holds better than the wall clock for one thread.
double CpuSeconds() { return double(std::clock()) / double(CLOCKS_PER_SEC); }

// The wall-clock and processor time of one timed pass.
struct Timing {
  double start = Seconds(), cpuStart = CpuSeconds();
  double Wall() const { return Seconds() - start; }
  double Cpu() const { return CpuSeconds() - cpuStart; }
};

uint64_t Fnv(uint64_t h, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}
constexpr uint64_t kFnvStart = 0xCBF29CE484222325ull;

bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
  std::fclose(f);
  return !out->empty();
}

std::string ScratchName(const char* what) {
  return std::string("zel_build_bench_") + what + "_" + std::to_string(PlatCurrentThreadId()) + ".vxo";
}

// ---------------------------------------------------------------- encoding

std::vector<std::vector<uint32_t>> RenderTour(uint32_t frames) {
  std::vector<std::vector<uint32_t>> out;
  const TestScene scene{TestSceneKind::Tour, kW, kH, 1};
  for (uint32_t k = 0; k < frames; ++k) out.push_back(TestSceneFrame(scene, k));
  return out;
}

// One encode of the frames into path with the given thread count; the
// file's size, or 0.
uint64_t EncodeFrames(const std::vector<std::vector<uint32_t>>& frames, uint32_t threads, const std::string& path) {
  VexoMakeSetMaxCPUs(threads);
  VexoMakeHandle* h = VexoMake(path.c_str(), int32_t(kW * 4), kW, kH, uint32_t(frames.size()), kKeyInterval, 0, 30,
                               1, 0, nullptr, 8, nullptr);
  if (!h) return 0;
  const uint32_t target = QualityTargetBytes(kW, kH, 1000);
  for (size_t k = 0; k < frames.size(); ++k) VexoMakePutVideo(h, target, target * 4, k == 0 ? 1 : 0, frames[k].data());
  return VexoMakeClose(h, 0);
}

// ---------------------------------------------------------------- decoding

// Decodes every frame of the clip once (the last frame leads to the first
// again), copying each into 32-bit RGB with
// the copy flags (none: planes only); the hash of what it made.
uint64_t PlayClip(VexoHandle* h, std::vector<uint8_t>& out, int copy) {
  uint64_t digest = kFnvStart;
  for (uint32_t k = 0; k < h->Frames; ++k) {
    VexoDecodeFrame(h);
    if (copy) {
      VexoCopyToBufferRect(h, out.data(), int32_t(kW * 4), int32_t(kH), 0, 0, 0, 0, kW, kH,
                           3u | VexoCopyFlags::NeverSkip | (copy == 2 ? VexoCopyFlags::FullCopy : 0u));
    }
    VexoAdvanceFrame(h);
  }
  if (copy) {
    digest = Fnv(digest, out.data(), out.size());
  } else {
    const PlaneSet& set = h->Layout->Sets[h->Layout->CurrentSet & 1];
    for (int p = 0; p < 3; ++p) {
      const PlaneBuffer& b = set.Planes[p];
      const uint32_t w = p == 0 ? uint32_t(h->Layout->YWidth) : uint32_t(h->Layout->ChromaWidth);
      const uint32_t rows = p == 0 ? uint32_t(h->Layout->YHeight) : uint32_t(h->Layout->ChromaHeight);
      for (uint32_t y = 0; y < rows; ++y) digest = Fnv(digest, b.Pixels + size_t(y) * b.Pitch, w);
    }
  }
  return digest;
}

// ---------------------------------------------------------------- driver

struct Options {
  std::vector<std::string> measures;
  uint32_t frames = 150;
  uint32_t rounds = 3;
  std::string clip, makeClip;
  bool featuresGiven = false;
  uint32_t features = 0;
};

// A measure's medians: per second of wall-clock time and per second of
// processor time (rates), or the seconds themselves (durations).
struct Result {
  std::string name;
  double wall, cpu;
  const char* unit;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void PrintDigest(const std::string& name, uint64_t digest) {
  std::printf("digest %s %08x%08x\n", name.c_str(), unsigned(digest >> 32), unsigned(digest));
}

class Runner {
 public:
  explicit Runner(const Options& o) : o_(o) {}

  const std::vector<std::vector<uint32_t>>& Frames() {
    if (frames_.empty()) frames_ = RenderTour(o_.frames);
    return frames_;
  }

  // The clip to decode: the given file, or the frames encoded once.
  const std::vector<uint8_t>* Clip() {
    if (!clip_.empty()) return &clip_;
    if (!o_.clip.empty()) {
      if (!ReadFile(o_.clip, &clip_)) std::fprintf(stderr, "zel_build_bench: cannot read %s\n", o_.clip.c_str());
      return clip_.empty() ? nullptr : &clip_;
    }
    const std::string path = ScratchName("clip");
    const bool made = EncodeFrames(Frames(), 1, path) != 0 && ReadFile(path, &clip_);
    PlatFileErase(path.c_str());
    if (!made) std::fprintf(stderr, "zel_build_bench: the clip could not be encoded\n");
    return made ? &clip_ : nullptr;
  }

  bool Decode(const std::string& name, int copy) {
    const std::vector<uint8_t>* clip = Clip();
    if (!clip) return false;
    VexoHandle* h = VexoOpenMemory(clip->data(), clip->size(), 0);
    if (!h) {
      std::fprintf(stderr, "zel_build_bench: %s\n", VexoErrorText);
      return false;
    }
    std::vector<uint8_t> out(size_t(kW) * kH * 4);
    // The first pass fills both buffer sets and warms the tables.
    uint64_t digest = PlayClip(h, out, copy);
    std::vector<double> rates, cpuRates;
    for (uint32_t r = 0; r < o_.rounds; ++r) {
      const Timing t;
      const uint64_t d = PlayClip(h, out, copy);
      rates.push_back(double(h->Frames) / t.Wall());
      cpuRates.push_back(double(h->Frames) / t.Cpu());
      if (d != digest) std::fprintf(stderr, "zel_build_bench: %s made different bytes in round %u\n", name.c_str(), r);
    }
    PrintDigest(name, digest);
    if (o_.rounds) results_.push_back({name, Median(rates), Median(cpuRates), "frames/s"});
    VexoClose(h);
    return true;
  }

  bool Encode(const std::string& name, uint32_t threads) {
    const auto& frames = Frames();
    const std::string path = ScratchName("encode");
    std::vector<double> rates, cpuRates;
    uint64_t digest = 0;
    for (uint32_t r = 0; r < o_.rounds; ++r) {
      const Timing t;
      const uint64_t bytes = EncodeFrames(frames, threads, path);
      const double took = t.Wall(), cpu = t.Cpu();
      std::vector<uint8_t> file;
      if (bytes == 0 || !ReadFile(path, &file)) {
        std::fprintf(stderr, "zel_build_bench: %s: the encoder failed\n", name.c_str());
        PlatFileErase(path.c_str());
        return false;
      }
      rates.push_back(double(frames.size()) / took);
      cpuRates.push_back(double(frames.size()) / cpu);
      const uint64_t d = Fnv(kFnvStart, file.data(), file.size());
      if (r > 0 && d != digest) std::fprintf(stderr, "zel_build_bench: %s wrote a different file in round %u\n", name.c_str(), r);
      digest = d;
    }
    PlatFileErase(path.c_str());
    if (o_.rounds) {
      PrintDigest(name, digest);
      results_.push_back({name, Median(rates), Median(cpuRates), "frames/s"});
    }
    return true;
  }

  bool Quality(const std::string& name) {
    const TestScene scene{TestSceneKind::Pan, kW, kH, 1};
    SceneEncodeSettings settings;
    settings.frames = 30;
    settings.threads = 1;
    const std::string path = ScratchName("quality");
    std::vector<double> times, cpuTimes;
    uint64_t digest = 0;
    for (uint32_t r = 0; r < o_.rounds; ++r) {
      std::vector<LadderPoint> points;
      std::string error;
      const Timing t;
      if (!RunQualityLadder(scene, settings, kQualityLadder, kQualityLadderSteps, path, &points, &error)) {
        std::fprintf(stderr, "zel_build_bench: %s: %s\n", name.c_str(), error.c_str());
        return false;
      }
      times.push_back(t.Wall());
      cpuTimes.push_back(t.Cpu());
      const std::string table = FormatLadderTable(scene, points);
      digest = Fnv(kFnvStart, table.data(), table.size());
    }
    if (o_.rounds) {
      PrintDigest(name, digest);
      results_.push_back({name, Median(times), Median(cpuTimes), "s"});
    }
    return true;
  }

  bool Run(const std::string& m) {
    if (m == "decode-planes") return Decode(m, 0);
    if (m == "decode-rgb32") return Decode(m, 1);
    if (m == "decode-rgb32-full") return Decode(m, 2);
    if (m == "encode-1") return Encode(m, 1);
    if (m == "encode-8") return Encode(m, 8);
    if (m == "quality") return Quality(m);
    std::fprintf(stderr, "zel_build_bench: no measure '%s'\n", m.c_str());
    return false;
  }

  const std::vector<Result>& Results() const { return results_; }

 private:
  const Options& o_;
  std::vector<std::vector<uint32_t>> frames_;
  std::vector<uint8_t> clip_;
  std::vector<Result> results_;
};

int Usage() {
  std::fprintf(stderr,
               "usage: zel_build_bench [--measure NAME]... [--frames N] [--rounds N] [--clip FILE]\n"
               "                       [--make-clip FILE] [--features HEX]\n"
               "measures: decode-planes decode-rgb32 decode-rgb32-full encode-1 encode-8 quality\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* v = argv[++i];
    if (a == "--measure") {
      o.measures.push_back(v);
    } else if (a == "--frames") {
      o.frames = uint32_t(std::strtoul(v, nullptr, 10));
      if (o.frames == 0) return Usage();
    } else if (a == "--rounds") {
      o.rounds = uint32_t(std::strtoul(v, nullptr, 10));
    } else if (a == "--clip") {
      o.clip = v;
    } else if (a == "--make-clip") {
      o.makeClip = v;
    } else if (a == "--features") {
      o.featuresGiven = true;
      o.features = uint32_t(std::strtoul(v, nullptr, 16));
    } else {
      return Usage();
    }
  }
  const uint32_t detected = ProbePlatformFeatures() & ~kCpuProbed;
  if (o.featuresGiven) InitPlatformTwins((o.features & detected) | kCpuProbed);
  const uint32_t enabled = PlatformFeaturesEnabled.load() & ~kCpuProbed;
  std::printf("build %s, %d-bit pointers, features detected 0x%X enabled 0x%X\n",
#if defined(_WIN32)
              "windows",
#else
              "linux",
#endif
              int(sizeof(void*) * 8), unsigned(detected), unsigned(enabled));
  // The processor path each family runs with the enabled word.
  for (const TwinFamilyBase* f = TwinFamilyBase::First(); f; f = f->Next())
    std::printf("path %s %s\n", f->Name(), f->LevelName(f->ActiveLevel()));

  Runner runner(o);
  if (!o.makeClip.empty()) {
    const std::vector<uint8_t>* clip = runner.Clip();
    FILE* f = clip ? std::fopen(o.makeClip.c_str(), "wb") : nullptr;
    const bool ok = f && std::fwrite(clip->data(), 1, clip->size(), f) == clip->size();
    if (f && std::fclose(f) != 0) return 1;
    if (!ok) {
      std::fprintf(stderr, "zel_build_bench: cannot write %s\n", o.makeClip.c_str());
      return 1;
    }
    std::printf("clip %s %zu bytes\n", o.makeClip.c_str(), clip->size());
    return 0;
  }
  if (o.measures.empty())
    o.measures = {"decode-planes", "decode-rgb32", "decode-rgb32-full", "encode-1", "encode-8", "quality"};
  bool ok = true;
  for (const std::string& m : o.measures) ok = runner.Run(m) && ok;
  for (const Result& r : runner.Results())
    std::printf("measure %s wall %.4g cpu %.4g %s\n", r.name.c_str(), r.wall, r.cpu, r.unit);
  return ok ? 0 : 1;
}
