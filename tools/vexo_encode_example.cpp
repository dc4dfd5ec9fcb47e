// vexo_encode_example: compresses frames of a built-in synthetic scene into
// a Vexo file through the vexomake interface, as a caller of the library
// writes it, then decodes the file's planes and reports size and quality.
//
//   vexo_encode_example [options] OUTPUT.vxo
//     --scene NAME   pan, sprites, zoom, fadecut, flattext, noise, gradient,
//                    alphaclip or tour (the default)
//     --size WxH     frame size (default 320x240)
//     --frames N     frame count (default 90)
//     --bpp B        target bits per pixel of each frame (default 1)
//     --key N        a key frame at least every N frames (default 30; 0 none)
//     --threads N    encoder threads (default: the processor count)
//     --gray         grayscale file (no chroma planes)
//     --alpha        with an alpha plane
//     --help         this text
//
// Progress (frame, frames per second, time left) goes to stderr about
// once a second, on one line that is rewritten when stderr is a terminal.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "encoder/vexomake.h"
#include "testscene/quality.h"
#include "testscene/test_scene.h"
#include "testscene/tool_args.h"

namespace {

std::string SceneNames() {
  std::string names;
  for (uint32_t k = 0; k < kTestSceneKindCount; ++k) {
    if (k) names += ", ";
    names += TestSceneName(TestSceneKind(k));
  }
  return names;
}

int Usage(FILE* to, int code) {
  std::fprintf(to,
               "usage: vexo_encode_example [--scene NAME] [--size WxH] [--frames N] [--bpp B]\n"
               "                           [--key N] [--threads N] [--gray] [--alpha] OUTPUT.vxo\n"
               "  scenes: %s (default tour)\n",
               SceneNames().c_str());
  return code;
}

// The encoder reports each frame it starts through the callback (kind 1,
// "Compressing", with the frame number in the handle's progress field).
struct ProgressLine {
  using Clock = std::chrono::steady_clock;
  Clock::time_point start = Clock::now(), last = start;
  uint32_t frames = 0;
  bool terminal = isatty(2) != 0;
  bool shown = false;

  void Frame(uint32_t done) {
    const auto now = Clock::now();
    if (now - last < std::chrono::seconds(1)) return;
    last = now;
    const double seconds = std::chrono::duration<double>(now - start).count();
    const double rate = done / seconds;
    const double left = rate > 0 ? (frames - done) / rate : 0;
    std::fprintf(stderr, "%sframe %u of %u, %.1f frames/s, %.0f s left%s", terminal ? "\r" : "", done, frames, rate,
                 left, terminal ? "   " : "\n");
    shown = true;
  }
  void Done() {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::fprintf(stderr, "%s%u frames in %.1f s, %.1f frames/s\n", terminal && shown ? "\r" : "", frames, seconds,
                 seconds > 0 ? frames / seconds : 0.0);
  }
};
ProgressLine gProgress;

int ZEL_STDCALL EncoderCallback(int kind, VexoMakeHandle* h, const char* text) {
  if (kind == kVexoMakeMessage) std::fprintf(stderr, "vexomake: %s\n", text ? text : "");
  if (kind == kVexoMakeProgress && text && std::strcmp(text, "Compressing") == 0 && VexoMakePublicOf(h)->progress >= 0)
    gProgress.Frame(uint32_t(VexoMakePublicOf(h)->progress));
  return 0;  // never asks to stop
}

// The encoder's own message lists the usual reasons; the system's answer
// for the temporary file tells the real one.
std::string WhyNotWritable(const char* output) {
  const std::filesystem::path folder = std::filesystem::path(output).parent_path();
  std::error_code error;
  if (!folder.empty() && !std::filesystem::is_directory(folder, error))
    return "the folder '" + folder.string() + "' does not exist";
  const std::string temporary = std::string(output) + ".tmp";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return "cannot write '" + temporary + "': " + std::strerror(errno);
  std::fclose(f);
  std::remove(temporary.c_str());
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  TestScene scene;
  scene.kind = TestSceneKind::Tour;
  uint32_t frames = 90, milliBpp = 1000, keyInterval = 30, threads = 0, flags = 0;
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = true;
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      return Usage(stdout, 0);
    } else if (std::strcmp(a, "--scene") == 0) {
      ok = TestSceneKindFromName(value, &scene.kind), ++i;
      if (!ok) {
        std::fprintf(stderr, "vexo_encode_example: unknown scene '%s'; the scenes are %s\n", value ? value : "",
                     SceneNames().c_str());
        return 2;
      }
    } else if (std::strcmp(a, "--size") == 0) {
      ok = ParseSceneSize(value, &scene.width, &scene.height), ++i;
    } else if (std::strcmp(a, "--frames") == 0) {
      ok = ParseCount(value, 1, 1000000, &frames), ++i;
    } else if (std::strcmp(a, "--bpp") == 0) {
      ok = ParseMilli(value, &milliBpp) && milliBpp > 0, ++i;
    } else if (std::strcmp(a, "--key") == 0) {
      ok = ParseCount(value, 0, 1000000, &keyInterval), ++i;
    } else if (std::strcmp(a, "--threads") == 0) {
      ok = ParseCount(value, 1, 32, &threads), ++i;
    } else if (std::strcmp(a, "--gray") == 0) {
      flags += 100;
    } else if (std::strcmp(a, "--alpha") == 0) {
      flags += 1000;
    } else if (a[0] == '-' || output) {
      ok = false;
    } else {
      output = a;
    }
    if (!ok) {
      std::fprintf(stderr, "vexo_encode_example: bad argument '%s'%s%s\n", a, value && a[0] == '-' ? " " : "",
                   value && a[0] == '-' ? value : "");
      return Usage(stderr, 2);
    }
  }
  if (!output) return Usage(stderr, 2);
  const std::string notWritable = WhyNotWritable(output);
  if (!notWritable.empty()) {
    std::fprintf(stderr, "vexo_encode_example: %s\n", notWritable.c_str());
    return 1;
  }

  // One frame buffer, rows 4 x width bytes apart, top row first.
  const int32_t pitch = int32_t(scene.width * 4);
  std::vector<uint32_t> pixels(size_t(scene.width) * scene.height);
  const uint32_t target = QualityTargetBytes(scene.width, scene.height, milliBpp);
  const uint32_t maximum = uint32_t(std::min<uint64_t>(uint64_t{target} * 4, 0x7FFFFFFF));

  if (threads) VexoMakeSetMaxCPUs(threads);
  VexoMakeHandle* h = VexoMake(output, pitch, scene.width, scene.height, frames, keyInterval, flags, 30, 1, 0, nullptr,
                               8, &EncoderCallback);
  if (!h) return 1;  // the callback has said why
  gProgress.frames = frames;
  for (uint32_t k = 0; k < frames; ++k) {
    TestSceneRender(scene, k, pixels.data(), pitch);
    // The first frame must be a key frame; the encoder does not force it.
    VexoMakePutVideo(h, target, maximum, k == 0 ? 1 : 0, pixels.data());
  }
  const bool failed = VexoMakePublicOf(h)->failure != 0;
  const uint64_t size = VexoMakeClose(h, 0);
  gProgress.Done();
  if (failed || size == 0) {
    std::fprintf(stderr, "vexo_encode_example: %s was not written\n", output);
    return 1;
  }

  std::printf("wrote %s: %" PRIu64 " bytes, %u frames of %ux%u (scene %s)\n", output, size, frames, scene.width,
              scene.height, TestSceneName(scene.kind));

  QualityReport q;
  std::string error;
  if (!MeasureSceneQuality(output, scene, &q, &error)) {
    std::fprintf(stderr, "vexo_encode_example: %s\n", error.c_str());
    return 1;
  }
  std::printf("frames decoded  %u (%u with faults)\n", q.frames, q.damagedFrames);
  std::printf("bits per pixel  %.3f (target %.3f), frame bytes / targets %.3f\n", q.BitsPerPixel(),
              milliBpp / 1000.0, double(q.frameBytes) / (double(target) * frames));
  std::printf("PSNR            ");
  for (uint32_t k = 0; k < kQualityPlanes; ++k)
    if (q.planePresent[k]) std::printf("%s %.2f dB  ", QualityPlaneName(k), q.planes[k].Psnr());
  std::printf("overall %.2f dB\n", q.overall.Psnr());
  return 0;
}
