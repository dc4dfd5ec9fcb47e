// vexoplay.exe ends cleanly, run after run: a short clip with sound played
// to its end (and the closing logo after it) through each sound output,
// again and again. A fault while the program ends (the process killed by
// a signal under Wine, or an exception) shows as an exit code other than 0.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "player_driver.h"
#include "support/encoder_fixtures.h"

namespace {

constexpr int kRuns = 30;

class PlayerExit : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { QuietUpdateCheck(); }
  ScratchFolder folder_;
};

TEST_P(PlayerExit, AShortClipEndsWithZeroEveryTime) {
  const std::string clip = folder_.Path("brief.vxo");
  ASSERT_TRUE(MakeToneClip(clip, 0, 1));
  std::vector<std::string> failures;
  for (int run = 0; run < kRuns; ++run) {
    const PlayerResult r = RunPlayer("\"" + clip + "\" " + GetParam());
    if (!r.finished || r.exitCode != 0 || !r.boxes.empty()) {
      char text[160];
      std::snprintf(text, sizeof text, "run %d: %s, exit code %lu (0x%lX), %u boxes", run + 1,
                    r.finished ? "ended" : "killed after the time-out", static_cast<unsigned long>(r.exitCode),
                    static_cast<unsigned long>(r.exitCode), unsigned(r.boxes.size()));
      failures.push_back(text);
    }
  }
  std::string all;
  for (const std::string& f : failures) all += f + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << kRuns << " runs failed:\n" << all;
}

INSTANTIATE_TEST_SUITE_P(PlayerExit, PlayerExit, ::testing::Values("", "/Z"),
                         [](const auto& info) { return std::string(*info.param ? "WaveOut" : "DirectSound"); });

}  // namespace
