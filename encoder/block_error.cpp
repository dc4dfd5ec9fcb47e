/*
 * Ties the plain and SSE2 block error routines to their level names, the SSE2 one only in builds
 * that define its macro.
 */
#include "encoder/block_error.h"

#include "encoder/block_candidates.h"
#include "encoder/block_error_sse2.h"

namespace {
const BlockErrorRoutines kBlockErrorPlainRoutines = {BlockErrorPlain};
}  // namespace

const TwinFamily<BlockErrorRoutines> BlockErrorTwins("block error", {
    {"plain", 0, &kBlockErrorPlainRoutines},
#ifdef ZEL_HAVE_BLOCK_ERROR_SSE2
    {"sse2", kCpuSSE2, &kBlockErrorSse2Routines},
#endif
});
