// zel-test: programs
// vexoplay.exe ends cleanly, run after run: a short clip with sound played
// to its end (and the closing logo after it) through each sound output,
// again and again. A fault while the program ends (the process killed by
// a signal under Wine, or an exception) shows as an exit code other than 0.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/player/win32/player_driver.h"

namespace {

constexpr int kRuns = 30;
// Plays run a few at a time (each its own process, window and clip): the
// ends of several players at once load the machine as a user's busy
// desktop does, and the runs take a third of the time.
constexpr int kAtOnce = 3;

class PlayerExit : public ::testing::Test {
 protected:
  void SetUp() override { QuietUpdateCheck(); }
  // Plays the clip kRuns times with these switches; one line per bad run.
  std::string BadRuns(const std::string& switches) {
    std::vector<std::string> clips;
    for (int c = 0; c < kAtOnce; ++c) {
      clips.push_back(folder_.Path("brief" + std::to_string(c) + ".vxo"));
      if (!MakeToneClip(clips.back(), 0, 1)) return "the clip could not be made";
    }
    std::atomic<int> next{0};
    std::mutex lock;
    std::string bad;
    auto player = [&](const std::string& clip) {
      for (int run = next++; run < kRuns; run = next++) {
        const PlayerResult r = RunPlayer("\"" + clip + "\" " + switches);
        if (!r.finished || r.exitCode != 0 || !r.boxes.empty()) {
          char text[512];
          std::snprintf(text, sizeof text, "run %d: %s, exit code %lu (0x%lX), %u boxes\n", run + 1,
                        r.outcomeText.c_str(), static_cast<unsigned long>(r.exitCode),
                        static_cast<unsigned long>(r.exitCode), unsigned(r.boxes.size()));
          std::lock_guard<std::mutex> hold(lock);
          bad += text;
        }
      }
    };
    std::vector<std::thread> players;
    for (const std::string& clip : clips) players.emplace_back(player, clip);
    for (std::thread& t : players) t.join();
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
