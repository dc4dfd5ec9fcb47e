// The plane driver's test seam: the half-resolution stage taken out or
// replaced (the driver installs kHalfResolutionStage itself).
#pragma once

#include "encoder/plane_compress.h"

// null: none; gives back the old.
const HalfResolutionStage* SetHalfResolutionStageForTest(const HalfResolutionStage* stage);
