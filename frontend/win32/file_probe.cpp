// The probe of a chosen file (Vexo, Plenker, or a video inside a
// self-playing program), the single-file check and the file dialogs of the
// tools.
#include <windows.h>

#include <commdlg.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/selection_list.h"
#include "frontend/video_probe.h"
#include "frontend/win32/front_shell.h"

// Further results of ProbeVideoFile: the offset at which it read the video's first bytes, and the
// switches from an embedded record. Each call clears both first, so use them before the next
// probe.
uint32_t gProbeOffset = 0;
char gProbeSwitches[kFrontNameSize] = {};

namespace {

// The text of the player record kept in string 16 of a program's resources.
bool ReadEmbeddedRecord(const char* name, char* text, size_t size) {
  // Loaded as data, the program's resources can be read without running any of its code.
  HMODULE module = LoadLibraryExA(name, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (reinterpret_cast<uintptr_t>(module) < 32) return false;
  // String resources are stored in blocks of 16, and block n starts at string (n - 1) * 16. String
  // 16 is therefore the first of block 2; block 1, with strings 0 to 15, is the fallback.
  HRSRC block = FindResourceA(module, MAKEINTRESOURCEA(2), reinterpret_cast<LPCSTR>(RT_STRING));
  if (block == nullptr) block = FindResourceA(module, MAKEINTRESOURCEA(1), reinterpret_cast<LPCSTR>(RT_STRING));
  bool found = false;
  if (block != nullptr) {
    DWORD bytes = SizeofResource(module, block);
    HGLOBAL loaded = LoadResource(module, block);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data != nullptr) {
      // Bytes become 16-bit units, at most 1023: a block of 600 bytes gives 300 units, one of 2048
      // bytes or more gives 1023.
      size_t units = bytes < 2048 ? bytes / 2 : 1023;
      // The text has to be copied out before FreeLibrary, which takes the resource memory away.
      RecordTextFromStringUnits(static_cast<const uint16_t*>(data), units, text, size);
      found = true;
    }
  }
  FreeLibrary(module);
  return found;
}

// Path, '\' and the name, unless the name is a full path already.
bool ProbeName(const char* name, char* out, size_t size) {
  std::string full = name;
  const char* path = gFront.settings.path;
  if (!IsFullPath(name) && path[0] != 0) {
    full = std::string(path);
    if (!IsFolderMark(full.back())) full += '\\';
    full += name;
  }
  // A name that doesn't fit is refused, not cut, since a cut path could name another file.
  if (full.size() + 1 > size) return false;
  memcpy(out, full.c_str(), full.size() + 1);
  return true;
}

}  // namespace

// Looks at the first name of the list only. The four bytes at gProbeOffset decide the kind; a
// missing name, an unreadable file or fewer than four bytes there gives kProbeOther.
int ProbeVideoFile(const char* list, bool lookInsideExe) {
  gProbeOffset = 0;
  gProbeSwitches[0] = 0;
  char first[kFrontNameSize];
  NextSelectionName(list, first, sizeof first);
  char name[512];
  if (first[0] == 0 || !ProbeName(first, name, sizeof name)) return kProbeOther;
  if (lookInsideExe && (ExtensionIs(name, ".EXE") || ExtensionIs(name, ".SCR"))) {
    char record[1024];
    // Without a record the offset stays 0, and the program's own first four bytes are classified.
    if (ReadEmbeddedRecord(name, record, sizeof record)) {
      ParseEmbeddedRecord(record, &gProbeOffset, gProbeSwitches, sizeof gProbeSwitches);
    }
  }
  HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return kProbeOther;
  uint8_t magic[4] = {};
  DWORD got = 0;
  LARGE_INTEGER at;
  at.QuadPart = gProbeOffset;
  // ReadFile also succeeds when it meets the end of the file early, so the count is checked too.
  bool read = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, magic, 4, &got, nullptr) && got == 4;
  CloseHandle(file);
  if (!read) return kProbeOther;
  int kind = ClassifyVideoMagic(magic);
  if (kind == kProbeOldVexo) {
    ShowNotice("This Vexo file uses an old or beta Vexo file format - please re-Vexo the original video file.");
  }
  return kind;
}

// True when `first` holds the one selected name, or when the user agreed to a batch. `*batch` is
// written only on that agreement, so the caller sets it to false beforehand. A null `batch` skips
// the question, and several names are then refused.
bool CheckSelection(const char* selection, char* first, size_t firstSize, bool* batch) {
  const char* rest = NextSelectionName(selection, first, firstSize);
  if (rest != nullptr) {
    if (batch != nullptr) {
      int answer = MessageBoxA(ActivePopupOwner(),
                               "You have selected multiple files, do you want to batch process them one by one into "
                               "separate output files?",
                               "Batch process?", MB_ICONQUESTION | MB_YESNOCANCEL);
      if (answer == IDYES) {
        *batch = true;
        return true;
      }
      // Cancel ends quietly, while No goes on to the notice about a single file.
      if (answer == IDCANCEL) return false;
    }
    ShowNotice(
        "You must only highlight a single file. If you want to process all of the selected files into one output "
        "file, then create a list file first.");
    return false;
  }
  if (first[0] != 0) return true;
  ShowNotice("You haven't highlighted a file.");
  return false;
}

// The file dialogs can change the process's current folder, so each browse routine calls this
// straight after its dialog, chosen or not.
void RestorePathFolder() {
  if (gFront.settings.path[0] != 0) SetCurrentDirectoryA(gFront.settings.path);
}

bool BrowseInputFiles(DWORD filterIndex, char* out, size_t outSize, const char* title, HWND owner) {
  std::vector<char> buffer(8192, 0);
  OPENFILENAMEA ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.hInstance = gFront.instance;
  ofn.lpstrFilter = kFrontMainFilterList;
  // The top bit of filterIndex asks for multiple selection and the rest is the filter number:
  // 0x80000001 means filter 1 with several files allowed.
  ofn.nFilterIndex = filterIndex & 0x7FFFFFFF;
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  ofn.lpstrInitialDir = gFront.settings.path;
  ofn.lpstrTitle = title;
  ofn.lpstrDefExt = "vxo";
  ofn.Flags = 0xA81804 | ((filterIndex & 0x80000000u) != 0 ? OFN_ALLOWMULTISELECT : 0);
  BOOL chosen = GetOpenFileNameA(&ofn);
  RestorePathFolder();
  if (!chosen) return false;
  // Several files come back as the folder, a zero and then the names; one file comes back as a
  // plain path. For "C:\V\a.vxo" nFileOffset is 5 and character 4 is '\', whereas with several
  // files character 4 is the zero after "C:\V".
  if (ofn.nFileOffset > 0 && buffer[ofn.nFileOffset - 1] != 0) {
    MakeNameRelative(out, outSize, buffer.data(), gFront.settings.path);
    return out[0] != 0;
  }
  if (!SelectionFromMultiSelect(out, outSize, buffer.data(), gFront.settings.path)) {
    ShowNotice("The selected names do not fit in one command line. Please select fewer files.");
    return false;
  }
  return true;
}

// `name` supplies the proposal and receives the choice. The dialog edits a copy, so `name` is
// unchanged after a cancel.
bool BrowseOutputFile(char* name, int kind, const char* title, HWND owner) {
  char original[kFrontNameSize];
  strcpy(original, name);
  char file[kFrontNameSize];
  strcpy(file, name);
  if (!ChangeExtension(file, sizeof file, OutputKindExtension(kind))) strcpy(file, name);
  // If the new extension leaves the name the same, the proposal would be the input itself, so
  // "C:\V\a.vxo" becomes "C:\V\New_a.vxo". A name without room for the prefix stays as it is.
  if (NamesEqualNoCase(file, original)) {
    std::string withNew(file);
    size_t start = 0;
    for (size_t i = 0; i < withNew.size(); ++i) {
      if (IsFolderMark(withNew[i])) start = i + 1;
    }
    withNew.insert(start, "New_");
    if (withNew.size() < sizeof file) strcpy(file, withNew.c_str());
  }
  OPENFILENAMEA ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = OutputKindFilter(kind);
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = gFront.settings.path;
  ofn.lpstrTitle = title;
  ofn.lpstrDefExt = OutputKindExtension(kind);
  ofn.Flags = 0xA8080E;
  BOOL chosen = GetSaveFileNameA(&ofn);
  RestorePathFolder();
  if (!chosen) return false;
  strcpy(name, file);
  return true;
}

bool BrowseFolder(char* folder, size_t size, const char* title, HWND owner) {
  char chosen[MAX_PATH] = {};
  BROWSEINFOA info = {};
  info.hwndOwner = owner;
  info.pszDisplayName = chosen;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  LPITEMIDLIST item = SHBrowseForFolderA(&info);
  // `chosen` first receives the display name, then the full path over it. `folder` is written only
  // when that path fits with its terminator.
  bool got = item != nullptr && SHGetPathFromIDListA(item, chosen) && strlen(chosen) < size;
  // The shell allocates the item list for the caller, so it is freed even when no path could be
  // had from it.
  if (item != nullptr) ILFree(item);
  RestorePathFolder();
  if (got) strcpy(folder, chosen);
  return got;
}
