#include "runtime/plane_decoder.h"

#include <algorithm>
#include <cstring>

#include "base/cpu_features.h"
#include "base/int_helpers.h"
#include "format/coefficient_readers.h"
#include "format/idct.h"
#include "runtime/vexo_handle.h"

namespace {

// One bundle while a plane is decoded. Items past the current chunk (and
// of a finished bundle) read as 0 and do not advance.
struct BundleReader {
  uint8_t* buffer;
  uint32_t pos;
  uint32_t end;
  uint32_t limit;  // most items one chunk may hold; counts are clamped to it
  uint32_t countWidth;
  bool finished;

  uint8_t Take() { return pos < end ? buffer[pos++] : 0; }
  uint16_t TakeWord() {
    if (pos >= end) return 0;
    const uint16_t v = uint16_t(buffer[2 * pos] | buffer[2 * pos + 1] << 8);
    ++pos;
    return v;
  }
  void PutWord(uint32_t i, uint16_t v) {
    buffer[2 * i] = uint8_t(v);
    buffer[2 * i + 1] = uint8_t(v >> 8);
  }
};

struct PlaneDecoder {
  VexoBitReader reader;
  BundleReader bundles[kPlaneBundles];
  SymbolCode codes[kPlaneBundles];  // colours: the low-nibble code
  SymbolCode colourHigh[16];
  uint32_t colourContext = 0;
  bool earlierColours = false;
  const IdctRoutines* idct = nullptr;

  // ---------------------------------------------------------- chunks
  uint32_t ReadColour() {
    const uint32_t h = DecodeSymbol(&reader, colourHigh[colourContext]);
    const uint32_t l = DecodeSymbol(&reader, codes[kBundleColours]);
    colourContext = h;
    const uint8_t b = uint8_t(16 * h + l);
    return earlierColours ? EarlierRevisionColour(b) : b;
  }

  // ReadColour on a register copy: both codes (at most 7 bits each) from
  // one look at the next bits.
  uint32_t ReadColour(VexoRegisterBits& bits) {
    const SymbolCode& high = colourHigh[colourContext];
    const SymbolCode& low = codes[kBundleColours];
    bits.Need(14);
    uint32_t w = bits.Peek();
    const uint32_t eh = SymbolCodeLookup(high.table)[w & ((1u << kSymbolCodeMaxLength[high.table]) - 1)];
    w >>= eh >> 4;
    const uint32_t el = SymbolCodeLookup(low.table)[w & ((1u << kSymbolCodeMaxLength[low.table]) - 1)];
    bits.Skip((eh >> 4) + (el >> 4));
    const uint32_t h = high.order[eh & 15];
    colourContext = h;
    const uint8_t b = uint8_t(16 * h + low.order[el & 15]);
    return earlierColours ? EarlierRevisionColour(b) : b;
  }

  uint32_t ReadSigned(uint32_t magnitude) {
    if (magnitude != 0 && VexoBitRead(&reader, 1) != 0) return uint32_t(-int32_t(magnitude));
    return magnitude;
  }

  void FetchChunk(int b) {
    BundleReader& br = bundles[b];
    const uint32_t n = std::min(VexoBitRead(&reader, br.countWidth), br.limit);
    br.pos = 0;
    br.end = 0;
    if (n == 0) {
      br.finished = true;
      return;
    }
    uint8_t* out = br.buffer;
    const SymbolCode& code = codes[b];
    switch (b) {
      case kBundleBlockTypes:
      case kBundleSubTypes:
        if (VexoBitRead(&reader, 1) == 1) {
          std::memset(out, int(VexoBitRead(&reader, 4)), n);
        } else {
          uint32_t have = 0;
          uint8_t last = 0;
          static constexpr uint32_t kRepeat[4] = {4, 8, 12, 32};
          while (have < n) {
            const uint32_t s = DecodeSymbol(&reader, code);
            if (s < 12) {
              last = uint8_t(s);
              out[have++] = last;
            } else {
              const uint32_t copies = std::min(kRepeat[s - 12], n - have);
              std::memset(out + have, last, copies);
              have += copies;
            }
          }
        }
        break;
      case kBundleRuns:
        if (VexoBitRead(&reader, 1) == 1) {
          std::memset(out, int(VexoBitRead(&reader, 4)), n);
        } else {
          DecodeSymbols(&reader, code, out, n);
        }
        break;
      case kBundleMotionX:
      case kBundleMotionY:
        if (VexoBitRead(&reader, 1) == 1) {
          std::memset(out, int(uint8_t(ReadSigned(VexoBitRead(&reader, 4)))), n);
        } else {
          // A symbol (at most 7 bits) and its sign from one look.
          VexoRegisterBits bits{reader};
          const uint8_t* lookup = SymbolCodeLookup(code.table);
          const uint32_t mask = (1u << kSymbolCodeMaxLength[code.table]) - 1;
          for (uint32_t i = 0; i < n; ++i) {
            bits.Need(8);
            const uint32_t w = bits.Peek();
            const uint32_t e = lookup[w & mask];
            const uint32_t length = e >> 4;
            const uint32_t magnitude = code.order[e & 15];
            const uint32_t negative = magnitude != 0 ? (w >> length) & 1 : 0;
            bits.Skip(length + (magnitude != 0 ? 1 : 0));
            out[i] = uint8_t(negative ? -int32_t(magnitude) : int32_t(magnitude));
          }
          reader = bits.r;
        }
        break;
      case kBundlePatterns:
        for (uint32_t i = 0; i < n; ++i) {
          uint8_t nibbles[2];
          DecodeSymbols(&reader, code, nibbles, 2);
          out[i] = uint8_t(nibbles[0] + 16 * nibbles[1]);
        }
        break;
      case kBundleColours:
        if (VexoBitRead(&reader, 1) == 1) {
          std::memset(out, int(ReadColour()), n);
        } else {
          VexoRegisterBits bits{reader};
          for (uint32_t i = 0; i < n; ++i) out[i] = uint8_t(ReadColour(bits));
          reader = bits.r;
        }
        break;
      case kBundleIntraDc:
      case kBundleInterDc: {
        const bool isSigned = b == kBundleInterDc;
        uint16_t value = isSigned ? uint16_t(ReadSigned(VexoBitRead(&reader, 10))) : uint16_t(VexoBitRead(&reader, 11));
        br.PutWord(0, value);
        for (uint32_t i = 1; i < n;) {
          const uint32_t group = std::min<uint32_t>(8, n - i);
          const uint32_t width = VexoBitRead(&reader, 4);
          for (uint32_t g = 0; g < group; ++g, ++i) {
            if (width != 0) value = uint16_t(value + ReadSigned(VexoBitRead(&reader, width)));
            br.PutWord(i, value);
          }
        }
        break;
      }
    }
    br.end = n;
  }

  // ---------------------------------------------------------- blocks
  // An 8x8 block (row-major) produced by the run, pattern, raw and fill
  // modes, shared with the Scaled sub-types.
  void RunBlock(uint8_t px[64]) {
    const uint8_t* scan = kRunScan[VexoBitRead(&reader, 4)];
    uint32_t filled = 0;
    while (filled < 63) {
      const bool repeat = VexoBitRead(&reader, 1) != 0;
      const uint32_t length = std::min<uint32_t>((bundles[kBundleRuns].Take() & 15) + 1, 64 - filled);
      if (repeat) {
        const uint8_t c = bundles[kBundleColours].Take();
        for (uint32_t i = 0; i < length; ++i) px[scan[filled++]] = c;
      } else {
        for (uint32_t i = 0; i < length; ++i) px[scan[filled++]] = bundles[kBundleColours].Take();
      }
    }
    if (filled == 63) px[scan[63]] = bundles[kBundleColours].Take();
  }

  void PatternBlock(uint8_t px[64]) {
    const uint8_t c0 = bundles[kBundleColours].Take();
    const uint8_t c1 = bundles[kBundleColours].Take();
    for (int r = 0; r < 8; ++r) {
      const uint8_t bits = bundles[kBundlePatterns].Take();
      for (int x = 0; x < 8; ++x) px[r * 8 + x] = (bits >> x) & 1 ? c1 : c0;
    }
  }

  void RawBlock(uint8_t px[64]) {
    for (int i = 0; i < 64; ++i) px[i] = bundles[kBundleColours].Take();
  }

  void FillBlock(uint8_t px[64]) { std::memset(px, bundles[kBundleColours].Take(), 64); }

  // A DCT payload: the DC item, the coefficient block, the 4-bit level.
  uint32_t ReadDct(int16_t coefficients[64], int dcBundle) {
    coefficients[0] = int16_t(bundles[dcBundle].TakeWord());
    ReadDctCoefficients(coefficients, &reader);
    return VexoBitRead(&reader, 4);
  }
};

void Store8x8(const uint8_t px[64], uint8_t* dest, uint32_t pitch) {
  for (int r = 0; r < 8; ++r) std::memcpy(dest + r * pitch, px + r * 8, 8);
}

// Each pixel of the 8x8 block as a 2x2 square, clipped to cols x rows.
void StoreDoubled(const uint8_t px[64], uint8_t* dest, uint32_t pitch, uint32_t cols, uint32_t rows) {
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t x = 0; x < cols; ++x) dest[y * pitch + x] = px[(y / 2) * 8 + x / 2];
  }
}

// Row by row, top to bottom, each row read whole before it is written:
// with one buffer set the source may overlap the destination. (The row
// goes through a local copy rather than memmove, which a 32-bit build
// would call for every row.)
void CopyBlock(uint8_t* dest, const uint8_t* src, uint32_t pitch) {
  if (dest == src) return;
  for (int r = 0; r < 8; ++r) {
    uint8_t row[8];
    std::memcpy(row, src + r * pitch, 8);
    std::memcpy(dest + r * pitch, row, 8);
  }
}

// Reads the plane's symbol codes in header order; the DC bundles have none.
void ReadPlaneCodes(PlaneDecoder& d) {
  ReadSymbolCode(&d.reader, &d.codes[kBundleBlockTypes]);
  ReadSymbolCode(&d.reader, &d.codes[kBundleSubTypes]);
  for (auto& code : d.colourHigh) ReadSymbolCode(&d.reader, &code);
  for (int b = kBundleColours; b <= kBundleMotionY; ++b) ReadSymbolCode(&d.reader, &d.codes[b]);
  ReadSymbolCode(&d.reader, &d.codes[kBundleRuns]);
  d.codes[kBundleIntraDc] = d.codes[kBundleInterDc] = SymbolCode{0, {}};
}

// At the start of a strip, every bundle whose chunk is used up reads its
// next one.
void RefillBundles(PlaneDecoder& d) {
  for (int b = 0; b < kPlaneBundles; ++b) {
    BundleReader& br = d.bundles[b];
    if (!br.finished && br.pos == br.end) d.FetchChunk(b);
  }
}

// Where the blocks of one plane go: its rows, the previous plane that
// motion reads from, and the change map the written blocks mark.
struct PlaneWalk {
  const PlaneTarget& t;
  uint32_t width, height;  // whole blocks only
  uint32_t skips = 0;      // Skip blocks whose map byte was still 0

  uint8_t* MapByte(uint32_t strip, uint32_t blockColumn) const {
    const uint32_t row = t.mapStep == 2 ? strip : strip / 2;
    const uint32_t col = blockColumn * t.mapStep / 2;
    if (t.changeMap == nullptr || row >= t.changeMapRows || col >= t.changeMapStride) return nullptr;
    return t.changeMap + size_t(row) * t.changeMapStride + col;
  }
  void Mark(uint32_t strip, uint32_t blockColumn) const {
    if (uint8_t* m = MapByte(strip, blockColumn)) *m = 1;
  }
  // The motion bundles' vector from (x, y), kept inside the previous plane.
  const uint8_t* MotionSource(PlaneDecoder& d, uint32_t x, uint32_t y) const {
    const int32_t mx = int8_t(d.bundles[kBundleMotionX].Take());
    const int32_t my = int8_t(d.bundles[kBundleMotionY].Take());
    const int32_t sx = std::clamp<int32_t>(int32_t(x) + mx, 0, int32_t(width) - 8);
    const int32_t sy = std::clamp<int32_t>(int32_t(y) + my, 0, int32_t(height) - 8);
    return t.previous + size_t(sy) * t.pitch + size_t(sx);
  }
};

// A scaled block: one 8x8 block drawn as the 16x16 area of two strips and
// two columns. The even strip decodes it and marks both strips; the odd
// strip's pass only marks its own.
void DecodeScaledArea(PlaneDecoder& d, PlaneWalk& w, uint8_t* dest, uint32_t x, uint32_t y, uint32_t strip,
                      uint32_t column) {
  const uint32_t pitch = w.t.pitch;
  if ((strip & 1) == 0) {
    // Only the part of the 16x16 area inside the plane is written.
    const uint32_t cols = std::min<uint32_t>(16, w.width - x);
    const uint32_t rows = std::min<uint32_t>(16, w.height - y);
    const bool fits = cols == 16 && rows == 16;
    uint8_t px[64];
    int16_t coefficients[64];
    bool have = true;
    switch (d.bundles[kBundleSubTypes].Take()) {
      case 3: d.RunBlock(px); break;
      case 6: d.FillBlock(px); break;
      case 8: d.PatternBlock(px); break;
      case 9: d.RawBlock(px); break;
      case 5: {
        const uint32_t q = d.ReadDct(coefficients, kBundleIntraDc);
        if (fits) {
          d.idct->writeScaled(coefficients, DequantIntra[q], dest, int(pitch));
          have = false;
        } else {
          d.idct->write(coefficients, DequantIntra[q], px, 8);
        }
        break;
      }
      default: have = false; break;
    }
    if (have) StoreDoubled(px, dest, pitch, cols, rows);
    w.Mark(strip + 1, column);
    w.Mark(strip + 1, column + 1);
  }
  w.Mark(strip, column);
  w.Mark(strip, column + 1);
}

// Decodes the block at (x, y), the strip's block row; returns the columns
// it covers (16 for a scaled block, 8 otherwise).
inline uint32_t DecodeBlock(PlaneDecoder& d, PlaneWalk& w, uint32_t x, uint32_t y, uint32_t strip) {
  const uint32_t pitch = w.t.pitch;
  const uint32_t column = x / 8;
  uint8_t* dest = w.t.pixels + size_t(y) * pitch + x;
  uint8_t px[64];
  int16_t coefficients[64];
  const uint8_t mode = d.bundles[kBundleBlockTypes].Take();
  switch (VexoBlockMode(mode)) {
    case VexoBlockMode::Skip:
      if (const uint8_t* m = w.MapByte(strip, column); m == nullptr || *m == 0) ++w.skips;
      CopyBlock(dest, w.t.previous + size_t(y) * pitch + x, pitch);
      return 8;
    case VexoBlockMode::Motion:
      CopyBlock(dest, w.MotionSource(d, x, y), pitch);
      break;
    case VexoBlockMode::Run:
      d.RunBlock(px);
      Store8x8(px, dest, pitch);
      break;
    case VexoBlockMode::Residue: {
      const uint8_t* src = w.MotionSource(d, x, y);
      const uint32_t updates = VexoBitRead(&d.reader, 7);
      AddResidue(dest, src, int(pitch), &d.reader, updates, int(pitch));
      break;
    }
    case VexoBlockMode::DctIntra: {
      const uint32_t q = d.ReadDct(coefficients, kBundleIntraDc);
      d.idct->write(coefficients, DequantIntra[q], dest, int(pitch));
      break;
    }
    case VexoBlockMode::Fill:
      d.FillBlock(px);
      Store8x8(px, dest, pitch);
      break;
    case VexoBlockMode::DctInter: {
      const uint8_t* src = w.MotionSource(d, x, y);
      const uint32_t q = d.ReadDct(coefficients, kBundleInterDc);
      d.idct->add(coefficients, q, dest, int(pitch), src, int(pitch));
      break;
    }
    case VexoBlockMode::Pattern:
      d.PatternBlock(px);
      Store8x8(px, dest, pitch);
      break;
    case VexoBlockMode::Raw:
      d.RawBlock(px);
      Store8x8(px, dest, pitch);
      break;
    case VexoBlockMode::Scaled:
      DecodeScaledArea(d, w, dest, x, y, strip, column);
      return 16;
    default:  // 10-15: nothing is read or written
      return 8;
  }
  w.Mark(strip, column);
  return 8;
}

}  // namespace

const uint8_t* VideoDecodePlane(const uint8_t* data, const uint8_t* end, const PlaneTarget& t,
                                uint8_t* const bundleBuffers[kPlaneBundles], uint32_t openFlags,
                                uint32_t* skipCount, bool* damaged) {
  PlaneDecoder d;
  VexoBitReaderInit(&d.reader, data, end);
  d.earlierColours = (openFlags & kPlaneEarlierRevision) != 0;
  d.idct = IdctTwins.Active();
  for (int b = 0; b < kPlaneBundles; ++b) {
    d.bundles[b] = BundleReader{bundleBuffers[b], 0, 0, BundleChunkLimit(b, t.width), BundleCountWidth(b, t.width), false};
  }
  ReadPlaneCodes(d);

  PlaneWalk w{t, t.width & ~7u, t.height & ~7u};
  bool overran = false;
  for (uint32_t y = 0, strip = 0; y < w.height; y += 8, ++strip) {
    if (VexoBitOverran(&d.reader)) {
      overran = true;
      break;
    }
    RefillBundles(d);
    for (uint32_t x = 0; x < w.width;) x += DecodeBlock(d, w, x, y, strip);
  }
  if (VexoBitOverran(&d.reader)) overran = true;
  if (skipCount != nullptr) *skipCount = w.skips;
  if (damaged != nullptr && overran) *damaged = true;
  return VexoBitEndWord(&d.reader);
}

namespace {

// The part [at, at + size) of the frame, or false when it leaves the frame.
bool SizedPart(const uint8_t* at, const uint8_t* end, uint32_t size) {
  return at <= end && size >= 4 && size <= uint64_t(end - at);
}

}  // namespace

uint32_t VideoDecodeFrame(PlaneLayout* layout, uint8_t* changeMap, uint32_t changeMapStride,
                          const uint8_t* frameData, const uint8_t* frameEnd, uint32_t keyFrame,
                          uint8_t* const bundleBuffers[kPlaneBundles], uint32_t openFlags, uint32_t headerFlags,
                          bool* damaged) {
  bool bad = false;
  const int32_t old = layout->CurrentSet & 1;
  int32_t current = old;
  if (layout->SetCount > 1 && layout->Sets[old ^ 1].Planes[PlaneY].Present) current = old ^ 1;
  layout->CurrentSet = current;
  ProbePlatformFeatures();

  const PlaneSet& dest = layout->Sets[current];
  const PlaneSet& prev = layout->Sets[old];
  const uint32_t mapRows = (uint32_t(layout->YHeight) + 15) / 16;
  auto target = [&](int kind) {
    const bool chroma = kind == PlaneCr || kind == PlaneCb;
    PlaneTarget t;
    t.pixels = dest.Planes[kind].Pixels;
    t.previous = prev.Planes[kind].Pixels;
    t.width = uint32_t(chroma ? layout->ChromaWidth : layout->YWidth);
    t.height = uint32_t(chroma ? layout->ChromaHeight : layout->YHeight);
    t.pitch = uint32_t(dest.Planes[kind].Pitch);
    t.changeMap = changeMap;
    t.changeMapStride = changeMapStride;
    t.changeMapRows = mapRows;
    t.mapStep = chroma ? 2 : 1;
    return t;
  };
  auto present = [&](int kind) {
    return dest.Planes[kind].Present && dest.Planes[kind].Pixels != nullptr && prev.Planes[kind].Pixels != nullptr;
  };

  const uint8_t* data = frameData;
  const uint8_t* end = frameEnd;
  uint32_t count = 0;
  if (data == nullptr || end < data) bad = true;

  if (!bad && (headerFlags & kPlaneHeaderAlpha)) {
    // The alpha word counts itself; it also leads to the Y plane when the
    // alpha plane is not wanted.
    const uint32_t size = uint32_t(end - data) >= 4 ? LoadLe32(data) : 0;
    if (!SizedPart(data, end, size)) {
      bad = true;
    } else {
      if ((openFlags & kPlaneWantAlpha) && present(PlaneAlpha)) {
        VideoDecodePlane(data + 4, data + size, target(PlaneAlpha), bundleBuffers, openFlags, &count, &bad);
      }
      data += size;
    }
  }

  const uint8_t* chroma = nullptr;
  if (!bad) {
    if (openFlags & kPlaneEarlierRevision) {
      chroma = VideoDecodePlane(data, end, target(PlaneY), bundleBuffers, openFlags, &count, &bad);
    } else {
      const uint32_t size = uint32_t(end - data) >= 4 ? LoadLe32(data) : 0;
      if (!SizedPart(data, end, size)) {
        bad = true;
      } else {
        VideoDecodePlane(data + 4, data + size, target(PlaneY), bundleBuffers, openFlags, &count, &bad);
        chroma = data + size;
      }
    }
  }

  if (!bad && !(openFlags & kPlaneGrayscale)) {
    uint32_t first = 0;
    if (present(PlaneCr)) chroma = VideoDecodePlane(chroma, end, target(PlaneCr), bundleBuffers, openFlags, &first, &bad);
    count = 0;
    if (!bad && present(PlaneCb)) VideoDecodePlane(chroma, end, target(PlaneCb), bundleBuffers, openFlags, &count, &bad);
  } else if (!bad) {
    count /= 4;
  }
  // No MMX register is used by these paths, so no EMMS is needed here.
  if (bad) {
    if (damaged != nullptr) *damaged = true;
    return 0;
  }
  return count;
}
