/*
 * Turns a picture, its difference from the previous one, or a palette into chunk data. All
 * encoders write through one bounded output that goes on counting once its limit is passed; the
 * picture encoders then stop at the next line and return -1. Counts known only after their data is
 * written go out as zeros first and are patched in place. Both delta encoders walk a line the same
 * way: skip what matches, then emit a run or a stretch of copied elements.
 */
#include "media/formats/flic/flic_encode.h"

#include <cstring>

#include "media/formats/flic/flic_format.h"

namespace flic {
namespace {

constexpr uint32_t kMaxPacket = 127;
constexpr uint64_t kByteDeltaLimit = 64000;

// Bounded output: counts every byte, stores those within the limit.
class Sink {
 public:
  Sink(uint8_t* out, uint64_t limit) : out_(out), limit_(limit) {}
  void Byte(uint32_t v) {
    // The count advances even for a dropped byte or a null out_, so measuring and writing give the
    // same size and patch positions.
    if (n_ < limit_) {
      if (out_) out_[n_] = uint8_t(v);
    } else {
      over_ = true;
    }
    ++n_;
  }
  void Word(uint32_t v) {
    Byte(v);
    Byte(v >> 8);
  }
  void Bytes(const uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) Byte(p[i]);
  }
  void PatchByte(uint64_t at, uint32_t v) {
    // Leaves the count and over_ alone; a position at or past the limit was never stored, so there
    // is nothing to patch.
    if (out_ && at < limit_) out_[at] = uint8_t(v);
  }
  void PatchWord(uint64_t at, uint32_t v) {
    PatchByte(at, v);
    PatchByte(at + 1, v >> 8);
  }
  uint64_t size() const { return n_; }
  bool over() const { return over_; }
  int64_t Result() const { return over_ ? -1 : int64_t(n_); }

 private:
  uint8_t* out_;
  uint64_t limit_;
  uint64_t n_ = 0;
  bool over_ = false;
};

// Equal elements from `at` on, at most `most`.
template <typename Get>
uint32_t RunFrom(Get get, uint32_t at, uint32_t count, uint32_t most) {
  // Needs at < count. A small `most` makes this a cheap test for a run of at least that length.
  uint32_t n = 1;
  while (at + n < count && n < most && get(at + n) == get(at)) ++n;
  return n;
}

// The next `span` elements (or all that are left) match the previous frame.
template <typename Same>
bool Settled(Same same, uint32_t at, uint32_t count, uint32_t span) {
  // At the end of a line fewer than `span` matching elements are enough, so an unchanged tail
  // counts as settled.
  for (uint32_t i = 0; i < span && at + i < count; ++i)
    if (!same(at + i)) return false;
  return true;
}

}  // namespace

int64_t EncodeByteRun(const uint8_t* pixels, uint32_t width, uint32_t height, uint8_t* out, uint64_t limit) {
  Sink sink(out, limit);
  for (uint32_t y = 0; y < height && !sink.over(); ++y) {
    const uint8_t* row = pixels + uint64_t(y) * width;
    auto get = [row](uint32_t i) { return row[i]; };
    sink.Byte(0);
    uint32_t x = 0;
    while (x < width) {
      const uint32_t run = RunFrom(get, x, width, kMaxPacket);
      if (run >= 2) {
        sink.Byte(run);
        sink.Byte(row[x]);
        x += run;
        continue;
      }
      // Stops before the next equal pair. The run found above was 1, so n reaches at least 1. For
      // 5 6 7 7, n is 2: this writes 254 5 6, then the next pass writes 2 7.
      uint32_t n = 0;
      while (x + n < width && n < kMaxPacket && !(x + n + 1 < width && row[x + n] == row[x + n + 1])) ++n;
      sink.Byte(uint32_t(-int32_t(n)));
      sink.Bytes(row + x, n);
      x += n;
    }
  }
  return sink.Result();
}

int64_t EncodeByteDelta(const uint8_t* pixels, const uint8_t* previous, uint32_t width, uint32_t height,
                        uint8_t* out, uint64_t limit) {
  Sink sink(out, limit < kByteDeltaLimit ? limit : kByteDeltaLimit);
  auto lineChanged = [&](uint32_t y) {
    return std::memcmp(pixels + uint64_t(y) * width, previous + uint64_t(y) * width, width) != 0;
  };
  // For identical pictures first and last both end at height, leaving a line count of 0.
  uint32_t first = 0;
  while (first < height && !lineChanged(first)) ++first;
  uint32_t last = height;
  while (last > first && !lineChanged(last - 1)) --last;
  sink.Word(first);
  sink.Word(last - first);
  for (uint32_t y = first; y < last && !sink.over(); ++y) {
    const uint8_t* row = pixels + uint64_t(y) * width;
    const uint8_t* old = previous + uint64_t(y) * width;
    auto get = [row](uint32_t i) { return row[i]; };
    auto same = [row, old](uint32_t i) { return row[i] == old[i]; };
    const uint64_t countAt = sink.size();
    sink.Byte(0);
    uint32_t packets = 0;
    uint32_t x = 0;
    for (;;) {
      // After 300 matching bytes the first packet is 255 with count 0, the second skips 45. A line
      // end reached while skipping writes no packet.
      uint32_t skip = 0;
      while (x < width && skip < 255 && same(x)) ++x, ++skip;
      if (x >= width) break;
      ++packets;
      sink.Byte(skip);
      if (same(x)) {  // a skip longer than one packet can say
        sink.Byte(0);
        continue;
      }
      const uint32_t run = RunFrom(get, x, width, kMaxPacket);
      if (run >= 4) {
        sink.Byte(uint32_t(-int32_t(run)));
        sink.Byte(row[x]);
        x += run;
        continue;
      }
      // Starts at 1 because row[x] is known to differ. A new packet costs two bytes before its
      // data, so gaps of one or two unchanged bytes are copied along.
      uint32_t n = 1;
      while (x + n < width && n < kMaxPacket && RunFrom(get, x + n, width, 4) < 4 && !Settled(same, x + n, width, 3)) ++n;
      sink.Byte(n);
      sink.Bytes(row + x, n);
      x += n;
    }
    // The line's packet count has one byte; a larger count cannot be written, whatever room is
    // left.
    if (packets > 255) return -1;
    sink.PatchByte(countAt, packets);
  }
  return sink.Result();
}

int64_t EncodeWordDelta(const uint8_t* pixels, const uint8_t* previous, uint32_t width, uint32_t height,
                        uint8_t* out, uint64_t limit) {
  Sink sink(out, limit);
  // With an odd width the last byte of a line would belong to no word and its change would be
  // lost.
  const uint32_t words = width / 2;
  const uint64_t lineCountAt = sink.size();
  sink.Word(0);
  uint32_t lines = 0;
  uint32_t skipped = 0;
  for (uint32_t y = 0; y < height && !sink.over(); ++y) {
    const uint8_t* row = pixels + uint64_t(y) * width;
    const uint8_t* old = previous + uint64_t(y) * width;
    if (std::memcmp(row, old, width) == 0) {
      ++skipped;
      continue;
    }
    // Three unchanged lines give 0xFFFD. Unchanged lines at the bottom are never written, since
    // only a changed line flushes the count.
    if (skipped > 0) sink.Word(uint32_t(-int32_t(skipped)) & 0xFFFF);
    skipped = 0;
    auto get = [row](uint32_t i) { return LoadLe16(row + 2 * i); };
    auto same = [row, old](uint32_t i) { return LoadLe16(row + 2 * i) == LoadLe16(old + 2 * i); };
    const uint64_t countAt = sink.size();
    sink.Word(0);
    uint32_t packets = 0;
    uint32_t i = 0;
    for (;;) {
      uint32_t skip = 0;
      while (i < words && skip < kMaxPacket && same(i)) ++i, ++skip;
      if (i >= words) break;
      ++packets;
      // Skips are counted in words but stored in bytes: the most, 127 words, becomes 254 and still
      // fits.
      sink.Byte(2 * skip);
      if (same(i)) {  // a skip longer than one packet can say
        sink.Byte(0);
        continue;
      }
      const uint32_t run = RunFrom(get, i, words, kMaxPacket);
      if (run >= 2) {
        sink.Byte(uint32_t(-int32_t(run)));
        sink.Word(get(i));
        i += run;
        continue;
      }
      // A pair of equal words does not end the stretch, as a run packet takes four bytes, the same
      // as copying both; three equal words do.
      uint32_t n = 1;
      while (i + n < words && n < kMaxPacket && RunFrom(get, i + n, words, 3) < 3 && !Settled(same, i + n, words, 2)) ++n;
      sink.Byte(n);
      sink.Bytes(row + 2 * i, 2 * n);
      i += n;
    }
    sink.PatchWord(countAt, packets);
    ++lines;
  }
  sink.PatchWord(lineCountAt, lines);
  return sink.Result();
}

uint32_t EncodePalette(const uint8_t* palette, const uint8_t* previous, bool whole, uint8_t* out) {
  // Sized for more packets than 256 entries can form, so the limit is not reached and the plain
  // size is returned.
  Sink sink(out, 2 + 2 * 256 + kPaletteBytes);
  if (whole) {
    sink.Word(1);
    sink.Byte(0);
    sink.Byte(0);
    sink.Bytes(palette, kPaletteBytes);
    return uint32_t(sink.size());
  }
  auto same = [&](uint32_t e) { return std::memcmp(palette + 3 * e, previous + 3 * e, 3) == 0; };
  sink.Word(0);
  uint32_t packets = 0;
  uint32_t end = 0;  // the entry after the previous packet
  for (uint32_t e = 0; e < 256;) {
    if (same(e)) {
      ++e;
      continue;
    }
    const uint32_t start = e;
    while (e < 256 && !same(e)) ++e;
    // The skip counts from the end of the previous packet: changes at 5, 6 and 10 give skip 5
    // count 2, then skip 3 count 1.
    sink.Byte(start - end);
    sink.Byte((e - start) & 0xFF);  // 0 stands for 256
    sink.Bytes(palette + 3 * start, 3 * (e - start));
    end = e;
    ++packets;
  }
  sink.PatchWord(0, packets);
  return uint32_t(sink.size());
}

}  // namespace flic
