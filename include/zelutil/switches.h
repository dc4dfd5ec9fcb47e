// zelutil: command-line switches. A switch is "/" and one letter (or
// punctuation mark) with its value right behind it. Every switch is taken
// out of the line when read, so that the file names are what is left.
// Letters are given in upper case and matched without regard to case;
// "/-X" cancels earlier "/X".
#pragma once

#include <stdint.h>

#include "../zel_api.h"

// Every text value the exports copy into a caller's buffer (switch values,
// tokens, names, paths) is bounded by this size, terminator included. A
// value that does not fit is given as an empty text, never cut short: a
// cut name would name another file.
ZEL_CONSTANT(uint32_t, kZelTextSize, 260);

#ifdef __cplusplus
extern "C" {
#endif
int32_t ZEL_STDCALL GetSwitch(char* line, int32_t letter);
int32_t ZEL_STDCALL GetSwitchNum(char* line, int32_t letter, int32_t fallback);
int32_t ZEL_STDCALL GetSwitchNumPtr(char* line, int32_t letter, int32_t fallback);
// value: kZelTextSize bytes. Returns 0 and copies fallback when absent.
int32_t ZEL_STDCALL GetSwitchStr(char* line, int32_t letter, char* value, const char* fallback);
void ZEL_STDCALL GetSwitchFractional(char* line, int32_t letter, int32_t* numerator, uint32_t* divisor,
                                     int32_t fallbackNumerator, uint32_t fallbackDivisor);
void ZEL_STDCALL RemoveMinusSwitches(char* line);
// "29.97", "-12.5" or "30;1.001" as a reduced fraction; returns the
// address after what was read. Digit strings too long for 32 bits
// saturate; fractional digits beyond what the divisor holds are skipped.
const char* ZEL_STDCALL atofr(const char* text, int32_t* numerator, uint32_t* divisor);
void ZEL_STDCALL GCDNums(uint32_t* numerator, uint32_t* divisor);
int32_t ZEL_STDCALL MakeFrameRate(int32_t rate);
#ifdef __cplusplus
}
#endif
