// The RIFF WAVE chunk walk. Every chunk size comes from the file, so each
// step is checked against the bytes the source holds: a size running past
// the end stops the walk, and a data chunk claiming more than is there is
// cut to what is there.
#include "media/sound/wave_reader.h"

#include <cstring>

#include "base/int_helpers.h"
#include "util/zel_file.h"

namespace {

bool ReadAt(const WaveByteSource& s, uint64_t pos, void* dst, uint32_t count) {
  return pos <= s.size && s.size - pos >= count && s.read(s.context, pos, dst, count) == count;
}

// Walks the chunks from *pos to the first one tagged `tag`; leaves *pos at
// its body and *size at its size. False when the file ends first.
bool FindChunk(const WaveByteSource& s, const char* tag, uint64_t* pos, uint32_t* size) {
  while (*pos <= s.size && s.size - *pos >= 8) {
    uint8_t head[8];
    if (!ReadAt(s, *pos, head, 8)) return false;
    const uint32_t bytes = LoadLe32(head + 4);
    const uint64_t body = *pos + 8;
    if (std::memcmp(head, tag, 4) == 0) {
      *pos = body;
      *size = bytes;
      return true;
    }
    // Chunks are padded to an even size.
    *pos = body + bytes + (bytes & 1);
  }
  return false;
}

uint32_t ReadFile(void* context, uint64_t pos, void* dst, uint32_t count) {
  auto* f = static_cast<ZELFileHandle*>(context);
  ZELFileSetPos(f, pos);
  return ZELFileGet(f, dst, count);
}

}  // namespace

bool WaveLayoutSupported(uint32_t rate, uint32_t bits, uint32_t channels) {
  return rate > 0 && (bits == 8 || bits == 16) && (channels == 1 || channels == 2);
}

WaveParseResult WaveReadHeader(const WaveByteSource& s, WaveFormat* format) {
  uint8_t riff[12];
  if (!ReadAt(s, 0, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
    return WaveParseResult::NotWave;
  uint64_t pos = 12;
  uint32_t size = 0;
  if (!FindChunk(s, "fmt ", &pos, &size)) return WaveParseResult::NotWave;
  uint8_t fmt[16];
  if (size < 16 || !ReadAt(s, pos, fmt, 16) || LoadLe16(fmt) != 1) return WaveParseResult::NotWave;
  WaveFormat f;
  f.channels = LoadLe16(fmt + 2);
  f.rate = LoadLe32(fmt + 4);
  f.bits = LoadLe16(fmt + 14);
  pos += uint64_t(size) + (size & 1);
  if (!FindChunk(s, "data", &pos, &size)) return WaveParseResult::NotWave;
  f.dataStart = pos;
  const uint64_t held = pos <= s.size ? s.size - pos : 0;
  f.dataBytes = size < held ? size : held;
  if (!WaveLayoutSupported(f.rate, f.bits, f.channels)) return WaveParseResult::Unsupported;
  *format = f;
  return WaveParseResult::Ok;
}

WaveParseResult WaveReadFileHeader(ZELFileHandle* file, WaveFormat* format) {
  const uint64_t size = ZELFileSize(file);
  if (size == kZELFileUnknown) return WaveParseResult::NotWave;
  return WaveReadHeader(WaveByteSource{file, &ReadFile, size}, format);
}
