// Audio decoder: turns the audio frames of a Vexo sound track into 16-bit
// PCM, one frame per call. Consecutive frames overlap by 1/16: the last
// 1/16 of each decoded block is held back and cross-faded into the start of
// the next one, so every frame plays 15/16 of its samples.
#pragma once

#include <cstdint>

#include "audio/audio_bitstream.h"

constexpr uint32_t kAudioDecoderSeparate = 1;  // flags bit 0: DCT variant

struct AudioDecoder {
  uint32_t transformLength;  // n
  float outputScale;         // 2 / sqrt(n)
  uint32_t blockBytes;       // C x L x 2
  uint32_t overlapBytes;     // blockBytes / 16
  uint32_t transforms;       // T
  int16_t* outputBlock;      // the last decoded block, channels interleaved
  uint32_t firstFrame;
  uint32_t bandCount;        // B
  uint32_t bandStart[kAudioBandEdgeCount + 1];
  int* transformWork;        // ip of the transform (ip[0] = ip[1] = 0 until built)
  float* transformTable;     // w of the transform
  int16_t* overlapTail;      // the held-back end of the previous block
  uint32_t flags;
  uint32_t rate;
  uint32_t channels;
  uint32_t blockTotal;        // bytes of the decoder's one block, rounding and stagger included
};

// rate in Hz, channels 1 or 2, flags bit 0 = channels coded separately.
// Returns null when memory is short or the channel count is not 1 or 2.
// Free with MemFreeAligned.
AudioDecoder* AudioDecoderCreate(uint32_t rate, uint32_t channels, uint32_t flags);

// Decodes the frame that starts at frame; end is the end of the packet that
// holds it. Returns 1 and reports the output block, the bytes to play
// (blockBytes - overlapBytes) and the next frame's start; any out pointer may
// be null. A frame that would reach past end is not decoded: the decoder
// keeps its state and the call returns 0 with bytes 0 and next = end.
int AudioDecodeFrame(AudioDecoder* decoder, int16_t** samples, uint32_t* bytes, const uint32_t* frame,
                     const uint32_t* end, const uint32_t** next);

// Reads one frame and writes blockBytes of clipped 16-bit samples to out.
// Returns the frame's bytes, or 0 (out untouched) when the frame would
// reach past end.
uint32_t AudioDecodeBlock(uint32_t flags, const uint32_t* frame, const uint32_t* end, uint32_t n, float scale,
                          uint32_t transforms, int* ip, float* w, int16_t* out, uint32_t bandCount,
                          const uint32_t* bandStart);

// x * scale rounded to nearest (halves to even), clamped to 16 bits.
int16_t AudioFloatToSample(float x, float scale);
