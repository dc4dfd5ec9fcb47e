// Shared pieces of the output-file tests: a recording callback, frames in
// both depths at a pitch wider than the frame, and a scratch folder's
// listing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "media/output/ogfile.h"
#include "media/output/ogfile_compress.h"
#include "tests/support/encoder/encoder_fixtures.h"

namespace ogfile_test {

struct Message {
  std::string text;
  int32_t kind;
};
inline std::vector<Message>& Messages() {
  static std::vector<Message> messages;
  return messages;
}
inline int32_t ZEL_STDCALL Record(const char* text, int32_t kind) {
  Messages().push_back({text ? text : "(null)", kind});
  return 0;
}

// The compressor choice the portable tests make: frames stored as they
// are, with no choice box (which would wait for a user under Windows).
inline OGFileChoice StoreFrames(void*, const uint8_t*, uint32_t, uint32_t, uint32_t, const char*,
                                OGFileVideoCoder** coder) {
  *coder = nullptr;
  return OGFileChoice::Uncompressed;
}

// 8-bit frames: indices at a pitch of pitch bytes, a palette that differs
// in every channel; frame f shifts both.
struct Frame8 {
  uint32_t width, height, pitch;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> palette = std::vector<uint8_t>(768);
  uint8_t Index(uint32_t x, uint32_t y) const { return pixels[size_t(y) * pitch + x]; }
};
inline Frame8 MakeFrame8(uint32_t w, uint32_t h, uint32_t pitch, uint32_t f) {
  Frame8 frame{w, h, pitch, std::vector<uint8_t>(size_t(pitch) * h, 0xEE)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) frame.pixels[size_t(y) * pitch + x] = uint8_t((x / 2) * 3 + y * 17 + f * 5);
  for (uint32_t i = 0; i < 256; ++i) {
    frame.palette[3 * i] = uint8_t(i * 3 + f);
    frame.palette[3 * i + 1] = uint8_t(255 - i);
    frame.palette[3 * i + 2] = uint8_t(i * 7 + 1);
  }
  return frame;
}

// 32-bit frames 0xAARRGGBB at a pitch of pitch pixels.
struct Frame32 {
  uint32_t width, height, pitch;
  std::vector<uint32_t> pixels;
  uint32_t At(uint32_t x, uint32_t y) const { return pixels[size_t(y) * pitch + x]; }
};
inline Frame32 MakeFrame32(uint32_t w, uint32_t h, uint32_t pitch, uint32_t f) {
  Frame32 frame{w, h, pitch, std::vector<uint32_t>(size_t(pitch) * h, 0xFF00FF00u)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      frame.pixels[size_t(y) * pitch + x] =
          0x7F000000u | uint32_t(uint8_t(x * 9 + f)) << 16 | uint32_t(uint8_t(y * 23)) << 8 | uint8_t(x * y + 3 * f);
  return frame;
}

// The names in a folder.
inline std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    names.insert(entry.path().filename().string());
  return names;
}

inline std::string FolderOf(const ScratchFolder& scratch) {
  return std::filesystem::path(scratch.Path("x")).parent_path().string();
}

}  // namespace ogfile_test
