// Test-only writer of audio frames: emits the bits of a frame from a plain
// description, so decoder tests can build exact fixtures. It knows nothing
// of how an encoder would choose the values.
#pragma once

#include <cstdint>
#include <vector>

struct AudioTestGroup {
  int runIndex = -1;      // -1: a plain group of 8; else the run index 0..15
  uint32_t width = 0;     // bit width of the magnitudes (0: all zero)
  std::vector<int> q;     // signed magnitudes, one per coefficient written
};

struct AudioTestTransform {
  uint32_t c0 = 0, c1 = 0;          // packed floats (see AudioTestPackFloat)
  std::vector<uint32_t> bands;      // B band values, 8 bits each
  std::vector<AudioTestGroup> groups;
};

// Packs x as exponent = bit length of round(|x|), mantissa = round(|x| 2^(23-e)).
uint32_t AudioTestPackFloat(double x);
uint32_t AudioTestPackFields(uint32_t exponent, uint32_t mantissa, bool negative);

// Plain groups of 8 over coefficients 2 .. n-1 (q[i] is coefficient i + 2),
// each with the smallest width that holds its magnitudes.
std::vector<AudioTestGroup> AudioTestGroupsFor(const std::vector<int>& q);
// Groups that cover coefficients 2 .. n-1 with zeros only.
std::vector<AudioTestGroup> AudioTestSilentGroups(uint32_t n);

// One frame, padded to whole words. With separate set, the 2 zero bits come
// first. A group's magnitudes are written as given (the caller cuts at n).
std::vector<uint32_t> AudioTestWriteFrame(bool separate, const std::vector<AudioTestTransform>& transforms);

// A frame whose only content is the given coefficient (index >= 2) of
// transform t, as +/-q with every band value 0 (step 1).
std::vector<uint32_t> AudioTestSingleCoefficientFrame(bool separate, uint32_t transforms, uint32_t n,
                                                      uint32_t bandCount, uint32_t t, uint32_t index, int q);
