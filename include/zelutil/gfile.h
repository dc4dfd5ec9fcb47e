// zelutil: the graphics input of the media framework, one handle for
// every picture, video and sound input a tool opens. GFileOpen decides the
// kind by probing the readers in a fixed order and works out, once, every
// size, crop, rate and frame count the frame fetch uses; GFileGet delivers
// one output frame per call; GFileClose releases it all.
//
// Tool programs outside the library read the public fields of the handle
// directly, so their order and (on 32-bit x86) their offsets are fixed.
// Everything else the framework keeps sits behind the one private pointer
// after them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "../zel_api.h"

typedef struct GFileHandle GFileHandle;
typedef struct GFileInternals GFileInternals;
typedef struct Resampler Resampler;

// The input kinds. Still images are the codes below 32.
enum GFileKind ZEL_ENUM_TYPE(uint32_t) {
  kGFileBmp = 3,
  kGFileGif = 4,
  kGFileTiff = 5,
  kGFileJpeg = 6,
  kGFileTga = 7,
  kGFilePng = 8,
  kGFilePcx = 9,
  kGFileStillLimit = 32,  // below: still images
  kGFileAvi = 32,
  kGFileQuickTime = 33,
  kGFileDirectShow = 34,
  kGFileFlic = 128,
  kGFilePlenker = 129,
  kGFileRawb = 130,
  kGFileVexo = 131,
  kGFileRla = 132,
  kGFileList = 256,
  kGFileSoundOnly = 512,
};
typedef enum GFileKind GFileKind;

// The option word of GFileOpen.
ZEL_CONSTANT(uint32_t, kGFileFlagPaletteModeMask, 0x7);  // 0 true colour, 1 own palette, 2 one palette, 3 new when due
ZEL_CONSTANT(uint32_t, kGFileFlagKeepAlpha, 0x100);
ZEL_CONSTANT(uint32_t, kGFileFlagHalveHeight, 0x200);
ZEL_CONSTANT(uint32_t, kGFileFlagHalveWidth, 0x400);
ZEL_CONSTANT(uint32_t, kGFileFlagDeinterlaceEven, 0x800);
ZEL_CONSTANT(uint32_t, kGFileFlagDeinterlaceOdd, 0x1000);    // wins over the even lines
ZEL_CONSTANT(uint32_t, kGFileFlagDeinterlaceBlend, 0x2000);  // added to either
ZEL_CONSTANT(uint32_t, kGFileFlagScaleLinear, 0x4000);
ZEL_CONSTANT(uint32_t, kGFileFlagScaleLowQuality, 0x8000);   // the linear bit wins
// What the handle keeps: the halving bits are spent at open time.
ZEL_CONSTANT(uint32_t, kGFileFlagsKept,
             kGFileFlagPaletteModeMask | kGFileFlagKeepAlpha | kGFileFlagDeinterlaceEven | kGFileFlagDeinterlaceOdd |
                 kGFileFlagDeinterlaceBlend | kGFileFlagScaleLinear | kGFileFlagScaleLowQuality);

// Message kinds of GFileCallback.
ZEL_CONSTANT(int32_t, kGFileMessageProgress, 0);   // a nonzero low byte of the answer cancels
ZEL_CONSTANT(int32_t, kGFileMessageFirstLine, 1);  // the first progress line of a series
ZEL_CONSTANT(int32_t, kGFileMessageError, 2);
ZEL_CONSTANT(int32_t, kGFileMessageStopped, 3);  // no text: the user declined to overwrite an output
// The work goes on, but the tool should know; for instance a reader that
// crashed on a damaged file (once in the process), "Error reading Vexo
// file." (once per handle: a Vexo file cut short or with damaged frames,
// whose later frames repeat the last one read and whose sound ends early
// or has gaps), an AVI input of 2 GB or more.
ZEL_CONSTANT(int32_t, kGFileMessageWarning, 4);

#ifdef __cplusplus
// The same as the C++ code of the tree names them: GFileFlags::KeepAlpha,
// GFileMessage::Error.
namespace GFileFlags {
constexpr uint32_t PaletteModeMask = kGFileFlagPaletteModeMask;
constexpr uint32_t KeepAlpha = kGFileFlagKeepAlpha;
constexpr uint32_t HalveHeight = kGFileFlagHalveHeight;
constexpr uint32_t HalveWidth = kGFileFlagHalveWidth;
constexpr uint32_t DeinterlaceEven = kGFileFlagDeinterlaceEven;
constexpr uint32_t DeinterlaceOdd = kGFileFlagDeinterlaceOdd;
constexpr uint32_t DeinterlaceBlend = kGFileFlagDeinterlaceBlend;
constexpr uint32_t ScaleLinear = kGFileFlagScaleLinear;
constexpr uint32_t ScaleLowQuality = kGFileFlagScaleLowQuality;
constexpr uint32_t Kept = kGFileFlagsKept;
}  // namespace GFileFlags
namespace GFileMessage {
constexpr int32_t Progress = kGFileMessageProgress;
constexpr int32_t FirstLine = kGFileMessageFirstLine;
constexpr int32_t Error = kGFileMessageError;
constexpr int32_t Stopped = kGFileMessageStopped;
constexpr int32_t Warning = kGFileMessageWarning;
}  // namespace GFileMessage
#endif

// The caller's message routine, shared by every open and create of the
// framework; null means no messages and no cancelling.
typedef int32_t(ZEL_STDCALL* GFileCallback)(const char* text, int32_t kind);

ZEL_CONSTANT(uint32_t, kGFileNameBytes, 128);
ZEL_CONSTANT(uint32_t, kGFileKindTextBytes, 128);

struct GFileHandle {
  // ------------------------------------------------------------ public
  char name[kGFileNameBytes];          // the name that opened, with the extension the probe added
  char kindText[kGFileKindTextBytes];
  uint32_t trueColour;                 // 1 when the palette mode is 0
  uint32_t keepAlpha;                  // 1 when kGFileFlagKeepAlpha was given
  uint32_t kind;                       // GFileKind
  uint32_t outputWidth, outputHeight;  // every delivered frame: the crop size
  uint32_t sourceWidth, sourceHeight;
  uint32_t hasSound, hasAlpha;
  uint32_t flags;                      // the kept flags (kGFileFlagsKept)
  int32_t framePeriod;                 // minus the output period in 10-microsecond units
  uint32_t outRateNum, outRateDen;
  uint32_t playRateNum, playRateDen;   // the rate the source's frames are taken at
  uint32_t sourceRateNum, sourceRateDen;
  uint32_t frameCount;                 // frames of the chosen range
  uint32_t framesRead;                 // source frames read so far in the range
  uint32_t outputFrameCount;           // frames delivered at the output rate, at least 1
  uint32_t outputFramesDone;
  uint32_t scaledWidth, scaledHeight;  // after scaling and halving, before the crop
  int32_t scaleWidthAsked, scaleHeightAsked;
  Resampler* firstStage;
  Resampler* secondStage;
  uint32_t scalingType;                // 0 cubic, 1 linear, 2 low quality
  uint32_t* workFrames[2];             // 32-bit, scaled size, made on first use
  uint8_t* currentRows;                // the first row of the frame in flight
  uint32_t frameDepth;                 // bits after scaling: 32 when the size changed
  // Bits per pixel of the frame the last GFileGet converted, not of the
  // output: 0 before the first GFileGet, then the source's as read (8 for
  // FLC, Plenker, RAWB and 8-bit stills, 24 for 24-bit AVI, BMP or PNG, 32
  // for Vexo), 32 once scaling or a filter ran, 24 after the dither. The
  // output is 32 bits a pixel when trueColour is 1, else 8.
  uint32_t currentDepth;
  uint32_t sourceDepth;                // 8, 16, 24 or 32 as read
  // The frame each GFileGet leaves, outputWidth x outputHeight, rows from
  // the top down, outputPitch bytes apart (the block holds outputHeight
  // rounded up to 4 rows). True colour: 32-bit pixels 0xAARRGGBB, so blue,
  // green, red, alpha in memory, the alpha byte 0 unless keepAlpha is set
  // (hasAlpha tells whether the input has any). 8-bit output: indices into
  // outputPalette.
  // Null until the first GFileGet makes it; the handle frees it at
  // GFileClose with the library's own allocator, so a tool does not place
  // a buffer of its own here.
  uint8_t* outputBuffer;
  // Before the first GFileGet (outputWidth + 3) & ~3 in pixels; from the
  // first GFileGet on, bytes (4 times that for true colour).
  int32_t outputPitch;
  uint32_t frameBytes;                 // bytes of the current frame in the input
  uint32_t reserved0;                  // keeps the file size on an 8-byte boundary
  uint64_t fileSize;
  uint32_t totalFrames;                // the source's frames before the range
  uint8_t outputPalette[768];          // RGB triplets

  // ------------------------------------------------------------ private
  GFileInternals* internals;           // the framework's own state
};

#if defined(_WIN32) && !defined(_WIN64)
// The public part as the tools outside read it on 32-bit Windows.
ZEL_STATIC_ASSERT(offsetof(GFileHandle, kindText) == 128);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, trueColour) == 256);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, keepAlpha) == 260);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, kind) == 264);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, outputWidth) == 268);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, outputHeight) == 272);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, sourceWidth) == 276);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, sourceHeight) == 280);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, hasSound) == 284);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, hasAlpha) == 288);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, flags) == 292);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, framePeriod) == 296);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, outRateNum) == 300);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, outRateDen) == 304);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, playRateNum) == 308);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, playRateDen) == 312);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, sourceRateNum) == 316);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, sourceRateDen) == 320);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, frameCount) == 324);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, framesRead) == 328);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, outputFrameCount) == 332);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, outputFramesDone) == 336);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, scaledWidth) == 340);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, scaledHeight) == 344);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, scaleWidthAsked) == 348);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, scaleHeightAsked) == 352);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, firstStage) == 356);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, secondStage) == 360);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, scalingType) == 364);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, workFrames) == 368);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, currentRows) == 376);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, frameDepth) == 380);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, currentDepth) == 384);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, sourceDepth) == 388);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, outputBuffer) == 392);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, outputPitch) == 396);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, frameBytes) == 400);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, fileSize) == 408);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, totalFrames) == 416);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, outputPalette) == 420);
ZEL_STATIC_ASSERT(offsetof(GFileHandle, internals) == 1188);
#endif

#ifdef __cplusplus
extern "C" {
#endif
// Opens any picture, video or sound input. Zero means: as the input for
// rates, scale and crop size; frame 1 for the first frame; the input's end
// for the last. A null prefix means "Processing". Null on failure, after
// the reason went to the callback.
GFileHandle* ZEL_STDCALL GFileOpen(const char* name, uint32_t flags, uint32_t playRateNum, uint32_t playRateDen,
                                   uint32_t outRateNum, uint32_t outRateDen, int32_t scaleWidth,
                                   int32_t scaleHeight, int32_t cropX, int32_t cropY, uint32_t cropWidth,
                                   uint32_t cropHeight, uint32_t firstFrame, uint32_t lastFrame,
                                   uint32_t palettePeriod, int32_t firstEntry, uint32_t entryCount,
                                   uint32_t rotatedEntries, int32_t systemColours, int32_t halftone,
                                   const char* paletteFile, const char* messagePrefix, GFileCallback callback);
void ZEL_STDCALL GFileClose(GFileHandle* h);
// Prepares the still-image kit once per process: the kit's answer the
// first time, 1 afterwards.
int32_t ZEL_STDCALL ZELVICInit(void);
// AVIFileInit once per process (nothing where there is no Video for Windows).
void ZEL_STDCALL ZELAVIInit(void);

// Leaves the next output frame in the output buffer (and, for 8-bit
// output, its palette in the output palette). False when the callback
// cancelled or the palette source can't be opened; true otherwise, also
// past the end of the input (the last frame is delivered again) and after
// a Vexo frame that cannot be read (the frame before again, with a
// warning). The gamma travels as its 32-bit pattern.
// The filters, in the order they run; the values that leave the picture as
// it is are, in the order of the arguments, 0, 0, 0, 100, 1.0 and 0:
//   smooth: blur, bits 0-15 across and 16-31 down, in 1/256 of a percent of
//     the size (25600 = 100 %); a scaling that changes the size as much
//     already blurs enough and drops it. 0: none.
//   gamma: each channel c becomes 255 x (c / 255) to the power gamma; from
//     0.9999 to 1.0001: none.
//   blackClamp: a pixel none of whose channels is above it turns black. 0: none.
//   contrast: 0 to 128 (more counts as 128): channels at or below it become
//     0, those at or above 255 minus it 255, the rest spread between. 0: none.
//   brightness: a percentage of each channel, limited to 255. 100: none
//     (0 makes the picture black).
//   denoise: nonzero takes the 3x3 median of each channel. 0: none.
int32_t ZEL_STDCALL GFileGet(GFileHandle* h, int32_t denoise, int32_t smooth, uint32_t contrast, int32_t brightness,
                             float gamma, uint32_t blackClamp);
// Back to the first frame of the range; returns the first palette entry as asked.
int32_t ZEL_STDCALL GFileReset(GFileHandle* h);
// Takes the input switches out of the line; a null pointer leaves its
// switch in the line.
void ZEL_STDCALL GFileCommandLine(char* commandLine, uint32_t* flags, int32_t* playRateNum, int32_t* playRateDen,
                                  int32_t* outRateNum, int32_t* outRateDen, int32_t* denoise, int32_t* smooth,
                                  int32_t* contrast, int32_t* brightness, float* gamma, int32_t* blackClamp,
                                  int32_t* scaleWidth, int32_t* scaleHeight, int32_t* cropX, int32_t* cropY,
                                  int32_t* cropWidth, int32_t* cropHeight, int32_t* firstFrame, int32_t* lastFrame,
                                  uint32_t* palettePeriod, uint32_t* firstEntry, uint32_t* entryCount,
                                  int32_t* rotatedEntries, int32_t* systemColours, int32_t* halftone,
                                  char* paletteFile);

// Analyses the frames of one palette period of the source into a histogram
// and quantises it into the source's palette range of palette, weighted by
// the pixels of the previous output frame (null: none). Returns the frames
// analysed, 0x10000 when the source's end was reached, 0 when cancelled.
uint32_t ZEL_STDCALL GFileBestPalette(GFileHandle* source, uint8_t* palette, const uint8_t* previousFrame,
                                      int32_t width, int32_t height, int32_t pitch, int32_t leftOffset,
                                      int32_t topOffset, int32_t rightPad, int32_t bottomPad, int32_t denoise,
                                      int32_t smooth, uint32_t contrast, int32_t brightness, float gamma,
                                      uint32_t blackClamp);
#ifdef __cplusplus
}
#endif

// What GFileBestPalette answers when the source's end was reached.
ZEL_CONSTANT(uint32_t, kBestPaletteEnd, 0x10000);
