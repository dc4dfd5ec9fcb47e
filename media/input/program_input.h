// The state of the self-playing program input (program_input.cpp): the
// program file stays open for the clip inside it, which the Plenker or the
// Vexo input reads.
#pragma once

#include <cstdint>

#include "platform/zel_platform.h"

struct GFileReader;

struct ProgramInput {
  PlatFile* file;            // the program holding the video
  uint64_t videoOffset;      // where its video starts
  const GFileReader* video;  // the Plenker or Vexo input of the clip
  void* videoState;
};
