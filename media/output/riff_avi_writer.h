// An AVI 1.0 writer of our own: one video stream and, optionally, one PCM
// sound stream, their chunks interleaved in the order they are given, with
// palette-change chunks for 8-bit video and the idx1 index at the end.
//
// The stream headers are only known at the end (the sound stream may be
// added after frames were written, and the lengths grow with every chunk),
// so the writer keeps room for them at the front of the file and fills it
// in at the close; what the headers do not use is a JUNK chunk.
//
// Every byte goes through the buffered file layer. A write that falls short
// makes every later call fail, and RiffAviFinish reports it.
#pragma once

#include <cstdint>
#include <vector>

struct RiffAviWriter;

struct RiffAviVideo {
  uint32_t width = 0, height = 0;
  uint32_t rate = 0, scale = 0;   // frames a second = rate / scale
  uint32_t handler = 0;           // the stream header's handler code
  bool compressed = false;        // frame chunks are '00dc', else '00db'
  // The stream format: a 40-byte bitmap header with, for 8-bit video, its
  // colour table (blue, green, red, spare byte), then any codec data.
  std::vector<uint8_t> format;
};

struct RiffAviSound {
  uint16_t channels = 0;
  uint32_t samplesPerSecond = 0;
  uint16_t bitsPerSample = 0;
  uint32_t initialFrames = 0;     // the stream header's lead, in samples
};

// A four-character code as the files store it.
constexpr uint32_t RiffFourCC(const char (&code)[5]) {
  return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
         uint32_t(uint8_t(code[3])) << 24;
}

// Flags of the index and the headers that readers look at.
constexpr uint32_t kAviIndexKeyFrame = 0x10;    // AVIIF_KEYFRAME
constexpr uint32_t kAviIndexNoTime = 0x100;     // AVIIF_NOTIME: palette changes
constexpr uint32_t kAviHasIndex = 0x10;         // AVIF_HASINDEX
constexpr uint32_t kAviIsInterleaved = 0x100;   // AVIF_ISINTERLEAVED
constexpr uint32_t kAviPaletteChanges = 0x10000;  // AVISF_VIDEO_PALCHANGES

// The largest file the 32-bit RIFF sizes can describe.
constexpr uint64_t kRiffAviMostBytes = 0xFFFFFFF0u;

// Creates the file (truncating it); null when it cannot be created or the
// video description is unusable (no size, no rate, a format shorter than
// its bitmap header).
RiffAviWriter* RiffAviCreate(const char* fileName, const RiffAviVideo& video);
// Adds the sound stream (PCM, once, at any time before the finish).
bool RiffAviAddSound(RiffAviWriter* w, const RiffAviSound& sound);
bool RiffAviHasSound(const RiffAviWriter* w);
// One video frame: the chunk's bytes and whether it stands on its own.
bool RiffAviPutFrame(RiffAviWriter* w, const void* data, uint32_t bytes, bool key);
// The colour table (256 entries of blue, green, red, spare) the following
// frames use: a palette-change chunk with the run of entries that differ
// from the table in force; nothing when none differs. Before the first
// frame it becomes the stream format's table instead.
bool RiffAviPutPalette(RiffAviWriter* w, const uint8_t* table);
// Sound bytes, whole samples only.
bool RiffAviPutSound(RiffAviWriter* w, const void* pcm, uint32_t bytes);
// The bytes the file holds so far.
uint64_t RiffAviBytes(const RiffAviWriter* w);
uint32_t RiffAviFrames(const RiffAviWriter* w);
// Writes the index and the headers, closes the file and frees the writer;
// true when every byte reached the file.
bool RiffAviFinish(RiffAviWriter* w);
// Closes and frees without completing the file (the caller removes it).
void RiffAviAbandon(RiffAviWriter* w);
