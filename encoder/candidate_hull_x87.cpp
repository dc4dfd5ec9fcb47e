#include "encoder/candidate_hull_x87.h"

#ifdef ZEL_HAVE_CANDIDATE_SLOPE_X87

#include <cstdint>

#include "encoder/candidate_hull_walk.h"

namespace {

// The x87 unit would keep the quotient at 64-bit precision (and round
// twice when storing it); divide at double precision instead, through the
// precision control, which costs two control-word loads a quotient.
double CandidateSlopeX87(double errorGain, double rateStep) {
  volatile double num = errorGain, den = rateStep;
  uint16_t saved, pc;
  __asm__ volatile("fnstcw %0" : "=m"(saved)::"memory");
  pc = uint16_t((saved & ~0x300) | 0x200);
  __asm__ volatile("fldcw %0" ::"m"(pc) : "memory");
  volatile double q = num / den;
  __asm__ volatile("fldcw %0" ::"m"(saved) : "memory");
  return q;
}

}  // namespace

const CandidateSlopeRoutines kCandidateSlopeX87Routines = {CandidateSlopeX87, HullCandidatesWith<CandidateSlopeX87>};

#endif
