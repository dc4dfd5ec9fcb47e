// The audio chunk of a Plenker sound track, as the sound compressor writes
// it: a length word (the whole chunk, a multiple of 4), the unpacked
// length (left out in raw chunks), the data, zero padding to 4 bytes.
// The data is raw PCM, Vexo audio frames, or the delta-coded bits written
// here:
//   3 bits: 1 (present), stereo, 16-bit;
//   the byte trees as HuffStartEncode writes them (presence bit first), by
//     channel, left first, and within a channel low bytes then high bytes;
//   the first sample frame as raw bytes from its highest byte to its lowest;
//   per further frame and channel the delta's codes (low byte, high byte);
//   zero bits to a byte boundary.
// Deltas are taken against the previous reconstructed sample of the same
// channel, modulo 256 (8-bit) or 65536 (16-bit). The Plenker reader's
// PlenkUnpackAudio reads these bits.
#pragma once

#include <cstdint>

#include "util/huffman.h"
#include "util/zel_file.h"

constexpr uint32_t kPlenkSoundTrees = 4;

// What a level lets the delta coder lose: every delta is ANDed with
// andValue unless the sample then strays more than threshold from the
// input.
struct PlenkSoundLossiness {
  uint32_t andValue;
  uint32_t threshold;
};

// The row of the level table for (level modulo 100) / 10, the threshold
// interpolated by level modulo 10 towards the next row. Negative levels
// (the front end's "no audio" is -1) count as 0.
PlenkSoundLossiness PlenkSoundLevel(int32_t level, uint32_t bits);

// Writes the delta-coded bits of frames whole sample frames of pcm (bits
// 8 or 16, channels 1 or 2) to out, through the four byte trees (bound to
// out). Returns false when a tree could not be built (no memory); the
// bits written so far are then to be thrown away.
bool PlenkSoundEncodeBits(ZELFileHandle* out, HuffTree* const trees[kPlenkSoundTrees], const uint8_t* pcm,
                          uint32_t frames, uint32_t bits, uint32_t channels, PlenkSoundLossiness lossiness);

// Starts a chunk at the current position: a 0 length word and, unless
// raw, a 0 unpacked-length word. Returns the chunk's start.
uint64_t PlenkSoundChunkBegin(ZELFileHandle* out, bool raw);
// Ends the chunk begun at start: byte alignment, zero padding to a
// multiple of 4 from the start, then the length word (and, unless raw,
// the unpacked length) written back. Leaves the position after the chunk
// and returns the chunk's bytes.
uint32_t PlenkSoundChunkEnd(ZELFileHandle* out, uint64_t start, bool raw, uint32_t unpacked);
