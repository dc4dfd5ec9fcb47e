// The candidate slope where doubles are x87 values (32-bit x86 without
// SSE2 arithmetic): the plain level of CandidateSlopeTwins there, a
// quotient rounded to double precision through the precision control.
#pragma once

#if defined(__i386__) && !defined(__SSE2_MATH__)
#define ZEL_HAVE_CANDIDATE_SLOPE_X87 1
double CandidateSlopeX87(double errorGain, double rateStep);
#endif
