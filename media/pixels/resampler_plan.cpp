/*
 * Plans how a picture reaches its scaled size and keeps matching resamplers for that plan.
 * Smoothing that the size change does not already provide becomes a detour through a smaller size,
 * so the plan has two stages; otherwise one stage suffices. The plan is pure arithmetic, and only
 * the Keep functions allocate or free.
 */
#include "media/pixels/resampler_plan.h"

namespace {

constexpr int64_t kWhole = 25600;  // 100 % in 1/256 of a percent

// Whether a size change from `from` to `to` blurs at least as much as the
// asked smoothing (then the smoothing is dropped).
bool ChangeCovers(int32_t from, int32_t to, int64_t smoothing) {
  // From 100 to 80 the change is 20 * 25600 / 100 = 5120, which covers any smoothing up to 20 %.
  // The caller guarantees that from is at least 1.
  const int64_t change = to > from ? int64_t(to) - from : int64_t(from) - to;
  return change * kWhole / from >= smoothing;
}

int32_t Shrunk(int32_t size, int64_t smoothing) {
  // Size 101 at 12800 gives 50. The 16-bit smoothing can exceed 25600 and turn this negative, so
  // the result is held at 1 or more.
  const int64_t v = int64_t(size) * (kWhole - smoothing) / kWhole;
  return v < 1 ? 1 : int32_t(v);
}

ScalingStage Stage(int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
  // Equal sizes need no resampling, so the stage is marked absent though its sizes are filled in.
  ScalingStage s{!(sw == dw && sh == dh), sw, sh, dw, dh};
  return s;
}

}  // namespace

ScalingPlan PlanScaling(uint32_t smooth, int32_t w, int32_t h, int32_t ws, int32_t hs, uint32_t deinterlaceMode) {
  ScalingPlan plan{};
  if (w < 1 || h < 1 || ws < 1 || hs < 1) return plan;
  int64_t horizontal = smooth & 0xFFFF;
  int64_t vertical = smooth >> 16;
  if (ChangeCovers(w, ws, horizontal)) horizontal = 0;
  // Blending without a chosen field: halve the height and scale it back.
  if (deinterlaceMode == 8 && vertical < 0x3200) vertical = 0x3200;
  // Tested after the raise above, so a height going from 480 to 240 (12800) still cancels it.
  if (ChangeCovers(h, hs, vertical)) vertical = 0;
  plan.HorizontalSmoothing = uint32_t(horizontal);
  plan.VerticalSmoothing = uint32_t(vertical);
  if (horizontal || vertical) {
    // A direction with no smoothing left reaches its final size in the first stage and keeps it in
    // the second.
    const int32_t wi = Shrunk(ws, horizontal), hi = Shrunk(hs, vertical);
    plan.First = Stage(w, h, wi, hi);
    plan.Second = Stage(wi, hi, ws, hs);
  } else {
    plan.First = Stage(w, h, ws, hs);
  }
  return plan;
}

bool KeepStageResampler(Resampler** kept, const ScalingStage& stage, int32_t scalingType) {
  Resampler* r = *kept;
  if (!stage.Present) {
    ResamplerFree(r);
    *kept = nullptr;
    return true;
  }
  if (r && r->SourceWidth == stage.SourceWidth && r->SourceHeight == stage.SourceHeight &&
      r->DestWidth == stage.DestWidth && r->DestHeight == stage.DestHeight)
    return true;
  ResamplerFree(r);
  *kept = ResamplerCreate(scalingType, stage.SourceHeight, stage.DestWidth, stage.DestHeight, stage.SourceWidth);
  // After a failure the pointer is null, so the next call tries again.
  return *kept != nullptr;
}

bool KeepScalingResamplers(Resampler** first, Resampler** second, const ScalingPlan& plan, int32_t scalingType) {
  // Both calls run before the results are combined, so a failure in the first stage cannot leave
  // the second with an outdated record.
  const bool a = KeepStageResampler(first, plan.First, scalingType);
  const bool b = KeepStageResampler(second, plan.Second, scalingType);
  return a && b;
}
