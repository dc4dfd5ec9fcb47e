// The output files of the media framework (the handle and the exports:
// include/zelutil/ogfile.h): the rules of kinds and still names.
#pragma once

#include <cstdint>

#include "include/zelutil/ogfile.h"
#include "media/formats/image_kit/image_kit.h"
#include "media/input/gfile.h"
#include "platform/zel_platform.h"
#include "util/zel_file.h"

// ---------------------------------------------------------------- rules
// The kind and depth an extension (upper case, with its dot, or empty)
// gives for 8-bit or 24-bit output; false when it is not supported.
bool OGFileKindFor(const char* extension, uint32_t bits, uint32_t* kind, uint32_t* outputBits);
// Digits of the number in still names: none for a single frame, 1 from 2
// frames, 2 from 10, 3 from 100, 4 from 1000 and at least 5 from 10000.
uint32_t OGFileNumberDigits(uint32_t frameCount);
// The still name of a frame number: the name with the number inserted.
// false when it does not fit out (kZELFileNameSize bytes).
bool OGFileStillName(const OGFileHandle* h, uint32_t number, char* out);
