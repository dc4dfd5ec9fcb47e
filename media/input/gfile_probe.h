// The probes of the graphics open: each tries one kind of input on a copy
// of the name (its default extension added when the name has none) and, on
// success, fills the handle's kind, sizes, rates, frame count, depth, sound
// and alpha flags, leaves its reader in the handle (GFileUseReader in
// gfile_reader.h) and the name that opened in the probe record. A probe
// that declines leaves nothing behind.
#pragma once

#include <cstdint>

#include "media/input/gfile.h"
#include "util/zel_file.h"

struct GFileProbe {
  GFileHandle* h;
  const char* name;                 // as given
  char opened[kZELFileNameSize];    // the name that opened
  uint32_t playRateNum;             // as asked (the QuickTime default rate)
  uint32_t playRateDen;
  bool streamMissing;               // the AVI probe found no video stream at all
};

enum class GFileProbeResult { Declined, Accepted, SoundOnly };

// The probe's name: the name as given, with `extension` appended when it
// has none. False when that does not fit.
bool GFileProbeName(const char* name, const char* extension, char* out);
// True when the name's extension is `extension` (".exe"), in any case.
bool GFileHasExtension(const char* name, const char* extension);
bool GFileNameExists(const char* name);

// Sets the fields every accepted probe sets.
void GFileAccept(GFileProbe& p, uint32_t kind, const char* kindText, uint32_t width, uint32_t height,
                 uint32_t frames, uint32_t rateNum, uint32_t rateDen, uint32_t depth);
// A frame period as the source rate; a period of 0 plays at the
// framework's still rate (15 a second) instead of dividing by zero.
void GFileRateOrDefault(int32_t period, uint32_t* num, uint32_t* den);

// Names the probe step about to run to the probe trace (a test's, when one
// is set: media/input/gfile_test_seams.h).
void GFileTrace(const char* step);

// The byte offset of the video appended to a self-playing program, from the
// embedded record in its string table (win32/; elsewhere there is none).
bool GFileFindEmbeddedVideo(const char* program, uint64_t* offset);
