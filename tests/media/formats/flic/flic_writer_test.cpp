// The FLC writer, checked by reading its files back: exact frames and
// palettes, the chunk chosen per frame, the ring frame, the header and
// period, the frame limit and write failures.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "include/zelutil/flic.h"
#include "tests/media/formats/flic/flic_test_file.h"
#include "tests/support/encoder/encoder_fixtures.h"

namespace {

using namespace flic_test;

// Feeds clips of 8-bit frames and optional palettes to the ZELO writer and judges it by the file
// it leaves. The tests build a Clip by hand or with RandomClip, and Write sends it through create,
// put and close. ExpectReadBack then decodes the file with the ZEL reader, while other checks walk
// the raw bytes. TearDown lifts a write limit still in place and compares live memory blocks, so a
// handle left open fails its test. In a Clip, palettes runs parallel to frames, and an empty entry
// means the frame is put without a palette.
struct Clip {
  uint32_t width = 0, height = 0;
  std::vector<Bytes> frames;
  std::vector<std::optional<Bytes>> palettes;
};

// Frames of every kind a delta meets: noise, few changes, none, bands,
// a filled rectangle, a new picture; palettes whole, partly changed,
// absent and repeated.
Clip RandomClip(uint32_t w, uint32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  auto byte = [&rng] { return uint8_t(rng()); };
  Clip clip{w, h, {}, {}};
  // Frame and palette live outside the loop, so each kind edits what the kind before it left; that
  // is what makes kind 2 an exact repeat and kinds 1 and 6 small deltas.
  Bytes frame(size_t(w) * h);
  Bytes palette(768);
  for (uint8_t& v : palette) v = byte();
  for (int kind = 0; kind < 9; ++kind) {
    switch (kind) {
      case 0:
      case 8:
        for (uint8_t& v : frame) v = uint8_t(rng() % 6);  // runs and literals
        break;
      case 1:
      case 6:
        // Draws may hit the same pixel twice or write the value already there, so up to 20 pixels
        // change, and at most two in a 2x1 picture.
        for (int i = 0; i < 20; ++i) frame[rng() % frame.size()] = byte();
        break;
      case 2: break;
      case 3:
        // Each row holds runs of 37 equal pixels, and its values start 3 above those of the row
        // before.
        for (uint32_t y = 0; y < h; ++y)
          for (uint32_t x = 0; x < w; ++x) frame[y * w + x] = uint8_t(y * 3 + x / 37);
        break;
      case 4: {
        const uint32_t x0 = rng() % w, y0 = rng() % h, value = byte();
        // The rectangle is at most 300x50 and is clipped at the right and bottom edges. Inside it
        // value and value ^ 1 alternate every four pixels, which gives short runs instead of one
        // long one.
        for (uint32_t y = y0; y < h && y < y0 + 50; ++y)
          for (uint32_t x = x0; x < w && x < x0 + 300; ++x) frame[y * w + x] = uint8_t(value ^ (x & 4 ? 1 : 0));
        break;
      }
      case 5:
        for (uint8_t& v : frame) v = byte();
        break;
      case 7:
        // Only even rows change, so a delta has to step over an untouched row between any two
        // changed ones.
        for (uint32_t y = 0; y < h; y += 2)
          for (uint32_t x = 0; x < w; ++x) frame[y * w + x] = uint8_t(frame[y * w + x] + 1);
        break;
    }
    std::optional<Bytes> given;
    if (kind == 1 || kind == 4) {
      for (int i = 0; i < 7; ++i) palette[rng() % 768] = byte();
      palette[765] = byte();  // the last entry too
    }
    if (kind == 5) for (uint8_t& v : palette) v = byte();
    // Kinds 3, 7 and 8 hand over a palette equal to the last one given, which the reader must not
    // report as a change; kinds 2 and 6 hand over none.
    if (kind != 2 && kind != 6) given = palette;
    clip.frames.push_back(frame);
    clip.palettes.push_back(given);
  }
  return clip;
}

class FlicWriter : public ::testing::Test {
 protected:
  // Returns what the close returns, the file's size, or 0 if the create failed. The frames are
  // checked with EXPECT because ASSERT cannot be used in a function that returns a value, and
  // because the handle must still reach the close.
  uint32_t Write(const Clip& clip, const std::string& path, int32_t period = -4000) {
    ZELOFlicHandle* h = ZELOFlicCreate(path.c_str(), clip.width, clip.height, period);
    if (!h) return 0;
    for (size_t f = 0; f < clip.frames.size(); ++f)
      EXPECT_EQ(ZELOFlicPutNext(h, clip.frames[f].data(), clip.palettes[f] ? clip.palettes[f]->data() : nullptr), 1);
    return ZELOFlicClose(h);
  }
  // Reads the clip back frame by frame; with `ring` the header is made to
  // count the ring frame too, which must lead back to the first frame.
  void ExpectReadBack(const Clip& clip, const std::string& path, bool ring) {
    if (ring) {
      Bytes bytes = ReadWholeFile(path);
      // The writer leaves the ring frame out of the 16-bit count at offset 6. Adding one makes the
      // reader play it as an ordinary frame; the file stays patched afterwards.
      Set16(bytes, 6, uint32_t(clip.frames.size() + 1));
      WriteWholeFile(path, bytes);
    }
    ZELFlicHandle* h = ZELFlicOpen(path.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->frames, clip.frames.size() + (ring ? 1 : 0));
    const uint32_t pitch = h->paddedWidth;
    // The 0xEE fill shows up any byte the reader does not write, the padding included, which must
    // come out as 0.
    Bytes buffer(size_t(pitch) * h->paddedHeight, 0xEE);
    // The palette expected at each step. It starts black, so a first palette of all zeros would
    // count as no change.
    Bytes shown(768, 0);
    const size_t reads = clip.frames.size() + 1;  // one past the end starts over
    for (size_t n = 0; n < reads; ++n) {
      // For 9 frames, read 9 gives 9 % 9 = 0 without the ring and 9 % 10 % 9 = 0 with it. Either
      // way the first picture is due, once by starting over and once through the ring frame's
      // delta.
      const size_t f = n % h->frames % clip.frames.size();
      // Must be worked out before shown takes the new palette, or no change would ever be seen.
      const bool changes = clip.palettes[f] && *clip.palettes[f] != shown;
      if (clip.palettes[f]) shown = *clip.palettes[f];
      // Matters when the first frame had no palette: the ring frame must then lead back to black.
      if (n == clip.frames.size() && ring) shown = clip.palettes[0].value_or(Bytes(768, 0));
      const uint8_t result = ZELFlicGetNext(h, buffer.data());
      // The result of the extra read is left unchecked; its pixels and palette are still compared
      // below.
      if (n < clip.frames.size()) {
        EXPECT_EQ(result, changes ? 2 : 1) << "frame " << n;
      }
      const Bytes& want = clip.frames[f];
      for (uint32_t y = 0; y < h->paddedHeight; ++y)
        for (uint32_t x = 0; x < pitch; ++x) {
          const uint8_t expected = x < clip.width && y < clip.height ? want[y * clip.width + x] : 0;
          ASSERT_EQ(buffer[y * pitch + x], expected) << "read " << n << " at " << x << "," << y;
        }
      EXPECT_EQ(Bytes(ZELFlicGetPalette(h), ZELFlicGetPalette(h) + 768), shown) << "read " << n;
    }
    ZELFlicClose(h);
  }
  void TearDown() override {
    // A failed ASSERT can leave a test before it removes its own limit, which would otherwise
    // reach the next test.
    RemoveWriteLimit();
    EXPECT_EQ(MemGetStats().liveBlocks, live_);
  }

  ScratchFolder folder_;
  // Taken when the fixture is built, before the test body runs, as the baseline for TearDown.
  uint64_t live_ = MemGetStats().liveBlocks;
};

TEST_F(FlicWriter, RandomFramesAndPalettesReadBackExactly) {
  const struct {
    uint32_t w, h;
  } sizes[] = {{2, 1}, {6, 5}, {320, 200}, {322, 3}, {318, 241}, {64, 64}, {640, 7}, {1000, 2}};
  uint32_t seed = 1;
  for (const auto& s : sizes) {
    for (bool ring : {false, true}) {
      SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << (ring ? " with the ring frame" : ""));
      const Clip clip = RandomClip(s.w, s.h, seed++);
      const std::string path = folder_.Path("random.flc");
      const uint32_t size = Write(clip, path);
      ASSERT_NE(size, 0u);
      EXPECT_EQ(size, ReadWholeFile(path).size());
      ExpectReadBack(clip, path, ring);
    }
  }
}

// The picture chunk types of the second frame for a first and second frame.
struct ChunkCase {
  const char* what;
  uint32_t w, h;
  // Fills a zeroed frame; second then edits a copy of the result, so it sees the first frame's
  // pixels.
  void (*first)(Bytes&);
  void (*second)(Bytes&);
  std::vector<uint32_t> firstTypes, secondTypes;
};

void Noise(Bytes& f) {
  std::mt19937 rng(7);
  for (uint8_t& v : f) v = uint8_t(rng());
}
void Flat(Bytes& f) { std::fill(f.begin(), f.end(), uint8_t(9)); }
void Dots(Bytes& f) {
  // Touches 65 pixels at 320x200 and 4 at 64x48. Adding one, even when it wraps from 255 to 0,
  // always changes the pixel.
  for (size_t i = 0; i < f.size(); i += 997) f[i] = uint8_t(f[i] + 1);
}
void Same(Bytes&) {}

TEST_F(FlicWriter, EachFrameTakesTheSmallestPictureChunk) {
  const ChunkCase cases[] = {
      {"identical frames", 64, 48, Noise, Same, {16}, {}},
      {"few changes at 320x200", 320, 200, Noise, Dots, {16}, {12}},
      {"few changes elsewhere", 64, 48, Noise, Dots, {16}, {7}},
      {"a flat first frame", 64, 48, Flat, Dots, {15}, {7}},
      {"a new flat picture", 64, 48, Noise, Flat, {16}, {15}},
      {"a new noisy picture", 320, 200, Flat, Noise, {15}, {16}},
  };
  for (const ChunkCase& c : cases) {
    // No palettes are given, so the chunk lists hold picture chunks alone and an unchanged frame
    // has an empty list.
    Clip clip{c.w, c.h, {Bytes(size_t(c.w) * c.h, 0)}, {std::nullopt, std::nullopt}};
    c.first(clip.frames[0]);
    clip.frames.push_back(clip.frames[0]);
    c.second(clip.frames[1]);
    const std::string path = folder_.Path("choice.flc");
    ASSERT_NE(Write(clip, path), 0u) << c.what;
    const std::vector<WrittenFrame> frames = WalkFrames(ReadWholeFile(path));
    ASSERT_EQ(frames.size(), 3u) << c.what;  // the ring frame closes the file
    for (int f = 0; f < 2; ++f) {
      std::vector<uint32_t> types;
      // Starts from the 16-byte frame header. The frame's size must be that plus its chunks, so
      // exactly 16 for identical frames.
      uint32_t size = 16;
      for (const WrittenChunk& chunk : frames[size_t(f)].chunks) {
        types.push_back(chunk.type);
        size += chunk.size;
      }
      EXPECT_EQ(types, f == 0 ? c.firstTypes : c.secondTypes) << c.what << " frame " << f + 1;
      EXPECT_EQ(frames[size_t(f)].size, size) << c.what;
      EXPECT_EQ(frames[size_t(f)].type, 0xF1FAu) << c.what;
    }
    ExpectReadBack(clip, path, true);
  }
}

TEST_F(FlicWriter, PaletteChunksCarryOnlyTheChangedRuns) {
  Bytes first(768), second;
  for (size_t i = 0; i < 768; ++i) first[i] = uint8_t(i * 5 + 1);
  second = first;
  // One changed component is enough to send all three bytes of an entry, so five entries cost 15
  // bytes.
  for (size_t e = 5; e < 10; ++e) second[3 * e + 1] ^= 0x40;
  second[3 * 200 + 2] ^= 1;
  Bytes all = first;
  for (uint8_t& v : all) v = uint8_t(~v);
  // The pixels never change, so after the first frame every chunk found is a palette chunk.
  const Clip clip{4, 2, {Bytes(8, 1), Bytes(8, 1), Bytes(8, 1), Bytes(8, 1), Bytes(8, 1)},
                  {first, second, std::nullopt, second, all}};
  const std::string path = folder_.Path("palettes.flc");
  ASSERT_NE(Write(clip, path), 0u);
  const Bytes bytes = ReadWholeFile(path);
  const std::vector<WrittenFrame> frames = WalkFrames(bytes);
  ASSERT_EQ(frames.size(), 6u);
  // First frame: one packet of 256 entries (count 0).
  ASSERT_EQ(frames[0].chunks.size(), 2u);
  EXPECT_EQ(frames[0].chunks[0].type, 4u);
  // Chunk header, packet count, one skip and count pair, then 256 entries of 3 bytes.
  EXPECT_EQ(frames[0].chunks[0].size, 6u + 2 + 2 + 768);
  EXPECT_EQ(Get16(bytes, frames[0].chunks[0].dataAt), 1u);
  EXPECT_EQ(Get16(bytes, frames[0].chunks[0].dataAt + 2), 0u);
  // Second: entries 5 to 9, then entry 200 (skip 190 from the end of the first run).
  ASSERT_EQ(frames[1].chunks.size(), 1u);
  const size_t at = frames[1].chunks[0].dataAt;
  EXPECT_EQ(frames[1].chunks[0].size, 6u + 2 + 2 + 15 + 2 + 3);
  EXPECT_EQ(Get16(bytes, at), 2u);
  EXPECT_EQ(bytes[at + 2], 5);
  EXPECT_EQ(bytes[at + 3], 5);
  // The skip counts from the entry after the last run: 200 - 10 = 190.
  EXPECT_EQ(bytes[at + 2 + 2 + 15], 190);
  EXPECT_EQ(bytes[at + 2 + 2 + 15 + 1], 1);
  EXPECT_TRUE(frames[2].chunks.empty());  // no palette given
  EXPECT_TRUE(frames[3].chunks.empty());  // the same palette again
  ASSERT_EQ(frames[4].chunks.size(), 1u);
  EXPECT_EQ(frames[4].chunks[0].size, 6u + 2 + 2 + 768);  // every entry changed: one run of 256
  EXPECT_EQ(bytes[frames[4].chunks[0].dataAt + 3], 0);
  // The ring frame brings back the first palette.
  ASSERT_EQ(frames[5].chunks.size(), 1u);
  EXPECT_EQ(frames[5].chunks[0].type, 4u);
  ExpectReadBack(clip, path, true);
}

TEST_F(FlicWriter, HeaderAndPeriodsRoundTrip) {
  struct Case {
    uint32_t w, h;
    int32_t period;
    // A negative period counts hundredths of a millisecond. The speed field holds whole
    // milliseconds, so -3336 gives 33 and -50 gives 0, while exact keeps the full value; a
    // positive period leaves exact at 0.
    uint32_t speed, exact, aspectX, aspectY;
  } cases[] = {
      {320, 200, -3336, 33, uint32_t(-3336), 6, 5},  // 29.97 frames a second
      {64, 48, 40, 40, 0, 1, 1},                     // milliseconds
      {320, 240, -4000, 40, uint32_t(-4000), 1, 1},
      {8, 2, -50, 0, uint32_t(-50), 1, 1},  // shorter than a millisecond
  };
  for (const Case& c : cases) {
    const Clip clip = RandomClip(c.w, c.h, c.w);
    const std::string path = folder_.Path("header.flc");
    const uint32_t size = Write(clip, path, c.period);
    const Bytes bytes = ReadWholeFile(path);
    ASSERT_EQ(size, bytes.size()) << c.period;
    const std::vector<WrittenFrame> frames = WalkFrames(bytes);
    EXPECT_EQ(Get32(bytes, 0), size);
    EXPECT_EQ(Get16(bytes, 4), 0xAF12u);
    EXPECT_EQ(Get16(bytes, 6), clip.frames.size());
    EXPECT_EQ(frames.size(), clip.frames.size() + 1);
    EXPECT_EQ(Get16(bytes, 8), c.w);
    EXPECT_EQ(Get16(bytes, 10), c.h);
    EXPECT_EQ(Get16(bytes, 12), 8u);
    EXPECT_EQ(Get16(bytes, 14), 3u);
    EXPECT_EQ(Get32(bytes, 16), c.speed) << c.period;
    EXPECT_EQ(Get32(bytes, 26), c.exact) << c.period;
    EXPECT_EQ(Get16(bytes, 38), c.aspectX);
    EXPECT_EQ(Get16(bytes, 40), c.aspectY);
    EXPECT_EQ(Get32(bytes, 80), 128u);
    // Offset 80 points at the first frame, right behind the 128-byte header, and offset 84 at the
    // second.
    EXPECT_EQ(Get32(bytes, 84), frames[1].at);
    ZELFlicHandle* h = ZELFlicOpen(path.c_str());
    ASSERT_NE(h, nullptr);
    // The reader reports hundredths of a millisecond in both cases: 40 comes back as -4000.
    EXPECT_EQ(h->period, c.period < 0 ? c.period : -100 * c.period);
    ZELFlicClose(h);
  }
}

TEST_F(FlicWriter, RefusesSizesItCannotWrite) {
  const struct {
    uint32_t w, h;
  } sizes[] = {{321, 200}, {1, 1}, {0, 4}, {4, 0}, {8194, 2}, {2, 8193}};
  for (const auto& s : sizes) {
    const std::string path = folder_.Path("refused.flc");
    EXPECT_EQ(ZELOFlicCreate(path.c_str(), s.w, s.h, -4000), nullptr) << s.w << "x" << s.h;
    // A refusal must come before either the target or its temporary file is created.
    EXPECT_FALSE(FileExists(path));
    EXPECT_FALSE(FileExists(path + ".tmp"));
  }
  EXPECT_EQ(ZELOFlicPutNext(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ZELOFlicClose(nullptr), 0u);
}

TEST_F(FlicWriter, NamesGetTheExtensionAndReplaceTheTarget) {
  const std::string target = folder_.Path("movie.flc");
  WriteWholeFile(target, Bytes(10, 'x'));
  const Clip clip = RandomClip(8, 4, 3);
  // The path has no extension, yet the file must land on movie.flc and replace the ten bytes
  // there.
  const uint32_t size = Write(clip, folder_.Path("movie"));
  ASSERT_NE(size, 0u);
  EXPECT_EQ(ReadWholeFile(target).size(), size);
  EXPECT_FALSE(FileExists(target + ".tmp"));
  ExpectReadBack(clip, target, false);
}

TEST_F(FlicWriter, FramesPastTheCountersReachAreRefused) {
  const std::string path = folder_.Path("long.flc");
  ZELOFlicHandle* h = ZELOFlicCreate(path.c_str(), 2, 1, -4000);
  ASSERT_NE(h, nullptr);
  const uint8_t pixels[2] = {3, 4};
  uint32_t accepted = 0;
  // Each put returns 1 or 0, so the sum counts the accepted frames; the two extra ones must add
  // nothing.
  for (uint32_t n = 0; n < kZELOFlicMaxFrames + 2; ++n) accepted += ZELOFlicPutNext(h, pixels, nullptr);
  EXPECT_EQ(accepted, kZELOFlicMaxFrames);
  // Unlike a failed write, a frame refused for the limit does not spoil the file: the close still
  // succeeds.
  ASSERT_NE(ZELOFlicClose(h), 0u);
  ZELFlicHandle* r = ZELFlicOpen(path.c_str());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->frames, kZELOFlicMaxFrames);
  Bytes buffer(size_t(r->paddedWidth) * r->paddedHeight);
  EXPECT_EQ(ZELFlicGoto(r, kZELOFlicMaxFrames, buffer.data()), 1);
  EXPECT_EQ(buffer[0], 3);
  EXPECT_EQ(buffer[1], 4);
  ZELFlicClose(r);
}

TEST_F(FlicWriter, AWriteFailureLeavesTheTargetAsItWas) {
  const Clip clip = RandomClip(64, 64, 11);
  const Bytes before(10, 'x');
  // Writes reach the file when the 64000-byte buffer fills and at the close.
  const struct {
    uint64_t limit;
    int rounds;
    // Whether a put already fails. Four rounds overflow the buffer, so the limit is met during a
    // put; one round of nine 64x64 frames fits in it, so only the close can fail.
    bool refused;
  } cases[] = {{1000, 4, true}, {30000, 4, true}, {5000, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    const std::string target = folder_.Path("failed.flc");
    WriteWholeFile(target, before);
    // Set after the old target is in place and removed before it is read back, so only the writer
    // works under the limit.
    InstallWriteLimit(c.limit);
    ZELOFlicHandle* h = ZELOFlicCreate(target.c_str(), 64, 64, -4000);
    ASSERT_NE(h, nullptr);
    bool refused = false;
    for (int round = 0; round < c.rounds; ++round)
      for (size_t f = 0; f < clip.frames.size(); ++f) {
        const uint8_t ok = ZELOFlicPutNext(h, clip.frames[f].data(), clip.palettes[f] ? clip.palettes[f]->data() : nullptr);
        if (refused) {
          EXPECT_EQ(ok, 0);  // once failed, every later frame fails too
        }
        refused = refused || ok == 0;
      }
    EXPECT_EQ(refused, c.refused);
    // With a single round no put has reported anything, so this 0 is the caller's only sign of the
    // failure.
    EXPECT_EQ(ZELOFlicClose(h), 0u);
    RemoveWriteLimit();
    EXPECT_EQ(ReadWholeFile(target), before);
    EXPECT_FALSE(FileExists(target + ".tmp"));
  }
}

}  // namespace
