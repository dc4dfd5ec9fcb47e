// An animated GIF made from a single-image one: its image blocks twice over,
// so the file holds two images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> AnimatedGif(const std::vector<uint8_t>& gif) {
  const size_t table = (gif[10] & 0x80) ? 3u << ((gif[10] & 7) + 1) : 0;
  const size_t start = 13 + table;
  std::vector<uint8_t> out(gif.begin(), gif.end() - 1);  // without the trailer
  out.insert(out.end(), gif.begin() + std::ptrdiff_t(start), gif.end() - 1);
  out.push_back(0x3B);
  return out;
}
