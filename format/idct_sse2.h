// The SSE2 forms of the inverse DCT (the "sse2" level of IdctTwins): four
// columns or rows a step in 32-bit lanes, byte for byte the plain
// routines' output.
#pragma once

#include "format/idct.h"

#if defined(__i386__) || defined(__x86_64__)
#define ZEL_HAVE_IDCT_SSE2 1
extern const IdctRoutines kIdctSse2Routines;
#endif
