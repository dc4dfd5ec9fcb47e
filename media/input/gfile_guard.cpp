// The guard behind the graphics input's reader calls: the platform's
// guarded call.
#include "media/input/gfile_guard.h"

#include "platform/crash_guard.h"

namespace {

struct Call {
  bool (*routine)(void*);
  void* context;
};

int RunCall(void* c) {
  const Call* call = static_cast<const Call*>(c);
  return call->routine(call->context) ? 1 : 0;
}

}  // namespace

bool GFileRunGuarded(bool (*routine)(void* context), void* context, bool* result) {
  Call call{routine, context};
  const int answer = ZelGuardedCall(&RunCall, &call, -1);
  *result = answer == 1;
  return answer != -1;
}
