// The row converters and stores at every level. Each level's converters
// run in the state their own set-up installs (the level made active, then
// SelectConverter) on random row pieces and are compared pixel by pixel
// with the colour formulas of their arithmetic (the plain level with the
// plain formulas, a vector level with the MMX ones); the piece split, the
// advanced positions and every byte past the converted pixels are checked
// too. A vector level's stores are compared with the plain level's, and a
// vector level past the MMX one is also compared byte for byte with the
// MMX converters on long rows (so that its wider steps meet every start
// column, count and dither row).
#include <cstring>
#include <vector>

#include "runtime/converter_select.h"
#include "runtime/row_converters.h"
#include "tests/runtime/conv_test_reference.h"
#include "tests/twins/twin_check.h"

namespace {

using twins::GuardedBuffer;
using twins::TwinChecker;

struct ConverterCase {
  const char* name;
  RowRoutine RowConverterRoutines::*routine;
  int types[6];
  int typeCount;
  bool alpha;
  int bytes;  // per pixel in the row buffer or destination
};

const ConverterCase kConverterCases[] = {
    {"rgb32", &RowConverterRoutines::rgb32, {1, 2, 3, 4, 5, 6}, 6, false, 4},
    {"rgb32Alpha", &RowConverterRoutines::rgb32Alpha, {5, 6}, 2, true, 4},
    {"rgb16", &RowConverterRoutines::rgb16, {7, 8, 9, 10, 11, 12}, 6, false, 2},
    {"rgb16Alpha", &RowConverterRoutines::rgb16Alpha, {7, 8}, 2, true, 2},
    {"palette8", &RowConverterRoutines::palette8, {0}, 1, false, 1},
    {"yuy2", &RowConverterRoutines::yuy2, {13}, 1, false, 2},
    {"uyvy", &RowConverterRoutines::uyvy, {14}, 1, false, 2},
};

// How many of n pixels from plane column x a converter leaves (the split
// rule of the plain and the MMX forms).
int32_t ExpectedLeft(bool vector, int32_t n, int32_t x) {
  if (!vector || n < 8) return n <= 1 ? 0 : ((x ^ n) & 1);
  return (n - ((8 - x) & 7)) & 7;
}

// The bytes the reference formulas give for the pixel at plane column x.
void ExpectedPixel(const ConverterCase& cc, int type, bool vector, int y, int u, int v, int a, int x, int drow,
                   uint8_t out[4]) {
  if (type == 13 || type == 14) {
    const int chroma = (x & 1) ? v : u;
    out[0] = uint8_t(type == 13 ? y : chroma);
    out[1] = uint8_t(type == 13 ? chroma : y);
    return;
  }
  const uint32_t p = convref::RgbPixel(type, vector, y, u, v, a, cc.alpha, x, drow);
  std::memcpy(out, &p, 4);
}

constexpr int32_t kRowPixels = 96;

bool ComparePiece(TwinChecker& c, const ConverterCase& cc, int type, bool vector, RowRoutine convert) {
  std::vector<uint8_t> luma(kRowPixels), u(kRowPixels / 2 + 1), v(kRowPixels / 2 + 1), alpha(kRowPixels);
  // Mostly the full range; now and then the extremes that reach the clamps.
  const bool extremes = c.Random(4) == 0;
  for (auto* plane : {&luma, &u, &v, &alpha})
    for (auto& b : *plane) b = uint8_t(extremes ? (c.Random(2) ? 255 - c.Random(3) : c.Random(20)) : c.Rng()());
  const int32_t x = int32_t(c.Random(16));
  const int32_t n = 1 + int32_t(c.Random(kRowPixels - 16));
  const int32_t drow = int32_t(c.Random(2));
  GuardedBuffer dest(size_t(n) * size_t(cc.bytes));
  ConverterRow row{};
  row.Dest = dest.data();
  row.Luma = luma.data() + x;
  row.Chroma1 = v.data() + x / 2;
  row.Chroma2 = u.data() + x / 2;
  row.Alpha = alpha.data() + x;
  row.DitherRow = drow;
  row.PieceX = x;
  const ConverterRow before = row;
  const int32_t left = c.Call(cc.name, [&] { return convert(&row, n, x); });
  if (!c.CheckGuards(cc.name, dest)) return false;
  const int32_t expectedLeft = ExpectedLeft(vector, n, x);
  if (left != expectedLeft)
    return c.Fail(cc.name, "type %d, %d pixels from column %d: left %d, not %d", type, n, x, left, expectedLeft);
  const int32_t done = n - left;
  // A single pixel first (odd count) takes a chroma sample of its own.
  const bool single = (done & 1) != 0;
  const int32_t chromaSteps = single ? 1 + (done - 1) / 2 : done / 2;
  if (row.Dest != before.Dest + ptrdiff_t(done) * cc.bytes || row.Luma != before.Luma + done ||
      row.Chroma1 != before.Chroma1 + chromaSteps || row.Chroma2 != before.Chroma2 + chromaSteps ||
      (cc.alpha && row.Alpha != before.Alpha + done)) {
    return c.Fail(cc.name, "type %d, %d pixels from column %d: positions not advanced past the %d converted", type, n,
                  x, done);
  }
  for (int32_t k = 0; k < done; ++k) {
    const int32_t chroma = single ? (k == 0 ? 0 : 1 + (k - 1) / 2) : k / 2;
    uint8_t want[4];
    ExpectedPixel(cc, type, vector, before.Luma[k], before.Chroma2[chroma], before.Chroma1[chroma], before.Alpha[k],
                  x + k, drow, want);
    const uint8_t* got = dest.data() + size_t(k) * size_t(cc.bytes);
    if (std::memcmp(got, want, size_t(cc.bytes)) != 0) {
      uint32_t g = 0, w = 0;
      std::memcpy(&g, got, size_t(cc.bytes));
      std::memcpy(&w, want, size_t(cc.bytes));
      return c.Fail(cc.name, "type %d, dither row %d: pixel %d of %d from column %d is 0x%0*X, the formulas give 0x%0*X",
                    type, drow, k, n, x, 2 * cc.bytes, g, 2 * cc.bytes, w);
    }
  }
  // Nothing past the converted pixels.
  for (size_t i = size_t(done) * size_t(cc.bytes); i < dest.size(); ++i) {
    if (dest.data()[i] != GuardedBuffer::kCanary)
      return c.Fail(cc.name, "type %d: wrote byte %zu past the %d converted pixels", type,
                    i - size_t(done) * size_t(cc.bytes), done);
  }
  return true;
}

// The same long row piece through the MMX converter and a wider twin, both
// in the set-up of their own level (the same layout and offsets).
bool CompareWithMmx(TwinChecker& c, const ConverterCase& cc, int type, RowRoutine mmx, RowRoutine twin) {
  constexpr int32_t kLong = 1024;
  std::vector<uint8_t> luma(kLong + 32), u(kLong / 2 + 32), v(kLong / 2 + 32), alpha(kLong + 32);
  for (auto* plane : {&luma, &u, &v, &alpha})
    for (auto& b : *plane) b = uint8_t(c.Rng()());
  const int32_t x = int32_t(c.Random(32));
  const int32_t n = 1 + int32_t(c.Random(kLong));
  const int32_t drow = int32_t(c.Random(2));
  auto run = [&](RowRoutine convert, GuardedBuffer& dest, ConverterRow* row) {
    *row = ConverterRow{};
    row->Dest = dest.data();
    row->Luma = luma.data() + x;
    row->Chroma1 = v.data() + x / 2;
    row->Chroma2 = u.data() + x / 2;
    row->Alpha = alpha.data() + x;
    row->DitherRow = drow;
    row->PieceX = x;
    return c.Call(cc.name, [&] { return convert(row, n, x); });
  };
  GuardedBuffer want(size_t(n) * size_t(cc.bytes)), got(size_t(n) * size_t(cc.bytes));
  ConverterRow wantRow, gotRow;
  const int32_t wantLeft = run(mmx, want, &wantRow);
  const int32_t gotLeft = run(twin, got, &gotRow);
  if (!c.CheckGuards(cc.name, got)) return false;
  if (gotLeft != wantLeft || gotRow.Dest - got.data() != wantRow.Dest - want.data() ||
      gotRow.Luma != wantRow.Luma || gotRow.Chroma1 != wantRow.Chroma1 || gotRow.Chroma2 != wantRow.Chroma2 ||
      (cc.alpha && gotRow.Alpha != wantRow.Alpha))
    return c.Fail(cc.name, "type %d, %d pixels from column %d: left %d and positions differ from the MMX form's (%d)",
                  type, n, x, gotLeft, wantLeft);
  for (size_t i = 0; i < got.size(); ++i)
    if (got.data()[i] != want.data()[i])
      return c.Fail(cc.name, "type %d, dither row %d, %d pixels from column %d: byte %zu is %u, the MMX form gives %u",
                    type, drow, n, x, i, got.data()[i], want.data()[i]);
  return true;
}

// A row pair through the pair form against the one-row form run on each
// row (the second one with the other dither row), in the set-up of the
// level: the same bytes in both rows, the same split and the top row's
// positions advanced alike.
bool ComparePair(TwinChecker& c, const ConverterCase& cc, int type, RowRoutine single, RowRoutine pair) {
  constexpr int32_t kLong = 700;
  constexpr int32_t kLumaPitch = kLong + 40;
  std::vector<uint8_t> luma(2 * kLumaPitch), u(kLong / 2 + 32), v(kLong / 2 + 32), alpha(2 * kLumaPitch);
  for (auto* plane : {&luma, &u, &v, &alpha})
    for (auto& b : *plane) b = uint8_t(c.Random(5) == 0 ? (c.Random(2) ? 255 - c.Random(3) : c.Random(20)) : c.Rng()());
  const int32_t x = int32_t(c.Random(32));
  const int32_t n = 1 + int32_t(c.Random(kLong));
  const int32_t drow = int32_t(c.Random(2));
  const size_t rowBytes = size_t(n) * size_t(cc.bytes);
  // Both rows in one guarded buffer, a gap of canaries between them.
  const intptr_t destPitch = intptr_t(rowBytes) + 8 + intptr_t(c.Random(8));
  auto start = [&](ConverterRow* row, uint8_t* dest, int32_t r) {
    *row = ConverterRow{};
    row->Dest = dest + r * destPitch;
    row->Luma = luma.data() + r * kLumaPitch + x;
    row->Chroma1 = v.data() + x / 2;
    row->Chroma2 = u.data() + x / 2;
    row->Alpha = alpha.data() + r * kLumaPitch + x;
    row->DitherRow = drow ^ r;
    row->PieceX = x;
    row->DestPitch = destPitch;
    row->LumaPitch = kLumaPitch;
  };
  GuardedBuffer want(size_t(destPitch) + rowBytes), got(size_t(destPitch) + rowBytes);
  ConverterRow wantRows[2], gotRow;
  int32_t wantLeft[2];
  for (int32_t r = 0; r < 2; ++r) {
    start(&wantRows[r], want.data(), r);
    wantLeft[r] = c.Call(cc.name, [&] { return single(&wantRows[r], n, x); });
  }
  start(&gotRow, got.data(), 0);
  const int32_t gotLeft = c.Call(cc.name, [&] { return pair(&gotRow, n, x); });
  if (!c.CheckGuards(cc.name, got)) return false;
  if (gotLeft != wantLeft[0] || wantLeft[1] != wantLeft[0] || gotRow.Dest - got.data() != wantRows[0].Dest - want.data() ||
      gotRow.Luma != wantRows[0].Luma || gotRow.Chroma1 != wantRows[0].Chroma1 ||
      gotRow.Chroma2 != wantRows[0].Chroma2 || (cc.alpha && gotRow.Alpha != wantRows[0].Alpha))
    return c.Fail(cc.name, "pair, type %d, %d pixels from column %d: left %d and positions differ from the one-row form's (%d)",
                  type, n, x, gotLeft, wantLeft[0]);
  for (size_t i = 0; i < got.size(); ++i)
    if (got.data()[i] != want.data()[i])
      return c.Fail(cc.name, "pair, type %d, dither row %d, %d pixels from column %d: byte %zu is %u, two rows give %u",
                    type, drow, n, x, i, got.data()[i], want.data()[i]);
  return true;
}

struct StoreCase {
  const char* name;
  StoreRoutine RowConverterRoutines::*store;
  int unit;  // bytes of one converted pixel in the row buffer
};

const StoreCase kStoreCases[] = {
    {"rows", &RowConverterRoutines::rows, 4},
    {"rowsDoubled", &RowConverterRoutines::rowsDoubled, 4},
    {"rows24", &RowConverterRoutines::rows24, 4},
    {"rows24Doubled", &RowConverterRoutines::rows24Doubled, 4},
    {"rows16", &RowConverterRoutines::rows16, 2},
    {"rows16Doubled", &RowConverterRoutines::rows16Doubled, 2},
    {"rows8", &RowConverterRoutines::rows8, 1},
    {"rows8Doubled", &RowConverterRoutines::rows8Doubled, 1},
    {"yuy2Doubled", &RowConverterRoutines::yuy2Doubled, 2},
    {"uyvyDoubled", &RowConverterRoutines::uyvyDoubled, 2},
    {"bytes", &RowConverterRoutines::bytes, 1},
};

bool CompareStore(TwinChecker& c, const StoreCase& sc, StoreRoutine ref, StoreRoutine twin) {
  const size_t units = c.Random(kConverterRowBufferBytes / sc.unit + 1);
  // One spare byte, so that an empty piece still has an address.
  std::vector<uint8_t> bytes(units * size_t(sc.unit) + 1);
  for (auto& b : bytes) b = uint8_t(c.Rng()());
  struct Piece {
    uint8_t* p;
    size_t n;
    uint8_t* data() const { return p; }
    size_t size() const { return n; }
  } buffer{bytes.data(), bytes.size() - 1};
  ConverterRow row{};
  row.PieceX = int32_t(c.Random(16));
  std::vector<uint8_t> expected(2 * kConverterRowBufferBytes + 64);
  const size_t size = size_t(ref(&row, expected.data(), buffer.data(), buffer.data() + buffer.size()) - expected.data());
  GuardedBuffer dest(size);
  uint8_t* end = c.Call(sc.name, [&] { return twin(&row, dest.data(), buffer.data(), buffer.data() + buffer.size()); });
  if (!c.CheckGuards(sc.name, dest)) return false;
  if (end != dest.data() + size)
    return c.Fail(sc.name, "%zu bytes in: returned the destination + %td, the plain store + %zu", buffer.size(),
                  end - dest.data(), size);
  for (size_t i = 0; i < size; ++i)
    if (dest.data()[i] != expected[i])
      return c.Fail(sc.name, "%zu bytes in, piece column %d: byte %zu is %u, the plain store gives %u", buffer.size(),
                    row.PieceX, i, dest.data()[i], expected[i]);
  return true;
}

void CheckRowConverters(TwinChecker& c) {
  const uint32_t saved = PlatformFeaturesEnabled.load();
  const RowConverterRoutines& plain = *RowConverterTwins.Plain();
  const auto levels = c.Levels(RowConverterTwins);
  const twins::CheckedLevel<RowConverterRoutines>* mmxLevel = nullptr;
  for (const auto& level : levels)
    if (level.needs == kCpuMMX) mmxLevel = &level;
  for (const auto& level : levels) {
    c.Enter(RowConverterTwins.Name(), level.name);
    const bool vector = level.index > 0;
    InitPlatformTwins(c.WordFor(level.needs));
    for (const ConverterCase& cc : kConverterCases) {
      const RowRoutine convert = level.routines->*cc.routine;
      for (int t = 0; t < cc.typeCount; ++t) {
        const int type = cc.types[t];
        if (!SelectConverter(uint32_t(type), cc.alpha ? 1 : 0) || VexoConverter.Converter != convert) {
          c.Fail(cc.name, "type %d: the set-up did not install this level's routine", type);
          continue;
        }
        for (int i = 0; i < 400; ++i)
          if (!ComparePiece(c, cc, type, vector, convert)) break;
        if (mmxLevel && level.index > mmxLevel->index) {
          for (int i = 0; i < 100; ++i)
            if (!CompareWithMmx(c, cc, type, mmxLevel->routines->*cc.routine, convert)) break;
        }
        // The pair forms of the 32-bit converters, where the level has them.
        const RowRoutine pair = cc.routine == &RowConverterRoutines::rgb32        ? level.routines->rgb32Pair
                                : cc.routine == &RowConverterRoutines::rgb32Alpha ? level.routines->rgb32AlphaPair
                                                                                  : nullptr;
        // (Buffered layouts, the 24-bit ones, convert one row at a time.)
        if (pair && !VexoConverter.Buffered) {
          if (VexoConverter.PairStep != pair) c.Fail(cc.name, "type %d: the set-up did not install the pair form", type);
          for (int i = 0; i < 200; ++i)
            if (!ComparePair(c, cc, type, convert, pair)) break;
        }
      }
      if (c.Benchmarking() && SelectConverter(uint32_t(cc.types[0]), cc.alpha ? 1 : 0)) {
        std::vector<uint8_t> luma(kRowPixels, 100), chroma(kRowPixels, 120), out(4 * kRowPixels);
        c.Bench(cc.name, [&] {
          ConverterRow row{};
          row.Dest = out.data(), row.Luma = luma.data(), row.Chroma1 = row.Chroma2 = chroma.data();
          row.Alpha = luma.data();
          convert(&row, 64, 0);
        });
      }
    }
    for (const StoreCase& sc : kStoreCases) {
      const StoreRoutine twin = level.routines->*sc.store;
      if (vector) {
        for (int i = 0; i < 400; ++i)
          if (!CompareStore(c, sc, plain.*sc.store, twin)) break;
      }
      if (c.Benchmarking()) {
        std::vector<uint8_t> buffer(kConverterRowBufferBytes, 7), out(2 * kConverterRowBufferBytes);
        ConverterRow row{};
        c.Bench(sc.name, [&] { twin(&row, out.data(), buffer.data(), buffer.data() + buffer.size()); });
      }
    }
  }
  InitPlatformTwins(saved);
}

ZEL_TWIN_CHECK(RowConverterTwins, CheckRowConverters);

}  // namespace
