// The plane compression driver: turns one queued frame and its byte budget
// into the compressed planes and the new reference planes, through a fixed
// sequence of stages reported to the progress callback.
#pragma once

#include <cstdint>

struct VexoMakeHandle;
struct BlockChoice;
struct PlaneRateModel;
struct IdctRoutines;

// What the frame writer's seam calls (CompressPlanes' contract): returns 0
// when the frame's work memory could not be had, else 1.
int CompressFramePlanes(VexoMakeHandle* h, uint32_t slot, uint32_t budget, uint32_t sizes[4]);

// Ratio 2 of the plane's model from the entropy of its changed bytes
// (reference null: a key frame, only changes from the left neighbour).
void SetPlaneTarget(const uint8_t* plane, PlaneRateModel* model, const uint8_t* reference, uint32_t width,
                    uint32_t height);
// The same with the counting spread over the worker pool in bands of the
// plane (the result does not depend on the thread count).
void SetPlaneTargetOnPool(const uint8_t* plane, PlaneRateModel* model, const uint8_t* reference, uint32_t width,
                          uint32_t height, uint32_t threads);
// The same for several planes in one run of the pool.
struct PlaneTargetJob {
  const uint8_t* plane;
  PlaneRateModel* model;
  const uint8_t* reference;
  uint32_t width, height;
};
void SetPlaneTargetsOnPool(const PlaneTargetJob* jobs, uint32_t count, uint32_t threads);
// After the plane is written: the correction from what it really spent.
void CorrectPlaneTarget(PlaneRateModel* model);

// The 8x8 stage of one plane: the motion pool unless key, then the block pool.
void BuildPlaneCandidates(BlockChoice* choices, const uint8_t* plane, bool key, const PlaneRateModel* model,
                          const uint8_t* reference, uint32_t width, uint32_t height, uint32_t threads,
                          uint32_t features, const IdctRoutines* idct);

// One coded plane of the frame, as the stages see it.
struct PlaneStagePlan {
  uint32_t kind;  // EncoderPlane
  const uint8_t* source;
  const uint8_t* reference;  // the last frame as the decoder rebuilt it
  uint32_t width, height;
  BlockChoice* blocks;  // (width / 8) x (height / 8), row order
  BlockChoice* areas;   // (width / 16) x (height / 16), row order
  PlaneRateModel* model;
};

// The half-resolution stage plugs in here; without it the frame is coded
// with 8x8 decisions only (the stage texts are still given).
struct HalfResolutionStage {
  void (*buildCandidates)(const PlaneStagePlan& plane, bool key, uint32_t threads, uint32_t features,
                          const IdctRoutines* idct);
  // After the 8x8 allocation; false when its memory could not be had.
  bool (*merge)(const PlaneStagePlan* planes, uint32_t planeCount, uint32_t budget);
};
