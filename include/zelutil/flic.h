// zelutil: FLI/FLC animations. The reader (ZELFlic) decodes frames into an
// 8-bit buffer of padded width x padded height with a 768-byte palette; the
// writer (ZELOFlic) makes FLC files with palette and picture deltas, closed
// by a ring frame that leads from the last frame back to the first.
#pragma once

#include <stdint.h>

#include "../zel_api.h"
#include "file.h"

typedef struct ZELFlicHandle ZELFlicHandle;
struct ZELFlicHandle {
  uint32_t fileSizeField;   // the header's file-size field
  uint32_t paddedWidth;     // (width + 3) & ~3: the buffer's pitch
  uint32_t paddedHeight;    // (height + 3) & ~3
  uint32_t frames;          // frames in the file, the ring frame not counted
  int32_t period;           // negative: 10-microsecond units
  uint32_t width;
  uint32_t height;
  ZELFileHandle* file;
  uint32_t currentFrame;    // frames decoded since the start
  uint32_t lastFrameSize;   // data bytes of the last frame read
  uint32_t firstFrameOffset;
  uint8_t palette[768];
};

typedef struct ZELOFlicHandle ZELOFlicHandle;
struct ZELOFlicHandle {
  ZELFileHandle* file;
  uint32_t width;
  uint32_t height;
  uint32_t error;           // 1 once a write fell short
  uint32_t framesWritten;
  uint8_t* previous;        // width x height each
  uint8_t* first;
  uint8_t* work;
  uint32_t secondFrameOffset;
  uint8_t previousPalette[768];
  uint8_t firstPalette[768];
  char targetName[kZELFileNameSize];
  char tempName[kZELFileNameSize + 4];  // written here, renamed at the close
};

// The most frames a file can count: the header's frame count has 16 bits.
ZEL_CONSTANT(uint32_t, kZELOFlicMaxFrames, 65535);

#ifdef __cplusplus
extern "C" {
#endif
ZELFlicHandle* ZEL_STDCALL ZELFlicOpen(const char* name);
// 2 when the frame carried a palette chunk, 1 otherwise, 0 without a file.
uint8_t ZEL_STDCALL ZELFlicGetNext(ZELFlicHandle* h, uint8_t* buffer);
// Decodes up to the given frame count: 2 when a palette chunk was met, 1
// otherwise, 0 when there is no file or the file ends before the frame.
uint8_t ZEL_STDCALL ZELFlicGoto(ZELFlicHandle* h, uint32_t frame, uint8_t* buffer);
uint8_t* ZEL_STDCALL ZELFlicGetPalette(ZELFlicHandle* h);
// out, when given, needs kZELFileNameSize bytes.
const char* ZEL_STDCALL ZELFlicGetName(ZELFlicHandle* h, char* out);
void ZEL_STDCALL ZELFlicClose(ZELFlicHandle* h);

// period: negative in 10-microsecond units, positive in milliseconds.
ZELOFlicHandle* ZEL_STDCALL ZELOFlicCreate(const char* name, uint32_t width, uint32_t height, int32_t period);
// pixels: width x height, packed; palette: 768 bytes or null. 1, or 0 on a
// write error or once the file holds the most frames it can count.
uint8_t ZEL_STDCALL ZELOFlicPutNext(ZELOFlicHandle* h, const uint8_t* pixels, const uint8_t* palette);
// The file size, or 0 when the file could not be completed (the target
// is then left as it was).
uint32_t ZEL_STDCALL ZELOFlicClose(ZELOFlicHandle* h);
#ifdef __cplusplus
}
#endif
