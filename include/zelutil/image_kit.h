// zelutil: the still-image kit's calls. In-memory images (the records:
// image_kit_records.h), the readers and writers of the BMP, PCX, TGA, GIF,
// TIFF, JPEG and PNG files that the media framework opens and writes, and
// the colour conversions between the kit's two depths.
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

#include <stdint.h>

#include "../zel_api.h"
#include "image_kit_records.h"

#ifdef __cplusplus
extern "C" {
#endif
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
#ifdef __cplusplus
}
#endif
