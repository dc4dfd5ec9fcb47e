// vexo_quality: the encoder's rate-quality table. Compresses synthetic
// scenes at a ladder of budgets, decodes the planes and prints bits per
// pixel, Σ frame bytes / Σ target bytes and PSNR per plane and overall.
//
//   vexo_quality [options]
//     --scene NAME   one scene, or "all" (the default: every scene but tour)
//     --size WxH     frame size (default 320x240)
//     --frames N     frames per clip (default 30)
//     --key N        a key frame at least every N frames (default 0: the first only)
//     --threads N    encoder threads (default: the processor count)
//     --bpp B        one budget instead of the ladder (repeatable)
//     --scratch FILE the file each clip is written to (default vexo_quality.tmp.vxo)
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testscene/quality.h"
#include "testscene/test_scene.h"
#include "testscene/tool_args.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: vexo_quality [--scene NAME|all] [--size WxH] [--frames N] [--key N]\n"
               "                    [--threads N] [--bpp B]... [--scratch FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<TestSceneKind> kinds;
  TestScene base;
  SceneEncodeSettings settings;
  std::vector<uint32_t> budgets;
  std::string scratch = "vexo_quality.tmp.vxo";
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = value != nullptr;
    TestSceneKind kind;
    uint32_t milli = 0;
    if (!ok) {
    } else if (std::strcmp(a, "--scene") == 0) {
      if (std::strcmp(value, "all") == 0)
        kinds.clear();
      else if ((ok = TestSceneKindFromName(value, &kind)))
        kinds.push_back(kind);
    } else if (std::strcmp(a, "--size") == 0) {
      ok = ParseSceneSize(value, &base.width, &base.height);
    } else if (std::strcmp(a, "--frames") == 0) {
      ok = ParseCount(value, 1, 100000, &settings.frames);
    } else if (std::strcmp(a, "--key") == 0) {
      ok = ParseCount(value, 0, 100000, &settings.keyInterval);
    } else if (std::strcmp(a, "--threads") == 0) {
      ok = ParseCount(value, 1, 32, &settings.threads);
    } else if (std::strcmp(a, "--bpp") == 0) {
      if ((ok = ParseMilli(value, &milli) && milli > 0)) budgets.push_back(milli);
    } else if (std::strcmp(a, "--scratch") == 0) {
      scratch = value;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "vexo_quality: bad argument '%s'\n", a);
      return Usage();
    }
    ++i;
  }
  if (kinds.empty())
    for (uint32_t k = 0; k < kTestSceneKindCount; ++k)
      if (TestSceneKind(k) != TestSceneKind::Tour) kinds.push_back(TestSceneKind(k));
  if (budgets.empty()) budgets.assign(kQualityLadder, kQualityLadder + kQualityLadderSteps);

  for (TestSceneKind kind : kinds) {
    TestScene scene = base;
    scene.kind = kind;
    SceneEncodeSettings s = settings;
    s.flags = TestSceneHasAlpha(kind) ? 1000 : 0;
    std::vector<LadderPoint> points;
    std::string error;
    if (!RunQualityLadder(scene, s, budgets.data(), uint32_t(budgets.size()), scratch, &points, &error)) {
      std::fprintf(stderr, "vexo_quality: %s: %s\n", TestSceneName(kind), error.c_str());
      return 1;
    }
    std::printf("%s\n", FormatLadderTable(scene, points).c_str());
  }
  return 0;
}
