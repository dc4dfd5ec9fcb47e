// What the sound input tests share: the error messages the input reports
// through its callback, and a fixture that opens with that callback, gives
// each test a scratch folder and checks that no memory block outlives it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "media/input/gfile.h"
#include "media/sound/sfile.h"
#include "tests/support/scratch_folder.h"

// The errors reported since the fixture's SetUp, in order.
inline std::vector<std::string>& SFileErrors() {
  static std::vector<std::string> errors;
  return errors;
}
inline int32_t ZEL_STDCALL RecordSFileError(const char* text, int32_t kind) {
  if (kind == GFileMessage::Error) SFileErrors().push_back(text);
  return 0;
}

// What the input gives from where it stands to its end, read `piece`
// bytes at a time.
inline std::vector<uint8_t> ReadAll(SFileHandle* h, uint32_t piece) {
  std::vector<uint8_t> out, buffer(piece);
  while (uint32_t n = SFileGet(h, buffer.data(), piece)) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  return out;
}

class SFileFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SFileErrors().clear();
    live_ = MemGetStats().liveBlocks;
  }
  void TearDown() override { EXPECT_EQ(MemGetStats().liveBlocks, live_) << "blocks leaked"; }
  static SFileHandle* Open(const std::string& name, uint32_t track = 0, int32_t start = 0, int32_t end = 0,
                           uint32_t rate = 0, uint32_t bits = 0, uint32_t channels = 0) {
    return SFileOpen(name.c_str(), rate, bits, channels, start, end, track, 0, 0, 0, &RecordSFileError);
  }
  ScratchFolder folder_;
  uint64_t live_ = 0;
};
