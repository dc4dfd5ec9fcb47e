// The output files of the media framework (the handle and the exports:
// include/zelutil/ogfile.h) and the rules of still names. Each kind's
// writer and the table of kinds: media/output/ogfile_writer.h.
#pragma once

#include <cstdint>

#include "include/zelutil/ogfile.h"
#include "media/formats/image_kit/image_kit.h"
#include "media/input/gfile.h"
#include "platform/zel_platform.h"
#include "util/zel_file.h"

// ---------------------------------------------------------------- still names
// Digits of the number in still names: none for a single frame, 1 from 2
// frames, 2 from 10, 3 from 100, 4 from 1000 and at least 5 from 10000.
uint32_t OGFileNumberDigits(uint32_t frameCount);
// The still name of a frame number: the name with the number inserted.
// false when it does not fit out (kZELFileNameSize bytes).
bool OGFileStillName(const OGFileHandle* h, uint32_t number, char* out);
