// The 32-bit RGB copies convert an even plane row and the odd one below it
// in one pass of the vector converters (the two rows share a chroma row).
// These copies start on odd and even rows, end on either, and run upward
// through a negative pitch: every byte must be the one-row model's. And
// the vector 32-bit converters, whose arithmetic is rearranged from the
// MMX form's, meet every (luma, chroma) combination once, in both forms.
// zel-test: 32bit
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/converter_select.h"
#include "runtime/row_converters.h"
#include "tests/runtime/conv_test_reference.h"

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

// Rows of 512 pixels: chroma sample i (pixels 2i and 2i + 1) is u = i and
// v = v0 + i, the pixels' luma 2(t + i) and 2(t + i) + 1 in row t of 128;
// over v0 and t every pixel lane meets every (y, u, v), with neighbouring
// lanes all different.
TEST(CopyRowPairs, VectorRgb32FormsGiveTheMmxBytesForEveryLumaAndChroma) {
  if (!HaveMmx()) GTEST_SKIP() << "no vector converters on this processor";
  MmxScope scope(true);
  constexpr int kPixels = 512, kRows = 128;
  std::vector<uint8_t> luma(size_t(kPixels) * kRows), alpha(luma.size()), u(kPixels / 2), v(kPixels / 2);
  for (int t = 0; t < kRows; ++t)
    for (int p = 0; p < kPixels; ++p) {
      luma[size_t(t) * kPixels + size_t(p)] = uint8_t(2 * (t + p / 2) + (p & 1));
      alpha[size_t(t) * kPixels + size_t(p)] = uint8_t(luma[size_t(t) * kPixels + size_t(p)] ^ 0xA5);
    }
  for (int i = 0; i < kPixels / 2; ++i) u[size_t(i)] = uint8_t(i);
  // The model's 12-bit channels for the current v0, then each layout.
  std::vector<int> model(size_t(kPixels) * kRows * 3);
  std::vector<uint8_t> pairOut(size_t(kPixels) * 4 * kRows), rowOut(pairOut.size());
  const int noDither[3] = {0, 0, 0};
  const int types[] = {3, 4, 5, 6};
  for (int v0 = 0; v0 < 256; ++v0) {
    for (int i = 0; i < kPixels / 2; ++i) v[size_t(i)] = uint8_t(v0 + i);
    for (size_t k = 0; k < luma.size(); ++k)
      Mmx12(luma[k], u[(k % kPixels) / 2], v[(k % kPixels) / 2], noDither, &model[3 * k]);
    for (const int type : types) {
      const bool withAlpha = type >= 5;
      ASSERT_TRUE(SelectConverter(uint32_t(type), withAlpha ? 1 : 0));
      ASSERT_NE(VexoConverter.PairStep, nullptr) << "type " << type;
      const TypeLayout l = LayoutOf(type);
      for (int t = 0; t < kRows; ++t) {
        ConverterRow row{};
        row.Dest = rowOut.data() + size_t(t) * kPixels * 4;
        row.Luma = luma.data() + size_t(t) * kPixels;
        row.Alpha = alpha.data() + size_t(t) * kPixels;
        row.Chroma1 = v.data(), row.Chroma2 = u.data();
        row.DitherRow = t & 1;
        row.DestPitch = kPixels * 4, row.LumaPitch = kPixels;
        ConverterRow pair = row;
        pair.Dest = pairOut.data() + size_t(t) * kPixels * 4;
        ASSERT_EQ(0, VexoConverter.Converter(&row, kPixels, 0));
        if ((t & 1) == 0) {
          ASSERT_EQ(0, VexoConverter.PairStep(&pair, kPixels, 0));
        }
      }
      for (size_t k = 0; k < luma.size(); ++k) {
        uint32_t want = withAlpha ? uint32_t(alpha[k]) << 24 : 0;
        for (int c = 0; c < 3; ++c) want |= uint32_t(model[3 * k + size_t(c)] >> l.mmxLoss[c]) << l.shift[c];
        uint32_t byRow, byPair;
        std::memcpy(&byRow, &rowOut[4 * k], 4);
        std::memcpy(&byPair, &pairOut[4 * k], 4);
        if (byRow != want || byPair != want) {
          const size_t i = (k % kPixels) / 2;
          FAIL() << "type " << type << ", y " << int(luma[k]) << " u " << int(u[i]) << " v " << int(v[i]) << ": one row 0x"
                 << std::hex << byRow << ", pair 0x" << byPair << ", model 0x" << want;
        }
      }
    }
  }
}

}  // namespace
