// The open-time arithmetic of a graphics input: the frame range, the scaled
// size, the crop of each axis and the rates with the output frame count.
// Pure functions, so that the handle's figures can be checked one by one.
#pragma once

#include <cstdint>

// The scaled sides are held to this, so that a work frame (scaled width x
// scaled height 32-bit pixels) always fits in 31 bits of bytes.
constexpr uint32_t kGFileMaxScaledSide = 32768;
constexpr uint64_t kGFileMaxFrameBytes = 0x7FFFFFFFull;

struct GFileRange {
  bool ok = false;           // false when the input has no frames
  uint32_t firstIndex = 0;   // the first frame of the range, from 0
  uint32_t count = 0;        // frames from first to last
};
// first 0 means frame 1, last 0 the input's end.
GFileRange GFileFrameRange(uint32_t totalFrames, uint32_t firstFrame, uint32_t lastFrame);

// One side of the scale: below -1000 per mille of the source ((-1000 - v)
// / 1000), -1000 to -2 that many times the source, 0 the source, -1 kept
// for the aspect ratio (the caller works it out). 0 on overflow.
uint64_t GFileScaleSide(int32_t request, uint32_t source);

struct GFileScaled {
  bool ok = false;  // false when a side would pass kGFileMaxScaledSide
  uint32_t width = 0, height = 0;
};
// Both sides with the aspect ratio and the halving flags applied.
GFileScaled GFileScaleSize(int32_t scaleWidth, int32_t scaleHeight, uint32_t sourceWidth, uint32_t sourceHeight,
                           bool halveWidth, bool halveHeight);

struct GFileCropAxis {
  int32_t position = 0;   // first source pixel used
  uint32_t used = 0;      // source pixels used
  uint32_t beyond = 0;    // output pixels past the source's far edge
  uint32_t before = 0;    // output pixels before the source starts (a negative position)
};
// One axis: position p, output length n, scaled size s.
GFileCropAxis GFileCrop(int32_t position, uint32_t length, uint32_t scaled);

struct GFileRates {
  bool ok = false;  // false when a rate has a zero part
  uint32_t sourceNum = 0, sourceDen = 0;
  uint32_t playNum = 0, playDen = 0;
  uint32_t outNum = 0, outDen = 0;
  int32_t framePeriod = 0;        // -(100000 x outDen / outNum)
  uint32_t outputFrameCount = 0;  // at least 1
};
// Asked rates of 0 (either part) mean: as the source (play) or as the play
// rate (output). An asked output rate that would deliver no frame gives way
// to the play rate.
GFileRates GFileWorkOutRates(uint32_t sourceNum, uint32_t sourceDen, uint32_t playNum, uint32_t playDen,
                             uint32_t outNum, uint32_t outDen, uint32_t frames);

// frames x outNum x playDen / (outDen x playNum) without overflow, capped
// at 0xFFFFFFFF.
uint32_t GFileOutputFrames(uint32_t frames, uint32_t outNum, uint32_t outDen, uint32_t playNum, uint32_t playDen);

// A frame period as a rate: negative in 10-microsecond units (100000 /
// -period), positive in milliseconds (1000 / period). 0 gives 0 / 0.
void SplitFramePeriod(int32_t period, uint32_t* num, uint32_t* den);
