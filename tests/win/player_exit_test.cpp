// vexoplay.exe ends cleanly, run after run: a short clip with sound played
// to its end (and the closing logo after it) through each sound output,
// again and again. A fault while the program ends (the process killed by
// a signal under Wine, or an exception) shows as an exit code other than 0.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "player_driver.h"
#include "support/encoder_fixtures.h"

namespace {

constexpr int kRuns = 30;

class PlayerExit : public ::testing::Test {
 protected:
  void SetUp() override { QuietUpdateCheck(); }
  // Plays the clip kRuns times with these switches; one line per bad run.
  std::string BadRuns(const std::string& switches) {
    const std::string clip = folder_.Path("brief.vxo");
    if (!MakeToneClip(clip, 0, 1)) return "the clip could not be made";
    std::string bad;
    for (int run = 0; run < kRuns; ++run) {
      const PlayerResult r = RunPlayer("\"" + clip + "\" " + switches);
      if (!r.finished || r.exitCode != 0 || !r.boxes.empty()) {
        char text[160];
        std::snprintf(text, sizeof text, "run %d: %s, exit code %lu (0x%lX), %u boxes\n", run + 1,
                      r.finished ? "ended" : "killed after the time-out", static_cast<unsigned long>(r.exitCode),
                      static_cast<unsigned long>(r.exitCode), unsigned(r.boxes.size()));
        bad += text;
      }
    }
    return bad;
  }
  ScratchFolder folder_;
};

// One test per output, so that each gets a test entry (and a Wine slot) of
// its own.
TEST_F(PlayerExit, AShortClipEndsWithZeroEveryTimeThroughDirectSound) {
  EXPECT_EQ(BadRuns(""), "") << "of " << kRuns << " runs";
}

TEST_F(PlayerExit, AShortClipEndsWithZeroEveryTimeThroughWaveOut) {
  EXPECT_EQ(BadRuns("/Z"), "") << "of " << kRuns << " runs";
}

}  // namespace
