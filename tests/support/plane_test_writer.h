// Test-only writer of compressed planes: emits the plane bitstream from a
// description of blocks and their values, least significant bit first.
// It is deliberately small and independent of the encoder so that the two
// writers can check each other.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Bit writer of the word stream.
class TestBitWriter {
 public:
  void Put(uint32_t value, uint32_t bits);  // bit 0 first
  void Append(const TestBitWriter& other);
  uint64_t BitCount() const { return bitCount_; }
  // The stream padded with zero bits to a whole word.
  std::vector<uint8_t> Bytes() const;

 private:
  std::vector<uint8_t> bits_;  // one entry per bit
  uint64_t bitCount_ = 0;
};

// How a bundle's symbol code header is written.
struct SymbolCodeSpec {
  uint8_t table = 0;  // 0: every symbol is its own 4-bit code
  bool merged = false;
  std::vector<uint8_t> listed;         // listed order: 1..8 symbols
  uint8_t depth = 3;                   // merged order: merge levels
  std::array<uint8_t, 16> order = {};  // merged order: the wanted order
  // The symbol order the header gives.
  std::array<uint8_t, 16> EffectiveOrder() const;
};

struct TestRunSegment {
  bool repeat;      // one colour for the whole segment
  uint32_t length;  // 1..16
};

// One block-type item with what it takes from the bundles and the stream.
struct TestBlock {
  uint8_t mode = 0;       // VexoBlockMode value (10-15 allowed)
  uint8_t subType = 0;    // Scaled, top strip only
  int motionX = 0, motionY = 0;
  int dc = 0;             // intra DC (0..2047) or inter DC (-1023..1023)
  std::array<int16_t, 64> ac = {};  // block positions; [0] is ignored
  uint8_t level = 0;      // quantiser level after a coefficient block
  std::vector<uint8_t> colours;     // every colour item, in order
  std::vector<uint8_t> patterns;    // eight rows
  uint8_t scan = 0;
  std::vector<TestRunSegment> segments;
  std::array<int, 64> residue = {};  // tree order
  int residueUpdates = -1;           // update count less one; -1: exactly what the values need
  uint8_t residueTop = 0xFF;         // top plane; 0xFF: from the largest magnitude
};

struct TestPlaneOptions {
  SymbolCodeSpec blockTypes, subTypes, colourLow, patterns, motionX, motionY, runs;
  std::array<SymbolCodeSpec, 16> colourHigh;
  bool fillChunks = true;      // F = 1 when all items of a chunk are equal
  bool repeatSymbols = true;   // block and sub types use the repeat symbols
  uint32_t stripsPerChunk = 1; // strips gathered into one chunk at least
};

// strips[s] holds the block-type items of strip s, left to right.
std::vector<uint8_t> WriteTestPlane(uint32_t width, uint32_t height,
                                    const std::vector<std::vector<TestBlock>>& strips,
                                    const TestPlaneOptions& options = {});

// Writes a coefficient block (AC part of positions 1..63).
void WriteTestCoefficients(TestBitWriter& w, const std::array<int16_t, 64>& byPosition);
// Writes a residue block (values in tree order); returns the number of
// updates written.
uint32_t WriteTestResidue(TestBitWriter& w, const std::array<int, 64>& treeValues, uint32_t updateCount,
                          uint8_t top = 0xFF);
// The updates a residue needs to be coded exactly.
uint32_t TestResidueUpdatesNeeded(const std::array<int, 64>& treeValues);

// A frame's plane part: optional alpha word and plane, the Y word (when
// yWord), the Y plane and the chroma planes, as the frame layout has them.
std::vector<uint8_t> BuildTestFrame(const std::vector<uint8_t>* alpha, const std::vector<uint8_t>& y,
                                    const std::vector<uint8_t>* first, const std::vector<uint8_t>* second,
                                    bool yWord);
