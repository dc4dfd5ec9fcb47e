/*
 * Decodes frames into interleaved 16-bit samples and joins consecutive blocks with a short
 * cross-fade. AudioDecoderCreate sizes everything from the track layout and places the buffers in
 * one allocation. AudioDecodeFrame calls AudioDecodeBlock to parse, inverse transform and clip a
 * frame into outputBlock, then blends the block's head with overlapTail and saves its new tail
 * there. Frames must therefore be decoded in stream order with the same decoder.
 */
#include "audio/audio_decoder.h"

#include <cmath>
#include <cstring>

#include "base/float_transforms.h"
#include "base/vexo_memory.h"

int16_t AudioFloatToSample(float x, float scale) {
  float y = x * scale;
  // Clamp before converting: out-of-range float to integer is undefined.
  if (!(y >= -32768.0f)) y = -32768.0f;  // also catches NaN
  if (y > 32767.0f) y = 32767.0f;
  return static_cast<int16_t>(std::lrint(y));
}

AudioDecoder* AudioDecoderCreate(uint32_t rate, uint32_t channels, uint32_t flags) {
  if (channels != 1 && channels != 2) return nullptr;
  const bool separate = (flags & kAudioDecoderSeparate) != 0;
  const AudioTrackLayout layout = AudioComputeLayout(rate, channels, separate, true);

  // Assembled on the stack first: the reservations refer to this record's pointer fields, and only
  // the copy after MemPlanAllocate carries the buffer addresses into the block.
  AudioDecoder rec{};
  rec.transformLength = layout.transformLength;
  rec.outputScale = 2.0f / std::sqrt(static_cast<float>(layout.transformLength));
  rec.blockBytes = channels * layout.blockLength * 2;
  rec.overlapBytes = rec.blockBytes / 16;
  rec.transforms = layout.transforms;
  rec.firstFrame = 1;
  rec.bandCount = layout.bandCount;
  std::memcpy(rec.bandStart, layout.bandStart, sizeof rec.bandStart);
  rec.flags = flags & kAudioDecoderSeparate;
  rec.rate = rate;
  rec.channels = channels;

  const uint32_t n = layout.transformLength;
  const uint32_t ipCount = FloatTransformIpCount(n);
  const uint32_t wCount = separate ? FloatDctTableCount(n) : FloatRealFftTableCount(n);
  MemPlanReserve(&rec.outputBlock, rec.blockBytes);
  MemPlanReserve(&rec.overlapTail, rec.overlapBytes);
  MemPlanReserve(&rec.transformWork, ipCount * sizeof(int));
  MemPlanReserve(&rec.transformTable, wCount * sizeof(float));
  const uint64_t total = MemPlanBlockBytes(sizeof(AudioDecoder));
  rec.blockTotal = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(total);
  auto* decoder = static_cast<AudioDecoder*>(MemPlanAllocate(sizeof(AudioDecoder)));
  if (!decoder) return nullptr;
  *decoder = rec;
  std::memset(decoder->outputBlock, 0, rec.blockBytes);
  std::memset(decoder->overlapTail, 0, rec.overlapBytes);
  // Both size words: a stale cosine size would keep its table unbuilt.
  decoder->transformWork[0] = 0;
  decoder->transformWork[1] = 0;
  return decoder;
}

uint32_t AudioDecodeBlock(uint32_t flags, const uint32_t* frame, const uint32_t* end, uint32_t n, float scale,
                          uint32_t transforms, int* ip, float* w, int16_t* out, uint32_t bandCount,
                          const uint32_t* bandStart) {
  if (!frame || !end || end <= frame || transforms == 0 || transforms * n > kAudioMaxTransformFloats) return 0;
  const bool separate = (flags & kAudioDecoderSeparate) != 0;
  AudioBitReader reader;
  AudioBitReaderInit(&reader, frame, static_cast<size_t>(end - frame) * 4);
  if (separate) AudioReadBits(&reader, kAudioSeparatePrefixBits);

  float c[kAudioMaxTransformFloats];
  // Every transform is parsed before a sample is written, which is what leaves out untouched when
  // the frame runs short.
  for (uint32_t t = 0; t < transforms; ++t) {
    AudioReadTransform(&reader, n, bandCount, bandStart, c + t * n);
    if (reader.overran) return 0;
  }
  for (uint32_t t = 0; t < transforms; ++t) {
    if (separate)
      FloatDct(n, 1, c + t * n, ip, w);
    else
      FloatRealFft(n, -1, c + t * n, ip, w);
  }

  // A single transform is either mono or a spectrum over already interleaved stereo, so its output
  // order is final. Two transforms hold one channel each, at c and c + n, and are interleaved
  // here.
  if (transforms == 1) {
    for (uint32_t i = 0; i < n; i += 2) {
      out[i] = AudioFloatToSample(c[i], scale);
      out[i + 1] = AudioFloatToSample(c[i + 1], scale);
    }
  } else {
    for (uint32_t i = 0; i < n; ++i) {
      out[2 * i] = AudioFloatToSample(c[i], scale);
      out[2 * i + 1] = AudioFloatToSample(c[n + i], scale);
    }
  }
  // At least 58 bits have been read by now, so a success can't be mistaken for the failure value
  // 0.
  return AudioBitReaderWordBytes(&reader);
}

int AudioDecodeFrame(AudioDecoder* d, int16_t** samples, uint32_t* bytes, const uint32_t* frame,
                     const uint32_t* end, const uint32_t** next) {
  const uint32_t used =
      d ? AudioDecodeBlock(d->flags, frame, end, d->transformLength, d->outputScale, d->transforms, d->transformWork,
                           d->transformTable, d->outputBlock, d->bandCount, d->bandStart)
        : 0;
  // firstFrame and overlapTail stay as they were, so the next good frame fades in from the last
  // good one.
  if (used == 0) {
    if (samples) *samples = d ? d->outputBlock : nullptr;
    if (bytes) *bytes = 0;
    if (next) *next = end;
    return 0;
  }
  // Counted in 16-bit values, not sample pairs: a stereo block of 8192 bytes has 512 overlap bytes
  // and k = 256.
  const uint32_t k = d->overlapBytes / 2;
  int16_t* out = d->outputBlock;
  if (d->firstFrame) {
    d->firstFrame = 0;
  } else {
    // K is a power of two, so the floor division is an arithmetic shift
    // (a plain division would round negative values towards zero).
    uint32_t shift = 0;
    while ((1u << shift) < k) ++shift;
    // The weights add up to k, so the result stays between the two inputs and needs no clamp. With
    // k = 256 and i = 64, an old 1000 and a new 200 give (1000 * 192 + 200 * 64) >> 8 = 800.
    for (uint32_t i = 0; i < k; ++i) {
      const int32_t mixed =
          int32_t{d->overlapTail[i]} * static_cast<int32_t>(k - i) + int32_t{out[i]} * static_cast<int32_t>(i);
      out[i] = static_cast<int16_t>(mixed >> shift);
    }
  }
  // This tail lies beyond the bytes reported for playing; it is heard only once blended into the
  // next block. The samples handed out live in outputBlock, which the next decoded frame
  // overwrites.
  std::memcpy(d->overlapTail, reinterpret_cast<uint8_t*>(out) + d->blockBytes - d->overlapBytes, d->overlapBytes);
  if (samples) *samples = out;
  if (bytes) *bytes = d->blockBytes - d->overlapBytes;
  if (next) *next = frame + used / 4;
  return 1;
}
