/*
 * Keeps the worker thread count and the memory plan's guard behind two separate mutexes, so a
 * planning sequence on one thread does not hold up a read of the count on another.
 */
#include "encoder/encoder_globals.h"

#include <thread>

#include "encoder/encoder_globals_test_seams.h"
#include "platform/zel_platform.h"

namespace {

PlatMutex* GlobalsLock() {
  static PlatMutex* const lock = PlatMutexCreate();  // made once, thread-safely
  return lock;
}

struct Locked {
  Locked() { PlatMutexLock(GlobalsLock()); }
  ~Locked() { PlatMutexUnlock(GlobalsLock()); }
};

PlatMutex* PlanLock() {
  static PlatMutex* const lock = PlatMutexCreate();
  return lock;
}

uint32_t gMaxCPUs = 1;
bool gMaxCPUsFromSystem = false;

// Needs GlobalsLock held. The flag is set first, so an answer of 0 leaves the count at 1 and is
// not asked for again.
void TakeSystemCountLocked() {
  if (gMaxCPUsFromSystem) return;
  gMaxCPUsFromSystem = true;
  uint32_t n = std::thread::hardware_concurrency();  // 0 when the system does not say
  if (n > kVexoMakeMaxCPUsLimit) n = kVexoMakeMaxCPUsLimit;
  if (n != 0) gMaxCPUs = n;
}

}  // namespace

uint32_t EncoderMaxCPUs() {
  Locked lock;
  TakeSystemCountLocked();
  return gMaxCPUs;
}

uint32_t EncoderSetMaxCPUs(uint32_t n) {
  Locked lock;
  // Comes before the change, else the next read would put the system's count over the caller's.
  TakeSystemCountLocked();
  const uint32_t before = gMaxCPUs;
  if (n >= 1 && n <= kVexoMakeMaxCPUsLimit) gMaxCPUs = n;
  return before;
}

void EncoderResetMaxCPUsForTest() {
  Locked lock;
  gMaxCPUs = 1;
  gMaxCPUsFromSystem = false;
}

EncoderPlanGuard::EncoderPlanGuard() { PlatMutexLock(PlanLock()); }
EncoderPlanGuard::~EncoderPlanGuard() { PlatMutexUnlock(PlanLock()); }
