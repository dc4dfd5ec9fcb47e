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
//     --gray         grayscale files (no chroma planes)
//     --scratch FILE the file each clip is written to (default vexo_quality.tmp.vxo)
//     --baseline FILE also write the points as baseline lines to FILE
//     --append       add the baseline lines to FILE instead of starting it anew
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
               "                    [--threads N] [--bpp B]... [--gray] [--scratch FILE]\n"
               "                    [--baseline FILE [--append]]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<TestSceneKind> kinds;
  TestScene base;
  SceneEncodeSettings settings;
  std::vector<uint32_t> budgets;
  std::string scratch = "vexo_quality.tmp.vxo";
  std::string baselinePath;
  bool append = false, gray = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--gray") == 0 || std::strcmp(a, "--append") == 0) {
      (a[2] == 'g' ? gray : append) = true;
      continue;
    }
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
    } else if (std::strcmp(a, "--baseline") == 0) {
      baselinePath = value;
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
  if (append && baselinePath.empty()) {
    std::fprintf(stderr, "vexo_quality: --append needs --baseline FILE\n");
    return Usage();
  }
  // The baseline is collected first and written whole at the end, so a
  // failed run leaves no half-written file.
  std::string baseline;

  for (TestSceneKind kind : kinds) {
    TestScene scene = base;
    scene.kind = kind;
    SceneEncodeSettings s = settings;
    s.flags = (TestSceneHasAlpha(kind) ? 1000 : 0) + (gray ? 100 : 0);
    std::vector<LadderPoint> points;
    std::string error;
    if (!RunQualityLadder(scene, s, budgets.data(), uint32_t(budgets.size()), scratch, &points, &error)) {
      std::fprintf(stderr, "vexo_quality: %s: %s\n", TestSceneName(kind), error.c_str());
      return 1;
    }
    std::printf("%s\n", FormatLadderTable(scene, points).c_str());
    for (const LadderPoint& p : points) baseline += FormatBaselineLine(MakeBaselineEntry(scene, s, p));
  }
  if (!baselinePath.empty()) {
    FILE* f = std::fopen(baselinePath.c_str(), append ? "ab" : "wb");
    if (!f) {
      std::fprintf(stderr, "vexo_quality: cannot write %s\n", baselinePath.c_str());
      return 1;
    }
    if (!append) baseline = kBaselineHeader + baseline;
    const bool written = std::fwrite(baseline.data(), 1, baseline.size(), f) == baseline.size();
    if (std::fclose(f) != 0 || !written) {
      std::fprintf(stderr, "vexo_quality: writing %s failed\n", baselinePath.c_str());
      return 1;
    }
  }
  return 0;
}
