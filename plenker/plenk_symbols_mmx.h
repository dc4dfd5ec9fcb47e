// The MMX form of the symbol decoders (the "mmx" level of
// PlenkSymbolTwins): the bit buffer is 64 bits in an MMX register, and the
// frame's finish leaves the MMX state empty.
#pragma once

#include "plenker/plenk_symbols.h"

#if defined(__i386__) || defined(__x86_64__)
#define ZEL_HAVE_PLENK_SYMBOL_MMX 1
extern const PlenkSymbolDecoders kPlenkSymbolMmxRoutines;
#endif
