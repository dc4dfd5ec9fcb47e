// zelutil.dll: the exported form of the still-image kit's calls.
#include <cstdint>

#include "media/formats/image_kit/image_kit.h"
#include "media/formats/image_kit/image_kit_convert.h"
#include "platform/zel_platform.h"

// The still-image kit's calls under their own names in the standard calling
// convention of the exports, as include/zelutil/image_kit.h declares them.
// extern "C" in a namespace of their own: the same names with C linkage,
// beside the kit's C++ functions they call (this unit cannot see the public
// declarations, which name the same routines at namespace scope).
namespace kit_exports {
extern "C" {
// The leading :: selects the kit's C++ function. Without it the name would find this wrapper
// first, and the call would recurse without end. The status passes through unchanged, so clients
// compare it with kImageOk as the library's own code does.
int ZEL_STDCALL allocimage(ImageDescriptor* desc, int32_t width, int32_t height, int32_t bits) {
  return ::allocimage(desc, width, height, bits);
}
// The counterpart of allocimage. It returns nothing, so a client gets no status from it.
void ZEL_STDCALL freeimage(ImageDescriptor* desc) { ::freeimage(desc); }
// The client picks the format by picking the function: no wrapper looks at the file name's
// extension. An Info call takes no ImageDescriptor, so a file can be asked about before any image
// exists.
int ZEL_STDCALL ImageBmpInfo(const char* name, ImageFileInfo* info) { return ::ImageBmpInfo(name, info); }
int ZEL_STDCALL ImagePcxInfo(const char* name, ImageFileInfo* info) { return ::ImagePcxInfo(name, info); }
int ZEL_STDCALL ImageTgaInfo(const char* name, ImageFileInfo* info) { return ::ImageTgaInfo(name, info); }
int ZEL_STDCALL ImageGifInfo(const char* name, ImageFileInfo* info) { return ::ImageGifInfo(name, info); }
int ZEL_STDCALL ImageTiffInfo(const char* name, ImageFileInfo* info) { return ::ImageTiffInfo(name, info); }
int ZEL_STDCALL ImageJpegInfo(const char* name, ImageFileInfo* info) { return ::ImageJpegInfo(name, info); }
int ZEL_STDCALL ImagePngInfo(const char* name, ImageFileInfo* info) { return ::ImagePngInfo(name, info); }
// Loading writes through the descriptor, so it is not const here, unlike in the Save calls.
int ZEL_STDCALL ImageBmpLoad(const char* name, ImageDescriptor* image) { return ::ImageBmpLoad(name, image); }
int ZEL_STDCALL ImagePcxLoad(const char* name, ImageDescriptor* image) { return ::ImagePcxLoad(name, image); }
int ZEL_STDCALL ImageTgaLoad(const char* name, ImageDescriptor* image) { return ::ImageTgaLoad(name, image); }
int ZEL_STDCALL ImageGifLoad(const char* name, ImageDescriptor* image) { return ::ImageGifLoad(name, image); }
int ZEL_STDCALL ImageTiffLoad(const char* name, ImageDescriptor* image) { return ::ImageTiffLoad(name, image); }
int ZEL_STDCALL ImageJpegLoad(const char* name, ImageDescriptor* image) { return ::ImageJpegLoad(name, image); }
int ZEL_STDCALL ImagePngLoad(const char* name, ImageDescriptor* image) { return ::ImagePngLoad(name, image); }
// The picture comes first and the alpha second. Both have the same type, so the compiler does not
// notice when they are exchanged.
int ZEL_STDCALL ImageTgaLoadWithAlpha(const char* name, ImageDescriptor* image, ImageDescriptor* alpha) {
  return ::ImageTgaLoadWithAlpha(name, image, alpha);
}
int ZEL_STDCALL ImageTiffLoadWithAlpha(const char* name, ImageDescriptor* image, ImageDescriptor* alpha) {
  return ::ImageTiffLoadWithAlpha(name, image, alpha);
}
// The option is handed on as it is; the library's own still output passes 0 for BMP and PNG, and 1
// for TGA and TIFF.
int ZEL_STDCALL ImageBmpSave(const char* name, const ImageDescriptor* image, int option) {
  return ::ImageBmpSave(name, image, option);
}
int ZEL_STDCALL ImagePcxSave(const char* name, const ImageDescriptor* image) { return ::ImagePcxSave(name, image); }
int ZEL_STDCALL ImageTgaSave(const char* name, const ImageDescriptor* image, int option) {
  return ::ImageTgaSave(name, image, option);
}
int ZEL_STDCALL ImageGifSave(const char* name, const ImageDescriptor* image) { return ::ImageGifSave(name, image); }
int ZEL_STDCALL ImageTiffSave(const char* name, const ImageDescriptor* image, int option) {
  return ::ImageTiffSave(name, image, option);
}
// The third argument is a quality here, not an option as in the BMP, TGA, TIFF and PNG calls.
int ZEL_STDCALL ImageJpegSave(const char* name, const ImageDescriptor* image, int quality) {
  return ::ImageJpegSave(name, image, quality);
}
int ZEL_STDCALL ImagePngSave(const char* name, const ImageDescriptor* image, int option) {
  return ::ImagePngSave(name, image, option);
}
// The colour count comes before both descriptors. Source precedes result, and only the result can
// be written through its pointer.
int ZEL_STDCALL convertrgbtopal(int colours, const ImageDescriptor* source, ImageDescriptor* result) {
  return ::convertrgbtopal(colours, source, result);
}
int ZEL_STDCALL convertpaltorgb(const ImageDescriptor* source, ImageDescriptor* result) {
  return ::convertpaltorgb(source, result);
}
}  // extern "C"
}  // namespace kit_exports
