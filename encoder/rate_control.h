// Rate control of the encoder: the per-plane rate models that turn bits
// per coded item into rate estimates, the entropy costs of queued frames,
// and the arithmetic that shares a window's budget out to its oldest frame.
#pragma once

#include <cstdint>

enum EncoderPlane : uint32_t { kPlaneY = 0, kPlaneCr = 1, kPlaneCb = 2, kPlaneAlpha = 3, kPlaneKinds = 4 };

// One statistic: the last four frames' bits and items, newest first.
struct RateStatistic {
  uint32_t minimum;
  uint32_t maximum;
  uint32_t bits[4];
  uint32_t items[4];
};

// Ratio 2's block: the pixel target of a plane (set before and corrected
// after the plane is coded). measuredBits also carries the correction
// between those two steps.
struct PixelTargetBlock {
  uint32_t minimum;
  uint32_t maximum;
  uint32_t measuredBits;
  uint32_t targetMinusEstimate;
  uint32_t measuredItems;
};

enum RateRatio : uint32_t {
  kRatioBlockType = 0,
  kRatioSubType = 1,
  kRatioPixel = 2,
  kRatioPattern = 3,
  kRatioMotion = 4,
  kRatioIntraDc = 5,
  kRatioInterDc = 6,
  kRatioRun = 7,
  kRatioCount = 8,
};

// Rates in 1/256 bit per coded item.
struct PlaneRateModel {
  uint32_t ratio[kRatioCount];
  RateStatistic blockType;  // ratio 0
  RateStatistic subType;    // ratio 1
  PixelTargetBlock pixel;   // ratio 2
  RateStatistic pattern;    // ratio 3
  RateStatistic motion;     // ratio 4
  RateStatistic intraDc;    // ratio 5
  RateStatistic interDc;    // ratio 6
  RateStatistic run;        // ratio 7
};
static_assert(sizeof(RateStatistic) == 40);
static_assert(sizeof(PlaneRateModel) == 8 * 4 + 7 * 40 + 5 * 4);

// The statistic behind a ratio (null for ratio 2, which has its own block).
RateStatistic* RateStatisticOf(PlaneRateModel* model, uint32_t ratio);

// Starting values for a plane of the given kind.
void InitPlaneRateModel(PlaneRateModel* model, EncoderPlane kind);

// Recomputes ratios 0, 1 and 3-7 from four-frame sums and ages the history.
void UpdatePlaneModels(PlaneRateModel* model);

// Entropy estimates in bytes of a plane's count bytes, and of only those
// bytes that differ from previous at the same index by more than tolerance.
uint32_t EstimatePlaneBytes(uint32_t count, const uint8_t* plane);
uint32_t EstimateChangedPlaneBytes(const uint8_t* plane, uint32_t count, const uint8_t* previous,
                                   int tolerance);
// The same with the counting spread over the worker pool in bands.
uint32_t EstimateChangedPlaneBytesOnPool(const uint8_t* plane, uint32_t count, const uint8_t* previous,
                                         int tolerance, uint32_t threads);

// Twice the bytes the block-type symbols alone would take: the lower bound
// below which no frame's share may fall. nY, nC: 16x16 plus 8x8 areas of a
// luma and a chroma plane.
uint32_t BlockTypeFloor(const PlaneRateModel models[kPlaneKinds], uint32_t nY, uint32_t nC,
                        bool grayscale, bool alpha);

// The byte share of the frame in hand. budget: surplus plus the window's
// targets less the bytes already spent in this call; audio: the sound still
// to come in the window; cost, totalCost: entropy costs; queued: frames in
// the window; floor: BlockTypeFloor.
struct ShareRequest {
  int64_t budget;
  uint64_t audio;
  uint64_t cost;
  uint64_t totalCost;
  uint32_t queued;
  uint32_t target;
  uint32_t maximum;
  uint32_t floor;
};
uint32_t FrameShare(const ShareRequest& r);

// The coded sound that one track is expected to add over the next
// `frames` frames: min(frames x bytes per second x divisor / numerator,
// bytes left) x coded out / PCM in.
uint64_t TrackSoundEstimate(uint32_t frames, uint32_t bytesPerSecond, uint64_t bytesLeft,
                            uint64_t codedOut, uint64_t pcmIn, uint32_t rateNumerator,
                            uint32_t rateDivisor);
