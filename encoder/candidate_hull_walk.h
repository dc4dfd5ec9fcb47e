// The hull walk of HullCandidates (encoder/candidate_hull.h) over a slope
// of the level's own: the plain level's division, the x87 level's quotient
// rounded once. The SSE2 level keeps its slopes in registers of its own.
#pragma once

#include <cstdint>
#include <utility>

#include "encoder/block_candidates.h"
#include "encoder/candidate_hull.h"

template <double (*Slope)(double errorGain, double rateStep)>
uint32_t HullCandidatesWith(RDCandidate* list, uint32_t n) {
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
      const double slope = Slope(double(p.error - c.error), double(step));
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
