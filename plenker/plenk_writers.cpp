// The block writers: one body per block type, instantiated per depth
// (8-bit indices or 16-bit colours), rows (single or doubled) and mode
// (buffer, which keeps the change map, or segment), and chosen once per
// frame through PlenkBlockHandlers. Every address comes from the cursor's
// position and signed steps, so top-down, bottom-up and interlaced output
// share the code.
#include <cstring>

#include "plenker/plenk_pattern.h"
#include "plenker/plenk_video.h"

PlenkBlockCursor PlenkCursor;
PlenkSymbolState PlenkFrameSymbols;
const PlenkSymbolDecoders* PlenkFrameDecoders = &kPlenkSymbolPlainRoutines;
PlenkBlockHandler PlenkBlockHandlers[4];
uint16_t PlenkColor16Table[256];

namespace {

// ------------------------------------------------------------ change map
// Counted at the start of a run, clamped to the frame's blocks so that a
// run passing the frame's end marks no group past the map.
uint32_t CountRun() {
  PlenkBlockCursor& c = PlenkCursor;
  const uint32_t room = c.blocksTotal - c.blocksCounted;
  c.blocksCounted += c.runLeft < room ? c.runLeft : room;
  return c.blocksCounted;
}

void MarkWritten() {
  PlenkBlockCursor& c = PlenkCursor;
  const uint32_t counted = CountRun();
  if (c.blocksDecided > counted) return;
  const uint32_t end = (counted + 15) / 16;
  const uint32_t from = c.blocksDecided / 16;
  if (end > from) std::memset(c.changeMap + from, 1, end - from);
  c.blocksDecided = 16 * end;
}

void MarkSkipped() {
  PlenkBlockCursor& c = PlenkCursor;
  const uint32_t counted = CountRun();
  if (c.blocksDecided > counted) return;
  const uint32_t end = counted / 16;
  const uint32_t from = c.blocksDecided / 16;
  if (end > from) std::memset(c.changeMap + from, 0, end - from);
  c.blocksDecided = 16 * end;
}

// ------------------------------------------------------------ the family
enum class Step { Go, End };

template <bool Wide, bool Doubled, bool Segment>
struct Family {
  static constexpr uint32_t kBlockBytes = Wide ? 8 : 4;
  static constexpr int32_t kLastRow = Doubled ? 7 : 3;

  // One source row of four 8-bit indices (pixel 0 lowest) into output
  // row r of the block, or rows 2r and 2r + 1 with doubled rows.
  static void Row(uint8_t* top, uint32_t r, uint32_t pixels) {
    const int32_t step = PlenkCursor.rowStep;
    uint8_t* at = top + (Doubled ? 2 * int32_t(r) : int32_t(r)) * step;
    if constexpr (Wide) {
      const uint32_t w0 = uint32_t(PlenkColor16Table[pixels & 0xFF]) | uint32_t(PlenkColor16Table[(pixels >> 8) & 0xFF]) << 16;
      const uint32_t w1 = uint32_t(PlenkColor16Table[(pixels >> 16) & 0xFF]) | uint32_t(PlenkColor16Table[pixels >> 24]) << 16;
      std::memcpy(at, &w0, 4);
      std::memcpy(at + 4, &w1, 4);
      if constexpr (Doubled) {
        std::memcpy(at + step, &w0, 4);
        std::memcpy(at + step + 4, &w1, 4);
      }
    } else {
      std::memcpy(at, &pixels, 4);
      if constexpr (Doubled) std::memcpy(at + step, &pixels, 4);
    }
  }

  // After n blocks: the next block row, the next segment or the frame's end.
  static Step Advance(uint32_t n) {
    PlenkBlockCursor& c = PlenkCursor;
    c.blocksLeft -= n;
    if (c.blocksLeft > 0) {
      c.runLeft -= n;
      return Step::Go;
    }
    if (--c.blockRowsLeft == 0) {
      if constexpr (!Segment) {
        return Step::End;
      } else {
        if (!PlenkSegmentAdvance()) return Step::End;
        c.blocksLeft = c.blocksPerRow;
        c.runLeft -= n;
        return Step::Go;
      }
    }
    c.position += c.rowEndStep;
    c.blocksLeft = c.blocksPerRow;
    c.runLeft -= n;
    return Step::Go;
  }

  // After a two-colour or full block: from its last row back to the first
  // row of the next block.
  static Step NextBlock() {
    PlenkBlockCursor& c = PlenkCursor;
    c.position = c.position + kLastRow * c.rowStep - c.blockStep;
    return Advance(1);
  }

  template <typename Body>
  static bool EachBlock(Body body) {
    for (;;) {
      body(PlenkCursor.position);
      if (NextBlock() == Step::End) return false;
      if (PlenkCursor.runLeft == 0) return true;
    }
  }

  static bool TwoColourBody() {
    return EachBlock([](uint8_t* top) {
      const uint32_t v = PlenkFrameDecoders->decodeTwoColour(&PlenkFrameSymbols);
      const uint32_t c0 = (v >> 16) & 0xFF, c1 = v >> 24;
      const PlenkPatternRows a = PlenkExpandPattern(v & 0xFF, c0, c1);
      const PlenkPatternRows b = PlenkExpandPattern((v >> 8) & 0xFF, c0, c1);
      Row(top, 0, a.upper);
      Row(top, 1, a.lower);
      Row(top, 2, b.upper);
      Row(top, 3, b.lower);
    });
  }

  static bool FullBody() {
    return EachBlock([](uint8_t* top) {
      for (uint32_t r = 0; r < 4; ++r) Row(top, r, PlenkFrameDecoders->decodeFull(&PlenkFrameSymbols));
    });
  }

  static bool SquaresBody() {
    return EachBlock([](uint8_t* top) {
      const uint32_t v = PlenkFrameDecoders->decodeFull(&PlenkFrameSymbols);
      // First symbol (high half): top-left, top-right; second: bottom.
      const uint32_t a = (v >> 16) & 0xFF, b = v >> 24, c = v & 0xFF, d = (v >> 8) & 0xFF;
      const uint32_t upper = a * 0x0101u | b * 0x01010000u, lower = c * 0x0101u | d * 0x01010000u;
      Row(top, 0, upper);
      Row(top, 1, upper);
      Row(top, 2, lower);
      Row(top, 3, lower);
    });
  }

  static bool TallRowsBody() {
    return EachBlock([](uint8_t* top) {
      const uint32_t upper = PlenkFrameDecoders->decodeFull(&PlenkFrameSymbols);
      const uint32_t lower = PlenkFrameDecoders->decodeFull(&PlenkFrameSymbols);
      Row(top, 0, upper);
      Row(top, 1, upper);
      Row(top, 2, lower);
      Row(top, 3, lower);
    });
  }

  static bool FillBody(uint32_t value) {
    PlenkBlockCursor& c = PlenkCursor;
    const uint32_t index = (value >> 8) & 0xFF;
    for (;;) {
      const uint32_t n = c.runLeft < c.blocksLeft ? c.runLeft : c.blocksLeft;
      uint8_t* at = c.position;
      for (int32_t r = 0; r <= kLastRow; ++r, at += c.rowStep) {
        if constexpr (Wide) {
          const uint32_t word = uint32_t(PlenkColor16Table[index]) * 0x00010001u;
          for (uint32_t k = 0; k < 2 * n; ++k) std::memcpy(at + 4 * k, &word, 4);
        } else {
          std::memset(at, int(index), 4 * size_t(n));
        }
      }
      c.position = c.position + kLastRow * c.rowStep + n * kBlockBytes - c.solidStep;
      if (Advance(n) == Step::End) return false;
      if (c.runLeft == 0) return true;
    }
  }

  static bool SkipBody() {
    PlenkBlockCursor& c = PlenkCursor;
    for (;;) {
      const uint32_t n = c.runLeft < c.blocksLeft ? c.runLeft : c.blocksLeft;
      c.position += n * kBlockBytes;
      if (Advance(n) == Step::End) return false;
      if (c.runLeft == 0) return true;
    }
  }

  // ---------------------------------------------------------- entries
  static bool PlenkWriteTwoColour(uint32_t) {
    if constexpr (!Segment) MarkWritten();
    return TwoColourBody();
  }
  static bool PlenkWriteFull(uint32_t) {
    if constexpr (!Segment) MarkWritten();
    return FullBody();
  }
  static bool PlenkWriteFullModes(uint32_t) {
    if constexpr (!Segment) MarkWritten();
    // Once per run: 1 = squares; else 1 = tall rows; else plain.
    if (PlenkFrameDecoders->readBit(&PlenkFrameSymbols)) return SquaresBody();
    if (PlenkFrameDecoders->readBit(&PlenkFrameSymbols)) return TallRowsBody();
    return FullBody();
  }
  static bool PlenkWriteFill(uint32_t value) {
    if constexpr (!Segment) MarkWritten();
    return FillBody(value);
  }
  static bool PlenkWriteSkip(uint32_t) {
    if constexpr (!Segment) MarkSkipped();
    return SkipBody();
  }
};

template <bool Wide, bool Doubled, bool Segment>
void Install(bool fullModes) {
  using F = Family<Wide, Doubled, Segment>;
  PlenkBlockHandlers[0] = &F::PlenkWriteTwoColour;
  PlenkBlockHandlers[1] = fullModes ? &F::PlenkWriteFullModes : &F::PlenkWriteFull;
  // Skip moves along the first output row only: one member for both rows.
  PlenkBlockHandlers[2] = &Family<Wide, false, Segment>::PlenkWriteSkip;
  PlenkBlockHandlers[3] = &F::PlenkWriteFill;
}

template <bool Wide, bool Doubled>
void InstallMode(bool segment, bool fullModes) {
  if (segment) {
    Install<Wide, Doubled, true>(fullModes);
  } else {
    Install<Wide, Doubled, false>(fullModes);
  }
}

}  // namespace

void PlenkSelectHandlers(bool wide, bool doubled, bool segment, bool fullModes) {
  if (wide) {
    doubled ? InstallMode<true, true>(segment, fullModes) : InstallMode<true, false>(segment, fullModes);
  } else {
    doubled ? InstallMode<false, true>(segment, fullModes) : InstallMode<false, false>(segment, fullModes);
  }
}
