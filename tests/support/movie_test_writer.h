// A test-only maker of movie files of the subset the movie reader knows
// (nothing in the system writes them): uncompressed pictures and sound in
// one 'mdat', described by a 'moov' with one track per stream, and the
// sample-table shapes a test may want (32- or 64-bit chunk offsets, several
// samples per chunk, a sample-size table or one size, an edit list).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MovieTestPictures {
  uint32_t width = 4, height = 2;
  uint32_t depth = 24;                        // 24: R,G,B; 32: A,R,G,B
  uint32_t rowPadding = 0;                    // bytes after each stored row
  std::vector<std::vector<uint8_t>> frames;   // packed rows as stored, without padding
  uint32_t mediaTimeScale = 600;
  std::vector<uint32_t> durations;            // media time of each picture; empty: 24 each
  uint32_t picturesPerChunk = 1;
  bool sizeTable = false;                     // one size entry per picture instead of one size
  bool enabled = true;
};

struct MovieTestSound {
  std::string format = "twos";                // "twos", "sowt", "raw "
  uint32_t channels = 1, bits = 16, rate = 8000;
  std::vector<uint8_t> data;                  // sample frames as stored
  uint32_t framesPerChunk = 1000;
  bool sizeIsFrameBytes = false;              // sample size: the frame's bytes instead of 1
};

struct MovieTestMovie {
  uint32_t timeScale = 600;
  uint64_t duration = 0;                      // 0: the longest track's
  std::vector<MovieTestPictures> pictures;
  std::vector<MovieTestSound> sounds;
  bool pictureFirst = true;                   // track order: pictures, then sound
  bool wideOffsets = false;                   // 'co64' instead of 'stco'
  bool wideHeaders = false;                   // version 1 'mvhd' and 'mdhd'
  bool plainEdits = false;                    // one edit list entry that plays the media as it is
  bool largeMdat = false;                     // 'mdat' with a 64-bit size
};

std::vector<uint8_t> MakeMovie(const MovieTestMovie& movie);

// Pictures of a counting pattern: every byte differs from frame to frame.
std::vector<uint8_t> MovieTestPattern(uint32_t width, uint32_t height, uint32_t depth, uint32_t frame);
// What the reader delivers for a stored picture: blue, green, red, alpha
// bytes in memory, alpha 255 for 24-bit pictures.
std::vector<uint8_t> MovieTestExpectedPixels(const MovieTestPictures& pictures, uint32_t frame);
// What the sound reader delivers for stored sound: 16-bit signed
// little-endian, 8-bit unsigned.
std::vector<uint8_t> MovieTestExpectedPcm(const MovieTestSound& sound);
