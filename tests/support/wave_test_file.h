// Test-side WAVE files: RIFF WAVE with a "fmt " chunk of any tag and
// layout, chunks before and between, and a data chunk whose size field may
// differ from the bytes that follow. Header-only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/little_endian_bytes.h"

namespace wavetest {

using le_bytes::Bytes;

struct Chunk {
  std::string tag;  // four characters
  Bytes body;
};

struct Wave {
  uint32_t rate = 22050, bits = 16, channels = 1, tag = 1;
  uint32_t fmtBytes = 16;      // the "fmt " chunk's size (at least 16 is written only when asked)
  Bytes samples;               // the data chunk's bytes
  uint32_t dataSizeField = ~0u;  // ~0u: the number of sample bytes
  std::vector<Chunk> before;   // chunks ahead of "fmt "
  std::vector<Chunk> between;  // chunks between "fmt " and "data"
};

inline void PutTag(Bytes& b, const std::string& tag) {
  for (size_t i = 0; i < 4; ++i) b.push_back(uint8_t(i < tag.size() ? tag[i] : ' '));
}
inline void PutChunk(Bytes& b, const Chunk& c) {
  PutTag(b, c.tag);
  le_bytes::Put32(b, uint32_t(c.body.size()));
  b.insert(b.end(), c.body.begin(), c.body.end());
  if (c.body.size() & 1) b.push_back(0);
}

inline Bytes Make(const Wave& w) {
  Bytes out;
  PutTag(out, "RIFF");
  le_bytes::Put32(out, 0);
  PutTag(out, "WAVE");
  for (const Chunk& c : w.before) PutChunk(out, c);
  Bytes fmt;
  const uint32_t block = w.channels * w.bits / 8;
  le_bytes::Put16(fmt, w.tag);
  le_bytes::Put16(fmt, w.channels);
  le_bytes::Put32(fmt, w.rate);
  le_bytes::Put32(fmt, w.rate * block);
  le_bytes::Put16(fmt, block);
  le_bytes::Put16(fmt, w.bits);
  fmt.resize(w.fmtBytes, 0);
  PutChunk(out, {"fmt ", fmt});
  for (const Chunk& c : w.between) PutChunk(out, c);
  PutTag(out, "data");
  le_bytes::Put32(out, w.dataSizeField == ~0u ? uint32_t(w.samples.size()) : w.dataSizeField);
  out.insert(out.end(), w.samples.begin(), w.samples.end());
  const uint32_t riff = uint32_t(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + size_t(i)] = uint8_t(riff >> (8 * i));
  return out;
}

}  // namespace wavetest
