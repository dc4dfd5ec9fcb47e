// make_scene_avi: writes frames of a built-in scene and a tone track into
// an AVI file through the media framework's own output files, as the main
// job's input.
//
//   make_scene_avi [--scene NAME] [--size WxH] [--frames N] [--rate R] OUTPUT.avi
//
// The tone is 440 Hz, but 1320 Hz during the first frame (see
// tools/encode_example/scene_sound.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media/output/ogfile.h"
#include "testscene/test_scene.h"
#include "testscene/tool_args.h"
#include "tools/encode_example/scene_sound.h"

namespace {

int32_t ZEL_STDCALL PrintMessage(const char* text, int32_t kind) {
  if ((kind == GFileMessage::Error || kind == GFileMessage::Warning) && text)
    std::fprintf(stderr, "make_scene_avi: %s\n", text);
  return 0;
}

int Usage() {
  std::fprintf(stderr, "usage: make_scene_avi [--scene NAME] [--size WxH] [--frames N] [--rate R] OUTPUT.avi\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  TestScene scene;
  scene.kind = TestSceneKind::Tour;
  uint32_t frames = 60, rate = 15;
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = true;
    if (std::strcmp(a, "--scene") == 0) ok = TestSceneKindFromName(value, &scene.kind), ++i;
    else if (std::strcmp(a, "--size") == 0) ok = ParseSceneSize(value, &scene.width, &scene.height), ++i;
    else if (std::strcmp(a, "--frames") == 0) ok = ParseCount(value, 1, 100000, &frames), ++i;
    else if (std::strcmp(a, "--rate") == 0) ok = ParseCount(value, 1, 120, &rate), ++i;
    else if (a[0] == '-' || output) ok = false;
    else output = a;
    if (!ok) return Usage();
  }
  if (!output) return Usage();

  OGFileHandle* avi = OGFileCreate(nullptr, output, frames, rate, 1, scene.width, scene.height, scene.width,
                                   &PrintMessage, OGFileFlags::Overwrite, 0);
  if (!avi) return 1;
  const uint32_t samples = uint32_t(uint64_t(frames) * kSceneSoundRate / rate);
  const std::vector<int16_t> sound = SceneSound(samples, kSceneSoundRate / rate);
  std::vector<uint32_t> pixels(size_t(scene.width) * scene.height);
  size_t at = 0;
  for (uint32_t k = 0; k < frames; ++k) {
    TestSceneRender(scene, k, pixels.data(), int32_t(scene.width * 4));
    OGFilePut(avi, pixels.data(), nullptr);
    // The output says how much sound is due with each frame.
    const uint32_t due = OGFilePutSoundAmount(avi, kSceneSoundRate, 16, 1) / 2;
    const size_t n = std::min<size_t>(due, sound.size() - at);
    if (n) OGFilePutSound(avi, sound.data() + at, uint32_t(n * 2));
    at += n;
  }
  const bool failed = avi->error != 0;
  const uint64_t size = OGFileClose(avi);
  if (failed || size == 0) {
    std::fprintf(stderr, "make_scene_avi: %s was not written\n", output);
    return 1;
  }
  std::printf("wrote %s: %llu bytes, %u frames of %ux%u at %u frames/s (scene %s), %.2f s of sound\n", output,
              static_cast<unsigned long long>(size), frames, scene.width, scene.height, rate, TestSceneName(scene.kind),
              double(at) / kSceneSoundRate);
  return 0;
}
