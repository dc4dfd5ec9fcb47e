// The arithmetic of the DirectShow reader that needs no DirectShow: frame
// rates from MPEG format blocks and from the time per frame, the time at
// which a frame is fetched, frame counts and sound totals from a duration,
// and the frame layout a video format describes. Times are in 100-ns units.
#pragma once

#include <cstdint>

struct DSRate {
  uint32_t num, den;
};
// What every unknown rate becomes.
constexpr DSRate kDSDefaultRate{30000, 1001};

// The frame_rate_code of an MPEG sequence header (low 4 bits of its eighth
// byte); the default for any other code or a header shorter than 8 bytes.
DSRate DSMpegHeaderRate(const uint8_t* header, uint32_t length);
// From the format block of an MPEG-1 (header length at 92, header at 96)
// or MPEG-2 (116, 132) video type, checked against the block's size.
DSRate DSMpegFormatRate(const uint8_t* block, uint32_t blockBytes, bool mpeg2);
// 10,000,000 over the low 32 bits of the average time per frame, reduced.
DSRate DSRateFromTimePerFrame(int64_t averageTimePerFrame);

// The time at which frame `frame` (from 0) is fetched: the later of its
// place at the frame rate and its share of the duration, rounded to
// 100 ns.
int64_t DSFetchTime(uint32_t frame, DSRate rate, int64_t duration, uint32_t frameCount);
// duration x rate to the nearest frame, at least 1 (at most 0xFFFFFFFF).
uint32_t DSFrameCountFromDuration(int64_t duration, DSRate rate);
// Bytes of PCM a duration holds.
uint64_t DSSoundTotalBytes(uint32_t channels, uint32_t bits, uint32_t rate, int64_t duration);

// The layout of a video frame from its bitmap header.
struct DSVideoLayout {
  uint32_t width, height;  // |biHeight|
  uint32_t pitch;          // bytes a row, never less than the packed row
  uint32_t bits;
  bool topDown;            // biHeight was negative
};
// False for sizes no frame copy should be made for (zero or beyond
// maxSide, bit counts other than 8, 16, 24 and 32).
bool DSLayoutFromHeader(int32_t biWidth, int32_t biHeight, uint32_t biBitCount, uint32_t biSizeImage,
                        uint32_t maxSide, DSVideoLayout* out);
