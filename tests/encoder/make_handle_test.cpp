// zel-test: threads
#include <algorithm>
// The compression handle: header and option rules, the frame queue and its
// rate control as seen by the plane compressor, the frame layout on disk,
// the rewrite schedule, flushes from another thread and the failure paths.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/cpu_features.h"
#include "base/processor_twins.h"
#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "encoder/encoder_globals.h"
#include "encoder/frame_queue.h"
#include "encoder/make_handle.h"
#include "encoder/make_handle_test_seams.h"
#include "include/vexo_format.h"
#include "include/vexomake.h"
#include "platform/zel_platform.h"
#include "platform/zel_platform_test_seams.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/runtime/runtime_read_back.h"
#include "tests/support/scoped_seam.h"

namespace {

// Drives a compression handle from creation to close and checks what reaches the callback, the
// plane compressor and the disk. A test changes a few of the default arguments, makes a handle in
// a scratch folder and puts generated frames, which wait in a queue until the window is full;
// closing compresses what is left or, on abort, throws the file away. Many tests install a fake
// plane compressor of known output size, so budgets and file offsets can be worked out by hand.
// The fakes, the write limit and the message log belong to the process, so the fixture resets them
// around each test.
struct MakeArgs {
  uint32_t width = 16, height = 16, frames = 3, keyInterval = 0, flags = 0;
  uint32_t rateNum = 25, rateDiv = 1;
  int32_t window = 2;
  std::vector<VexoMakeTrack> tracks;
};

class VexoMakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEncoderMessages();
    target_ = dir_.Path("out.vxo");
  }
  // Runs after a failed assertion as well, so a fake compressor or a write limit does not leak
  // into the next test.
  void TearDown() override {
    RemoveFakePlanes();
    RemoveWriteLimit();
  }
  // Rows are passed as width x 4 bytes, four to a pixel. Without tracks the pointer is null and
  // the count 0, and an empty name stands for the fixture's target. The result may be null, which
  // the refusal tests rely on.
  VexoMakeHandle* Make(const MakeArgs& a, const std::string& name = "") {
    const std::string n = name.empty() ? target_ : name;
    return VexoMake(n.c_str(), int32_t(a.width * 4), a.width, a.height, a.frames, a.keyInterval, a.flags,
                    a.rateNum, a.rateDiv, uint32_t(a.tracks.size()), a.tracks.empty() ? nullptr : a.tracks.data(),
                    a.window, &RecordingCallback);
  }
  // The handle must not be null, because the frame is sized from it. The pixels live until this
  // call returns, while the frame itself may be compressed by a later Put or by the close.
  void Put(VexoMakeHandle* h, uint32_t seed, uint32_t key = 0, uint32_t target = 2000, uint32_t maximum = 1000000) {
    const auto f = TestFrame(h->width, h->height, seed);
    VexoMakePutVideo(h, target, maximum, key, f.data());
  }
  std::string Temp() const { return target_ + ".tmp"; }

  ScratchFolder dir_;
  std::string target_;
};

// ---------------------------------------------------------------- header and options

TEST_F(VexoMakeTest, HeaderAtCreationHasZeroCountsAndAnEmptyIndex) {
  MakeArgs a;
  a.frames = 10;
  // 1103 packs three options in decimal: 1000 for alpha, 100 for grayscale and 3 for the scaling
  // mode.
  a.flags = 1103;
  a.rateNum = 60;
  a.rateDiv = 2;
  VexoMakeHandle* h = Make(a);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(FileExists(Temp()));
  EXPECT_FALSE(FileExists(target_));
  // Brings the header to disk, where the test then reads it from the temporary file while the
  // handle is still open.
  ASSERT_EQ(VexoMakeFlush(h), 1);
  const WrittenVexo v = ReadWrittenVexo(Temp());
  ASSERT_TRUE(v.valid);
  EXPECT_EQ(v.magic, kVexoMagicI);
  EXPECT_EQ(v.framesWritten, 0u);
  EXPECT_EQ(v.largestFrame, 0u);
  EXPECT_EQ(v.framesPlanned, 10u);
  EXPECT_EQ(v.width, 16u);
  EXPECT_EQ(v.rateNum, 30u);
  EXPECT_EQ(v.rateDiv, 1u);
  EXPECT_EQ(v.flags, (3u << 28) | kVexoHeaderGrayscale | kVexoHeaderAlpha);
  EXPECT_EQ(v.tracks, 0u);
  // Ten planned frames have eleven index entries, since one more holds the end of the last frame.
  // The file is therefore 44 + 44 = 88 bytes long.
  EXPECT_EQ(v.bytes.size(), 44u + 4 * 11);
  for (uint32_t e : v.index) EXPECT_EQ(e, 0u);
  VexoMakeClose(h, 1);
}

TEST_F(VexoMakeTest, OptionRules) {
  // 2900 still means alpha and grayscale: a thousands part and a hundreds part above zero switch
  // them on, whatever their size. Rates are stored in lowest terms, so 48/36 becomes 4/3 while
  // 30000/1001 has no common factor and stays.
  struct Case {
    uint32_t flags, rateNum, rateDiv;
    int32_t window;
    uint32_t wantFlags, wantNum, wantDiv, wantWindow;
  } cases[] = {
      {0, 25, 1, 2, 0, 25, 1, 2},
      {1103, 60, 2, 1, (3u << 28) | 0x20000 | 0x100000, 30, 1, 2},
      {100, 30000, 1001, 100, 0x20000, 30000, 1001, 64},
      {1000, 25, 5, -5, 0x100000, 5, 1, 2},
      {6, 48, 36, 64, 6u << 28, 4, 3, 64},
      {7, 1, 1, 17, 7u << 28, 1, 1, 17},
      {2900, 24, 1, 3, 0x100000 | 0x20000, 24, 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    MakeArgs a;
    a.flags = c.flags;
    a.rateNum = c.rateNum;
    a.rateDiv = c.rateDiv;
    a.window = c.window;
    VexoMakeHandle* h = Make(a);
    ASSERT_NE(h, nullptr);
    // The window is brought into 2 to 64 and not refused: 1 and -5 become 2, and 100 becomes 64.
    EXPECT_EQ(h->window, c.wantWindow);
    VexoMakeFlush(h);
    const WrittenVexo v = ReadWrittenVexo(Temp());
    EXPECT_EQ(v.flags, c.wantFlags);
    EXPECT_EQ(v.rateNum, c.wantNum);
    EXPECT_EQ(v.rateDiv, c.wantDiv);
    VexoMakeClose(h, 1);
  }
}

TEST_F(VexoMakeTest, RefusesValuesThatWouldDivideByZeroOrCorruptTheFile) {
  VexoMakeTrack good{7, 22050, 16, 2, 50, 0, nullptr};
  struct Case {
    const char* name;
    MakeArgs args;
    std::string fileName;
    const char* text;  // the message, when the case checks it
  };
  std::vector<Case> cases;
  // Starts from arguments that would be accepted and changes one thing, so a refusal can be traced
  // to that change.
  auto add = [&](const char* name, auto change, std::string fileName = "", const char* text = nullptr) {
    MakeArgs a;
    a.tracks = {good};
    change(a);
    cases.push_back({name, a, fileName, text});
  };
  // The decoder refuses a file whose rate has a zero member.
  add("rate numerator 0", [](MakeArgs& a) { a.rateNum = 0; }, "", "The frame rate is invalid.");
  add("rate divisor 0", [](MakeArgs& a) { a.rateDiv = 0; }, "", "The frame rate is invalid.");
  add("rate 0/0", [](MakeArgs& a) { a.rateNum = a.rateDiv = 0; }, "", "The frame rate is invalid.");
  add("track rate above 65535", [](MakeArgs& a) { a.tracks[0].rate = 65536; });
  add("track rate 0", [](MakeArgs& a) { a.tracks[0].rate = 0; });
  add("3 channels", [](MakeArgs& a) { a.tracks[0].channels = 3; });
  add("0 channels", [](MakeArgs& a) { a.tracks[0].channels = 0; });
  add("12 bits", [](MakeArgs& a) { a.tracks[0].bits = 12; });
  // Modes up to 7 are accepted above, so 8 is the first one outside.
  add("scaling mode 8", [](MakeArgs& a) { a.flags = 8; });
  add("scaling mode 99", [](MakeArgs& a) { a.flags = 1199; });
  add("no frames", [](MakeArgs& a) { a.frames = 0; });
  add("width 0", [](MakeArgs& a) { a.width = 0; });
  add("height 0", [](MakeArgs& a) { a.height = 0; });
  // 70000 x 70000 is 4900000000, more than the 4294967295 that 32 bits can hold.
  add("planes past 32 bits", [](MakeArgs& a) { a.width = 70000; a.height = 70000; });
  // One frame of 8192 x 8192 pixels fits, but 64 of them at a single byte per pixel are already
  // 4294967296, one past the 32-bit range.
  add("window of planes past 32 bits", [](MakeArgs& a) { a.width = 8192; a.height = 8192; a.window = 64; });
  // 0x40000000 entries of four bytes come to exactly 2 to the power 32, even before the extra end
  // entry.
  add("index past 32 bits", [](MakeArgs& a) { a.frames = 0x40000000u; });
  add("name too long", [](MakeArgs&) {}, dir_.Path(std::string(252, 'n')));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetEncoderMessages();
    VexoMakeHandle* h = Make(c.args, c.fileName);
    EXPECT_EQ(h, nullptr);
    // One refusal gives one message, so a caller does not see a second complaint about the same
    // call.
    ASSERT_EQ(EncoderMessages().size(), 1u);
    EXPECT_EQ(EncoderMessages()[0].kind, kVexoMakeMessage);
    if (c.text) {
      EXPECT_EQ(EncoderMessages()[0].text, c.text);
    }
    EXPECT_FALSE(FileExists(Temp()));
    EXPECT_FALSE(FileExists(target_));
    if (h) VexoMakeClose(h, 1);
  }
  // Null tracks with a count, and a null name.
  ResetEncoderMessages();
  EXPECT_EQ(VexoMake(target_.c_str(), 64, 16, 16, 3, 0, 0, 25, 1, 2, nullptr, 2, &RecordingCallback), nullptr);
  EXPECT_EQ(VexoMake(nullptr, 64, 16, 16, 3, 0, 0, 25, 1, 0, nullptr, 2, &RecordingCallback), nullptr);
  EXPECT_EQ(EncoderMessages().size(), 2u);
  // The longest name that still fits its field with ".tmp".
  MakeArgs a;
  // The whole path, folder included, is 251 characters. With the four of the suffix and the
  // closing zero it takes 256 bytes.
  const std::string longest = dir_.Path("") + std::string(251 - dir_.Path("").size(), 'm');
  VexoMakeHandle* h = Make(a, longest);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::string(h->tempName), longest + ".tmp");
  VexoMakeClose(h, 1);
}

TEST_F(VexoMakeTest, TemporaryFileThatCannotBeMadeIsReported) {
  MakeArgs a;
  VexoMakeHandle* h = Make(a, dir_.Path("no-such-folder/out.vxo"));
  EXPECT_EQ(h, nullptr);
  ASSERT_EQ(EncoderMessages().size(), 1u);
  // Searching from position 0 and expecting 0 checks that the message begins with this text; the
  // rest of it is left open.
  EXPECT_EQ(EncoderMessages()[0].text.rfind("Couldn't create temporary file.\n\nSome possible reasons", 0), 0u);
}

TEST_F(VexoMakeTest, BlockThatCannotBeAllocatedIsReportedAndLeavesNothing) {
  // Refuses only the handle's block (the file layer's buffers are smaller).
  MakeArgs a;
  a.width = 256;
  a.height = 256;
  VexoMakeHandle* h;
  {
    // The hook's answer has three meanings: all ones refuses the request, null hands it on to the
    // private heap, and another pointer would be the memory itself. The hooks go away at the end
    // of this scope, before the results are looked at.
    const ScopedSeam hooks(
        MemSetHooksForTest,
        MemHooks{[](uint32_t raw) -> void* { return raw > 1000000 ? reinterpret_cast<void*>(~uintptr_t{0}) : nullptr; },
                 [](void*) {}});
    h = Make(a);
  }
  EXPECT_EQ(h, nullptr);
  EXPECT_TRUE(SawMessage(kVexoMakeMessage, "Out of memory!"));
  EXPECT_FALSE(FileExists(Temp()));
}

// Refuses the n-th allocation of the library and every one after it.
std::atomic<int> gAllocsBeforeRefusal{-1};
void* RefuseFromNth(uint32_t) {
  // Once the counter is 0 it stays there, so later requests fail as well. Started at 2, it lets
  // two requests through and refuses from the third on. The resting value of -1 moves away from 0
  // and refuses nothing.
  if (gAllocsBeforeRefusal.load() == 0) return reinterpret_cast<void*>(~uintptr_t{0});
  --gAllocsBeforeRefusal;
  return nullptr;  // the private heap serves it
}

TEST_F(VexoMakeTest, RefusalAtEveryAllocationIsReportedAndLeavesNothing) {
  // Two tracks, so that one refusal falls between their set-ups.
  MakeArgs a;
  a.tracks.push_back({1, 22050, 16, 2, 50, 0, nullptr});
  a.tracks.push_back({2, 11025, 8, 1, 150, 0, nullptr});
  bool made = false;
  // Moves the refusal one allocation further each time until a handle can be made, which visits
  // the failure points one after another. The bound of 16 ends the loop if creation keeps failing.
  for (int n = 0; n < 16 && !made; ++n) {
    SCOPED_TRACE(n);
    ResetEncoderMessages();
    // Counted before the attempt and compared after it, so a block left behind by a half-finished
    // creation shows up whichever allocation was refused.
    const uint64_t live = MemGetStats().liveBlocks;
    gAllocsBeforeRefusal = n;
    VexoMakeHandle* h;
    {
      // The refusing hook hands out no memory of its own, so no block should come back to the free
      // hook; if one does, the process stops at once.
      const ScopedSeam hooks(MemSetHooksForTest, MemHooks{RefuseFromNth, [](void*) { std::abort(); }});
      h = Make(a);
    }
    if (h) {
      made = true;
      EXPECT_GE(n, 4);  // file buffer, handle, two track encoders at least
      VexoMakeClose(h, 1);
    } else {
      ASSERT_EQ(EncoderMessages().size(), 1u);
      EXPECT_TRUE(EncoderMessages()[0].text == "Out of memory!" ||
                  EncoderMessages()[0].text.rfind("Couldn't create temporary file.", 0) == 0)
          << EncoderMessages()[0].text;
      EXPECT_FALSE(FileExists(Temp()));
    }
    EXPECT_EQ(MemGetStats().liveBlocks, live);
  }
  EXPECT_TRUE(made);
}

TEST_F(VexoMakeTest, ReferenceAndPreviousPlanesStartCleared) {
  // Fill the allocator's memory with a pattern first so that a block that
  // is not cleared would show it.
  std::vector<void*> blocks;
  // All eight blocks are held before any is freed, so the pattern covers eight separate stretches
  // of memory and not one block reused.
  for (int i = 0; i < 8; ++i) {
    void* b = MemAllocAligned(200000);
    std::memset(b, 0xA5, 200000);
    blocks.push_back(b);
  }
  for (void* b : blocks) MemFreeAligned(b);
  MakeArgs a;
  // An odd width and height, together with alpha, make the check cover plane sizes that do not
  // divide evenly.
  a.width = 101;
  a.height = 51;
  a.flags = 1000;
  VexoMakeHandle* h = Make(a);
  ASSERT_NE(h, nullptr);
  for (uint32_t p = 0; p < kPlaneKinds; ++p) {
    for (uint32_t i = 0; i < PlaneBytes(h, p); ++i) {
      ASSERT_EQ(h->previous[p][i], 0) << p;
      ASSERT_EQ(h->reference[p][0][i], 0) << p;
      ASSERT_EQ(h->reference[p][1][i], 0) << p;
    }
  }
  // A first frame that is not a key frame is measured against them.
  InstallFakePlanes({});
  // The window of two holds the first frame back, so it is the second Put that gets it compressed.
  Put(h, 1, 0);
  Put(h, 2, 0);
  ASSERT_EQ(FakePlaneCalls().size(), 1u);
  EXPECT_TRUE(FakePlaneCalls()[0].costsCached);
  VexoMakeClose(h, 1);
}

// ---------------------------------------------------------------- queue and rate control

TEST_F(VexoMakeTest, WindowOfTwoWithThreeFramesWritesNothingThenOneThenTwo) {
  InstallFakePlanes({});
  MakeArgs a;
  a.frames = 3;
  a.window = 2;
  VexoMakeHandle* h = Make(a);
  ASSERT_NE(h, nullptr);
  // The first Put merely fills the queue and the second pushes out one frame. The third is the
  // last planned frame, so nothing more can come and the queue is emptied, which brings the count
  // to three.
  const size_t expected[] = {0, 1, 3};
  for (uint32_t i = 0; i < 3; ++i) {
    Put(h, i, i == 0);
    EXPECT_EQ(FakePlaneCalls().size(), expected[i]) << i;
    EXPECT_EQ(h->framesWritten, expected[i]);
  }
  // After the last planned frame, more frames are ignored.
  Put(h, 9);
  EXPECT_EQ(FakePlaneCalls().size(), 3u);
  EXPECT_EQ(FakePlaneCalls()[1].slot, 0u);
  EXPECT_EQ(FakePlaneCalls()[2].slot, 1u);
  EXPECT_GT(VexoMakeClose(h, 0), 0u);
  EXPECT_EQ(ReadWrittenVexo(target_).framesWritten, 3u);
}

TEST_F(VexoMakeTest, KeyFramesAreForcedByTheInterval) {
  // The interval is counted from the latest key frame, whoever asked for it. A caller's key at 5
  // moves the forced ones to 15 and 25, and one at 3 gives 13 and 23. With no request, frame 1 is
  // not made a key and the first one is frame 10.
  struct Case {
    std::vector<uint32_t> callerKeys;  // 1-based frame numbers
    std::vector<uint32_t> keys;
  } cases[] = {
      {{}, {10, 20, 30}},
      {{5}, {5, 15, 25}},
      {{1}, {1, 11, 21}},
      {{1, 3, 30}, {1, 3, 13, 23, 30}},
  };
  for (const auto& c : cases) {
    InstallFakePlanes({});
    MakeArgs a;
    a.frames = 30;
    a.keyInterval = 10;
    a.window = 4;
    VexoMakeHandle* h = Make(a);
    ASSERT_NE(h, nullptr);
    for (uint32_t f = 1; f <= 30; ++f) {
      bool key = false;
      for (uint32_t k : c.callerKeys) key |= k == f;
      Put(h, f, key);
    }
    ASSERT_GT(VexoMakeClose(h, 0), 0u);
    const WrittenVexo v = ReadWrittenVexo(target_);
    std::vector<uint32_t> keys;
    // The lowest bit of an index entry marks a key frame; the remaining bits are the offset.
    for (uint32_t i = 0; i < v.framesWritten; ++i)
      if (v.index[i] & 1) keys.push_back(i + 1);
    EXPECT_EQ(keys, c.keys);
  }
}

TEST_F(VexoMakeTest, ProgressOfTheLastCallCountsEveryFrame) {
  InstallFakePlanes({});
  MakeArgs a;
  a.frames = 30;
  // The window is larger than the clip, so nothing is compressed until the last planned frame
  // arrives. That one call then reports progress 0 to 29.
  a.window = 64;
  VexoMakeHandle* h = Make(a);
  ASSERT_NE(h, nullptr);
  for (uint32_t f = 0; f < 30; ++f) Put(h, f, f == 0);
  std::vector<int32_t> progress;
  for (const auto& m : EncoderMessages())
    if (m.kind == kVexoMakeProgress && m.text == "Compressing") progress.push_back(m.progress);
  ASSERT_EQ(progress.size(), 30u);
  for (int32_t i = 0; i < 30; ++i) EXPECT_EQ(progress[i], i);
  VexoMakeClose(h, 1);
}

// Each frame reports "Compressing", then every stage of its planes in
// order; the stages of planes a file does not code are left out.
TEST_F(VexoMakeTest, StageTextsOfOneFrameInOrder) {
  // Y and Cr report a high-plane step and Cb has none of its own. The list fixes the order as
  // well: the plane steps come before bandwidth, the merge follows, and encoding is last.
  const std::vector<std::string> colour = {
      "Compressing",          "Compressing Y plane",      "Compressing Cr plane",
      "Compressing Cb plane", "Compressing Y high-plane", "Compressing Cr high-plane",
      "Allocating bandwidth", "Merging multi-resolution planes", "Encoding Y plane",
      "Encoding Cr plane",    "Encoding Cb plane"};
  const std::vector<std::string> gray = {"Compressing",
                                         "Compressing Y plane",
                                         "Compressing Y high-plane",
                                         "Allocating bandwidth",
                                         "Merging multi-resolution planes",
                                         "Encoding Y plane"};
  const std::vector<std::string> alpha = {
      "Compressing",          "Compressing Y plane",          "Compressing Cr plane",
      "Compressing Cb plane", "Compressing alpha plane",      "Compressing Y high-plane",
      "Compressing Cr high-plane", "Compressing alpha high-plane", "Allocating bandwidth",
      "Merging multi-resolution planes", "Encoding Y plane",  "Encoding Cr plane",
      "Encoding Cb plane",    "Encoding alpha plane"};
  const struct {
    const char* name;
    uint32_t flags;
    const std::vector<std::string>& texts;
  } rows[] = {{"colour", 0, colour}, {"grayscale", 100, gray}, {"alpha", 1000, alpha}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ResetEncoderMessages();
    // No fake planes are installed in this test, because the stage texts come from the library's
    // own compressor.
    MakeArgs a;
    a.width = 32;
    a.height = 32;
    a.frames = 2;
    a.flags = row.flags;
    VexoMakeHandle* h = Make(a);
    ASSERT_NE(h, nullptr);
    Put(h, 1, 1);
    // This is the last planned frame, so both frames are compressed here and the close adds no
    // further stages.
    Put(h, 2);
    EXPECT_GT(VexoMakeClose(h, 0), 0u);
    std::vector<std::string> seen;
    for (const auto& m : EncoderMessages())
      if (m.kind == kVexoMakeProgress) seen.push_back(m.text);
    std::vector<std::string> expected = row.texts;
    expected.insert(expected.end(), row.texts.begin(), row.texts.end());  // the second frame
    EXPECT_EQ(seen, expected);
  }
}

TEST_F(VexoMakeTest, SharesFollowTargetsAndTheSurplus) {
  // Identical flat frames cost nothing: the budget is split equally over
  // the window, and what a frame saves goes to the next ones.
  FakePlaneSettings s;
  s.planeBytes = 100;
  InstallFakePlanes(s);
  MakeArgs a;
  a.width = 64;
  a.height = 64;
  a.frames = 6;
  a.window = 4;
  VexoMakeHandle* h = Make(a);
  ASSERT_NE(h, nullptr);
  const std::vector<uint32_t> flat(64 * 64, 0xFF808080u);
  // The budget is first used at the fourth Put, when the window holds 4 x 4000 = 16000 bytes.
  // Since the flat frames weigh the same, the first share is 4000.
  for (int i = 0; i < 6; ++i) VexoMakePutVideo(h, 4000, 1000000, i == 0, flat.data());
  const auto& calls = FakePlaneCalls();
  ASSERT_EQ(calls.size(), 6u);
  // Frame bytes: Y word + 100, Cr 100, Cb 100.
  const int64_t frameBytes = 4 + 300;
  // Frame 1 is a key frame with cost 0 as well (a flat plane has no entropy).
  EXPECT_EQ(calls[0].budget, 16000u / 4);
  // The first frame used 304 of its 4000 bytes, and the 3696 saved are spread over the window:
  // 19696 / 4 = 4924.
  EXPECT_EQ(calls[1].budget, uint32_t((16000 + 4000 - frameBytes) / 4));
  // The last call writes frames 3-6 from one budget; 4 frames stay queued
  // all along, so each share is a quarter of what is left.
  int64_t budget = 16000 + 2 * (4000 - frameBytes);
  // Starts from 16000 + 2 x 3696 = 23392. The shares are 5848, 5772, 5696 and 5620, falling by 76
  // each time because a written frame takes its 304 bytes out of the total.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(calls[2 + k].budget, uint32_t(budget / 4)) << k;
    budget -= frameBytes;
  }
  for (const auto& c : calls) EXPECT_TRUE(c.costsCached);
  VexoMakeClose(h, 1);
}

TEST_F(VexoMakeTest, SurplusIsClampedToTheWindowTargets) {
  struct Case {
    uint32_t planeBytes, target;
    int64_t surplus;
  } cases[] = {
      {4, 100000, 2 * 100000},  // saving far more than the window's targets
      {4000, 10, -2 * 10},      // overspending
  };
  for (const auto& c : cases) {
    FakePlaneSettings s;
    s.planeBytes = c.planeBytes;
    InstallFakePlanes(s);
    MakeArgs a;
    a.width = 64;
    a.height = 64;
    a.frames = 20;
    a.window = 2;
    VexoMakeHandle* h = Make(a);
    ASSERT_NE(h, nullptr);
    // Six puts with a window of two write five frames. In the first case they save close to 500000
    // bytes, which is held at 200000. In the second they overspend by far more than 20, and the
    // debt is held at -20, so one bad stretch cannot starve the frames that follow.
    for (int i = 0; i < 6; ++i) Put(h, i, i == 0, c.target);
    EXPECT_EQ(h->queue.surplus, c.surplus);
    VexoMakeClose(h, 1);
  }
}

TEST_F(VexoMakeTest, SharesHaveTheirLowerAndUpperBounds) {
  // Targets of 0 still get twice the block-type bits; a maximum below that wins.
  struct Case {
    // The maximum has the last word: 3 cuts even the lower bound, and 700 cuts the share that a
    // target of 50000 would give.
    uint32_t target, maximum;
    bool floorWins;
  } cases[] = {{0, 1000000, true}, {0, 3, false}, {50000, 700, false}};
  for (const auto& c : cases) {
    InstallFakePlanes({});
    MakeArgs a;
    a.width = 64;
    a.height = 64;
    a.frames = 3;
    VexoMakeHandle* h = Make(a);
    ASSERT_NE(h, nullptr);
    Put(h, 0, 1, c.target, c.maximum);
    Put(h, 1, 0, c.target, c.maximum);
    ASSERT_EQ(FakePlaneCalls().size(), 1u);
    // A 64 x 64 plane has 8 x 8 = 64 blocks and 4 x 4 = 16 areas, and a 32 x 32 plane has 16
    // blocks and 4 areas. These are the sums handed in here.
    const uint32_t floor = BlockTypeFloor(h->models, 16 + 64, 4 + 16, false, false);
    EXPECT_GT(floor, 0u);
    const uint32_t want = c.floorWins ? floor : c.maximum;
    EXPECT_EQ(FakePlaneCalls()[0].budget, want);
    VexoMakeClose(h, 1);
  }
}

TEST_F(VexoMakeTest, SoundToComeIsTakenFromTheBudget) {
  InstallFakePlanes({});
  MakeArgs a;
  // Long enough that sound is still to come after the first packet's
  // 0.75 s head start.
  a.frames = 100;
  a.window = 4;
  a.tracks = {{3, 44100, 16, 2, 50, 0, nullptr}};
  VexoMakeHandle* h = Make(a);
  ASSERT_NE(h, nullptr);
  const std::vector<uint32_t> flat(16 * 16, 0xFF101010u);
  // Four puts fill the window with 4 x 3000 = 12000 bytes. Sound takes 28224 x 10 / 45 = 6272 of
  // them, and a quarter of the remaining 5728 is 1432.
  for (int i = 0; i < 4; ++i) VexoMakePutVideo(h, 3000, 1000000, i == 0, flat.data());
  ASSERT_EQ(FakePlaneCalls().size(), 1u);
  // 4 frames at 25 fps of 44.1 kHz stereo are 28224 PCM bytes, expected to
  // cost 10/45 of that once coded before any packet was written; that comes
  // out of the window's budget.
  EXPECT_EQ(FakePlaneCalls()[0].budget, (12000u - 28224u * 10 / 45) / 4);
  // Later estimates follow what the packets really cost (silence: little).
  EXPECT_LE(WindowSoundEstimate(h, 4), 28224u * 10 / 45);
  VexoMakeClose(h, 1);
  // Sound above the whole budget: the share is 0, then target / 10.
  h = Make(a);
  ASSERT_NE(h, nullptr);
  // The window is now worth 4000 bytes, less than the 6272 set aside for sound. A tenth of the
  // target, 1000 / 10 = 100, keeps the picture from getting nothing at all.
  for (int i = 0; i < 4; ++i) VexoMakePutVideo(h, 1000, 1000000, i == 0, flat.data());
  // The list of calls runs on across both handles, so the second handle's call is the last entry.
  ASSERT_EQ(FakePlaneCalls().size(), 2u);
  EXPECT_EQ(FakePlaneCalls().back().budget, 100u);
  VexoMakeClose(h, 1);
}

// ---------------------------------------------------------------- files on disk

struct LayoutCase {
  const char* name;
  uint32_t flags;
  uint32_t tracks;
};

TEST_F(VexoMakeTest, FrameLayoutOnDisk) {
  const LayoutCase cases[] = {{"colour", 0, 0}, {"alpha", 1000, 0}, {"grayscale", 100, 0},
                              {"grayscale with alpha", 1100, 0}, {"two tracks", 0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlaneSettings s;
    // A plane of 12 bytes becomes 16 with its size word, and small whole numbers make the offsets
    // below easy to follow.
    s.planeBytes = 12;
    InstallFakePlanes(s);
    MakeArgs a;
    a.flags = c.flags;
    a.frames = 4;
    // The tracks differ in everything the header flags show: the first is 8-bit mono with setting
    // 0, the second 16-bit stereo with setting 150. The expected flags pair the first with the DCT
    // coder and the second with the FFT coder.
    for (uint32_t t = 0; t < c.tracks; ++t) a.tracks.push_back({100 + t, 22050, 8 + 8 * t, 1 + t, 150 * t, 0, nullptr});
    VexoMakeHandle* h = Make(a);
    ASSERT_NE(h, nullptr);
    for (uint32_t f = 0; f < 4; ++f) Put(h, f, f % 2 == 0);
    const uint64_t size = VexoMakeClose(h, 0);
    const WrittenVexo v = ReadWrittenVexo(target_);
    ASSERT_TRUE(v.valid);
    EXPECT_EQ(size, v.bytes.size());
    EXPECT_EQ(v.sizeLess8, v.bytes.size() - 8);
    EXPECT_EQ(v.framesWritten, 4u);
    ASSERT_EQ(v.tracks, c.tracks);
    for (uint32_t t = 0; t < c.tracks; ++t) {
      EXPECT_EQ(v.trackIds[t], 100 + t);
      EXPECT_EQ(v.trackFlags[t], t == 0 ? (22050u | kVexoTrackDct) : (22050u | kVexoTrackFft | kVexoTrack16Bit | kVexoTrackStereo));
    }
    // 1100 has a remainder of 100 after dividing by 1000 and is also at least 1000, so it counts
    // as grayscale and alpha at once.
    const bool gray = c.flags % 1000 >= 100, alpha = c.flags >= 1000;
    uint64_t pos = VexoFirstFrameOffset(c.tracks, 4);
    for (uint32_t f = 0; f < 4; ++f) {
      // Offsets are multiples of four because what precedes a frame is padded to whole words. That
      // leaves the lowest bit free to mark the key frames, here 0 and 2.
      EXPECT_EQ(v.index[f], uint32_t(pos) | (f % 2 == 0 ? 1u : 0u));
      // A track without a source is coded as silence: whole packets, each a
      // size word, a decoded-bytes word and word-padded audio frames.
      for (uint32_t t = 0; t < c.tracks; ++t) {
        // The size word of a sound packet does not count itself, so 4 is added to step over it.
        // The plane size words below do count themselves: 12 bytes of data are stored as 16.
        const uint32_t packet = v.Word(pos);
        EXPECT_EQ(packet % 4, 0u);
        pos += 4 + packet;
      }
      // Within a frame the order is sound, alpha, Y, Cr and Cb. The fake marks a plane's first
      // byte with 0x40 plus the plane's number plus the frame, which makes a swapped plane
      // visible.
      if (alpha) {
        EXPECT_EQ(v.Word(pos), 16u);
        EXPECT_EQ(v.bytes[pos + 4], 0x40 + 3 + f);
        pos += 16;
      }
      EXPECT_EQ(v.Word(pos), 16u);
      EXPECT_EQ(v.bytes[pos + 4], 0x40 + f);
      pos += 16;
      if (!gray) {
        // Cr and Cb follow Y without size words of their own, 12 bytes each, so Cb starts 12 bytes
        // after Cr and the pair takes 24.
        EXPECT_EQ(v.bytes[pos], 0x40 + 1 + f);
        EXPECT_EQ(v.bytes[pos + 12], 0x40 + 2 + f);
        pos += 24;
      }
    }
    EXPECT_EQ(v.index[4], pos);
    EXPECT_EQ(pos, v.bytes.size());
    uint32_t largest = 0;
    // The key bit is masked off on both sides; left in, it would make a frame's size wrong by one.
    for (uint32_t f = 0; f < 4; ++f) largest = std::max(largest, (v.index[f + 1] & ~1u) - (v.index[f] & ~1u));
    EXPECT_EQ(v.largestFrame, largest);
    EXPECT_FALSE(FileExists(Temp()));
  }
}

struct OpenCase {
  const char* name;
  uint32_t flags, tracks, frames, written;
};

TEST_F(VexoMakeTest, FilesOpenWithTheDecoder) {
  const OpenCase cases[] = {
      {"no tracks", 0, 0, 5, 5},
      {"alpha", 1000, 0, 5, 5},
      {"grayscale", 100, 0, 7, 7},
      {"planned 100, stopped after 40", 0, 0, 100, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveFakePlanes();  // the library's own plane compressor
    MakeArgs a;
    a.width = 40;
    a.height = 24;
    a.flags = c.flags;
    a.frames = c.frames;
    a.keyInterval = 3;
    a.window = 3;
    VexoMakeHandle* h = Make(a);
    ASSERT_NE(h, nullptr);
    // With a window of three the last two frames of the stopped clip are still queued after the
    // loop. The close has to write them for the decoder to find all 40.
    for (uint32_t f = 0; f < c.written; ++f) Put(h, f, f == 0);
    ASSERT_GT(VexoMakeClose(h, 0), 0u);
    const WrittenVexo v = ReadWrittenVexo(target_);
    VexoHandle* d = VexoOpen(target_.c_str(), VexoOpenFlags::NoReadThread);
    ASSERT_NE(d, nullptr) << VexoErrorText;
    EXPECT_EQ(d->Frames, c.written);
    EXPECT_EQ(d->FramesPlanned, c.frames);
    EXPECT_EQ(d->NaturalWidth, 40u);
    EXPECT_EQ(d->NaturalHeight, 24u);
    EXPECT_EQ(d->HeaderFlags, v.flags);
    // Runs one past the last frame, so the entry holding the end of the file is compared too.
    for (uint32_t i = 0; i <= c.written; ++i) EXPECT_EQ(d->FrameIndex[i], v.index[i]) << i;
    for (uint32_t i = 0; i < c.written; ++i) EXPECT_EQ((v.index[i] & 1) != 0, i % 3 == 0) << i;
    // Entries for frames that were planned but not supplied stay 0, and the index keeps its full
    // planned length.
    for (uint32_t i = c.written + 1; i <= c.frames; ++i) EXPECT_EQ(v.index[i], 0u);
    VexoClose(d);
  }
}

// ---------------------------------------------------------------- rewrites and flushes

uint32_t gFakeNow = 0;
uint32_t FakeClock() { return gFakeNow; }

TEST_F(VexoMakeTest, HeaderIsRewrittenAfterTheFirstFrameThenBySizeOrTime) {
  gFakeNow = 0;
  // Installed before the handle is made, so the times the handle takes come from the fake clock
  // from the start.
  const ScopedSeam clock(SetEncoderClockForTest, &FakeClock);
  FakePlaneSettings s;
  s.planeBytes = 40000;  // with Cr and Cb about 40000 + 2 x 10000 per frame
  InstallFakePlanes(s);
  MakeArgs a;
  a.width = 256;
  a.height = 256;
  a.frames = 40;
  a.flags = 100;  // grayscale: 40004 bytes per frame
  VexoMakeHandle* h = Make(a);
  ASSERT_NE(h, nullptr);
  // Reads the frame count from the temporary file, not from the handle, and so shows what a reader
  // would find if the program stopped now.
  auto onDisk = [&] { return ReadWrittenVexo(Temp()).framesWritten; };
  Put(h, 0, 1);
  EXPECT_EQ(onDisk(), 0u);
  Put(h, 1);
  EXPECT_EQ(onDisk(), 1u);  // the first frame always triggers a rewrite
  // Next rewrite once the file passes the size at that rewrite + 200000.
  std::vector<uint32_t> seen;
  for (uint32_t f = 2; f <= 8; ++f) {
    Put(h, f);
    seen.push_back(onDisk());
  }
  // Frames 2..7 written by these calls; 6 frames x 40004 = 240024 bytes.
  // The file passes +200000 after frame 6 (5 more frames, 200020 bytes).
  EXPECT_EQ(seen, (std::vector<uint32_t>{1, 1, 1, 1, 6, 6, 6}));
  // Time: 60000 ms after the last rewrite.
  gFakeNow = 59000;
  Put(h, 9);
  EXPECT_EQ(onDisk(), 6u);
  // Size cannot be the reason this time: four frames since the last rewrite are 160016 bytes,
  // below 200000. The clock has moved 61000 ms since then, which is past the limit.
  gFakeNow = 61000;
  Put(h, 10);
  EXPECT_EQ(onDisk(), 10u);
  // And on flush.
  Put(h, 11);
  EXPECT_EQ(onDisk(), 10u);
  EXPECT_EQ(VexoMakeFlush(h), 1);
  EXPECT_EQ(onDisk(), 11u);
  VexoMakeClose(h, 1);
}

TEST_F(VexoMakeTest, CopyTakenAfterAFlushFromAnotherThreadOpensWithTheFramesWritten) {
  InstallFakePlanes({});
  MakeArgs a;
  a.width = 32;
  a.height = 32;
  a.frames = 50;
  a.window = 5;
  VexoMakeHandle* h = Make(a);
  ASSERT_NE(h, nullptr);
  for (uint32_t f = 0; f < 23; ++f) Put(h, f, f == 0);
  const uint32_t written = h->framesWritten;
  // 23 frames were put and a window of five keeps the last four queued, so 19 are in the file.
  ASSERT_EQ(written, 19u);
  int32_t flushed = -1;
  // The thread is joined at once, so this shows that a flush may come from a thread other than the
  // one that puts frames, without the two overlapping.
  std::thread([&] { flushed = VexoMakeFlush(h); }).join();
  ASSERT_EQ(flushed, 1);
  const std::string copy = dir_.Path("copy.vxo");
  WriteWholeFile(copy, ReadWholeFile(Temp()));
  VexoHandle* d = VexoOpen(copy.c_str(), VexoOpenFlags::NoReadThread);
  ASSERT_NE(d, nullptr) << VexoErrorText;
  EXPECT_EQ(d->Frames, written);
  VexoClose(d);
  const WrittenVexo v = ReadWrittenVexo(copy);
  EXPECT_EQ(v.index[written], v.bytes.size());
  VexoMakeClose(h, 1);
}

TEST_F(VexoMakeTest, FlushesOnAnotherThreadNeverTearAFrameAndCloseWritesTheFinalIndex) {
  FakePlaneSettings s;
  s.planeBytes = 1000;
  InstallFakePlanes(s);
  MakeArgs a;
  a.width = 64;
  a.height = 64;
  a.frames = 300;
  a.window = 3;
  VexoMakeHandle* h = Make(a);
  ASSERT_NE(h, nullptr);
  std::atomic<bool> done{false};
  // Adds up the flushes' results, 1 for a success, so a total above zero shows that the other
  // thread really took part.
  std::atomic<int> flushes{0};
  std::thread flusher([&] {
    while (!done) flushes += VexoMakeFlush(h);
  });
  for (uint32_t f = 0; f < 300; ++f) Put(h, f, f % 50 == 0);
  // The flusher has to be stopped and joined before the close, because it would otherwise go on
  // using a handle that has been closed.
  done = true;
  flusher.join();
  EXPECT_GT(flushes.load(), 0);
  ASSERT_GT(VexoMakeClose(h, 0), 0u);
  const WrittenVexo v = ReadWrittenVexo(target_);
  ASSERT_TRUE(v.valid);
  EXPECT_EQ(v.framesWritten, 300u);
  EXPECT_EQ(v.index[300], v.bytes.size());
  // Every frame is whole where the index says: its Y word and marker byte.
  for (uint32_t f = 0; f < 300; ++f) {
    const uint32_t at = v.index[f] & ~1u;
    ASSERT_EQ(v.Word(at), 1004u) << f;
    // The marker is a byte and wraps: frame 192 gives 0x40 + 192 = 256, stored as 0.
    ASSERT_EQ(v.bytes[at + 4], uint8_t(0x40 + f)) << f;
    // The Y plane takes 1004 bytes with its word, and Cr and Cb add 1000 each. The distance to the
    // next entry must be exactly that, with nothing left between frames.
    ASSERT_EQ((v.index[f + 1] & ~1u) - at, 1004u + 2000u) << f;
  }
}

// ---------------------------------------------------------------- close, abort, failures

TEST_F(VexoMakeTest, CloseRenamesOverTheTargetAndAbortLeavesNothing) {
  const std::vector<uint8_t> old = {1, 2, 3, 4, 5};
  WriteWholeFile(target_, old);
  InstallFakePlanes({});
  MakeArgs a;
  a.frames = 4;
  VexoMakeHandle* h = Make(a);
  ASSERT_NE(h, nullptr);
  Put(h, 0, 1);
  Put(h, 1);
  Put(h, 2);
  EXPECT_GT(VexoMakeClose(h, 1), 0u);  // the size the abandoned file had
  EXPECT_EQ(ReadWholeFile(target_), old);
  EXPECT_FALSE(FileExists(Temp()));

  h = Make(a);
  ASSERT_NE(h, nullptr);
  Put(h, 0, 1);
  Put(h, 1);
  const uint64_t size = VexoMakeClose(h, 0);  // writes the frames still queued
  EXPECT_FALSE(FileExists(Temp()));
  const WrittenVexo v = ReadWrittenVexo(target_);
  EXPECT_EQ(v.bytes.size(), size);
  EXPECT_EQ(v.framesWritten, 2u);
  EXPECT_EQ(v.framesPlanned, 4u);
  // Closing a null handle is allowed and gives size 0.
  EXPECT_EQ(VexoMakeClose(nullptr, 0), 0u);
}

// The target as it stood just before and just after the temporary file's
// move, and moves that fail.
struct ReplaceWatch {
  // Kept in a function-local static because the watch is a plain function without an object to
  // store its findings in. It lasts for the whole process, so a test has to clear it first.
  static std::vector<std::vector<uint8_t>>& Targets() {
    static std::vector<std::vector<uint8_t>> targets;
    return targets;
  }
  static bool fail;
  // Called on both sides of the move. The temporary file must exist before it and be gone after
  // it, and the target is recorded both times. Returning false makes the move fail.
  static bool See(PlatReplaceStep step, const char* from, const char* to) {
    Targets().push_back(ReadWholeFile(to));
    EXPECT_EQ(FileExists(from), step == PlatReplaceStep::Before);
    return !fail;
  }
};
bool ReplaceWatch::fail = false;

TEST_F(VexoMakeTest, CloseMovesTheNewFileOverTheOldInOneStep) {
  const ScopedSeam watch(PlatSetReplaceWatchForTest, &ReplaceWatch::See);
  InstallFakePlanes({});
  MakeArgs a;
  a.frames = 2;
  const std::vector<uint8_t> old = {1, 2, 3, 4, 5};
  WriteWholeFile(target_, old);
  ReplaceWatch::Targets().clear();
  ReplaceWatch::fail = false;
  VexoMakeHandle* h = Make(a);
  ASSERT_NE(h, nullptr);
  Put(h, 0, 1);
  Put(h, 1);
  ASSERT_GT(VexoMakeClose(h, 0), 0u);
  // Two entries mean one move: one look before it and one after.
  ASSERT_EQ(ReplaceWatch::Targets().size(), 2u);
  EXPECT_EQ(ReplaceWatch::Targets()[0], old);  // never without a target
  EXPECT_EQ(ReplaceWatch::Targets()[1], ReadWholeFile(target_));
  EXPECT_EQ(ReadWrittenVexo(target_).framesWritten, 2u);
  EXPECT_FALSE(FileExists(Temp()));

  // A move that fails keeps the old target and says so.
  WriteWholeFile(target_, old);
  ReplaceWatch::fail = true;
  h = Make(a);
  ASSERT_NE(h, nullptr);
  Put(h, 0, 1);
  Put(h, 1);
  // The compression itself succeeded, so a size is still returned. The failed move is reported by
  // the message and not by the return value.
  EXPECT_GT(VexoMakeClose(h, 0), 0u);
  ReplaceWatch::fail = false;
  EXPECT_TRUE(SawMessage(kVexoMakeMessage, "Vexo couldn't rename the temporary file."));
  EXPECT_EQ(ReadWholeFile(target_), old);
}

// A folder in the target's place, or a file without write permission
// (kept also when the process runs as root).
TEST_F(VexoMakeTest, ATargetThatCannotBeReplacedLeavesTheFileUnderItsTemporaryName) {
  namespace fs = std::filesystem;
  const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  const std::vector<uint8_t> old = {1, 2, 3};
  for (const bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "a folder" : "a write-protected file");
    ResetEncoderMessages();
    InstallFakePlanes({});
    if (folder) {
      ASSERT_TRUE(fs::create_directory(target_));
    } else {
      WriteWholeFile(target_, old);
      fs::permissions(target_, write, fs::perm_options::remove);
    }
    MakeArgs a;
    a.frames = 1;
    VexoMakeHandle* h = Make(a);
    ASSERT_NE(h, nullptr);
    // One frame is planned, so this Put also completes the clip and the close has just the
    // replacing left to do.
    Put(h, 0, 1);
    EXPECT_GT(VexoMakeClose(h, 0), 0u);
    EXPECT_TRUE(SawMessage(kVexoMakeMessage, "Vexo couldn't overwrite, '" + target_ +
                                                 "', so the new Vexo file is called: '" + Temp() + "'."));
    EXPECT_EQ(ReadWrittenVexo(Temp()).framesWritten, 1u);
    if (!folder) {
      EXPECT_EQ(ReadWholeFile(target_), old);
      // Write permission is given back first, because some platforms refuse to delete a read-only
      // file.
      fs::permissions(target_, write, fs::perm_options::add);
    }
    fs::remove(Temp());
    fs::remove(target_);
  }
}

TEST_F(VexoMakeTest, StopFromTheCallbackKeepsTheFramesWrittenBefore) {
  InstallFakePlanes({});
  SetEncoderStopAfter(4);  // the fifth progress call answers stop
  MakeArgs a;
  a.frames = 20;
  VexoMakeHandle* h = Make(a);
  ASSERT_NE(h, nullptr);
  for (uint32_t f = 0; f < 20; ++f) Put(h, f, f == 0);
  // The fake stages report no progress of their own, so one call belongs to one frame. The frame
  // during which the answer was stop is still finished and counted, and the puts after it have no
  // effect.
  EXPECT_EQ(FakePlaneCalls().size(), 5u);
  EXPECT_EQ(h->framesWritten, 5u);
  ASSERT_GT(VexoMakeClose(h, 0), 0u);
  EXPECT_EQ(FakePlaneCalls().size(), 5u);  // close compresses no more
  EXPECT_EQ(ReadWrittenVexo(target_).framesWritten, 5u);
}

TEST_F(VexoMakeTest, OutOfMemoryWhileCompressingFailsWithAMessage) {
  const std::vector<uint8_t> old = {9, 9, 9, 9};
  WriteWholeFile(target_, old);
  FakePlaneSettings s;
  s.failOnCall = 2;
  InstallFakePlanes(s);
  MakeArgs a;
  a.frames = 10;
  VexoMakeHandle* h = Make(a);
  ASSERT_NE(h, nullptr);
  for (uint32_t f = 0; f < 10; ++f) Put(h, f, f == 0);
  // The fake counts its calls from 0, so failing on call 2 hits the third frame. Two frames were
  // written before it, and the failed third call is recorded as well.
  EXPECT_EQ(h->failure, 1u);
  EXPECT_EQ(h->framesWritten, 2u);
  EXPECT_EQ(h->queue.queued, 2u);  // the window did not move
  EXPECT_EQ(FakePlaneCalls().size(), 3u);  // nothing more after the failure
  EXPECT_TRUE(SawMessage(kVexoMakeMessage, "Out of memory!"));
  // A failed compression returns 0 and removes its temporary file, although two frames had been
  // written. The existing target is left alone.
  EXPECT_EQ(VexoMakeClose(h, 0), 0u);
  EXPECT_FALSE(FileExists(Temp()));
  EXPECT_EQ(ReadWholeFile(target_), old);
}

TEST_F(VexoMakeTest, ShortWritesFailTheCompressionAndKeepTheTarget) {
  // A limit inside the frames (found after a frame or at a rewrite), and
  // one reached only at the final flush of the close.
  struct Case {
    const char* name;
    uint64_t limit;
    bool limitBeforeClose;
  } cases[] = {{"during frames", 150000, false}, {"at the final flush", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetEncoderMessages();
    const std::vector<uint8_t> old = {7, 7, 7};
    WriteWholeFile(target_, old);
    FakePlaneSettings s;
    s.planeBytes = 20000;
    InstallFakePlanes(s);
    // A frame takes 20004 bytes, so seven fit below the limit of 150000 and the eighth goes past
    // it.
    if (!c.limitBeforeClose) InstallWriteLimit(c.limit);
    MakeArgs a;
    a.width = 256;
    a.height = 256;
    a.frames = 20;
    a.flags = 100;
    VexoMakeHandle* h = Make(a);
    ASSERT_NE(h, nullptr);
    // The second case supplies 4 of 20 planned frames, so the handle is still healthy with one
    // frame queued when the limit arrives.
    for (uint32_t f = 0; f < (c.limitBeforeClose ? 4u : 20u); ++f) Put(h, f, f == 0);
    if (c.limitBeforeClose) {
      EXPECT_EQ(h->failure, 0u);
      InstallWriteLimit(0);  // everything still in the buffer falls short
    }
    EXPECT_EQ(VexoMakeClose(h, 0), 0u);
    RemoveWriteLimit();
    EXPECT_TRUE(SawMessage(kVexoMakeMessage, kVexoWriteFailed));
    EXPECT_FALSE(FileExists(Temp()));
    EXPECT_EQ(ReadWholeFile(target_), old);
  }
}

TEST_F(VexoMakeTest, FlushReportsAShortWrite) {
  InstallFakePlanes({});
  MakeArgs a;
  a.frames = 10;
  VexoMakeHandle* h = Make(a);
  ASSERT_NE(h, nullptr);
  Put(h, 0, 1);
  InstallWriteLimit(0);
  EXPECT_EQ(VexoMakeFlush(h), 0);
  RemoveWriteLimit();
  // The limit is gone again, yet the close still fails: a short write is remembered, since the
  // file may have a gap in it.
  EXPECT_EQ(VexoMakeClose(h, 0), 0u);
  EXPECT_FALSE(FileExists(target_));
}

TEST_F(VexoMakeTest, StopsBeforeTheFilePassesWhatOffsetsCanAddress) {
  FakePlaneSettings s;
  s.planeBytes = 1000;
  InstallFakePlanes(s);
  MakeArgs a;
  a.frames = 20;
  a.flags = 100;
  VexoMakeHandle* h = Make(a);
  ASSERT_NE(h, nullptr);
  // Room for exactly three frames of 1004 bytes after the index.
  h->offsetLimit = VexoFirstFrameOffset(0, 20) + 3 * 1004;
  for (uint32_t f = 0; f < 20; ++f) Put(h, f, f == 0);
  EXPECT_EQ(h->framesWritten, 3u);
  EXPECT_TRUE(SawMessage(kVexoMakeMessage, kVexoOffsetLimit));
  // Reaching the limit is not a failure. The close succeeds and leaves a valid file with the
  // frames that fit.
  ASSERT_GT(VexoMakeClose(h, 0), 0u);
  const WrittenVexo v = ReadWrittenVexo(target_);
  EXPECT_EQ(v.framesWritten, 3u);
  EXPECT_EQ(v.index[3], v.bytes.size());
  EXPECT_EQ(v.index[4], 0u);
}

TEST_F(VexoMakeTest, NullFramesAreLeftOutWithAMessage) {
  InstallFakePlanes({});
  MakeArgs a;
  VexoMakeHandle* h = Make(a);
  ASSERT_NE(h, nullptr);
  VexoMakePutVideo(h, 100, 1000, 1, nullptr);
  EXPECT_EQ(h->queue.queued, 0u);
  // The single message belongs to the missing pixels. The call below with a null handle has
  // nowhere to send one and must simply return.
  EXPECT_EQ(EncoderMessages().size(), 1u);
  VexoMakePutVideo(nullptr, 100, 1000, 1, nullptr);
  VexoMakeClose(h, 1);
}

// ---------------------------------------------------------------- process-wide settings

TEST(VexoMakeSettings, MaxCPUsOnlyChangesWithinOneTo32) {
  // 0 lies outside the allowed range and changes nothing, so it serves to read the current limit.
  // The call returns the limit that held before it, which is why each new value appears one line
  // later.
  const uint32_t start = VexoMakeSetMaxCPUs(0);
  EXPECT_GE(start, 1u);
  EXPECT_LE(start, 32u);
  EXPECT_EQ(VexoMakeSetMaxCPUs(33), start);
  EXPECT_EQ(VexoMakeSetMaxCPUs(5), start);
  EXPECT_EQ(VexoMakeSetMaxCPUs(32), 5u);
  EXPECT_EQ(VexoMakeSetMaxCPUs(0), 32u);
  EXPECT_EQ(VexoMakeSetMaxCPUs(start), 32u);
}

TEST(VexoMakeSettings, PlatformFeaturesAreOnlyChangedWithinTheDetectedOnes) {
  // With nothing to set and nothing to clear, the call just reports the current features.
  const uint32_t before = VexoControlPlatformFeatures(0, 0);
  EXPECT_NE(before & 0x80000000u, 0u);  // probed
  const uint32_t detected = PlatformFeaturesDetected;
  // The second argument clears bits and the first sets them, both cut down to what was detected.
  // Unlike the CPU limit, the value returned is the new one.
  EXPECT_EQ(VexoControlPlatformFeatures(0, 0xF), before & ~(0xFu & detected));
  EXPECT_EQ(VexoControlPlatformFeatures(0xFFFF, 0), (before & ~(0xFu & detected)) | (0xFFFFu & detected));
  // The features hold for the whole process, so the former set is put back for the tests that
  // follow.
  InitPlatformTwins(before);
}

TEST(VexoMakeSettings, TwoCompressionsOnTwoThreadsDoNotDisturbEachOther) {
  ScratchFolder dir;
  auto run = [&](const std::string& name, uint32_t frames, uint64_t* size) {
    VexoMakeHandle* h = VexoMake(name.c_str(), 48 * 4, 48, 40, frames, 5, 0, 25, 1, 0, nullptr, 4, nullptr);
    if (!h) return;
    for (uint32_t f = 0; f < frames; ++f) {
      const auto px = TestFrame(48, 40, f);
      VexoMakePutVideo(h, 500, 5000, f == 0, px.data());
      // Changes the process-wide CPU limit in the middle of the clip, to 1, 4, 3 and 2 at frames
      // 0, 7, 14 and 21, while the other threads are compressing.
      if (f % 7 == 0) VexoMakeSetMaxCPUs(1 + f % 4);
    }
    *size = VexoMakeClose(h, 0);
  };
  // Each thread has its own file name and its own element here, so the test itself shares nothing
  // between them. An element stays 0 if its handle could not be made.
  uint64_t sizes[4] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back(run, dir.Path("t" + std::to_string(i) + ".vxo"), 30 + i * 10, &sizes[i]);
  for (auto& t : threads) t.join();
  for (int i = 0; i < 4; ++i) {
    const WrittenVexo v = ReadWrittenVexo(dir.Path("t" + std::to_string(i) + ".vxo"));
    ASSERT_TRUE(v.valid) << i;
    EXPECT_EQ(v.framesWritten, 30u + i * 10);
    EXPECT_EQ(v.bytes.size(), sizes[i]);
    EXPECT_EQ(v.index[v.framesWritten], v.bytes.size());
  }
}

}  // namespace
