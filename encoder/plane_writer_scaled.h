// Half-resolution block helpers shared by the plane writer and the
// half-resolution candidates: the 2x2 reductions and expansions and the
// run split of run-coded blocks.
#pragma once

#include <cstdint>

// half[r][c] from the 2x2 group a b / c d of a 16x16 area (rows `pitch`
// apart): the average of the two middle values of the four, rounded down.
void DownscaleBlock(const uint8_t* area, uint32_t pitch, uint8_t half[64]);
// Each pixel of the 8x8 block covers 2x2 pixels of the 16x16 area.
void UpscaleBlock(const uint8_t half[64], uint8_t* area, uint32_t pitch);

// Splits seq into runs of at most 16 whose range (largest - smallest) stays
// within tolerance and replaces each run by its median. Returns the
// smallest range that ended a run (256 when none did).
uint32_t RunSplit(uint8_t seq[64], uint32_t tolerance);

// The runs of one sequence, kept from one tolerance to the next (the
// tolerances only grow): while the tolerance stays below the range that
// ended the run that started at a place, the run there is the same, median
// and all; once it does not, the run only grows, so the split goes on from
// its end with its smallest and largest value, and its values are kept
// sorted to take in the new ones.
struct RunMedianCache {
  uint8_t length[64] = {};  // 0: no run started here yet
  uint8_t median[64] = {};
  uint8_t lowest[64] = {};
  uint8_t highest[64] = {};
  uint16_t breakRange[64] = {};  // the range that ended it; 256: none did
  uint8_t sorted[64][16];        // the run's values, the first length of them
};
// RunSplit of the sequence the cache belongs to (every call hands in the
// same original values), from the untouched values of seq into out, which
// needs room for 16 bytes past its 64 (runs are stored 16 bytes at a time).
constexpr uint32_t kRunSplitOutBytes = 80;
uint32_t RunSplitInto(const uint8_t seq[64], uint8_t out[kRunSplitOutBytes], uint32_t tolerance,
                      RunMedianCache* cache);
