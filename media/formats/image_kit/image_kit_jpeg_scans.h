// The check a JPEG passes before the decoder sees it: its marker segments
// and the Huffman-coded data of its scans, walked and decoded as far as
// codes and appended bits go (no coefficient values, no transform).
//
// The decoder trusts a scan's data to hold every bit its blocks need: when
// the data ends at a marker in the middle of a block, it goes on with bits
// it never loaded (undefined behaviour in its bit buffer). A picture whose
// scans end early is a damaged file in any case, so it is refused here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace image_kit {

// Walks the segments after the start of image up to the end of image (or
// the end of the bytes) and checks: every Huffman table fits its code
// lengths and its segment; there is one frame header; every scan names
// components of the frame and defined tables, with a band and point
// transform its frame allows; and the data of every scan, restart interval
// by restart interval, holds the codes and appended bits of all its blocks,
// each code one its table defines and each run within the block's band.
// Gives kImageOk, kImageErrFormat for a corrupt segment, header or code, or
// kImageErrRead for a scan whose data ends before its blocks do.
int CheckJpegScans(const uint8_t* data, size_t size);

}  // namespace image_kit
