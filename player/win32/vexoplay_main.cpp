// vexoplay.exe: the player program.
#include <windows.h>

#include "player/win32/player_shell.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  return PlayerWinMain(instance, previous, commandLine, show);
}
