// Test seam of the symbol decoders (tests, fuzzers and benchmarks): the
// frames decode with a form of the caller's choice, whatever the feature
// word and PlenkUseMMX say.
#pragma once

#include "plenker/plenk_symbols.h"

// Forces one form (null: the family's choice again). Gives back the form
// it replaced.
const PlenkSymbolDecoders* PlenkForceDecodersForTest(const PlenkSymbolDecoders* decoders);
