// The guarded call on POSIX: SIGSEGV, SIGBUS and SIGFPE handlers are put in
// while any thread runs a guarded call, and a fault on a thread that armed
// a guard jumps back into it with siglongjmp. Faults on other threads go to
// the handlers that were there before. Sanitizer builds call the routine
// plainly, since the sanitizers own those signals and report the fault.
#include "platform/crash_guard.h"

#include <csetjmp>
#include <csignal>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEL_GUARD_PLAIN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZEL_GUARD_PLAIN 1
#endif
#endif

#ifdef ZEL_GUARD_PLAIN

extern "C" int ZelGuardedCall(int (*fn)(void* context), void* context, int crashResult) {
  return fn ? fn(context) : crashResult;
}
extern "C" int ZelGuardRecovers() { return 0; }

#else

namespace {

constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE};
constexpr int kSignalCount = sizeof(kGuardedSignals) / sizeof(kGuardedSignals[0]);

struct GuardFrame {
  sigjmp_buf jump;
  GuardFrame* outer;
};

thread_local GuardFrame* tInnermost = nullptr;

std::mutex gInstallLock;
int gArmedCount = 0;
struct sigaction gPrevious[kSignalCount];

void PassOn(int signal, siginfo_t* info, void* ucontext) {
  for (int i = 0; i < kSignalCount; ++i) {
    if (kGuardedSignals[i] != signal) continue;
    const struct sigaction& previous = gPrevious[i];
    if (previous.sa_flags & SA_SIGINFO) {
      if (previous.sa_sigaction) previous.sa_sigaction(signal, info, ucontext);
      return;
    }
    if (previous.sa_handler == SIG_IGN) return;
    if (previous.sa_handler == SIG_DFL || previous.sa_handler == nullptr) {
      // Returning re-runs the faulting instruction, which now ends the
      // program the ordinary way.
      ::signal(signal, SIG_DFL);
      return;
    }
    previous.sa_handler(signal);
    return;
  }
}

void GuardSignal(int signal, siginfo_t* info, void* ucontext) {
  GuardFrame* frame = tInnermost;
  if (frame == nullptr) {
    PassOn(signal, info, ucontext);
    return;
  }
  tInnermost = frame->outer;
  siglongjmp(frame->jump, 1);
}

void Arm() {
  std::lock_guard<std::mutex> hold(gInstallLock);
  if (gArmedCount++ > 0) return;
  struct sigaction action {};
  action.sa_sigaction = GuardSignal;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) sigaction(kGuardedSignals[i], &action, &gPrevious[i]);
}

void Disarm() {
  std::lock_guard<std::mutex> hold(gInstallLock);
  if (--gArmedCount > 0) return;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kGuardedSignals[i], &gPrevious[i], nullptr);
}

// Kept apart so that nothing the jump skips lives in the caller's frame.
__attribute__((noinline)) int RunGuarded(GuardFrame* frame, int (*fn)(void*), void* context, int crashResult) {
  // The signal mask is saved so that the jump unblocks the fault signal.
  if (sigsetjmp(frame->jump, 1) != 0) return crashResult;
  int result = fn(context);
  tInnermost = frame->outer;
  return result;
}

}  // namespace

extern "C" int ZelGuardedCall(int (*fn)(void* context), void* context, int crashResult) {
  if (fn == nullptr) return crashResult;
  Arm();
  GuardFrame frame;
  frame.outer = tInnermost;
  tInnermost = &frame;
  int result = RunGuarded(&frame, fn, context, crashResult);
  tInnermost = frame.outer;
  Disarm();
  return result;
}

extern "C" int ZelGuardRecovers() { return 1; }

#endif
