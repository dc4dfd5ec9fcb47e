// zelutil: the still-image kit. In-memory images in the Windows DIB layout
// and the readers and writers of the BMP, PCX, TGA, GIF, TIFF, JPEG and PNG
// files that the media framework opens and writes, and the colour
// conversions between the kit's two depths.
//
// Images are stored bottom-up: `pixels` is the first byte of the image's
// bottom row and each row above it follows at +pitch bytes, so the top row
// is the last row in memory. Rows are padded to 4 bytes. 8-bit images index
// a 256-entry colour table of blue, green, red and a spare byte; 24-bit
// images hold blue, green, red.
//
// Loaders fill an image the caller allocated beforehand (`allocimage`): the
// source's top-left pixel lands at the work rectangle's top-left corner and
// whatever does not fit the work rectangle is dropped; columns and rows of
// the image beyond the source stay as they were. The image's depth must be
// the depth the information call names in `loadBits` (8 or 24).
//
// Every call returns kImageOk (0) on success or a negative kImageErr* code;
// bad input (truncated, corrupt, oversized) gives an error, never a crash.
// The kit never allocates from a header size it has not checked against
// kImageMaxSide and, where the format allows, against the file's length.
#pragma once

#include <cstdint>

#include "../zel_api.h"

// ---------------------------------------------------------------- results
enum ImageResult : int {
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

// The largest side the kit accepts (the framework itself stops at 8192).
constexpr uint32_t kImageMaxSide = 16384;

// ---------------------------------------------------------------- images
// Laid out as the Windows BITMAPINFOHEADER (40 bytes), so the header and the
// colour table behind it can be handed to Windows calls unchanged.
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
static_assert(sizeof(ImageBitmapHeader) == 40, "BITMAPINFOHEADER layout");

struct ImagePaletteEntry {  // as the Windows RGBQUAD
  uint8_t blue;
  uint8_t green;
  uint8_t red;
  uint8_t reserved;
};
static_assert(sizeof(ImagePaletteEntry) == 4, "RGBQUAD layout");

// ImageDescriptor.flags
enum ImageFlags : uint32_t {
  kImageFlagGrey = 1u << 0,  // 8-bit image whose table is the grey ramp 0..255
};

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

extern "C" {
// Makes an image of width x height at bits 8 or 24 (zeroed pixels; an 8-bit
// image gets the grey ramp, 256 colours and kImageFlagGrey); the work
// rectangle is the whole image. desc is emptied first on failure too.
int ZEL_STDCALL allocimage(ImageDescriptor* desc, int32_t width, int32_t height, int32_t bits);
// Releases the image's block and empties desc; an empty desc is left alone.
void ZEL_STDCALL freeimage(ImageDescriptor* desc);

// Information calls: read the header only (GIF: walks the blocks to count
// images; JPEG: walks the markers up to the frame header).
int ZEL_STDCALL ImageBmpInfo(const char* name, ImageFileInfo* info);
int ZEL_STDCALL ImagePcxInfo(const char* name, ImageFileInfo* info);
int ZEL_STDCALL ImageTgaInfo(const char* name, ImageFileInfo* info);
int ZEL_STDCALL ImageGifInfo(const char* name, ImageFileInfo* info);
int ZEL_STDCALL ImageTiffInfo(const char* name, ImageFileInfo* info);
int ZEL_STDCALL ImageJpegInfo(const char* name, ImageFileInfo* info);
int ZEL_STDCALL ImagePngInfo(const char* name, ImageFileInfo* info);

// Loaders: 8-bit images get the file's palette (colourCount set, flags
// cleared, or kImageFlagGrey for grey files); 24-bit images get BGR.
// GIF loads its first image; TIFF its first directory.
int ZEL_STDCALL ImageBmpLoad(const char* name, ImageDescriptor* image);
int ZEL_STDCALL ImagePcxLoad(const char* name, ImageDescriptor* image);
int ZEL_STDCALL ImageTgaLoad(const char* name, ImageDescriptor* image);
int ZEL_STDCALL ImageGifLoad(const char* name, ImageDescriptor* image);
int ZEL_STDCALL ImageTiffLoad(const char* name, ImageDescriptor* image);
int ZEL_STDCALL ImageJpegLoad(const char* name, ImageDescriptor* image);
int ZEL_STDCALL ImagePngLoad(const char* name, ImageDescriptor* image);

// Alpha loaders: the colour into a 24-bit image, the alpha into an 8-bit
// image of the same layout (its table the grey ramp). TGA: 24 bits with 8
// attribute bits; TIFF: RGB with a fourth sample, grey with a second one.
// A file without alpha gives an opaque plane (255).
int ZEL_STDCALL ImageTgaLoadWithAlpha(const char* name, ImageDescriptor* image, ImageDescriptor* alpha);
int ZEL_STDCALL ImageTiffLoadWithAlpha(const char* name, ImageDescriptor* image, ImageDescriptor* alpha);

// Writers: write the work rectangle of an 8-bit palettised or 24-bit image.
// A file that cannot be finished is removed. Options:
//   BMP:  0 uncompressed, 1 RLE8 (8-bit images; 24-bit ones stay uncompressed)
//   TGA:  0 uncompressed, 1 run-length coded
//   TIFF: 0 uncompressed, 1 PackBits
//   PNG:  0 zlib's default level, 1..9 that level
//   JPEG: quality 1..100, always three components (8-bit images are
//         written through their palette)
//   PCX and GIF take no option; GIF needs an 8-bit image.
int ZEL_STDCALL ImageBmpSave(const char* name, const ImageDescriptor* image, int option);
int ZEL_STDCALL ImagePcxSave(const char* name, const ImageDescriptor* image);
int ZEL_STDCALL ImageTgaSave(const char* name, const ImageDescriptor* image, int option);
int ZEL_STDCALL ImageGifSave(const char* name, const ImageDescriptor* image);
int ZEL_STDCALL ImageTiffSave(const char* name, const ImageDescriptor* image, int option);
int ZEL_STDCALL ImageJpegSave(const char* name, const ImageDescriptor* image, int quality);
int ZEL_STDCALL ImagePngSave(const char* name, const ImageDescriptor* image, int option);

// ---------------------------------------------------------------- colours
// Both convert the source's work rectangle into the result's, from their
// top-left corners; what does not fit the result's work rectangle is
// dropped, and the rest of the result stays as it was.
//
// A 24-bit source into an 8-bit result with at most `colours` (1..256)
// colours made for the picture: every pixel gets the nearest of them, and
// the result's colour table the ones its pixels use (colourCount set, flags
// cleared).
int ZEL_STDCALL convertrgbtopal(int colours, const ImageDescriptor* source, ImageDescriptor* result);
// An 8-bit source through its colour table into a 24-bit result.
int ZEL_STDCALL convertpaltorgb(const ImageDescriptor* source, ImageDescriptor* result);
}
