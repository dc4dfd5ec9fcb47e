#include "encoder/block_error.h"

#include "encoder/block_candidates.h"
#include "encoder/block_error_sse2.h"

#ifdef ZEL_HAVE_BLOCK_ERROR_SSE2
#define PENC_BLOCK_ERROR_SSE2 (&kBlockErrorSse2Routines)
#else
#define PENC_BLOCK_ERROR_SSE2 nullptr
#endif

namespace {
const BlockErrorRoutines kBlockErrorPlain = {BlockSquaredError};
}  // namespace

const TwinFamily<BlockErrorRoutines> BlockErrorTwins("block error", {{"plain", 0, &kBlockErrorPlain},
                                                                    {"sse2", kCpuSSE2, PENC_BLOCK_ERROR_SSE2}});
