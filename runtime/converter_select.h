// The process-wide converter state: which row routine and store a copy
// uses for the wanted layout and scaling, the RGB field layout, the
// YUV-to-RGB offset and dither rows, and the plain converters' tables.
// Refilled by SelectConverter at every copy; one copy at a time.
#pragma once

#include <cstdint>

struct ConverterRow;

// Converts up to n pixels starting at plane column x; returns how many it
// left unconverted and advances the row's positions past the rest.
using RowRoutine = int32_t (*)(ConverterRow* row, int32_t n, int32_t x);
// Copies or packs the converted bytes [begin, end) of the row buffer to
// dest; returns the destination just past what it wrote.
using StoreRoutine = uint8_t* (*)(ConverterRow* row, uint8_t* dest, const uint8_t* begin,
                                  const uint8_t* end);

// Bytes of the row buffer a buffered converter writes into.
constexpr int32_t kConverterRowBufferBytes = 512;

// One copy's walk over a rectangle of planes (on the caller's stack).
struct ConverterRow {
  // Positions the row routines advance.
  uint8_t* Dest;
  const uint8_t* Luma;
  const uint8_t* Chroma1;  // V (Cr), or U with the chroma swap
  const uint8_t* Chroma2;  // U (Cb)
  const uint8_t* Alpha;
  uint8_t* ChromaDest1;  // YV12: V plane position
  uint8_t* ChromaDest2;  // YV12: U plane position
  int32_t Row;           // current plane row
  int32_t EndRow;        // one past the last plane row
  int32_t DitherRow;     // 0: the first offset row, 1: the second
  int32_t ChromaWrite;       // YV12: this row writes its chroma rows
  int32_t ChromaWriteBelow;  // YV12, modes 1 and 4: the row below does too
  int32_t ChromaDestOdd;     // YV12: the piece starts at an odd destination column
  int32_t PieceLimit;        // most pixels handed to the row step at once
  int32_t PieceX;            // plane column where the current piece starts
  intptr_t DestPitch;        // the caller's pitch: the row below
  intptr_t LumaPitch;        // the luma (and alpha) plane's pitch, for PairStep
  intptr_t ChromaDestPitch;  // YV12: half of it
};

struct ConverterState {
  RowRoutine RowStep;    // null: no set-up accepted the last layout
  RowRoutine Converter;
  // Converts a row piece and the same piece of the row below, which shares
  // its chroma row (null: one row at a time). Only for unbuffered copies
  // without scaling.
  RowRoutine PairStep;
  StoreRoutine Store;    // used by the walk for buffered converters
  StoreRoutine PlainStore;
  StoreRoutine DoubledStore;
  StoreRoutine SavedStore;  // the store StoreTwice and StoreDoubledTwice run twice
  int32_t BytesPerPixel;
  int32_t OutBytesPerPixel;
  int32_t Buffered;
  int32_t PieceShift;
  int32_t SurfaceType;
  int32_t ScalingMode;
  int32_t SetupIndex;  // 1-based place in the table of the set-up that accepted, 0 none
  int32_t Mmx;         // the accepted set-up is an MMX one

  // RGB layout (ConverterSetRgbLayout) and what follows from it.
  int32_t LayoutValid;
  int32_t RedShift, GreenShift, BlueShift, AlphaShift;
  int32_t RedLoss, GreenLoss, BlueLoss, AlphaLoss;
  uint32_t RgbBits;         // the three RGB fields together
  uint32_t ChannelMax[3];   // (255 >> loss) in both halves of a word
  uint32_t AlphaBitsPair;   // alpha field of two adjacent 16-bit pixels
  int32_t AlphaShiftLessLoss;

  // For red, green, blue: two rows (even, odd plane rows) of four lanes
  // (plane x mod 4).
  int16_t YuvOffsetRows[3][2][4];

  // Plain converters: largest channel loss and each channel's placement
  // shift (shift - loss + largest loss).
  int32_t LargestLoss;
  int32_t PlainPlace[3];
  int32_t TablesValid;
  int32_t TablesPalette;  // the clamp tables are the 8-bit layout's
  int32_t TableKey[3];
  int32_t TableLargestLoss;
};

extern ConverterState VexoConverter;

// The plain converters' tables. The clamp tables cover every index a legal
// plane value can produce once the chroma terms and the dither are added
// (about -261 to 557), with room to spare.
constexpr int32_t kClampLow = 512;
constexpr int32_t kClampEntries = 1536;  // indices -512 .. 1023
extern uint8_t LumaTable[256];
extern int8_t ChromaTermTable[256];
extern uint32_t ChannelClampTable[kClampEntries];        // indexed by value + kClampLow
extern uint8_t PaletteClampTable[3][kClampEntries];      // red, green, blue

// A set-up: installs its converter and returns 1 when it takes the layout
// of the copy flags (with or without an alpha plane), else 0.
using ConverterSetup = int32_t (*)(uint32_t copyFlags, int32_t alphaPresent);

// The set-ups one choice tries, in order.
struct ConverterSetupList {
  const ConverterSetup* setups;
  int32_t count;
  // When none takes the layout, the row step is cleared; this says whether
  // the pair step goes with it. The library's list (VexoCopyFrame) leaves
  // the pair step of the last accepted set-up, since its copy does not go
  // ahead then.
  bool clearsPairStepOnMiss;
};

// The one walk of a choice: the set-ups of the list in order, the first
// that accepts installs its converter (VexoConverter.SetupIndex is then its
// 1-based place in the list). Probes the processor once. 1 when a set-up
// accepted the layout, else 0 with no row step installed.
int32_t SelectConverterFrom(const ConverterSetupList& list, uint32_t copyFlags, int32_t alphaPresent);

// Chooses and installs a converter for the copy flags (layout, scaling
// mode) and whether an alpha plane is present, from the runtime's table.
// Nonzero when a set-up accepted the layout.
int32_t SelectConverter(uint32_t copyFlags, int32_t alphaPresent);

constexpr int32_t kConverterSetupCount = 13;
extern const ConverterSetup ConverterSetupTable[kConverterSetupCount];

int32_t ConverterSetupRgb32Alpha(uint32_t flags, int32_t alphaPresent);
int32_t ConverterSetupRgb(uint32_t flags, int32_t alphaPresent);
int32_t ConverterSetupRgb16Alpha(uint32_t flags, int32_t alphaPresent);
int32_t ConverterSetupRgb16(uint32_t flags, int32_t alphaPresent);
int32_t ConverterSetupYuy2(uint32_t flags, int32_t alphaPresent);
int32_t ConverterSetupPalette8(uint32_t flags, int32_t alphaPresent);
int32_t ConverterSetupRgb32AlphaPlain(uint32_t flags, int32_t alphaPresent);
int32_t ConverterSetupRgbPlain(uint32_t flags, int32_t alphaPresent);
int32_t ConverterSetupRgb16AlphaPlain(uint32_t flags, int32_t alphaPresent);
int32_t ConverterSetupRgb16Plain(uint32_t flags, int32_t alphaPresent);
int32_t ConverterSetupYuy2Plain(uint32_t flags, int32_t alphaPresent);
int32_t ConverterSetupYv12(uint32_t flags, int32_t alphaPresent);
int32_t ConverterSetupPalette8Plain(uint32_t flags, int32_t alphaPresent);

// Stores the eight layout values; 0 when they equal the current layout.
int32_t ConverterSetRgbLayout(int32_t redShift, int32_t greenShift, int32_t blueShift, int32_t alphaShift,
                              int32_t redLoss, int32_t greenLoss, int32_t blueLoss, int32_t alphaLoss);
// The same for the MMX 16-bit layouts, with each channel's 2x2 dither in
// the offset rows.
int32_t ConverterSetRgb16Layout(int32_t redShift, int32_t greenShift, int32_t blueShift, int32_t alphaShift,
                                int32_t redLoss, int32_t greenLoss, int32_t blueLoss, int32_t alphaLoss);
// Builds the plain converters' tables for the current layout (skipped when
// nothing they depend on changed).
void ConverterBuildTables();
// Installs the stores and the row step for a scaling mode (0-7).
void ConverterSetDoubling(uint32_t mode);

// The MMX offset bases of red, green and blue.
constexpr int16_t kMmxRedOffset = 0x61D0;
constexpr int16_t kMmxGreenOffset = 0x78A7;
constexpr int16_t kMmxBlueOffset = 0x5E8D;
constexpr int16_t kMmxLumaMultiplier = 0x4A89;
constexpr int16_t kMmxChromaMultiplier = 0x6810;
constexpr uint16_t kMmxSaturationBias = 0x7000;
