/*
 * Shrinks a block's candidate list in place: HullCandidates runs the hull routine of the active
 * slope level, and ThinCandidates cuts a list that is still too long. The x87 level, where built,
 * replaces the plain division as the baseline.
 */
#include "encoder/candidate_hull.h"

#include <cstdint>
#include <utility>

#include "encoder/block_candidates.h"
#include "encoder/candidate_hull_sse2.h"
#include "encoder/candidate_hull_walk.h"
#include "encoder/candidate_hull_x87.h"

namespace {

#ifndef ZEL_HAVE_CANDIDATE_SLOPE_X87
double CandidateSlopePlain(double errorGain, double rateStep) { return errorGain / rateStep; }

const CandidateSlopeRoutines kCandidateSlopePlainRoutines = {CandidateSlopePlain,
                                                             HullCandidatesWith<CandidateSlopePlain>};
#endif

}  // namespace

// Needs n of at least 1, since list[0] is read first. Equal rates go to the lower error, full ties
// to the earlier entry; the returned error may belong to another candidate than the one moved.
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

const TwinFamily<CandidateSlopeRoutines> CandidateSlopeTwins("candidate slopes",
                                                             {
#ifdef ZEL_HAVE_CANDIDATE_SLOPE_X87
                                                                 {"x87", 0, &kCandidateSlopeX87Routines},
#else
                                                                 {"plain", 0, &kCandidateSlopePlainRoutines},
#endif
#ifdef ZEL_HAVE_CANDIDATE_SLOPE_SSE2
                                                                 {"sse2", kCpuSSE2, &kCandidateSlopeSse2Routines},
#endif
                                                             });

uint32_t HullCandidates(RDCandidate* list, uint32_t n) { return CandidateSlopeTwins.Active()->hull(list, n); }

// Samples evenly and keeps both ends: for n = 40 and limit = 32, place 1 takes 39 / 31 = 1, place
// 30 takes 1170 / 31 = 37 and place 31 takes 39, the last.
uint32_t ThinCandidates(uint32_t n, RDCandidate* list, uint32_t limit) {
  if (n <= limit || limit < 2) return n <= limit ? n : limit;
  // Rising indices, each at or after its target place: copying forward is
  // safe in place.
  for (uint32_t k = 1; k < limit; ++k) list[k] = list[uint64_t(k) * (n - 1) / (limit - 1)];
  return limit;
}
