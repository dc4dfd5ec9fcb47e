// The half-resolution stage: each 16x16 area reduced to an 8x8 block and
// coded with one of the Scaled sub-types, priced against the full-size
// source; after the 8x8 allocation the areas compete with the four blocks'
// own decisions in a second allocation.
#pragma once

#include <cstdint>

#include "encoder/plane_compress.h"

struct RDCandidate;
struct BlockChoice;
struct PlaneRateModel;
struct IdctRoutines;

// Type of the merge's extra candidate: the four 8x8 decisions as they are.
constexpr uint8_t kAreaKeep = 15;
// Candidates an area takes from the stage (the merge adds one more).
constexpr uint32_t kAreaCandidateLimit = 31;
// Room a working list needs.
constexpr uint32_t kAreaWorkingList = 320;

// Sum over the 256 pixels of (r[y / 2][x / 2] - src16[y][x])^2.
uint32_t HalfResolutionError(const uint8_t r[64], const uint8_t src16[256]);

// The same error measured against one area many times: each half-
// resolution pixel r covers four source pixels s, whose squared errors add
// up to 4 r^2 - 2 r (sum of s) + (sum of s^2), so one pass over the area
// leaves 64 products per error, with the same integer result.
struct HalfResolutionTarget {
  int32_t twiceSums[64];  // 2 x the sum of the four source pixels under each
  uint32_t squares;       // the sum of all 256 source pixels squared
};
void PrepareHalfResolutionTarget(const uint8_t src16[256], HalfResolutionTarget* target);
uint32_t HalfResolutionError(const uint8_t r[64], const HalfResolutionTarget& target);

// Bit k (k < 63) set where v[k] == v[k + 1].
uint64_t EqualNeighbours(const uint8_t v[64]);
// Rate of the run items the plane writer puts out for a replaced sequence,
// the 4-bit scan field included: repeats of up to 16 equal values and
// literal stretches of up to 16 that end where a repeat starts (r2: the
// pixel ratio, r7: the run ratio).
int32_t RunSequenceRate(const uint8_t v[64], int32_t r2, int32_t r7);

// Staircase of rising rate and falling error, cheapest first; stops at the
// first error of 0. Returns the count kept at the front of the list (n is
// at most kAreaWorkingList); of equal rates and errors the one the walk
// meets first in its working order is kept.
uint32_t ParetoCandidates(RDCandidate* list, uint32_t n);

// The candidates of one area (list needs kAreaWorkingList entries); none
// in an inter frame when ref16 already is the double-size picture of half.
uint32_t ScaledBlockCandidates(RDCandidate* list, bool key, const uint8_t ref16[256], const uint8_t src16[256],
                               const uint8_t half[64], const PlaneRateModel* model, const IdctRoutines* idct);

// The candidates thinned to 31 and stored with the two block-type items
// and the sub-type item added to each rate.
void FillScaledBlockChoice(bool key, const uint8_t ref16[256], BlockChoice* area, const uint8_t src16[256],
                           const uint8_t half[64], const PlaneRateModel* model, const IdctRoutines* idct);

// Thread procedure of the half-resolution pool (choices: area records).
uint32_t ScaledBlockWorker(void* queue);
// The same for one area of the queue's plane.
struct BlockWorkQueue;
void ScaledBlockItem(const BlockWorkQueue& queue, uint32_t item);

// The stage's candidate half for one plane.
void BuildHalfResolutionCandidates(const PlaneStagePlan& plane, bool key, uint32_t threads, uint32_t features,
                                   const IdctRoutines* idct);

// Hulls an area record's lists in place; returns the count.
uint32_t HullMergedCandidates(BlockChoice* area);

// Budget left for the areas once the blocks outside every area are paid
// for (bytes; 0 when they alone cost more).
uint32_t SecondBudget(const PlaneStagePlan* planes, uint32_t planeCount, uint32_t budget);

// Adds keep to every area, allocates the second budget over the areas of
// all planes (their records lie one after another, in plane order) and
// writes the winning half-resolution areas into the block decisions.
// False when the allocation's memory could not be had.
bool MergeScaledPlanes(const PlaneStagePlan* planes, uint32_t planeCount, uint32_t budget);

// The stage as the plane driver installs it.
extern const HalfResolutionStage kHalfResolutionStage;
