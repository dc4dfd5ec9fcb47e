// zelutil: the output files of the media framework. An FLC animation, an
// AVI file (a compressor the user picks, 8-bit or 24-bit video, PCM sound
// interleaved) or a numbered series of still images. A tool creates the
// output with the sizes, rate and frame count of its input, hands every
// converted frame and its palette to OGFilePut, interleaves sound with
// OGFilePutSoundAmount and OGFilePutSound, and ends with OGFileClose.
//
// Everything is written under temporary names in the target's folder
// (the target's name with ".tmp" appended); a successful close replaces the
// targets, a failed create or a failed write leaves them as they were.
#pragma once

#include <stdint.h>

#include "../zel_api.h"
#include "file.h"
#include "flic.h"
#include "gfile.h"
#include "image_kit_records.h"

typedef struct RiffAviWriter RiffAviWriter;
typedef struct OGFileVideoCoder OGFileVideoCoder;

enum OGFileKind ZEL_ENUM_TYPE(uint32_t) {
  kOGFileFlc = 0,
  kOGFileBmp = 1,
  kOGFileJpg = 2,
  kOGFileTga = 3,
  kOGFileTif = 4,
  kOGFilePcx = 5,
  kOGFileGif = 6,
  kOGFilePng = 7,
  kOGFileStillLimit = 16,  // below: still images
  kOGFileAvi = 128,
};
typedef enum OGFileKind OGFileKind;

// OGFileCreate's flags.
ZEL_CONSTANT(uint32_t, kOGFileFlagDialogShell, 1);  // ask through the dialog shell; no "unsupported" message
ZEL_CONSTANT(uint32_t, kOGFileFlagOverwrite, 2);    // replace an existing target without asking
#ifdef __cplusplus
// The same as the C++ code of the tree names them: OGFileFlags::Overwrite.
namespace OGFileFlags {
constexpr uint32_t DialogShell = kOGFileFlagDialogShell;
constexpr uint32_t Overwrite = kOGFileFlagOverwrite;
}  // namespace OGFileFlags
#endif

ZEL_CONSTANT(uint32_t, kOGFileNameBytes, 128);
ZEL_CONSTANT(uint32_t, kOGFileDescriptionBytes, 256);
ZEL_CONSTANT(uint32_t, kOGFileSoundFormatBytes, 18);  // WAVEFORMATEX without extra bytes

typedef struct OGFileHandle OGFileHandle;
struct OGFileHandle {
  char name[kOGFileNameBytes];          // as given; stills: the name the numbers go into
  char firstStill[kOGFileNameBytes];    // the first still written, without folder
  char description[kOGFileDescriptionBytes];
  uint32_t trueColour;                  // 32-bit frames; else 8-bit frames with palettes
  uint32_t width, height, frameCount, rateNum, rateDen;
  uint32_t sourcePitch;                 // pixels, not bytes
  uint32_t framesWritten;               // also the number of the next still
  uint32_t kind;                        // OGFileKind
  uint32_t outputBits;                  // 8 or 24
  uint64_t bytesWritten;
  // 1 once a write failed. Nothing goes to the callback: a tool reads it
  // after each OGFilePut, since OGFileClose frees the handle (and then
  // returns 0). Stills are written only at each put, so a series into a
  // folder that does not exist is created without a word and every put
  // sets this; an FLC or AVI there fails its create with a message.
  uint32_t error;
  uint32_t aviCreated;
  GFileCallback callback;

  ZELOFlicHandle* flic;

  ImageDescriptor* still;               // the handle's own image, for still outputs
  int32_t stillPitch;                   // negative: bottom-up
  uint8_t* stillTop;

  RiffAviWriter* avi;
  OGFileVideoCoder* coder;              // null: frames are stored as they are
  int32_t framePitch;                   // negative: bottom-up
  uint8_t* frameTop;
  uint8_t* colourTable;                 // 256 x blue, green, red, spare
  uint8_t* frameBlock;                  // bitmap header, colour table, pixels
  uint32_t imageBytes;

  uint32_t soundTried;                  // the sound stream was asked for
  uint32_t soundBlock;                  // bytes of one sample of all channels
  uint64_t soundBudget;                 // bytes the whole video's length holds
  uint64_t budgetRemaining;
  uint64_t soundWritten;
  uint64_t soundSubmissions;
  uint64_t preRoll;                     // bytes
  uint64_t samplePosition;
  uint8_t soundFormat[kOGFileSoundFormatBytes];

  int32_t jpegQuality;
  ImageDescriptor image;

  // Behind the public part.
  uint32_t flags;
  uint32_t stemLength;                  // stills: characters of the name before the number
  uint32_t digits;                      // stills: 0 for a single frame
  uint8_t* packedFrame;                 // FLC: frames repacked to the writer's width
  char target[kZELFileNameSize];        // AVI: the file the close replaces
};

#ifdef __cplusplus
extern "C" {
#endif
// parent: the window the compressor choice belongs to (may be null): an
// AVI output asks the user for its compressor in the system's box at every
// create, so a tool that runs unattended writes stills or FLC.
// sourcePitch: pixels (not bytes) from one frame row to the next, 0 for
// the width: for a GFileHandle's output buffer its outputPitch / 4 in true
// colour, its outputPitch for 8-bit frames.
// paletteMode: the palette bits of GFileOpen's flags
// (kGFileFlagPaletteModeMask); nonzero means 8-bit frames with palettes,
// zero 32-bit frames. Null on failure, after the reason went to the
// callback.
OGFileHandle* ZEL_STDCALL OGFileCreate(void* parent, const char* name, uint32_t frameCount, uint32_t rateNum,
                                       uint32_t rateDen, uint32_t width, uint32_t height, uint32_t sourcePitch,
                                       GFileCallback callback, uint32_t flags, uint32_t paletteMode);
// pixels: width x height at the source pitch (in pixels), rows from the
// top down, 0xAARRGGBB or palette indices: a GFileHandle's output buffer as
// GFileGet leaves it. palette: 256 RGB triplets (8-bit frames). A failed
// write only sets `error`; after it a still series writes nothing more.
void ZEL_STDCALL OGFilePut(OGFileHandle* h, const void* pixels, const uint8_t* palette);
// AVI: the bytes of sound due now (0 for other outputs). Called once per
// video frame; the tool then submits that many bytes.
uint32_t ZEL_STDCALL OGFilePutSoundAmount(OGFileHandle* h, uint32_t rate, uint32_t bits, uint32_t channels);
// AVI with sound: the bytes written (whole samples), 0 when nothing was.
int32_t ZEL_STDCALL OGFilePutSound(OGFileHandle* h, const void* pcm, uint32_t bytes);
// The bytes of the output, 0 when it failed: a put had set `error`, or the
// targets could not be replaced (they then stay as they were). No message
// is sent either way. Frees the handle.
uint64_t ZEL_STDCALL OGFileClose(OGFileHandle* h);
#ifdef __cplusplus
}
#endif
