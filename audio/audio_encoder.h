// Audio encoder: codes 16-bit PCM into the audio frames that the audio
// decoder reads (see audio/audio_bitstream.h for the bits). A transform
// coder with a small psychoacoustic model: per critical band it estimates
// how tonal the signal is from how well each bin's magnitude and phase
// follow the two frames before, spreads the band energies over their
// neighbours, derives the noise each band may carry, and picks the
// coarsest band step whose quantisation noise stays within it.
//
// It knows nothing of compression handles: the sound tracks of vexomake
// and the sound compressor of the media framework both drive it.
//
// Calling protocol: before the first call write up to frameBytes of PCM at
// the start of the input buffer; before every later call write up to
// frameBytes - overlapBytes after the first overlapBytes (which hold the
// end of the previous frame). AudioEncoderInput tells where and how much.
#pragma once

#include <cstdint>

#include "audio/audio_bitstream.h"

constexpr uint32_t kAudioEncoderSeparate = 1;  // flags bit 0: DCT variant
constexpr uint32_t kAudioEncoderMaxBins = kAudioMaxTransformFloats / 2;

struct AudioEncoder {
  uint32_t blockLength;      // L
  uint32_t transformLength;  // n
  uint32_t transforms;       // T
  uint32_t channels;
  uint32_t bandLimit;        // F
  uint32_t bandCount;        // B
  uint32_t frameBytes;       // C x L x 2
  uint32_t overlapBytes;     // frameBytes / 16
  uint32_t flags;
  float outputScale;         // 1 / sqrt(n)
  float baseOffset;          // O
  int16_t* pcm;              // frameBytes, channels interleaved
  uint32_t* packet;          // the coded frame
  uint32_t packetCapacity;   // bytes; the worst case of one frame
  uint32_t bandStart[kAudioBandEdgeCount + 1];  // in bins; 0 stays 0
  float spreadNorm[kAudioBandEdgeCount];
  float* ath;                // threshold in quiet per coefficient, dB
  float athMin[kAudioBandEdgeCount];
  float* analysis;           // n: the tapered block and its spectrum
  float* coding;             // n: the coded block and its coefficients
  int* fftWork;
  float* fftTable;
  int* dctWork;              // separate-channel encoders only
  float* dctTable;
  // Per transform: magnitudes and phases of every bin, one and two frames back.
  float* historyMag[2][2];
  float* historyPhase[2][2];
  uint32_t firstFrame;
  uint64_t totalIn;          // PCM bytes handed in
  uint64_t totalUsed;        // bytes reported as used
};

// rate in Hz (1..65535), channels 1 or 2, flags bit 0 = channels coded
// separately. Null when memory is short or the values cannot be coded.
// Free with MemFreeAligned.
AudioEncoder* AudioEncoderCreate(uint32_t rate, uint32_t channels, uint32_t flags);

// Where the caller writes the next block of PCM and how many bytes fit.
void AudioEncoderInput(AudioEncoder* encoder, uint8_t** buffer, uint32_t* bytes);

// Encodes one frame from the input buffer; newBytes is what the caller
// wrote. Reports the frame (a multiple of 4 bytes) and how many input
// bytes it accounts for. Any out pointer may be null.
void AudioEncodeBlock(uint32_t newBytes, AudioEncoder* encoder, uint32_t quality, uint8_t** packet,
                      uint32_t* packetBytes, uint32_t* usedBytes);

// Codes one frame of `available` bytes of PCM into packet (which holds
// packetCapacity bytes); returns the frame's bytes.
uint32_t AudioEncodeFrame(uint32_t quality, AudioEncoder* encoder, const int16_t* pcm, uint32_t available,
                          uint32_t* packet);

// ---------------------------------------------------------------- parts, for tests
// The compression level of a quality value 0..99 (0 finest): 9 q up to 4,
// then 36 + (q - 4) x 60 / 95.
float AudioQualityLevel(uint32_t quality);
// 29-bit packed float: exponent = bit length of round(|x|), 23-bit mantissa,
// bit 28 the sign.
uint32_t AudioPackFloat(float x);
// Threshold in quiet in dB of a frequency in kHz.
double AudioThresholdInQuiet(double kHz);
// The band value after the floor of the threshold in quiet.
uint32_t AudioBandFloor(uint32_t value, float level, float athMin);
// Splits group widths into records: each record is a width and a run index
// (-1: a single group); returns the number of records.
struct AudioWidthRecord {
  uint32_t width;
  int32_t runIndex;
  uint32_t groups;  // groups the record covers (a run may reach past the end)
};
uint32_t AudioWidthRuns(const uint8_t* widths, uint32_t groupCount, AudioWidthRecord* records);
// The step index chosen for one band of an analysis spectrum: s holds the
// band's bins as (re, im) pairs; allowedNoise the band's noise budget.
uint32_t AudioChooseBandStep(const float* s, uint32_t bins, float allowedNoise);
// The most bytes a frame of this encoder can take.
uint32_t AudioFrameBound(uint32_t transforms, uint32_t transformLength, uint32_t bandCount, bool separate);
