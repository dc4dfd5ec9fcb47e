// Random picture sequences for the Plenker round trips: blocks of one
// colour, two colours, 2x2 squares, tall rows and noise, with later frames
// changing only some blocks so that skips occur; palettes in 6-bit values.
#pragma once

#include <array>
#include <random>
#include <vector>

#include "tests/support/plenker/plenker_test_writer.h"

namespace plenktest {

struct Sequence {
  std::vector<Picture> pictures;
  std::vector<std::array<uint8_t, 768>> palettes6;  // per frame
  std::vector<bool> newPalette;                     // frame carries a palette chunk
};

Sequence RandomSequence(uint32_t width, uint32_t height, uint32_t frames, std::mt19937& rng);

// The file of a sequence through the reference encoder (frame 0 coded whole).
TestFile EncodeSequence(const Sequence& s, bool plk4, const EncodeOptions& options, std::mt19937& rng);

}  // namespace plenktest
