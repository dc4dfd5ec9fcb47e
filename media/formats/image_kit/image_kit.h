// The still-image kit (its records and calls: include/zelutil/image_kit.h)
// as the framework uses it: image sizes and rows, the routine types of its
// loaders, and the same calls on bytes in memory.
//
// The framework walks the bottom-up rows with a negative pitch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "include/zelutil/image_kit.h"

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

// The loaders' and alpha loaders' routine types.
using ImageLoadRoutine = int(ZEL_STDCALL*)(const char* name, ImageDescriptor* image);
using ImageAlphaLoadRoutine = int(ZEL_STDCALL*)(const char* name, ImageDescriptor* image, ImageDescriptor* alpha);

// The same calls on bytes in memory (the file calls read the whole file
// and use these). alpha may be null; it is used by TGA and TIFF only.
int ImageKitInfoMemory(ImageFormat format, const uint8_t* data, size_t size, ImageFileInfo* info);
int ImageKitLoadMemory(ImageFormat format, const uint8_t* data, size_t size, ImageDescriptor* image,
                       ImageDescriptor* alpha);
// Encodes into out (replaced). option as for the file writers (JPEG: quality).
int ImageKitEncodeMemory(ImageFormat format, const ImageDescriptor* image, int option,
                         std::vector<uint8_t>* out);
