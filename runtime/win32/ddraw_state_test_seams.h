// The DirectDraw state's test seams.
#pragma once

#include <cstdint>

// While refused, loading DDRAW.DLL fails as if it were missing; lifting the
// refusal gives back the earlier state. Only while no use is held.
int32_t DDrawRefuseLoadForTest(int32_t refuse);  // gives back the old refusal
// -1: ask the system; 0 or 1: answer this for SM_MOUSEPRESENT.
int32_t DDrawSetMousePresentForTest(int32_t present);  // gives back the old answer
