// What the output's modules share: messages, temporary names, the
// replacement of a target, and each kind's create, put and close.
#pragma once

#include <cstdint>

#include "base/int_helpers.h"
#include "media/output/ogfile.h"

// Messages go to the callback only when there is one.
void OGFileMessage(const OGFileHandle* h, const char* text, int32_t kind);
// target + ".tmp" into out (kZELFileNameSize bytes); false when too long.
bool OGFileTempName(const char* target, char* out);
// target + ".old.tmp": where a series keeps a member's old file while its
// members are replaced, until all of them are (kZELFileNameSize bytes).
bool OGFileKeepName(const char* target, char* out);
// Puts the finished temporary file in the target's place in one step, so
// that a process stopped at any moment leaves the old target or the new one
// whole. false when it failed (the target is then as it was).
bool OGFileReplace(const char* target, const char* temporary);
// Removes what an earlier write of the same target that was stopped half way
// may have left: its temporary file (and, for a series member, the kept old
// file of an unfinished replace).
void OGFileRemoveLeftovers(const char* target);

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
