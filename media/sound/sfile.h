// The sound input of the media framework (the handle's public part and the
// exports: include/zelutil/sfile.h) and the handle with the sound input's
// own fields behind the public part; the fields after the reader keep their
// order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/zelutil/sfile.h"
#include "media/input/gfile.h"
#include "media/input/list_walk.h"
#include "platform/zel_platform.h"

struct ZELFileHandle;

constexpr uint32_t kSFileBlockBytes = 16384;

struct SFileHandle : SFilePublic {
  // Bytes to drop at the start of what is read, and the amount a reset restores.
  uint64_t startSkip, startSkipSaved;

  // List and sequence state: the series (the walk the picture input's
  // series takes too) and the entry open now.
  ListWalk walk;
  SFileHandle* nested;
  uint64_t listDrop;  // output bytes of the first entry still to drop (the start)
  uint32_t listDepth; // lists inside lists above this one
  SFileHandle* listParent;  // the list whose entry this handle is
  uint32_t sequenceMember;  // the current entry is a sequence member

  GFileCallback callback;
  uint32_t calls;            // SFileGet calls so far (the first sends the first line)
  uint64_t streamStartByte;  // where a seeking reader starts (the start time)
  uint32_t inputEnded;       // the kind's reader has given its last bytes
  uint32_t framePeriod;      // of the input's video, 1/100000 s; 0 when it has none
};

// The next entry of a list or sequence handle: its name (empty at the end
// of the series; kGFileLineBytes bytes), its start and end as the sound
// input takes them (0 none; a line's /S and /E frame numbers, or with a
// minus sign milliseconds). True for a sequence member or a repeated line.
bool SFileListNextName(SFileHandle* h, char* name, int32_t* start, int32_t* end);
