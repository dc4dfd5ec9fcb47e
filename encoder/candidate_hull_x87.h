// The candidate slope where doubles are x87 values (32-bit x86 without
// SSE2 arithmetic): the "x87" level of CandidateSlopeTwins, a quotient
// rounded to double precision through the precision control. The plain
// division would keep it at 64-bit precision and round it twice, so there
// the level stands in the plain level's place.
#pragma once

#include "encoder/candidate_hull.h"

#if defined(__i386__) && !defined(__SSE2_MATH__)
#define ZEL_HAVE_CANDIDATE_SLOPE_X87 1
extern const CandidateSlopeRoutines kCandidateSlopeX87Routines;
#endif
