// The player program: start-up, the per-file sequence, the play loop's
// window-system side and the end with its summary box.
#include <windows.h>
#include <mmsystem.h>

#include <cstring>

#include "include/vexo_runtime.h"
#include "include/zel_common.h"
#include "player/play_loop.h"
#include "player/player_command.h"
#include "player/player_layout.h"
#include "player/player_settings.h"
#include "player/player_summary.h"
#include "player/player_texts.h"
#include "player/saver_mode.h"
#include "player/win32/player_shell.h"
#include "player/win32/saver_win32.h"
#include "runtime/sound_output_select.h"
#include "runtime/vexo_surface.h"
#include "runtime/win32/sound_dsound_win32.h"
#include "runtime/win32/sound_waveout_win32.h"
#include "update/win32/update_win32.h"
#include "util/zel_switches.h"
#include "util/zel_text.h"

namespace {

constexpr UINT kSetScreenSaveRunning = 97;  // SPI_SETSCREENSAVERRUNNING

// What the program did once for the whole process and must not repeat, or must undo.
// ReleaseEverything clears the flags it acts on, so it can run twice.
struct ProgramState {
  bool TimerPeriod = false;     // timeBeginPeriod(1) is in force
  bool SaverRunning = false;    // the system was told a saver runs
  // Stays set from file to file: only the first file that asks for a mode change writes the
  // request.
  bool ModeRequested = false;   // the /D request was handed to the display
  bool ShowSummary = false;     // Summary holds the text of the /S box
  char Summary[4096] = {};
};
ProgramState gProgram;

HWND Window() { return static_cast<HWND>(PlayerState.Window); }

// Zero means no file. Close the Vexo handle first, since it may have been opened on this file.
void CloseFileHandle() {
  if (PlayerState.FileHandle) {
    CloseHandle(reinterpret_cast<HANDLE>(PlayerState.FileHandle));
    PlayerState.FileHandle = 0;
  }
}

void CloseHandleOnly() {
  if (PlayerState.Handle) {
    VexoHandle* h = PlayerState.Handle;
    PlayerState.Handle = nullptr;  // the window procedure must never see it again
    VexoClose(h);
  }
}

// Everything the program holds, in order: handle, file, surfaces; then the
// timer period and the saver notice.
void ReleaseEverything() {
  CloseHandleOnly();
  CloseFileHandle();
  // The member is cleared before the surface is closed, so a message handled meanwhile finds null,
  // which the painting and moving code tests for.
  if (PlayerState.Surface) {
    VexoSurface* s = PlayerState.Surface;
    PlayerState.Surface = nullptr;
    VexoSurfaceClose(s);
  }
  if (PlayerState.PreviousSurface) {
    VexoSurface* s = PlayerState.PreviousSurface;
    PlayerState.PreviousSurface = nullptr;
    VexoSurfaceClose(s);
  }
  // Each timeBeginPeriod needs one timeEndPeriod with the same value; the flag keeps the pair
  // matched.
  if (gProgram.TimerPeriod) {
    timeEndPeriod(1);
    gProgram.TimerPeriod = false;
  }
  if (gProgram.SaverRunning) {
    BOOL old = FALSE;
    SystemParametersInfoA(kSetScreenSaveRunning, 0, &old, 0);
    gProgram.SaverRunning = false;
  }
}

void DestroyPlayerWindow() {
  if (HWND w = Window()) {
    // Set before the call because DestroyWindow sends WM_DESTROY at once, and the window procedure
    // runs its whole clean-up before the call returns.
    PlayerState.Destroying = 1;
    DestroyWindow(w);
    PlayerState.Window = nullptr;
  }
}

// A failure after the window exists: the box, then everything closed.
int FailWithBox(const char* text, bool hideFirst) {
  if (hideFirst && Window()) ShowWindow(Window(), SW_HIDE);
  MessageBoxA(nullptr, text, kVexoErrorCaption, MB_OK | MB_ICONERROR);
  // The box comes first, while the text and the window still exist. Destroying the window already
  // releases everything through WM_DESTROY; the call after it covers the case without a window and
  // otherwise finds nothing left.
  DestroyPlayerWindow();
  ReleaseEverything();
  return 1;
}

// Others may read the file meanwhile but not write to it. Failure is INVALID_HANDLE_VALUE, not
// null, so callers must compare with that.
HANDLE OpenForReading(const char* name) {
  return CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                     nullptr);
}

bool SeekTo(HANDLE file, uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = LONGLONG(offset);
  return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != 0;
}

// Wine maps the whole Unix file system to drive Z:, so there a Unix name
// that names a file is a name and not a row of switches.
bool RunsUnderWine() {
  // GetModuleHandleA takes no reference, so there is nothing to free. The export looked up exists
  // in Wine's ntdll and not in that of Windows.
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

bool IsExistingFile(const char* name, void*) {
  const DWORD attributes = GetFileAttributesA(name);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Tells the caller who cleans up. After Failed the reason is in VexoErrorText and everything is
// still to be released; after Ended it is released already and the program just returns 1.
enum class FileResult { Playing, Failed, Ended };

void FillOpenSettings() {
  const PlayerSettingsRecord& s = PlayerSettings;
  // Both halves of the rate must be set; -1 in either one leaves the file's own rate alone. The
  // other settings are likewise passed on only when they differ from their unset value.
  if (s.RateNum != -1 && s.RateDen != uint32_t(-1)) {
    VexoOpenSettings.OverrideRate = s.RateNum;
    VexoOpenSettings.OverrideRateDiv = s.RateDen;
  }
  if (s.TrackId) {
    VexoOpenSettings.TrackIdCount = 1;
    // The preview's TrackId of -1 is not zero, so it passes the test and goes in as the single ID
    // 0xFFFFFFFF.
    VexoOpenSettings.TrackIdList[0] = uint32_t(s.TrackId);
  }
  if (s.ReadSpeedSetting != 0) VexoOpenSettings.OverrideReadSpeed = s.ReadSpeedSetting;
  if (s.BufferSizeSetting != -1) VexoOpenSettings.OverrideBufferSize = s.BufferSizeSetting;
}

// The handle of one name, or null with the reason in VexoErrorText; ended
// is set when the update check asks the program to end.
VexoHandle* OpenSource(const char* name, bool* ended) {
  PlayerSource source;
  // The kind is used even when parsing failed, so each route below tests valid for itself before
  // it uses the offset or the name.
  const bool valid = PlayerParseSource(name, &source);
  const uint32_t flags = PlayerSettings.OpenFlags;
  if (source.Kind == PlayerSourceKind::Embedded) {
    char self[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    // A return value of MAX_PATH means the path was cut, and a cut path must not be opened.
    HANDLE file = (n > 0 && n < MAX_PATH) ? OpenForReading(self) : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) {
      VexoSetErrorText("Error opening EXE file.");
      return nullptr;
    }
    // Stored before the seek, so that after a failure ReleaseEverything finds the file and closes
    // it.
    PlayerState.FileHandle = reinterpret_cast<intptr_t>(file);
    if (!valid || !SeekTo(file, source.Offset)) {
      VexoSetErrorText("Error opening EXE file.");
      return nullptr;
    }
    FillOpenSettings();
    // The flag tells VexoOpen that the pointer is an open file handle and not a name. Reading
    // starts where SeekTo left the file.
    return VexoOpen(reinterpret_cast<const void*>(file), flags | VexoOpenFlags::FileHandle);
  }

  // An embedded video has returned by now, so the update check is made only for named files, and
  // only with the front end present.
  if (FrontEndIsPresent() && CheckForUpdate(Window())) {
    *ended = true;
    return nullptr;
  }
  if (source.Kind == PlayerSourceKind::InFile) {
    // A source that did not parse takes the same error path as a file that cannot be opened.
    HANDLE file = valid ? OpenForReading(source.Name) : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) {
      VexoSetErrorText("Error opening file.");
      return nullptr;
    }
    PlayerState.FileHandle = reinterpret_cast<intptr_t>(file);
    if (!SeekTo(file, source.Offset)) {
      VexoSetErrorText("Error opening file.");
      return nullptr;
    }
    FillOpenSettings();
    return VexoOpen(reinterpret_cast<const void*>(file), flags | VexoOpenFlags::FileHandle);
  }
  if (!valid) {
    VexoSetErrorText("Error opening file.");
    return nullptr;
  }
  FillOpenSettings();
  return VexoOpen(source.Name, flags);
}

// The per-file sequence up to the play loop.
FileResult StartFile(const char* name) {
  PlayerStateRecord& st = PlayerState;
  PlayerSettingsRecord& ps = PlayerSettings;
  HWND window = Window();
  bool ended = false;
  VexoHandle* h = OpenSource(name, &ended);
  if (ended) {
    // The update page was opened and the window destroyed.
    PlayerState.Window = nullptr;
    ReleaseEverything();
    return FileResult::Ended;
  }
  if (!h) return FileResult::Failed;
  st.Handle = h;

  const bool hasScaling = VexoScalingInForce(h) != VexoScaleNone;
  const PlayerFileSize size =
      PlayerDecideSize(ps, ps.SurfaceFlags, VexoDisplayWidth(h), VexoDisplayHeight(h), hasScaling);
  // Comes before the surface is opened, because the display size is read again for it below.
  if (size.DoublingMode) VexoSetDisplayDoubling(h, size.DoublingMode);
  // Lets PlayerPaint black the window from the start; otherwise the first frame step is what
  // allows it.
  if (ps.BlackScreen || ps.Stats) st.PaintSuppressed = 0;

  uint32_t surfaceFlags = size.SurfaceFlags;
  if ((surfaceFlags & VexoSurfaceFlags::ChangeMode) && !gProgram.ModeRequested) {
    VexoDisplayModeRequest.Width = ps.ModeWidth;
    VexoDisplayModeRequest.Height = ps.ModeHeight;
    VexoDisplayModeRequest.Depth = ps.ModeDepth;
    gProgram.ModeRequested = true;
  }
  VexoSurface* s = VexoSurfaceOpen(window, VexoDisplayWidth(h), VexoDisplayHeight(h), surfaceFlags);
  // The last file's surface is still open during the first attempt. If that attempt fails, the old
  // one may have been in the way, so it is closed and the opening tried once more.
  if (st.PreviousSurface) {
    VexoSurfaceClose(st.PreviousSurface);
    st.PreviousSurface = nullptr;
    if (!s) s = VexoSurfaceOpen(window, VexoDisplayWidth(h), VexoDisplayHeight(h), surfaceFlags);
  }
  if (!s) {
    // The box has also destroyed the window and released everything, hence Ended and not Failed,
    // which would bring a second box.
    FailWithBox(VexoSurfaceErrorText, true);
    return FileResult::Ended;
  }
  st.Surface = s;
  VexoSurfaceSetScale(s, size.Width, size.Height);

  int32_t x = PlayerWindowCoordinate(ps.PosX, s->ScreenWidth, int32_t(s->OuterWidth), s->ClientOffsetX, true);
  int32_t y = PlayerWindowCoordinate(ps.PosY, s->ScreenHeight, int32_t(s->OuterHeight), s->ClientOffsetY, false);
  // PosX and PosY change their meaning here. Until now they were the requested place; from here on
  // they are the picture's offset inside the window. With a black screen the offset is the
  // picture's place on the screen, and the window covers everything: ScreenWidth 800, BorderWidth
  // 6 and ClientOffsetX 3 give a window 806 wide at x = -3, so its client area starts at the
  // screen's corner.
  if (ps.BlackScreen) {
    VexoSurfaceAlignPosition(s, &x, &y);
    ps.PosX = x;
    ps.PosY = y;
    PlayerPlaceWindow(s->ScreenWidth + s->BorderWidth, window, -s->ClientOffsetX, -s->ClientOffsetY,
                      s->ScreenHeight + s->BorderHeight);
  } else {
    // The window itself stands at x, y, so the picture starts at its corner. Must be zeroed before
    // PlayerPlaceWindow, which may shift the offset for the statistics line.
    ps.PosX = ps.PosY = 0;
    PlayerPlaceWindow(int32_t(s->OuterWidth), window, x, y, int32_t(s->OuterHeight));
  }
  ShowWindow(window, SW_SHOW);
  // After the placing, so that the surface gets the offset as PlayerPlaceWindow left it.
  VexoSurfaceSetOffset(s, ps.PosX, ps.PosY);

  const uint32_t mode = VexoScalingInForce(h);
  if (mode == VexoScaleHeightInterlaced || mode == VexoScaleBothInterlaced ||
      mode == VexoScaleHeightInterlacedSingle) {
    // The background must be painted for the interlaced modes: with painting allowed, the
    // invalidated picture area makes PlayerPaint black it and blit again.
    st.PaintSuppressed = 0;
    RECT video = {ps.PosX, ps.PosY, ps.PosX + int32_t(size.Width), ps.PosY + int32_t(size.Height)};
    InvalidateRect(window, &video, FALSE);
  }
  // Only a saver started with /s tells the system. ReleaseEverything sends the matching call with
  // 0.
  if (st.ScreenSaverMode == ScreenSaverModes::RunSaver && !gProgram.SaverRunning) {
    BOOL old = FALSE;
    SystemParametersInfoA(kSetScreenSaveRunning, 1, &old, 0);
    gProgram.SaverRunning = true;
  }
  // Sleep and the timers get a resolution of 1 ms; asked for at the first file and kept for the
  // rest of the list.
  if (!gProgram.TimerPeriod) {
    timeBeginPeriod(1);
    gProgram.TimerPeriod = true;
  }
  return FileResult::Playing;
}

// The loop's window-system side.
int PumpMessage(void*) {
  MSG msg;
  // Handles one message at most. 0 means the queue was empty, 1 a message was handled, 2 the quit
  // message came, which belongs to no window and is not dispatched.
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return 0;
  if (msg.message == WM_QUIT) return 2;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
  return 1;
}
uint32_t LoopNow(void*) { return ZELTimerRead(); }
void LoopSleep(void*, uint32_t ms) { Sleep(ms); }
void LoopFrameStep(void*) { PlayerFrameStep(Window()); }
void LoopLogo(void*) { PlayerShowClosingLogo(Window()); }
void LoopDestroy(void*) {
  // PlayerState.Window is not cleared here; the window procedure does it on WM_NCDESTROY.
  if (HWND w = Window()) DestroyWindow(w);
}

// The end after the quit message: the summary box with /S.
int FinishProgram() {
  PlayerEndWhileWindowExists();
  if (gProgram.ShowSummary) {
    HWND owner = reinterpret_cast<HWND>(PlayerSettings.OwnerWindow);
    // The owner may have gone while the video played, so the handle is tested before use.
    if (owner && IsWindow(owner)) UpdateWindow(owner);
    Sleep(10);
    MessageBoxA(nullptr, gProgram.Summary, kSummaryCaption, MB_OK | MB_ICONINFORMATION);
  }
  return 0;
}

}  // namespace

void PlayerEndWhileWindowExists() {
  // The text must be made before ReleaseEverything, as it takes the style name and screen size
  // from the surface. ShowSummary keeps a second call from making it again without one.
  if (PlayerSettings.Summary && !gProgram.ShowSummary && PlayerState.Summary.FramesPlayed) {
    // Zeroed, so that without a surface the style name is null, which the summary reads as "".
    PlayerSurfaceInfo info{};
    if (VexoSurface* s = PlayerState.Surface) {
      info.StyleName = VexoSurfaceDescribe(s);
      info.ScreenWidth = s->ScreenWidth;
      info.ScreenHeight = s->ScreenHeight;
      info.BitsPerPixel = s->ScreenBitsPerPixel;
    }
    gProgram.ShowSummary = PlayerFormatSummary(PlayerState.Summary, info, gProgram.Summary, sizeof gProgram.Summary);
  }
  ReleaseEverything();
}

int PlayerWinMain(HINSTANCE instance, HINSTANCE previous, const char* commandLine, int show) {
  PlayerSettingsReset();
  PlayerStateReset();
  // With the two resets above, a fresh start whatever the globals held.
  gProgram = ProgramState{};
  if (!commandLine) commandLine = "";

  // 1-3. Record, command line, switches.
  char record[kRecordTextLimit + 2] = {};
  // Without such a string resource record stays empty, and the names and switches come from the
  // command line alone.
  LoadStringA(instance, kEmbeddedRecordId, record, kRecordTextLimit + 1);
  const bool saver = IsScreenSaverName();
  // A saver's real command line is held back: its /s, /c and /p would be taken for the player's
  // summary, cursor and preload switches.
  PlayerBuildCommandBuffer(CommandBuffer, sizeof CommandBuffer, record, saver ? nullptr : commandLine);
  // Must run before any switch is parsed, since a Unix path starts with a slash and would be read
  // as one.
  if (RunsUnderWine()) PlayerTakeUnixNames(CommandBuffer, sizeof CommandBuffer, IsExistingFile, nullptr);
  RemoveMinusSwitches(CommandBuffer);
  PlayerParseContext context{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), saver, nullptr};
  PlayerParseSwitches(CommandBuffer, sizeof CommandBuffer, context);

  // 4. A saver's mode, from the real command line.
  if (saver) {
    const uint32_t mode = ParseScreenSaverMode(commandLine);
    PlayerState.ScreenSaverMode = mode;
    // Mode 0 comes from a "/p" without a number, or with the number 0: there is no window to
    // preview in.
    if (mode == ScreenSaverModes::None) return 0;
    if (mode == ScreenSaverModes::Settings) {
      MessageBoxA(nullptr, "There are no settings for this screensaver.", kPlayerWindowTitle, MB_OK);
      return 0;
    }
    // A value above 3 is taken as the window to preview in: "/p 66052" gives mode 66052, which is
    // turned back into a handle below. The display mode is left alone, as the preview is only a
    // part of another program's window.
    if (mode > ScreenSaverModes::Settings) {
      PlayerSettings.SurfaceFlags &= ~VexoSurfaceFlags::ChangeMode;
      // The lowest bit is set so that the start time is never zero.
      PlayerState.PreviewStart = ZELTimerRead() | 1;
      PlayerSettings.TrackId = -1;
      PlayerSettings.OpenFlags |= VexoOpenFlags::UseTrackIds;
      FitPreviewWindow(reinterpret_cast<HWND>(uintptr_t(mode)));
    } else {
      PlayerSettings.Topmost = 1;
      PlayerSettings.ControlMask = 15;
    }
  }

  // 5-6. Class; help.
  if (!previous && !PlayerRegisterClass(instance)) return 1;
  // A slash still in the buffer after the switches were parsed was not understood; it brings up
  // the help, as does a buffer without a name.
  if (std::strchr(CommandBuffer, '/') || !PlayerBufferHasText(CommandBuffer)) {
    MessageBoxA(nullptr, PlayerHelpText(), kPlayerHelpCaption, MB_OK | MB_ICONINFORMATION);
    return 1;
  }

  // 7. The window, hidden until the first file is placed.
  PlayerState.PaintSuppressed = 1;
  const PlayerSettingsRecord& ps = PlayerSettings;
  // Style 0 has frame and caption, style 1 only the frame, style 2 neither.
  DWORD exStyle = ps.WindowStyle != 2 ? WS_EX_DLGMODALFRAME : 0;
  if (ps.Topmost) exStyle |= WS_EX_TOPMOST;
  DWORD style = WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX;
  style |= PlayerState.ScreenSaverMode >= ScreenSaverModes::ChildFirst ? WS_CHILD : WS_POPUP;
  if (ps.WindowStyle == 0) style |= WS_CAPTION;
  const bool child = (style & WS_CHILD) != 0;
  // The size of 32 by 32 is provisional, as StartFile sizes and shows the window. For a preview
  // OwnerWindow is the parent, and 0, 0 is the corner of its client area.
  HWND window = CreateWindowExA(exStyle, kPlayerClassName, kPlayerWindowTitle, style, child ? 0 : CW_USEDEFAULT,
                                child ? 0 : CW_USEDEFAULT, 32, 32, reinterpret_cast<HWND>(ps.OwnerWindow), nullptr,
                                instance, nullptr);
  if (!window) {
    MessageBoxA(nullptr, "Error creating window.", "Windows", MB_OK | MB_ICONERROR);
    return 1;
  }
  PlayerState.Window = window;

  // 8. The sound output, once for the process.
  VexoSelectSoundOutput(ps.WaveOut ? VexoWaveOutDriver : VexoDirectSoundDriver, nullptr);

  // 9-10. The names, one after the other.
  std::memcpy(ListBackup, CommandBuffer, sizeof ListBackup);
  char name[kZelTextSize];
  // Takes the name out of the buffer; ListBackup was filled before this and still holds the whole
  // list.
  GetAndRemoveFirstQuoted(name, CommandBuffer);
  // With more names left, the loop count applies to the list and not to each file: /L3 with two
  // names makes ListLoops 3 and Loops 1.
  if (name[0] && PlayerBufferHasText(CommandBuffer)) {
    PlayerSettings.ListLoops = PlayerSettings.Loops;
    PlayerSettings.Loops = 1;
    PlayerSettings.IsList = true;
  }
  const PlayLoopOps ops{nullptr, PumpMessage, LoopNow, LoopSleep, LoopFrameStep, LoopLogo, LoopDestroy};
  for (;;) {
    const FileResult started = StartFile(name);
    if (started == FileResult::Ended) return 1;
    if (started == FileResult::Failed) return FailWithBox(VexoErrorText, false);

    const PlayLoopResult result = PlayerRunLoop(ops);
    if (result == PlayLoopResult::Quit) return FinishProgram();
    if (result == PlayLoopResult::ReadFailed) return FailWithBox(kPlayerReadErrorText, true);

    // On to the next name (or the next pass over the list).
    CloseHandleOnly();
    // The old surface stays open until StartFile has tried to open the next one. With Surface
    // null, window messages in between do not draw.
    PlayerState.PreviousSurface = PlayerState.Surface;
    PlayerState.Surface = nullptr;
    CloseFileHandle();
    PlayerSettings.Loops = 1;
    if (!PlayerSettings.BlackScreen) {
      RECT rc;
      // PosX and PosY hold the picture's offset at this point. They become a window position
      // again, so the next file opens where the window was last moved to.
      if (Window() && GetWindowRect(Window(), &rc)) {
        PlayerSettings.PosX = rc.left;
        PlayerSettings.PosY = rc.top;
      }
    } else {
      // Each file of a black screen is placed afresh.
      PlayerSettings.PosX = PlayerSettings.RequestX;
      PlayerSettings.PosY = PlayerSettings.RequestY;
    }
    GetAndRemoveFirstQuoted(name, CommandBuffer);
  }
}
