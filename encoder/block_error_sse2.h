// The SSE2 form of the block error (the "sse2" level of BlockErrorTwins):
// 16 bytes a step, the plain sum.
#pragma once

#include "encoder/block_error.h"

#if defined(__i386__) || defined(__x86_64__)
#define ZEL_HAVE_BLOCK_ERROR_SSE2 1
extern const BlockErrorRoutines kBlockErrorSse2Routines;
#endif
