// The frame fetch of the graphics input behind GFileGet, GFileReset and
// GFileCommandLine (include/zelutil/gfile.h): one output frame per call
// (progress line, rate stepping, the kind's reader, the filter chain, the
// palette of 8-bit output and the final crop conversion).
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
