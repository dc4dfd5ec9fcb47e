// The dirty rectangles of a decoded frame: the changed 16x16 blocks are
// fitted with a bounding rectangle, which is split while a split saves the
// most area, up to the handle's limit; the rectangles are given in display
// pixels of the last copy's scaling.
#include <algorithm>

#include "include/vexo_format.h"
#include "runtime/vexo_decode.h"

// Finds the changed rows first, then scans only those for the outermost changed columns. Returns 0
// without touching out when nothing in the rectangle changed, so a caller must not read out then.
// The rectangle must lie inside the map, since nothing here is clipped.
int32_t DirtyRectFit(VexoRect* out, const uint8_t* map, uint32_t across, const VexoRect* in) {
  const uint32_t bx = uint32_t(in->X) / 16, by = uint32_t(in->Y) / 16;
  const uint32_t bw = uint32_t(in->Width) / 16, bh = uint32_t(in->Height) / 16;
  auto rowHas = [&](uint32_t row) {
    const uint8_t* r = map + size_t{row} * across + bx;
    for (uint32_t c = 0; c < bw; ++c)
      if (r[c]) return true;
    return false;
  };
  uint32_t top = by, bottom = by + bh;
  while (top < by + bh && !rowHas(top)) ++top;
  // From here on some row has a changed block, which is what stops the upward loop below before it
  // passes top.
  if (top == by + bh) return 0;
  while (!rowHas(bottom - 1)) --bottom;
  // Both edges start inside out, so the first changed block sets them; right and bottom are
  // exclusive.
  uint32_t left = bx + bw, right = bx;
  for (uint32_t row = top; row < bottom; ++row) {
    const uint8_t* r = map + size_t{row} * across;
    for (uint32_t c = bx; c < bx + bw; ++c)
      if (r[c]) {
        left = std::min(left, c);
        right = std::max(right, c + 1);
      }
  }
  // Changed blocks at column 2, row 1 and column 4, row 3 give left 2, right 5, top 1, bottom 4: X
  // 32, Y 16, 48 by 48 pixels.
  out->X = int32_t(left * 16);
  out->Y = int32_t(top * 16);
  out->Width = int32_t((right - left) * 16);
  out->Height = int32_t((bottom - top) * 16);
  return 1;
}

namespace {
uint64_t Area(const VexoRect& r) { return uint64_t(uint32_t(r.Width)) * uint32_t(r.Height); }

// Fits part into half; an empty part gives an empty half.
void FitHalf(VexoRect* half, const uint8_t* map, uint32_t across, const VexoRect& part) {
  // The fit leaves half unwritten when it finds nothing, so the zero size has to be set here for
  // Area to count it as 0.
  if (!DirtyRectFit(half, map, across, &part)) *half = {part.X, part.Y, 0, 0};
}
}  // namespace

// Tries a cut across the width and one across the height, shrinks both halves to their changed
// blocks and returns the pixels saved by the better cut. On 0 the contents of a and b are not to
// be used.
uint32_t DirtyRectSplit(const VexoRect* r, VexoRect* a, VexoRect* b, const uint8_t* map, uint32_t across) {
  uint64_t saving = 0;
  const uint64_t area = Area(*r);
  if (r->Width >= 32) {
    // Rounded up so the cut falls on a block edge: a width of 48 gives halves of 32 and 16.
    const int32_t w2 = ((r->Width / 2) + 15) & ~15;
    FitHalf(a, map, across, {r->X, r->Y, w2, r->Height});
    FitHalf(b, map, across, {r->X + w2, r->Y, r->Width - w2, r->Height});
    saving = area - Area(*a) - Area(*b);
  }
  if (r->Height >= 32) {
    const int32_t h2 = ((r->Height / 2) + 15) & ~15;
    VexoRect ta, tb;
    FitHalf(&ta, map, across, {r->X, r->Y, r->Width, h2});
    FitHalf(&tb, map, across, {r->X, r->Y + h2, r->Width, r->Height - h2});
    const uint64_t s = area - Area(ta) - Area(tb);
    // Only a strictly better cut replaces the halves already in a and b; a tie keeps the cut
    // across the width.
    if (s > saving) {
      *a = ta;
      *b = tb;
      saving = s;
    }
  }
  return uint32_t(saving);
}

int32_t VexoGetDirtyRects(uint32_t flags, VexoHandle* h) {
  if (!h || (flags & VexoDirtyFlags::NoRects)) return 0;
  if (h->SkipFrame && !((flags | h->OpenFlags) & VexoDirtyFlags::EvenSkipped)) return 0;
  // A decode sets the count to -1; the first call after it builds the list and later ones return
  // the stored count.
  if (h->DirtyRectCount != -1) return h->DirtyRectCount;
  int32_t count = 0;
  VexoRect rects[kVexoMaxDirtyRects];
  if (h->ChangeMap && h->BlocksAcross) {
    // Rounded up to whole blocks, so a partly covered edge block is included: a width of 100
    // becomes 112.
    const VexoRect whole = {0, 0, int32_t((h->NaturalWidth + 15) & ~15u), int32_t((h->NaturalHeight + 15) & ~15u)};
    count = DirtyRectFit(&rects[0], h->ChangeMap, h->BlocksAcross, &whole);
    if (count && !(flags & VexoDirtyFlags::BoundingOnly)) {
      VexoRect halfA[kVexoMaxDirtyRects], halfB[kVexoMaxDirtyRects];
      uint32_t saving[kVexoMaxDirtyRects];
      // Each rectangle keeps its best split and saving beside it, so a round has to work out only
      // the two new rectangles.
      saving[0] = DirtyRectSplit(&rects[0], &halfA[0], &halfB[0], h->ChangeMap, h->BlocksAcross);
      while (count < int32_t(kVexoMaxDirtyRects)) {
        int32_t best = -1;
        for (int32_t i = 0; i < count; ++i)
          if (saving[i] > 0 && (best < 0 || saving[i] > saving[best])) best = i;
        if (best < 0) break;
        // One half takes the place of the split rectangle and the other goes to the end, so each
        // round adds exactly one.
        rects[best] = halfA[best];
        rects[count] = halfB[best];
        const int32_t added = count++;
        if (count == int32_t(kVexoMaxDirtyRects)) break;
        saving[best] = DirtyRectSplit(&rects[best], &halfA[best], &halfB[best], h->ChangeMap, h->BlocksAcross);
        saving[added] = DirtyRectSplit(&rects[added], &halfA[added], &halfB[added], h->ChangeMap, h->BlocksAcross);
      }
    }
  }
  // Top to bottom, left to right.
  std::stable_sort(rects, rects + count, [](const VexoRect& l, const VexoRect& r) {
    // Y fills the upper 16 bits of the key and X the lower, so X must stay below 65536 for the
    // order to hold.
    return uint32_t(l.Y) * 65536u + uint32_t(l.X) < uint32_t(r.Y) * 65536u + uint32_t(r.X);
  });
  const uint32_t mode = VexoScalingOf(h->LastCopyFlags);
  for (int32_t i = 0; i < count; ++i) {
    VexoRect r = rects[i];
    if (VexoScalingDoublesWidth(mode)) {
      r.X *= 2;
      r.Width *= 2;
    }
    if (VexoScalingDoublesHeight(mode)) {
      r.Y *= 2;
      r.Height *= 2;
    }
    const int32_t w = int32_t(h->Width), ht = int32_t(h->Height);
    // Block rounding can reach past the picture. The corner is clipped before the size, so the
    // size cannot turn negative: at width 100, X 96 and Width 16 become X 96 and Width 4.
    r.X = std::min(r.X, w);
    r.Y = std::min(r.Y, ht);
    r.Width = std::min(r.Width, w - r.X);
    r.Height = std::min(r.Height, ht - r.Y);
    h->DirtyRects[i] = r;
  }
  h->DirtyRectCount = count;
  return count;
}
