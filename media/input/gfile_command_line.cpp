// GFileCommandLine: the input switches of a tool's command line as the
// arguments of GFileOpen and GFileGet. Each switch is taken out of the
// line only when its pointer is given.
#include <cstdint>

#include "media/input/gfile_fetch.h"
#include "util/zel_switches.h"

namespace {

// A rate switch as a reduced fraction. A negative value is a frame period:
// down to -1500 in milliseconds, below in 10-microsecond units.
void NormaliseRateSwitch(int32_t n, uint32_t d, int32_t* num, int32_t* den) {
  // With d zero nothing is divided by it: a negative n gives 0/0, and a positive one is reduced to
  // 1/0.
  uint64_t rateNum = n < 0 ? 0 : uint64_t(n), rateDen = d;
  if (d != 0 && n < 0) {
    // Widened before the negation, because INT32_MIN has no positive 32-bit counterpart.
    const uint64_t period = uint64_t(-int64_t(n));
    const int64_t quotient = int64_t(n) / int64_t(d);
    // -40/1 gives 1000/40, reduced to 25/1; -4000/1 is below -1500 and gives 100000/4000, also
    // 25/1.
    rateNum = (quotient >= -1500 ? 1000ull : 100000ull) * d;
    rateDen = period;
  }
  // Reduced, then held to 31 bits as the signed outputs are.
  uint64_t a = rateNum, b = rateDen;
  // Euclid's algorithm leaves the greatest common divisor in a; for 0/0 that is 0, which the test
  // for a > 1 keeps out of the divisions.
  while (b) {
    const uint64_t t = a % b;
    a = b;
    b = t;
  }
  if (a > 1) {
    rateNum /= a;
    rateDen /= a;
  }
  // Both halves shift together, so the ratio holds except for the low bits lost.
  while (rateNum > 0x7FFFFFFF || rateDen > 0x7FFFFFFF) {
    rateNum >>= 1;
    rateDen >>= 1;
  }
  if (num) *num = int32_t(rateNum);
  if (den) *den = int32_t(rateDen);
}

// Starts from 0/0, which NormaliseRateSwitch passes through unchanged.
void Rate(char* line, int letter, int32_t* num, int32_t* den) {
  int32_t n = 0;
  uint32_t d = 0;
  GetSwitchFractional(line, letter, &n, &d, 0, 0);
  NormaliseRateSwitch(n, d, num, den);
}

// Scale: a negative fraction is a multiple of the source size in per mille
// below -1000 (-0.5 gives -1500, half size); -1 keeps the aspect ratio.
int32_t Scale(char* line, int letter) {
  int32_t n = 0;
  uint32_t d = 1;
  GetSwitchFractional(line, letter, &n, &d, 0, 1);
  if (d == 0) return 0;
  // Exactly -1, also written as -2/2, skips this branch and is returned as -1. The results made
  // here are -1000 or lower, so they can't be mistaken for it.
  if (n < 0 && int64_t(d) != -int64_t(n)) {
    const int64_t v = int64_t(n) * 1000 / int64_t(d) - 1000;
    // A large negative fraction times 1000 can leave the 32-bit range, so it is held at INT32_MIN.
    return v < INT32_MIN ? INT32_MIN : int32_t(v);
  }
  return int32_t(int64_t(n) / int64_t(d));
}

}  // namespace

extern "C" void ZEL_STDCALL GFileCommandLine(char* line, uint32_t* flags, int32_t* playRateNum,
                                             int32_t* playRateDen, int32_t* outRateNum, int32_t* outRateDen,
                                             int32_t* denoise, int32_t* smooth, int32_t* contrast,
                                             int32_t* brightness, float* gamma, int32_t* blackClamp,
                                             int32_t* scaleWidth, int32_t* scaleHeight, int32_t* cropX,
                                             int32_t* cropY, int32_t* cropWidth, int32_t* cropHeight,
                                             int32_t* firstFrame, int32_t* lastFrame, uint32_t* palettePeriod,
                                             uint32_t* firstEntry, uint32_t* entryCount, int32_t* rotatedEntries,
                                             int32_t* systemColours, int32_t* halftone, char* paletteFile) {
  // Without a line the outputs keep whatever the caller had in them.
  if (!line) return;
  if (firstFrame) *firstFrame = GetSwitchNum(line, 'S', 0);
  if (lastFrame) *lastFrame = GetSwitchNum(line, 'E', 0);
  if (cropX) *cropX = GetSwitchNum(line, 'X', 0);
  if (cropY) *cropY = GetSwitchNum(line, 'Y', 0);
  if (cropWidth) *cropWidth = GetSwitchNum(line, 'W', 0);
  if (cropHeight) *cropHeight = GetSwitchNum(line, 'H', 0);
  if (scaleWidth) *scaleWidth = Scale(line, '(');
  if (scaleHeight) *scaleHeight = Scale(line, ')');
  if (smooth) *smooth = GetSwitchNum(line, ':', 0);
  if (contrast) *contrast = GetSwitchNum(line, '{', 0);
  if (blackClamp) *blackClamp = GetSwitchNum(line, '}', 0);
  // 100 percent is the neutral value, at which RunChain leaves the brightness filter out.
  if (brightness) *brightness = GetSwitchNum(line, '[', 100);
  if (denoise) *denoise = GetSwitchNum(line, '~', 0);
  if (gamma) {
    int32_t n = 1;
    uint32_t d = 1;
    GetSwitchFractional(line, ']', &n, &d, 1, 1);
    *gamma = d ? float(double(n) / double(d)) : 1.0f;
  }
  if (flags) {
    // The number is read in decimal layers: 1102 sets KeepAlpha, then ScaleLinear, and leaves 2
    // for the palette mode bits.
    uint32_t v = uint32_t(GetSwitchNum(line, 'Z', 0));
    uint32_t f = 0;
    if (v >= 1000) {
      f |= GFileFlags::KeepAlpha;
      v %= 1000;
    }
    if (v >= 100 && v <= 199) {
      f |= GFileFlags::ScaleLinear;
      v -= 100;
    } else if (v >= 200) {
      f |= GFileFlags::ScaleLowQuality;
      v %= 200;
    }
    f |= v & GFileFlags::PaletteModeMask;
    // The low three bits choose the field and 8 adds blending, so 9 is DeinterlaceEven with
    // DeinterlaceBlend. This switch also stays in the line when flags is null.
    const uint32_t n = uint32_t(GetSwitchNum(line, ';', 0));
    if ((n & 7) == 1) f |= GFileFlags::DeinterlaceEven;
    if ((n & 7) == 2) f |= GFileFlags::DeinterlaceOdd;
    if (n & 8) f |= GFileFlags::DeinterlaceBlend;
    *flags = f;
  }
  // The count is settled before the first entry, whose default and upper limit depend on it. When
  // entryCount is null it stays 256, which forces the first entry to 0.
  uint32_t count = 256;
  if (entryCount) {
    const int32_t q = GetSwitchNum(line, 'Q', 256);
    count = (q <= 0 || q > 256) ? 256u : uint32_t(q);
    *entryCount = count;
  }
  if (firstEntry) {
    // The default centres the range: a count of 236 starts at 10. A start that would run past
    // entry 255 is moved down, so 100 with a count of 200 becomes 56.
    int32_t first = GetSwitchNum(line, 'I', int32_t((256 - count) / 2));
    if (first < 0) first = 0;
    if (uint32_t(first) + count > 256) first = int32_t(256 - count);
    *firstEntry = uint32_t(first);
  }
  if (palettePeriod) {
    // A negative number turns into a huge unsigned one, so it ends at 0x10000 just as 0 does.
    const uint32_t u = uint32_t(GetSwitchNum(line, 'U', 0));
    *palettePeriod = (u == 0 || u > 0x10000) ? 0x10000u : u;
  }
  // Either pointer is enough to take the switch out; the half whose pointer is null is dropped.
  if (playRateNum || playRateDen) Rate(line, 'F', playRateNum, playRateDen);
  if (outRateNum || outRateDen) Rate(line, 'A', outRateNum, outRateDen);
  if (rotatedEntries) *rotatedEntries = GetSwitchNum(line, '$', 0);
  if (halftone) *halftone = GetSwitchNum(line, 'T', 0);
  if (systemColours) *systemColours = GetSwitchNum(line, 'D', 0);
  if (paletteFile) GetSwitchStr(line, '&', paletteFile, "");
}
