// The SSE2 forms of the block sums of absolute differences (the "sse2"
// level of BlockSadTwins): PSADBW on two rows a register, the plain sums.
#pragma once

#include "encoder/motion_search.h"

#if defined(__i386__) || defined(__x86_64__)
#define ZEL_HAVE_BLOCK_SAD_SSE2 1
extern const BlockSadRoutines kBlockSadSse2Routines;
#endif
