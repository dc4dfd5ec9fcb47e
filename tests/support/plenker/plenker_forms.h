// The symbol decoders' forms as the tests walk them: every level of the
// family that the build holds, and the feature word that makes the frame
// decoder choose one (ScopedFeatureWord), as a processor would.
#pragma once

#include <cstdint>
#include <vector>

#include "base/cpu_features.h"
#include "plenker/plenk_symbols.h"

namespace plenktest {

// The plain form first.
inline std::vector<const PlenkSymbolDecoders*> SymbolForms() {
  std::vector<const PlenkSymbolDecoders*> forms;
  for (int i = 0; i < PlenkSymbolTwins.LevelCount(); ++i)
    if (PlenkSymbolTwins.Level(i) != nullptr) forms.push_back(PlenkSymbolTwins.Level(i));
  return forms;
}

inline uint32_t WordChoosing(const PlenkSymbolDecoders* form) {
  for (int i = 0; i < PlenkSymbolTwins.LevelCount(); ++i)
    if (PlenkSymbolTwins.Level(i) == form) return kCpuProbed | PlenkSymbolTwins.LevelNeeds(i);
  return kCpuProbed;
}

}  // namespace plenktest
