// A feature word of the test's own for one scope: every family of processor
// twins fills its table from it (InitPlatformTwins), and the word in force
// before comes back at the end of the scope, also when the test fails half
// way. The way tests pick a twin level, as the decoders pick theirs.
//
//   const ScopedFeatureWord plain(kCpuProbed);
#pragma once

#include <cstdint>

#include "base/cpu_features.h"
#include "base/processor_twins.h"

class ScopedFeatureWord {
 public:
  explicit ScopedFeatureWord(uint32_t word) : previous_(ProbePlatformFeatures()) { InitPlatformTwins(word); }
  ~ScopedFeatureWord() { InitPlatformTwins(previous_); }
  ScopedFeatureWord(const ScopedFeatureWord&) = delete;
  ScopedFeatureWord& operator=(const ScopedFeatureWord&) = delete;

 private:
  uint32_t previous_;
};
