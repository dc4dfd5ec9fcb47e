// The choice of the symbol decoders' form: the family's table as the
// feature word fills it, PlenkUseMMX's forbidding on top of it (0 forbids,
// 1 allows again, other values only ask) and the test seam over both.
// zel-test: 32bit
#include <gtest/gtest.h>

#include "base/cpu_features.h"
#include "base/processor_twins.h"
#include "plenker/plenk_symbols.h"
#include "plenker/plenk_symbols_test_seams.h"

namespace {

TEST(PlenkSymbolChoice, UseMMXForbidsAllowsAndAsks) {
  const uint32_t saved = ProbePlatformFeatures();
  const bool mmx = (PlatformFeaturesDetected.load() & kCpuMMX) != 0;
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
    EXPECT_EQ(PlenkChooseDecoders(), inUse ? &PlenkMMXDecoders : &PlenkPlainDecoders);
  }
}

TEST(PlenkSymbolChoice, ForcedFormWinsOverTheChoice) {
  const uint32_t saved = ProbePlatformFeatures();
  PlenkUseMMX(0);
  for (const PlenkSymbolDecoders* form : {&PlenkPlainDecoders, &PlenkMMXDecoders}) {
    EXPECT_EQ(PlenkForceDecodersForTest(form), nullptr);
    EXPECT_EQ(PlenkChooseDecoders(), form);
    // The seam leaves the answers of PlenkUseMMX alone.
    EXPECT_EQ(PlenkUseMMX(2), 0);
    EXPECT_EQ(PlenkForceDecodersForTest(nullptr), form);
  }
  EXPECT_EQ(PlenkChooseDecoders(), &PlenkPlainDecoders);
  PlenkUseMMX(1);
  EXPECT_EQ(PlenkChooseDecoders(), PlenkSymbolTwins.Active());
  InitPlatformTwins(saved);
}

}  // namespace
