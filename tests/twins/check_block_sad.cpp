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
    // The whole block: 8 rows of each buffer at their own pitch.
    const BlockSAD8x8Fn block = level.routines->sad8x8;
    GuardedBuffer rowsA(8 * 40), rowsB(8 * 24);
    for (int i = 0; i < 5000; ++i) {
      const uint32_t kind = c.Random(4);
      for (size_t k = 0; k < rowsA.size(); ++k) rowsA.data()[k] = uint8_t(kind == 0 ? 0 : c.Rng()());
      for (size_t k = 0; k < rowsB.size(); ++k) rowsB.data()[k] = uint8_t(kind == 0 ? 255 : c.Rng()());
      const size_t pitchA = 8 + c.Random(33), pitchB = 8 + c.Random(17);
      const uint8_t* pa = rowsA.data() + c.Random(uint32_t(40 - pitchA + 33));
      const uint8_t* pb = rowsB.data() + c.Random(uint32_t(24 - pitchB + 17));
      uint32_t expected = 0;
      for (size_t row = 0; row < 8; ++row) expected += DirectSad(pa + row * pitchA, pb + row * pitchB);
      const uint32_t got = c.Call("sad8x8", [&] { return block(pa, pitchA, pb, pitchB); });
      if (got != expected) {
        c.Fail("sad8x8", "pitches %zu and %zu: %u, the direct sum gives %u", pitchA, pitchB, got, expected);
        break;
      }
    }
    // A row of positions: b's last row ends where its buffer does, so a
    // read past the last position's bytes takes the guard bytes.
    const BlockSAD8x8RowFn row = level.routines->sad8x8Row;
    for (int i = 0; i < 3000; ++i) {
      const uint32_t count = 1 + c.Random(56);  // up to three groups of 16 and a tail
      const size_t width = count + 7;
      GuardedBuffer window(7 * 64 + width);
      for (size_t k = 0; k < rowsA.size(); ++k) rowsA.data()[k] = uint8_t(c.Rng()());
      for (size_t k = 0; k < window.size(); ++k) window.data()[k] = uint8_t(i % 4 == 0 ? 255 : c.Rng()());
      const size_t pitchA = 8 + c.Random(33), pitchB = width + c.Random(uint32_t(65 - width));
      const uint8_t* pa = rowsA.data() + c.Random(uint32_t(40 - pitchA + 33));
      const uint8_t* pb = window.data() + window.size() - (7 * pitchB + width);
      // Bounds from none at all to below every sum; sums under the bound
      // must be exact, the others only at or above it.
      const uint32_t bounds[] = {0xFFFFFFFFu, 0x7FFFFFFu, 1 + c.Random(8 * 8 * 255), 1 + c.Random(600), 1};
      const uint32_t bound = bounds[c.Random(5)];
      uint32_t got[56];
      const uint32_t lowest = c.Call("sad8x8Row", [&] { return row(pa, pitchA, pb, pitchB, count, bound, got); });
      uint32_t lowestWritten = got[0];
      for (uint32_t k = 1; k < count; ++k) lowestWritten = got[k] < lowestWritten ? got[k] : lowestWritten;
      if (lowest != lowestWritten)
        c.Fail("sad8x8Row", "%u positions, bound %u: gave %u as the smallest, the costs written hold %u", count, bound,
               lowest, lowestWritten);
      for (uint32_t k = 0; k < count; ++k) {
        uint32_t expected = 0;
        for (size_t r = 0; r < 8; ++r) expected += DirectSad(pa + r * pitchA, pb + r * pitchB + k);
        if (expected < bound ? got[k] != expected : got[k] < bound) {
          c.Fail("sad8x8Row", "%u positions, position %u, pitches %zu and %zu, bound %u: %u, the direct sum gives %u",
                 count, k, pitchA, pitchB, bound, got[k], expected);
          i = 3000;
          break;
        }
      }
    }
    volatile uint32_t sink = 0;
    c.Bench("sad8", [&] { sink = sink + twin(a.data() + 3, b.data() + 5); });
    c.Bench("sad8x8", [&] { sink = sink + block(rowsA.data() + 3, 40, rowsB.data() + 1, 24); });
    c.Bench("sad8x8Row", [&] {
      uint32_t costs[9];
      row(rowsA.data() + 3, 40, rowsB.data(), 24, 9, 0xFFFFFFFFu, costs);
      sink = sink + costs[4];
    });
  }
}

ZEL_TWIN_CHECK(BlockSadTwins, CheckBlockSad);

}  // namespace
