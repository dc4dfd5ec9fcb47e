// Media files read through DirectShow: frames of any video, or the PCM of
// any sound, the system can render. Windows only; elsewhere the opens
// answer none. One thread per file.
#pragma once

#include <cstdint>

struct DSVideoReader;
struct DSSoundReader;

struct DSVideoFile {
  uint32_t nextFrame;       // the frame DSVideoGetFrame fetches, from 0
  uint32_t width, height;
  uint32_t pitch;           // bytes a row of `pixels`
  uint32_t bitCount;        // 8, 16 (5-5-5), 24 or 32
  uint32_t frameCount;
  uint32_t rateNum, rateDen;
  uint32_t averageFrameBytes;
  uint64_t fileSize;
  uint32_t hasSound;
  uint32_t argb;            // 32-bit pixels carry alpha
  const uint8_t* palette;   // 256 entries: blue, green, red, 0
  const uint8_t* pixels;    // the frame, rows bottom-up; black before any frame
  DSVideoReader* reader;
};

struct DSSoundFile {
  uint32_t rate, bits, channels;  // PCM: 8 or 16 bits, 1 or 2 channels
  uint64_t totalBytes;
  DSSoundReader* reader;
};

DSVideoFile* DSVideoOpen(const char* name);
// Fetches frame `nextFrame` and advances it: 1 when a new sample was
// taken for it, 0 when the frame is the one held already (a repeat, or
// past the end, which keeps the last frame).
int DSVideoGetFrame(DSVideoFile* file);
void DSVideoClose(DSVideoFile* file);

// The track number is not used: the graph renders the file's sound.
DSSoundFile* DSSoundOpen(const char* name, uint32_t track);
// Up to n bytes, never past the total; past the end of the stream the
// rest are zeros. Returns the bytes delivered.
uint32_t DSSoundRead(DSSoundFile* file, void* buffer, uint32_t n);
void DSSoundReset(DSSoundFile* file);
void DSSoundClose(DSSoundFile* file);
