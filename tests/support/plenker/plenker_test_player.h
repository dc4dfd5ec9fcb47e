// Test-side driver of the decoder over a whole Plenker file in memory
// (the file reader is not part of these tests): header, tables, tree set,
// palette chunks, and each frame's video copied into a buffer with the
// 8 bytes of slack the decoders may read and guard bytes behind them.
// Also the picture oracle for every output geometry.
#pragma once

#include <cstdint>
#include <vector>

#include "plenker/plenk_format.h"
#include "plenker/plenk_video.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/plenker/plenker_test_writer.h"

namespace plenktest {

constexpr uint8_t kSentinel = GuardedBuffer::kCanary;
constexpr size_t kGuardBytes = GuardedBuffer::kGuard;
constexpr size_t kSlackBytes = 8;

class Player {
 public:
  ~Player();
  bool Open(const std::vector<uint8_t>& bytes);
  size_t Frames() const { return offsets_.size(); }
  // Back to frame 0's state: the palette all black.
  void Rewind() { palette_.fill(0); }
  // Applies frame i's palette chunk and decodes its video through desc.
  // 16-bit descriptors get PlenkColor16Table from the palette. false when
  // the frame is malformed or a guard byte behind the video was touched.
  bool DecodeFrame(size_t i, void* desc);
  const PlenkHeader& header() const { return header_; }
  bool fullModes() const { return kind_ == 2; }
  PlenkTreeSet* trees() const { return trees_; }
  const Palette& palette() const { return palette_; }
  std::vector<uint8_t> VideoOf(size_t i) const;

 private:
  std::vector<uint8_t> bytes_;
  PlenkHeader header_{};
  int32_t kind_ = 0;
  PlenkTreeSet* trees_ = nullptr;
  std::vector<size_t> offsets_;
  std::vector<uint32_t> sizes_;
  std::vector<uint8_t> types_;
  Palette palette_{};
};

// Where and how a picture goes into a caller's buffer.
struct Geometry {
  uint32_t x = 0, y = 0;
  int32_t pitch = 0;
  uint32_t bufferHeight = 0;
  bool bottomUp = false;
  uint32_t rows = 0;    // 0, kPlenkOpenDoubled or kPlenkOpenInterlaced
  uint32_t depth = 8;   // 8, 555 or 565
  uint32_t Bytes() const { return depth == 8 ? 1 : 2; }
  uint32_t OutputFlags() const {
    return (bottomUp ? kPlenkBottomUp : 0) | (depth == 555 ? kPlenkOutput555 : depth == 565 ? kPlenkOutput565 : 0);
  }
};

// The caller's buffer with guards on both sides, all sentinel bytes.
struct GuardedPicture : GuardedBuffer {
  GuardedPicture(const Geometry& g) : GuardedBuffer(size_t(g.pitch) * g.bufferHeight) {}
  uint8_t* Picture() { return data(); }
};

PlenkPicture PictureFor(uint32_t width, uint32_t codedHeight, const Geometry& g, bool fullModes);
// Paints the coded blocks of picture into buffer as the decoder would;
// blocks equal to previous (when given) keep what the buffer holds, which
// for 16-bit output is their colour under the earlier palette.
void PaintExpected(GuardedPicture& buffer, const Geometry& g, const Picture& picture, const uint16_t* table16,
                   const Picture* previous = nullptr);

}  // namespace plenktest
