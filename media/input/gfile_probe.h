// The probes of the graphics open: each tries one kind of input on a copy
// of the name (its default extension added when the name has none) and, on
// success, fills the handle's kind, sizes, rates, frame count, depth, sound
// and alpha flags, keeps its reader in the handle and leaves the name that
// opened in the probe record. A probe that declines leaves nothing behind.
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

// The probes in their order.
GFileProbeResult GFileProbeWave(GFileProbe& p);
GFileProbeResult GFileProbeFlic(GFileProbe& p);
GFileProbeResult GFileProbePlenker(GFileProbe& p);
GFileProbeResult GFileProbeVexo(GFileProbe& p);
GFileProbeResult GFileProbeSelfPlaying(GFileProbe& p);
GFileProbeResult GFileProbeRla(GFileProbe& p);
GFileProbeResult GFileProbeStills(GFileProbe& p);   // BMP, PCX, TGA, GIF
GFileProbeResult GFileProbeMovies(GFileProbe& p);   // DirectShow, AVI, TIFF, JPEG, QuickTime
GFileProbeResult GFileProbePng(GFileProbe& p);
GFileProbeResult GFileProbeSoundOnly(GFileProbe& p);
GFileProbeResult GFileProbeRawb(GFileProbe& p);

// The still formats inside the movie loop.
GFileProbeResult GFileProbeTiff(GFileProbe& p);
GFileProbeResult GFileProbeJpeg(GFileProbe& p);

// Readers taken over from a Plenker or Vexo open (by name or inside a
// self-playing program).
void GFileAcceptPlenker(GFileProbe& p, Plenk* plenk);
void GFileAcceptVexo(GFileProbe& p, VexoHandle* vexo);

// ---------------------------------------------------------------- system slots
// What only the operating system can do (win32/; elsewhere they decline).
// The byte offset of the video appended to a self-playing program, from the
// embedded record in its string table.
bool GFileFindEmbeddedVideo(const char* program, uint64_t* offset);
// AVI through Video for Windows. Declined: the stream or the frame getter
// could not be made; streamMissing tells the first apart (the movie loop
// goes on differently).
GFileProbeResult GFileSystemOpenAvi(GFileProbe& p, const char* name, bool* streamMissing);
void GFileSystemCloseAvi(GFileHandle* h);
// DirectShow (".wmv" added to a bare name; declines where there is none);
// its reader is h->directShow, a DSVideoFile, closed by the close below.
GFileProbeResult GFileSystemOpenDirectShow(GFileProbe& p);
void GFileSystemCloseDirectShow(GFileHandle* h);
// QuickTime through its own input (".mov" appended to a bare name); a
// movie the movie layer refuses declines. The close releases its reader.
GFileProbeResult GFileSystemOpenQuickTime(GFileProbe& p);
void GFileSystemCloseQuickTime(GFileHandle* h);

// ---------------------------------------------------------------- test seam
// Each probe step names itself here before it runs ("WAVE", "FLIC",
// "Plenker", "Vexo", "EXE", "RLA", "BMP", "PCX", "TGA", "GIF", "DirectShow",
// "AVI", "TIFF", "JPEG", "QuickTime", "PNG", "Sound", "RAWB").
using GFileProbeTrace = void (*)(const char* step);
void GFileSetProbeTraceForTest(GFileProbeTrace trace);  // null: none
void GFileTrace(const char* step);
// Puts a stand-in reader into the DirectShow slot (null: the slot's own).
void GFileSetDirectShowSlotForTest(GFileProbeResult (*slot)(GFileProbe&));
