// Turning a rectangle of a handle's decoded planes into pixels of one of
// the sixteen layouts in a caller's buffer, with the scaling modes, alpha
// display, grayscale, changed-blocks-only copies and late-frame skipping.
#pragma once

#include <cstdint>

#include "runtime/surface_types.h"

struct VexoHandle;
struct PlaneSet;

// Copies the source rectangle (in the handle's scaled picture) to the
// destination position (in pixels of the destination). pitch is negative
// for a bottom-up buffer; bufferHeight is its height in rows. Nothing is
// written outside the |pitch| x bufferHeight bytes of the buffer (YV12:
// the luma plane and the two chroma planes after it); the parts of the
// rectangle that would fall outside are left out.
// Returns 0 normally; 1 when the frame is late (skipped, or copied under
// never-skip); the handle's skip mark when the rectangle is empty or the
// frame was already skipped.
int32_t VexoCopyToBufferRect(VexoHandle* handle, void* buffer, int32_t pitch, int32_t bufferHeight,
                             int32_t destX, int32_t destY, uint32_t srcX, uint32_t srcY, uint32_t srcWidth,
                             uint32_t srcHeight, uint32_t flags);

// The two walks, for a rectangle (x, y, width, rows) in plane coordinates
// of a plane set, after SelectConverter. The changed-blocks walk converts
// only the 16x16 blocks whose byte in the change map (rows of blocksAcross
// bytes, blockRows rows) is nonzero.
void CopyFrameToBuffer(const PlaneSet* planes, uint8_t* buffer, int32_t pitch, int32_t bufferHeight,
                       int32_t destX, int32_t destY, uint32_t x, uint32_t y, uint32_t width, uint32_t rows,
                       uint32_t flags);
void CopyChangedBlocksToBuffer(const PlaneSet* planes, uint8_t* buffer, int32_t pitch, int32_t bufferHeight,
                               int32_t destX, int32_t destY, uint32_t x, uint32_t y, uint32_t width,
                               uint32_t rows, uint32_t flags, const uint8_t* changeMap, uint32_t blocksAcross,
                               uint32_t blockRows);
