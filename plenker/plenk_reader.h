// The Plenker file reader: opens a file by name, by a caller's file handle
// (the file appended to another one, every offset counted from the header)
// or from a memory image, keeps the current frame in memory and steps
// through the frames: palette rebuild, the ring frame and the wrap back to
// the start, seeking, and the frame decode into a bound output buffer.
// Reads go through a ring of 4096-byte blocks on 4096-byte file boundaries,
// or the whole frame data is read at open when it is nearly as small as the
// ring. Single-threaded per handle; the frame decoder is process-wide.
#pragma once

#include <cstdint>

#include "platform/zel_platform.h"
#include "plenker/plenk_format.h"
#include "plenker/plenk_reader_playback.h"
#include "plenker/plenk_trees.h"
#include "plenker/plenk_video.h"

// Open flags.
constexpr uint32_t kPlenkOpenMemory = 0x10;      // source: a file image in memory
constexpr uint32_t kPlenkOpenRateOverride = 0x80;
constexpr uint32_t kPlenkOpenPreload = 0x100;    // fill the whole ring at open
constexpr uint32_t kPlenkOpenWhole = 0x200;      // set by the reader: frame data in memory
constexpr uint32_t kPlenkOpenNoSkip = 0x400;
constexpr uint32_t kPlenkOpenThrottle = 0x800;
constexpr uint32_t kPlenkOpenFileHandle = 0x1000;  // source: a PlatNativeFile at the header
constexpr uint32_t kPlenkOpenTrackShift = 13;  // the bit of track 0
constexpr uint32_t kPlenkOpenTrackMask = 0x7F << kPlenkOpenTrackShift;
constexpr uint32_t kPlenkOpenRowMask = kPlenkOpenInterlaced | kPlenkOpenDoubled;
constexpr uint32_t kPlenkOpenCallerRecord = 0x2000000;  // refused: the reader makes its own record

constexpr uint32_t kPlenkRingBlock = 4096;
constexpr uint32_t kPlenkMinReadAhead = 8192;
constexpr uint32_t kPlenkFrameSlack = 8;  // the bit readers may look this far past a frame
constexpr uint32_t kPlenkMaxDimension = 16384;

// The file calls of the reader, with a seam for tests (a recording fake).
struct PlenkFileOps {
  void* (*openRead)(const char* name);  // null on failure
  void* (*wrap)(PlatNativeFile handle);  // the caller's handle; close leaves it open
  void (*close)(void* file);
  int64_t (*read)(void* file, void* dst, uint32_t count);  // -1 on error
  bool (*seek)(void* file, uint64_t position);
  uint64_t (*position)(void* file);
  uint64_t (*size)(void* file);
};

struct AudioDecoder;

struct PlenkRing {
  uint8_t* base;
  uint32_t size;       // a multiple of 4096; the byte at file position p sits at p % size
  uint32_t held;       // bytes from filePos on
  uint64_t filePos;    // file position of the byte at the read pointer
  bool ended;          // a fill came back short: no more fills until a seek
};

struct PlenkStats {
  uint64_t bytesRead;
  uint32_t readTime;  // ms spent in file reads
  uint32_t framesDecoded;
  uint32_t framesSkipped;
  uint32_t framesMalformed;  // chunk walk or palette chunk refused: not decoded
  uint32_t decodeTime;
  uint32_t slowestDecode, slowestFrame;
  uint32_t firstDecodeTime;
  uint32_t openTime;
  uint64_t totalFrameBytes;   // sum of the sizes (bits 0 and 1 cleared)
  uint32_t averageFrameSize;
  uint64_t peakSecondBytes;   // the busiest second of frames
  uint32_t peakSecondFrame;   // its first frame + 1
};

struct Plenk {
  PlenkHeader header;  // height doubled when interlaced or doubled
  int32_t newPalette;
  uint8_t palette[768];
  uint32_t frameNumber;  // frame count = the ring frame
  uint32_t frameSize;
  uint32_t headerBytes;  // palette and audio chunks before the video
  uint32_t openFlags;
  uint32_t outputX, outputY;
  uint32_t largestFrame;
  int32_t readError;  // sticky
  uint32_t kind;      // 1 "PLK2", 2 "PLK4"
  int32_t loadedFrame;  // the frame whose bytes the frame pointer shows, -1 = none
  void* file;         // null when none is kept
  bool ownsFile;      // false for a caller's handle
  uint64_t fileEnd;   // file position past the last byte (or of the image)
  uint64_t dataStart;
  uint64_t frameOffset;  // of the current frame, from the data start
  uint8_t* frameBuffer;
  uint32_t frameBufferSize;
  const uint8_t* frame;  // the current frame's bytes
  int32_t shownPaletteFrame;  // -1: none yet
  uint32_t entries;           // frame count + ring frame
  uint8_t* frameTypes;        // entries bytes, then the size entries
  uint32_t* frameSizes;
  PlenkTreeSet* trees;
  PlenkOutputDesc* output;
  int32_t paletteChanged;  // once set stays set: 16-bit tables are rebuilt per decode
  PlenkFrameParts parts;  // of the current frame
  bool frameMalformed;
  int32_t decoded;
  uint32_t framePeriod;  // 1/100000 s, 0 = none
  PlenkPlayback playback;
  AudioDecoder* soundDecoder[kPlenkTracks];  // Vexo-coded tracks, made at their first read
  PlenkRing ring;
  PlenkStats stats;
  uint64_t memoryTotal, memoryPeak;
  uint32_t readSpeed;  // bytes per second, 0 = not throttled
};

// source: a file name, a PlatNativeFile cast to a pointer (kPlenkOpenFileHandle)
// or a memory image (kPlenkOpenMemory; its length is taken on trust, see
// PlenkOpenMemory). readAhead: bytes, 0 = 8192, -1 = sized from the file.
// After a successful open frame 0 is read and prepared.
Plenk* PlenkOpen(const void* source, uint32_t flags, int32_t readAhead);
// The memory path for images of known length: checked like a file and
// never reading outside [image, image + length). The image is not copied
// and must outlive the handle.
Plenk* PlenkOpenMemory(const void* image, uint64_t length, uint32_t flags, int32_t readAhead);
void PlenkClose(Plenk* p);

// 1 when the frame is late, else 0. Decodes the current frame's video into
// the bound output buffer. Null handle or read error: 0, nothing done.
int32_t PlenkDecodeFrame(Plenk* p);
void PlenkAdvanceFrame(Plenk* p);
// Positions on p->frameNumber and reads it; PlenkPrepareFrame then prepares it.
void PlenkSeekFrame(Plenk* p);
void PlenkPrepareFrame(Plenk* p);
// Binds (or with a null buffer, or output flags of a pixel format that does
// not exist, unbinds) the output buffer; see PlenkMakeOutputDesc.
void PlenkSetOutputBuffer(Plenk* p, uint32_t x, uint32_t y, int32_t pitch, uint32_t bufferHeight, uint8_t* buffer,
                          uint32_t outputFlags);

// Process-wide settings behind open flags 0x80 and 0x800 (nothing in the
// system sets them; 0 = none).
void PlenkSetRateOverride(int32_t frameRate);
void PlenkSetSimulatedReadSpeed(uint32_t bytesPerSecond);

// Debug texts: written when win.ini section "Plenker", key "Debug" is 1
// (read at the first open in the process) through the sink, which is
// OutputDebugString on Windows and nothing elsewhere.
using PlenkDebugSink = void (*)(const char* text);
void PlenkDebugText(const char* text);               // only when Debug is 1
void PlenkSystemDebugText(const char* text);         // the platform's sink
