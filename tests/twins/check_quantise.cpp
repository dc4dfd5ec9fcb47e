// The fused quantiser at every level against QuantizeIntra / QuantizeInter
// and the squares' summary of their output, handed the live rows of the
// level before as the candidate loops do: every level of both tables,
// random blocks of every size of coefficient (up to the largest the
// forward DCT gives and beyond, where the clamps act), both signs at the
// rounding edges, and the inter DC's own clamp.
#include <cstring>

#include "encoder/quantise.h"
#include "tests/twins/twin_check.h"

namespace {

using twins::GuardedBuffer;
using twins::TwinChecker;

// A coefficient of about `bits` bits, either sign; some sit where the
// product lands exactly on a rounding edge of the level's multiplier.
int32_t RandomCoefficient(TwinChecker& c, uint32_t bits, uint32_t multiplier) {
  const uint32_t kind = c.Random(8);
  if (kind == 0) return 0;
  int64_t v;
  if (kind == 1) {
    // (v * multiplier) >> 30 just around a multiple of 2^30 / 2.
    const int64_t target = (int64_t(c.Random(1u << 12)) << 30) + (int64_t(1) << 29);
    v = target / multiplier + int64_t(c.Random(3)) - 1;
  } else if (kind == 2) {
    v = int64_t(c.Random(2)) ? 0x7FFFFFFF : -0x7FFFFFFF - 1;
  } else {
    v = int64_t(c.Rng()() & ((uint64_t(1) << bits) - 1));
  }
  if (c.Random(2)) v = -v;
  if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
  if (v < -0x7FFFFFFF - 1) v = -0x7FFFFFFF - 1;
  return int32_t(v);
}

void CheckQuantise(TwinChecker& c) {
  GuardedBuffer coefficientBytes(64 * sizeof(int32_t)), quantisedBytes(64 * sizeof(int16_t)),
      summaryBytes(sizeof(QuadSummary));
  for (const auto& level : c.Levels(QuantiseTwins)) {
    c.Enter(QuantiseTwins.Name(), level.name);
    const QuantiseBlockFn twin = level.routines->quantiseBlock;
    bool failed = false;
    for (int i = 0; i < 20000 && !failed; ++i) {
      const bool inter = c.Random(2) != 0;
      const uint32_t quantLevel = c.Random(16);
      const uint32_t* table = inter ? ForwardQuantInter[quantLevel] : ForwardQuantIntra[quantLevel];
      const uint32_t bits = 1 + c.Random(i % 5 == 0 ? 31 : 24);
      int32_t coefficients[64];
      for (int k = 0; k < 64; ++k)
        coefficients[k] = c.Random(3) == 0 ? 0 : RandomCoefficient(c, bits, table[k]);
      // Blocks where only a few coefficients survive, as at coarse levels.
      if (i % 3 == 0)
        for (int k = 0; k < 64; ++k)
          if (c.Random(8) != 0) coefficients[k] = 0;
      std::memcpy(coefficientBytes.data(), coefficients, sizeof coefficients);
      int16_t expected[64];
      if (inter)
        QuantizeInter(quantLevel, coefficients, expected);
      else
        QuantizeIntra(quantLevel, coefficients, expected);
      QuadSummary expectedSummary;
      SummariseQuads(expected, &expectedSummary);
      const int32_t dcLow = inter ? kInterDcMinimum : -kQuantisedLimit;
      // The rows the level before left live, as the candidate loops hand
      // them on (all rows at level 0).
      uint32_t liveRows = kAllRows, expectedLive = 0;
      if (quantLevel > 0) {
        int16_t before[64];
        QuadSummary unused;
        QuantiseBlockPlain(inter ? ForwardQuantInter[quantLevel - 1] : ForwardQuantIntra[quantLevel - 1], coefficients,
                           dcLow, before, &unused, &liveRows);
      }
      {
        int16_t again[64];
        QuadSummary unused;
        QuantiseBlockPlain(table, coefficients, dcLow, again, &unused, &expectedLive);
      }
      auto* q = reinterpret_cast<int16_t*>(quantisedBytes.data());
      auto* summary = reinterpret_cast<QuadSummary*>(summaryBytes.data());
      const uint32_t handedLive = liveRows;
      c.Call("quantiseBlock", [&] {
        twin(table, reinterpret_cast<const int32_t*>(coefficientBytes.data()), dcLow, q, summary, &liveRows);
        return 0;
      });
      if (liveRows != expectedLive) {
        c.Fail("quantiseBlock", "%s level %u, handed rows 0x%02X: live rows 0x%02X, the plain quantiser gives 0x%02X",
               inter ? "inter" : "intra", quantLevel, handedLive, liveRows, expectedLive);
        failed = true;
      }
      for (int k = 0; k < 64 && !failed; ++k)
        if (q[k] != expected[k]) {
          c.Fail("quantiseBlock", "%s level %u, coefficient %d = %d: %d, the plain quantiser gives %d",
                 inter ? "inter" : "intra", quantLevel, k, coefficients[k], q[k], expected[k]);
          failed = true;
        }
      for (int s = 0; s < 16 && !failed; ++s)
        if (summary->maximum[s] != expectedSummary.maximum[s] || summary->nonZero[s] != expectedSummary.nonZero[s]) {
          c.Fail("quantiseBlock", "square %d: maximum %u with %u not 0, the plain summary gives %u with %u", s,
                 unsigned(summary->maximum[s]), unsigned(summary->nonZero[s]), unsigned(expectedSummary.maximum[s]),
                 unsigned(expectedSummary.nonZero[s]));
          failed = true;
        }
    }
    volatile int16_t sink = 0;
    int32_t block[64];
    for (int k = 0; k < 64; ++k) block[k] = int32_t(c.Rng()() % 200000) - 100000;
    c.Bench("quantiseBlock", [&] {
      int16_t q[64];
      QuadSummary s;
      uint32_t live = kAllRows;
      twin(ForwardQuantIntra[3], block, -kQuantisedLimit, q, &s, &live);
      sink = int16_t(sink + q[5] + s.maximum[3]);
    });
  }
}

ZEL_TWIN_CHECK(QuantiseTwins, CheckQuantise);

}  // namespace
