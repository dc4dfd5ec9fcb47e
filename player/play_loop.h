// The play loop's state machine and the player's controls, apart from the
// window system: the loop reaches messages, the clock, sleeping, the frame
// step and the closing logo through PlayLoopOps; the controls act on
// PlayerState and PlayerSettings and the open handle (never a closed one:
// every decoder call goes through the null-safe helpers below).
#pragma once

#include <cstdint>

#include "player/player_settings.h"

struct PlayLoopOps {
  void* Context;
  // 0 no message waiting, 1 one was handled, 2 the quit message came.
  int (*PumpMessage)(void* context);
  uint32_t (*Now)(void* context);
  void (*Sleep)(void* context, uint32_t ms);
  void (*FrameStep)(void* context);
  void (*ShowClosingLogo)(void* context);
  void (*DestroyWindow)(void* context);
};

// ReadFailed: a frame step found PlayerState.ReadFailed set; the file
// cannot be played on and the program ends with kPlayerReadErrorText.
enum class PlayLoopResult { NextFile, NextPass, Quit, ReadFailed };

// Runs until the file ends (more names, another pass) or the quit message.
PlayLoopResult PlayerRunLoop(const PlayLoopOps& ops);

// After the last frame of a file: counts the loops down and says whether
// the decoder must step on (false: the video has ended).
bool PlayerCountLoop();

// Null-safe decoder calls on PlayerState.Handle.
void PlayerPauseHandle(int32_t pause);
void PlayerTakeSummary();

// The quit request; returns 1.
int32_t PlayerQuitRequest();
// A typed character; returns 1.
int32_t PlayerOnChar(uint32_t character);
void PlayerOnFocus(bool gained);
// A key or a mouse button: a saver stops when allowed (the password check);
// otherwise playback pauses and resumes at once.
using PlayerPasswordCheck = bool (*)(void* context);
void PlayerOnInput(PlayerPasswordCheck check, void* context);
// A mouse move (x in the low 16 bits, y in the high 16 bits); a saver takes
// the sixth change of position as input.
void PlayerOnMouseMove(uint32_t position, PlayerPasswordCheck check, void* context);
