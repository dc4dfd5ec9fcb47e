// The candidate slopes' twin levels against the family's first one (the
// x87 quotient where doubles are x87 values, which there stands in the
// plain division's place): the division bit for bit on the quotients the
// bandwidth allocation forms (error gains and rate steps that are whole
// numbers, from the smallest to the largest, and their negatives), and the
// hull walk on random candidate lists (the order it leaves and the count
// it returns; ties of slope and of rate included). Only 32-bit x86 builds
// without SSE2 arithmetic have a twin level, "sse2"; elsewhere the family
// holds the plain division alone.
#include <cstring>

#include "encoder/block_candidates.h"

#include "encoder/candidate_hull.h"
#include "tests/twins/twin_check.h"

namespace {

using twins::GuardedBuffer;
using twins::TwinChecker;

// A list of n candidates: small ranges make equal rates and equal slopes
// common, wide ones reach the largest steps and gains.
void RandomCandidates(TwinChecker& c, RDCandidate* list, uint32_t n) {
  const bool wide = c.Random(4) == 0;
  for (uint32_t i = 0; i < n; ++i) {
    list[i].rate = wide ? int32_t(c.Rng()() & 0x7FFFFFFF) - (c.Random(2) ? 0x40000000 : 0) : int32_t(c.Random(40) * 256);
    list[i].error = wide ? uint32_t(c.Rng()()) : c.Random(20) * 1000;
    list[i].data = uint16_t(i);
    list[i].type = uint8_t(c.Random(10));
  }
}

bool CompareHull(TwinChecker& c, const CandidateSlopeRoutines& plain, const CandidateSlopeRoutines& twin) {
  const uint32_t n = c.Random(40);
  const size_t bytes = n * sizeof(RDCandidate);
  GuardedBuffer expected(bytes), got(bytes);
  RandomCandidates(c, reinterpret_cast<RDCandidate*>(expected.data()), n);
  std::memcpy(got.data(), expected.data(), bytes);
  const uint32_t want = plain.hull(reinterpret_cast<RDCandidate*>(expected.data()), n);
  const uint32_t have = c.Call("hull", [&] { return twin.hull(reinterpret_cast<RDCandidate*>(got.data()), n); });
  if (!c.CheckGuards("hull", got)) return false;
  if (want != have) return c.Fail("hull", "%u candidates: %u on the hull, the plain routine finds %u", n, have, want);
  if (std::memcmp(expected.data(), got.data(), bytes) != 0)
    return c.Fail("hull", "%u candidates: the list is left in another order than by the plain routine", n);
  return true;
}

double WholeNumber(TwinChecker& c) {
  const uint32_t bits = 1 + c.Random(40);  // up to 2^40: summed errors of large areas
  const uint64_t v = (uint64_t(c.Rng()()) << 32 | c.Rng()()) & ((uint64_t(1) << bits) - 1);
  return double(v) * (c.Random(8) == 0 ? -1.0 : 1.0);
}

void CheckCandidateSlope(TwinChecker& c) {
  const CandidateSlopeRoutines& plain = *CandidateSlopeTwins.Plain();
  for (const auto& level : c.Levels(CandidateSlopeTwins)) {
    c.Enter(CandidateSlopeTwins.Name(), level.name);
    const CandidateSlopeRoutines& twin = *level.routines;
    for (int i = 0; i < 200000 && level.index > 0; ++i) {
      const double gain = WholeNumber(c);
      double step = WholeNumber(c);
      if (step == 0) step = 1;
      const double expected = plain.slope(gain, step);
      const double got = c.Call("slope", [&] { return twin.slope(gain, step); });
      if (std::memcmp(&expected, &got, sizeof got) != 0) {
        c.Fail("slope", "%.17g / %.17g gives %.17g, the plain routine %.17g", gain, step, got, expected);
        break;
      }
    }
    for (int i = 0; i < 20000 && level.index > 0; ++i)
      if (!CompareHull(c, plain, twin)) break;
    volatile double sink = 0;
    c.Bench("slope", [&] { sink = sink + twin.slope(123456789.0, 4321.0); });
    RDCandidate list[32];
    c.Bench("hull", [&] {
      for (uint32_t i = 0; i < 32; ++i) list[i] = RDCandidate{int32_t(i * 512 + (i * 7919) % 300), 100000u - i * (i + 40), 0, 0};
      sink = sink + twin.hull(list, 32);
    });
  }
}

ZEL_TWIN_CHECK(CandidateSlopeTwins, CheckCandidateSlope);

}  // namespace
