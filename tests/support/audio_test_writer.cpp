/*
 * Turns a plain description of transforms and coefficients into the 32-bit words of one frame.
 * Coefficient lists are cut into groups that carry their own bit width, and the frame writer sends
 * the packed floats, band values and groups through a bit sink that fills each word from its
 * lowest bit. The packing functions yield the 29-bit fields it expects. Nothing is kept between
 * calls.
 */
#include "tests/support/audio_test_writer.h"

#include <cmath>
#include <cstdlib>

namespace {

struct BitSink {
  std::vector<uint32_t> words;
  uint64_t bits = 0;
  void Put(uint32_t value, uint32_t count) {
    // A value may straddle two words: at bit 30, a 5-bit value puts its low two bits at the top of
    // one word and the other three at the bottom of the next.
    for (uint32_t i = 0; i < count; ++i, ++bits) {
      if (bits % 32 == 0) words.push_back(0);
      if ((value >> i) & 1) words.back() |= 1u << (bits % 32);
    }
  }
};

uint32_t BitLength(uint32_t v) {
  uint32_t b = 0;
  while (v) ++b, v >>= 1;
  return b;
}

}  // namespace

uint32_t AudioTestPackFields(uint32_t exponent, uint32_t mantissa, bool negative) {
  return (exponent & 31) | ((mantissa & 0x7FFFFF) << 5) | (negative ? 1u << 28 : 0);
}

uint32_t AudioTestPackFloat(double x) {
  const double m = std::fabs(x);
  // For x = 3.0 the exponent is 2 and the mantissa 3 * 2^21 = 0x600000, which packs to 0x0C000002.
  const uint32_t e = BitLength(static_cast<uint32_t>(std::llround(m)));
  const uint32_t mant = static_cast<uint32_t>(std::llround(std::ldexp(m, 23 - static_cast<int>(e))));
  return AudioTestPackFields(e, mant, x < 0);
}

std::vector<AudioTestGroup> AudioTestGroupsFor(const std::vector<int>& q) {
  std::vector<AudioTestGroup> groups;
  for (size_t i = 0; i < q.size(); i += 8) {
    AudioTestGroup g;
    for (size_t j = i; j < q.size() && j < i + 8; ++j) {
      g.q.push_back(q[j]);
      // Magnitudes 5 and 9 give width 4, since 9 needs four bits.
      g.width = std::max(g.width, BitLength(static_cast<uint32_t>(std::abs(q[j]))));
    }
    groups.push_back(g);
  }
  return groups;
}

std::vector<AudioTestGroup> AudioTestSilentGroups(uint32_t n) {
  return AudioTestGroupsFor(std::vector<int>(n - 2, 0));
}

std::vector<uint32_t> AudioTestWriteFrame(bool separate, const std::vector<AudioTestTransform>& transforms) {
  BitSink out;
  if (separate) out.Put(0, 2);
  for (const AudioTestTransform& t : transforms) {
    out.Put(t.c0, 29);
    out.Put(t.c1, 29);
    for (uint32_t v : t.bands) out.Put(v, 8);
    for (const AudioTestGroup& g : t.groups) {
      if (g.runIndex >= 0) {
        out.Put(1, 1);
        out.Put(static_cast<uint32_t>(g.runIndex), 4);
      } else {
        out.Put(0, 1);
      }
      out.Put(g.width, 4);
      // An all-zero group ends with its width field.
      if (g.width == 0) continue;
      for (int v : g.q) {
        const uint32_t mag = static_cast<uint32_t>(std::abs(v));
        out.Put(mag, g.width);
        // Zero has no sign bit, so its length differs from that of other values.
        if (mag != 0) out.Put(v < 0 ? 1 : 0, 1);
      }
    }
  }
  return out.words;
}

std::vector<uint32_t> AudioTestSingleCoefficientFrame(bool separate, uint32_t transforms, uint32_t n,
                                                      uint32_t bandCount, uint32_t t, uint32_t index, int q) {
  std::vector<AudioTestTransform> list(transforms);
  for (uint32_t i = 0; i < transforms; ++i) {
    list[i].bands.assign(bandCount, 0);
    std::vector<int> coefficients(n - 2, 0);
    if (i == t) coefficients[index - 2] = q;
    list[i].groups = AudioTestGroupsFor(coefficients);
  }
  return AudioTestWriteFrame(separate, list);
}
