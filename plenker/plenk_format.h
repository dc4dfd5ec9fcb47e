// The Plenker file: a 104-byte header, the frame size and type tables, the
// packed header trees, then the frames. Every value is little-endian and
// every bit stream is read least significant bit first. This header holds
// the records, the frame-layout helpers and the palette-chunk reader.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kPlenkHeaderBytes = 104;
constexpr uint32_t kPlenkTracks = 7;

// Header flags.
constexpr uint32_t kPlenkRingFrame = 0x1;
constexpr uint32_t kPlenkInterlaced = 0x2;
constexpr uint32_t kPlenkDoubled = 0x4;

// PlenkTrackFlags bits (bits 0-23 are the sample rate).
constexpr uint32_t kPlenkTrackRateMask = 0x00FFFFFF;
constexpr uint32_t kPlenkTrackVexoSplit = 1u << 26;
constexpr uint32_t kPlenkTrackVexo = 1u << 27;
constexpr uint32_t kPlenkTrackStereo = 1u << 28;
constexpr uint32_t kPlenkTrack16Bit = 1u << 29;
constexpr uint32_t kPlenkTrackPresent = 1u << 30;
constexpr uint32_t kPlenkTrackCompressed = 1u << 31;

// Frame-type bits: bit 0 palette chunk, bit k audio chunk of track k - 1.
constexpr uint8_t kPlenkFramePalette = 0x1;

// The four header trees, in the order of the file.
enum PlenkTreeIndex : uint32_t { kPlenkPatternTree = 0, kPlenkColourPairTree = 1, kPlenkPixelPairTree = 2, kPlenkBlockTypeTree = 3 };

struct PlenkHeader {
  char signature[4];  // "PLK2" or "PLK4"
  uint32_t width;
  uint32_t height;  // coded rows
  uint32_t frameCount;
  int32_t frameRate;  // > 0 ms per frame; < 0 minus the period in 10 us
  uint32_t flags;
  uint32_t unread[7];
  uint32_t packedTreeSize;
  uint32_t nodeArraySize[4];  // pattern, colour-pair, pixel-pair, block-type
  uint32_t trackFlags[kPlenkTracks];
  uint32_t unreadTail;
};
static_assert(sizeof(PlenkHeader) == kPlenkHeaderBytes, "the header is 104 bytes on every build");
static_assert(offsetof(PlenkHeader, packedTreeSize) == 52 && offsetof(PlenkHeader, trackFlags) == 72,
              "field offsets of the file");

// Reads and checks the signature. Returns 1 for "PLK2", 2 for "PLK4"
// (full sub-modes allowed), 0 when the bytes are no Plenker header.
int32_t PlenkParseHeader(const uint8_t* bytes, size_t size, PlenkHeader* header);
// Entries in the size and type tables: the frame count, plus one with a ring frame.
uint64_t PlenkTableEntries(const PlenkHeader& header);
// Frame period in 1/100000 s; 0 when the file carries no timing.
uint32_t PlenkFramePeriod(int32_t frameRate);
// Bits 0 and 1 of a size entry are not part of the size.
inline uint32_t PlenkFrameSize(uint32_t entry) { return entry & ~3u; }

// (v << 2) | (v >> 4): a 6-bit component as 8 bits.
inline uint8_t PlenkPaletteScale(uint32_t v) { return uint8_t(((v & 63) << 2) | ((v & 63) >> 4)); }

// Applies one palette chunk. chunk points at its length byte L; available
// is what the frame still holds from there. The ops are read only inside
// the chunk's 4 x L bytes: a chunk that ends before entry 255, or an op
// that would pass entry 255 or read past the previous palette's end, stops
// the ops and keeps the previous values for the rest. previous and palette
// are 768 bytes (red, green, blue) and may be the same. Returns the chunk's
// length in bytes, or 0 when L is 0 or the chunk passes the frame (then
// palette is left as it was).
uint32_t PlenkApplyPaletteChunk(const uint8_t* chunk, uint32_t available, const uint8_t* previous, uint8_t* palette);

// One frame's parts: the palette chunk, the audio chunks of the tracks
// whose type bits are set, and the video data after them.
struct PlenkFrameParts {
  const uint8_t* palette;  // null without a palette chunk
  uint32_t paletteBytes;
  const uint8_t* audio[kPlenkTracks];  // null for tracks without a chunk
  uint32_t audioBytes[kPlenkTracks];
  const uint8_t* video;
  uint32_t videoBytes;
};
// Walks the chunks of a frame of size bytes. Returns 0 when a chunk length
// is too small or passes the frame's end (the frame is malformed).
int32_t PlenkSplitFrame(const uint8_t* frame, uint32_t size, uint8_t type, PlenkFrameParts* parts);
