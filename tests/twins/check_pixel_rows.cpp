// The 16-, 24- and 32-bit to 32-bit row converters of the final
// conversion at every level, against the plain level on random rows of
// every length up to a few vectors, read from a source block that ends
// where the row ends and written into a guarded destination.
#include <algorithm>
#include <cstring>
#include <vector>

#include "media/pixels/pixel_rows.h"
#include "tests/twins/twin_check.h"

namespace {

using twins::GuardedBuffer;
using twins::TwinChecker;

struct RowCase {
  const char* name;
  PixelRowConverter PixelRowRoutines::*routine;
  uint32_t bytes;  // per source pixel
};

const RowCase kCases[] = {
    {"rgb16To32", &PixelRowRoutines::rgb16To32, 2},
    {"rgb24To32", &PixelRowRoutines::rgb24To32, 3},
    {"rgb32NoAlpha", &PixelRowRoutines::rgb32NoAlpha, 4},
};

bool CompareRow(TwinChecker& c, const RowCase& rc, PixelRowConverter plain, PixelRowConverter twin) {
  const uint32_t count = 1 + c.Random(70);
  const int32_t n = int32_t(count);
  // The source sits right before the guard bytes: a read past the row
  // reads the canary, and the guards show the write side.
  // (Bounded for the compiler, which cannot see that bytes is at most 4.)
  const size_t sourceBytes = std::min<size_t>(size_t(count) * rc.bytes, 4 * 70);
  GuardedBuffer source(sourceBytes);
  for (size_t i = 0; i < source.size(); ++i) source.data()[i] = uint8_t(c.Rng()());
  std::vector<uint8_t> want(4 * size_t(count));
  plain(nullptr, want.data(), source.data(), n);
  GuardedBuffer dest(4 * size_t(count));
  c.Call(rc.name, [&] { twin(nullptr, dest.data(), source.data(), n); });
  if (!c.CheckGuards(rc.name, dest) || !c.CheckGuards(rc.name, source)) return false;
  for (int32_t x = 0; x < n; ++x) {
    if (std::memcmp(dest.data() + 4 * x, want.data() + 4 * x, 4) != 0) {
      uint32_t g, w;
      std::memcpy(&g, dest.data() + 4 * x, 4);
      std::memcpy(&w, want.data() + 4 * x, 4);
      return c.Fail(rc.name, "pixel %d of %d is 0x%08X, the plain converter gives 0x%08X", x, n, g, w);
    }
  }
  return true;
}

void CheckPixelRows(TwinChecker& c) {
  const PixelRowRoutines& plain = *PixelRowTwins.Plain();
  for (const auto& level : c.Levels(PixelRowTwins)) {
    c.Enter(PixelRowTwins.Name(), level.name);
    for (const RowCase& rc : kCases) {
      const PixelRowConverter twin = level.routines->*rc.routine;
      if (level.index > 0) {
        for (int i = 0; i < 600; ++i)
          if (!CompareRow(c, rc, plain.*rc.routine, twin)) break;
      }
      if (c.Benchmarking()) {
        std::vector<uint8_t> src(720 * 4, 9), out(720 * 4);
        c.Bench(rc.name, [&] { twin(nullptr, out.data(), src.data(), 720); });
      }
    }
  }
}

ZEL_TWIN_CHECK(PixelRowTwins, CheckPixelRows);

}  // namespace
