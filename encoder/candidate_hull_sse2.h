// The SSE2 forms of the candidate slope and the hull walk (the "sse2"
// level of CandidateSlopeTwins). Only builds whose doubles are x87 values
// have the level: elsewhere the plain division is SSE2 arithmetic already.
#pragma once

#include "encoder/candidate_hull.h"
#include "encoder/candidate_hull_x87.h"

#ifdef ZEL_HAVE_CANDIDATE_SLOPE_X87
#define ZEL_HAVE_CANDIDATE_SLOPE_SSE2 1
extern const CandidateSlopeRoutines kCandidateSlopeSse2Routines;
#endif
