// The AVI input through Video for Windows: the portable part of its record
// (avi_input.cpp) and the system's part (win32/; elsewhere no AVI opens).
#pragma once

#include <cstdint>

#include "media/input/gfile_fetch.h"
#include "media/input/gfile_probe.h"

struct AviInput {
  void* stream;                 // PAVISTREAM: the video stream
  void* frames;                 // PGETFRAME: its frame getter
  uint32_t start;               // the video stream's first frame
  uint32_t soundBytesPerFrame;  // of the sound stream that goes with it
  uint8_t* unpacked;            // frames of fewer than 8 bits a pixel, as 8
};

// Opens the name's video stream with its frame getter and takes the input
// (the AVI record and an AviInput state in the handle). Declined: the
// stream or the frame getter could not be made; *streamMissing tells the
// first apart.
GFileProbeResult GFileSystemOpenAvi(GFileProbe& p, const char* name, bool* streamMissing);
// The record's read and close.
bool GFileSystemFetchAvi(GFileHandle* h, void* state, const GFileFilterValues& values);
void GFileSystemCloseAvi(GFileHandle* h, void* state);
