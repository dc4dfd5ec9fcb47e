// The block error at every level against the direct sum: random blocks at
// every alignment, near blocks (small differences) and the extremes (0
// against 255 in every byte, the largest sum).
#include "encoder/block_error.h"
#include "tests/twins/twin_check.h"

namespace {

using twins::GuardedBuffer;
using twins::TwinChecker;

void CheckBlockError(TwinChecker& c) {
  GuardedBuffer a(64 + 15), b(64 + 15);
  for (const auto& level : c.Levels(BlockErrorTwins)) {
    c.Enter(BlockErrorTwins.Name(), level.name);
    const BlockErrorFn twin = level.routines->blockError;
    for (int i = 0; i < 20000; ++i) {
      const uint32_t kind = c.Random(4);
      for (size_t k = 0; k < a.size(); ++k) {
        a.data()[k] = uint8_t(kind == 0 ? 0 : c.Rng()());
        const int near = int(a.data()[k]) + int(c.Random(7)) - 3;
        b.data()[k] = uint8_t(kind == 0 ? 255 : kind == 1 ? (near < 0 ? 0 : near > 255 ? 255 : near) : c.Rng()());
      }
      const uint8_t* pa = a.data() + c.Random(16);
      const uint8_t* pb = b.data() + c.Random(16);
      uint32_t expected = 0;
      for (int k = 0; k < 64; ++k) expected += uint32_t((int(pa[k]) - int(pb[k])) * (int(pa[k]) - int(pb[k])));
      const uint32_t got = c.Call("blockError", [&] { return twin(pa, pb); });
      if (got != expected) {
        c.Fail("blockError", "blocks at offsets %td and %td: %u, the direct sum gives %u", pa - a.data(),
               pb - b.data(), got, expected);
        break;
      }
    }
    volatile uint32_t sink = 0;
    c.Bench("blockError", [&] { sink = sink + twin(a.data() + 3, b.data() + 5); });
  }
}

ZEL_TWIN_CHECK(BlockErrorTwins, CheckBlockError);

}  // namespace
