#include "encoder/candidate_hull_sse2.h"

#ifdef ZEL_HAVE_CANDIDATE_SLOPE_SSE2

#include <emmintrin.h>

#include <cstdint>
#include <utility>

#include "encoder/block_candidates.h"

namespace {

// The same walk with the slopes as SSE2 doubles: the quotients and their
// comparisons are the plain walk's, without a control-word load for each.
// Both whole numbers convert exactly: the error gain and the rate step are
// below 2^32 (taken as unsigned, shifted by 2^31 for the signed convert).
__attribute__((target("sse2"))) inline __m128d UnsignedToDouble(uint32_t v) {
  return _mm_add_sd(_mm_cvtsi32_sd(_mm_setzero_pd(), int32_t(v ^ 0x80000000u)), _mm_set_sd(2147483648.0));
}

__attribute__((target("sse2"))) uint32_t HullCandidatesSse2(RDCandidate* list, uint32_t n) {
  if (n == 0) return 0;
  const uint32_t lowestError = MoveCheapestFirst(list, n);
  if (list[0].error == lowestError) return 1;
  for (uint32_t i = 1;; ++i) {
    const RDCandidate p = list[i - 1];
    int32_t best = -1;
    __m128d bestSlope = _mm_setzero_pd();
    uint32_t bestStep = 0;
    for (uint32_t j = i; j < n;) {
      const RDCandidate& c = list[j];
      if (c.rate <= p.rate || c.error >= p.error) {
        list[j] = list[n - 1];
        --n;
        continue;
      }
      const uint32_t step = uint32_t(c.rate) - uint32_t(p.rate);
      const __m128d slope = _mm_div_sd(UnsignedToDouble(p.error - c.error), UnsignedToDouble(step));
      if (best < 0 || _mm_comigt_sd(slope, bestSlope) || (_mm_comieq_sd(slope, bestSlope) && step < bestStep)) {
        best = int32_t(j);
        bestSlope = slope;
        bestStep = step;
      }
      ++j;
    }
    if (best < 0) return i;
    std::swap(list[i], list[uint32_t(best)]);
    if (list[i].error == lowestError) return i + 1;
  }
}

// SSE2 divides at double precision by itself.
__attribute__((target("sse2"))) double CandidateSlopeSse2(double errorGain, double rateStep) {
  return _mm_cvtsd_f64(_mm_div_sd(_mm_set_sd(errorGain), _mm_set_sd(rateStep)));
}

}  // namespace

const CandidateSlopeRoutines kCandidateSlopeSse2Routines = {CandidateSlopeSse2, HullCandidatesSse2};

#endif
