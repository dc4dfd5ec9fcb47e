/*
 * Watches a player window from outside by polling its screen pixels, focus and size until a wanted
 * state shows or time runs out. WaitUntilPlaying and ClipStateAfterInput both compare the colour
 * index from FrameAtCentre between polls and take two changes as movement. ClipStateAfterInput
 * first lets the posted input drain through PostedMessagesHandled, so call it after posting.
 * Nothing is remembered between calls.
 */
#include "tests/support/player/win32/player_waits.h"

#include <cstring>

#include "tests/support/win32/wait_until.h"

int FrameAtCentre(HWND w) {
  const SIZE s = ClientSizeOf(w);
  return FrameColourIndex(ClientPixel(w, s.cx / 2, s.cy / 2));
}

bool PostedMessagesHandled(HWND w) {
  // Three sends: the first may be handled in a retrieval that returns a
  // message posted before ours, the second in the one that returns ours.
  for (int i = 0; i < 3; ++i) {
    // Each send has its own timeout, so a slow window can hold the caller for nearly 3 x 60000 ms.
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_NORMAL, kPlayerEndMs, &result)) return false;
  }
  return true;
}

// Asks about the window's own thread, since GetFocus would see only the caller's message queue.
bool HasFocus(HWND w) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &info) && info.hwndFocus == w;
}

bool WaitForFocus(HWND w, bool focused, DWORD timeoutMs) {
  // A destroyed window ends the wait early; the last IsWindow makes that false, so closing does
  // not pass for losing focus.
  return WaitUntil([&] { return !IsWindow(w) || HasFocus(w) == focused; }, timeoutMs) && IsWindow(w);
}

bool WaitUntilPlaying(PlayerProcess& p, HWND w, DWORD timeoutMs) {
  int last = -1, changes = 0;
  WaitUntil(
      [&] {
        if (!p.Running()) return true;
        const int shown = FrameAtCentre(w);
        // Unknown colours (-1) are skipped and the first known one is only the baseline: 4, -1, 4,
        // 5, 6 counts two changes.
        if (shown >= 0 && shown != last) {
          if (last >= 0) ++changes;
          last = shown;
        }
        return changes >= 2;
      },
      timeoutMs);
  return p.Running() && changes >= 2;
}

const char* AfterName(After a) { return a == After::Paused ? "paused" : a == After::Moving ? "moving" : "ended"; }

After ClipStateAfterInput(PlayerProcess& p, HWND w, SIZE clip, DWORD watchMs) {
  const auto ended = [&] {
    const SIZE s = ClientSizeOf(w);
    return !p.Running() || !IsWindow(w) || s.cx != clip.cx || s.cy != clip.cy;
  };
  // A window that does not answer in time is reported as Ended too.
  if (!PostedMessagesHandled(w)) return After::Ended;
  Sleep(kScreenSettleMs);
  if (ended()) return After::Ended;
  int last = FrameAtCentre(w), changes = 0;
  // Stays the result when the watch time runs out with fewer than two changes.
  After seen = After::Paused;
  WaitUntil(
      [&] {
        if (ended()) {
          seen = After::Ended;
          return true;
        }
        const int shown = FrameAtCentre(w);
        if (shown >= 0 && shown != last) {
          if (last >= 0) ++changes;
          last = shown;
        }
        if (changes < 2) return false;
        seen = After::Moving;
        return true;
      },
      watchMs);
  return seen;
}

std::string WaitForScreen(PlayerProcess& p, const std::function<std::string()>& check, DWORD timeoutMs) {
  std::string wrong;
  WaitUntil(
      [&] {
        // Checked before the process state, so the description is fresh even when the player has
        // just ended.
        wrong = check();
        return wrong.empty() || !p.Running();
      },
      timeoutMs, 20);
  return wrong;
}

namespace {

struct OtherPlayers {
  DWORD pid;
  int count;
};

BOOL CALLBACK CountOtherPlayer(HWND window, LPARAM param) {
  auto* others = reinterpret_cast<OtherPlayers*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  char cls[64] = {};
  GetClassNameA(window, cls, sizeof cls);
  if (pid != others->pid && IsWindowVisible(window) && std::strcmp(cls, "VexoWin") == 0) ++others->count;
  return TRUE;
}

}  // namespace

std::string OtherPlayersOnTheDisplay(const PlayerProcess& p) {
  OtherPlayers others{p.Pid(), 0};
  // EnumWindows calls back before it returns, so passing the address of a local is fine.
  EnumWindows(CountOtherPlayer, reinterpret_cast<LPARAM>(&others));
  if (others.count == 0) return "";
  return "; " + std::to_string(others.count) + " player window(s) of other processes on this display";
}
