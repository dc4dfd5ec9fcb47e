/*
 * Derives the sizes of a coded frame from rate and channel count, and turns the frame's bits back
 * into spectrum floats. AudioComputeLayout fixes the transform length and band edges;
 * AudioReadTransform then takes packed floats, band values and coefficient groups, in that order,
 * from a reader prepared by AudioBitReaderInit. The reader holds all parsing state, so the
 * transforms of one frame must be read back to back from the same one. The step table also serves
 * the encoder, which keeps both sides on identical steps.
 */
#include "audio/audio_bitstream.h"

#include <cmath>

namespace {

struct StepTable {
  StepTable() {
    for (uint32_t j = 0; j < kAudioStepCount; ++j) s[j] = static_cast<float>(std::pow(10.0, 0.0664 * j));
  }
  float s[kAudioStepCount];
};

const StepTable& Steps() {
  // Built once, on the first call, even if several threads arrive together.
  static const StepTable table;
  return table;
}

}  // namespace

const float* AudioStepTable() { return Steps().s; }

float AudioBandStep(uint32_t bandValue) {
  return Steps().s[bandValue < kAudioStepCount ? bandValue : kAudioStepCount - 1];
}

AudioTrackLayout AudioComputeLayout(uint32_t rate, uint32_t channels, bool separate, bool zeroStartAsOne) {
  AudioTrackLayout l{};
  l.blockLength = rate >= 44100 ? 2048 : rate >= 22050 ? 1024 : 512;
  l.transforms = separate ? channels : 1;
  l.transformLength = separate ? l.blockLength : channels * l.blockLength;
  const uint64_t coded = separate ? uint64_t{rate} : uint64_t{rate} * channels;
  l.codedRate = static_cast<uint32_t>(coded > 0xFFFFFFFFu ? 0xFFFFFFFFu : coded);
  // Joint stereo at 44100 Hz has coded = 88200 and a limit of 44100, so all 25 edges count; with
  // 2048 bins the 100 Hz edge falls on bin 100 * 2048 / 44100 = 4. At rate 0 the limit is 0 and no
  // band counts, so the division below is never reached.
  l.bandLimit = static_cast<uint32_t>((coded + 1) / 2);
  uint32_t b = 0;
  while (b < kAudioBandEdgeCount && kAudioBandEdgesHz[b] < l.bandLimit) ++b;
  l.bandCount = b;
  const uint32_t bins = l.transformLength / 2;
  for (uint32_t k = 0; k < b; ++k) {
    uint32_t e = static_cast<uint32_t>(uint64_t{kAudioBandEdgesHz[k]} * bins / l.bandLimit);
    if (e == 0 && zeroStartAsOne) e = 1;
    l.bandStart[k] = e;
  }
  // The closing entry lets the last band be measured as bandStart[k + 1] - bandStart[k], like the
  // others.
  l.bandStart[b] = bins;
  return l;
}

uint32_t AudioFrameFloor(const AudioTrackLayout& l, bool separate) {
  const uint64_t perTransform = 2 * kAudioPackedFloatBits + uint64_t{l.bandCount} * kAudioBandValueBits;
  const uint64_t bits = (separate ? kAudioSeparatePrefixBits : 0) + uint64_t{l.transforms} * perTransform;
  // One transform with 25 bands needs 58 + 200 = 258 bits, which is 9 words or 36 bytes. The
  // result is never 0, so AudioDecodedBound can divide by it.
  return static_cast<uint32_t>((bits + 31) / 32 * 4);
}

uint64_t AudioDecodedBound(uint64_t codedBytes, uint32_t rate, uint32_t channels, bool separate) {
  if (channels != 2) channels = 1;
  const AudioTrackLayout l = AudioComputeLayout(rate, channels, separate, true);
  const uint64_t block = uint64_t{channels} * l.blockLength * 2;
  return (codedBytes / AudioFrameFloor(l, separate) + 1) * block;
}

float AudioUnpackFloat(uint32_t packed) {
  const int exponent = static_cast<int>(packed & 31);
  const uint32_t mantissa = (packed >> 5) & 0x7FFFFF;
  const float value = std::ldexp(static_cast<float>(mantissa), exponent - 23);
  return (packed >> 28) & 1 ? -value : value;
}

void AudioBitReaderInit(AudioBitReader* reader, const void* data, size_t size) {
  reader->data = static_cast<const uint8_t*>(data);
  reader->size = data ? size : 0;
  reader->bitPos = 0;
  reader->overran = false;
}

uint32_t AudioReadBits(AudioBitReader* r, uint32_t count) {
  if (count == 0) return 0;
  const uint64_t first = r->bitPos >> 3;
  const uint32_t shift = static_cast<uint32_t>(r->bitPos & 7);
  uint64_t window = 0;
  // At most 7 + 32 = 39 bits, so five bytes and a 64-bit window suffice. At bitPos 13, reading 8
  // bits starts at byte 1 with shift 5 and touches two bytes.
  const uint32_t bytes = (shift + count + 7) / 8;
  for (uint32_t i = 0; i < bytes; ++i) {
    const uint64_t at = first + i;
    if (at < r->size) window |= uint64_t{r->data[at]} << (8 * i);
  }
  r->bitPos += count;
  if (r->bitPos > uint64_t{r->size} * 8) r->overran = true;
  const uint64_t mask = count >= 32 ? 0xFFFFFFFFull : (uint64_t{1} << count) - 1;
  return static_cast<uint32_t>((window >> shift) & mask);
}

void AudioReadTransform(AudioBitReader* reader, uint32_t n, uint32_t bandCount, const uint32_t* bandStart,
                        float* c) {
  c[0] = AudioUnpackFloat(AudioReadBits(reader, kAudioPackedFloatBits));
  c[1] = AudioUnpackFloat(AudioReadBits(reader, kAudioPackedFloatBits));
  float bandStep[kAudioBandEdgeCount];
  for (uint32_t k = 0; k < bandCount; ++k) bandStep[k] = AudioBandStep(AudioReadBits(reader, kAudioBandValueBits));

  // The step in force changes to band k's exactly at coefficient 2 e[k];
  // bands that start inside a group of zeros are passed over with it.
  float step = 0.0f;
  uint32_t nextBand = 0;
  uint32_t j = 2;
  while (j < n) {
    uint32_t groupSize = kAudioGroupSize;
    if (AudioReadBits(reader, 1)) groupSize = kAudioGroupSize * kAudioRunGroups[AudioReadBits(reader, kAudioRunIndexBits)];
    // Groups start at coefficient 2, so with n = 2048 the last plain group holds only 6. Comparing
    // with n - j also cuts a long run.
    const uint32_t end = groupSize < n - j ? j + groupSize : n;
    const uint32_t width = AudioReadBits(reader, kAudioWidthBits);
    for (; j < end; ++j) {
      while (nextBand < bandCount && j >= 2 * bandStart[nextBand]) step = bandStep[nextBand++];
      if (width == 0) {
        c[j] = 0.0f;
        continue;
      }
      const uint32_t q = AudioReadBits(reader, width);
      float value = static_cast<float>(q) * step;
      // The sign bit exists only after a nonzero magnitude; reading it for zero would shift
      // everything that follows.
      if (q != 0 && AudioReadBits(reader, 1)) value = -value;
      c[j] = value;
    }
    // A corrupt frame read past its end yields only zero bits; stop there
    // instead of walking the rest of the spectrum bit by bit.
    if (reader->overran) {
      for (; j < n; ++j) c[j] = 0.0f;
    }
  }
}
