// The player's settings, taken out of its command buffer, and the three
// flag words it hands to the decoder and the display; the process-wide
// state of the one window and handle that play at a time.
#pragma once

#include <cstdint>

#include "include/vexo_runtime.h"

// ---------------------------------------------------------------- buffers
// The record's text, the command line and the quick-play switches.
constexpr uint32_t kCommandBufferSize = 1024;
// The record loads into a 511-character area.
constexpr uint32_t kRecordTextLimit = 510;
// Centred on the screen.
constexpr int32_t kPlayerCentred = -3000;

extern char CommandBuffer[kCommandBufferSize];
extern char ListBackup[kCommandBufferSize];

// The record's text (cut at its first "~", at most 510 characters), one
// blank and the command line (null: none, as for a screen saver). Without
// the blank a record ending in a switch would swallow the command line's
// first word ("/L3" + "5.vxo" is "/L35"). At most bufferBytes - 1 kept.
void PlayerBuildCommandBuffer(char* buffer, uint32_t bufferBytes, const char* record,
                              const char* commandLine);

// True when the buffer holds anything but blanks.
bool PlayerBufferHasText(const char* buffer);

// ---------------------------------------------------------------- settings
struct PlayerSettingsRecord {
  int32_t Loops;      // plays of each file; 0 endless
  int32_t ListLoops;  // passes over a list
  intptr_t OwnerWindow;
  int32_t RateNum;
  uint32_t RateDen;
  int32_t TrackId;
  int32_t ReadSpeedSetting;
  int32_t BufferSizeSetting;
  int32_t ControlMask;  // 1 Enter and Space off, 2 "." off, 4 Esc off
  int32_t Topmost, WindowStyle;
  int32_t PosX, PosY;
  int32_t RequestX, RequestY;  // PosX/PosY as the switches gave them
  int32_t WidthNum;
  uint32_t WidthDen;
  int32_t HeightNum;
  uint32_t HeightDen;
  int32_t ScreenWidth, ScreenHeight;
  bool WaveOut, Summary, Stats, KeepPlaying, BlackScreen, HideCursor;
  bool IsList;
  // /D: the display mode to change to (Depth as VexoDisplayModeRequest).
  int32_t ModeWidth, ModeHeight, ModeDepth;
  uint32_t OpenFlags;     // for VexoOpen
  uint32_t SurfaceFlags;  // for VexoSurfaceOpen, without stretch bits
  uint32_t CopyFlags;     // ORed into every copy
};
extern PlayerSettingsRecord PlayerSettings;

void PlayerSettingsReset();

using PlayerProfileReader = uint32_t (*)(const char* section, const char* key, const char* fallback, char* out,
                                         uint32_t outBytes);

struct PlayerParseContext {
  int32_t ScreenWidth, ScreenHeight;  // the system's screen
  bool ScreenSaver;                   // the program file has a saver name
  PlayerProfileReader ReadProfile;    // null: the platform's win.ini
};

// Takes every switch out of buffer (a kCommandBufferSize area unless told
// otherwise) into PlayerSettings, starting from the defaults.
void PlayerParseSwitches(char* buffer, uint32_t bufferBytes, const PlayerParseContext& context);

// The /D tables: false for an index outside 1-13 or a depth above 6.
bool PlayerDisplayMode(int32_t value, int32_t* width, int32_t* height, int32_t* depth);

// ---------------------------------------------------------------- state
struct VexoSurface;

struct PlayerRect {
  int32_t Left, Top, Right, Bottom;
};

struct PlayerStateRecord {
  void* Window;  // HWND
  VexoHandle* Handle;
  VexoSurface* Surface;
  VexoSurface* PreviousSurface;
  intptr_t FileHandle;  // own program file or a name with "|"; 0 none
  int32_t Paused;       // 0 or all ones
  int32_t Focus;
  int32_t EndOfVideo;
  int32_t QuitState;  // 1 quit asked, 2 quit during the logo
  int32_t Destroying;
  int32_t ReadFailed;  // a frame's bytes could not be read: the program ends with an error
  int32_t LogoMode;
  uint32_t LogoEndTime;
  int32_t PaintSuppressed;
  uint32_t PreviewStart;
  uint32_t ScreenSaverMode;
  VexoSummary Summary;
  PlayerRect StatsRect;
  int32_t MouseX, MouseY, MouseMoves;
  bool MouseKnown;
};
extern PlayerStateRecord PlayerState;

void PlayerStateReset();

// A real running saver (keys, mouse and focus loss end it), not a preview.
bool PlayerIsRealSaver();
