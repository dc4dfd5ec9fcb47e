// The scaling plan of a graphics input before each frame: whether the
// source goes to the scaled size in one resampling stage, or in two with a
// smaller intermediate size between them (the smoothing option: shrink,
// then enlarge back), and the keeping of the stages' Resampler records
// from frame to frame while the sizes stay the same.
#pragma once

#include <cstdint>

#include "media/pixels/resampler.h"

struct ScalingStage {
  bool Present;
  int32_t SourceWidth, SourceHeight;
  int32_t DestWidth, DestHeight;
};

struct ScalingPlan {
  ScalingStage First;
  ScalingStage Second;
  // The smoothing left after the size change's own blur is taken into
  // account, in 1/256 of a percent (25600 = 100 %).
  uint32_t HorizontalSmoothing, VerticalSmoothing;
};

// smooth: bits 0-15 horizontal, bits 16-31 vertical smoothing in 1/256 of
// a percent. deinterlaceMode 8 (blend without a chosen field) raises the
// vertical smoothing to at least 50 %. Sizes below 1 plan no stage.
ScalingPlan PlanScaling(uint32_t smooth, int32_t sourceWidth, int32_t sourceHeight, int32_t scaledWidth,
                        int32_t scaledHeight, uint32_t deinterlaceMode);

// Makes *kept fit the stage: kept when its four sizes are the stage's,
// else freed and made again with the scaling type; freed (null) when the
// stage is absent. False when a needed Resampler could not be made (*kept
// is then null).
bool KeepStageResampler(Resampler** kept, const ScalingStage& stage, int32_t scalingType);
// Both stages of a plan; false when either could not be made.
bool KeepScalingResamplers(Resampler** first, Resampler** second, const ScalingPlan& plan, int32_t scalingType);
