// The one writer pattern of the output: every output kind is one record of
// operations, in a file of its own named after the kind (ogfile_flc.cpp,
// ogfile_avi.cpp, ogfile_still.cpp). OGFileCreate finds the record from the
// name's extension in the table below the records, which is the only place
// that maps an extension to a kind; the put, the sound calls and the close
// find it again from the handle's kind. A new output kind is its own file
// (or a save function and a record in ogfile_still.cpp for a still format)
// and two lines here, its record and its extension, with its kind number in
// include/zelutil/ogfile.h.
//
// What every writer shares sits here too: messages, temporary names, the
// replacement of a target and the leftovers of an earlier stopped write.
#pragma once

#include <cstdint>

#include "media/output/ogfile.h"

struct OGFileWriter {
  uint32_t kind;                // OGFileKind, as the handle carries it
  bool palettisedOnly;          // refused for 32-bit frames
  uint32_t fixedBits;           // 0: the frames' depth (8 or 24); else always this
  bool numbered;                // a series of files whose names carry the frame number
  const char* createFailed;     // the message when the name or sizes cannot be written
  // The name the overwrite question is about (kZELFileNameSize bytes);
  // false when it does not fit.
  bool (*firstTarget)(const OGFileHandle* h, char* out);
  // Removes the temporary files an earlier write of the same output that
  // was stopped half way left behind.
  void (*removeLeftovers)(const OGFileHandle* h);
  // Sets up the writing; false after the reason went to the callback (the
  // handle is then freed without a close).
  bool (*create)(OGFileHandle* h, void* parent);
  void (*put)(OGFileHandle* h, const void* pixels, const uint8_t* palette);
  // The sound bytes due now and their submission; null for kinds without
  // a sound track (no sound is asked for or written).
  uint32_t (*soundDue)(OGFileHandle* h, uint32_t rate, uint32_t bits, uint32_t channels);
  int32_t (*putSound)(OGFileHandle* h, const void* pcm, uint32_t bytes);
  // Ends the writing; the bytes of the output, 0 when it failed.
  uint64_t (*close)(OGFileHandle* h);
};

// ---------------------------------------------------------------- the records
extern const OGFileWriter kOGFileFlcWriter;  // ogfile_flc.cpp
extern const OGFileWriter kOGFileAviWriter;  // ogfile_avi.cpp, the compressor in win32/ and posix/
extern const OGFileWriter kOGFileBmpWriter;  // ogfile_still.cpp, as the other stills
extern const OGFileWriter kOGFileJpgWriter;
extern const OGFileWriter kOGFileTgaWriter;
extern const OGFileWriter kOGFileTifWriter;
extern const OGFileWriter kOGFilePcxWriter;
extern const OGFileWriter kOGFileGifWriter;
extern const OGFileWriter kOGFilePngWriter;

// The one place an extension names a kind (OGFileCreate looks the name's
// extension up here): the empty extension is an FLC.
struct OGFileExtension {
  const char* extension;
  const OGFileWriter* writer;
};
inline constexpr OGFileExtension kOGFileExtensions[] = {
    {"", &kOGFileFlcWriter},     {".FLC", &kOGFileFlcWriter}, {".AVI", &kOGFileAviWriter}, {".BMP", &kOGFileBmpWriter},
    {".JPG", &kOGFileJpgWriter}, {".PNG", &kOGFilePngWriter}, {".TGA", &kOGFileTgaWriter}, {".TIF", &kOGFileTifWriter},
    {".PCX", &kOGFilePcxWriter}, {".GIF", &kOGFileGifWriter},
};

// The writer an extension (upper case, with its dot, or empty) gives for
// 8-bit or 24-bit frames, with the depth it writes; null when the name or
// depth is not supported.
const OGFileWriter* OGFileWriterFor(const char* extension, uint32_t bits, uint32_t* outputBits);
// The writer of a handle OGFileCreate made.
const OGFileWriter& OGFileWriterOf(const OGFileHandle* h);

// ---------------------------------------------------------------- shared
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

// 8-bit or 32-bit frame rows into bottom-up rows of blue, green, red (or
// palette indices): the conversion both still images and AVI frames use.
void OGFileConvertRows(const OGFileHandle* h, const void* pixels, const uint8_t* palette, uint8_t* top,
                       int32_t pitch, uint32_t bits);
