// The console's control events (Ctrl-C, Ctrl-Break, the console closing)
// while the encoder writes its temporary file.
#include <windows.h>

#include <cstdio>

#include "tools/encode_example/stop_signals_state.h"

namespace {

// The control handler runs on a thread of its own while the main thread
// goes on: it asks the main thread to stop and waits until the guard ends
// (the main thread ends the program first when it has stopped).
constexpr DWORD kNoEvent = ~DWORD{0};
std::atomic<DWORD> gEvent{kNoEvent};
HANDLE gReleased = nullptr;

BOOL WINAPI OnControl(DWORD event) {
  if (gStopState.load() == kStopIdle) return FALSE;
  DWORD none = kNoEvent;
  // A second event while the first waits ends the program at once.
  if (!gEvent.compare_exchange_strong(none, event)) return FALSE;
  WaitForSingleObject(gReleased, INFINITE);
  return FALSE;  // the system's handling ends the program
}

}  // namespace

StopGuard::StopGuard(const std::string& temporary, const std::string& target) {
  StopGuardFill(temporary, target);
  gEvent.store(kNoEvent);
  gReleased = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(&OnControl, TRUE);
}

StopGuard::~StopGuard() {
  SetConsoleCtrlHandler(&OnControl, FALSE);
  gStopState.store(kStopIdle);
  if (gReleased) {
    SetEvent(gReleased);  // a waiting handler lets the system end the program
    // The handle stays: a handler that has just begun may still wait on it.
  }
}

bool StopGuard::StopAsked() const { return gEvent.load() != kNoEvent; }

void StopGuard::EndStopped(bool written) {
  const std::string text = StoppedText(written);
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  std::fflush(stdout);
  ExitProcess(STATUS_CONTROL_C_EXIT);
}
