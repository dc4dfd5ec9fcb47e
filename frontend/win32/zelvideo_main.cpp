// zelvideo.exe: the front end. Its main window is the system Open dialog
// with the tool panel added; the program lives as long as that dialog.
#include <windows.h>

#include <commdlg.h>

#include <cstring>

#include "frontend/front_settings.h"
#include "frontend/win32/front_shell.h"
#include "update/build_settings.h"
#include "util/zel_text.h"

// Runs the front end as one modal Open dialog. WinMain first fills the shared gFront state
// (instance, wait cursor, program folder, command line, settings and selection buffer), then
// blocks in the dialog while the hook procedure declared here receives its messages. Settings are
// loaded through WinIniProfile before the dialog opens and stored through the same object once it
// has closed.
UINT_PTR CALLBACK MainBrowserHookProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);

namespace {

// Keeps the settings in win.ini: the profile calls without a file name work on that file, here
// within one section.
class WinIniProfile : public ProfileAccess {
 public:
  void ReadString(const char* key, const char* fallback, char* out, size_t size) override {
    GetProfileStringA(kToolsSection, key, fallback, out, static_cast<DWORD>(size));
  }
  int ReadInt(const char* key, int fallback) override {
    // The API returns an unsigned value, so the cast restores a negative fallback: -1 comes back
    // as 0xFFFFFFFF and becomes -1 again.
    return static_cast<int>(GetProfileIntA(kToolsSection, key, fallback));
  }
  void WriteString(const char* key, const char* value) override { WriteProfileStringA(kToolsSection, key, value); }
};

// Label and pattern pairs, each string ended by a zero. The literal's own terminator follows the
// last \0 and makes the double zero that ends the list, so keep both when adding a pair.
constexpr char kMainFilterList[] =
    "All media files (*.vxo;*.plk;*.wav;*.avi;*.mov;*.qt*;*.lst;*.flc;*.fli;*.bmp;*.gif;*.psd;*.tga;*.pcx;*.tif*;*."
    "sgi;*.png;*.pic*;*.jpg;*.jpeg;*.mp4;*.dv*;*.mpg;*.mpeg;*.wmv;*.wma;*.asf;*.mjpg;*.mjpeg;*.aiff;*.au;*.rla;*."
    "swf;*.mp3;*.raw)\0"
    "*.vxo;*.plk;*.wav;*.mp3;*.avi;*.mov;*.qt*;*.flc;*.fli;*.bmp;*.gif;*.psd;*.tga;*.pcx;*.tif*;*.lst;*.list;*.sgi;"
    "*.png;*.pic*;*.jpg;*.jpeg;*.mp4;*.dv*;*.mpg;*.mpeg;*.wmv;*.wma;*.asf;*.mjpg;*.mjpeg;*.aiff;*.au;*.rla;*.swf;*."
    "exe;*.scr;*.avs;*.zlst;*.raw;\0"
    "All graphics files (*.vxo;*.plk;*.avi;*.mov;*.qt*;*.lst;*.flc;*.fli;*.bmp;*.gif;*.psd;*.tga;*.pcx;*.tif*;*."
    "sgi;*.png;*.pic*;*.jpg;*.jpeg;*.mp4;*.dv*;*.mpg;*.mpeg;*.wmv;*.asf;*.mjpg;*.mjpeg;*.rla;*.swf)\0"
    "*.vxo;*.plk;*.avi;*.mov;*.qt*;*.flc;*.fli;*.bmp;*.gif;*.psd;*.tga;*.pcx;*.tif*;*.sgi;*.png;*.lst;*.list;*.pic*;"
    "*.jpg;*.jpeg;*.mp4;*.dv*;*.mpg;*.mpeg;*.wmv;*.asf;*.mjpg;*.mjpeg;*.rla;*.swf;*.exe;*.scr;\0"
    "All sound files (*.vxo;*.plk;*.wav;*.mp3;*.avi;*.mov;*.qt*;*.mpg;*.mpeg;*.wma;*.wmv;*.asf;*.mjpg;*.mjpeg;*."
    "aiff;*.au;*.lst;*.mp4;*.dv*;*.raw)\0"
    "*.vxo;*.plk;*.wav;*.mp3;*.avi;*.mov;*.qt*;*.mpg;*.mpeg;*.wma;*.wmv;*.asf;*.mjpg;*.mjpeg;*.aiff;*.au;*.lst;*."
    "list;*.mp4;*.dv*;*.raw;*.exe;*.scr\0"
    "Vexo files (*.vxo)\0*.vxo;*.exe;*.scr\0"
    "Plenker files (*.plk)\0*.plk;*.exe\0"
    "All files (*.*)\0*.*\0";

// The program's folder, ending in '\' (cut after the last '\' or ':').
void FindProgramFolder() {
  char path[MAX_PATH + 1] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, kFrontNameSize - 1);
  // A result that fills the given size means the path was cut, so it counts as a failure and
  // leaves the folder empty.
  if (n == 0 || n >= kFrontNameSize - 1) n = 0;
  path[n] = 0;
  size_t cut = 0;
  for (size_t i = 0; i < n; ++i) {
    if (path[i] == '\\' || path[i] == ':') cut = i + 1;
  }
  path[cut] = 0;
  strcpy(gFront.programFolder, path);
}

}  // namespace

const char* kFrontMainFilterList = kMainFilterList;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  gFront.instance = instance;
  gFront.waitCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
  FindProgramFolder();
  // Longer command lines are cut to the buffer; a cut name simply is not found.
  strncpy(gFront.commandLine, commandLine != nullptr ? commandLine : "", kFrontNameSize - 1);
  Trim(gFront.commandLine);

  WinIniProfile profile;
  // Must come before the dialog is set up, as settings.path becomes its initial folder.
  ReadFrontEndSettings(gFront.settings, profile);

  gFront.selection = static_cast<char*>(utilmalloc(kSelectionListSize));
  char* fileBuffer = static_cast<char*>(utilmalloc(kSelectionListSize));
  if (gFront.selection == nullptr || fileBuffer == nullptr) return 1;
  gFront.selection[0] = 0;
  // The dialog takes this buffer's text as the initial file name, so it must start empty.
  fileBuffer[0] = 0;

  OPENFILENAMEA ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hInstance = instance;
  ofn.lpstrFilter = kMainFilterList;
  // Filter indexes count from 1, so this selects the all-media pair.
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = fileBuffer;
  ofn.nMaxFile = kSelectionListSize;
  ofn.lpstrInitialDir = gFront.settings.path;
  ofn.lpstrTitle = "ZEL Video Tools";
  ofn.lpstrDefExt = "vxo";
  ofn.lpTemplateName = "ZELVID";
  ofn.lpfnHook = MainBrowserHookProc;
  ofn.Flags = 0xA81A64;
  // CDN_FILEOK is always refused, so this returns only when the window closes.
  GetOpenFileNameA(&ofn);

  WriteFrontEndSettings(gFront.settings, profile);
  utilfree(fileBuffer);
  utilfree(gFront.selection);
  gFront.selection = nullptr;
  return 0;
}
