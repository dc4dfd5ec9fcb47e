// The choice of the symbol decoders' form: the family's table as the
// feature word fills it, with PlenkUseMMX's forbidding kept in the table
// (0 forbids, 1 allows again, other values only ask), so that the table
// always holds the form the frames decode with.
// zel-test: 32bit
#include "plenker/plenk_symbols.h"

#include <gtest/gtest.h>

#include "base/cpu_features.h"
#include "base/processor_twins.h"

namespace {

TEST(PlenkSymbolChoice, UseMMXForbidsAllowsAndAsks) {
  const uint32_t saved = ProbePlatformFeatures();
  const PlenkSymbolDecoders* mmxForm = PlenkSymbolTwins.LevelCount() > 1 ? PlenkSymbolTwins.Level(1) : nullptr;
  const bool mmx = mmxForm != nullptr && (PlatformFeaturesDetected.load() & kCpuMMX) != 0;
  struct Restore {
    uint32_t word;
    ~Restore() {
      PlenkUseMMX(1);
      InitPlatformTwins(word);
    }
  } restore{saved};

  // Each step: the feature word (with MMX or without), the argument, and
  // whether MMX is then in use (always no where the processor lacks it).
  struct Step {
    bool wordHasMmx;
    int32_t use;
    bool inUse;
  };
  const Step steps[] = {
      {true, 2, true},    // only asks: allowed from the start
      {true, 0, false},   // forbids
      {true, 7, false},   // asking does not allow again
      {true, -1, false},  // nor any other value
      {false, 1, false},  // allowed, but the word has no MMX
      {true, 2, true},    // the word again: allowed still
      {true, 1, true},    // allowing twice changes nothing
      {false, 0, false},  // forbidden without MMX in the word
      {true, 2, false},   // and stays forbidden when the word has it again
      {true, 1, true},
  };
  for (const Step& step : steps) {
    InitPlatformTwins(kCpuProbed | (step.wordHasMmx ? PlatformFeaturesDetected.load() & kCpuMMX : 0));
    const bool inUse = step.inUse && mmx;
    SCOPED_TRACE(testing::Message() << "word with MMX " << step.wordHasMmx << ", PlenkUseMMX(" << step.use << ")");
    EXPECT_EQ(PlenkUseMMX(step.use), inUse ? 1 : 0);
    EXPECT_EQ(PlenkDetectMMX(), inUse ? 2 : 1);
    EXPECT_EQ(PlenkChooseDecoders(), inUse ? mmxForm : &kPlenkSymbolPlainRoutines);
    // The table says what the frames use: the harness and a feature
    // change see the forbidding too.
    EXPECT_EQ(PlenkSymbolTwins.Active(), PlenkChooseDecoders());
    EXPECT_EQ(PlenkSymbolTwins.ActiveLevel(), PlenkSymbolTwins.SelectLevel(PlatformFeaturesEnabled.load()));
  }
}

}  // namespace
