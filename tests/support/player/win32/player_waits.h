// Waits of the player tests for the state a check looks at, instead of for
// a fixed time: a loaded Wine may take seconds to hand a key to the player
// or to bring its picture to the screen. Each wait returns as soon as the
// state is there, so a generous deadline costs nothing when things work.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "tests/support/player/win32/player_driver.h"

// The frame colour index at the middle of the client area, -1 when none.
int FrameAtCentre(HWND w);

// Returns once the thread of `w` has dispatched the messages posted to it
// before this call (a key, a click). A message sent to another thread is
// handled in that thread's next message retrieval, before the posted one
// that retrieval returns; the sends after it come back only once that
// posted message went through its window procedure. False when the window
// stopped answering.
bool PostedMessagesHandled(HWND w);

// Whether `w` holds the keyboard focus of its thread.
bool HasFocus(HWND w);
// Waits until it does (or does not, with focused false).
bool WaitForFocus(HWND w, bool focused, DWORD timeoutMs = kPlayerEndMs);

// Waits until the window shows frame colours that changed twice: the clip
// plays and its frames reach the screen. False when the process ended or
// the time ran out.
bool WaitUntilPlaying(PlayerProcess& p, HWND w, DWORD timeoutMs = kPlayerEndMs);

// How an endless clip of clipW x clipH behaves after a key or a change of
// focus: the window took another size (the closing logo) or the program
// ended, the frame moves on, or it stands still.
enum class After { Paused, Moving, Ended };
const char* AfterName(After a);

// What the clip does once the player has handled what was posted to it.
// The first frame is read after a short settling time, so that a frame
// shown before the key but still on its way to the screen is not taken
// for a move. Then the clip is watched until it ends or moves on (two
// changes of the frame), at most watchMs: a clip that showed neither
// stands still. Give a fixed observation window when it should stand
// still, and a generous one when it should move or end.
After ClipStateAfterInput(PlayerProcess& p, HWND w, SIZE clip, DWORD watchMs);
// The window for a clip that should stand still: ten frames of a 10 fps clip.
constexpr DWORD kStandStillMs = 1000;
// Before the first look at the screen once the player handled an input.
constexpr DWORD kScreenSettleMs = 300;

// Waits until check() returns "" (the screen shows what it should) and
// returns "", or returns check()'s last description of what is wrong once
// the time ran out or the process ended.
std::string WaitForScreen(PlayerProcess& p, const std::function<std::string()>& check, DWORD timeoutMs = kPlayerEndMs);

// For failure messages: "" when no other process shows a player window on
// this display, else how many do. Tests that share a display watch each
// other's windows and take each other's focus.
std::string OtherPlayersOnTheDisplay(const PlayerProcess& p);
