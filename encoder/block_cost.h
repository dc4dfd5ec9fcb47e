// The exact bit count of a DCT block's coefficient block, and the walk of
// the bit-plane work list that the plane writer uses; the count is derived
// from the same walk and checked against it.
#pragma once

#include <cstdint>

#include "encoder/quantise.h"
#include "format/plane_bitstream.h"

// Bits of a magnitude: 0 for 0, 1 for 1, 2 for 2..3, .., 15 above 16383.
uint32_t CoefficientClass(int32_t value);

// Bits of the coefficient block of these quantised coefficients (block
// order; the DC at position 0 is not part of it), counted from the
// coefficient classes and the largest class of every quad without walking
// the work list; it equals the walk's count.
uint32_t DctBlockBitCost(const int16_t quantised[64]);
// The same count from the squares' summary that the fused quantiser gives
// with the coefficients.
uint32_t DctBlockBitCost(const int16_t quantised[64], const QuadSummary& summary);
// The same count by walking the work list as the writer does: the
// reference the fast count is checked against.
uint32_t DctBlockBitCostByWalk(const int16_t quantised[64]);

// Walks the coefficient block of `quantised` exactly as the reader does and
// hands every field to sink.Put(value, bits).
template <class Sink>
void WalkCoefficientBlock(const int16_t quantised[64], Sink& sink) {
  int32_t value[64];
  uint8_t cls[64];
  uint32_t top = 0;
  for (int k = 0; k < 64; ++k) {
    value[k] = quantised[kTreeOrderPosition[k]];
    cls[k] = uint8_t(CoefficientClass(value[k]));
    if (k > 0 && cls[k] > top) top = cls[k];
  }
  sink.Put(top, 4);
  if (top == 0) return;
  auto maxClass = [&](int from, int count) {
    uint8_t m = 0;
    for (int j = from; j < from + count; ++j) m = cls[j] > m ? cls[j] : m;
    return uint32_t(m);
  };
  // Entries are tree number x 4 + kind; -1 marks a removed entry. Each
  // coefficient is put in front at most once, so 64 slots of front room
  // suffice, and at most 15 entries are ever appended.
  constexpr int kFront = 64;
  int16_t list[kFront + 32];
  int first = kFront, end = kFront;
  auto append = [&](int h, int kind) { list[end++] = int16_t(h * 4 + kind); };
  append(4, kListQuadPlus);
  append(24, kListQuadPlus);
  append(44, kListQuadPlus);
  append(1, kListSingle);
  append(2, kListSingle);
  append(3, kListSingle);
  for (uint32_t plane = top; plane >= 1; --plane) {
    const int32_t threshold = int32_t(1) << (plane - 1);
    auto putValue = [&](int k) {
      const int32_t v = value[k];
      const int32_t m = v < 0 ? -v : v;
      if (plane > 1) sink.Put(uint32_t(m - threshold), plane - 1);
      sink.Put(v < 0 ? 1u : 0u, 1);
    };
    auto quad = [&](int h) {
      for (int k = h; k < h + 4; ++k) {
        if (cls[k] != plane) {
          sink.Put(1, 1);
          list[--first] = int16_t(k * 4 + kListSingle);
        } else {
          sink.Put(0, 1);
          putValue(k);
        }
      }
    };
    const int walkStart = first;
    for (int at = walkStart; at < end; ++at) {
      for (;;) {
        const int e = list[at];
        if (e < 0) break;
        const int h = e >> 2;
        const int kind = e & 3;
        uint32_t key;
        switch (kind) {
          case kListSingle: key = cls[h]; break;
          case kListQuad: key = maxClass(h, 4); break;
          case kListSixteen: key = maxClass(h, 16); break;
          default: {
            const uint32_t a = maxClass(h, 4), b = maxClass(h + 4, 16);
            key = a > b ? a : b;
            break;
          }
        }
        const bool significant = key == plane;
        sink.Put(significant ? 1u : 0u, 1);
        if (!significant) break;
        if (kind == kListSingle) {
          putValue(h);
          list[at] = -1;
          break;
        }
        if (kind == kListQuad) {
          list[at] = -1;
          quad(h);
          break;
        }
        if (kind == kListQuadPlus) {
          list[at] = int16_t((h + 4) * 4 + kListSixteen);
          quad(h);
          continue;
        }
        list[at] = int16_t(h * 4 + kListQuad);
        append(h + 4, kListQuad);
        append(h + 8, kListQuad);
        append(h + 12, kListQuad);
      }
    }
  }
}
