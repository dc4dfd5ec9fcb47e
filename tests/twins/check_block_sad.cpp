// The motion search's SAD at every level against the direct sum: random
// rows at every alignment, and the extremes (0 against 255 in every byte).
#include <cstdlib>

#include "encoder/motion_search.h"
#include "tests/twins/twin_check.h"

namespace {

using twins::GuardedBuffer;
using twins::TwinChecker;

uint32_t DirectSad(const uint8_t* a, const uint8_t* b) {
  uint32_t sum = 0;
  for (int k = 0; k < 8; ++k) sum += uint32_t(std::abs(int(a[k]) - int(b[k])));
  return sum;
}

void CheckBlockSad(TwinChecker& c) {
  GuardedBuffer a(64), b(64);
  for (const auto& level : c.Levels(BlockSadTwins)) {
    c.Enter(BlockSadTwins.Name(), level.name);
    const BlockSAD8Fn twin = level.routines->sad8;
    for (int i = 0; i < 20000; ++i) {
      const uint32_t kind = c.Random(4);
      for (size_t k = 0; k < a.size(); ++k) {
        a.data()[k] = uint8_t(kind == 0 ? 0 : c.Rng()());
        b.data()[k] = uint8_t(kind == 0 ? 255 : kind == 1 ? 255 - a.data()[k] : c.Rng()());
      }
      const uint8_t* pa = a.data() + c.Random(57);
      const uint8_t* pb = b.data() + c.Random(57);
      const uint32_t expected = DirectSad(pa, pb);
      const uint32_t got = c.Call("sad8", [&] { return twin(pa, pb); });
      if (got != expected) {
        c.Fail("sad8", "rows at offsets %td and %td: %u, the direct sum gives %u", pa - a.data(), pb - b.data(),
               got, expected);
        break;
      }
    }
    volatile uint32_t sink = 0;
    c.Bench("sad8", [&] { sink = sink + twin(a.data() + 3, b.data() + 5); });
  }
}

ZEL_TWIN_CHECK(BlockSadTwins, CheckBlockSad);

}  // namespace
