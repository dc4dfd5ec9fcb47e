// Ctrl-C and TERM while the encoder writes its temporary file.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tools/encode_example/stop_signals_state.h"

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};
struct sigaction gBefore[2];
std::atomic<int> gSignal{0};

// Only async-signal-safe calls: while compressing the file is removed and
// the signal is given its default action again, which ends the program
// once the handler returns; while finishing the signal waits for the
// main thread.
void OnSignal(int signal) {
  if (gStopState.load() == kStopFinishing) {
    gSignal.store(signal);
    return;
  }
  if (gStopState.load() == kStopCompressing) {
    unlink(gStopTemporary);
    const ssize_t shown = write(2, gStopNotWritten, gStopNotWrittenLength);
    (void)shown;
  }
  ::signal(signal, SIG_DFL);
  raise(signal);
}

}  // namespace

StopGuard::StopGuard(const std::string& temporary, const std::string& target) {
  StopGuardFill(temporary, target);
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
}

StopGuard::~StopGuard() {
  for (size_t i = 0; i < 2; ++i) sigaction(kSignals[i], &gBefore[i], nullptr);
  gStopState.store(kStopIdle);
  // A signal that came while finishing ends the program now.
  if (const int s = gSignal.exchange(0)) raise(s);
}

bool StopGuard::StopAsked() const { return gSignal.load() != 0; }

void StopGuard::EndStopped(bool written) {
  const std::string text = StoppedText(written);
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  std::fflush(stdout);
  const int s = gSignal.exchange(0);
  for (size_t i = 0; i < 2; ++i) sigaction(kSignals[i], &gBefore[i], nullptr);
  ::signal(s ? s : SIGTERM, SIG_DFL);
  raise(s ? s : SIGTERM);
  std::_Exit(128 + (s ? s : SIGTERM));
}
