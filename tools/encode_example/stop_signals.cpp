#include "tools/encode_example/stop_signals.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace {

enum State : int { kIdle, kCompressing, kFinishing };
std::atomic<int> gState{kIdle};

// Filled before the handlers go in: a handler may only use what is ready.
char gTemporary[4096];
char gNotWritten[8192];
size_t gNotWrittenLength = 0;
std::string gTarget;

std::string StoppedText(bool written) {
  if (written) return "vexo_encode_example: stopped after '" + gTarget + "' was written\n";
  return "vexo_encode_example: stopped; '" + gTarget + "' was not written, an older file of that name is left as it was\n";
}

#ifdef _WIN32
// The control handler runs on a thread of its own while the main thread
// goes on: it asks the main thread to stop and waits until the guard ends
// (the main thread ends the program first when it has stopped).
constexpr DWORD kNoEvent = ~DWORD{0};
std::atomic<DWORD> gEvent{kNoEvent};
HANDLE gReleased = nullptr;

BOOL WINAPI OnControl(DWORD event) {
  if (gState.load() == kIdle) return FALSE;
  DWORD none = kNoEvent;
  // A second event while the first waits ends the program at once.
  if (!gEvent.compare_exchange_strong(none, event)) return FALSE;
  WaitForSingleObject(gReleased, INFINITE);
  return FALSE;  // the system's handling ends the program
}
#else
constexpr int kSignals[] = {SIGINT, SIGTERM};
struct sigaction gBefore[2];
std::atomic<int> gSignal{0};

// Only async-signal-safe calls: while compressing the file is removed and
// the signal is given its default action again, which ends the program
// once the handler returns; while finishing the signal waits for the
// main thread.
void OnSignal(int signal) {
  if (gState.load() == kFinishing) {
    gSignal.store(signal);
    return;
  }
  if (gState.load() == kCompressing) {
    unlink(gTemporary);
    const ssize_t shown = write(2, gNotWritten, gNotWrittenLength);
    (void)shown;
  }
  ::signal(signal, SIG_DFL);
  raise(signal);
}
#endif

}  // namespace

StopGuard::StopGuard(const std::string& temporary, const std::string& target) {
  std::snprintf(gTemporary, sizeof gTemporary, "%s", temporary.c_str());
  gTarget = target;
  gNotWrittenLength = size_t(std::snprintf(gNotWritten, sizeof gNotWritten, "%s", StoppedText(false).c_str()));
  if (gNotWrittenLength >= sizeof gNotWritten) gNotWrittenLength = sizeof gNotWritten - 1;
  gState.store(kCompressing);
#ifdef _WIN32
  gEvent.store(kNoEvent);
  gReleased = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(&OnControl, TRUE);
#else
  gSignal.store(0);
  struct sigaction action {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kSignals) sigaddset(&action.sa_mask, s);
  for (size_t i = 0; i < 2; ++i) {
    sigaction(kSignals[i], nullptr, &gBefore[i]);
    // A signal the program was started to ignore (a job in the background) stays ignored.
    if (gBefore[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &action, nullptr);
  }
#endif
}

StopGuard::~StopGuard() {
#ifdef _WIN32
  SetConsoleCtrlHandler(&OnControl, FALSE);
  gState.store(kIdle);
  if (gReleased) {
    SetEvent(gReleased);  // a waiting handler lets the system end the program
    // The handle stays: a handler that has just begun may still wait on it.
  }
#else
  for (size_t i = 0; i < 2; ++i) sigaction(kSignals[i], &gBefore[i], nullptr);
  gState.store(kIdle);
  // A signal that came while finishing ends the program now.
  if (const int s = gSignal.exchange(0)) raise(s);
#endif
}

void StopGuard::Finishing() { gState.store(kFinishing); }

bool StopGuard::StopAsked() const {
#ifdef _WIN32
  return gEvent.load() != kNoEvent;
#else
  return gSignal.load() != 0;
#endif
}

void StopGuard::EndStopped(bool written) {
  const std::string text = StoppedText(written);
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  std::fflush(stdout);
#ifdef _WIN32
  ExitProcess(STATUS_CONTROL_C_EXIT);
#else
  const int s = gSignal.exchange(0);
  for (size_t i = 0; i < 2; ++i) sigaction(kSignals[i], &gBefore[i], nullptr);
  ::signal(s ? s : SIGTERM, SIG_DFL);
  raise(s ? s : SIGTERM);
  std::_Exit(128 + (s ? s : SIGTERM));
#endif
}
