// The library's converter choice for Vexo frames (VexoCopyFrame): its four
// set-ups in order, and frames through it against the formulas.
// zel-test: 32bit
#include "runtime/converter_select_library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/converter_select_test_seams.h"
#include "runtime/copy_to_buffer.h"
#include "runtime/row_converters.h"
#include "tests/runtime/conv_test_reference.h"

namespace {

using namespace convref;

TEST(LibraryVexoConverter, TheFourSetUpsInOrder) {
  for (bool mmx : {false, true}) {
    if (mmx && !HaveMmx()) continue;
    MmxScope scope(mmx);
    for (uint32_t type = 0; type < 16; ++type) {
      for (int32_t alpha = 0; alpha < 2; ++alpha) {
        SCOPED_TRACE(::testing::Message() << "type " << type << " alpha " << alpha << " mmx " << mmx);
        ConverterResetForTest();
        const int32_t accepted = LibrarySelectConverter(type, alpha);
        if (type < 3 || type > 6) {
          EXPECT_EQ(accepted, 0);
          EXPECT_EQ(VexoConverter.RowStep, nullptr);
          continue;
        }
        ASSERT_EQ(accepted, 1);
        const bool alphaMmx = mmx && alpha && (type == 5 || type == 6);
        const bool ownMmx = mmx && !alphaMmx && type >= 3;
        const int32_t plainIndex = alpha && (type == 5 || type == 6) ? 3 : 4;
        EXPECT_EQ(VexoConverter.SetupIndex, alphaMmx ? 1 : ownMmx ? 2 : plainIndex);
        EXPECT_EQ(VexoConverter.Mmx, alphaMmx || ownMmx ? 1 : 0);
        if (ownMmx) {
          EXPECT_EQ(VexoConverter.Converter, RowConverterTwins.Active()->rgb32);
          // The copy's own choice (the runtime's table) lands on the same
          // routine, store and layout.
          const ConverterState mine = VexoConverter;
          ASSERT_EQ(SelectConverter(type, alpha), 1);
          EXPECT_EQ(VexoConverter.Converter, mine.Converter);
          EXPECT_EQ(VexoConverter.Store, mine.Store);
          EXPECT_EQ(VexoConverter.RedShift, mine.RedShift);
          EXPECT_EQ(VexoConverter.BlueShift, mine.BlueShift);
        }
      }
    }
  }
  ConverterResetForTest();
}

// A frame through the library's choice and the walk: exactly the MMX
// formulas with MMX, the plain ones without, the two within six levels
// (as the runtime's converters), the doubling modes honoured.
TEST(LibraryVexoConverter, FramesMatchTheFormulasAndEachOther) {
  for (uint32_t mode : {0u, 3u}) {
    for (uint32_t type : {3u, 4u, 5u, 6u}) {
      for (bool alpha : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "type " << type << " mode " << mode << " alpha " << alpha);
        Frame f(37, 9, alpha, mode, type * 7 + mode);
        // The nominal ranges, where the two arithmetics stay close.
        for (auto& b : f.Y) b = uint8_t(16 + b % 220);
        for (auto* plane : {&f.Cr, &f.Cb})
          for (auto& b : *plane) b = uint8_t(16 + b % 225);
        const int kx = mode == 3 ? 2 : 1;
        const int pitch = int(f.w) * kx * 4;
        std::vector<uint8_t> outs[2];
        for (int mmx = 0; mmx < 2; ++mmx) {
          if (mmx && !HaveMmx()) continue;
          MmxScope scope(mmx != 0);
          const uint32_t flags = type | mode << VexoCopyFlags::ScalingShift | VexoCopyFlags::FullCopy;
          ASSERT_EQ(LibrarySelectConverter(flags, alpha ? 1 : 0), 1);
          Dest got(size_t(pitch) * f.h);
          CopyFrameToBuffer(&f.layout.Sets[0], got.data(), pitch, int32_t(f.h), 0, 0, 0, 0, f.w, f.h, flags);
          std::vector<uint8_t> want(size_t(pitch) * f.h, Dest::kCanary);
          ExpectedCopy(f, {int(type), mmx != 0, mode, 0, 0, 0, pitch, int(f.h)}, 0, 0, int(f.w), int(f.h), want.data());
          ASSERT_TRUE(got.GuardsIntact());
          outs[mmx].assign(got.data(), got.data() + got.size());
          ASSERT_EQ(0, std::memcmp(outs[mmx].data(), want.data(), want.size()));
        }
        if (outs[1].empty()) continue;
        for (size_t i = 0; i < outs[0].size(); ++i)
          ASSERT_LE(std::abs(int(outs[0][i]) - int(outs[1][i])), 6) << "byte " << i;
      }
    }
  }
  ConverterResetForTest();
}

// The one walk behind both choices: a list that takes nothing clears the
// row step and the set-up index; only the runtime's kind of list clears
// the pair step with them, the library's leaves it.
int32_t NoRows(ConverterRow*, int32_t, int32_t) { return 0; }
const ConverterSetup kYv12Only[] = {ConverterSetupYv12};
int32_t ClearingList(uint32_t flags, int32_t alpha) { return SelectConverterFrom({kYv12Only, 1, true}, flags, alpha); }
int32_t KeepingList(uint32_t flags, int32_t alpha) { return SelectConverterFrom({kYv12Only, 1, false}, flags, alpha); }

TEST(LibraryVexoConverter, ALayoutNoSetUpTakesLeavesThePairStepAsTheListSays) {
  struct Case {
    const char* what;
    int32_t (*select)(uint32_t flags, int32_t alpha);
    uint32_t type;
    bool pairCleared;
  } const cases[] = {
      {"a list that clears", ClearingList, kSurfaceXrgb32, true},
      {"a list that keeps", KeepingList, kSurfaceXrgb32, false},
      {"the library's table", LibrarySelectConverter, kSurfacePalette332, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConverterResetForTest();
    VexoConverter.RowStep = VexoConverter.PairStep = NoRows;
    VexoConverter.SetupIndex = 5;
    EXPECT_EQ(c.select(c.type, 0), 0);
    EXPECT_EQ(VexoConverter.RowStep, nullptr);
    EXPECT_EQ(VexoConverter.SetupIndex, 0);
    EXPECT_EQ(VexoConverter.PairStep, c.pairCleared ? nullptr : NoRows);
  }
  ConverterResetForTest();
}

}  // namespace
