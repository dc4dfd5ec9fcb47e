// A block's candidate list as the bandwidth allocation walks it: the lower
// convex hull of rate against error, the even thinning of a long list, and
// the slope of one step, (e0 - e1) / rateStep.
#pragma once

#include <cstdint>

#include "base/processor_twins.h"

struct RDCandidate;

// Reorders the list so that its first `result` entries are the lower
// convex hull of rate against error, from the cheapest candidate to the
// first one of the lowest error.
uint32_t HullCandidates(RDCandidate* list, uint32_t n);
// The start of every form of the hull walk: swaps the cheapest candidate
// (the lower error among equal rates) to the front of a list of n > 0 and
// gives the lowest error of the list, where the walk ends.
uint32_t MoveCheapestFirst(RDCandidate* list, uint32_t n);
// Cuts a list to `limit` entries evenly, keeping the first and the last.
uint32_t ThinCandidates(uint32_t n, RDCandidate* list, uint32_t limit);

// The slope is a double rounded to double precision on every build, so
// that comparisons of slopes come out alike everywhere. Where doubles are
// x87 values that takes the precision control or an SSE2 division: a
// family of processor twins, which also holds HullCandidates, the walk
// that forms the most slopes. Its levels: "plain" (or, where doubles are
// x87 values, "x87" in its place: encoder/candidate_hull_x87.h) and "sse2"
// (encoder/candidate_hull_sse2.h).
struct CandidateSlopeRoutines {
  double (*slope)(double errorGain, double rateStep);
  uint32_t (*hull)(RDCandidate* list, uint32_t n);  // HullCandidates
};
extern const TwinFamily<CandidateSlopeRoutines> CandidateSlopeTwins;

inline double CandidateSlope(double errorGain, double rateStep) {
  return CandidateSlopeTwins.Active()->slope(errorGain, rateStep);
}
