// What the parts of the graphics input share behind the exports: the
// handle's private state, the messages, the one release and the nesting
// limit of opens inside opens.
#pragma once

#include <cstdint>

#include "media/input/gfile.h"

struct GFileReader;

// The handle's private part: the settings as asked and as used, the crop,
// the frame in flight's position and palette, the palette work of 8-bit
// output, and the reader that took the input with its own state.
struct GFileInternals {
  uint32_t done;                       // the range is read and the output count delivered
  int32_t cropX, cropY;                // as used
  int32_t cropXAsked, cropYAsked;
  uint32_t cropWidthUsed, cropHeightUsed;
  uint32_t beyondRight, beyondBottom;  // output columns and rows past the source's edges
  uint32_t leftOffset, topOffset;      // output columns and rows before the source starts
  uint32_t paletteRecomputed;
  uint8_t inputPalette[768];           // of the frame last read

  uint8_t* remapTable;
  uint8_t* nearestCache;
  GFileCallback callback;
  uint32_t firstFrameIndex;            // the first frame of the range, from 0
  uint32_t trackFlags[kGFileTracks];   // Plenker: PlenkTrackFlags; Vexo: its track flags
  uint32_t trackIds[kGFileTracks];
  GFileHandle* paletteSource;
  uint8_t* sourceRow;                  // the source pixel at the crop origin
  int32_t sourcePitch;                 // bytes; negative for bottom-up sources

  int32_t firstEntry;                  // palette settings in use
  uint32_t entryCount;                 // quantised entries: the count asked less the rotated ones
  uint32_t paletteMode;                // the GFileFlags palette mode value (0 to 7)
  int32_t halftone;
  uint32_t palettePeriod;
  int32_t systemColours;
  uint32_t rotatedEntries;
  uint32_t rotationPhase;
  int32_t firstEntryAsked;
  uint32_t entryCountAsked;
  char paletteFile[kGFileNameBytes];
  char messagePrefix[kGFilePrefixBytes];

  uint32_t deinterlaceMode;            // 1 even, 2 odd, plus 8 blended
  uint32_t playRateNumAsked, playRateDenAsked;
  uint32_t outRateNumAsked, outRateDenAsked;
  uint32_t firstFetchDone;
  uint32_t paletteCountdown;

  // The frame fetch's own state.
  uint32_t frameInOutput;              // no frame of the input: the output buffer shows the last one
  uint32_t entryFlags;                 // the flags nested opens get (list entries, the palette source)

  // A palette source's frame stepped but not yet counted into a histogram.
  uint32_t paletteFramePending;
  // A palette source on the handle's own input: the warnings of a damaged
  // input come from the handle's own fetch, so the caller hears them once.
  uint32_t warningsFromOwner;

  // The reader that took the input (media/input/gfile_reader.h) and its
  // own record of what it holds; null until a reader takes the input.
  const GFileReader* reader;
  void* readerState;
};

// Sends text to the callback (when there is one); returns its answer.
int32_t GFileReport(GFileCallback callback, int32_t kind, const char* text);
// Sends "Error opening: %s" with the name.
void GFileReportOpenError(GFileCallback callback, const char* name);

// Frees whatever a handle holds, finished or half built, then the handle.
void GFileRelease(GFileHandle* h);

// Opens of list entries and palette sources nest GFileOpen inside
// GFileOpen; a list that names itself would nest without end. One record
// per open in progress; more than kGFileMaxNesting at once are refused.
constexpr int kGFileMaxNesting = 8;
class GFileNesting {
 public:
  GFileNesting();
  ~GFileNesting();
  GFileNesting(const GFileNesting&) = delete;
  GFileNesting& operator=(const GFileNesting&) = delete;
  bool Allowed() const { return allowed_; }

 private:
  bool allowed_;
};

// The list and sequence input: a numbered-sequence name or a list file
// (".lst") summed up over its entries. False after the reason went to the
// callback.
bool GFileIsSeriesName(const char* name);
bool GFileOpenSeries(GFileHandle* h);
