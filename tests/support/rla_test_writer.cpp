/*
 * Builds an image file in memory with its numbers big-endian. MakeRla fills a zeroed header,
 * reserves the offset table, then appends each scanline's planes as coded by EncodeRlaPlane.
 * RlaFloatBits and RlaWordPlanes turn floats into byte planes that can go into a row.
 */
#include "tests/support/rla_test_writer.h"

#include <algorithm>
#include <cstring>

namespace {

void PutBig16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = uint8_t(v >> 8);
  out[at + 1] = uint8_t(v);
}
void PutBig32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  PutBig16(out, at, v >> 16);
  PutBig16(out, at + 2, v);
}

}  // namespace

std::vector<uint8_t> EncodeRlaPlane(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> body;
  size_t x = 0;
  while (x < bytes.size()) {
    size_t run = 1;
    while (x + run < bytes.size() && run < 128 && bytes[x + run] == bytes[x]) ++run;
    if (run >= 2) {
      body.push_back(uint8_t(run - 1));
      body.push_back(bytes[x]);
      x += run;
      continue;
    }
    // The run test has shown that this byte differs from the next, so n reaches at least 1 and the
    // loop moves on. The stretch stops before an equal pair: 1 2 3 3 gives FE 01 02, then the run
    // 01 03.
    size_t n = 0;
    while (x + n < bytes.size() && n < 128 && !(x + n + 1 < bytes.size() && bytes[x + n] == bytes[x + n + 1])) ++n;
    body.push_back(uint8_t(-int(n)));
    body.insert(body.end(), bytes.begin() + long(x), bytes.begin() + long(x + n));
    x += n;
  }
  std::vector<uint8_t> out(2 + body.size());
  // The count leaves out its own two bytes and has 16 bits, so body must stay below 65536 bytes.
  PutBig16(out, 0, uint32_t(body.size()));
  std::copy(body.begin(), body.end(), out.begin() + 2);
  return out;
}

std::vector<uint8_t> MakeRla(const RlaTestImage& image) {
  std::vector<uint8_t> out(740, 0);
  auto put16 = [&out](size_t at, int v) { PutBig16(out, at, uint32_t(v)); };
  put16(8, image.left);
  put16(10, image.right);
  put16(12, image.bottom);
  put16(14, image.top);
  put16(20, image.colourChannels);
  put16(22, image.mattes);
  put16(26, image.revision);
  // Copying at most 63 bytes leaves a zero from the cleared header behind the text.
  std::memcpy(out.data() + 400, image.program.data(), image.program.size() < 63 ? image.program.size() : 63);
  put16(658, image.colourBits);
  put16(662, image.matteBits);
  const size_t tableAt = out.size();
  // The whole table must exist before the first scanline, so that out.size() is already the
  // absolute offset: with two rows the first starts at 748.
  out.resize(tableAt + 4 * image.rows.size());
  for (size_t r = 0; r < image.rows.size(); ++r) {
    PutBig32(out, tableAt + 4 * r, uint32_t(out.size()));
    for (const std::vector<uint8_t>& plane : image.rows[r]) {
      const std::vector<uint8_t> coded = EncodeRlaPlane(plane);
      out.insert(out.end(), coded.begin(), coded.end());
    }
  }
  return out;
}

std::vector<std::vector<uint8_t>> RlaWordPlanes(const std::vector<uint32_t>& values) {
  std::vector<std::vector<uint8_t>> planes(4, std::vector<uint8_t>(values.size()));
  for (size_t x = 0; x < values.size(); ++x)
    for (int k = 0; k < 4; ++k) planes[size_t(k)][x] = uint8_t(values[x] >> (24 - 8 * k));
  return planes;
}

uint32_t RlaFloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}
