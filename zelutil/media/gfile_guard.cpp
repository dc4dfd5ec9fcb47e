// The guard behind the graphics input's reader calls.
#include "zelutil/media/gfile_guard.h"

bool GFileRunGuarded(bool (*routine)(void* context), void* context, bool* result) {
  *result = routine(context);
  return true;
}
