// The SSE2 forms of the row converters and stores (the "sse2" level of
// RowConverterTwins): the MMX arithmetic on 8 lanes, byte for byte the MMX
// forms' output.
#pragma once

#include "runtime/row_converters.h"

#if defined(__i386__) || defined(__x86_64__)
#define ZEL_HAVE_ROW_CONVERTER_SSE2 1
extern const RowConverterRoutines kRowConverterSse2Routines;
#endif
