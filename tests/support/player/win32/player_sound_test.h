// The base of the player tests that record what the player sounds on the
// test sink: skipped where no sink can be recorded, with the update check
// kept quiet and a scratch folder for the clips.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/encoder/sound_fixtures.h"
#include "tests/support/player/win32/player_driver.h"
#include "tests/support/scratch_folder.h"

template <class Param>
class PlayerSoundTest : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    const std::string why = SinkRecordingSkipReason(false);
    if (!why.empty()) GTEST_SKIP() << why;
    QuietUpdateCheck();
  }
  ScratchFolder folder_;
};
