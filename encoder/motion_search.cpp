#include "encoder/motion_search.h"

#include <algorithm>

#include "base/cpu_features.h"
#include "encoder/block_candidates.h"
#include "encoder/motion_search_sse2.h"
#include "encoder/worker_pool.h"

uint32_t BlockSAD8Plain(const uint8_t* a, const uint8_t* b) {
  // Each 32-bit word holds two 16-bit lanes of byte differences.
  uint32_t sum = 0;
  for (int i = 0; i < 8; i += 2) {
    const int32_t d0 = int32_t(a[i]) - int32_t(b[i]);
    const int32_t d1 = int32_t(a[i + 1]) - int32_t(b[i + 1]);
    sum += uint32_t(d0 < 0 ? -d0 : d0) | uint32_t(d1 < 0 ? -d1 : d1) << 16;
  }
  return (sum & 0xFFFF) + (sum >> 16);
}

uint32_t BlockSAD8x8Plain(const uint8_t* a, size_t aPitch, const uint8_t* b, size_t bPitch) {
  uint32_t sum = 0;
  for (int row = 0; row < 8; ++row) sum += BlockSAD8Plain(a + row * aPitch, b + row * bPitch);
  return sum;
}

uint32_t BlockSAD8x8RowPlain(const uint8_t* a, size_t aPitch, const uint8_t* b, size_t bPitch, uint32_t count,
                             uint32_t bound, uint32_t* costs) {
  uint32_t lowest = 0xFFFFFFFFu;
  for (uint32_t k = 0; k < count; ++k) {
    costs[k] = BlockSAD8x8Plain(a, aPitch, b + k, bPitch);
    lowest = costs[k] < lowest ? costs[k] : lowest;
  }
  return lowest;
}

namespace {
const BlockSadRoutines kBlockSadPlainRoutines = {BlockSAD8Plain, BlockSAD8x8Plain, BlockSAD8x8RowPlain};
}  // namespace

const TwinFamily<BlockSadRoutines> BlockSadTwins("block SAD", {
    {"plain", 0, &kBlockSadPlainRoutines},
#ifdef ZEL_HAVE_BLOCK_SAD_SSE2
    {"sse2", kCpuSSE2, &kBlockSadSse2Routines},
#endif
});

MotionVector MotionSearchBlock(const uint8_t* source, const uint8_t* reference, uint32_t width,
                               uint32_t height, uint32_t x0, uint32_t y0, int32_t range,
                               const BlockSadRoutines* sad) {
  range = std::min(range, int32_t(127));  // vectors are signed bytes
  const int32_t yMin = std::max(-range, -int32_t(y0));
  const int32_t yMax = std::min(range, int32_t(height) - 8 - int32_t(y0));
  const int32_t xMin = std::max(-range, -int32_t(x0));
  const int32_t xMax = std::min(range, int32_t(width) - 8 - int32_t(x0));
  const uint8_t* block = source + size_t(y0) * width + x0;
  const uint8_t* origin = reference + size_t(y0) * width + x0;
  // The answer is the first position of the least cost in the visiting
  // order: 0, 1, .., max, then min, .., -1 on both axes (min <= 0 <= max),
  // rows before columns. The rows are summed nearest first, so that the
  // best so far bounds the far rows tightly; a row visited before the best
  // one may still replace it at an equal cost, a row after it only below.
  // (0, 0) comes first of all: every other position must beat its cost.
  uint32_t best = sad->sad8x8(block, width, origin, width);
  MotionVector v{0, 0};
  if (best == 0) return v;
  int32_t bestRank = 0;
  auto rank = [&](int32_t dy) { return dy >= 0 ? dy : yMax + 1 + (dy - yMin); };
  // costs[dx - xMin] of the current row of the window.
  uint32_t costs[2 * 127 + 1];
  const uint32_t count = uint32_t(xMax - xMin + 1);
  auto sumRow = [&](int32_t dy) {
    const int32_t rowRank = rank(dy);
    const uint32_t bound = rowRank < bestRank ? best + 1 : best;
    if (bound == 0) return;
    const uint32_t lowest = sad->sad8x8Row(block, width, origin + ptrdiff_t(dy) * ptrdiff_t(width) + xMin, width,
                                           count, bound, costs);
    // A row with nothing below the bound cannot change the answer.
    if (lowest >= bound) return;
    // The row's first position of its least cost, in visiting order.
    int32_t at = 0;
    uint32_t least = 0xFFFFFFFFu;
    for (int32_t dx = 0; dx <= xMax; ++dx)
      if (costs[dx - xMin] < least) {
        least = costs[dx - xMin];
        at = dx;
      }
    for (int32_t dx = xMin; dx < 0; ++dx)
      if (costs[dx - xMin] < least) {
        least = costs[dx - xMin];
        at = dx;
      }
    best = least;
    bestRank = rowRank;
    v.x = int8_t(at);
    v.y = int8_t(dy);
  };
  sumRow(0);
  for (int32_t d = 1; d <= range; ++d) {
    if (d <= yMax) sumRow(d);
    if (-d >= yMin) sumRow(-d);
  }
  return v;
}

void MotionSearchItem(const BlockWorkQueue& q, uint32_t item, const BlockSadRoutines* sad) {
  const uint32_t columns = q.width / 8;
  const MotionVector v =
      MotionSearchBlock(q.source, q.reference, q.width, q.height, 8 * (item % columns), 8 * (item / columns), q.range, sad);
  q.choices[item].motionX = v.x;
  q.choices[item].motionY = v.y;
}

uint32_t MotionSearchWorker(void* context) {
  auto* q = static_cast<BlockWorkQueue*>(context);
  const BlockSadRoutines* sad = BlockSadTwins.Active();
  uint32_t item;
  while (q->Take(&item)) MotionSearchItem(*q, item, sad);
  return 0;
}
