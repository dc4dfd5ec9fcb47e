// What the output's modules share: messages, temporary names, the
// replacement of a target, and each kind's create, put and close.
#pragma once

#include <cstdint>

#include "zelutil/media/ogfile.h"

// Messages go to the callback only when there is one.
void OGFileMessage(const OGFileHandle* h, const char* text, int32_t kind);
// target + ".tmp" into out (kZELFileNameSize bytes); false when too long.
bool OGFileTempName(const char* target, char* out);
// Puts the finished temporary file in the target's place: erase the
// target, then rename (renames never replace). false when either failed.
bool OGFileReplace(const char* target, const char* temporary);
// a x b / c without losing bits on the way; saturates at 2^64 - 1.
uint64_t OGFileMulDiv(uint64_t a, uint32_t b, uint32_t c);

bool OGFileStillCreate(OGFileHandle* h);
void OGFileStillPut(OGFileHandle* h, const void* pixels, const uint8_t* palette);
uint64_t OGFileStillClose(OGFileHandle* h);

bool OGFileAviCreate(OGFileHandle* h, void* parent);
void OGFileAviPut(OGFileHandle* h, const void* pixels, const uint8_t* palette);
uint64_t OGFileAviClose(OGFileHandle* h);

// 8-bit or 32-bit frame rows into bottom-up rows of blue, green, red (or
// palette indices): the conversion both still images and AVI frames use.
void OGFileConvertRows(const OGFileHandle* h, const void* pixels, const uint8_t* palette, uint8_t* top,
                       int32_t pitch, uint32_t bits);
