// The Plenker file reader over writer-made files: every source and read
// mode gives the same frames, palettes and flags; reads after open stay on
// 4096-byte boundaries; the loop and ring-frame order; the sticky read
// error; size entries with their low bits set; header checks at open.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plenker/plenk_reader.h"
#include "plenker/plenk_reader_test_seams.h"
#include "tests/support/little_endian_bytes.h"
#include "tests/support/plenker/plenker_checksums.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;
using plenktest::BuildReaderFile;
using plenktest::PlayReader;
using plenktest::ReaderFileSpec;
using plenktest::ReaderStep;

namespace {

using le_bytes::Get32;
using le_bytes::Set32;

// Large enough that an 8192-byte ring does not hold the frames whole.
const ReaderFileSpec kBig{"big", 192, 128, 8, 5, false, false};
const ReaderFileSpec kBigRing{"bigring", 192, 128, 8, 6, true, true};

// A recording fake of the file layer: every read's position and size.
struct ReadRecord {
  // Position in the whole file before the read, any prefix included, and the count as asked for,
  // even when the read is then cut short.
  uint64_t position;
  uint32_t count;
};
// The file hooks are plain function pointers with no context argument, so what they record has to
// live in globals.
std::vector<ReadRecord> gReads;
int gOpens = 0, gCloses = 0;
uint64_t gShortAfter = UINT64_MAX;  // reads report end of file from here on

// Counts the attempt before the real open runs, so a file that cannot be opened raises gOpens too.
void* FakeOpen(const char* name) {
  ++gOpens;
  return PlenkSystemFileOps()->openRead(name);
}
void* FakeWrap(PlatNativeFile h) {
  ++gOpens;
  return PlenkSystemFileOps()->wrap(h);
}
void FakeClose(void* f) {
  ++gCloses;
  PlenkSystemFileOps()->close(f);
}
// Logs the request, then plays a file that ends at gShortAfter. With the end at 1000, a read of
// 200 at 900 passes on only 100, and a read at 1000 returns 0 without touching the real file.
int64_t FakeRead(void* f, void* dst, uint32_t count) {
  const uint64_t at = PlenkSystemFileOps()->position(f);
  gReads.push_back({at, count});
  if (at >= gShortAfter) return 0;
  // The line above has returned for positions at or past the end, so this subtraction cannot go
  // below zero.
  if (at + count > gShortAfter) count = uint32_t(gShortAfter - at);
  return PlenkSystemFileOps()->read(f, dst, count);
}
// Seeks, positions and sizes go straight to the system layer, so they leave no trace in gReads.
const PlenkFileOps kRecording = {FakeOpen, FakeWrap, FakeClose, FakeRead, PlenkSystemFileOps()->seek,
                                 PlenkSystemFileOps()->position, PlenkSystemFileOps()->size};

class PlenkerReader : public ::testing::Test {
 protected:
  // The globals outlive each fixture, so the counts and the cut left by an earlier test have to be
  // cleared. UINT64_MAX cuts no read short.
  void SetUp() override {
    gReads.clear();
    gOpens = gCloses = 0;
    gShortAfter = UINT64_MAX;
  }
  ScopedSeam<const PlenkFileOps*> files_{PlenkSetFileOpsForTest, &kRecording};
  // The default name is the same each time, so a test that needs two files side by side must name
  // the second.
  std::string Save(const std::vector<uint8_t>& bytes, const std::string& name = "clip.plk") {
    const std::string path = scratch_.Path(name);
    WriteWholeFile(path, bytes);
    return path;
  }
  ScratchFolder scratch_;
};

// Plays a file through a source and read mode; empty when it does not open.
struct Mode {
  const char* name;
  // The size of read-ahead asked for at open. 1 << 20 is enough to hold these test files whole; 0
  // makes the big ones stream through a ring, though a small file may still be held whole.
  int32_t readAhead;
  size_t prefix;  // 0: by name; else by handle behind that many bytes
  bool memory;
};

// Opens the bytes by one of three routes (memory, name or handle), plays the given number of steps
// and closes everything again. A read error during play fails the calling test, but a failed open
// only gives nullopt, so callers must check for it.
std::optional<std::vector<ReaderStep>> PlayThrough(const ScratchFolder& scratch, const std::vector<uint8_t>& bytes,
                                                   const Mode& m, uint32_t steps, uint32_t* flags = nullptr) {
  Plenk* p = nullptr;
  PlatFile* holder = nullptr;
  std::string path;
  if (m.memory) {
    p = PlenkOpenMemory(bytes.data(), bytes.size(), 0, m.readAhead);
  } else if (m.prefix == 0) {
    path = scratch.Path(std::string(m.name) + ".plk");
    WriteWholeFile(path, bytes);
    p = PlenkOpen(path.c_str(), 0, m.readAhead);
  } else {
    // The movie sits behind filler bytes inside a larger file, so its offsets and the file's
    // positions differ by the prefix.
    std::vector<uint8_t> withPrefix(m.prefix, 0x5C);
    withPrefix.insert(withPrefix.end(), bytes.begin(), bytes.end());
    path = scratch.Path(std::string(m.name) + ".exe");
    WriteWholeFile(path, withPrefix);
    holder = PlatFileOpenRead(path.c_str(), false);
    // The handle must stand on the movie's first byte before the open, since no offset is passed
    // along with it.
    if (holder == nullptr || !PlatFileSeek(holder, m.prefix)) return std::nullopt;
    // The first argument is either a name or a native handle cast to a pointer;
    // kPlenkOpenFileHandle tells which.
    p = PlenkOpen(reinterpret_cast<const void*>(PlatFileNativeHandle(holder)), kPlenkOpenFileHandle, m.readAhead);
  }
  if (p == nullptr) {
    if (holder) PlatFileClose(holder);
    return std::nullopt;
  }
  // Copied out now, because p is gone after PlenkClose.
  if (flags) *flags = p->openFlags;
  auto steps_ = PlayReader(p, steps);
  EXPECT_EQ(p->readError, 0) << m.name;
  PlenkClose(p);
  // The holder owns the native handle the reader was given, so it is closed only after the reader
  // is done.
  if (holder) PlatFileClose(holder);
  if (!path.empty()) fs::remove(path);
  return steps_;
}

TEST_F(PlenkerReader, EverySourceAndModeShowsTheSameFrames) {
  // The prefixes 4110, 3 and 777 are no multiples of 4096, so the movie's own offsets never line
  // up with the file's blocks.
  const Mode modes[] = {
      {"memory", 0, 0, true},        {"whole", 1 << 20, 0, false}, {"ring", 0, 0, false},
      {"sized", -1, 0, false},       {"handle", 0, 4097 + 13, false}, {"handle3", 0, 3, false},
      {"handlewhole", 1 << 20, 777, false},
  };
  for (const ReaderFileSpec& spec : {kBig, kBigRing}) {
    const std::vector<uint8_t> bytes = BuildReaderFile(spec);
    ASSERT_FALSE(bytes.empty());
    // With 8 frames this is 19 steps, enough to go through the loop point twice with or without a
    // ring frame.
    const uint32_t steps = 2 * spec.frames + 3;
    auto reference = PlayThrough(scratch_, bytes, modes[0], steps);
    ASSERT_TRUE(reference.has_value());
    for (const Mode& m : modes) {
      uint32_t flags = 0;
      auto got = PlayThrough(scratch_, bytes, m, steps, &flags);
      ASSERT_TRUE(got.has_value()) << spec.name << " " << m.name;
      EXPECT_TRUE(*got == *reference) << spec.name << " " << m.name;
      // The expectation is read from the mode's name: a file mode must have "whole" in its name
      // exactly when it should be held in memory, so renaming one changes the test.
      const bool whole = std::string(m.name).find("whole") != std::string::npos || m.memory;
      EXPECT_EQ((flags & kPlenkOpenWhole) != 0, whole) << spec.name << " " << m.name;
    }
  }
}

TEST_F(PlenkerReader, ReadsAfterOpenStartOnBlockBoundaries) {
  for (const ReaderFileSpec& spec : {kBig, kBigRing}) {
    const std::vector<uint8_t> bytes = BuildReaderFile(spec);
    for (size_t prefix : {size_t(0), size_t(1234)}) {
      std::vector<uint8_t> file(prefix, 0x11);
      file.insert(file.end(), bytes.begin(), bytes.end());
      const std::string path = Save(file);
      PlatFile* holder = PlatFileOpenRead(path.c_str(), false);
      // The holder is opened and placed in both rounds but used only for the one with a prefix.
      ASSERT_TRUE(holder && PlatFileSeek(holder, prefix));
      Plenk* p = prefix == 0 ? PlenkOpen(path.c_str(), 0, 0)
                             : PlenkOpen(reinterpret_cast<const void*>(PlatFileNativeHandle(holder)),
                                         kPlenkOpenFileHandle, 0);
      ASSERT_NE(p, nullptr);
      // Only a streamed file reads after the open; held whole, it would leave nothing to check.
      ASSERT_FALSE(p->openFlags & kPlenkOpenWhole);
      // Drops the reads made by the open itself, which are not held to the block rule.
      gReads.clear();
      PlayReader(p, 3 * spec.frames + 2);
      // A rewind by the callers' rule.
      p->frameNumber = 0;
      // The seek takes its target from p->frameNumber, so the number is set first; the frame is
      // prepared after the seek.
      PlenkSeekFrame(p);
      PlenkPrepareFrame(p);
      PlayReader(p, 2);
      EXPECT_EQ(p->readError, 0);
      PlenkClose(p);
      PlatFileClose(holder);
      // With no reads recorded, the loop below would pass without checking anything.
      ASSERT_FALSE(gReads.empty());
      for (const ReadRecord& r : gReads) {
        // Positions count from the start of the file, so with the prefix of 1234 it is the file's
        // blocks that must be met, not the movie's.
        EXPECT_EQ(r.position % 4096, 0u) << spec.name << " prefix " << prefix << " read of " << r.count;
        EXPECT_EQ(r.count % 4096, 0u) << spec.name << " prefix " << prefix;
      }
    }
  }
}

TEST_F(PlenkerReader, WholeModeClosesTheFileAndReadsNoMore) {
  const std::vector<uint8_t> bytes = BuildReaderFile({"small", 32, 16, 3, 9, false, false});
  const std::string path = Save(bytes);
  Plenk* p = PlenkOpen(path.c_str(), 0, 0);
  ASSERT_NE(p, nullptr);
  // A read-ahead of 0 still gives whole mode here because the file is small.
  EXPECT_TRUE(p->openFlags & kPlenkOpenWhole);
  EXPECT_EQ(gOpens, 1);
  EXPECT_EQ(gCloses, 1);
  EXPECT_EQ(p->file, nullptr);
  gReads.clear();
  // Eight steps over three frames loop twice, and even the return to frame 0 must come from
  // memory.
  PlayReader(p, 8);
  EXPECT_TRUE(gReads.empty());
  PlenkClose(p);
  // The file was closed during the open, so PlenkClose must not close it a second time.
  EXPECT_EQ(gCloses, 1);
}

// Frame numbers and palette flags over two loops, with and without a ring frame.
TEST_F(PlenkerReader, LoopAndRingFrameOrder) {
  struct Case {
    ReaderFileSpec spec;
    std::vector<uint32_t> frames;
  };
  // Without a ring frame the last frame is followed by 0. With one, three frames become entries 0
  // to 3, and 3 is followed by 1: the ring frame stands in for frame 0, which is shown only once.
  const Case cases[] = {
      {{"loop", 32, 16, 3, 21, false, false}, {0, 1, 2, 0, 1, 2, 0}},
      {{"ringloop", 32, 16, 3, 22, true, false}, {0, 1, 2, 3, 1, 2, 3, 1}},
      {{"one", 32, 16, 1, 23, false, false}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = BuildReaderFile(c.spec);
    for (int32_t readAhead : {0, 1 << 20}) {
      Plenk* p = PlenkOpenMemory(bytes.data(), bytes.size(), 0, readAhead);
      ASSERT_NE(p, nullptr);
      auto steps = PlayReader(p, uint32_t(c.frames.size()));
      std::vector<uint32_t> numbers;
      for (const ReaderStep& s : steps) numbers.push_back(s.frame);
      EXPECT_EQ(numbers, c.frames) << c.spec.name;
      // Frame 0 always brings a palette; shown again right after itself it is not new.
      EXPECT_EQ(steps[0].newPalette, 1);
      // With one frame, step 1 shows frame 0 directly after itself.
      if (c.spec.frames == 1) {
        EXPECT_EQ(steps[1].newPalette, 0);
        EXPECT_EQ(steps[1].palette, steps[0].palette);
      }
      // After a wrap to frame 0 the palette is rebuilt from black: the same as the first time.
      for (size_t i = 1; i < steps.size(); ++i) {
        if (steps[i].frame == 0) {
          EXPECT_EQ(steps[i].palette, steps[0].palette) << c.spec.name;
          EXPECT_EQ(steps[i].pixels, steps[0].pixels) << c.spec.name;
        }
        // The first frame 1 follows frame 0 and the later ones follow the ring frame. Equal
        // pictures show that the ring frame leaves the same state as frame 0; i > 1 keeps step 1
        // from being compared with itself.
        if (steps[i].frame == 1 && c.spec.ringFrame && i > 1) {
          EXPECT_EQ(steps[i].palette, steps[1].palette) << c.spec.name;
          EXPECT_EQ(steps[i].pixels, steps[1].pixels) << c.spec.name;
        }
      }
      // Holds for the one-frame file too, where newPalette was 0 at step 1, so the two flags do
      // not move together.
      EXPECT_EQ(steps.back().paletteChanged, 1);
      PlenkClose(p);
    }
  }
}

TEST_F(PlenkerReader, SizeEntriesWithLowBitsReadLikeCleanOnes) {
  for (const ReaderFileSpec& spec : {kBig, kBigRing}) {
    const std::vector<uint8_t> clean = BuildReaderFile(spec);
    std::vector<uint8_t> marked = clean;
    // The ring frame's entry is not in the header's frame count but has a place in the size table,
    // so it is marked as well.
    const uint32_t n = Get32(clean, 12) + (spec.ringFrame ? 1 : 0);
    // Sets the low bits to 3, 2, 1 in turn, so each entry has at least one of them set. The size
    // table starts right after the 104-byte header.
    for (uint32_t i = 0; i < n; ++i) Set32(marked, 104 + 4 * i, Get32(clean, 104 + 4 * i) | (3 - i % 3));
    for (const Mode& m : {Mode{"lowwhole", 1 << 20, 0, false}, Mode{"lowring", 0, 0, false},
                          Mode{"lowhandle", 0, 99, false}, Mode{"lowmem", 0, 0, true}}) {
      auto a = PlayThrough(scratch_, clean, m, 2 * spec.frames + 2);
      auto b = PlayThrough(scratch_, marked, m, 2 * spec.frames + 2);
      ASSERT_TRUE(a && b) << m.name;
      EXPECT_TRUE(*a == *b) << spec.name << " " << m.name;
    }
  }
}

TEST_F(PlenkerReader, ShortReadSetsTheStickyReadError) {
  const std::vector<uint8_t> bytes = BuildReaderFile(kBig);
  const std::string path = Save(bytes);
  Plenk* p = PlenkOpen(path.c_str(), 0, 0);
  ASSERT_NE(p, nullptr);
  // A file held whole would have been read before the cut below and could never fail.
  ASSERT_FALSE(p->openFlags & kPlenkOpenWhole);
  // The file loses its second half after the open.
  gShortAfter = bytes.size() / 2;
  std::vector<uint8_t> buffer(size_t(p->header.width) * p->header.height, 0);
  PlenkSetOutputBuffer(p, 0, 0, int32_t(p->header.width), p->header.height, buffer.data(), 0);
  uint32_t steps = 0;
  // The step limit ends the loop if the error never comes; the assert after it then fails.
  while (!p->readError && steps < 50) {
    PlenkDecodeFrame(p);
    PlenkAdvanceFrame(p);
    ++steps;
  }
  ASSERT_EQ(p->readError, 1);
  const std::vector<uint8_t> frozen = buffer;
  const uint32_t number = p->frameNumber;
  // After the error a decode returns 0 and leaves the picture alone, while advancing still counts
  // the frame number up.
  EXPECT_EQ(PlenkDecodeFrame(p), 0);
  EXPECT_EQ(buffer, frozen);
  PlenkAdvanceFrame(p);
  EXPECT_EQ(p->frameNumber, number + 1);
  const size_t readsBefore = gReads.size();
  p->frameNumber = 0;
  PlenkSeekFrame(p);
  // Going back to frame 0, which lies before the cut, neither tries the file again nor clears the
  // error.
  EXPECT_EQ(gReads.size(), readsBefore);
  EXPECT_EQ(p->readError, 1);
  PlenkClose(p);
}

// Headers whose counts and sizes do not fit the file are refused at open.
TEST_F(PlenkerReader, HeaderValuesThatDoNotFitAreRefused) {
  const std::vector<uint8_t> good = BuildReaderFile({"small", 32, 16, 3, 31, false, false});
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  };
  // Each row overwrites one 32-bit header or table word. Some are chosen to wrap in 32 bits:
  // 0x40000000 frames times 4 bytes, or a width of 0x10000000 times the height of 16, both come to
  // 0. Offsets 104 and 108 are the size entries of frames 0 and 1.
  const Case cases[] = {
      {"signature", 0, 0x334B4C50},       {"frame count 0", 12, 0},
      {"frame count huge", 12, 0x40000000}, {"frame count one more", 12, 4},
      {"tree size past the file", 52, 0x7FFFFFF0}, {"tree size wraps", 52, 0xFFFFFFFF},
      {"node size odd", 56, 13},          {"node size huge", 60, 0xFFFFFFF0},
      {"width huge", 4, 0x10000000},      {"largest frame huge", 104, 0xFFFFFFFC},
      {"frame past the file", 108, 0x100000},
  };
  const std::string path = Save(good);
  // The unchanged file must open, so that each refusal below is due to the one word changed.
  Plenk* p = PlenkOpen(path.c_str(), 0, 0);
  ASSERT_NE(p, nullptr);
  PlenkClose(p);
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    Set32(bad, c.at, c.value);
    EXPECT_EQ(PlenkOpenMemory(bad.data(), bad.size(), 0, 0), nullptr) << c.what;
    const std::string badPath = Save(bad, "bad.plk");
    EXPECT_EQ(PlenkOpen(badPath.c_str(), 0, 0), nullptr) << c.what;
  }
  // A file cut anywhere before its end is refused too.
  for (size_t cut : {size_t(50), size_t(110), good.size() - 4}) {
    std::vector<uint8_t> cutBytes(good.begin(), good.begin() + ptrdiff_t(cut));
    EXPECT_EQ(PlenkOpenMemory(cutBytes.data(), cutBytes.size(), 0, 0), nullptr) << cut;
  }
  EXPECT_EQ(PlenkOpen(scratch_.Path("missing.plk").c_str(), 0, 0), nullptr);
  // One good file, eleven bad ones and the missing one make 13 opens and 12 closes, so each
  // refused file was closed again.
  EXPECT_EQ(gCloses, gOpens - 1);  // the missing file never opened
}

// A frame whose chunks pass its end is neither shown nor breaks the rest.
TEST_F(PlenkerReader, FrameWithChunksPastItsEndIsSkipped) {
  std::vector<uint8_t> bytes = BuildReaderFile({"chunks", 32, 16, 3, 41, false, false});
  const uint32_t n = Get32(bytes, 12);
  // Frame 1 claims an audio chunk for track 0 that passes the frame.
  const size_t types = 104 + 4 * n;
  // The file runs header, size table, one type byte per frame, the tree data (its size is at
  // offset 52), then the frames. Frame 1 therefore starts after frame 0's size with its low two
  // bits cleared.
  const size_t frame1 = types + n + Get32(bytes, 52) + (Get32(bytes, 104) & ~3u);
  // Played before the bytes are changed, to show that the file was sound to begin with.
  auto clean = PlayThrough(scratch_, bytes, {"chunkclean", 0, 0, true}, 3);
  bytes[types + 1] = uint8_t(bytes[types + 1] | 0x02);
  // A palette chunk comes first when type bit 0 is set, and its first byte gives its length in
  // units of 4. The audio length word has to be written right behind it.
  const uint32_t paletteBytes = (bytes[types + 1] & 1) ? 4u * bytes[frame1] : 0;
  Set32(bytes, frame1 + paletteBytes, 0x7FFFFFF0);
  Plenk* p = PlenkOpenMemory(bytes.data(), bytes.size(), 0, 0);
  ASSERT_NE(p, nullptr);
  auto steps = PlayReader(p, 3);
  EXPECT_EQ(p->stats.framesMalformed, 1u);
  EXPECT_EQ(steps[1].pixels, steps[0].pixels);  // frame 1 left the picture as it was
  EXPECT_EQ(steps[1].frame, 1u);
  EXPECT_EQ(steps[2].frame, 2u);
  PlenkClose(p);
  ASSERT_TRUE(clean.has_value());
}

TEST_F(PlenkerReader, RowMappingOfTheHeaderAndItsOverride) {
  struct Case {
    uint32_t headerFlags, openFlags, height, effective;
  };
  // One row flag in the header doubles the reported height from 100 to 200; both together cancel
  // out. Row bits passed at open replace the header's, and passing the full mask means no mapping
  // at all.
  const Case cases[] = {
      {kPlenkDoubled, 0, 200, kPlenkOpenDoubled},
      {kPlenkInterlaced, 0, 200, kPlenkOpenInterlaced},
      {kPlenkDoubled | kPlenkInterlaced, 0, 100, 0},
      {kPlenkDoubled, kPlenkOpenRowMask, 100, 0},
      {0, kPlenkOpenInterlaced, 200, kPlenkOpenInterlaced},
  };
  std::vector<uint8_t> bytes = BuildReaderFile({"rows", 320, 100, 1, 51, false, false});
  for (const Case& c : cases) {
    Set32(bytes, 20, c.headerFlags);
    Plenk* p = PlenkOpenMemory(bytes.data(), bytes.size(), c.openFlags, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->header.height, c.height);
    EXPECT_EQ(p->openFlags & kPlenkOpenRowMask, c.effective);
    PlenkClose(p);
  }
}

TEST_F(PlenkerReader, NoPlaybackTracksOpenWithoutASoundOutput) {
  std::vector<uint8_t> bytes = BuildReaderFile({"tracks", 32, 16, 2, 61, false, false});
  Set32(bytes, 72, kPlenkTrackPresent | 22050);
  // Asks for all seven track bits, 13 to 19. This fixture installs no playback hooks, so none of
  // them may open, yet decoding must still work.
  Plenk* p = PlenkOpenMemory(bytes.data(), bytes.size(), 0x7F << 13, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->openFlags & kPlenkOpenTrackMask, 0u);
  EXPECT_EQ(p->playback.first, -1);
  EXPECT_EQ(PlenkDecodeFrame(p), 0);
  PlenkClose(p);
  uint32_t word = (1u << 15) | (1u << 19);
  // The lowest set bit is taken and cleared, and the result counts from bit 13: bit 15 is track 2.
  // An empty word gives 255.
  EXPECT_EQ(PlenkTakeTrackBit(&word), 2u);
  EXPECT_EQ(word, 1u << 19);
  word = 0;
  EXPECT_EQ(PlenkTakeTrackBit(&word), 255u);
}

// 16-bit output shows every frame's 8-bit picture through its own palette.
TEST_F(PlenkerReader, SixteenBitOutputFollowsThePalette) {
  const std::vector<uint8_t> bytes = BuildReaderFile({"wide", 64, 32, 5, 81, false, false});
  Plenk* eight = PlenkOpenMemory(bytes.data(), bytes.size(), 0, 0);
  // Two readers step together over the same bytes: one yields palette indices, the other finished
  // colours. Looking each index up in the current palette must give the other's pixel.
  Plenk* wide = PlenkOpenMemory(bytes.data(), bytes.size(), 0, 0);
  ASSERT_TRUE(eight && wide);
  const uint32_t w = wide->header.width, h = wide->header.height;
  std::vector<uint8_t> indices(size_t(w) * h, 0);
  std::vector<uint16_t> pixels(size_t(w) * h, 0);
  PlenkSetOutputBuffer(eight, 0, 0, int32_t(w), h, indices.data(), 0);
  // The pitch is in bytes, so it is twice the width for 16-bit pixels.
  PlenkSetOutputBuffer(wide, 0, 0, int32_t(2 * w), h, reinterpret_cast<uint8_t*>(pixels.data()), kPlenkOutput565);
  bool stale = false;
  for (int step = 0; step < 7; ++step) {
    PlenkDecodeFrame(eight);
    PlenkDecodeFrame(wide);
    uint16_t table[256];
    PlenkPaletteTo565(table, wide->palette);
    // Blocks kept from earlier frames hold their colour under the earlier
    // palette: compare until the palette first changes after frame 0.
    if (step > 0 && wide->newPalette) stale = true;
    if (!stale) {
      for (size_t k = 0; k < pixels.size(); ++k) {
        if (pixels[k] != table[indices[k]]) {
          ADD_FAILURE() << "step " << step << " pixel " << k;
          // One report per step is enough; a wrong palette would otherwise fail on thousands of
          // pixels.
          break;
        }
      }
    }
    PlenkAdvanceFrame(eight);
    PlenkAdvanceFrame(wide);
  }
  PlenkClose(eight);
  PlenkClose(wide);
}

// Output flags naming no pixel format leave no buffer bound: the decode
// writes nothing and builds no colour table.
TEST_F(PlenkerReader, ForbiddenOutputFlagsUnbindTheBuffer) {
  const std::vector<uint8_t> bytes = BuildReaderFile({"forbidden", 32, 16, 3, 83, false, false});
  Plenk* p = PlenkOpenMemory(bytes.data(), bytes.size(), 0, 0);
  ASSERT_NE(p, nullptr);
  std::vector<uint8_t> pixels(32 * 16 * 2, 0xA5);
  PlenkSetOutputBuffer(p, 0, 0, 32, 16, pixels.data(), 0);
  // The buffer is bound with valid flags first, so the null below must come from the second call.
  ASSERT_NE(p->output, nullptr);
  PlenkSetOutputBuffer(p, 0, 0, 64, 16, pixels.data(), 0x40000000u);
  EXPECT_EQ(p->output, nullptr);
  for (int f = 0; f < 3; ++f) {
    EXPECT_EQ(PlenkDecodeFrame(p), 0);
    PlenkAdvanceFrame(p);
  }
  EXPECT_EQ(p->stats.framesDecoded, 0u);
  // The filler 0xA5 must survive in full, since any write would show against it.
  EXPECT_EQ(pixels, std::vector<uint8_t>(32 * 16 * 2, 0xA5));
  PlenkClose(p);
}

// The debug texts of win.ini [Plenker] Debug=1, caught in process.
std::vector<std::string> gTexts;
void CatchText(const char* text) { gTexts.push_back(text); }

TEST_F(PlenkerReader, DebugTextsWithDebugSetting) {
  const std::vector<uint8_t> bytes = BuildReaderFile({"debug", 32, 16, 2, 71, false, false});
  const std::string path = Save(bytes);
  // 200 bytes are more than the 104 of a header, so it is the content that gets this file refused,
  // not its length.
  const std::string junk = Save(std::vector<uint8_t>(200, 7), "junk.plk");
#ifndef _WIN32
  // The POSIX profile lives in the user's config folder: use a scratch one.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Kept as a copy, because the pointer from getenv may no longer hold after setenv.
  const std::optional<std::string> saved = xdg ? std::optional<std::string>(xdg) : std::nullopt;
  setenv("XDG_CONFIG_HOME", scratch_.Path("xdg").c_str(), 1);
#endif
  ASSERT_TRUE(PlatProfileWriteString("Plenker", "Debug", "1"));
  // The reader keeps the setting it has read, so it must be told to read it again after each
  // change to the profile.
  PlenkRereadDebugSettingForTest();
  const ScopedSeam sink(PlenkSetDebugSinkForTest, CatchText);
  gTexts.clear();
  Plenk* p = PlenkOpen(path.c_str(), 0, 0);
  ASSERT_NE(p, nullptr);
  // The texts give the handle as the pointer's decimal value, so it is noted while p is still
  // open.
  const std::string handle = std::to_string(reinterpret_cast<uintptr_t>(p));
  PlenkClose(p);
  EXPECT_EQ(PlenkOpen(junk.c_str(), 0, 0), nullptr);
  const std::vector<std::string> expected = {
      "PlenkOpen - file: " + path + "\r\n", "PlenkOpen returned: " + handle + "\r\n", "PlenkClose: " + handle + "\r\n",
      "PlenkOpen - file: " + junk + "\r\n", "Wasn't a Plenker file\r\n"};
  EXPECT_EQ(gTexts, expected);
  // With Debug=0 nothing is written.
  ASSERT_TRUE(PlatProfileWriteString("Plenker", "Debug", "0"));
  PlenkRereadDebugSettingForTest();
  gTexts.clear();
  PlenkClose(PlenkOpen(path.c_str(), 0, 0));
  EXPECT_TRUE(gTexts.empty());
  PlenkRereadDebugSettingForTest();
#ifndef _WIN32
  // A variable that was not set before is removed again rather than left empty.
  if (saved) setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
#endif
}

TEST(PlenkerReaderChecksums, TableMatchesThisBuild) {
  for (size_t i = 0; i < plenktest::kReaderChecksumCount; ++i) {
    const auto& c = plenktest::kReaderChecksums[i];
    const std::vector<uint8_t> bytes = BuildReaderFile(c.spec);
    Plenk* p = PlenkOpenMemory(bytes.data(), bytes.size(), 0, 0);
    ASSERT_NE(p, nullptr);
    const uint32_t sum = plenktest::StepsChecksum(PlayReader(p, c.steps));
    PlenkClose(p);
    // The sum depends on both the file spec and the step count in the table; a mismatch prints the
    // computed value in hex.
    EXPECT_EQ(sum, c.checksum) << c.spec.name << ": 0x" << std::hex << sum;
  }
}

}  // namespace
