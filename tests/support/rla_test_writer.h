// A test-only maker of RLA still images (nothing in the system writes
// them): the 740-byte big-endian header, the scanline offset table and
// run-length coded byte planes, with every field a test may want wrong.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RlaTestImage {
  int16_t left = 0, right = 0, bottom = 0, top = 0;  // the active window
  uint16_t colourChannels = 3, mattes = 1, revision = 0xFFFE, colourBits = 8, matteBits = 8;
  std::string program;  // the program text, at most 63 characters
  // Scanlines in file order, each the byte planes in file order (colour,
  // matte, then the extra channels' planes), each plane width bytes.
  std::vector<std::vector<std::vector<uint8_t>>> rows;
};

// A plane as runs (count - 1, byte) of 2 to 128 equal bytes and literal
// stretches (-count, bytes) of up to 128 others, behind its byte count.
std::vector<uint8_t> EncodeRlaPlane(const std::vector<uint8_t>& bytes);

// The file; the table holds the absolute offset of each scanline.
std::vector<uint8_t> MakeRla(const RlaTestImage& image);

// The four byte planes of big-endian 32-bit values, most significant first.
std::vector<std::vector<uint8_t>> RlaWordPlanes(const std::vector<uint32_t>& values);
uint32_t RlaFloatBits(float value);
