#include "encoder/candidate_hull.h"

#include <cstdint>
#include <utility>

#include "encoder/block_candidates.h"
#include "encoder/candidate_hull_sse2.h"

namespace {

#ifdef ZEL_HAVE_CANDIDATE_SLOPE_X87
inline double PlainSlope(double errorGain, double rateStep) { return CandidateSlopeX87(errorGain, rateStep); }
#else
inline double PlainSlope(double errorGain, double rateStep) { return errorGain / rateStep; }
#endif

double CandidateSlopePlain(double errorGain, double rateStep) { return PlainSlope(errorGain, rateStep); }

uint32_t HullCandidatesPlain(RDCandidate* list, uint32_t n) {
  if (n == 0) return 0;
  const uint32_t lowestError = MoveCheapestFirst(list, n);
  if (list[0].error == lowestError) return 1;
  for (uint32_t i = 1;; ++i) {
    const RDCandidate p = list[i - 1];
    int64_t best = -1;
    double bestSlope = 0;
    int64_t bestStep = 0;
    for (uint32_t j = i; j < n;) {
      const RDCandidate& c = list[j];
      if (c.rate <= p.rate || c.error >= p.error) {
        list[j] = list[n - 1];
        --n;
        continue;
      }
      const int64_t step = int64_t(c.rate) - p.rate;
      const double slope = PlainSlope(double(p.error - c.error), double(step));
      if (best < 0 || slope > bestSlope || (slope == bestSlope && step < bestStep)) {
        best = j;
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

const CandidateSlopeRoutines kCandidateSlopePlainRoutines = {CandidateSlopePlain, HullCandidatesPlain};

}  // namespace

uint32_t MoveCheapestFirst(RDCandidate* list, uint32_t n) {
  uint32_t cheapest = 0;
  uint32_t lowestError = list[0].error;
  for (uint32_t j = 1; j < n; ++j) {
    const RDCandidate& c = list[j];
    const RDCandidate& b = list[cheapest];
    if (c.rate < b.rate || (c.rate == b.rate && c.error < b.error)) cheapest = j;
    if (c.error < lowestError) lowestError = c.error;
  }
  std::swap(list[0], list[cheapest]);
  return lowestError;
}

const TwinFamily<CandidateSlopeRoutines> CandidateSlopeTwins("candidate slopes", {
    {"plain", 0, &kCandidateSlopePlainRoutines},
#ifdef ZEL_HAVE_CANDIDATE_SLOPE_SSE2
    {"sse2", kCpuSSE2, &kCandidateSlopeSse2Routines},
#endif
});

uint32_t HullCandidates(RDCandidate* list, uint32_t n) { return CandidateSlopeTwins.Active()->hull(list, n); }

uint32_t ThinCandidates(uint32_t n, RDCandidate* list, uint32_t limit) {
  if (n <= limit || limit < 2) return n <= limit ? n : limit;
  // Rising indices, each at or after its target place: copying forward is
  // safe in place.
  for (uint32_t k = 1; k < limit; ++k) list[k] = list[uint64_t(k) * (n - 1) / (limit - 1)];
  return limit;
}
