/*
 * Plays a file from memory and, separately, paints what the decoder should have produced. Open has
 * to succeed before any frame is asked for, because it fills the offsets, sizes, types and trees
 * that the other methods index. DecodeFrame carries the palette from call to call, so frames go in
 * order from 0, with Rewind before a second pass. PaintExpected works from the source pixels alone
 * and so shares no decoding step with the code under test.
 */
#include "tests/support/plenker/plenker_test_player.h"

#include <cstring>

namespace plenktest {

Player::~Player() { PlenkFreeTreeSet(trees_); }

bool Player::Open(const std::vector<uint8_t>& bytes) {
  bytes_ = bytes;
  kind_ = PlenkParseHeader(bytes_.data(), bytes_.size(), &header_);
  if (kind_ == 0) return false;
  const uint64_t n = PlenkTableEntries(header_);
  size_t at = kPlenkHeaderBytes;
  // Each table entry takes five bytes, a 4-byte size and a 1-byte type, with all sizes ahead of
  // all types. The check comes before the copies, which would otherwise read past a short file.
  if (at + 5 * n + header_.packedTreeSize > bytes_.size()) return false;
  sizes_.resize(n);
  std::memcpy(sizes_.data(), bytes_.data() + at, 4 * n);
  types_.assign(bytes_.begin() + at + 4 * n, bytes_.begin() + at + 5 * n);
  at += 5 * n;
  trees_ = PlenkCreateTreeSet(bytes_.data() + at, header_.packedTreeSize, header_.nodeArraySize);
  if (trees_ == nullptr) return false;
  at += header_.packedTreeSize;
  for (uint32_t s : sizes_) {
    offsets_.push_back(at);
    at += PlenkFrameSize(s);
  }
  palette_.fill(0);
  // The frame sizes are summed unchecked in the loop; this last comparison rejects a file whose
  // frames run past its end.
  return at <= bytes_.size();
}

std::vector<uint8_t> Player::VideoOf(size_t i) const {
  PlenkFrameParts parts;
  if (!PlenkSplitFrame(bytes_.data() + offsets_[i], PlenkFrameSize(sizes_[i]), types_[i], &parts)) return {};
  return std::vector<uint8_t>(parts.video, parts.video + parts.videoBytes);
}

bool Player::DecodeFrame(size_t i, void* desc) {
  PlenkFrameParts parts;
  if (!PlenkSplitFrame(bytes_.data() + offsets_[i], PlenkFrameSize(sizes_[i]), types_[i], &parts)) return false;
  if (parts.palette != nullptr) {
    if (PlenkApplyPaletteChunk(parts.palette, parts.paletteBytes, palette_.data(), palette_.data()) == 0) return false;
  }
  // Byte 2 of the descriptor holds the output format, and its top two bits select a 16-bit table.
  // The table is refilled on each call, after the palette chunk, so that it follows the new
  // colours.
  const uint8_t format = static_cast<uint8_t*>(desc)[2];
  if ((format & 0xC0) == kPlenkFormat555) PlenkPaletteTo555(PlenkColor16Table, palette_.data());
  if ((format & 0xC0) == kPlenkFormat565) PlenkPaletteTo565(PlenkColor16Table, palette_.data());
  // The video in a buffer of its own: slack, then guard bytes.
  std::vector<uint8_t> video(parts.videoBytes + kSlackBytes + kGuardBytes, kSentinel);
  std::memcpy(video.data(), parts.video, parts.videoBytes);
  std::memset(video.data() + parts.videoBytes, 0, kSlackBytes);
  PlenkUnpackVideo(video.data(), parts.videoBytes, trees_, desc);
  for (size_t k = parts.videoBytes + kSlackBytes; k < video.size(); ++k) {
    if (video[k] != kSentinel) return false;
  }
  return true;
}

PlenkPicture PictureFor(uint32_t width, uint32_t codedHeight, const Geometry& g, bool fullModes) {
  return PlenkPicture{width, g.rows != 0 ? 2 * codedHeight : codedHeight, g.rows, fullModes};
}

void PaintExpected(GuardedPicture& buffer, const Geometry& g, const Picture& picture, const uint16_t* table16,
                   const Picture* previous) {
  const uint32_t cols = picture.width / 4 * 4, rows = picture.height / 4 * 4;
  const uint32_t b = g.Bytes();
  auto unchanged = [&](uint32_t c, uint32_t r) {
    if (previous == nullptr) return false;
    const uint32_t bx = c / 4 * 4, by = r / 4 * 4;
    for (uint32_t y = by; y < by + 4; ++y) {
      for (uint32_t x = bx; x < bx + 4; ++x) {
        if (previous->At(x, y) != picture.At(x, y)) return false;
      }
    }
    return true;
  };
  for (uint32_t r = 0; r < rows; ++r) {
    uint32_t out[2] = {r, r};
    uint32_t outs = 1;
    if (g.rows == kPlenkOpenDoubled) {
      out[0] = 2 * r;
      out[1] = 2 * r + 1;
      outs = 2;
    } else if (g.rows == kPlenkOpenInterlaced) {
      // Only the even lines are painted; the odd ones keep what the buffer held.
      out[0] = 2 * r;
    }
    for (uint32_t o = 0; o < outs; ++o) {
      const uint32_t bufferRow = g.bottomUp ? g.bufferHeight - g.y - 1 - out[o] : g.y + out[o];
      uint8_t* line = buffer.Picture() + size_t(bufferRow) * g.pitch + size_t(g.x) * b;
      for (uint32_t c = 0; c < cols; ++c) {
        if (unchanged(c, r)) continue;
        const uint8_t v = picture.At(c, r);
        if (b == 1) {
          line[c] = v;
        } else {
          line[2 * c] = uint8_t(table16[v]);
          line[2 * c + 1] = uint8_t(table16[v] >> 8);
        }
      }
    }
  }
}

}  // namespace plenktest
