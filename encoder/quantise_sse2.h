// The SSE2 form of the one-pass block quantiser (the "sse2" level of
// QuantiseTwins): four coefficients a step, the plain routine's values,
// summary and live rows.
#pragma once

#include "encoder/quantise.h"

#if defined(__i386__) || defined(__x86_64__)
#define ZEL_HAVE_QUANTISE_SSE2 1
extern const QuantiseRoutines kQuantiseSse2Routines;
#endif
