// The MMX forms of the row converters and stores (the "mmx" level of
// RowConverterTwins): 8 pixels a step in 16-bit lanes.
#pragma once

#include <cstdint>

#include "runtime/row_converters.h"

#if defined(__i386__) || defined(__x86_64__)
// Declares 8-pixel converters and their matching stores for x86 builds only, and defines the macro
// that also switches on their implementation; code for other processors must test it before using
// these names.
#define ZEL_HAVE_ROW_CONVERTER_MMX 1
// This declaration gives the const table external linkage; without it the definition would be
// private to its source file.
extern const RowConverterRoutines kRowConverterMmxRoutines;

// Each converter advances the row's pointers past what it converted and returns the number of
// pixels still to do, which can be above zero. A following call must pass the advanced x.
int32_t ConvertRowsRgb32Mmx(ConverterRow* row, int32_t n, int32_t x);
int32_t ConvertRowsRgb32AlphaMmx(ConverterRow* row, int32_t n, int32_t x);
int32_t ConvertRowsRgb16Mmx(ConverterRow* row, int32_t n, int32_t x);
int32_t ConvertRowsRgb16AlphaMmx(ConverterRow* row, int32_t n, int32_t x);
int32_t ConvertRowsPalette8Mmx(ConverterRow* row, int32_t n, int32_t x);
int32_t ConvertRowsYuy2Mmx(ConverterRow* row, int32_t n, int32_t x);
int32_t ConvertRowsUyvyMmx(ConverterRow* row, int32_t n, int32_t x);

// Each store reads from begin up to end and returns the position just after its last written byte.
uint8_t* StoreRowsMmx(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end);
uint8_t* StoreRowsDoubledMmx(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end);
uint8_t* StoreRows24Mmx(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end);
uint8_t* StoreRows24DoubledMmx(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end);
uint8_t* StoreRows16Mmx(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end);
uint8_t* StoreRows16DoubledMmx(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end);
uint8_t* StoreRows8Mmx(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end);
uint8_t* StoreRows8DoubledMmx(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end);
uint8_t* StoreRowsYuy2DoubledMmx(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end);
uint8_t* StoreRowsUyvyDoubledMmx(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end);
uint8_t* StoreBytesMmx(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end);
#endif
