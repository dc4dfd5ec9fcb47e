// Waits for a condition instead of for a fixed time: on a busy machine
// Wine may take seconds for what takes milliseconds on a quiet one, and a
// generous deadline costs nothing when the condition comes at once.
#pragma once

#include <windows.h>

// Calls done() every stepMs milliseconds until it holds or timeoutMs have
// passed; returns whether it held.
template <typename F>
bool WaitUntil(F done, DWORD timeoutMs = 15000, DWORD stepMs = 5) {
  for (const DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs; Sleep(stepMs)) {
    if (done()) return true;
  }
  return done();
}
