/*
 * Owns the player's global buffers, settings and state, and turns the command buffer into
 * settings. The text is first put together from the record and the command line;
 * PlayerParseSwitches then resets the settings and reads the switches out of the line, leaving the
 * names for the play loop to find. Its steps are ordered: quick-play switches are appended before
 * the others are read, and a saver's own values come last so that they win.
 */
#include "player/player_settings.h"

#include <algorithm>
#include <cstring>

#include "base/int_helpers.h"
#include "include/vexo_runtime.h"
#include "platform/zel_platform.h"
#include "player/saver_mode.h"
#include "runtime/surface_choice.h"
#include "update/build_settings.h"
#include "util/zel_switches.h"
#include "util/zel_text.h"

char CommandBuffer[kCommandBufferSize];
char ListBackup[kCommandBufferSize];
PlayerSettingsRecord PlayerSettings;
PlayerStateRecord PlayerState;

namespace {

// Appends text to buffer, keeping at most bufferBytes - 1 characters.
void AppendBounded(char* buffer, uint32_t bufferBytes, const char* text) {
  size_t used = std::strlen(buffer);
  if (used + 1 >= bufferBytes) return;
  size_t room = bufferBytes - 1 - used;
  size_t length = std::strlen(text);
  if (length > room) length = room;
  std::memcpy(buffer + used, text, length);
  buffer[used + length] = 0;
}

constexpr int32_t kModeWidths[13] = {320, 320, 320, 400, 480, 512, 640, 640, 800, 960, 1024, 1152, 1280};
constexpr int32_t kModeHeights[13] = {200, 240, 400, 300, 360, 384, 400, 480, 600, 720, 768, 864, 1024};
constexpr int32_t kModeDepths[7] = {16, 24, 32, 8, 1, 2, 3};

}  // namespace

void PlayerBuildCommandBuffer(char* buffer, uint32_t bufferBytes, const char* record, const char* commandLine) {
  if (!buffer || bufferBytes == 0) return;
  buffer[0] = 0;
  size_t n = 0;
  if (record) {
    // Copying stops at the first of four limits, and the second one keeps a byte for the closing
    // zero. The blank below is added only when the record gave some text.
    while (n < kRecordTextLimit && n + 1 < bufferBytes && record[n] && record[n] != '~') {
      buffer[n] = record[n];
      ++n;
    }
    buffer[n] = 0;
  }
  if (commandLine && commandLine[0]) {
    if (n > 0) AppendBounded(buffer, bufferBytes, " ");
    AppendBounded(buffer, bufferBytes, commandLine);
  }
}

bool PlayerBufferHasText(const char* buffer) {
  if (!buffer) return false;
  for (; *buffer; ++buffer)
    if (!IsSpaceOrControl(*buffer)) return true;
  return false;
}

void PlayerSettingsReset() {
  PlayerSettingsRecord& s = PlayerSettings;
  s = PlayerSettingsRecord{};
  s.Loops = 1;
  s.ListLoops = 1;
  // Here -1 stands for a rate that was not given, because a bare /F uses 0 for both parts.
  s.RateNum = -1;
  s.RateDen = uint32_t(-1);
  s.BufferSizeSetting = -1;
  s.PosX = s.PosY = kPlayerCentred;
  s.RequestX = s.RequestY = kPlayerCentred;
}

void PlayerStateReset() {
  PlayerState = PlayerStateRecord{};
  // Starting at 0 would make the loop treat the window as unfocused and sleep longer on each turn.
  PlayerState.Focus = 1;
}

bool PlayerIsRealSaver() {
  return PlayerState.ScreenSaverMode >= ScreenSaverModes::Run &&
         PlayerState.ScreenSaverMode < ScreenSaverModes::RealLimit;
}

bool PlayerDisplayMode(int32_t value, int32_t* width, int32_t* height, int32_t* depth) {
  if (value <= 0) return false;
  // The last two digits pick the size and the hundreds the depth: 108 is 640 x 480 at 24. A value
  // such as 200 has index 0 and is refused, with the outputs left untouched.
  const int32_t index = value % 100, depthIndex = value / 100;
  if (index < 1 || index > 13 || depthIndex > 6) return false;
  *width = kModeWidths[index - 1];
  *height = kModeHeights[index - 1];
  *depth = kModeDepths[depthIndex];
  return true;
}

void PlayerParseSwitches(char* line, uint32_t bufferBytes, const PlayerParseContext& context) {
  PlayerSettingsReset();
  PlayerSettingsRecord& s = PlayerSettings;
  namespace OF = VexoOpenFlags;

  // 1. Quick play: the front end's switches, read like typed ones, never
  // more than the buffer still holds.
  if (GetSwitch(line, '!')) {
    const size_t used = std::strlen(line);
    // There must be room for a blank, at least one character and the closing zero. With 1000 of
    // 1024 bytes used, the text starts at 1001 and the reader gets 23 bytes.
    if (used + 2 < bufferBytes) {
      char* end = line + used;
      if (used > 0) *end++ = ' ';
      uint32_t room = uint32_t(bufferBytes - (end - line));
      if (room > 256) room = 256;
      *end = 0;
      PlayerProfileReader read = context.ReadProfile ? context.ReadProfile : PlatProfileGetString;
      read(kToolsSection, "VexoQuickPlay", "", end, room);
      line[bufferBytes - 1] = 0;
      // When the profile gives nothing, the blank added above is taken off again.
      if (*end == 0 && used > 0) line[used] = 0;
    }
  }

  // 2-5. Valued switches.
  s.Loops = GetSwitchNum(line, 'L', 1);
  // The valued form is read first; a bare /L still found after it means endless play. /F follows
  // the same pattern.
  if (GetSwitch(line, 'L')) s.Loops = 0;
  s.OwnerWindow = GetSwitchNum(line, '#', 0);
  GetSwitchFractional(line, 'F', &s.RateNum, &s.RateDen, -1, uint32_t(-1));
  if (GetSwitch(line, 'F')) {
    s.RateNum = 0;
    s.RateDen = 0;
    s.OpenFlags |= OF::OverrideRate;
  } else if (s.RateNum != -1 && s.RateDen != uint32_t(-1)) {
    s.OpenFlags |= OF::OverrideRate;
  }
  s.TrackId = GetSwitchNum(line, 'T', 0);
  if (s.TrackId) s.OpenFlags |= OF::UseTrackIds;
  s.ReadSpeedSetting = GetSwitchNum(line, 'M', 0);
  if (s.ReadSpeedSetting) s.OpenFlags |= OF::ReadSpeed;
  s.BufferSizeSetting = GetSwitchNum(line, 'E', -1);
  if (s.BufferSizeSetting != -1) s.OpenFlags |= OF::BufferSize;
  s.ControlMask = GetSwitchNum(line, 'U', 0);
  const int32_t style = GetSwitchNum(line, 'I', 0);
  // A value of 102 gives Topmost 1 and WindowStyle 2.
  s.Topmost = style / 100;
  s.WindowStyle = style % 100;

  // 6. Bare switches.
  s.WaveOut = GetSwitch(line, 'Z');
  s.Summary = GetSwitch(line, 'S');
  s.Stats = GetSwitch(line, 'Q');
  s.KeepPlaying = GetSwitch(line, 'J');
  s.BlackScreen = GetSwitch(line, 'R');
  s.HideCursor = GetSwitch(line, 'C');
  // This must follow the reading of /I, whose style it replaces.
  if (s.BlackScreen) s.WindowStyle = 2;
  if (GetSwitch(line, 'N')) s.OpenFlags |= OF::NeverSkip;
  if (GetSwitch(line, 'G')) s.OpenFlags |= OF::NoFill;
  if (GetSwitch(line, 'P')) s.OpenFlags |= OF::Preload;
  if (GetSwitch(line, 'K')) s.OpenFlags |= OF::NoReadThread;

  // 7. Display options.
  int32_t a = GetSwitchNum(line, 'A', 0);
  // Without this a negative value would turn into a huge unsigned one and end up at the cap below.
  if (a < 0) a = 0;
  // The digits are peeled off from the top: 1103 sets alpha, leaves 103, sets grayscale and leaves
  // 3 as the scaling mode.
  if (a / 1000 == 1) {
    s.OpenFlags |= OF::Alpha;
    s.CopyFlags |= 0x100800;
    a %= 1000;
  }
  if (a / 100 == 1) {
    s.OpenFlags |= OF::Grayscale;
    a %= 100;
  }
  s.OpenFlags |= VexoScalingBits(std::min(uint32_t(a), uint32_t(VexoScaleForceNone)));

  // 8. Position and size.
  s.PosX = s.RequestX = GetSwitchNum(line, 'X', kPlayerCentred);
  s.PosY = s.RequestY = GetSwitchNum(line, 'Y', kPlayerCentred);
  GetSwitchFractional(line, 'W', &s.WidthNum, &s.WidthDen, 0, 0);
  GetSwitchFractional(line, 'H', &s.HeightNum, &s.HeightDen, 0, 0);

  // 9. Screen and display mode.
  s.ScreenWidth = context.ScreenWidth;
  s.ScreenHeight = context.ScreenHeight;
  const int32_t mode = GetSwitchNum(line, 'D', 0);
  if (mode && PlayerDisplayMode(mode, &s.ModeWidth, &s.ModeHeight, &s.ModeDepth)) {
    s.SurfaceFlags |= VexoSurfaceFlags::ChangeMode;
    // Later size and centring arithmetic must use the new mode's screen, not the present one. An
    // unknown mode changes nothing.
    s.ScreenWidth = s.ModeWidth;
    s.ScreenHeight = s.ModeHeight;
  }

  // 10. Blitting style; a saver's own defaults.
  const int32_t blit = GetSwitchNum(line, 'B', 0);
  if (context.ScreenSaver) {
    s.Loops = 0;
    s.BlackScreen = true;
    s.WindowStyle = 2;
    s.HideCursor = true;
    s.SurfaceFlags |= 2;
  } else if (blit > 0) {
    s.SurfaceFlags |= uint32_t(blit) & VexoSurfaceFlags::StyleMask;
  }
}
