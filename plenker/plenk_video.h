// Frame decoding: the output descriptor, the block cursor that the block
// writers share, the per-frame handler table, the change map and the
// 16-bit colour tables. One frame decode at a time in the process: the
// cursor, the handler table and PlenkColor16Table are process-wide.
#pragma once

#include <cstdint>

#include "plenker/plenk_symbols.h"
#include "plenker/plenk_trees.h"

// Output flags of PlenkMakeOutputDesc.
constexpr uint32_t kPlenkBottomUp = 0x1;
constexpr uint32_t kPlenkOutput555 = 0x80000000u;
constexpr uint32_t kPlenkOutput565 = 0xC0000000u;
// Open flags that override the header's row mapping.
constexpr uint32_t kPlenkOpenInterlaced = 0x100000;
constexpr uint32_t kPlenkOpenDoubled = 0x200000;

// Pixel-format byte of a descriptor.
constexpr uint8_t kPlenkFormat555 = 0x80;
constexpr uint8_t kPlenkFormat565 = 0xC0;
constexpr uint8_t kPlenkFormatFullModes = 0x02;

struct PlenkDirtyIterator {
  uint8_t done;
  uint8_t inRun;
  uint8_t started;
  uint8_t reserved;
  uint32_t x, y;
  uint32_t mapCursor;  // the next block to look at
};

// Buffer mode (the only mode PlenkMakeOutputDesc builds). The change map
// follows the record in the same allocation; for 16-bit output the 512-byte
// colour table is the allocation's last bytes.
struct PlenkOutputDesc {
  uint8_t mode;         // bit 0 set: buffer mode
  uint8_t rowDoubling;  // bit 0: every coded row written twice
  uint8_t pixelFormat;  // 0x80 5-5-5, 0xC0 5-6-5, 0 8-bit; bit 1 full sub-modes
  uint8_t reserved;
  uint8_t* destination;  // the picture's top-left pixel
  uint32_t blocksPerRow;
  uint32_t blockRows;
  int32_t blockStep;
  int32_t solidStep;
  int32_t rowStep;
  int32_t rowEndStep;
  PlenkDirtyIterator iterator;
  uint32_t width;   // pixels
  uint32_t height;  // coded rows
  uint32_t allocation;  // bytes of the whole allocation
  uint32_t changeMapSize;
};

inline uint8_t* PlenkChangeMap(PlenkOutputDesc* d) { return reinterpret_cast<uint8_t*>(d + 1); }
// 16-bit descriptors only.
inline uint16_t* PlenkDescColourTable(PlenkOutputDesc* d) {
  return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(d) + d->allocation - 512);
}

// width x height / 256 + 32 bytes (32-bit arithmetic).
uint32_t PlenkChangeMapSize(uint32_t width, uint32_t height);

// What the descriptor needs to know of the open file.
struct PlenkPicture {
  uint32_t width;
  uint32_t height;     // rows as shown: twice the coded rows when interlaced or doubled
  uint32_t openFlags;  // kPlenkOpenInterlaced or kPlenkOpenDoubled (both or neither: plain)
  bool fullModes;      // a "PLK4" file
};

// Bits 24-31 of the output flags: 0 (8-bit indices), 0x80 (5-5-5) or
// 0xC0 (5-6-5); every other value is refused.
inline bool PlenkOutputFormatAllowed(uint8_t formatByte) {
  return formatByte == 0 || formatByte == kPlenkFormat555 || formatByte == kPlenkFormat565;
}

// Builds (or keeps, when large enough) the buffer-mode descriptor for
// writing the picture at (x, y) into a buffer of pitch bytes and
// bufferHeight rows. A null buffer, or output flags whose bits 24-31 are
// not allowed, frees current and returns null (no video is decoded). The area
// (4 x blocks per row by the output rows) must lie inside the buffer.
PlenkOutputDesc* PlenkMakeOutputDesc(PlenkOutputDesc* current, const PlenkPicture& picture, uint32_t x, uint32_t y,
                                     int32_t pitch, uint32_t bufferHeight, uint8_t* buffer, uint32_t outputFlags);
void PlenkFreeOutputDesc(PlenkOutputDesc* d);

// Decodes one frame's video data (size bytes, 8 bytes of slack after them
// are allowed to be read but never are) through a buffer-mode descriptor or
// a segment-mode one (PlenkSegment*). For 16-bit output the caller fills
// PlenkColor16Table first.
void PlenkUnpackVideo(const uint8_t* video, uint32_t size, PlenkTreeSet* trees, void* descriptor);

extern uint16_t PlenkColor16Table[256];
void PlenkPaletteTo555(uint16_t* table, const uint8_t* palette);
void PlenkPaletteTo565(uint16_t* table, const uint8_t* palette);

struct PlenkRect {
  uint32_t x, y, width, height;
};
// The next changed rectangle of the last frame in coded-picture pixels
// (rows as coded, before doubling or interlacing): 1 with it, 0 when none
// is left.
int32_t PlenkNextDirtyRect(PlenkOutputDesc* d, PlenkRect* rect);

// ---------------------------------------------------------------- writers
// The state the block writers share during one frame.
struct PlenkBlockCursor {
  uint8_t* position;       // first output row of the current block
  uint32_t blocksLeft;     // in the current block row, the current block included
  uint32_t blocksPerRow;
  uint32_t blockRowsLeft;  // of the frame (buffer mode) or segment
  int32_t rowStep;
  int32_t blockStep;
  int32_t solidStep;
  int32_t rowEndStep;
  uint32_t runLeft;
  uint32_t blocksCounted;  // buffer mode: run lengths begun, up to the frame's blocks
  uint32_t blocksDecided;  // buffer mode: a multiple of 16
  uint32_t blocksTotal;    // buffer mode: blocks of the frame
  uint8_t* changeMap;
  bool segmentMode;
  bool wide;
  void (*bankSwitch)(uint16_t bank);
  uint16_t copyRowGap;
  const uint8_t* nextRecord;
};

extern PlenkBlockCursor PlenkCursor;
extern PlenkSymbolState PlenkFrameSymbols;
extern const PlenkSymbolDecoders* PlenkFrameDecoders;

// A writer gets the block-type value with PlenkCursor.runLeft set to the
// run; it returns true to go on with the next run, false when the frame
// has ended.
using PlenkBlockHandler = bool (*)(uint32_t value);
extern PlenkBlockHandler PlenkBlockHandlers[4];

// Fills PlenkBlockHandlers for a descriptor's depth, rows and mode.
void PlenkSelectHandlers(bool wide, bool doubled, bool segment, bool fullModes);

// Segment mode: loads the next segment into PlenkCursor (running bank
// switches and bank-split copies on the way); false at the end of the frame.
bool PlenkSegmentAdvance();
