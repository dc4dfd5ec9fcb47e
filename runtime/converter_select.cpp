/*
 * Chooses the row converter and stores that turn decoded planes into a wanted surface type, and
 * leaves the choice in VexoConverter. SelectConverterFrom offers the copy flags to one set-up
 * after another; a set-up tests the type before it writes anything, so a refusal leaves the state
 * as it was. An accepting RGB or palette set-up fills the field layout and the offset rows, then
 * calls Install, which ends in ConverterSetDoubling for the scaling mode. The plain RGB and
 * palette set-ups finish with ConverterBuildTables, which needs both the layout and the installed
 * surface type. The YUY2 and UYVY set-ups need only Install, and the YV12 one fills the state by
 * itself.
 */
#include "runtime/converter_select.h"

#include <cstring>

#include "base/cpu_features.h"
#include "include/vexo_format.h"
#include "runtime/converter_select_test_seams.h"
#include "runtime/row_converters.h"
#include "runtime/row_converters_mmx.h"
#include "runtime/row_converters_sse2.h"
#include "runtime/surface_types.h"

// Starts zeroed, so LayoutValid and TablesValid are 0 and the first layout and the first clamp
// tables are always computed.
ConverterState VexoConverter = {};

uint8_t LumaTable[256];
int8_t ChromaTermTable[256];
uint32_t ChannelClampTable[kClampEntries];
uint8_t PaletteClampTable[3][kClampEntries];

namespace {

// Covers LumaTable and ChromaTermTable, which depend on no layout and are filled once per process.
// It lives outside ConverterState, so ConverterResetForTest does not undo it.
bool gFixedTablesBuilt = false;

uint32_t TypeOf(uint32_t flags) { return flags & VexoCopyFlags::TypeMask; }
uint32_t ModeOf(uint32_t flags) { return VexoScalingOf(flags); }

// The routines of the MMX set-ups: the active level of the row converter
// family when it is a vector one (the MMX bit is enabled), else none.
const RowConverterRoutines* VectorRoutines() {
  const RowConverterRoutines* active = RowConverterTwins.Active();
  return active == RowConverterTwins.Plain() ? nullptr : active;
}
const RowConverterRoutines& PlainRoutines() { return *RowConverterTwins.Plain(); }

// Gives both rows and all four lanes the same offset, which means no dither. Used for the 24 and
// 32-bit layouts, whose channels lose no bits.
void SetOffsetRowsFlat(int16_t red, int16_t green, int16_t blue) {
  const int16_t base[3] = {red, green, blue};
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 2; ++r)
      for (int l = 0; l < 4; ++l) VexoConverter.YuvOffsetRows[c][r][l] = base[c];
}

// 2x2 ordered dither: thresholds 0, 1/2 on even rows and 1/4, 3/4 on odd
// rows of one output step d, the lane following plane x parity.
void SetOffsetRowsDither(int c, int32_t base, int32_t d) {
  // With base 0 and d = 8 the even row becomes 0, 4, 0, 4 and the odd row 2, 6, 2, 6. The sums
  // must fit int16_t: the largest is the MMX green offset, 30887, plus 384 for d = 512, which
  // gives 31271.
  int16_t* a = VexoConverter.YuvOffsetRows[c][0];
  int16_t* b = VexoConverter.YuvOffsetRows[c][1];
  for (int l = 0; l < 4; ++l) {
    a[l] = int16_t(base + ((l & 1) ? d / 2 : 0));
    b[l] = int16_t(base + ((l & 1) ? 3 * d / 4 : d / 4));
  }
}

// What every accepting set-up fills.
void Install(RowRoutine converter, StoreRoutine plainStore, StoreRoutine doubledStore, int32_t bytesPerPixel,
             int32_t buffered, int32_t pieceShift, bool mmx, uint32_t flags, RowRoutine pair = nullptr) {
  ConverterState& s = VexoConverter;
  s.Converter = converter;
  const uint32_t mode = ModeOf(flags);
  // The pair step writes two plane rows straight to the destination, so a buffered converter or a
  // scaling mode drops it even when the set-up offered one.
  s.PairStep = buffered || (mode != VexoScaleNone && mode != VexoScaleForceNone) ? nullptr : pair;
  s.PlainStore = plainStore;
  s.DoubledStore = doubledStore;
  s.BytesPerPixel = bytesPerPixel;
  s.Buffered = buffered;
  s.PieceShift = pieceShift;
  s.Mmx = mmx ? 1 : 0;
  s.SurfaceType = int32_t(TypeOf(flags));
  // Must come last: it derives the row step, the store and the output pixel size from the fields
  // written above, and may raise Buffered.
  ConverterSetDoubling(ModeOf(flags));
}

// Bit positions and dropped bits of a packed layout, in the order red, green, blue, alpha. Each
// MMX loss is the plain loss plus 4, so the MMX dither step is sixteen times the plain one. An
// alpha loss of 8 leaves no alpha field, since 255 >> 8 is 0.
struct Layout16 {
  int32_t shift[4];
  int32_t mmxLoss[3];
  int32_t plainLoss[3];
  int32_t alphaLoss;
};

// Types 7-12 and 0 (index 13 here stands for type 0).
const Layout16& Layout16For(uint32_t type) {
  static const Layout16 kTable[] = {
      {{8, 4, 0, 12}, {8, 8, 8}, {4, 4, 4}, 4},   // 7
      {{10, 5, 0, 15}, {7, 7, 7}, {3, 3, 3}, 7},  // 8
      {{10, 5, 0, 15}, {7, 7, 7}, {3, 3, 3}, 7},  // 9
      {{11, 5, 0, 0}, {7, 6, 7}, {3, 2, 3}, 8},   // 10
      {{10, 5, 0, 0}, {6, 7, 7}, {2, 3, 3}, 8},   // 11
      {{10, 4, 0, 0}, {6, 6, 8}, {2, 2, 4}, 8},   // 12
      {{0, 3, 6, 0}, {9, 9, 10}, {5, 5, 6}, 8},   // 0
  };
  // Valid only for type 0 and types 7 to 12, which the set-ups check first. Type 12 reads entry 5:
  // six bits of red at bit 10, six of green at bit 4 and four of blue at bit 0.
  return kTable[type == 0 ? 6 : type - 7];
}

void SetRgb32Layout(uint32_t type) {
  const bool redLow = type == 2 || type == 4 || type == 6;
  ConverterSetRgbLayout(redLow ? 0 : 16, 8, redLow ? 16 : 0, 24, 0, 0, 0, 0);
}

void SetLayout16Mmx(uint32_t type) {
  const Layout16& l = Layout16For(type);
  ConverterSetRgb16Layout(l.shift[0], l.shift[1], l.shift[2], l.shift[3], l.mmxLoss[0], l.mmxLoss[1],
                          l.mmxLoss[2], l.alphaLoss);
  // The dither goes with the losses: rebuild even when the layout stayed,
  // since a plain set-up may have used the rows in between.
  const int16_t base[3] = {kMmxRedOffset, kMmxGreenOffset, kMmxBlueOffset};
  for (int c = 0; c < 3; ++c) SetOffsetRowsDither(c, base[c], 1 << l.mmxLoss[c]);
}

void SetLayout16Plain(uint32_t type) {
  const Layout16& l = Layout16For(type);
  ConverterSetRgbLayout(l.shift[0], l.shift[1], l.shift[2], l.shift[3], l.plainLoss[0], l.plainLoss[1],
                        l.plainLoss[2], l.alphaLoss);
  // The dither step must match the bits the clamp tables drop. PaletteClampTable shifts each
  // channel by its own loss, while ChannelClampTable shifts all three by LargestLoss, so for type
  // 10 green is dithered with step 8 although its own loss is 2. LargestLoss is current only after
  // the layout call above.
  if (type == 0) {
    for (int c = 0; c < 3; ++c) SetOffsetRowsDither(c, 0, 1 << l.plainLoss[c]);
  } else {
    for (int c = 0; c < 3; ++c) SetOffsetRowsDither(c, 0, 1 << VexoConverter.LargestLoss);
  }
}

}  // namespace

namespace {

// Filled by position, so the order must follow the members of RowConverterRoutines; swapping two
// routines of the same signature would still compile.
const RowConverterRoutines kRowConverterPlainRoutines = {
    ConvertRowsRgb32Plain,     ConvertRowsRgb32AlphaPlain, ConvertRowsRgb16Plain,     ConvertRowsRgb16AlphaPlain,
    ConvertRowsPalette8Plain,  ConvertRowsYuy2Plain,       ConvertRowsUyvyPlain,      StoreBytesPlain,
    StoreRowsDoubledPlain,     StoreRows24Plain,           StoreRows24DoubledPlain,   StoreBytesPlain,
    StoreRows16DoubledPlain,   StoreBytesPlain,            StoreRows8DoubledPlain,    StoreRowsYuy2DoubledPlain,
    StoreRowsUyvyDoubledPlain, StoreBytesPlain,
};

}  // namespace

// A vector level exists only when its macro is defined. A build with neither keeps the plain entry
// alone, and the first six set-ups of ConverterSetupTable then refuse everything.
const TwinFamily<RowConverterRoutines> RowConverterTwins("row converters", {
    {"plain", 0, &kRowConverterPlainRoutines},
#ifdef ZEL_HAVE_ROW_CONVERTER_MMX
    {"mmx", kCpuMMX, &kRowConverterMmxRoutines},
#endif
#ifdef ZEL_HAVE_ROW_CONVERTER_SSE2
    {"sse2", kCpuMMX | kCpuSSE2, &kRowConverterSse2Routines},
#endif
});

int32_t ConverterSetRgbLayout(int32_t rs, int32_t gs, int32_t bs, int32_t as, int32_t rl, int32_t gl, int32_t bl,
                              int32_t al) {
  ConverterState& s = VexoConverter;
  if (s.LayoutValid && s.RedShift == rs && s.GreenShift == gs && s.BlueShift == bs && s.AlphaShift == as &&
      s.RedLoss == rl && s.GreenLoss == gl && s.BlueLoss == bl && s.AlphaLoss == al)
    return 0;
  s.LayoutValid = 1;
  s.RedShift = rs, s.GreenShift = gs, s.BlueShift = bs, s.AlphaShift = as;
  s.RedLoss = rl, s.GreenLoss = gl, s.BlueLoss = bl, s.AlphaLoss = al;
  const int32_t shift[3] = {rs, gs, bs}, loss[3] = {rl, gl, bl};
  s.RgbBits = 0;
  for (int c = 0; c < 3; ++c) {
    // A loss of 3 gives 31, stored as 0x001F001F to cover two 16-bit halves; for type 10 the three
    // fields together make RgbBits 0xFFFF.
    const uint32_t max = 255u >> loss[c];
    s.ChannelMax[c] = max | max << 16;
    s.RgbBits |= max << shift[c];
  }
  s.LargestLoss = rl > gl ? rl : gl;
  if (bl > s.LargestLoss) s.LargestLoss = bl;
  // Places a channel already shifted down by LargestLoss so that its top bit meets the top of its
  // field. Type 10 has losses 3, 2, 3 and shifts 11, 5, 0, giving places 11, 6 and 0: green fills
  // the upper five of its six bits.
  for (int c = 0; c < 3; ++c) s.PlainPlace[c] = shift[c] - loss[c] + s.LargestLoss;
  // Type 8 yields 0x8000 and the pair 0x80008000. Alpha at bit 24 falls outside the low 16 bits,
  // so the 32-bit layouts get a pair of 0. AlphaShiftLessLoss is 8 for type 8 but -8 for types 10
  // to 12, which have no alpha field.
  const uint32_t alphaField = (255u >> al) << as;
  s.AlphaBitsPair = (alphaField & 0xFFFF) | (alphaField & 0xFFFF) << 16;
  s.AlphaShiftLessLoss = as - al;
  return 1;
}

int32_t ConverterSetRgb16Layout(int32_t rs, int32_t gs, int32_t bs, int32_t as, int32_t rl, int32_t gl, int32_t bl,
                                int32_t al) {
  if (!ConverterSetRgbLayout(rs, gs, bs, as, rl, gl, bl, al)) return 0;
  const int16_t base[3] = {kMmxRedOffset, kMmxGreenOffset, kMmxBlueOffset};
  const int32_t loss[3] = {rl, gl, bl};
  for (int c = 0; c < 3; ++c) SetOffsetRowsDither(c, base[c], 1 << loss[c]);
  return 1;
}

void ConverterBuildTables() {
  ConverterState& s = VexoConverter;
  if (!gFixedTablesBuilt) {
    for (int i = 0; i < 256; ++i) {
      // Stretches luma 16 to 235 over 0 to 255: 234 gives 254. The two outer branches keep the
      // result in a byte, as 15 would go negative and 236 would reach 256 and wrap to 0.
      if (i < 16)
        LumaTable[i] = 0;
      else if (i < 235)
        LumaTable[i] = uint8_t(((i - 16) * 76392) >> 16);
      else
        LumaTable[i] = 255;
      // Arithmetic shift: rounds toward minus infinity as the terms want.
      ChromaTermTable[i] = int8_t(((i - 128) * 26572) >> 16);
    }
    gFixedTablesBuilt = true;
  }
  // Reads the type Install stored, so this method has to run after Install or it would judge by
  // the previous copy's type.
  const int32_t palette = s.SurfaceType == kSurfacePalette332 ? 1 : 0;
  if (s.TablesValid && s.TablesPalette == palette && s.TableKey[0] == s.PlainPlace[0] &&
      s.TableKey[1] == s.PlainPlace[1] && s.TableKey[2] == s.PlainPlace[2] && s.TableLargestLoss == s.LargestLoss)
    return;
  const int32_t L = s.LargestLoss;
  const int32_t shift[3] = {s.RedShift, s.GreenShift, s.BlueShift};
  const int32_t loss[3] = {s.RedLoss, s.GreenLoss, s.BlueLoss};
  for (int32_t i = 0; i < kClampEntries; ++i) {
    // Index 512 stands for value 0 and index 812 for 300, which clamps to 255. In the palette
    // tables 255 becomes 7 for red, 56 for green and 192 for blue, fields that do not overlap and
    // add up to 255.
    const int32_t v = i - kClampLow;
    const uint32_t c = v < 0 ? 0u : v > 255 ? 255u : uint32_t(v);
    ChannelClampTable[i] = c >> L;
    if (palette)
      for (int ch = 0; ch < 3; ++ch) PaletteClampTable[ch][i] = uint8_t((c >> loss[ch]) << shift[ch]);
  }
  s.TablesValid = 1;
  s.TablesPalette = palette;
  for (int ch = 0; ch < 3; ++ch) s.TableKey[ch] = s.PlainPlace[ch];
  s.TableLargestLoss = L;
}

// Starts again from the unscaled choice, then adjusts it for the mode. Buffered is only ever
// raised here, so the caller must first store the converter's own value, as Install does.
void ConverterSetDoubling(uint32_t mode) {
  ConverterState& s = VexoConverter;
  s.ScalingMode = int32_t(mode);
  s.RowStep = s.Converter;
  s.Store = s.PlainStore;
  s.SavedStore = s.PlainStore;
  s.OutBytesPerPixel = s.BytesPerPixel;
  // The doubled stores widen pixels on their way out of the row buffer, so even a converter that
  // normally writes straight to the destination has to be buffered.
  if (VexoScalingDoublesWidth(mode)) {
    s.OutBytesPerPixel = 2 * s.BytesPerPixel;
    s.Store = s.DoubledStore;
    s.Buffered = 1;
  }
  if (mode == VexoScaleBothDoubled) {
    s.SavedStore = s.DoubledStore;
    s.Store = StoreDoubledTwice;
  } else if (mode == VexoScaleHeightDoubled) {
    // A buffered row is converted once and stored twice. Without a buffer there is no store pass
    // to repeat, so the doubling moves into the row step.
    if (s.Buffered) {
      s.SavedStore = s.PlainStore;
      s.Store = StoreTwice;
    } else {
      s.RowStep = ConvertRowTwice;
    }
  }
}

// ---------------------------------------------------------------- set-ups
int32_t ConverterSetupRgb32Alpha(uint32_t flags, int32_t alphaPresent) {
  const uint32_t t = TypeOf(flags);
  const RowConverterRoutines* r = VectorRoutines();
  // Without an alpha plane types 5 and 6 are refused here and fall to ConverterSetupRgb, which
  // takes types 1 to 6.
  if (!r || !alphaPresent || (t != 5 && t != 6)) return 0;
  SetRgb32Layout(t);
  SetOffsetRowsFlat(kMmxRedOffset, kMmxGreenOffset, kMmxBlueOffset);
  Install(r->rgb32Alpha, r->rows, r->rowsDoubled, 4, 0, 2, true, flags, r->rgb32AlphaPair);
  return 1;
}

int32_t ConverterSetupRgb(uint32_t flags, int32_t) {
  const uint32_t t = TypeOf(flags);
  const RowConverterRoutines* r = VectorRoutines();
  if (!r || t < 1 || t > 6) return 0;
  SetRgb32Layout(t);
  SetOffsetRowsFlat(kMmxRedOffset, kMmxGreenOffset, kMmxBlueOffset);
  // Both branches use the same 32-bit converter. For 24-bit output it writes to the row buffer and
  // rows24 packs the pixels to three bytes, hence 3 bytes per pixel with Buffered 1 but the piece
  // shift of the four-byte case.
  if (t <= 2)
    Install(r->rgb32, r->rows24, r->rows24Doubled, 3, 1, 2, true, flags);
  else
    Install(r->rgb32, r->rows, r->rowsDoubled, 4, 0, 2, true, flags, r->rgb32Pair);
  return 1;
}

int32_t ConverterSetupRgb16Alpha(uint32_t flags, int32_t alphaPresent) {
  const uint32_t t = TypeOf(flags);
  const RowConverterRoutines* r = VectorRoutines();
  if (!r || !alphaPresent || (t != 7 && t != 8)) return 0;
  SetLayout16Mmx(t);
  Install(r->rgb16Alpha, r->rows16, r->rows16Doubled, 2, 0, 1, true, flags);
  return 1;
}

int32_t ConverterSetupRgb16(uint32_t flags, int32_t) {
  const uint32_t t = TypeOf(flags);
  const RowConverterRoutines* r = VectorRoutines();
  if (!r || t < 7 || t > 12) return 0;
  SetLayout16Mmx(t);
  Install(r->rgb16, r->rows16, r->rows16Doubled, 2, 0, 1, true, flags);
  return 1;
}

int32_t ConverterSetupYuy2(uint32_t flags, int32_t) {
  const uint32_t t = TypeOf(flags);
  const RowConverterRoutines* r = VectorRoutines();
  if (!r || (t != 13 && t != 14)) return 0;
  // No RGB layout or offset rows are set for types 13 and 14, so those fields keep what an earlier
  // copy left. The two orders share the plain store but need their own doubled one.
  if (t == 13)
    Install(r->yuy2, r->rows16, r->yuy2Doubled, 2, 0, 1, true, flags);
  else
    Install(r->uyvy, r->rows16, r->uyvyDoubled, 2, 0, 1, true, flags);
  return 1;
}

int32_t ConverterSetupPalette8(uint32_t flags, int32_t) {
  const RowConverterRoutines* r = VectorRoutines();
  if (!r || TypeOf(flags) != 0) return 0;
  SetLayout16Mmx(0);
  Install(r->palette8, r->rows8, r->rows8Doubled, 1, 0, 0, true, flags);
  return 1;
}

int32_t ConverterSetupRgb32AlphaPlain(uint32_t flags, int32_t alphaPresent) {
  const uint32_t t = TypeOf(flags);
  if (!alphaPresent || (t != 5 && t != 6)) return 0;
  SetRgb32Layout(t);
  // The plain converters take their offsets from the lookup tables, so the rows carry only dither,
  // here none. They must still be cleared, as an MMX set-up may have left its large bases in them.
  SetOffsetRowsFlat(0, 0, 0);
  const RowConverterRoutines& p = PlainRoutines();
  Install(p.rgb32Alpha, p.rows, p.rowsDoubled, 4, 0, 2, false, flags);
  ConverterBuildTables();
  return 1;
}

int32_t ConverterSetupRgbPlain(uint32_t flags, int32_t) {
  const uint32_t t = TypeOf(flags);
  if (t < 1 || t > 6) return 0;
  SetRgb32Layout(t);
  SetOffsetRowsFlat(0, 0, 0);
  const RowConverterRoutines& p = PlainRoutines();
  if (t <= 2)
    Install(p.rgb32, p.rows24, p.rows24Doubled, 3, 1, 2, false, flags);
  else
    Install(p.rgb32, p.rows, p.rowsDoubled, 4, 0, 2, false, flags);
  ConverterBuildTables();
  return 1;
}

int32_t ConverterSetupRgb16AlphaPlain(uint32_t flags, int32_t alphaPresent) {
  const uint32_t t = TypeOf(flags);
  if (!alphaPresent || (t != 7 && t != 8)) return 0;
  SetLayout16Plain(t);
  const RowConverterRoutines& p = PlainRoutines();
  Install(p.rgb16Alpha, p.rows16, p.rows16Doubled, 2, 0, 1, false, flags);
  ConverterBuildTables();
  return 1;
}

int32_t ConverterSetupRgb16Plain(uint32_t flags, int32_t) {
  const uint32_t t = TypeOf(flags);
  if (t < 7 || t > 12) return 0;
  SetLayout16Plain(t);
  const RowConverterRoutines& p = PlainRoutines();
  Install(p.rgb16, p.rows16, p.rows16Doubled, 2, 0, 1, false, flags);
  ConverterBuildTables();
  return 1;
}

int32_t ConverterSetupYuy2Plain(uint32_t flags, int32_t) {
  const uint32_t t = TypeOf(flags);
  if (t != 13 && t != 14) return 0;
  const RowConverterRoutines& p = PlainRoutines();
  if (t == 13)
    Install(p.yuy2, p.rows16, p.yuy2Doubled, 2, 0, 1, false, flags);
  else
    Install(p.uyvy, p.rows16, p.uyvyDoubled, 2, 0, 1, false, flags);
  return 1;
}

// Does not use Install because width doubling happens in the converter, not in a store: the copy
// stays unbuffered in every mode and all four stores are the plain byte copy. Height doubling
// always goes through ConvertRowTwice. There is no vector variant, so this set-up serves type 15
// at any processor level.
int32_t ConverterSetupYv12(uint32_t flags, int32_t) {
  if (TypeOf(flags) != 15) return 0;
  const uint32_t mode = ModeOf(flags);
  ConverterState& s = VexoConverter;
  const bool doubled = VexoScalingDoublesWidth(mode);
  s.Converter = doubled ? ConvertRowsYv12Doubled : ConvertRowsYv12;
  s.PairStep = nullptr;
  s.PlainStore = s.DoubledStore = s.SavedStore = s.Store = StoreBytesPlain;
  s.BytesPerPixel = 1;
  s.OutBytesPerPixel = doubled ? 2 : 1;
  s.Buffered = 0;
  s.PieceShift = 0;
  s.Mmx = 0;
  s.SurfaceType = 15;
  s.ScalingMode = int32_t(mode);
  s.RowStep = (mode == VexoScaleHeightDoubled || mode == VexoScaleBothDoubled) ? ConvertRowTwice : s.Converter;
  return 1;
}

int32_t ConverterSetupPalette8Plain(uint32_t flags, int32_t) {
  if (TypeOf(flags) != 0) return 0;
  SetLayout16Plain(0);
  const RowConverterRoutines& p = PlainRoutines();
  Install(p.palette8, p.rows8, p.rows8Doubled, 1, 0, 0, false, flags);
  ConverterBuildTables();
  return 1;
}

// Order decides the result. Vector set-ups precede plain ones, and each alpha set-up precedes the
// general one that also takes its types; the other way round, alpha would never be chosen. Type 5
// with alpha gives SetupIndex 1 with MMX in use and 7 without; lacking an alpha plane it gives 2
// or 8. Moving an entry changes these numbers.
const ConverterSetup ConverterSetupTable[kConverterSetupCount] = {
    ConverterSetupRgb32Alpha,      ConverterSetupRgb,          ConverterSetupRgb16Alpha,
    ConverterSetupRgb16,           ConverterSetupYuy2,         ConverterSetupPalette8,
    ConverterSetupRgb32AlphaPlain, ConverterSetupRgbPlain,     ConverterSetupRgb16AlphaPlain,
    ConverterSetupRgb16Plain,      ConverterSetupYuy2Plain,    ConverterSetupYv12,
    ConverterSetupPalette8Plain,
};

int32_t SelectConverterFrom(const ConverterSetupList& list, uint32_t copyFlags, int32_t alphaPresent) {
  // Comes before the walk because the vector set-ups ask for the active routine level.
  ProbePlatformFeatures();
  for (int32_t i = 0; i < list.count; ++i) {
    if (list.setups[i](copyFlags, alphaPresent)) {
      VexoConverter.SetupIndex = i + 1;
      return 1;
    }
  }
  // Only these fields are reset on a miss; the layout, stores and sizes still describe the last
  // accepted copy, so callers must go by the return value or the null row step.
  VexoConverter.RowStep = nullptr;
  if (list.clearsPairStepOnMiss) VexoConverter.PairStep = nullptr;
  VexoConverter.SetupIndex = 0;
  return 0;
}

int32_t SelectConverter(uint32_t copyFlags, int32_t alphaPresent) {
  return SelectConverterFrom({ConverterSetupTable, kConverterSetupCount, true}, copyFlags, alphaPresent);
}

// Clears the tables' validity flag but not the tables, so the next plain RGB or palette set-up
// rebuilds the clamp tables. A plain memset works because the state holds just integers, arrays of
// them and function pointers.
void ConverterResetForTest() {
  std::memset(&VexoConverter, 0, sizeof VexoConverter);
}
