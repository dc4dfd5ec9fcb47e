// vexoplay.exe: the player program.
#include <windows.h>

#include <cstdio>

#include "player/win32/player_shell.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  const int code = PlayerWinMain(instance, previous, commandLine, show);
  // Everything the player opened is closed by now. The process ends here,
  // without the system DLLs' detach calls: under Wine those of the sound
  // drivers could hang the end of a process whose exit code was already
  // set, until the process was killed.
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), UINT(code));
  return code;
}
