// The rate/error candidates of every 8x8 block: each a block mode with its
// estimated rate (1/256 bit) and the squared error of its reconstruction,
// which is made with the decoder's own routines so the errors are real.
#pragma once

#include <cstdint>

#include "encoder/rate_control.h"
#include "format/idct.h"

struct BlockWorkQueue;

// One entry of a working list.
#pragma pack(push, 1)
struct RDCandidate {
  int32_t rate;    // 1/256 bit
  uint32_t error;  // sum of squared pixel differences
  uint16_t data;   // the mode's parameter
  uint8_t type;    // a VexoBlockMode (or a Scaled sub-type)
};
#pragma pack(pop)

constexpr uint32_t kWorkingListSize = 1024;
constexpr uint32_t kBlockCandidateLimit = 32;

// One per 8x8 block (and, with the same layout, one per 16x16 area).
struct BlockChoice {
  int32_t stepRate;    // cost of moving to the next candidate (allocation)
  int8_t chosenIndex;  // candidate currently chosen (allocation)
  uint8_t count;       // candidates, 1..32
  int8_t motionX, motionY;
  uint8_t types[kBlockCandidateLimit];
  uint16_t data[kBlockCandidateLimit];
  uint32_t rates[kBlockCandidateLimit];  // block-type cost included
  uint32_t errors[kBlockCandidateLimit];
  // The decision the plane writer reads.
  uint32_t chosenData, chosenRate, chosenError, chosenType;
};

// Sum of squared differences of n bytes.
uint32_t SquaredError8(const uint8_t* a, const uint8_t* b);
// The plain level of BlockErrorTwins: SquaredError8 over the 8 rows.
uint32_t BlockErrorPlain(const uint8_t a[64], const uint8_t b[64]);
// residue[k] = source[k] - displaced[k] modulo 256, as a signed byte.
void BlockResidue(const uint8_t source[64], const uint8_t displaced[64], int8_t residue[64]);
// Rising order.
void SortBytes(uint8_t* bytes, uint32_t count);

// The median split of sorted pixels into a two-colour pattern; false when
// the block is flat. low + 256 x high is the candidate's data.
bool ChoosePatternColours(const uint8_t sorted[64], uint8_t* low, uint8_t* high);

// The candidate list of one block; key: no Skip, Motion or DctInter.
// Returns the count (the list is hulled unless it stopped early).
uint32_t BlockCandidates(RDCandidate* list, const uint8_t source[64], const int8_t residue[64],
                         const uint8_t displaced[64], const uint8_t colocated[64], bool key,
                         const PlaneRateModel* model, const IdctRoutines* idct);

// BlockCandidates with every DCT level rebuilt and listed before the hull:
// the reference the pruned list is checked against.
uint32_t UnprunedBlockCandidates(RDCandidate* list, const uint8_t source[64], const int8_t residue[64],
                                 const uint8_t displaced[64], const uint8_t colocated[64], bool key,
                                 const PlaneRateModel* model, const IdctRoutines* idct);

// The first n candidates of a list (n <= 32) as the choice's own, each
// rate raised by what the choice's block types cost, the first chosen.
void StoreCandidates(BlockChoice* choice, const RDCandidate* list, uint32_t n, uint32_t typeRate);

// BlockCandidates, thinning to 32, and the record with ratio 0 added.
void FillBlockChoice(bool key, const uint8_t colocated[64], BlockChoice* choice, const uint8_t source[64],
                     const int8_t residue[64], const uint8_t displaced[64], const PlaneRateModel* model,
                     const IdctRoutines* idct);

// Thread procedure of the block pool.
uint32_t BlockCandidateWorker(void* queue);
// The same for one block of the queue's plane.
struct BlockWorkQueue;
void BlockCandidateItem(const BlockWorkQueue& queue, uint32_t item);

// Copies the 8x8 block at (x, y) of a plane with rows `pitch` apart.
void LoadBlock(const uint8_t* plane, uint32_t pitch, uint32_t x, uint32_t y, uint8_t out[64]);
