// The header of a RIFF WAVE file: the chunk walk up to "fmt " and then up
// to "data", reading through a positional byte source so that files and
// memory images parse alike. Only plain PCM that the sound input converts
// (8 or 16 bits, one or two channels, a rate above 0) is taken.
#pragma once

#include <cstdint>

struct ZELFileHandle;

struct WaveFormat {
  uint32_t channels = 0, rate = 0, bits = 0;
  uint64_t dataStart = 0;  // file position of the first sample
  uint64_t dataBytes = 0;  // the data chunk's size, cut to what the file holds
};

enum class WaveParseResult {
  Ok,
  NotWave,      // no RIFF WAVE, no PCM "fmt ", no "data", or cut short
  Unsupported,  // PCM in a layout the sound input cannot convert
};

// Reads count bytes at pos into dst; returns the bytes read.
struct WaveByteSource {
  void* context;
  uint32_t (*read)(void* context, uint64_t pos, void* dst, uint32_t count);
  uint64_t size;  // bytes in the source
};

WaveParseResult WaveReadHeader(const WaveByteSource& source, WaveFormat* format);

// The same over an open file (its position is left anywhere).
WaveParseResult WaveReadFileHeader(ZELFileHandle* file, WaveFormat* format);

// True for the sample layouts the sound input converts.
bool WaveLayoutSupported(uint32_t rate, uint32_t bits, uint32_t channels);
