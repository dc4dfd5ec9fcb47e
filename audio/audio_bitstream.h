// The bits of one audio frame of a Vexo sound track: the transform coding
// of a block of L samples per channel. Shared by the audio decoder and the
// audio encoder.
//
// Frame layout (32-bit little-endian words, every field bit 0 first):
//   channels separate only: 2 zero bits;
//   per transform: packed float c[0], packed float c[1], B band values of
//   8 bits, then the coefficients c[2 .. n-1] in groups: 1 bit u (u = 1: a
//   4-bit run index r, the group covers 8 x run[r] coefficients; u = 0: 8),
//   4 bits width w, then per coefficient a w-bit magnitude and, when it is
//   not 0, a sign bit (1 = negative). A group is cut at n;
//   zero bits to the next word boundary.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kAudioBandEdgeCount = 25;
constexpr uint32_t kAudioBandEdgesHz[kAudioBandEdgeCount] = {
    0,    100,  200,  300,  400,  510,  630,  770,  920,  1080,  1270,  1480, 1720,
    2000, 2320, 2700, 3150, 3700, 4400, 5300, 6400, 7700, 9500, 12000, 15500};

constexpr uint32_t kAudioRunCount = 16;
constexpr uint32_t kAudioRunGroups[kAudioRunCount] = {2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64};

constexpr uint32_t kAudioGroupSize = 8;
constexpr uint32_t kAudioPackedFloatBits = 29;
constexpr uint32_t kAudioBandValueBits = 8;
constexpr uint32_t kAudioWidthBits = 4;
constexpr uint32_t kAudioRunIndexBits = 4;
constexpr uint32_t kAudioSeparatePrefixBits = 2;
constexpr uint32_t kAudioStepCount = 96;  // band values 96..255 act as 95
constexpr uint32_t kAudioMaxTransformFloats = 4096;

// Band step S[min(v, 95)], S[j] = 10^(0.0664 j) in single precision.
float AudioBandStep(uint32_t bandValue);
const float* AudioStepTable();

// Sizes that follow from a track's rate, channel count and coding variant.
struct AudioTrackLayout {
  uint32_t blockLength;      // L, samples per channel
  uint32_t transforms;       // T
  uint32_t transformLength;  // n
  uint32_t codedRate;        // R'
  uint32_t bandLimit;        // F
  uint32_t bandCount;        // B
  uint32_t bandStart[kAudioBandEdgeCount + 1];  // e[0 .. B], in bins
};

// channels must be 1 or 2. zeroStartAsOne: the decoder counts a band start
// of 0 as 1; the encoder keeps 0 (only c[0] and c[1] are affected, and they
// travel as packed floats).
AudioTrackLayout AudioComputeLayout(uint32_t rate, uint32_t channels, bool separate, bool zeroStartAsOne);

// The fewest bytes any frame of this layout can take: the two packed floats
// and the band values of every transform, rounded up to a whole word (the
// coefficient groups only add to it).
uint32_t AudioFrameFloor(const AudioTrackLayout& layout, bool separate);
// The most 16-bit sample bytes that codedBytes of audio frames of a track
// (rate in Hz, 1 or 2 channels) can decode to: each frame takes at least
// AudioFrameFloor bytes and yields at most one block. One block more is
// allowed for a frame cut by the packet's end.
uint64_t AudioDecodedBound(uint64_t codedBytes, uint32_t rate, uint32_t channels, bool separate);

// 29-bit packed float: bits 0-4 exponent x, 5-27 mantissa m, bit 28 sign;
// the value is m x 2^(x - 23).
float AudioUnpackFloat(uint32_t packed);

// Least-significant-bit-first reader over a frame that knows where the
// bytes end: past the end it reads zeros and remembers that it overran.
struct AudioBitReader {
  const uint8_t* data;
  size_t size;      // bytes that may be read
  uint64_t bitPos;  // bits consumed so far
  bool overran;
};

void AudioBitReaderInit(AudioBitReader* reader, const void* data, size_t size);
uint32_t AudioReadBits(AudioBitReader* reader, uint32_t count);  // count <= 32
// Bytes from the start to the end of the last word from which a bit was read.
inline uint32_t AudioBitReaderWordBytes(const AudioBitReader* reader) {
  return static_cast<uint32_t>((reader->bitPos + 31) / 32 * 4);
}

// Reads one transform's coefficients (packed floats, band values, groups)
// into c[0 .. n-1] as q x step. bandStart holds e[0 .. bandCount].
void AudioReadTransform(AudioBitReader* reader, uint32_t n, uint32_t bandCount, const uint32_t* bandStart,
                        float* c);
