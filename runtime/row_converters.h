// The row routines that turn one row piece of decoded planes into pixels
// of a layout, and the stores that move a converted piece from the row
// buffer into the destination. Each family has a plain form (pixel pairs,
// lookup tables), an MMX form (8 pixels a step, 16-bit lane fixed point)
// and an SSE2 form (the MMX arithmetic 16 pixels a step, the same bytes);
// the plain and the vector forms differ by a few levels by design.
#pragma once

#include <cstdint>

#include "base/processor_twins.h"
#include "runtime/converter_select.h"

// ---------------------------------------------------------------- converters
// Plain forms.
int32_t ConvertRowsRgb32Plain(ConverterRow* row, int32_t n, int32_t x);
int32_t ConvertRowsRgb32AlphaPlain(ConverterRow* row, int32_t n, int32_t x);
int32_t ConvertRowsRgb16Plain(ConverterRow* row, int32_t n, int32_t x);
int32_t ConvertRowsRgb16AlphaPlain(ConverterRow* row, int32_t n, int32_t x);
int32_t ConvertRowsPalette8Plain(ConverterRow* row, int32_t n, int32_t x);
int32_t ConvertRowsYuy2Plain(ConverterRow* row, int32_t n, int32_t x);
int32_t ConvertRowsUyvyPlain(ConverterRow* row, int32_t n, int32_t x);
// YV12 has one form, outside the family.
int32_t ConvertRowsYv12(ConverterRow* row, int32_t n, int32_t x);
int32_t ConvertRowsYv12Doubled(ConverterRow* row, int32_t n, int32_t x);

// Runs the installed converter on the row, then again into the row below
// with the same source positions (scaling modes 1 and 4 without a buffer).
int32_t ConvertRowTwice(ConverterRow* row, int32_t n, int32_t x);

// ---------------------------------------------------------------- stores
uint8_t* StoreBytesPlain(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end);
uint8_t* StoreRowsDoubledPlain(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end);
uint8_t* StoreRows24Plain(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end);
uint8_t* StoreRows24DoubledPlain(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end);
uint8_t* StoreRows16DoubledPlain(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end);
uint8_t* StoreRows8DoubledPlain(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end);
uint8_t* StoreRowsYuy2DoubledPlain(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end);
uint8_t* StoreRowsUyvyDoubledPlain(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end);

// The saved store into the destination row and the row one pitch below.
uint8_t* StoreTwice(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end);
// The doubled store into the destination row and the row one pitch below.
uint8_t* StoreDoubledTwice(ConverterRow* row, uint8_t* dest, const uint8_t* begin, const uint8_t* end);

// Writes each of n source bytes twice.
void DoubleBytes(uint8_t* dest, const uint8_t* src, int32_t n);

// ---------------------------------------------------------------- the family
// One processor path's routines by the role the set-ups give them. The
// "plain" level holds the plain forms (the plain set-ups install them); a
// vector level ("mmx", "sse2") holds routines of the MMX arithmetic, which
// the MMX set-ups install while it is the active one.
struct RowConverterRoutines {
  RowRoutine rgb32, rgb32Alpha, rgb16, rgb16Alpha, palette8, yuy2, uyvy;
  StoreRoutine rows, rowsDoubled, rows24, rows24Doubled, rows16, rows16Doubled, rows8, rows8Doubled;
  StoreRoutine yuy2Doubled, uyvyDoubled, bytes;
  // Optional: rgb32 and rgb32Alpha on a row and the row below it at once
  // (ConverterRow::LumaPitch and DestPitch apart), the two rows sharing
  // their chroma row; the same bytes as two calls of the one-row form.
  RowRoutine rgb32Pair = nullptr, rgb32AlphaPair = nullptr;
};
// The levels beyond the plain one are declared, where the build has them,
// in row_converters_mmx.h and row_converters_sse2.h.
extern const TwinFamily<RowConverterRoutines> RowConverterTwins;

// ---------------------------------------------------------------- pixel models
// The MMX arithmetic for one pixel: the three 12-bit channel values
// (0..4095) for luma y, chroma u (Cb) and v (Cr) with the given offset
// lanes. The MMX routines use it for their lead-in and tail pixels and
// their 8-pixel steps give the same values.
struct Rgb12 {
  uint16_t r, g, b;
};
Rgb12 MmxPixel(uint32_t y, uint32_t u, uint32_t v, int16_t rOff, int16_t gOff, int16_t bOff);
