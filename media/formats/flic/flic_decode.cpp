/*
 * Decodes the chunks of one FLI/FLC frame into an 8-bit picture and a palette owned by the caller.
 * DecodeFrameChunks walks the chunk headers and passes each known payload to its decoder. Delta
 * chunks write only the pixels that change, so the target must still hold the previous frame. Bad
 * input is bounded on both sides: ChunkBytes refuses reads past the payload, Canvas drops writes
 * past the buffer, and a decoder that runs out of data returns and keeps what it has drawn.
 */
#include "media/formats/flic/flic_decode.h"

#include <cstring>

#include "media/formats/flic/flic_format.h"

namespace flic {
namespace {

// The data of one chunk: reads past its end fail and leave the value 0.
class ChunkBytes {
 public:
  ChunkBytes(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
  bool Byte(uint32_t& v) {
    v = 0;
    if (at_ >= size_) return false;
    v = data_[at_++];
    return true;
  }
  bool Word(uint32_t& v) {
    v = 0;
    // With a single byte left the read fails and does not consume it.
    if (size_ - at_ < 2 || at_ > size_) return false;
    v = LoadLe16(data_ + at_);
    at_ += 2;
    return true;
  }
  bool Signed(int32_t& v) {
    uint32_t b;
    const bool ok = Byte(b);
    // Reads the byte as two's complement: 0xFE gives -2. A failed read gives 0.
    v = int8_t(uint8_t(b));
    return ok;
  }

 private:
  const uint8_t* data_;
  uint32_t size_;
  uint32_t at_ = 0;
};

// The frame buffer as one run of bytes; writes outside it are dropped.
class Canvas {
 public:
  // The product is formed in 64 bits so that a large pitch and row count cannot wrap. The target
  // is held by reference and must outlive the canvas.
  explicit Canvas(const FrameTarget& t) : t_(t), size_(uint64_t(t.pitch) * t.rows) {}
  uint64_t Row(uint64_t line) const { return line * t_.pitch; }
  void Put(uint64_t at, uint32_t v) {
    // The limit is the whole buffer and not the row, so decoders that must stay within a row check
    // that themselves.
    if (at < size_) t_.pixels[at] = uint8_t(v);
  }
  const FrameTarget& target() const { return t_; }

 private:
  const FrameTarget& t_;
  uint64_t size_;
};

// A packet skips entries and then sets a run of them. Skip 2 with count 3 sets entries 2 to 4, and
// a following skip of 1 goes on at 6. A count of 0 stands for 256.
void DecodePalette(ChunkBytes in, uint8_t* palette, bool sixBit) {
  uint32_t packets;
  if (!in.Word(packets)) return;
  uint32_t entry = 0;
  for (uint32_t p = 0; p < packets; ++p) {
    uint32_t skip, count;
    if (!in.Byte(skip) || !in.Byte(count)) return;
    entry += skip;
    if (count == 0) count = 256;
    for (uint32_t i = 0; i < count; ++i, ++entry) {
      uint32_t rgb[3];
      for (uint32_t& c : rgb) {
        if (!in.Byte(c)) return;
        if (sixBit) {
          c &= 63;
          // Spreads 0 to 63 over 0 to 255 by repeating the top bits below: 63 becomes 255 and 32
          // becomes 130.
          c = (c << 2) | (c >> 4);
        }
      }
      // Colours past entry 255 are read but not stored, which keeps the reader in step with the
      // packets after them.
      if (entry < 256)
        for (int k = 0; k < 3; ++k) palette[entry * 3 + k] = uint8_t(rgb[k]);
    }
  }
}

void DecodeWordDelta(ChunkBytes in, Canvas& canvas) {
  const FrameTarget& t = canvas.target();
  uint32_t lines;
  if (!in.Word(lines)) return;
  uint64_t line = 0;
  for (uint32_t l = 0; l < lines; ++l) {
    uint32_t packets;
    for (;;) {
      uint32_t word;
      if (!in.Word(word)) return;
      if ((word & 0xC000) == 0xC000) {
        // Both top bits set mean a negative number of lines to skip: 0xFFFD is -3, so three lines
        // are passed. Skips do not count towards the lines of the chunk.
        line += uint32_t(-int32_t(int16_t(uint16_t(word))));
        continue;
      }
      if ((word & 0xC000) == 0x8000) {
        // The low byte is the row's last pixel, which word pairs cannot reach alone when the width
        // is odd. The word after it is the packet count.
        if (t.width > 0) canvas.Put(canvas.Row(line) + t.width - 1, word & 0xFF);
        if (!in.Word(packets)) return;
      } else {
        packets = word;
      }
      break;
    }
    uint64_t at = canvas.Row(line);
    for (uint32_t p = 0; p < packets; ++p) {
      uint32_t skip;
      int32_t count;
      if (!in.Byte(skip) || !in.Signed(count)) return;
      at += skip;
      // Counts are in words, skips in bytes. -3 repeats one word three times, filling six pixels;
      // 3 copies three words from the data. The low byte is the left pixel.
      if (count < 0) {
        uint32_t word;
        if (!in.Word(word)) return;
        for (int32_t i = 0; i < -count; ++i, at += 2) {
          canvas.Put(at, word);
          canvas.Put(at + 1, word >> 8);
        }
      } else {
        for (int32_t i = 0; i < count; ++i, at += 2) {
          uint32_t word;
          if (!in.Word(word)) return;
          canvas.Put(at, word);
          canvas.Put(at + 1, word >> 8);
        }
      }
    }
    ++line;
  }
}

void DecodeByteDelta(ChunkBytes in, Canvas& canvas) {
  uint32_t first, lines;
  if (!in.Word(first) || !in.Word(lines)) return;
  if (lines == 0 || lines > 0x8000) return;
  for (uint32_t l = 0; l < lines; ++l) {
    // Lines are consecutive from the first one named; an unchanged line among them still has a
    // packet count, of 0.
    uint64_t at = canvas.Row(uint64_t(first) + l);
    uint32_t packets;
    if (!in.Byte(packets)) return;
    for (uint32_t p = 0; p < packets; ++p) {
      uint32_t skip, value;
      int32_t count;
      if (!in.Byte(skip) || !in.Signed(count)) return;
      at += skip;
      // A negative count repeats and a positive one copies, the reverse of DecodeByteRun: -4
      // writes one value four times, 4 reads four values.
      if (count < 0) {
        if (!in.Byte(value)) return;
        for (int32_t i = 0; i < -count; ++i) canvas.Put(at++, value);
      } else {
        for (int32_t i = 0; i < count; ++i) {
          if (!in.Byte(value)) return;
          canvas.Put(at++, value);
        }
      }
    }
  }
}

void DecodeBlack(Canvas& canvas) {
  const FrameTarget& t = canvas.target();
  for (uint32_t y = 0; y < t.height; ++y)
    for (uint32_t x = 0; x < t.width; ++x) canvas.Put(canvas.Row(y) + x, 0);
}

void DecodeByteRun(ChunkBytes in, Canvas& canvas) {
  const FrameTarget& t = canvas.target();
  for (uint32_t y = 0; y < t.height; ++y) {
    uint32_t ignored;
    // The packet count is read only to step over it: a row ends when its width is filled.
    if (!in.Byte(ignored)) return;
    const uint64_t row = canvas.Row(y);
    uint32_t x = 0;
    while (x < t.width) {
      int32_t count;
      uint32_t value;
      if (!in.Signed(count)) return;
      if (count > 0) {
        if (!in.Byte(value)) return;
        for (int32_t i = 0; i < count; ++i, ++x)
          if (x < t.pitch) canvas.Put(row + x, value);
      } else {
        for (int32_t i = 0; i < -count; ++i, ++x) {
          if (!in.Byte(value)) return;
          if (x < t.pitch) canvas.Put(row + x, value);
        }
      }
    }
  }
}

// The data holds width times height pixels with no padding between rows, while the canvas advances
// by its pitch.
void DecodeLiteral(ChunkBytes in, Canvas& canvas) {
  const FrameTarget& t = canvas.target();
  for (uint32_t y = 0; y < t.height; ++y)
    for (uint32_t x = 0; x < t.width; ++x) {
      uint32_t value;
      if (!in.Byte(value)) return;
      canvas.Put(canvas.Row(y) + x, value);
    }
}

}  // namespace

// Returns whether a palette chunk was met, even one cut short, so the caller knows that the
// colours may have changed.
bool DecodeFrameChunks(const uint8_t* data, uint32_t size, uint32_t chunkCount, const FrameTarget& target) {
  Canvas canvas(target);
  bool palette = false;
  uint64_t at = 0;
  for (uint32_t c = 0; c < chunkCount; ++c) {
    if (at + kChunkHeaderSize > size) break;
    const uint32_t chunkSize = LoadLe32(data + at);
    const uint32_t type = LoadLe16(data + at + 4);
    // A chunk smaller than its header leaves no way to find the next one.
    if (chunkSize < kChunkHeaderSize) break;
    // A chunk that claims more than there is gets what is left. At 100 with a size of 500 in 400
    // bytes, it ends at 400; the position then becomes 600 and the next header test ends the loop.
    const uint64_t end = at + chunkSize < size ? at + chunkSize : size;
    ChunkBytes in(data + at + kChunkHeaderSize, uint32_t(end - at - kChunkHeaderSize));
    switch (type) {
      case kChunkPalette8:
      case kChunkPalette6:
        DecodePalette(in, target.palette, type == kChunkPalette6);
        palette = true;
        break;
      case kChunkWordDelta: DecodeWordDelta(in, canvas); break;
      case kChunkByteDelta: DecodeByteDelta(in, canvas); break;
      case kChunkBlack: DecodeBlack(canvas); break;
      case kChunkByteRun: DecodeByteRun(in, canvas); break;
      case kChunkLiteral: DecodeLiteral(in, canvas); break;
      default: break;  // chunks of no concern here (stamps, prefixes)
    }
    at += chunkSize;
  }
  return palette;
}

void ClearPadding(const FrameTarget& t) {
  // The test also keeps the unsigned difference from wrapping. A width of 318 with a pitch of 320
  // clears two bytes in every row, and the rows below the height are cleared whole afterwards.
  if (t.width < t.pitch)
    for (uint32_t y = 0; y < t.rows; ++y) std::memset(t.pixels + uint64_t(y) * t.pitch + t.width, 0, t.pitch - t.width);
  if (t.height < t.rows)
    std::memset(t.pixels + uint64_t(t.height) * t.pitch, 0, uint64_t(t.rows - t.height) * t.pitch);
}

}  // namespace flic
