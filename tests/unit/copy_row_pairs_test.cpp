// The 32-bit RGB copies convert an even plane row and the odd one below it
// in one pass of the vector converters (the two rows share a chroma row).
// These copies start on odd and even rows, end on either, and run upward
// through a negative pitch: every byte must be the one-row model's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "conv_test_reference.h"
#include "runtime/converter_select.h"

namespace {

using namespace convref;

struct PairCase {
  int type;
  bool alpha;
  int px, py, pw, ph;  // plane rectangle
  int dx, dy;
};

// Wide enough for the 16-pixel steps, the 8-pixel step and the lead-in and
// tail pixels; odd and even first rows and row counts.
const PairCase kPairCases[] = {
    {3, false, 0, 0, 200, 12, 0, 0},  {3, false, 3, 1, 181, 7, 2, 1},  {4, false, 5, 2, 64, 5, 1, 0},
    {5, true, 1, 3, 150, 8, 0, 2},    {6, true, 8, 0, 17, 11, 3, 0},   {6, false, 0, 5, 120, 2, 0, 0},
    {3, false, 9, 6, 8, 3, 0, 1},     {4, false, 2, 11, 190, 1, 1, 1},
};

TEST(CopyRowPairs, EveryRowIsTheModelsRowUpwardAndDownward) {
  if (!HaveMmx()) GTEST_SKIP() << "no vector converters on this processor";
  MmxScope scope(true);
  for (const PairCase& c : kPairCases) {
    Frame f(212, 12, c.alpha, 0, uint32_t(c.type * 31 + c.py));
    const int pitch = (c.dx + c.pw) * 4 + 12;
    const int height = c.dy + c.ph;
    const size_t bytes = size_t(pitch) * size_t(height);
    std::vector<uint8_t> want(bytes, Dest::kCanary);
    ExpectedCopy(f, {c.type, true, 0, 0, c.dx, c.dy, pitch, height}, c.px, c.py, c.pw, c.ph, want.data());
    Dest down(bytes), up(bytes);
    VexoCopyToBufferRect(&f.handle, down.data(), pitch, height, c.dx, c.dy, uint32_t(c.px), uint32_t(c.py),
                         uint32_t(c.pw), uint32_t(c.ph), uint32_t(c.type));
    VexoCopyToBufferRect(&f.handle, up.data(), -pitch, height, c.dx, c.dy, uint32_t(c.px), uint32_t(c.py),
                         uint32_t(c.pw), uint32_t(c.ph), uint32_t(c.type));
    const std::string where = "type " + std::to_string(c.type) + ", rows from " + std::to_string(c.py);
    ASSERT_TRUE(down.GuardsIntact() && up.GuardsIntact()) << where;
    EXPECT_EQ(0, std::memcmp(down.data(), want.data(), bytes)) << where;
    // Upward: destination row r is buffer row height - 1 - r.
    for (int r = 0; r < height; ++r)
      EXPECT_EQ(0, std::memcmp(up.data() + size_t(height - 1 - r) * size_t(pitch), want.data() + size_t(r) * size_t(pitch),
                               size_t(pitch)))
          << where << ", upward, row " << r;
  }
}

}  // namespace
