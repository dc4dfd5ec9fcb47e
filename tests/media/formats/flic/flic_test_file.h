// Hand-made FLI/FLC files for the reader tests, and a walk over the frames
// and chunks of a file as written.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tests/support/little_endian_bytes.h"

namespace flic_test {

using le_bytes::Bytes;
using le_bytes::Get16;
using le_bytes::Get32;
using le_bytes::Put16;
using le_bytes::Put32;
using le_bytes::Set16;
using le_bytes::Set32;

// Builds FLI/FLC files as byte vectors from a header, frames and chunks, and reads such bytes back
// into a list. MakeFlic computes size and count fields from the real contents unless a field in
// Chunk, Frame or Header overrides them, which lets a test describe a file that contradicts
// itself. WalkFrames steps by the stored sizes and stops at the end of the bytes.
struct Chunk {
  uint16_t type;
  Bytes data;
  uint32_t sizeField = 0;  // 0: the true size
};
struct Frame {
  std::vector<Chunk> chunks;
  uint32_t sizeField = 0;   // 0: the true size
  // The default is -1 rather than 0, so a count of 0 can still be written for a frame that has
  // chunks.
  int32_t chunkCount = -1;  // -1: the true count
};

struct Header {
  uint16_t magic = 0xAF12;
  uint16_t frames = 0;  // 0: the number of frames given
  uint16_t width = 8, height = 4, depth = 8;
  uint32_t speed = 40;
  uint32_t exactPeriod = 0;
};

inline Bytes MakeFlic(const Header& h, const std::vector<Frame>& frames) {
  Bytes out(128, 0);
  Set16(out, 4, h.magic);
  Set16(out, 6, h.frames ? h.frames : uint32_t(frames.size()));
  Set16(out, 8, h.width);
  Set16(out, 10, h.height);
  Set16(out, 12, h.depth);
  Set32(out, 16, h.speed);
  Set32(out, 26, h.exactPeriod);
  Set32(out, 80, 128);
  for (const Frame& f : frames) {
    Bytes body;
    for (const Chunk& c : f.chunks) {
      Put32(body, c.sizeField ? c.sizeField : uint32_t(6 + c.data.size()));
      Put16(body, c.type);
      body.insert(body.end(), c.data.begin(), c.data.end());
    }
    Put32(out, f.sizeField ? f.sizeField : uint32_t(16 + body.size()));
    Put16(out, 0xF1FA);
    Put16(out, f.chunkCount >= 0 ? uint32_t(f.chunkCount) : uint32_t(f.chunks.size()));
    // These eight zeros complete the 16-byte frame header after size, type and count (4 + 2 + 2).
    out.insert(out.end(), 8, 0);
    out.insert(out.end(), body.begin(), body.end());
  }
  Set32(out, 0, uint32_t(out.size()));
  return out;
}

// What a written file holds, frame by frame.
struct WrittenChunk {
  uint32_t type, size;
  size_t dataAt;
};
struct WrittenFrame {
  uint32_t size, type, chunkCount;
  size_t at;
  std::vector<WrittenChunk> chunks;
};
inline std::vector<WrittenFrame> WalkFrames(const Bytes& file) {
  std::vector<WrittenFrame> frames;
  size_t at = Get32(file, 80);
  while (at + 16 <= file.size()) {
    WrittenFrame f{Get32(file, at), Get16(file, at + 4), Get16(file, at + 6), at, {}};
    size_t c = at + 16;
    for (uint32_t i = 0; i < f.chunkCount && c + 6 <= file.size(); ++i) {
      f.chunks.push_back({Get16(file, c + 4), Get32(file, c), c + 6});
      c += Get32(file, c);
    }
    frames.push_back(f);
    // A size below 16 would not carry at past this frame's header, and 0 would repeat the same
    // frame for ever.
    if (f.size < 16) break;
    at += f.size;
  }
  return frames;
}

}  // namespace flic_test
