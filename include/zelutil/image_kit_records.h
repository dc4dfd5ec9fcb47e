// zelutil: the records of the still-image kit. Images in the Windows DIB
// layout, stored bottom-up: `pixels` is the first byte of the image's bottom
// row and each row above it follows at +pitch bytes, so the top row is the
// last row in memory. Rows are padded to 4 bytes. 8-bit images index a
// 256-entry colour table of blue, green, red and a spare byte; 24-bit images
// hold blue, green, red. The kit's calls (image_kit.h) answer kImageOk (0)
// or a negative kImageErr* code.
#pragma once

#include <stdint.h>

#include "../zel_api.h"

// ---------------------------------------------------------------- results
enum ImageResult ZEL_ENUM_TYPE(int) {
  kImageOk = 0,
  kImageErrOpen = -1,       // the file cannot be opened or created
  kImageErrRead = -2,       // truncated file or read failure
  kImageErrWrite = -3,      // a write fell short
  kImageErrMemory = -4,     // no memory
  kImageErrFormat = -5,     // not this format, or a corrupt header or body
  kImageErrUnsupported = -6,// a valid file of a variant the kit does not read
  kImageErrBits = -7,       // the image's depth does not suit the call
  kImageErrTooLarge = -8,   // a side above kImageMaxSide
  kImageErrArgument = -9,   // null image, empty work rectangle, bad option
};
typedef enum ImageResult ImageResult;

// The largest side the kit accepts (the framework itself stops at 8192).
ZEL_CONSTANT(uint32_t, kImageMaxSide, 16384);

// ---------------------------------------------------------------- images
// Laid out as the Windows BITMAPINFOHEADER (40 bytes), so the header and the
// colour table behind it can be handed to Windows calls unchanged.
typedef struct ImageBitmapHeader ImageBitmapHeader;
struct ImageBitmapHeader {
  uint32_t size;           // 40
  int32_t width;
  int32_t height;          // positive: bottom-up
  uint16_t planes;         // 1
  uint16_t bitCount;       // 8 or 24
  uint32_t compression;    // 0
  uint32_t sizeImage;      // height x pitch
  int32_t xPelsPerMeter;
  int32_t yPelsPerMeter;
  uint32_t clrUsed;        // colours in the table (8-bit images)
  uint32_t clrImportant;
};
ZEL_STATIC_ASSERT(sizeof(ImageBitmapHeader) == 40);  // BITMAPINFOHEADER layout

typedef struct ImagePaletteEntry ImagePaletteEntry;
struct ImagePaletteEntry {  // as the Windows RGBQUAD
  uint8_t blue;
  uint8_t green;
  uint8_t red;
  uint8_t reserved;
};
ZEL_STATIC_ASSERT(sizeof(ImagePaletteEntry) == 4);  // RGBQUAD layout

// ImageDescriptor.flags
enum ImageFlags ZEL_ENUM_TYPE(uint32_t) {
  kImageFlagGrey = 1u << 0,  // 8-bit image whose table is the grey ramp 0..255
};
typedef enum ImageFlags ImageFlags;

typedef struct ImageDescriptor ImageDescriptor;
struct ImageDescriptor {
  uint8_t* pixels;             // the bottom row (first in memory); null when empty
  // Work rectangle, inclusive, in top-down coordinates (row 0 is the top):
  // loaders fill and writers write only this part.
  uint32_t workLeft, workTop, workRight, workBottom;
  uint32_t pitch;              // bytes from one row to the next, a multiple of 4
  ImagePaletteEntry* palette;  // 256 entries right behind the header; 8-bit images
  uint32_t colourCount;        // colours of the table in use (8-bit: 1..256; 24-bit: 0)
  uint32_t flags;              // ImageFlags
  ImageBitmapHeader* header;   // header, colour table and pixels are one block
};

// What an information call reports. Fields that a format lacks stay 0.
typedef struct ImageFileInfo ImageFileInfo;
struct ImageFileInfo {
  uint32_t width;
  uint32_t height;
  uint32_t bitsPerPixel;     // as stored: 1, 4, 8, 15, 16, 24, 32 (TIFF: bits x samples)
  uint32_t loadBits;         // depth the loaders deliver: 8 (palettised/grey) or 24 (BGR)
  uint32_t colourCount;      // entries of the file's palette (8-bit loads)
  uint32_t compression;      // the format's own compression code
  uint32_t tgaAttributeBits; // TGA: alpha bits per pixel (descriptor bits 0-3)
  uint32_t tiffBitsPerSample;
  uint32_t tiffSamplesPerPixel;
  uint32_t tiffPhotometric;  // 0 white-is-zero, 1 black-is-zero, 2 RGB, 3 palette
  uint32_t jpegComponents;
  uint32_t jpegHasFrame;     // 1 when a start-of-frame marker was found
  uint32_t gifImageCount;    // images (frames) in the GIF file
  uint32_t hasAlpha;         // 1 when the format's alpha loader has a plane to give
};
