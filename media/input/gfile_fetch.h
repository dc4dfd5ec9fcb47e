// The frame fetch of the graphics input: GFileGet delivers one output frame
// per call (progress line, rate stepping, the kind's reader, the filter
// chain, the palette of 8-bit output and the final crop conversion),
// GFileReset rewinds a handle, and GFileCommandLine turns a tool's command
// line into the arguments of GFileOpen and GFileGet.
#pragma once

#include <cstdint>

#include "media/input/gfile.h"
#include "media/pixels/pixel_rows.h"

// The six filter values every frame of the chain is run with.
struct GFileFilterValues {
  int32_t denoise = 0;
  int32_t smooth = 0;        // bits 0-15 horizontal, 16-31 vertical, 1/256 of a percent
  uint32_t contrast = 0;     // 0 to 128
  int32_t brightness = 100;  // percent
  float gamma = 1.0f;
  uint32_t blackClamp = 0;
};

extern "C" {
// Leaves the next output frame in the output buffer (and, for 8-bit
// output, its palette in the output palette). False when the callback
// cancelled or the palette source can't be opened; true otherwise, also
// past the end of the input (the last frame is delivered again). The gamma
// travels as its 32-bit pattern.
int32_t ZEL_STDCALL GFileGet(GFileHandle* h, int32_t denoise, int32_t smooth, uint32_t contrast, int32_t brightness,
                             float gamma, uint32_t blackClamp);
// Back to the first frame of the range; returns the first palette entry as asked.
int32_t ZEL_STDCALL GFileReset(GFileHandle* h);
// Takes the input switches out of the line; a null pointer leaves its
// switch in the line.
void ZEL_STDCALL GFileCommandLine(char* commandLine, uint32_t* flags, int32_t* playRateNum, int32_t* playRateDen,
                                  int32_t* outRateNum, int32_t* outRateDen, int32_t* denoise, int32_t* smooth,
                                  int32_t* contrast, int32_t* brightness, float* gamma, int32_t* blackClamp,
                                  int32_t* scaleWidth, int32_t* scaleHeight, int32_t* cropX, int32_t* cropY,
                                  int32_t* cropWidth, int32_t* cropHeight, int32_t* firstFrame, int32_t* lastFrame,
                                  uint32_t* palettePeriod, uint32_t* firstEntry, uint32_t* entryCount,
                                  int32_t* rotatedEntries, int32_t* systemColours, int32_t* halftone,
                                  char* paletteFile);
}

// Steps the source to the next output frame: reads as many source frames
// as the output rate needs (none when a frame repeats) through the reader
// that took the input (media/input/gfile_reader.h), leaving the frame in
// flight in the handle (currentRows, sourcePitch, currentDepth, sourceRow,
// inputPalette). True when a read reported a palette change.
bool GFileStepFrame(GFileHandle* h, const GFileFilterValues& values);
// Reads one source frame and runs the filter chain over it.
// True when the palette changed.
bool GFileReadFrame(GFileHandle* h, const GFileFilterValues& values);
// Makes the output buffer when the caller gave none: for true colour the
// pitch becomes bytes (times 4); (height rounded up to 4) x pitch bytes,
// zeroed. False when memory runs out.
bool GFileAllocOutput(GFileHandle* h);

// Plans and keeps the resamplers for the next frame (Resampler records in
// the handle); false when one can't be made.
bool GFileSetupScaling(uint32_t smooth, GFileHandle* h, uint32_t deinterlaceMode);

// The frame in flight's pixel at the crop origin (sourceRow).
void GFileLocateCropOrigin(GFileHandle* h);

// The palette side of 8-bit output (the palette quantiser's tables made on
// first use): makes or keeps the output palette for the frame in flight and
// chooses the row converter with its context. False when the palette
// source can't be opened or memory runs out (reported).
void GFilePaletteInit();
bool GFilePrepareOutputPalette(GFileHandle* h, const GFileFilterValues& values, bool paletteChanged,
                               PixelContext* context, PixelRowConverter* convert);
