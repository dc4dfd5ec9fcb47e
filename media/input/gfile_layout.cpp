// Range, scale, crop and rate arithmetic of the graphics open.
#include "media/input/gfile_layout.h"

#include "base/int_helpers.h"
#include "util/zel_switches.h"

namespace {

// Turns the range, scale, crop and rate requests of an open into figures, keeping no state between
// calls. Results with an ok flag start out false and are returned that way when the input can't be
// worked with. Sums that could pass 32 bits are done in 64 and narrowed at the end.
// GFileWorkOutRates leans on GFileOutputFrames twice, to test the asked output rate and then to
// count the frames.
constexpr uint32_t kLastFrameDefault = 0xFFFFFF;

void Reduce(uint32_t* num, uint32_t* den) { GCDNums(num, den); }

}  // namespace

GFileRange GFileFrameRange(uint32_t totalFrames, uint32_t firstFrame, uint32_t lastFrame) {
  GFileRange r;
  // An input without frames would make the first index wrap below 0.
  if (totalFrames == 0) return r;
  uint32_t first = firstFrame ? firstFrame : 1;
  uint32_t last = lastFrame ? lastFrame : kLastFrameDefault;
  // The order matters: last is raised to first only after both are held to the total, so at least
  // one frame remains. Of 100 frames, a request for 150 to 120 gives index 99 and count 1.
  if (first > totalFrames) first = totalFrames;
  if (last > totalFrames) last = totalFrames;
  if (last < first) last = first;
  r.ok = true;
  r.firstIndex = first - 1;
  r.count = last - first + 1;
  return r;
}

// For a source side of 640, -1500 gives 640 x 500 / 1000 = 320 and -2 gives 1280. Widening before
// the negation keeps the lowest int32 value from overflowing.
uint64_t GFileScaleSide(int32_t request, uint32_t source) {
  if (request < -1000) return uint64_t(source) * uint64_t(-1000 - int64_t(request)) / 1000;
  if (request <= -2) return uint64_t(source) * uint64_t(-int64_t(request));
  if (request == 0 || request == -1) return source;
  return uint64_t(request);
}

GFileScaled GFileScaleSize(int32_t scaleWidth, int32_t scaleHeight, uint32_t sourceWidth, uint32_t sourceHeight,
                           bool halveWidth, bool halveHeight) {
  GFileScaled s;
  uint64_t w = GFileScaleSide(scaleWidth, sourceWidth);
  uint64_t h = GFileScaleSide(scaleHeight, sourceHeight);
  // Worked out before the halving, so both sides halve from matching figures: 640 x 480 asked as
  // 320 x -1 becomes 320 x 240. Two sides of -1 keep the source size.
  if (scaleWidth == -1 && scaleHeight != -1 && sourceHeight) w = uint64_t(sourceWidth) * h / sourceHeight;
  if (scaleHeight == -1 && scaleWidth != -1 && sourceWidth) h = uint64_t(sourceHeight) * w / sourceWidth;
  if (halveWidth) w /= 2;
  if (halveHeight) h /= 2;
  if (w == 0) w = 1;
  if (h == 0) h = 1;
  if (w > kGFileMaxScaledSide || h > kGFileMaxScaledSide || w * h * 4 > kGFileMaxFrameBytes) return s;
  s.ok = true;
  s.width = uint32_t(w);
  s.height = uint32_t(h);
  return s;
}

// In every case before + used + beyond equals length. Position 600, length 100 and size 640 give
// 40 used and 60 beyond; position -10 with size 40 gives 10 before, 40 used and 50 beyond.
GFileCropAxis GFileCrop(int32_t position, uint32_t length, uint32_t scaled) {
  GFileCropAxis a;
  const int64_t p = position, n = length, s = scaled;
  if (p >= 0) {
    if (p + n <= s) {
      a.position = position;
      a.used = length;
    } else if (p > s) {
      // Nothing of the source: the whole output line lies past the edge.
      a.beyond = length;
    } else {
      a.position = position;
      a.used = uint32_t(s - p);
      a.beyond = uint32_t(p + n - s);
    }
    return a;
  }
  // The source starts -p output pixels in; an offset past the whole output
  // line would write nothing, so it is held to the line.
  a.before = uint32_t(-p < n ? -p : n);
  // Leaving here keeps a negative sum from wrapping into a huge used count.
  if (p + n < 0) return a;
  if (p + n > s) {
    a.used = scaled;
    a.beyond = uint32_t(p + n - s);
  } else {
    a.used = uint32_t(p + n);
  }
  return a;
}

uint32_t GFileOutputFrames(uint32_t frames, uint32_t outNum, uint32_t outDen, uint32_t playNum, uint32_t playDen) {
  const uint64_t divisor = uint64_t(outDen) * playNum;
  if (divisor == 0) return 0;
  return SaturateU32(MulDivU64(uint64_t(frames) * outNum, playDen, divisor));
}

GFileRates GFileWorkOutRates(uint32_t sourceNum, uint32_t sourceDen, uint32_t playNum, uint32_t playDen,
                             uint32_t outNum, uint32_t outDen, uint32_t frames) {
  GFileRates r;
  if (sourceNum == 0 || sourceDen == 0) return r;
  Reduce(&sourceNum, &sourceDen);
  r.sourceNum = sourceNum;
  r.sourceDen = sourceDen;
  if (playNum && playDen) {
    r.playNum = playNum;
    r.playDen = playDen;
  } else {
    r.playNum = sourceNum;
    r.playDen = sourceDen;
  }
  Reduce(&r.playNum, &r.playDen);
  r.outNum = r.playNum;
  r.outDen = r.playDen;
  if (outNum && outDen) {
    Reduce(&outNum, &outDen);
    // One frame played at 25/1 with output at 1/1 asked would give 1/25 of a frame, so the play
    // rate set above stays.
    if (GFileOutputFrames(frames, outNum, outDen, r.playNum, r.playDen) != 0) {
      r.outNum = outNum;
      r.outDen = outDen;
    }
  }
  // outNum can't be 0 here, as both rates that may supply it were checked. A rate of 25/1 gives
  // -4000.
  const uint64_t period = uint64_t(100000) * r.outDen / r.outNum;
  r.framePeriod = period > 0x7FFFFFFFu ? int32_t(-0x7FFFFFFF) : -int32_t(period);
  const uint32_t count = GFileOutputFrames(frames, r.outNum, r.outDen, r.playNum, r.playDen);
  r.outputFrameCount = count ? count : 1;
  r.ok = true;
  return r;
}

// Both -4000 and 40 come out as 25 frames a second, as 100000/4000 and 1000/40.
void SplitFramePeriod(int32_t period, uint32_t* num, uint32_t* den) {
  if (period < 0) {
    *num = 100000;
    *den = uint32_t(-int64_t(period));
  } else {
    *num = period ? 1000 : 0;
    *den = uint32_t(period);
  }
}
