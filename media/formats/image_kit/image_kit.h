// The still-image kit: in-memory images in the Windows DIB layout (the
// records: include/zelutil/image_kit_records.h) and the readers and writers
// of the BMP, PCX, TGA, GIF, TIFF, JPEG and PNG files that the media
// framework opens and writes. zelutil.dll exports these calls in the
// standard calling convention under the same names (include/zelutil/
// image_kit.h, defined in zelutil/win32/zelutil_dll.cpp).
//
// Images are stored bottom-up: `pixels` is the first byte of the image's
// bottom row and each row above it follows at +pitch bytes, so the top row
// is the last row in memory (the framework walks it with a negative pitch).
// Rows are padded to 4 bytes. 8-bit images index a 256-entry colour table
// of blue, green, red and a spare byte; 24-bit images hold blue, green, red.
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

#include <cstddef>
#include <cstdint>
#include <vector>

#include "include/zelutil/image_kit_records.h"

// Makes an image of width x height at bits 8 or 24 (zeroed pixels; an 8-bit
// image gets the grey ramp, 256 colours and kImageFlagGrey); the work
// rectangle is the whole image. desc is emptied first on failure too.
int allocimage(ImageDescriptor* desc, int32_t width, int32_t height, int32_t bits);
// Releases the image's block and empties desc; an empty desc is left alone.
void freeimage(ImageDescriptor* desc);

// Width, height and bits of an image made by allocimage.
inline uint32_t ImageWidth(const ImageDescriptor* d) { return d->header ? uint32_t(d->header->width) : 0; }
inline uint32_t ImageHeight(const ImageDescriptor* d) { return d->header ? uint32_t(d->header->height) : 0; }
inline uint32_t ImageBits(const ImageDescriptor* d) { return d->header ? d->header->bitCount : 0; }
// Row y counted from the top.
inline uint8_t* ImageRowFromTop(const ImageDescriptor* d, uint32_t y) {
  return d->pixels + size_t(ImageHeight(d) - 1 - y) * d->pitch;
}

// Prepares the kit once per process; returns 1 (the kit is ready). Calling
// it again is harmless. The other calls work without it.
int ImageKitInit();

// ---------------------------------------------------------------- formats
enum class ImageFormat { Bmp, Pcx, Tga, Gif, Tiff, Jpeg, Png };

// Information calls: read the header only (GIF: walks the blocks to count
// images; JPEG: walks every marker and decodes the Huffman codes of its
// scans, refusing a picture whose scans are corrupt or end early).
int ImageBmpInfo(const char* name, ImageFileInfo* info);
int ImagePcxInfo(const char* name, ImageFileInfo* info);
int ImageTgaInfo(const char* name, ImageFileInfo* info);
int ImageGifInfo(const char* name, ImageFileInfo* info);
int ImageTiffInfo(const char* name, ImageFileInfo* info);
int ImageJpegInfo(const char* name, ImageFileInfo* info);
int ImagePngInfo(const char* name, ImageFileInfo* info);

// Loaders: 8-bit images get the file's palette (colourCount set, flags
// cleared, or kImageFlagGrey for grey files); 24-bit images get BGR.
// GIF loads its first image; TIFF its first directory.
using ImageLoadRoutine = int (*)(const char* name, ImageDescriptor* image);
int ImageBmpLoad(const char* name, ImageDescriptor* image);
int ImagePcxLoad(const char* name, ImageDescriptor* image);
int ImageTgaLoad(const char* name, ImageDescriptor* image);
int ImageGifLoad(const char* name, ImageDescriptor* image);
int ImageTiffLoad(const char* name, ImageDescriptor* image);
int ImageJpegLoad(const char* name, ImageDescriptor* image);
int ImagePngLoad(const char* name, ImageDescriptor* image);

// Alpha loaders: the colour into a 24-bit image, the alpha into an 8-bit
// image of the same layout (its table the grey ramp). TGA: 24 bits with 8
// attribute bits; TIFF: RGB with a fourth sample, grey with a second one.
// A file without alpha gives an opaque plane (255).
using ImageAlphaLoadRoutine = int (*)(const char* name, ImageDescriptor* image, ImageDescriptor* alpha);
int ImageTgaLoadWithAlpha(const char* name, ImageDescriptor* image, ImageDescriptor* alpha);
int ImageTiffLoadWithAlpha(const char* name, ImageDescriptor* image, ImageDescriptor* alpha);

// Writers: write the work rectangle of an 8-bit palettised or 24-bit image.
// A file that cannot be finished is removed. Options:
//   BMP:  0 uncompressed, 1 RLE8 (8-bit images; 24-bit ones stay uncompressed)
//   TGA:  0 uncompressed, 1 run-length coded
//   TIFF: 0 uncompressed, 1 PackBits
//   PNG:  0 zlib's default level, 1..9 that level
//   JPEG: quality 1..100, always three components (8-bit images are
//         written through their palette)
//   PCX and GIF take no option; GIF needs an 8-bit image.
int ImageBmpSave(const char* name, const ImageDescriptor* image, int option);
int ImagePcxSave(const char* name, const ImageDescriptor* image);
int ImageTgaSave(const char* name, const ImageDescriptor* image, int option);
int ImageGifSave(const char* name, const ImageDescriptor* image);
int ImageTiffSave(const char* name, const ImageDescriptor* image, int option);
int ImageJpegSave(const char* name, const ImageDescriptor* image, int quality);
int ImagePngSave(const char* name, const ImageDescriptor* image, int option);

// The same calls on bytes in memory (the file calls read the whole file
// and use these). alpha may be null; it is used by TGA and TIFF only.
int ImageKitInfoMemory(ImageFormat format, const uint8_t* data, size_t size, ImageFileInfo* info);
int ImageKitLoadMemory(ImageFormat format, const uint8_t* data, size_t size, ImageDescriptor* image,
                       ImageDescriptor* alpha);
// Encodes into out (replaced). option as for the file writers (JPEG: quality).
int ImageKitEncodeMemory(ImageFormat format, const ImageDescriptor* image, int option,
                         std::vector<uint8_t>* out);
