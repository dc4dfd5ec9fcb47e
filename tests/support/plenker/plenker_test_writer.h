// Test-only Plenker file writer: the packed trees and every video symbol
// through the system's Huffman encoder, the full sub-mode bits through the
// file layer's bit writer, plus the header, the tables, palette chunks and
// frame assembly; and a reference encoder that turns pictures into runs.
// Nothing of this ships: the system itself never writes whole files.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace plenktest {

using Palette = std::array<uint8_t, 768>;  // 8-bit red, green, blue

// One run of the video stream: its block-type symbol and the symbols of
// its blocks inside the frame, in stream order (two-colour: colour pair,
// pattern per block; full: pixel pairs).
struct VideoRun {
  uint32_t value = 0;  // type | run index << 2 | bits 8-15
  uint8_t subMode = 0;  // full runs of "PLK4" files: 0 plain, 1 squares, 2 tall rows
  std::vector<uint32_t> symbols;
};

struct TestFrame {
  std::vector<uint8_t> paletteChunk;  // empty: no palette chunk
  std::array<std::vector<uint8_t>, 7> audioChunks;  // per track, length word included; empty: none
  std::vector<VideoRun> runs;
};

struct TestFile {
  bool plk4 = false;
  uint32_t width = 0, height = 0;
  int32_t frameRate = 40;
  uint32_t flags = 0;
  std::array<uint32_t, 7> trackFlags{};
  std::vector<TestFrame> frames;  // the ring frame last when flags bit 0 is set
};

struct BuiltFile {
  bool ok = false;  // false when the encoder refused a tree
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> packedTrees;
  uint32_t nodeSizes[4] = {0, 0, 0, 0};
  std::vector<std::vector<uint8_t>> video;  // per frame, byte aligned, unpadded
};

BuiltFile BuildFile(const TestFile& file);

// A palette chunk that turns previous into next (6-bit components, 768
// values): keep, copy and new-entry ops, padded to 4 x L bytes.
std::vector<uint8_t> PaletteChunk(const Palette& previous, const std::array<uint8_t, 768>& next6);
// A chunk of the given op bytes: L = ceil((1 + ops) / 4), zero padding.
std::vector<uint8_t> RawPaletteChunk(const std::vector<uint8_t>& ops);
Palette ScalePalette(const std::array<uint8_t, 768>& six);

// ------------------------------------------------------------ reference encoder
struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // palette indices, row by row
  uint8_t At(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

struct EncodeOptions {
  bool plk4 = false;
  bool overlongLastRun = false;  // the last run passes the frame's end
  bool junkHighBits = false;     // random bits 8-15 in non-fill block types
};

// Runs for picture, skipping blocks equal to previous (null: none).
std::vector<VideoRun> EncodePicture(const Picture& picture, const Picture* previous, const EncodeOptions& options,
                                    std::mt19937& rng);

// Block-type value for a type and a run length from the table.
uint32_t BlockType(uint32_t type, uint32_t runLength, uint32_t high = 0);

}  // namespace plenktest
