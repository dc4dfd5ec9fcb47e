// zelutil.dll: the utility library and media framework. The exports are
// listed in zelutil.def under their plain names; this unit pulls them into
// the link and gives the still-image kit's calls their exported form.
#include <windows.h>

#include "base/platform_features.h"
#include "media/formats/flic/flic.h"
#include "media/formats/image_kit/image_kit.h"
#include "media/formats/image_kit/image_kit_convert.h"
#include "media/formats/quicktime/qtfile.h"
#include "media/input/gfile.h"
#include "media/input/gfile_fetch.h"
#include "media/output/ogfile.h"
#include "media/pixels/palette.h"
#include "media/sound/csfile.h"
#include "media/sound/sfile.h"
#include "util/win32/dialog_shell.h"
#include "util/win32/status_window.h"
#include "util/zelutil.h"

// Accepts every notification without doing any work. Returning FALSE on process attach would make
// the load of the DLL fail. Windows calls this while holding the loader lock, where loading other
// libraries or waiting for threads can deadlock, so set-up belongs in exported calls such as
// ZELVICInit. C linkage lets the runtime's start-up code find the function by its name.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

// The still-image kit's calls under their own names in the standard calling
// convention of the exports. extern "C" in a namespace of their own: the
// same names with C linkage, beside the kit's C++ functions they call.
namespace kit_exports {
extern "C" {
// In a 32-bit build the standard calling convention makes the called function remove its
// arguments, here four of 4 bytes, 16 in all. A client that declares another count or convention
// would return with a wrong stack pointer. The kit's own function must keep its C++ linkage: two
// functions of one name with C linkage are the same function even in different namespaces, so this
// one would then call itself.
int ZEL_STDCALL allocimage(ImageDescriptor* desc, int32_t width, int32_t height, int32_t bits) {
  return ::allocimage(desc, width, height, bits);
}
// Lets clients release an image through the library that allocated it, instead of through their
// own runtime's heap. The table at the end takes this wrapper's address with its namespace; the
// bare name there would mean the kit's C++ function, and the exported form would not be
// referenced.
void ZEL_STDCALL freeimage(ImageDescriptor* desc) { ::freeimage(desc); }
// The seven Info wrappers have one signature, so a client can keep them in a table of function
// pointers indexed by format. Changing the parameters of one breaks that use as well as direct
// calls.
int ZEL_STDCALL ImageBmpInfo(const char* name, ImageFileInfo* info) { return ::ImageBmpInfo(name, info); }
int ZEL_STDCALL ImagePcxInfo(const char* name, ImageFileInfo* info) { return ::ImagePcxInfo(name, info); }
int ZEL_STDCALL ImageTgaInfo(const char* name, ImageFileInfo* info) { return ::ImageTgaInfo(name, info); }
// C linkage leaves the parameter types out of the symbol, so a client built against an older
// declaration still links after a type changes here. Such a mismatch shows only when the call
// runs.
int ZEL_STDCALL ImageGifInfo(const char* name, ImageFileInfo* info) { return ::ImageGifInfo(name, info); }
int ZEL_STDCALL ImageTiffInfo(const char* name, ImageFileInfo* info) { return ::ImageTiffInfo(name, info); }
int ZEL_STDCALL ImageJpegInfo(const char* name, ImageFileInfo* info) { return ::ImageJpegInfo(name, info); }
// A new format needs the same steps as this one: a wrapper here, an entry in the table below, and
// its plain name in zelutil.def.
int ZEL_STDCALL ImagePngInfo(const char* name, ImageFileInfo* info) { return ::ImagePngInfo(name, info); }
// The file name is a narrow string and goes to the kit without conversion or expansion, so a
// relative name stays relative.
int ZEL_STDCALL ImageBmpLoad(const char* name, ImageDescriptor* image) { return ::ImageBmpLoad(name, image); }
int ZEL_STDCALL ImagePcxLoad(const char* name, ImageDescriptor* image) { return ::ImagePcxLoad(name, image); }
int ZEL_STDCALL ImageTgaLoad(const char* name, ImageDescriptor* image) { return ::ImageTgaLoad(name, image); }
// The status is the only result besides the descriptor; a client should test it before using the
// image.
int ZEL_STDCALL ImageGifLoad(const char* name, ImageDescriptor* image) { return ::ImageGifLoad(name, image); }
int ZEL_STDCALL ImageTiffLoad(const char* name, ImageDescriptor* image) { return ::ImageTiffLoad(name, image); }
int ZEL_STDCALL ImageJpegLoad(const char* name, ImageDescriptor* image) { return ::ImageJpegLoad(name, image); }
// PNG has no call with a separate alpha descriptor among these exports; only TGA and TIFF do.
int ZEL_STDCALL ImagePngLoad(const char* name, ImageDescriptor* image) { return ::ImagePngLoad(name, image); }
// Three pointers, 12 bytes of arguments in a 32-bit build against 8 for ImageTgaLoad. A function
// pointer of the plain Load type therefore must not be cast to hold this one.
int ZEL_STDCALL ImageTgaLoadWithAlpha(const char* name, ImageDescriptor* image, ImageDescriptor* alpha) {
  return ::ImageTgaLoadWithAlpha(name, image, alpha);
}
// Has the same signature as the TGA form, so one pointer type serves both. The alpha goes into a
// descriptor of its own, separate from the picture.
int ZEL_STDCALL ImageTiffLoadWithAlpha(const char* name, ImageDescriptor* image, ImageDescriptor* alpha) {
  return ::ImageTiffLoadWithAlpha(name, image, alpha);
}
// The descriptor is const, so a client can save one image in several formats in turn without
// loading or converting it again between the calls, as far as each format takes its depth.
int ZEL_STDCALL ImageBmpSave(const char* name, const ImageDescriptor* image, int option) {
  return ::ImageBmpSave(name, image, option);
}
// PCX and GIF take no option, so these two wrappers have two parameters where the other Save calls
// have three. In a 32-bit build that is 8 bytes of arguments against 12.
int ZEL_STDCALL ImagePcxSave(const char* name, const ImageDescriptor* image) { return ::ImagePcxSave(name, image); }
// The option's meaning belongs to the format: the same number passed to another Save call need not
// ask for the same thing.
int ZEL_STDCALL ImageTgaSave(const char* name, const ImageDescriptor* image, int option) {
  return ::ImageTgaSave(name, image, option);
}
int ZEL_STDCALL ImageGifSave(const char* name, const ImageDescriptor* image) { return ::ImageGifSave(name, image); }
// OGFileStillPut saves through the kit's function of this name and treats each result other than
// kImageOk as a failed write. Clients get the same status and can apply the same test.
int ZEL_STDCALL ImageTiffSave(const char* name, const ImageDescriptor* image, int option) {
  return ::ImageTiffSave(name, image, option);
}
// This has the same type as the Save calls with an option, so a shared function pointer fits, but
// its last value is a quality. A client that loops over formats must choose that value for each
// format.
int ZEL_STDCALL ImageJpegSave(const char* name, const ImageDescriptor* image, int quality) {
  return ::ImageJpegSave(name, image, quality);
}
// No range check is made on the option here; the value reaches the kit exactly as the client gave
// it.
int ZEL_STDCALL ImagePngSave(const char* name, const ImageDescriptor* image, int option) {
  return ::ImagePngSave(name, image, option);
}
// The two conversions differ in shape: this one starts with the number of colours, the one below
// has none. Source and result are separate arguments, and the source is const, so the conversion
// is not made through the source pointer.
int ZEL_STDCALL convertrgbtopal(int colours, const ImageDescriptor* source, ImageDescriptor* result) {
  return ::convertrgbtopal(colours, source, result);
}
// The palette travels inside the source descriptor, which is why no palette argument appears. An
// 8-bit image whose palette entries were never filled in has no colours to convert from.
int ZEL_STDCALL convertpaltorgb(const ImageDescriptor* source, ImageDescriptor* result) {
  return ::convertpaltorgb(source, result);
}
}  // extern "C"
}  // namespace kit_exports

// Referencing each export keeps its object file in the link.
__attribute__((used)) static const void* const kZelutilExports[] = {
    reinterpret_cast<const void*>(&StatusInit),
    reinterpret_cast<const void*>(&StatusOpen),
    reinterpret_cast<const void*>(&StatusSet),
    reinterpret_cast<const void*>(&StatusCheck),
    reinterpret_cast<const void*>(&StatusAsk),
    reinterpret_cast<const void*>(&StatusMessage),
    reinterpret_cast<const void*>(&StatusMessageTitle),
    reinterpret_cast<const void*>(&StatusDoCancel),
    reinterpret_cast<const void*>(&StatusGetHWND),
    reinterpret_cast<const void*>(&StatusClose),
    reinterpret_cast<const void*>(&ZELDialogInit),
    reinterpret_cast<const void*>(&ZELDialogSetFilter),
    reinterpret_cast<const void*>(&ZELDialogSetTimer),
    reinterpret_cast<const void*>(&ZELDialogAsk),
    reinterpret_cast<const void*>(&ZELDialogMessage),
    reinterpret_cast<const void*>(&ZELTimerRead),
    reinterpret_cast<const void*>(&VexoControlPlatformFeatures),
    reinterpret_cast<const void*>(&GetSwitch),
    reinterpret_cast<const void*>(&GetSwitchNum),
    reinterpret_cast<const void*>(&GetSwitchNumPtr),
    reinterpret_cast<const void*>(&GetSwitchStr),
    reinterpret_cast<const void*>(&GetSwitchFractional),
    reinterpret_cast<const void*>(&RemoveMinusSwitches),
    reinterpret_cast<const void*>(&atofr),
    reinterpret_cast<const void*>(&GCDNums),
    reinterpret_cast<const void*>(&MakeFrameRate),
    reinterpret_cast<const void*>(&U32toa),
    reinterpret_cast<const void*>(&atoU32),
    reinterpret_cast<const void*>(&CommaNum),
    reinterpret_cast<const void*>(&GetElapsedTime),
    reinterpret_cast<const void*>(&Trim),
    reinterpret_cast<const void*>(&TrimL),
    reinterpret_cast<const void*>(&TrimAscii),
    reinterpret_cast<const void*>(&RemoveQuotes),
    reinterpret_cast<const void*>(&GetAndRemoveFirst),
    reinterpret_cast<const void*>(&GetAndRemoveFirstQuoted),
    reinterpret_cast<const void*>(&findchar),
    reinterpret_cast<const void*>(&CompareNoCase),
    reinterpret_cast<const void*>(&AddBackslash),
    reinterpret_cast<const void*>(&HasExtension),
    reinterpret_cast<const void*>(&ExpandFileName),
    reinterpret_cast<const void*>(&IsDirectory),
    reinterpret_cast<const void*>(&GetFilePieces),
    reinterpret_cast<const void*>(&GetDrive),
    reinterpret_cast<const void*>(&GetTempName),
    reinterpret_cast<const void*>(&zelfilesize),
    reinterpret_cast<const void*>(&CheckForDup),
    reinterpret_cast<const void*>(&overwrite),
    reinterpret_cast<const void*>(&utilmalloc),
    reinterpret_cast<const void*>(&utilfree),
    reinterpret_cast<const void*>(&CopyData),
    reinterpret_cast<const void*>(&is_64bit),
    reinterpret_cast<const void*>(&ZELFileOpen),
    reinterpret_cast<const void*>(&ZELFileCreate),
    reinterpret_cast<const void*>(&ZELFileCreateWithRead),
    reinterpret_cast<const void*>(&ZELFileClose),
    reinterpret_cast<const void*>(&ZELFileWriteError),
    reinterpret_cast<const void*>(&ZELFileGetPos),
    reinterpret_cast<const void*>(&ZELFileSetPos),
    reinterpret_cast<const void*>(&ZELFileSize),
    reinterpret_cast<const void*>(&ZELFileAtEnd),
    reinterpret_cast<const void*>(&ZELFileIsInBuffer),
    reinterpret_cast<const void*>(&ZELFileBitPos),
    reinterpret_cast<const void*>(&ZELFileByteAlign),
    reinterpret_cast<const void*>(&ZELFileAlign),
    reinterpret_cast<const void*>(&ZELFileFlush),
    reinterpret_cast<const void*>(&ZELFileGetNB),
    reinterpret_cast<const void*>(&ZELFileGet),
    reinterpret_cast<const void*>(&ZELFileGet8),
    reinterpret_cast<const void*>(&ZELFileGet16),
    reinterpret_cast<const void*>(&ZELFileGet32),
    reinterpret_cast<const void*>(&ZELFilePutNB),
    reinterpret_cast<const void*>(&ZELFilePut),
    reinterpret_cast<const void*>(&ZELFilePut8),
    reinterpret_cast<const void*>(&ZELFilePut16),
    reinterpret_cast<const void*>(&ZELFilePut32),
    reinterpret_cast<const void*>(&ZELFileGetBits),
    reinterpret_cast<const void*>(&ZELFilePutBits),
    reinterpret_cast<const void*>(&ZELFileGetLine),
    reinterpret_cast<const void*>(&ZELFileGetName),
    reinterpret_cast<const void*>(&ZELFileGetTime),
    reinterpret_cast<const void*>(&ZELFileSetTime),
    reinterpret_cast<const void*>(&ZELFileErase),
    reinterpret_cast<const void*>(&ZELFileRename),
    reinterpret_cast<const void*>(&LogString),
    reinterpret_cast<const void*>(&HuffOpen),
    reinterpret_cast<const void*>(&HuffSetOutput),
    reinterpret_cast<const void*>(&HuffClose),
    reinterpret_cast<const void*>(&HuffInitStats),
    reinterpret_cast<const void*>(&HuffInitLasts),
    reinterpret_cast<const void*>(&HuffAddStat),
    reinterpret_cast<const void*>(&HuffStartEncode),
    reinterpret_cast<const void*>(&HuffEncode),
    reinterpret_cast<const void*>(&ZELFlicOpen),
    reinterpret_cast<const void*>(&ZELFlicGetNext),
    reinterpret_cast<const void*>(&ZELFlicGoto),
    reinterpret_cast<const void*>(&ZELFlicGetPalette),
    reinterpret_cast<const void*>(&ZELFlicGetName),
    reinterpret_cast<const void*>(&ZELFlicClose),
    reinterpret_cast<const void*>(&ZELOFlicCreate),
    reinterpret_cast<const void*>(&ZELOFlicPutNext),
    reinterpret_cast<const void*>(&ZELOFlicClose),
    reinterpret_cast<const void*>(&GFileOpen),
    reinterpret_cast<const void*>(&GFileClose),
    reinterpret_cast<const void*>(&GFileBestPalette),
    reinterpret_cast<const void*>(&GFileGet),
    reinterpret_cast<const void*>(&GFileReset),
    reinterpret_cast<const void*>(&GFileCommandLine),
    reinterpret_cast<const void*>(&ZELVICInit),
    reinterpret_cast<const void*>(&ZELAVIInit),
    reinterpret_cast<const void*>(&OGFileCreate),
    reinterpret_cast<const void*>(&OGFilePut),
    reinterpret_cast<const void*>(&OGFilePutSoundAmount),
    reinterpret_cast<const void*>(&OGFilePutSound),
    reinterpret_cast<const void*>(&OGFileClose),
    // the sound compressor
    reinterpret_cast<const void*>(&CSFileOpen),
    reinterpret_cast<const void*>(&CSFileSetOutput),
    reinterpret_cast<const void*>(&CSFilePut),
    reinterpret_cast<const void*>(&CSFileClose),
    reinterpret_cast<const void*>(&CSFileCommandline),
    reinterpret_cast<const void*>(&QTFileOpen),
    reinterpret_cast<const void*>(&QTFileGet),
    reinterpret_cast<const void*>(&QTFileGoto),
    reinterpret_cast<const void*>(&QTFileClose),
    reinterpret_cast<const void*>(&QTSFileOpen),
    reinterpret_cast<const void*>(&QTSFileGet),
    reinterpret_cast<const void*>(&QTSFileGoto),
    reinterpret_cast<const void*>(&QTSFileClose),
    reinterpret_cast<const void*>(&ZELQTShutdown),
    reinterpret_cast<const void*>(&SFileOpen),
    reinterpret_cast<const void*>(&SFileGet),
    reinterpret_cast<const void*>(&SFileReset),
    reinterpret_cast<const void*>(&SFileClose),
    reinterpret_cast<const void*>(&SFileCommandLine),
    // the still-image kit
    reinterpret_cast<const void*>(&kit_exports::allocimage),
    reinterpret_cast<const void*>(&kit_exports::freeimage),
    reinterpret_cast<const void*>(&kit_exports::ImageBmpInfo),
    reinterpret_cast<const void*>(&kit_exports::ImagePcxInfo),
    reinterpret_cast<const void*>(&kit_exports::ImageTgaInfo),
    reinterpret_cast<const void*>(&kit_exports::ImageGifInfo),
    reinterpret_cast<const void*>(&kit_exports::ImageTiffInfo),
    reinterpret_cast<const void*>(&kit_exports::ImageJpegInfo),
    reinterpret_cast<const void*>(&kit_exports::ImagePngInfo),
    reinterpret_cast<const void*>(&kit_exports::ImageBmpLoad),
    reinterpret_cast<const void*>(&kit_exports::ImagePcxLoad),
    reinterpret_cast<const void*>(&kit_exports::ImageTgaLoad),
    reinterpret_cast<const void*>(&kit_exports::ImageGifLoad),
    reinterpret_cast<const void*>(&kit_exports::ImageTiffLoad),
    reinterpret_cast<const void*>(&kit_exports::ImageJpegLoad),
    reinterpret_cast<const void*>(&kit_exports::ImagePngLoad),
    reinterpret_cast<const void*>(&kit_exports::ImageTgaLoadWithAlpha),
    reinterpret_cast<const void*>(&kit_exports::ImageTiffLoadWithAlpha),
    reinterpret_cast<const void*>(&kit_exports::ImageBmpSave),
    reinterpret_cast<const void*>(&kit_exports::ImagePcxSave),
    reinterpret_cast<const void*>(&kit_exports::ImageTgaSave),
    reinterpret_cast<const void*>(&kit_exports::ImageGifSave),
    reinterpret_cast<const void*>(&kit_exports::ImageTiffSave),
    reinterpret_cast<const void*>(&kit_exports::ImageJpegSave),
    reinterpret_cast<const void*>(&kit_exports::ImagePngSave),
    reinterpret_cast<const void*>(&kit_exports::convertrgbtopal),
    reinterpret_cast<const void*>(&kit_exports::convertpaltorgb),
};
