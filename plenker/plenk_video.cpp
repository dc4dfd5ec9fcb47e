/*
 * Turns picture geometry into signed byte steps kept in a descriptor, then drives a frame's symbol
 * stream through the block handlers, which write at a process-wide cursor. A decode resets the
 * recent values and picks handlers, loads the cursor from the descriptor or a segment record, and
 * only then starts the symbol decoder. In buffer mode it leaves a change map of one byte per 16
 * blocks, which the rectangle iterator walks, so read the rectangles before decoding again.
 */
#include "plenker/plenk_video.h"

#include <cstring>

#include "base/vexo_memory.h"
#include "plenker/plenk_segment.h"

uint32_t PlenkChangeMapSize(uint32_t width, uint32_t height) { return width * height / 256 + 32; }

PlenkOutputDesc* PlenkMakeOutputDesc(PlenkOutputDesc* current, const PlenkPicture& picture, uint32_t x, uint32_t y,
                                     int32_t pitch, uint32_t bufferHeight, uint8_t* buffer, uint32_t outputFlags) {
  // Bits 24-31 name the pixel format; any other value of them would leave
  // an 8-bit descriptor that the decode takes for a 16-bit one.
  const uint8_t formatByte = uint8_t(outputFlags >> 24);
  if (buffer == nullptr || !PlenkOutputFormatAllowed(formatByte)) {
    PlenkFreeOutputDesc(current);
    return nullptr;
  }
  const uint32_t rowMode = picture.openFlags & (kPlenkOpenInterlaced | kPlenkOpenDoubled);
  uint32_t codedRows = picture.height;
  int32_t s = pitch;
  int32_t m = 3;
  if (rowMode == kPlenkOpenInterlaced) {
    codedRows = picture.height / 2;
    s = 2 * pitch;
  } else if (rowMode == kPlenkOpenDoubled) {
    codedRows = picture.height / 2;
    m = 7;
  }
  const uint8_t format = formatByte;
  const bool wide = (format & 0x80) != 0;
  const int32_t b = wide ? 2 : 1;
  const uint32_t mapSize = PlenkChangeMapSize(picture.width, codedRows);
  // Rounding to 4 keeps the colour table, which ends the allocation, at an even offset for its
  // 16-bit entries.
  const uint32_t needed = ((uint32_t(sizeof(PlenkOutputDesc)) + mapSize + 3) & ~3u) + (wide ? 512 : 0);

  PlenkOutputDesc* d = current;
  // The old descriptor may be freed here, so the caller must go on with the returned pointer. A
  // larger kept block retains its old allocation size, from which the colour table is located.
  if (d == nullptr || d->allocation < needed) {
    PlenkFreeOutputDesc(current);
    d = static_cast<PlenkOutputDesc*>(MemAllocAligned(needed));
    if (d == nullptr) return nullptr;
    std::memset(d, 0, needed);
    d->allocation = needed;
  } else if (wide) {
    // A kept descriptor: the colour table belongs at the allocation's end.
    std::memset(PlenkDescColourTable(d), 0, 512);
  }
  const uint32_t blocksPerRow = picture.width / 4;
  const int32_t dir = (outputFlags & kPlenkBottomUp) ? -1 : 1;
  // The writers move by whole blocks: the row end steps back over the
  // blocks written, not over the pixel width.
  const int32_t written = int32_t(4 * blocksPerRow) * b;
  d->mode = 1;
  d->rowDoubling = rowMode == kPlenkOpenDoubled ? 1 : 0;
  d->pixelFormat = uint8_t(format | (picture.fullModes ? kPlenkFormatFullModes : 0));
  d->blocksPerRow = blocksPerRow;
  d->blockRows = codedRows / 4;
  d->rowStep = dir * s;
  d->solidStep = dir * m * s;
  d->blockStep = dir * m * s - 4 * b;
  // Handlers add the last-row offset and subtract blockStep, a net move of one block; this step
  // then reaches the next block row. At 8 bits with width and pitch 320, the row ends at offset
  // 320, and 4 * 320 - 320 = 960 more gives 1280, four rows down.
  d->rowEndStep = dir * (m + 1) * s - written;
  d->width = picture.width;
  d->height = codedRows;
  d->changeMapSize = mapSize;
  std::memset(&d->iterator, 0, sizeof(d->iterator));
  // Bottom-up output starts on the mirrored row: y 0 in 200 rows gives row 199, and the negative
  // steps climb from there.
  const uint32_t row = dir < 0 ? bufferHeight - y - 1 : y;
  d->destination = buffer + ptrdiff_t(row) * pitch + ptrdiff_t(x) * b;
  return d;
}

void PlenkFreeOutputDesc(PlenkOutputDesc* d) { MemFreeAligned(d); }

namespace {

void StartBufferMode(PlenkOutputDesc* d) {
  PlenkBlockCursor& c = PlenkCursor;
  c.position = d->destination;
  c.blocksPerRow = c.blocksLeft = d->blocksPerRow;
  c.blockRowsLeft = d->blockRows;
  c.rowStep = d->rowStep;
  c.blockStep = d->blockStep;
  c.solidStep = d->solidStep;
  c.rowEndStep = d->rowEndStep;
  c.blocksCounted = c.blocksDecided = 0;
  c.blocksTotal = d->blocksPerRow * d->blockRows;
  c.changeMap = PlenkChangeMap(d);
  c.segmentMode = false;
  c.wide = (d->pixelFormat & 0x80) != 0;
  std::memset(&d->iterator, 0, sizeof(d->iterator));
}

bool StartSegmentMode(uint8_t* d) {
  PlenkBlockCursor& c = PlenkCursor;
  c.segmentMode = true;
  c.wide = (d[2] & 0x80) != 0;
  std::memcpy(&c.bankSwitch, d + kPlenkSegBankSwitch, sizeof(c.bankSwitch));
  std::memcpy(&c.copyRowGap, d + kPlenkSegCopyRowGap, 2);
  c.nextRecord = d + kPlenkSegRecords;
  c.changeMap = nullptr;
  c.blocksPerRow = c.blocksLeft = 0;
  return PlenkSegmentAdvance();
}

}  // namespace

void PlenkUnpackVideo(const uint8_t* video, uint32_t size, PlenkTreeSet* trees, void* descriptor) {
  auto* bytes = static_cast<uint8_t*>(descriptor);
  const bool buffer = (bytes[0] & 1) != 0;
  PlenkResetRecentValues(trees);
  PlenkSelectHandlers((bytes[2] & 0x80) != 0, (bytes[1] & 1) != 0, !buffer, (bytes[2] & kPlenkFormatFullModes) != 0);
  auto* d = static_cast<PlenkOutputDesc*>(descriptor);
  if (buffer) {
    StartBufferMode(d);
    if (d->blocksPerRow == 0 || d->blockRows == 0) {
      PlenkChangeMap(d)[0] = 0;
      return;
    }
  } else if (!StartSegmentMode(bytes)) {
    return;
  }
  PlenkFrameDecoders = PlenkChooseDecoders();
  PlenkFrameDecoders->start(&PlenkFrameSymbols, trees, video, size);
  for (;;) {
    const uint32_t v = PlenkFrameDecoders->decodeBlockType(&PlenkFrameSymbols);
    // The low two bits pick the handler and the next six the run length; fills take their colour
    // from bits 8-15. So 0x4507 is handler 3, run entry 1, colour 0x45.
    PlenkCursor.runLeft = PlenkRunLengths[(v >> 2) & 63];
    if (!PlenkBlockHandlers[v & 3](v)) break;
  }
  PlenkFrameDecoders->finish(&PlenkFrameSymbols);
  // A closing skip may leave under 16 blocks undecided. With 40 blocks, blocksDecided then stops
  // at 32, and byte 2 is cleared here or it would keep an older frame's mark.
  if (buffer) PlenkCursor.changeMap[PlenkCursor.blocksDecided / 16] = 0;
}

void PlenkPaletteTo555(uint16_t* table, const uint8_t* palette) {
  for (uint32_t i = 0; i < 256; ++i) {
    const uint8_t* p = palette + 3 * i;
    table[i] = uint16_t((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3));
  }
}

void PlenkPaletteTo565(uint16_t* table, const uint8_t* palette) {
  for (uint32_t i = 0; i < 256; ++i) {
    const uint8_t* p = palette + 3 * i;
    // The middle component keeps six bits here: 255, 128, 0 packs to 0xFC00, against 0x7E00 in
    // 5-5-5.
    table[i] = uint16_t((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
  }
}

int32_t PlenkNextDirtyRect(PlenkOutputDesc* d, PlenkRect* rect) {
  PlenkDirtyIterator& it = d->iterator;
  const uint32_t perRow = d->blocksPerRow;
  const uint32_t total = perRow * (d->height / 4);
  const uint8_t* map = PlenkChangeMap(d);
  if (it.done || perRow == 0) {
    it.done = 1;
    return 0;
  }
  it.started = 1;
  uint32_t at = it.mapCursor;
  // Groups of 0 are passed over whole; the map's terminator is 0 too.
  while (at < total && map[at / 16] == 0) at = (at / 16 + 1) * 16;
  if (at >= total) {
    it.done = 1;
    it.mapCursor = total;
    it.x = 0;
    it.y = d->height / 4 * 4;
    return 0;
  }
  const uint32_t start = at;
  const uint32_t rowEnd = (at / perRow + 1) * perRow;
  // A rectangle stays within one block row, though a group may span two. With 20 blocks a row, 40
  // in all and only byte 1 set, blocks 16-19 give x 64, width 16; the next call resumes at block
  // 20 with y 4, width 48.
  while (at < rowEnd && map[at / 16] == 1) {
    const uint32_t groupEnd = (at / 16 + 1) * 16;
    at = groupEnd < rowEnd ? groupEnd : rowEnd;
  }
  rect->x = 4 * (start % perRow);
  rect->y = 4 * (start / perRow);
  rect->width = 4 * (at - start);
  rect->height = 4;
  it.mapCursor = at;
  it.inRun = at == rowEnd && at < total && map[at / 16] == 1;
  it.x = 4 * (at % perRow);
  it.y = 4 * (at / perRow);
  return 1;
}
