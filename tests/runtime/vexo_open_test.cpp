// zel-test: threads
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "runtime/sound_track_feed.h"
#include "runtime/sound_track_output_test_seams.h"
#include "runtime/vexo_handle.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/vexo_test_native.h"
#include "tests/support/vexo_test_writer.h"

namespace F = VexoOpenFlags;

namespace {

// The expected texts are compared with VexoErrorText character by character, so a change of
// wording in the runtime has to be repeated here.
constexpr char kNotVexo[] = "Not a Vexo file.";
constexpr char kNoFrames[] = "The file doesn't contain any compressed frames yet.";
constexpr char kBadHeader[] = "Error reading Vexo header.";
constexpr char kNoMemory[] = "Out of memory.";
constexpr char kCannotOpen[] = "Error opening file.";

// Tests use the difference between two readings as their leak check, so the absolute count does
// not matter.
uint64_t LiveBlocks() { return MemGetStats().liveBlocks; }

// The ways a file reaches the open.
// MemoryOdd: a memory image one byte past a word boundary, as one appended
// to a program may lie.
enum class Source { Name, Handle, Memory, MemoryLength, MemoryOdd };

// Opens bytes through one source; files are written into the folder, the
// handle path at offset 4096 inside a larger file.
class Opener {
 public:
  // The folder is held by reference and must outlive the Opener. The suffix goes to the writer for
  // the handle path; a test of truncated files passes 0, so that no filler after the image stands
  // in for the bytes that were cut off.
  explicit Opener(const ScratchFolder& dir, uint64_t suffix = 1000) : dir_(dir), suffix_(suffix) {}
  // VexoClose leaves a caller's native handle open, so the Opener closes the one it made. An
  // Opener must therefore outlive the VexoHandle it returned, for this handle as well as for the
  // bytes of a memory image.
  ~Opener() {
    if (native_ != -1) TestCloseNative(native_);
  }
  VexoHandle* Open(Source s, const std::vector<uint8_t>& bytes, uint32_t flags = 0) {
    // The copy is a member because the memory sources pass a pointer into it. A second Open on the
    // same Opener replaces these bytes, so a handle opened from memory has to be closed first.
    bytes_ = bytes;
    switch (s) {
      case Source::Name: {
        const std::string path = dir_.Path("n" + std::to_string(serial_++) + ".vxo");
        EXPECT_TRUE(VexoTestWriteFile(path, bytes_));
        return VexoOpen(path.c_str(), flags);
      }
      case Source::Handle: {
        const std::string path = dir_.Path("h" + std::to_string(serial_++) + ".bin");
        EXPECT_TRUE(VexoTestWriteFile(path, bytes_, 4096, suffix_));
        // Drops the native handle of an earlier Open, which would otherwise leak when native_ is
        // overwritten.
        if (native_ != -1) TestCloseNative(native_);
        native_ = TestOpenNativeAt(path, 4096);
        EXPECT_NE(native_, -1);
        // VexoOpen takes a name, a native handle or an image through the same pointer parameter;
        // the flag tells it which one this is.
        return VexoOpen(reinterpret_cast<const void*>(native_), flags | F::FileHandle);
      }
      case Source::Memory:
        return VexoOpen(bytes_.data(), flags | F::Memory);
      case Source::MemoryLength:
        return VexoOpenMemory(bytes_.data(), bytes_.size(), flags);
      case Source::MemoryOdd:
        // One byte in front moves the image to data() + 1, an odd address, since the vector's own
        // storage begins on an aligned one. The length is reduced by one again to leave the filler
        // out.
        bytes_.insert(bytes_.begin(), 0);
        return VexoOpenMemory(bytes_.data() + 1, bytes_.size() - 1, flags);
    }
    return nullptr;
  }
  PlatNativeFile native() const { return native_; }

 private:
  const ScratchFolder& dir_;
  uint64_t suffix_;
  std::vector<uint8_t> bytes_;
  PlatNativeFile native_ = -1;
  int serial_ = 0;
};

std::vector<uint8_t> FrameBytes(const VexoHandle* h) { return {h->FrameData, h->FrameData + h->FrameSize}; }

// Cuts a frame out of the file image as the expected value, without using the runtime's reader.
// Frames count from 1 and are bounded by two neighbouring index entries: frame 1 lies between
// entries 0 and 1. VexoIndexOffset takes the key bit off, so an entry of 0x1001 gives offset
// 0x1000. The track count at byte 40 is needed because the track tables lie in front of the index.
std::vector<uint8_t> FileFrame(const std::vector<uint8_t>& file, uint32_t frame) {
  const uint32_t tracks = VexoTestGet32(file, 40);
  const uint64_t index = VexoIndexOffsetInFile(tracks);
  const uint32_t a = VexoIndexOffset(VexoTestGet32(file, index + 4 * (frame - 1)));
  const uint32_t b = VexoIndexOffset(VexoTestGet32(file, index + 4 * frame));
  return {file.begin() + a, file.begin() + b};
}

// A file that exercises several paths at once: three tracks of which two share id 7, key frames at
// 0, 4 and 8 with others between them, growing frame sizes, and 12 frames written out of 20
// planned, which leaves unused index entries.
VexoTestFile TrackFile() {
  VexoTestFile f;
  f.Width = 100;
  f.Height = 60;
  f.RateNum = 30000;
  f.RateDiv = 1001;
  // The values are the largest byte count, the flags word with the sample rate in its low bits,
  // and the id, in the order in which the handle's three tables are compared later.
  f.Tracks = {{4000, 22050 | kVexoTrackFft | kVexoTrack16Bit | kVexoTrackStereo, 7},
              {2000, 11025 | kVexoTrackDct, 9},
              {1000, 8000, 7}};
  for (uint32_t k = 0; k < 12; ++k) f.Frames.push_back(VexoTestMakeFrame(f, 40 + 8 * k, uint8_t(k), k % 4 == 0));
  f.FramesPlanned = 20;
  return f;
}

class VexoOpenTest : public ::testing::Test {
 protected:
  // VexoOpenSettings is shared by the whole process, so the track request is put back to the
  // single id 0 here in case an earlier test left another. The block count is taken first, to be
  // compared in TearDown.
  void SetUp() override {
    before_ = LiveBlocks();
    VexoOpenSettings.TrackIdCount = 1;
    VexoOpenSettings.TrackIdList[0] = 0;
  }
  // The count must be back where it started, so a test that passes has closed each handle it
  // opened.
  void TearDown() override { EXPECT_EQ(LiveBlocks(), before_) << "blocks leaked"; }
  ScratchFolder dir_;
  uint64_t before_ = 0;
};

// ------------------------------------------------------------ sources

TEST_F(VexoOpenTest, NameHandleAndMemoryGiveTheSameHandle) {
  const std::vector<uint8_t> file = VexoTestBuild(TrackFile());
  const Source sources[] = {Source::Name, Source::Handle, Source::Memory, Source::MemoryLength,
                           Source::MemoryOdd};
  struct Seen {
    uint32_t width, height, frames, rate, rateDiv, flags, tracks, second, first, largest;
    int32_t frameNum, allKey;
    std::vector<uint32_t> tables, index;
    std::vector<std::vector<uint8_t>> frames3;
  };
  std::vector<Seen> seen;
  for (Source s : sources) {
    SCOPED_TRACE(int(s));
    Opener opener(dir_);
    VexoHandle* h = opener.Open(s, file);
    ASSERT_NE(h, nullptr) << VexoErrorText;
    EXPECT_STREQ(VexoErrorText, "");
    // The masked flags say how the file came in and whether it was preloaded, which may differ
    // between sources; the remaining flags must agree.
    Seen v{h->Width, h->Height, h->Frames, h->FrameRate, h->FrameRateDiv,
           h->OpenFlags & ~(F::Memory | F::FileHandle | F::Preload), h->TrackCount, h->SecondBytes,
           h->SecondFirstFrame, h->LargestFrame, h->FrameNum, h->AllKeyFrames, {}, {}, {}};
    for (uint32_t t = 0; t < h->TrackCount; ++t) {
      v.tables.push_back(h->TrackMaxBytesTable[t]);
      v.tables.push_back(h->TrackFlagsTable[t]);
      v.tables.push_back(h->TrackIdsTable[t]);
    }
    // Takes the full index of planned frames plus the closing entry, so the unused tail is
    // compared between the sources as well.
    v.index.assign(h->FrameIndex, h->FrameIndex + h->FramesPlanned + 1);
    v.frames3.push_back(FrameBytes(h));
    EXPECT_EQ(FrameBytes(h), FileFrame(file, 1));
    // The order jumps forward, back and then to the last frame, so a reader that can only go on
    // from its present position would fail.
    for (uint32_t n : {5u, 2u, 12u}) {
      VexoLoadFrame(n, h);
      EXPECT_EQ(h->FrameNum, int32_t(n));
      EXPECT_EQ(FrameBytes(h), FileFrame(file, n));
      EXPECT_EQ(h->ReadFailed, 0);
      v.frames3.push_back(FrameBytes(h));
    }
    if (s == Source::Handle) {
      EXPECT_EQ(h->Reader.BaseOffset, 4096u);
    }
    seen.push_back(v);
    VexoClose(h);
    if (s == Source::Handle) {
      // The caller's handle stays open and is still the caller's to close.
      const uint64_t at = TestNativePosition(opener.native());
      EXPECT_GE(at, 4096u);
      // UINT64_MAX would also satisfy the comparison with 4096, so it is excluded separately.
      EXPECT_NE(at, UINT64_MAX);
    }
  }
  // Everything is compared with the handle opened by name. The literal values below are still
  // needed, because five handles could agree on the same wrong result.
  for (size_t k = 1; k < seen.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(seen[k].width, seen[0].width);
    EXPECT_EQ(seen[k].height, seen[0].height);
    EXPECT_EQ(seen[k].frames, seen[0].frames);
    EXPECT_EQ(seen[k].rate, seen[0].rate);
    EXPECT_EQ(seen[k].rateDiv, seen[0].rateDiv);
    EXPECT_EQ(seen[k].flags, seen[0].flags);
    EXPECT_EQ(seen[k].tracks, seen[0].tracks);
    EXPECT_EQ(seen[k].second, seen[0].second);
    EXPECT_EQ(seen[k].first, seen[0].first);
    EXPECT_EQ(seen[k].largest, seen[0].largest);
    EXPECT_EQ(seen[k].frameNum, seen[0].frameNum);
    EXPECT_EQ(seen[k].allKey, seen[0].allKey);
    EXPECT_EQ(seen[k].tables, seen[0].tables);
    EXPECT_EQ(seen[k].index, seen[0].index);
    EXPECT_EQ(seen[k].frames3, seen[0].frames3);
  }
  EXPECT_EQ(seen[0].width, 100u);
  EXPECT_EQ(seen[0].frames, 12u);
  EXPECT_EQ(seen[0].tracks, 3u);
  EXPECT_EQ(seen[0].tables, (std::vector<uint32_t>{4000, 22050 | 0xE0000000u, 7, 2000, 11025 | 0x10000000u, 9,
                                                   1000, 8000, 7}));
  EXPECT_EQ(seen[0].allKey, 0);
  EXPECT_EQ(seen[0].frameNum, 1);
}

TEST_F(VexoOpenTest, FileHandleAtOffsetReadsItsHeaderThere) {
  // The filler in front starts with another file's magic: only the bytes
  // from the handle's position on may count.
  const std::vector<uint8_t> inner = VexoTestBuild(VexoTestSimpleFile(3));
  std::vector<uint8_t> outer = VexoTestBuild(VexoTestSimpleFile(1));
  // The one-frame file is brought to exactly 4096 bytes, so the second file starts where the
  // native handle is positioned.
  outer.resize(4096, 0);
  const std::string path = dir_.Path("outer.bin");
  std::vector<uint8_t> all = outer;
  all.insert(all.end(), inner.begin(), inner.end());
  ASSERT_TRUE(VexoTestWriteFile(path, all));
  PlatNativeFile native = TestOpenNativeAt(path, 4096);
  VexoHandle* h = VexoOpen(reinterpret_cast<const void*>(native), F::FileHandle);
  ASSERT_NE(h, nullptr) << VexoErrorText;
  // Three frames can only come from the second header; the first one says 1.
  EXPECT_EQ(h->Frames, 3u);
  VexoLoadFrame(3, h);
  EXPECT_EQ(FrameBytes(h), FileFrame(inner, 3));
  VexoClose(h);
  // A successful close here shows that VexoClose did not close the caller's native handle.
  EXPECT_TRUE(TestCloseNative(native));
}

// ------------------------------------------------------------ failures

TEST_F(VexoOpenTest, FailureRowsGiveTheirTextAndLeakNothing) {
  const VexoTestFile good = VexoTestSimpleFile(3);
  const std::vector<uint8_t> goodBytes = VexoTestBuild(good);
  struct Row {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    const char* text;
  };
  const std::vector<Row> rows = {
      {"empty", [] { return std::vector<uint8_t>{}; }, kNotVexo},
      {"short header", [&] { return std::vector<uint8_t>(goodBytes.begin(), goodBytes.begin() + 43); }, kNotVexo},
      {"other magic",
       [&] {
         auto b = goodBytes;
         // Changes the revision letter, the fourth byte of the magic. VexoRevision gives 0 for
         // 'j', so the open treats the file as a foreign one.
         b[3] = 'j';
         return b;
       },
       kNotVexo},
      {"no frames yet",
       [&] {
         VexoTestFile f = good;
         // Planned frames without written ones make a well-formed header with a frame count of 0,
         // which has its own text instead of the general one.
         f.Frames.clear();
         f.FramesPlanned = 10;
         return VexoTestBuild(f);
       },
       kNoFrames},
      {"ends inside the tables",
       [&] {
         VexoTestFile f = good;
         f.Tracks.resize(2);
         auto b = VexoTestBuild(f);
         // Two tracks need 2 * 12 bytes of tables after the 44-byte header, up to byte 68, so a
         // file of 48 bytes ends four bytes into them.
         b.resize(48);
         return b;
       },
       kBadHeader},
      {"ends inside the index",
       [&] {
         VexoTestFile f = good;
         f.FramesPlanned = 200;
         auto b = VexoTestBuild(f);
         // With 200 planned frames the index has 201 entries, or 804 bytes, and runs from byte 44
         // to 848. A file of 400 bytes ends in the middle of it.
         b.resize(400);
         return b;
       },
       kBadHeader},
  };
  // Source::Memory is left out because it passes no length, so the open could not tell where a
  // truncated image ends.
  for (Source s : {Source::Name, Source::Handle, Source::MemoryLength}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " source " + std::to_string(int(s)));
      Opener opener(dir_, 0);
      const uint64_t live = LiveBlocks();
      // Puts a known text in place first, so the comparison shows that this open wrote its own
      // message and did not leave an old one.
      VexoSetErrorText("stale");
      EXPECT_EQ(opener.Open(s, row.make()), nullptr);
      EXPECT_STREQ(VexoErrorText, row.text);
      EXPECT_EQ(LiveBlocks(), live);
    }
  }
  EXPECT_EQ(VexoOpen(dir_.Path("missing.vxo").c_str(), 0), nullptr);
  EXPECT_STREQ(VexoErrorText, kCannotOpen);
  // Closing a null handle must be allowed, as callers may do so after a failed open.
  VexoClose(nullptr);
}

// Allocation refused from the n-th block on.
std::atomic<int> gAllocsLeft{-1};
// The all-ones pointer means refusal, while null passes the request on to the private heap. A
// counter of 2 lets two blocks through and then stays at 0, so the third and later ones are
// refused. At -1 neither test applies and nothing is refused.
void* RefusingAlloc(uint32_t) {
  if (gAllocsLeft.load() == 0) return reinterpret_cast<void*>(~uintptr_t{0});
  if (gAllocsLeft.load() > 0) --gAllocsLeft;
  return nullptr;  // the private heap serves it
}
// The allocation hooks used with this function hand out no block of their own, so a call to their
// free routine would be an error in the allocator; abort makes it visible at once.
void NeverFree(void*) { std::abort(); }

TEST_F(VexoOpenTest, OutOfMemoryAtEveryBlockLeaksNothing) {
  // A small file (preloaded) and a large one (read-ahead ring), each from a
  // name and from memory.
  VexoTestFile big = VexoTestSimpleFile(60, 8000);
  // At two frames per second the busiest second is about 16000 bytes of a file of some 480000, so
  // a read-ahead buffer is far smaller than the file and the open takes the ring path instead of
  // preloading.
  big.RateNum = 2;
  const std::vector<uint8_t> files[] = {VexoTestBuild(VexoTestSimpleFile(4)), VexoTestBuild(big)};
  for (const auto& bytes : files) {
    for (Source s : {Source::Name, Source::MemoryLength}) {
      bool opened = false;
      // Each pass lets one more block through, so the refusal hits the first allocation, then the
      // second, and so on until an open succeeds. If the open comes to need more than seven
      // blocks, the limit of 8 has to grow, or the check of opened below fails.
      for (int n = 0; n < 8 && !opened; ++n) {
        SCOPED_TRACE(n);
        Opener opener(dir_);
        const uint64_t live = LiveBlocks();
        gAllocsLeft = n;
        VexoHandle* h;
        {
          // The hooks cover the open alone. The blocks that got through came from the private
          // heap, so closing the handle afterwards does not need them.
          const ScopedSeam hooks(MemSetHooksForTest, MemHooks{RefusingAlloc, NeverFree});
          h = opener.Open(s, bytes);
        }
        gAllocsLeft = -1;
        if (h) {
          opened = true;
          EXPECT_GE(n, 2);  // handle and layout at least
          VexoClose(h);
        } else {
          EXPECT_STREQ(VexoErrorText, kNoMemory);
        }
        // Checked after both outcomes: a failed open has to give back what it had already taken,
        // and a successful one is closed by then.
        EXPECT_EQ(LiveBlocks(), live);
      }
      EXPECT_TRUE(opened);
    }
  }
}

// Refuses large requests by size instead of by count, so the handle, its tables and the planes can
// still be allocated while a read buffer cannot.
void* RefusingLarge(uint32_t raw) { return raw > 131072 ? reinterpret_cast<void*>(~uintptr_t{0}) : nullptr; }

TEST_F(VexoOpenTest, WithoutRoomForARingFramesAreReadDirectly) {
  VexoTestFile f = VexoTestSimpleFile(60, 8000);
  // Twenty frames of about 8000 bytes make a busiest second above 131072 bytes, so the read buffer
  // asked for lies above the limit of the hook.
  f.RateNum = 20;
  const auto bytes = VexoTestBuild(f);
  Opener opener(dir_);
  VexoHandle* h;
  {
    const ScopedSeam hooks(MemSetHooksForTest, MemHooks{RefusingLarge, NeverFree});
    h = opener.Open(Source::Name, bytes);
  }
  ASSERT_NE(h, nullptr) << VexoErrorText;
  // Neither the whole file nor a ring is in memory, yet the open succeeds: a missing read buffer
  // costs speed and is not an error.
  EXPECT_EQ(h->MemoryFrames, nullptr);
  EXPECT_EQ(h->ReadBufferSize, 0u);
  EXPECT_EQ(h->Reader.RingSize, 0u);
  for (uint32_t n : {2u, 60u, 1u}) {
    VexoLoadFrame(n, h);
    EXPECT_EQ(FrameBytes(h), FileFrame(bytes, n));
  }
  VexoClose(h);
}

// Counts what the allocator is really asked for, the 64 bytes of room in
// front of each block aside; refuses blocks above a limit.
std::atomic<uint64_t> gBytesTaken{0};
std::atomic<uint32_t> gRefuseAbove{~0u};
// Adds up the sizes without the 64 bytes in front, so a raw request of 1064 counts as 1000.
// Refused and failed requests add nothing, because MemoryUsed must not include them either.
void* CountingAlloc(uint32_t raw) {
  if (raw > gRefuseAbove.load()) return reinterpret_cast<void*>(~uintptr_t{0});
  void* p = std::malloc(raw);
  if (p) gBytesTaken += raw - 64;
  return p;
}

TEST_F(VexoOpenTest, MemoryUsedCountsTheBlocksAsAllocated) {
  VexoTestFile big = VexoTestSimpleFile(60, 8000);
  big.RateNum = 2;  // a busy second far below the file's size: a ring
  const std::vector<uint8_t> small = VexoTestBuild(VexoTestSimpleFile(4, 100, 2));
  const std::vector<uint8_t> ringed = VexoTestBuild(big);
  struct Row {
    const char* name;
    const std::vector<uint8_t>& bytes;
    Source source;
    uint32_t flags;
    uint32_t refuseAbove;
    bool framesInMemory, ring;
  };
  // No reading thread: its thread record is the process's, not the handle's.
  const Row rows[] = {
      {"memory image", small, Source::MemoryLength, 0, ~0u, true, false},
      {"memory image without video", small, Source::MemoryLength, F::NoVideo, ~0u, true, false},
      {"preloaded", small, Source::Name, F::NoReadThread, ~0u, true, false},
      {"read-ahead ring", ringed, Source::Name, F::NoReadThread, ~0u, false, true},
      {"no room for a ring", ringed, Source::Name, F::NoReadThread, 131072, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Opener opener(dir_);
    // Reset just before the open, so the sum covers this row's handle and nothing from the row
    // before.
    gBytesTaken = 0;
    gRefuseAbove = row.refuseAbove;
    VexoHandle* h;
    {
      const ScopedSeam hooks(MemSetHooksForTest, MemHooks{CountingAlloc, [](void* raw) { std::free(raw); }});
      h = opener.Open(row.source, row.bytes, row.flags);
    }
    gRefuseAbove = ~0u;
    ASSERT_NE(h, nullptr) << VexoErrorText;
    EXPECT_EQ(h->MemoryFrames != nullptr, row.framesInMemory);
    EXPECT_EQ(h->Reader.RingSize != 0, row.ring);
    EXPECT_EQ(h->OpenTrackCount, 0u);
    // The two sums are made independently, one by the open and one by the hook. A block that the
    // open allocates without adding it to MemoryUsed shows up here, also in the row where the ring
    // was refused.
    EXPECT_EQ(h->MemoryUsed, gBytesTaken.load());
    VexoClose(h);
  }
}

// Each rule of the open's checks, on one field of a sound file at a time.
TEST_F(VexoOpenTest, CorruptFieldsAreRefused) {
  VexoTestFile base = VexoTestSimpleFile(5, 64, 2);
  base.Tracks = {{100, 22050 | kVexoTrackFft, 0}};
  base.Frames.clear();
  // The frames grow from 64 by 16 bytes, so the largest is the last one, and a smaller limit in
  // the header must be found by looking at the frames themselves.
  for (uint32_t k = 0; k < 5; ++k) base.Frames.push_back(VexoTestMakeFrame(base, 64 + 16 * k, 1, k == 0));
  // Eight planned frames give nine index entries: 0 to 5 bound the five written frames and 6 to 8
  // are spare. In the rows below, index + 20 is therefore the closing entry 5 and index + 28 the
  // spare entry 7.
  base.FramesPlanned = 8;
  VexoTestLayout layout;
  const std::vector<uint8_t> good = VexoTestBuild(base, &layout);
  const uint64_t index = layout.IndexOffset;
  struct Row {
    const char* name;
    uint64_t at;  // word to change
    uint32_t value;
    const char* text;  // null: still opens
  };
  const uint32_t size = uint32_t(good.size());
  // Impossible values in the header's own fields give the text for a foreign file; sizes and
  // offsets that do not fit the file give the text for a bad header. For the decreasing entries,
  // entry 2 is set to four bytes below entry 1, so the second frame would have a negative length.
  const Row rows[] = {
      {"width 0", 20, 0, kNotVexo},
      {"width above the limit", 20, kVexoMaxDimension + 1, kNotVexo},
      {"height 0", 24, 0, kNotVexo},
      {"height above the limit", 24, 0x80000000u, kNotVexo},
      {"rate 0", 28, 0, kNotVexo},
      {"rate divisor 0", 32, 0, kNotVexo},
      {"frames above planned", 8, 9, kNotVexo},
      {"tracks beyond the file", 40, 0x20000000u, kBadHeader},
      {"planned frames beyond the file", 16, 0xFFFFFFFFu, kBadHeader},
      {"file end before the index", 4, 20, kBadHeader},
      {"largest frame beyond the file", 12, size + 1, kBadHeader},
      {"first frame inside the index", index, uint32_t(layout.FirstFrame - 4), kBadHeader},
      {"first frame beyond the file", index, size + 4, kBadHeader},
      {"entries decreasing", index + 8, VexoTestGet32(good, index + 4) - 4, kBadHeader},
      {"last entry beyond the file", index + 20, size + 4, kBadHeader},
      {"frame larger than the largest", 12, layout.LargestFrame - 4, kBadHeader},
      // Not faults: key bits, stale entries past the written frames, a
      // header that says less than the file holds.
      {"key bit on the end entry", index + 20, size | 1, nullptr},
      {"garbage past the written frames", index + 28, 0xFFFFFFF1u, nullptr},
      {"header says more than the file holds", 4, size - 8 + 100, nullptr},
      {"width at the limit (no video)", 20, kVexoMaxDimension, nullptr},
  };
  for (const Row& row : rows) {
    for (Source s : {Source::Name, Source::MemoryLength}) {
      SCOPED_TRACE(std::string(row.name) + " source " + std::to_string(int(s)));
      std::vector<uint8_t> bytes = good;
      VexoTestPut32(bytes, row.at, row.value);
      Opener opener(dir_);
      // Rows that should open do so without video, because a width at the limit would otherwise
      // call for planes of that width.
      VexoHandle* h = opener.Open(s, bytes, row.text ? 0 : F::NoVideo);
      if (row.text) {
        EXPECT_EQ(h, nullptr);
        EXPECT_STREQ(VexoErrorText, row.text);
      } else {
        ASSERT_NE(h, nullptr) << VexoErrorText;
        // The last frame ends at entry 5, so the row with a key bit on that entry reads the right
        // length only if the bit is taken off first.
        VexoLoadFrame(5, h);
        EXPECT_EQ(h->ReadFailed, 0);
        VexoClose(h);
      }
    }
  }
}

TEST_F(VexoOpenTest, WriterFilesOfEveryKindOpen) {
  struct Row {
    const char* name;
    uint32_t magic, flags, tracks, planned;
  };
  const Row rows[] = {
      {"VXOi no tracks", kVexoMagicI, 0, 0, 0},
      {"VXOi grayscale", kVexoMagicI, kVexoHeaderGrayscale, 1, 0},
      {"VXOi alpha", kVexoMagicI, kVexoHeaderAlpha, 2, 0},
      {"VXOh", kVexoMagicH, 0, 1, 0},
      {"VXOg", kVexoMagicG, 0, 0, 0},
      {"VXOf", kVexoMagicF, kVexoHeaderGrayscale, 0, 0},
      {"100 planned, 40 written", kVexoMagicI, 0, 1, 100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VexoTestFile f;
    f.Magic = row.magic;
    f.Flags = row.flags;
    f.Tracks.resize(row.tracks);
    f.FramesPlanned = row.planned;
    for (uint32_t k = 0; k < 40; ++k) f.Frames.push_back(VexoTestMakeFrame(f, 24, uint8_t(k), k % 10 == 0));
    const std::vector<uint8_t> bytes = VexoTestBuild(f);
    for (Source s : {Source::Name, Source::Memory, Source::MemoryLength}) {
      Opener opener(dir_);
      // Alpha is requested for each kind of file, and the flag must survive the open just where
      // the file has an alpha plane.
      VexoHandle* h = opener.Open(s, bytes, F::Alpha);
      ASSERT_NE(h, nullptr) << VexoErrorText;
      EXPECT_EQ(h->Frames, 40u);
      // A planned count of 0 in the row means that the file plans as many frames as it holds,
      // hence the larger of the two numbers.
      EXPECT_EQ(h->FramesPlanned, std::max(40u, row.planned));
      if (row.planned) {
        // Entries 0 to 40 describe the 40 written frames. The rest, up to entry 100, must reach
        // the handle as zeros and not as leftover memory.
        EXPECT_EQ(h->FrameIndex[41], 0u);
        EXPECT_EQ(h->FrameIndex[100], 0u);
      }
      VexoLoadFrame(40, h);
      EXPECT_EQ(FrameBytes(h), FileFrame(bytes, 40));
      EXPECT_EQ((h->OpenFlags & F::Alpha) != 0, (row.flags & kVexoHeaderAlpha) != 0);
      EXPECT_EQ((h->OpenFlags & F::Grayscale) != 0, (row.flags & kVexoHeaderGrayscale) != 0);
      // Revisions f, g and h use the old bitstream, but f and g alone store Cb before Cr, so the
      // two flags have to be derived separately.
      const bool old = row.magic != kVexoMagicI;
      const bool cbFirst = row.magic == kVexoMagicF || row.magic == kVexoMagicG;
      EXPECT_EQ((h->OpenFlags & F::OldBitstream) != 0, old);
      EXPECT_EQ((h->OpenFlags & F::CbFirst) != 0, cbFirst);
      VexoClose(h);
    }
  }
}

// ------------------------------------------------------------ flags and sizes

TEST_F(VexoOpenTest, ScalingModesSetSizesAndFlags) {
  struct Row {
    uint32_t fileMode, wanted;
    uint32_t width, height, mode;
  };
  // A request of 0 keeps the file's own mode, another value replaces it, and 7 cancels it. With
  // mode 4 stored, a request of 0 gives 128 by 96, 7 gives 64 by 48 and mode 0, and 6 gives 64 by
  // 48 with mode 6 still reported.
  const Row rows[] = {
      {4, 0, 128, 96, 4}, {4, 7, 64, 48, 0}, {0, 3, 128, 48, 3}, {0, 1, 64, 96, 1}, {0, 2, 64, 96, 2},
      {5, 0, 128, 96, 5}, {6, 0, 64, 48, 6}, {4, 6, 64, 48, 6},  {0, 0, 64, 48, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.fileMode) + "/" + std::to_string(row.wanted));
    VexoTestFile f = VexoTestSimpleFile(2);
    f.Flags = VexoScalingBits(row.fileMode);
    const auto bytes = VexoTestBuild(f);
    // The caller's flags carry the mode in the same bits as the file header, so one helper packs
    // both.
    VexoHandle* h = VexoOpenMemory(bytes.data(), bytes.size(), VexoScalingBits(row.wanted));
    ASSERT_NE(h, nullptr) << VexoErrorText;
    EXPECT_EQ(h->Width, row.width);
    EXPECT_EQ(h->Height, row.height);
    EXPECT_EQ(VexoScalingOf(h->OpenFlags), row.mode);
    EXPECT_EQ(h->NaturalWidth, 64u);
    EXPECT_EQ(h->NaturalHeight, 48u);
    // Planes keep the file's own size.
    EXPECT_EQ(h->Layout->YWidth, 64);
    VexoClose(h);
  }
}

TEST_F(VexoOpenTest, PlaneLayoutFollowsFlagsAndKeyFrames) {
  struct Row {
    const char* name;
    uint32_t fileFlags, openFlags, keyEvery;
    int32_t sets;
    bool alpha;
  };
  // The number of plane sets depends on the frames: if all are key frames, one set is enough,
  // otherwise a frame is built on the previous one and needs a second set. In the last row frames
  // 0 and 3 are the key frames.
  const Row rows[] = {
      {"alpha asked, file without", 0, F::Alpha, 1, 1, false},
      {"alpha asked, file with", kVexoHeaderAlpha, F::Alpha, 1, 1, true},
      {"alpha in file, not asked", kVexoHeaderAlpha, 0, 1, 1, false},
      {"inter frames", 0, 0, 3, 2, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VexoTestFile f;
    // Neither side is a multiple of 8, so both have to be rounded up: 37 to 40 and 21 to 24.
    f.Width = 37;
    f.Height = 21;
    f.Flags = row.fileFlags;
    for (uint32_t k = 0; k < 6; ++k) f.Frames.push_back(VexoTestMakeFrame(f, 16, 1, k % row.keyEvery == 0));
    const auto bytes = VexoTestBuild(f);
    VexoHandle* h = VexoOpenMemory(bytes.data(), bytes.size(), row.openFlags);
    ASSERT_NE(h, nullptr) << VexoErrorText;
    EXPECT_EQ((h->OpenFlags & F::Alpha) != 0, row.alpha);
    const PlaneLayout* l = h->Layout;
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->SetCount, row.sets);
    EXPECT_EQ(h->AllKeyFrames, row.sets == 1 ? 1 : 0);
    EXPECT_EQ(l->YWidth, 40);
    EXPECT_EQ(l->YHeight, 24);
    EXPECT_EQ(l->ChromaWidth, 24);  // (37 + 1) / 2 = 19 -> 24
    EXPECT_EQ(l->ChromaHeight, 16);  // 11 -> 16
    for (int s = 0; s < 2; ++s) {
      const PlaneSet& set = l->Sets[s];
      // The second set exists in the layout even when it is unused, and its planes must then be
      // marked as absent so that nobody follows their pointers.
      const bool used = s < row.sets;
      EXPECT_EQ(set.Planes[PlaneY].Present, used ? 1 : 0);
      EXPECT_EQ(set.Planes[PlaneCr].Present, used ? 1 : 0);
      EXPECT_EQ(set.Planes[PlaneCb].Present, used ? 1 : 0);
      EXPECT_EQ(set.Planes[PlaneAlpha].Present, used && row.alpha ? 1 : 0);
      if (!used) continue;
      EXPECT_EQ(set.Planes[PlaneY].Pitch, 40);
      EXPECT_EQ(set.Planes[PlaneCr].Pitch, 32);
      for (int k = 0; k < 4; ++k) {
        const PlaneBuffer& p = set.Planes[k];
        if (!p.Present) continue;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p.Pixels) % 32, 0u);
        // A first frame that is not a key frame builds on a black picture,
        // never on what the last row's planes left in the heap.
        const size_t bytes = size_t(p.Pitch) * PlaneLayoutRows(l, k);
        // Black is 0 in luma and 128, the neutral middle, in both chroma planes; a chroma of 0
        // would give a strong colour cast. Alpha starts at 0.
        const uint8_t black = k == PlaneCr || k == PlaneCb ? 128 : 0;
        EXPECT_EQ(std::count(p.Pixels, p.Pixels + bytes, black), std::ptrdiff_t(bytes)) << "plane " << k;
        // The whole plane is writable (ASan checks the bounds).
        std::memset(p.Pixels, 0x77, size_t(p.Pitch) * PlaneLayoutRows(l, k));
      }
    }
    VexoClose(h);
  }
  const auto bytes = VexoTestBuild(VexoTestSimpleFile(2));
  VexoHandle* h = VexoOpenMemory(bytes.data(), bytes.size(), F::NoVideo);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->Layout, nullptr);
  EXPECT_EQ(h->LayoutBlock, nullptr);
  VexoClose(h);
}

TEST_F(VexoOpenTest, StatisticsRingsStartCleared) {
  // Every block comes out of the hook filled with junk.
  const ScopedSeam hooks(MemSetHooksForTest, MemHooks{[](uint32_t raw) -> void* {
                                                        void* p = std::malloc(raw);
                                                        if (p) std::memset(p, 0xCD, raw);
                                                        return p;
                                                      },
                                                      [](void* raw) { std::free(raw); }});
  struct Row {
    uint32_t rate, div, length;
  };
  // The length is one second of frames, rounded up and kept in range: 30000/1001 is 29.97 and
  // gives 30, one frame in four seconds still gives 1, and the huge rate is cut to the maximum.
  for (Row row : {Row{30000, 1001, 30}, Row{25, 1, 25}, Row{1, 4, 1}, Row{0xFFFFFFFFu, 1, kVexoMaxHistoryLength}}) {
    VexoTestFile f = VexoTestSimpleFile(3);
    f.RateNum = row.rate;
    f.RateDiv = row.div;
    const auto bytes = VexoTestBuild(f);
    VexoHandle* h = VexoOpenMemory(bytes.data(), bytes.size(), 0);
    ASSERT_NE(h, nullptr) << VexoErrorText;
    EXPECT_EQ(h->HistoryLength, row.length);
    for (uint32_t k = 0; k < kVexoHistoryCount; ++k)
      for (uint32_t i = 0; i < h->HistoryLength; ++i) ASSERT_EQ(h->Histories[k][i], 0u) << k << " " << i;
    VexoClose(h);
  }
}

TEST_F(VexoOpenTest, SettingsAreConsumed) {
  const auto bytes = VexoTestBuild(VexoTestSimpleFile(3));
  // The override needs both the value and the flag. 50 over 2 replaces the rate in the handle,
  // while FileRate keeps the 30 that the file stores.
  VexoOpenSettings.OverrideRate = 50;
  VexoOpenSettings.OverrideRateDiv = 2;
  VexoHandle* h = VexoOpenMemory(bytes.data(), bytes.size(), F::OverrideRate);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->FrameRate, 50u);
  EXPECT_EQ(h->FrameRateDiv, 2u);
  EXPECT_EQ(h->FileRate, 30u);
  EXPECT_EQ(h->LateThreshold, 80u);
  // An override serves one open. It goes back to -1, the value for none, so the next open does not
  // inherit it.
  EXPECT_EQ(VexoOpenSettings.OverrideRate, -1);
  VexoClose(h);
  // Without the flag the override waits for an open that asks for it.
  VexoOpenSettings.OverrideRate = 50;
  h = VexoOpenMemory(bytes.data(), bytes.size(), 0);
  EXPECT_EQ(h->FrameRate, 30u);
  EXPECT_EQ(VexoOpenSettings.OverrideRate, 50);
  VexoClose(h);
  // The unused override is removed by hand, because SetUp resets just the track ids and a later
  // open with the flag would pick it up.
  VexoOpenSettings.OverrideRate = -1;

  const std::string path = dir_.Path("b.vxo");
  ASSERT_TRUE(VexoTestWriteFile(path, bytes));
  VexoOpenSettings.OverrideBufferSize = 300000;
  VexoOpenSettings.OverrideReadSpeed = 1000;
  VexoOpenSettings.ReaderOpenRoutine = VexoFileOpen;
  h = VexoOpen(path.c_str(), F::BufferSize | F::ReadSpeed | F::ReaderRoutine);
  ASSERT_NE(h, nullptr);
  // The wanted 300000 bytes are rounded up to whole granules of 131072. Two would hold 262144, so
  // it takes three, 393216, plus the extra 4096.
  EXPECT_EQ(h->ReadBufferSize, 3 * 131072u + 4096);
  EXPECT_NE(h->OpenFlags & F::Preload, 0u);  // the buffer would hold the whole file
  EXPECT_EQ(h->Reader.ReadSpeed, 1000u);
  EXPECT_EQ(VexoOpenSettings.OverrideBufferSize, -1);
  EXPECT_EQ(VexoOpenSettings.OverrideReadSpeed, -1);
  EXPECT_EQ(VexoOpenSettings.ReaderOpenRoutine, nullptr);
  VexoLoadFrame(3, h);
  EXPECT_EQ(FrameBytes(h), FileFrame(bytes, 3));
  VexoClose(h);
}

// ------------------------------------------------------------ frames

TEST_F(VexoOpenTest, LoadFrameStaysInsideTheFile) {
  const auto bytes = VexoTestBuild(VexoTestSimpleFile(4));
  for (Source s : {Source::Name, Source::MemoryLength}) {
    Opener opener(dir_);
    VexoHandle* h = opener.Open(s, bytes);
    ASSERT_NE(h, nullptr);
    // The open loads frame 1 itself, but there was no frame before it, which -1 stands for.
    EXPECT_EQ(h->PrevFrameNum, -1);
    struct Step {
      uint32_t asked;
      int32_t now;
    };
    int32_t prev = 1;
    // Requests outside 1 to 4 are moved to the nearest end: 0 loads frame 1, while 5 and the
    // largest 32-bit number load frame 4. The previous number follows the frame really loaded, so
    // prev takes st.now and not st.asked.
    for (Step st : {Step{3, 3}, Step{0, 1}, Step{5, 4}, Step{0xFFFFFFFFu, 4}, Step{2, 2}}) {
      VexoLoadFrame(st.asked, h);
      EXPECT_EQ(h->FrameNum, st.now);
      EXPECT_EQ(h->PrevFrameNum, prev);
      EXPECT_EQ(FrameBytes(h), FileFrame(bytes, uint32_t(st.now)));
      prev = st.now;
    }
    VexoClose(h);
  }
}

TEST_F(VexoOpenTest, FileShorterThanItsHeaderFailsOnlyTheMissingFrames) {
  VexoTestFile f = VexoTestSimpleFile(200, 800);
  f.RateNum = 1;  // a small busiest second: read through the ring path too
  auto bytes = VexoTestBuild(f);
  // Entry 150 counts from 0 and is the start of frame 151 in the handle's numbering. Cutting 100
  // bytes after it leaves frame 150 complete and frame 151 with just its beginning.
  const uint32_t frame150 = VexoIndexOffset(VexoTestGet32(bytes, VexoIndexOffsetInFile(0) + 4 * 150));
  bytes.resize(frame150 + 100);
  for (Source s : {Source::Name, Source::MemoryLength}) {
    // With and without a forced preload, so the missing tail is met both when the file is loaded
    // in one go and when frames are read one by one.
    for (uint32_t flags : {0u, uint32_t(F::Preload)}) {
      SCOPED_TRACE(int(s) * 10 + (flags != 0));
      Opener opener(dir_);
      VexoHandle* h = opener.Open(s, bytes, flags);
      ASSERT_NE(h, nullptr) << VexoErrorText;
      VexoLoadFrame(150, h);
      EXPECT_EQ(h->ReadFailed, 0);
      EXPECT_EQ(FrameBytes(h), FileFrame(bytes, 150));
      // The open accepted the file although its index points past the end; the loss is reported
      // when a frame that needs the missing bytes is loaded.
      VexoLoadFrame(151, h);
      EXPECT_EQ(h->ReadFailed, 1);
      VexoClose(h);
    }
  }
}

// A file whose busiest second fits one granule: the read-ahead is 131072 +
// 4096 bytes, which is at least nine tenths of SizeLess8 up to 150187.
TEST_F(VexoOpenTest, PreloadBoundary) {
  VexoTestFile f;
  for (uint32_t k = 0; k < 300; ++k) {
    VexoTestFrame frame;
    // The sizes add up to the exact file length: 44 bytes of header, 301 index entries of 4 bytes,
    // 299 frames of 496 and a last one of 640 make 150192.
    frame.Payload.assign(k == 299 ? 640 : 496, uint8_t(k));
    f.Frames.push_back(frame);
  }
  auto bytes = VexoTestBuild(f);
  ASSERT_EQ(bytes.size(), 150192u);
  // The trailer makes the file long enough for both header values below, since 150188 + 8 is
  // 150196. The size checks therefore play no part in the outcome.
  bytes.resize(150196, 0);  // a trailer that no frame covers
  struct Row {
    uint32_t sizeLess8;
    bool preload;
  };
  // The read-ahead is 135168 bytes. Nine tenths of 150187 is 135168.3, or 135168 in whole bytes,
  // which it still reaches; nine tenths of 150188 gives 135169, one more than it has.
  for (Row row : {Row{150187, true}, Row{150188, false}}) {
    SCOPED_TRACE(row.sizeLess8);
    VexoTestPut32(bytes, 4, row.sizeLess8);
    Opener opener(dir_);
    VexoHandle* h = opener.Open(Source::Name, bytes);
    ASSERT_NE(h, nullptr) << VexoErrorText;
    EXPECT_LE(h->SecondBytes, 131072u);
    EXPECT_EQ(h->ReadBufferSize, 131072u + 4096);
    EXPECT_EQ((h->OpenFlags & F::Preload) != 0, row.preload);
    EXPECT_EQ(h->MemoryFrames != nullptr, row.preload);
    EXPECT_EQ(h->ReadBlock != nullptr, !row.preload);
    // The frames must be the same on both sides of the boundary, in a forward run and after the
    // jump back to 7.
    for (uint32_t n : {1u, 150u, 300u, 7u}) {
      VexoLoadFrame(n, h);
      EXPECT_EQ(FrameBytes(h), FileFrame(bytes, n));
    }
    EXPECT_EQ(h->ReadFailed, 0);
    VexoClose(h);
  }
}

// ------------------------------------------------------------ tracks

struct TrackCall {
  uint32_t slot, track;
};
std::vector<TrackCall> gOpened;
std::vector<uint32_t> gClosed;
uint32_t gRefuseTrack = ~0u;

// Stands in for the sound output. The call is logged before the answer, so gOpened also holds
// refused tracks. A result of 0 refuses the track.
int32_t FakeTrackOpen(VexoHandle* h, uint32_t slot, uint32_t track) {
  EXPECT_LT(slot, h->OpenTrackSlots);
  gOpened.push_back({slot, track});
  return track != gRefuseTrack;
}
void FakeTrackClose(VexoHandle*, uint32_t slot) { gClosed.push_back(slot); }
// Opening and closing are replaced; feeding and switching remain the runtime's own routines.
const VexoSoundTrackOps kFakeTracks = {FakeTrackOpen, FakeTrackClose, VexoFeedSound, VexoSoundSwitch};

TEST_F(VexoOpenTest, TracksAreSelectedById) {
  const auto bytes = VexoTestBuild(TrackFile());  // ids 7, 9, 7
  struct Row {
    const char* name;
    std::vector<uint32_t> ids;
    uint32_t refuse;
    std::vector<uint32_t> open;
  };
  // The open lists hold track numbers, not ids. In the file ids 7, 9 and 7 belong to tracks 0, 1
  // and 2, so id 7 finds track 0 and never track 2. In the refusal row 7 leads to track 0 and is
  // refused, 9 opens track 1, and the second 7 is refused again, which leaves {1}.
  const std::vector<Row> rows = {
      {"one id", {9}, ~0u, {1}},
      {"first match wins", {7}, ~0u, {0}},
      {"duplicate id opens twice", {9, 7, 7}, ~0u, {1, 0, 0}},
      {"unknown id opens nothing", {42}, ~0u, {}},
      {"unknown among known", {42, 9}, ~0u, {1}},
      {"a refused track gives up its place", {7, 9, 7}, 0, {1}},
      {"more than eight ids count as eight", std::vector<uint32_t>(20, 9), ~0u, std::vector<uint32_t>(8, 1)},
      {"no ids", {}, ~0u, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Covers the close as well as the open, so a track opened by the fake is also closed by it.
    const ScopedSeam tracks(VexoSetSoundTrackOpsForTest, &kFakeTracks);
    gOpened.clear();
    gClosed.clear();
    gRefuseTrack = row.refuse;
    // The count may exceed the list, as in the row with 20 ids. The copy below stops at
    // kVexoMaxTrackIds to stay inside the array, and the open must limit the count in the same
    // way.
    VexoOpenSettings.TrackIdCount = uint32_t(row.ids.size());
    for (size_t k = 0; k < row.ids.size() && k < kVexoMaxTrackIds; ++k) VexoOpenSettings.TrackIdList[k] = row.ids[k];
    VexoHandle* h = VexoOpenMemory(bytes.data(), bytes.size(), F::UseTrackIds);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(VexoOpenSettings.TrackIdCount, 1u);
    EXPECT_EQ(VexoOpenSettings.TrackIdList[0], 0u);
    EXPECT_EQ(h->OpenTrackCount, row.open.size());
    EXPECT_EQ(std::vector<uint32_t>(h->OpenTracks, h->OpenTracks + h->OpenTrackCount), row.open);
    EXPECT_EQ(h->SoundPlaying, row.open.empty() ? 0 : 1);
    // Before call k at most k tracks can have been accepted, so a higher slot number would mean
    // that a gap was left in the list.
    for (size_t k = 0; k < gOpened.size(); ++k) EXPECT_LE(gOpened[k].slot, k);
    // Goes over all slots, including those whose track was refused or not found, since they need a
    // defined speed too.
    for (uint32_t k = 0; k < h->OpenTrackSlots; ++k) EXPECT_EQ(h->SoundOutputs[k].Speed, 0x10000u);
    VexoClose(h);
    // One close for each track that opened; a refused track must not be closed.
    EXPECT_EQ(gClosed.size(), row.open.size());
  }
}

TEST_F(VexoOpenTest, WithoutSoundOutputNoTrackOpens) {
  const auto bytes = VexoTestBuild(TrackFile());
  VexoOpenSettings.TrackIdCount = 2;
  VexoOpenSettings.TrackIdList[0] = 7;
  VexoOpenSettings.TrackIdList[1] = 9;
  // Without the flag the request falls back to the one id 0.
  VexoHandle* h = VexoOpenMemory(bytes.data(), bytes.size(), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(VexoOpenSettings.TrackIdCount, 1u);
  EXPECT_EQ(h->OpenTrackSlots, 1u);
  // The slot is set aside for the id 0, but the tracks of this file have the ids 7, 9 and 7, so it
  // stays empty and no sound is playing.
  EXPECT_EQ(h->OpenTrackCount, 0u);
  EXPECT_EQ(h->SoundPlaying, 0);
  EXPECT_EQ(h->SoundOutputs[0].Speed, 0x10000u);
  VexoClose(h);
}

// ------------------------------------------------------------ data rate

TEST(VexoFormatDataRate, ScanTables) {
  struct Row {
    const char* name;
    std::vector<uint32_t> index;
    uint32_t frames, window;
    uint32_t bytes, first;
    int32_t allKey;
  };
  // The scan subtracts raw index entries, key bits included: 0x201 - 0x100 counts as 0x101. For
  // the busiest window of two frames, the sums are 0x200 from frame 0 and 0x800 from frame 1, so
  // the answer is 0x800 at 1. With fewer frames than the window the total is scaled up: 4095 * 30
  // / 10 = 12285.
  const std::vector<Row> rows = {
      // 10 frames at 30 fps: fewer frames than the window.
      {"n below w", {0x1001, 0x1101, 0x1200, 0x1300, 0x1400, 0x1500, 0x1600, 0x1700, 0x1800, 0x1900, 0x2000},
       10, 30, (0x2000 - 0x1001) * 30 / 10, 0, 0},
      {"n equal w", {0x101, 0x201, 0x301}, 2, 2, (0x301 - 0x101) * 2 / 2, 0, 1},
      {"busiest window", {0x101, 0x201, 0x301, 0xA01, 0xB01}, 4, 2, 0xA01 - 0x201, 1, 1},
      {"first on ties", {0x100, 0x200, 0x300, 0x400, 0x500}, 4, 1, 0x100, 0, 0},
      {"raw entries with key bits", {0x100, 0x201, 0x300, 0x400}, 3, 1, 0x101, 0, 0},
      {"all spans empty", {0x100, 0x100, 0x100, 0x140}, 3, 1, 0x40 * 1 / 3, 0, 0},
      {"an empty frame after a key frame", {0x101, 0x100, 0x100}, 2, 1, 0, 0, 0},
      {"one frame", {0x101, 0x201}, 1, 30, 0x100 * 30, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The value 99 is not expected in any row, so a result that the scan fails to write is
    // noticed.
    uint32_t first = 99;
    int32_t allKey = 99;
    EXPECT_EQ(VexoScanDataRate(row.index.data(), row.frames, row.window, &first, &allKey), row.bytes);
    EXPECT_EQ(first, row.first);
    EXPECT_EQ(allKey, row.allKey);
  }
  // A product past 32 bits is kept at the largest count.
  const uint32_t huge[] = {0, 0xFFFFFFF0u};
  // Both output pointers may be null. The single frame is shorter than the window of 1000, and the
  // scaled product would wrap in 32 bits, so the result is held at the largest value.
  EXPECT_EQ(VexoScanDataRate(huge, 1, 1000, nullptr, nullptr), 0xFFFFFFFFu);
}

TEST_F(VexoOpenTest, TenFramesAtThirtyUseTheWholeFile) {
  const auto bytes = VexoTestBuild(VexoTestSimpleFile(10, 100));
  VexoHandle* h = VexoOpenMemory(bytes.data(), bytes.size(), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->HistoryLength, 30u);
  // Ten frames are less than a second at 30 per second, so the rate is projected from the whole
  // file. The expected value uses the raw entries because the scan does too; the key bit on the
  // first one makes the difference a byte smaller than the frames.
  EXPECT_EQ(h->SecondBytes, (h->FrameIndex[10] - h->FrameIndex[0]) * 30 / 10);
  EXPECT_EQ(h->SecondFirstFrame, 0u);
  EXPECT_EQ(h->AllKeyFrames, 1);
  VexoClose(h);
}

// ------------------------------------------------------------ format records

TEST(VexoFormatRecords, HeaderAndIndexHelpers) {
  // The file's tables follow directly after this record, so padding in the struct would shift all
  // later offsets.
  EXPECT_EQ(sizeof(VexoHeader), 44u);
  const uint8_t magic[4] = {'V', 'X', 'O', 'i'};
  uint32_t word;
  // Compares through the bytes in memory, which ties the constant to the order in which the
  // letters stand in the file.
  std::memcpy(&word, magic, 4);
  EXPECT_EQ(word, kVexoMagicI);
  EXPECT_EQ(VexoRevision(kVexoMagicF), 'f');
  EXPECT_EQ(VexoRevision(VexoMagicWord('V', 'X', 'O', 'j')), 0);
  EXPECT_EQ(VexoIndexOffset(0x1001), 0x1000u);
  EXPECT_TRUE(VexoIndexIsKey(0x1001));
  EXPECT_FALSE(VexoIndexIsKey(0x1000));
  EXPECT_EQ(VexoFirstFrameOffset(0, 0), 48u);  // no tracks: index at 44
  EXPECT_EQ(VexoIndexOffsetInFile(0), 44u);
  // Two tracks take 24 bytes and 99 planned frames take 100 entries, as the index has a closing
  // one: 44 + 24 + 400 = 468.
  EXPECT_EQ(VexoFirstFrameOffset(2, 99), 44u + 24 + 400);
  // The largest counts a header can hold must not wrap around in 32 bits, or a damaged file would
  // seem to have a small index that fits.
  EXPECT_EQ(VexoFirstFrameOffset(0xFFFFFFFFu, 0xFFFFFFFFu), 44 + 12 * 0xFFFFFFFFull + 4 * 0x100000000ull);
  EXPECT_EQ(VexoChromaSize(37), 24u);
  EXPECT_EQ(VexoLumaSize(37), 40u);
  // The alpha bit next to the mode must not change the mode that is read.
  EXPECT_EQ(VexoScalingOf(0x40000000u | kVexoHeaderAlpha), VexoScaleBothDoubled);
  EXPECT_TRUE(VexoTrackPlayable(kVexoTrackDct));
  // The rate and stereo bits alone do not make a track playable; it needs the flag of a known
  // compression.
  EXPECT_FALSE(VexoTrackPlayable(kVexoTrackStereo | 44100));
}

TEST(VexoFormatRecords, WriterLaysOutTheFile) {
  VexoTestFile f;
  f.Tracks = {{0, kVexoTrackFft, 5}};
  f.Flags = kVexoHeaderAlpha;
  f.FramesPlanned = 100;
  for (int k = 0; k < 40; ++k) f.Frames.push_back(VexoTestMakeFrame(f, 10, 3, k == 0));
  VexoTestLayout l;
  const auto b = VexoTestBuild(f, &l);
  EXPECT_EQ(VexoTestGet32(b, 0), kVexoMagicI);
  EXPECT_EQ(VexoTestGet32(b, 4), b.size() - 8);
  EXPECT_EQ(VexoTestGet32(b, 8), 40u);
  EXPECT_EQ(VexoTestGet32(b, 16), 100u);
  // 44 bytes of header, 12 for one track and 101 index entries of 4 bytes put the first frame at
  // 460, although just 40 frames are written.
  EXPECT_EQ(l.FirstFrame, 44u + 12 + 4 * 101);
  EXPECT_EQ(VexoTestGet32(b, l.IndexOffset), uint32_t(l.FirstFrame) | 1);
  // Entry 40 closes the last written frame and equals the file size, without a key bit; the entry
  // after it is unused and must be 0.
  EXPECT_EQ(VexoTestGet32(b, l.IndexOffset + 4 * 40), b.size());
  EXPECT_EQ(VexoTestGet32(b, l.IndexOffset + 4 * 41), 0u);
  // Frame: empty packet, alpha word (12 + 4), alpha, Y word, Y, chroma.
  const uint64_t at = l.FirstFrame;
  EXPECT_EQ(VexoTestGet32(b, at), 0u);
  // The word counts itself: 10 bytes are padded to 12 and the word adds 4. Adding 16 to its
  // position therefore leads straight to the Y word.
  EXPECT_EQ(VexoTestGet32(b, at + 4), 16u);
  EXPECT_EQ(VexoTestGet32(b, at + 4 + 16), 16u);
  // The parts sum to 44 bytes: the empty sound packet 4, alpha 16, Y 16 and chroma 8. All frames
  // have this size, so it is also the largest.
  EXPECT_EQ(l.LargestFrame, 4u + 16 + 16 + 8);
}

}  // namespace
