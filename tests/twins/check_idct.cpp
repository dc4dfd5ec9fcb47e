// The inverse DCT's twins against its plain routines: the three output
// forms (write, scaled write, add to a prediction, also in place) on
// random blocks of every kind the decoder meets, and on extremes that wrap.
#include <cstring>

#include "format/idct.h"
#include "tests/twins/twin_check.h"

namespace {

using twins::GuardedBuffer;
using twins::TwinChecker;

// Small realistic blocks, columns with only a DC term (the transform's
// shortcut), wide values, full-range values whose products wrap, and
// sparse blocks: only the rows of a random row mask and the columns of a
// random column mask carry values (the shortcuts for zero rows, zero right
// halves, a lone row 0 and a lone DC).
void RandomBlock(TwinChecker& c, int16_t block[64]) {
  const uint32_t kind = c.Random(5);
  for (int i = 0; i < 64; ++i) {
    const int32_t any = int32_t(c.Rng()() & 0xFFFF) - 32768;
    int32_t v = 0;
    if (c.Random(3) != 0) v = kind == 0 ? int32_t(c.Random(129)) - 64 : kind == 1 ? any / 16 : any;
    block[i] = int16_t(v);
  }
  if (kind == 3) {
    for (int r = 1; r < 8; ++r)
      for (int col = 0; col < 8; ++col)
        if (c.Random(2)) block[r * 8 + col] = 0;
  }
  if (kind == 4) {
    const uint32_t rowMask = c.Random(256), columnMask = c.Random(256);
    const bool wide = c.Random(2) != 0;
    for (int i = 0; i < 64; ++i) {
      const bool kept = ((rowMask >> (i / 8)) & (columnMask >> (i % 8)) & 1) != 0;
      const int32_t v = wide ? int32_t(c.Rng()() & 0xFFFF) - 32768 : int32_t(c.Random(129)) - 64;
      block[i] = int16_t(kept ? v : 0);
    }
  }
}

// Runs write or writeScaled of both levels into guarded planes with gaps
// between the rows and compares the whole planes, gaps included.
template <class Write>
bool CompareWrite(TwinChecker& c, const char* name, Write ref, Write twin, int side) {
  int16_t block[64];
  RandomBlock(c, block);
  const bool intra = c.Random(2) != 0;
  const uint32_t* dequant = (intra ? DequantIntra : DequantInter)[c.Random(16)];
  const int pitch = side + int(c.Random(3)) * 4;
  const size_t size = size_t(pitch) * size_t(side - 1) + size_t(side);
  GuardedBuffer expected(size, 0x5A), got(size, 0x5A);
  ref(block, dequant, expected.data(), pitch);
  c.Call(name, [&] { twin(block, dequant, got.data(), pitch); });
  if (!c.CheckGuards(name, got)) return false;
  for (size_t i = 0; i < size; ++i) {
    if (expected.data()[i] != got.data()[i]) {
      return c.Fail(name, "pitch %d: byte %zu (row %zu, column %zu) is %u, the plain routine gives %u", pitch, i,
                    i / size_t(pitch), i % size_t(pitch), got.data()[i], expected.data()[i]);
    }
  }
  return true;
}

bool CompareAdd(TwinChecker& c, const IdctRoutines& ref, const IdctRoutines& twin) {
  int16_t block[64];
  RandomBlock(c, block);
  const uint32_t level = c.Rng()();  // the routine takes level & 15
  const int pitch = 8 + int(c.Random(3)) * 8;
  const size_t size = size_t(pitch) * 7 + 8;
  const bool inPlace = c.Random(2) != 0;
  GuardedBuffer prediction(size), expected(size), got(size);
  for (size_t i = 0; i < size; ++i) prediction.data()[i] = uint8_t(c.Rng()());
  std::memcpy(expected.data(), prediction.data(), size);
  std::memcpy(got.data(), prediction.data(), size);
  const uint8_t* refPrediction = inPlace ? expected.data() : prediction.data();
  const uint8_t* twinPrediction = inPlace ? got.data() : prediction.data();
  ref.add(block, level, expected.data(), pitch, refPrediction, pitch);
  c.Call("add", [&] { twin.add(block, level, got.data(), pitch, twinPrediction, pitch); });
  if (!c.CheckGuards("add", got)) return false;
  for (size_t i = 0; i < size; ++i) {
    if (expected.data()[i] != got.data()[i]) {
      return c.Fail("add", "%s, pitch %d: byte %zu is %u, the plain routine gives %u",
                    inPlace ? "in place" : "separate prediction", pitch, i, got.data()[i], expected.data()[i]);
    }
  }
  return true;
}

void CheckIdct(TwinChecker& c) {
  const IdctRoutines& plain = *IdctTwins.Plain();
  for (const auto& level : c.Levels(IdctTwins)) {
    c.Enter(IdctTwins.Name(), level.name);
    const IdctRoutines& twin = *level.routines;
    if (level.index > 0) {
      for (int i = 0; i < 3000; ++i) {
        if (!CompareWrite(c, "write", plain.write, twin.write, 8)) break;
      }
      for (int i = 0; i < 3000; ++i) {
        if (!CompareWrite(c, "writeScaled", plain.writeScaled, twin.writeScaled, 16)) break;
      }
      for (int i = 0; i < 3000; ++i) {
        if (!CompareAdd(c, plain, twin)) break;
      }
    }
    if (c.Benchmarking()) {
      int16_t block[64];
      RandomBlock(c, block);
      uint8_t out[16 * 16], prediction[64] = {};
      c.Bench("write", [&] { twin.write(block, DequantIntra[4], out, 8); });
      c.Bench("writeScaled", [&] { twin.writeScaled(block, DequantIntra[4], out, 16); });
      c.Bench("add", [&] { twin.add(block, 4, out, 8, prediction, 8); });
    }
  }
}

ZEL_TWIN_CHECK(IdctTwins, CheckIdct);

}  // namespace
