// Fixtures of the sound compressor and Plenker sound tests: PCM in memory
// as a compressor input, the chunks a compressor run writes, and Plenker
// files whose track 0 carries those chunks, one per frame, read back
// through the reader's sound decoder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/sound/csfile_input.h"

namespace plenktest {

struct SoundFormat {
  uint32_t rate, bits, channels;
  uint32_t FrameBytes() const { return bits / 8 * channels; }
};

// PCM in memory behind the compressor's input operations.
struct MemorySound {
  std::vector<uint8_t> pcm;
  size_t pos = 0;
  uint32_t resets = 0;
};
CSFileInput MemoryInput(MemorySound* sound, SoundFormat format);

// A tone with some noise, as bytes of the format (8-bit unsigned, 16-bit
// signed little-endian, interleaved).
std::vector<uint8_t> TestSound(SoundFormat format, uint32_t frames, uint32_t seed = 1);

// A compressor run: every put's size in bytes, and what it wrote.
struct CompressRun {
  std::vector<std::vector<uint8_t>> chunks;  // one per put that wrote something
  std::vector<uint32_t> lastUnpacked, lastSize;  // per put, as the handle showed them
  uint64_t totalUnpacked = 0, totalWritten = 0;
  std::vector<uint8_t> file;  // everything written
  uint32_t encoderFlags = ~0u;  // the audio encoder's flags, ~0 without one
  bool opened = false;
};
struct CompressOptions {
  int32_t level = 4;
  int32_t loopInput = 0, repeat = 0;
  uint32_t leadInMs = 0, totalMs = 0;
  int32_t rawStore = 0;
  // Each put asks for what the puts so far sum to, less what the chunks
  // already hold (as a caller that keeps sound and frames in step).
  bool followUnpacked = false;
};
CompressRun Compress(const std::vector<uint8_t>& pcm, SoundFormat format, const CompressOptions& options,
                     const std::vector<uint32_t>& puts);
// The same puts on a handle already opened (taken over and closed).
CompressRun CompressWith(CSFileHandle* h, bool followUnpacked, const std::vector<uint32_t>& puts);
// Splits a run of chunks at their length words; empty when a length is
// not a multiple of 4 or passes the end.
std::vector<std::vector<uint8_t>> SplitChunks(const std::vector<uint8_t>& bytes);

// The track flags a compressor run's chunks need.
uint32_t TrackFlagsFor(SoundFormat format, int32_t level, bool raw);

// A Plenker file of 4x4 pixels with one frame per chunk, track 0 carrying
// it (an empty chunk: the frame has none).
std::vector<uint8_t> SoundTrackFile(uint32_t trackFlags, const std::vector<std::vector<uint8_t>>& chunks);

// Reads track 0 of every frame of a file image; perFrame gets each
// frame's byte count. capacity 0: what PlenkSoundTrackBytes asks for.
std::vector<uint8_t> ReadSoundTrack(const std::vector<uint8_t>& image, std::vector<uint32_t>* perFrame = nullptr,
                                    uint32_t capacity = 0);

// A raw PCM sound chunk as a Plenker file stores it: its length word, then
// the samples, padded to a whole word.
inline std::vector<uint8_t> RawChunk(const std::vector<uint8_t>& pcm) {
  // Sized once: growing a 4-byte vector here trips a false bounds warning.
  std::vector<uint8_t> chunk((4 + pcm.size() + 3) & ~size_t(3), 0);
  std::copy(pcm.begin(), pcm.end(), chunk.begin() + 4);
  const uint32_t length = uint32_t(chunk.size());
  std::memcpy(chunk.data(), &length, 4);
  return chunk;
}

}  // namespace plenktest
