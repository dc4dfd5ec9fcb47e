// The guarded call on Windows. mingw has no __try/__except, so a vectored
// exception handler, added for the length of each guarded call, jumps back
// into the guard when the faulting thread is one that armed a guard. The
// jump uses the compiler's own setjmp/longjmp pair, which restores the
// registers without unwinding through the exception dispatcher's frames.
#include "platform/crash_guard.h"

#include <windows.h>

#include <float.h>  // _fpreset

namespace {

struct GuardFrame {
  void* jump[5];  // __builtin_setjmp buffer
  GuardFrame* outer;
};

thread_local GuardFrame* tInnermost = nullptr;

bool IsRecoverableFault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_STACK_CHECK:
      return true;
    default:
      // Stack overflow leaves no room to run on; breakpoints, C++ exceptions
      // and the debugger's own codes belong to others.
      return false;
  }
}

// Never inlined: __builtin_longjmp must not share a frame with the
// __builtin_setjmp it returns to.
__attribute__((noinline)) void JumpBack(GuardFrame* frame) { __builtin_longjmp(frame->jump, 1); }

LONG CALLBACK GuardHandler(EXCEPTION_POINTERS* info) {
  GuardFrame* frame = tInnermost;
  if (frame == nullptr || !IsRecoverableFault(info->ExceptionRecord->ExceptionCode))
    return EXCEPTION_CONTINUE_SEARCH;
  tInnermost = frame->outer;
  JumpBack(frame);
  return EXCEPTION_CONTINUE_SEARCH;  // not reached
}

// Kept apart so that the locals live in a frame the jump returns into.
__attribute__((noinline)) int RunGuarded(GuardFrame* frame, int (*fn)(void*), void* context, int crashResult) {
  if (__builtin_setjmp(frame->jump) != 0) {
    // The x87 and SSE state may be mid-fault; start the caller afresh.
    _fpreset();
    return crashResult;
  }
  int result = fn(context);
  tInnermost = frame->outer;
  return result;
}

}  // namespace

extern "C" int ZelGuardedCall(int (*fn)(void* context), void* context, int crashResult) {
  if (fn == nullptr) return crashResult;
  void* handler = AddVectoredExceptionHandler(1, GuardHandler);
  if (handler == nullptr) return fn(context);
  GuardFrame frame{};
  frame.outer = tInnermost;
  tInnermost = &frame;
  int result = RunGuarded(&frame, fn, context, crashResult);
  tInnermost = frame.outer;
  RemoveVectoredExceptionHandler(handler);
  return result;
}

extern "C" int ZelGuardRecovers() { return 1; }
