// A guarded call: runs a routine so that a processor fault inside it (an
// access violation, a misaligned access, an integer division by zero)
// returns a chosen result instead of ending the program.
//
// Windows: a vectored exception handler is installed only for the length of
// the call and acts only for the thread that armed it (a thread-local jump
// buffer); it jumps back to the guard with longjmp. Faults raised on other
// threads, and breakpoints or C++ exceptions, pass on untouched.
// POSIX: SIGSEGV, SIGBUS and SIGFPE handlers are installed around the call
// (the previous handlers are put back afterwards) and jump back with
// siglongjmp. Under AddressSanitizer the routine is called plainly: ASan
// owns those signals and reports the fault itself, which is what a
// sanitizer build wants.
//
// A recovered fault abandons the routine's frames: destructors inside it do
// not run and whatever it had allocated or locked stays so. Guard only
// routines whose state the caller can throw away after a crash.
// Guards nest on one thread; each call is recovered by the innermost guard.
#pragma once

extern "C" {
// Calls fn(context) and returns its result; returns crashResult when the
// routine faulted.
int ZelGuardedCall(int (*fn)(void* context), void* context, int crashResult);

// 1 when ZelGuardedCall can recover from faults in this build (0 for the
// sanitizer builds, which call the routine plainly).
int ZelGuardRecovers();
}

#ifdef __cplusplus
// Runs any callable (a lambda) under the guard: true when it returned, false
// when it faulted.
template <typename Callable>
bool ZelGuarded(Callable&& callable) {
  auto trampoline = [](void* context) -> int {
    (*static_cast<Callable*>(context))();
    return 1;
  };
  return ZelGuardedCall(trampoline, &callable, 0) == 1;
}
#endif
