// Plenker files made from fixed seeds and the checksums of playing them:
// the frame numbers, palettes, palette flags and decoded pictures of a
// number of steps. The native and the Windows builds read the same table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Plenk;

namespace plenktest {

struct ReaderFileSpec {
  const char* name;
  uint32_t width, height, frames;
  uint32_t seed;
  bool ringFrame;
  bool plk4;
};

// A random picture sequence through the reference encoder; with a ring
// frame the extra frame leads from the last picture and palette back to
// the first ones.
std::vector<uint8_t> BuildReaderFile(const ReaderFileSpec& spec);

// One step of playing: what the reader showed.
struct ReaderStep {
  uint32_t frame;
  int32_t newPalette;
  int32_t paletteChanged;
  std::vector<uint8_t> palette;
  std::vector<uint8_t> pixels;  // 8-bit, pitch = width
  bool operator==(const ReaderStep& o) const = default;
};
// Binds an 8-bit buffer, then decodes and advances steps times.
std::vector<ReaderStep> PlayReader(Plenk* p, uint32_t steps);
// FNV-1a over the steps.
uint32_t StepsChecksum(const std::vector<ReaderStep>& steps);

struct ReaderChecksum {
  ReaderFileSpec spec;
  uint32_t steps;
  uint32_t checksum;
};
extern const ReaderChecksum kReaderChecksums[];
extern const size_t kReaderChecksumCount;

}  // namespace plenktest
