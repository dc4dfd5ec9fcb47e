#include "runtime/copy_to_buffer.h"

#include <climits>
#include <cstring>

#include "include/zel_common.h"
#include "platform/zel_platform.h"
#include "runtime/converter_select.h"
#include "runtime/row_converters.h"
#include "runtime/vexo_decode.h"
#include "runtime/vexo_handle.h"

namespace {

// Both chroma inputs of a grayscale copy: long enough for the chroma of
// the largest piece any converter is handed.
constexpr int32_t kGreyRowBytes = 520;
constexpr int32_t kGreyPieceLimit = 256;

const uint8_t* GreyRow() {
  static uint8_t row[kGreyRowBytes];
  static bool filled = false;
  if (!filled) {
    std::memset(row, 128, sizeof row);
    filled = true;
  }
  return row;
}

// Everything one walk needs, worked out once per copy.
struct Walk {
  ConverterRow row;
  const ConverterState* s;
  int32_t mode;
  bool yv12;
  bool grey;
  bool valid;
  // Source planes after the alpha and chroma swaps.
  const uint8_t* luma;
  const uint8_t* alpha;
  const uint8_t* chroma1;
  const uint8_t* chroma2;
  intptr_t lumaPitch, chromaPitch;
  // Rectangle in plane coordinates; walk rows map to plane rows.
  int32_t x, width;
  int32_t planeRow0, planeStep, walkRows;
  // Destination.
  uint8_t* destBase;  // logical row 0
  intptr_t pitch;
  int32_t destX, destY, destStep, below;
  uint8_t* vBase;  // YV12 chroma planes
  uint8_t* uBase;
  intptr_t chromaDestPitch;
  int32_t chromaDestRows, chromaColFactor;
  int32_t pieceLimit;
  // Current walk row.
  int32_t walkRow, planeRow, chromaDestRow;
  uint8_t* destRow;
  uint8_t* rowBuffer;
};

// Fills the walk for a rectangle: the scaling mode's row mapping, the
// swaps, and the part of the rectangle that lands inside the buffer.
void ConvertPlaneRect(Walk* w, const PlaneSet* planes, uint8_t* buffer, int32_t pitch, int32_t bufferHeight,
                      int32_t destX, int32_t destY, uint32_t x, uint32_t y, uint32_t width, uint32_t rows,
                      uint32_t flags) {
  std::memset(w, 0, sizeof *w);
  const ConverterState& s = VexoConverter;
  w->s = &s;
  if (!s.RowStep || !planes || !buffer || !width || !rows) return;
  const PlaneBuffer& Y = planes->Planes[PlaneY];
  const PlaneBuffer& A = planes->Planes[PlaneAlpha];
  const PlaneBuffer& Cr = planes->Planes[PlaneCr];
  const PlaneBuffer& Cb = planes->Planes[PlaneCb];
  if (!Y.Present || !Y.Pixels) return;
  if (destX < 0 || destY < 0 || bufferHeight <= 0 || x > INT32_MAX / 2 || width > INT32_MAX / 4 ||
      y > INT32_MAX / 2 || rows > INT32_MAX / 4)
    return;
  w->mode = int32_t(VexoScalingOf(flags));
  if (w->mode == VexoScaleForceNone) w->mode = VexoScaleNone;
  w->yv12 = s.SurfaceType == kSurfaceYv12;
  // A bottom-up YV12 buffer would put its chroma planes before the buffer.
  if (w->yv12 && pitch < 0) return;

  const bool alphaSwap = (flags & VexoCopyFlags::AlphaAsPicture) && A.Present && A.Pixels;
  w->luma = alphaSwap ? A.Pixels : Y.Pixels;
  w->alpha = alphaSwap ? Y.Pixels : (A.Present ? A.Pixels : nullptr);
  w->lumaPitch = Y.Pitch;
  w->grey = (flags & VexoCopyFlags::Grayscale) || !Cr.Present || !Cr.Pixels || !Cb.Present || !Cb.Pixels;
  if (!w->grey) {
    const bool swap = (flags & VexoCopyFlags::ChromaSwap) != 0;
    w->chroma1 = swap ? Cb.Pixels : Cr.Pixels;
    w->chroma2 = swap ? Cr.Pixels : Cb.Pixels;
    w->chromaPitch = Cr.Pitch;
    if (Cb.Pitch != Cr.Pitch) return;
  }

  w->x = int32_t(x);
  w->planeRow0 = int32_t(y);
  w->planeStep = 1;
  w->walkRows = int32_t(rows);
  if (w->mode == VexoScaleHeightInterlacedSingle) {
    // Every other plane row into every other destination row.
    w->planeRow0 = int32_t(y / 2) * 2;
    w->planeStep = 2;
    w->walkRows = int32_t(rows / 2);
  }
  const int32_t m = w->mode;
  w->destStep = (VexoScalingDoublesHeight(uint32_t(m)) || m == VexoScaleHeightInterlacedSingle) ? 2 : 1;
  // Doubled (not interlaced) rows are also written into the row below.
  w->below = (m == VexoScaleHeightDoubled || m == VexoScaleBothDoubled) ? 1 : 0;

  // Rows that stay inside the buffer.
  const int64_t lastFree = int64_t(bufferHeight) - 1 - w->below - destY;
  if (lastFree < 0) return;
  const int64_t fitRows = lastFree / w->destStep + 1;
  if (w->walkRows > fitRows) w->walkRows = int32_t(fitRows);

  // Columns that stay inside a row.
  const int64_t absPitch = pitch < 0 ? -int64_t(pitch) : int64_t(pitch);
  const int64_t room = absPitch - int64_t(destX) * s.BytesPerPixel;
  int64_t fit = room > 0 ? room / s.OutBytesPerPixel : 0;
  int32_t wd = int32_t(width < fit ? width : fit);
  w->chromaColFactor = s.OutBytesPerPixel == 2 && w->yv12 ? 2 : 1;
  if (w->yv12 && wd > 0) {
    // The last chroma column written is that of the last even destination
    // column; it must lie inside a chroma row.
    const int64_t chromaCols = absPitch / 2;
    const int64_t lastDest = int64_t(destX) + int64_t(wd) * w->chromaColFactor - 1;
    if (lastDest / 2 >= chromaCols) wd = int32_t((2 * chromaCols - destX) / w->chromaColFactor);
  }
  w->width = wd;
  if (w->width <= 0 || w->walkRows <= 0) return;

  w->pitch = pitch;
  w->destX = destX;
  w->destY = destY;
  w->destBase = pitch < 0 ? buffer + int64_t(bufferHeight - 1) * absPitch : buffer;
  if (w->yv12) {
    w->chromaDestPitch = pitch / 2;
    w->chromaDestRows = bufferHeight / 2;
    w->vBase = buffer + int64_t(pitch) * bufferHeight;
    w->uBase = w->vBase + int64_t(w->chromaDestPitch) * w->chromaDestRows;
  }
  w->row.DestPitch = pitch;
  w->row.LumaPitch = w->lumaPitch;
  w->row.ChromaDestPitch = w->chromaDestPitch;
  w->pieceLimit = s.Buffered ? (kConverterRowBufferBytes >> s.PieceShift) : INT32_MAX;
  if (w->grey && w->pieceLimit > kGreyPieceLimit && !s.Buffered) w->pieceLimit = kGreyPieceLimit;
  w->row.PieceLimit = w->pieceLimit;
  w->row.EndRow = w->planeRow0 + w->walkRows * w->planeStep;
  w->valid = true;
}

void BeginRow(Walk* w, int32_t r) {
  w->walkRow = r;
  w->planeRow = w->planeRow0 + r * w->planeStep;
  w->row.Row = w->planeRow;
  w->row.DitherRow = w->mode == VexoScaleHeightInterlacedSingle ? ((w->planeRow0 / 2 + r) & 1) : (w->planeRow & 1);
  w->destRow = w->destBase + intptr_t(w->destY + r * w->destStep) * w->pitch;
  if (w->yv12) {
    // A chroma row belongs to a pair of destination rows and the pair's top
    // row decides it: written from the chroma of the plane row landing there,
    // so the chroma stays inside the rectangle for every row parity.
    const int32_t dRow = w->destY + r * w->destStep;
    w->chromaDestRow = dRow / 2;
    w->row.ChromaWrite = (dRow & 1) == 0 && dRow / 2 < w->chromaDestRows ? 1 : 0;
    w->row.ChromaWriteBelow = w->below && (dRow & 1) && (dRow + 1) / 2 < w->chromaDestRows ? 1 : 0;
  }
}

// Points the row's positions at plane column px of the current row.
uint8_t* SetPositions(Walk* w, int32_t px) {
  const ConverterState& s = *w->s;
  ConverterRow& row = w->row;
  const intptr_t pr = w->planeRow;
  row.Luma = w->luma + pr * w->lumaPitch + px;
  row.Alpha = w->alpha ? w->alpha + pr * w->lumaPitch + px : nullptr;
  if (w->grey) {
    row.Chroma1 = row.Chroma2 = GreyRow();
  } else {
    const intptr_t c = (pr / 2) * w->chromaPitch + px / 2;
    row.Chroma1 = w->chroma1 + c;
    row.Chroma2 = w->chroma2 + c;
  }
  uint8_t* dest = w->destRow + intptr_t(w->destX) * s.BytesPerPixel + intptr_t(px - w->x) * s.OutBytesPerPixel;
  row.Dest = dest;
  if (w->yv12 && (row.ChromaWrite || row.ChromaWriteBelow)) {
    // The first chroma column whose left destination column the piece holds.
    const int32_t d0 = w->destX + (px - w->x) * w->chromaColFactor;
    const intptr_t c = intptr_t((d0 + 1) / 2) + intptr_t(w->chromaDestRow) * w->chromaDestPitch;
    row.ChromaDest1 = w->vBase + c;
    row.ChromaDest2 = w->uBase + c;
    row.ChromaDestOdd = d0 & 1;
  } else {
    row.ChromaDest1 = row.ChromaDest2 = nullptr;
  }
  return dest;
}

// Converts plane columns [px, px + count) of the current row, in pieces.
void RunSpan(Walk* w, int32_t px, int32_t count) {
  const ConverterState& s = *w->s;
  while (count > 0) {
    uint8_t* dest = SetPositions(w, px);
    const int32_t n = count < w->pieceLimit ? count : w->pieceLimit;
    w->row.PieceX = px;
    int32_t left;
    if (s.Buffered) {
      w->row.Dest = w->rowBuffer;
      left = s.RowStep(&w->row, n, px);
      s.Store(&w->row, dest, w->rowBuffer, w->row.Dest);
    } else {
      left = s.RowStep(&w->row, n, px);
    }
    const int32_t done = n - left;
    if (done <= 0) break;
    px += done;
    count -= done;
  }
}

// Whether walk row r and the row after it can go through the pair step:
// plane rows 2k and 2k + 1 (one chroma row) landing on adjacent
// destination rows.
bool PairsRows(const Walk* w, int32_t r) {
  return w->s->PairStep && !w->grey && w->planeStep == 1 && w->destStep == 1 && !w->yv12 && !w->s->Buffered &&
         r + 1 < w->walkRows && ((w->planeRow0 + r) & 1) == 0;
}

// RunSpan for the current row and the row below at once.
void RunSpanPair(Walk* w, int32_t px, int32_t count) {
  const ConverterState& s = *w->s;
  while (count > 0) {
    SetPositions(w, px);
    const int32_t n = count < w->pieceLimit ? count : w->pieceLimit;
    w->row.PieceX = px;
    const int32_t done = n - s.PairStep(&w->row, n, px);
    if (done <= 0) break;
    px += done;
    count -= done;
  }
}

}  // namespace

void CopyFrameToBuffer(const PlaneSet* planes, uint8_t* buffer, int32_t pitch, int32_t bufferHeight,
                       int32_t destX, int32_t destY, uint32_t x, uint32_t y, uint32_t width, uint32_t rows,
                       uint32_t flags) {
  Walk w;
  ConvertPlaneRect(&w, planes, buffer, pitch, bufferHeight, destX, destY, x, y, width, rows, flags);
  if (!w.valid) return;
  alignas(16) uint8_t rowBuffer[kConverterRowBufferBytes];
  w.rowBuffer = rowBuffer;
  for (int32_t r = 0; r < w.walkRows; ++r) {
    BeginRow(&w, r);
    if (PairsRows(&w, r)) {
      RunSpanPair(&w, w.x, w.width);
      ++r;
    } else {
      RunSpan(&w, w.x, w.width);
    }
  }
}

void CopyChangedBlocksToBuffer(const PlaneSet* planes, uint8_t* buffer, int32_t pitch, int32_t bufferHeight,
                               int32_t destX, int32_t destY, uint32_t x, uint32_t y, uint32_t width,
                               uint32_t rows, uint32_t flags, const uint8_t* changeMap, uint32_t blocksAcross,
                               uint32_t blockRows) {
  Walk w;
  ConvertPlaneRect(&w, planes, buffer, pitch, bufferHeight, destX, destY, x, y, width, rows, flags);
  if (!w.valid || !changeMap) return;
  // The map must cover every block the rectangle touches.
  const uint32_t lastCol = uint32_t(w.x + w.width - 1) / 16;
  const uint32_t lastRow = uint32_t(w.planeRow0 + (w.walkRows - 1) * w.planeStep) / 16;
  if (lastCol >= blocksAcross || lastRow >= blockRows) return;
  alignas(16) uint8_t rowBuffer[kConverterRowBufferBytes];
  w.rowBuffer = rowBuffer;
  const int32_t end = w.x + w.width;
  for (int32_t r = 0; r < w.walkRows; ++r) {
    BeginRow(&w, r);
    // The map row of the plane row (in mode 6 the walk moves two plane
    // rows at a time).
    const uint8_t* map = changeMap + size_t(w.planeRow / 16) * blocksAcross;
    // An even plane row and the odd one after it lie in the same map row.
    const bool pair = PairsRows(&w, r);
    int32_t px = w.x;
    while (px < end) {
      const int32_t start = px;
      while (px < end && map[px / 16]) px = (px / 16 + 1) * 16 < end ? (px / 16 + 1) * 16 : end;
      if (px > start) {
        if (pair)
          RunSpanPair(&w, start, px - start);
        else
          RunSpan(&w, start, px - start);
      }
      while (px < end && !map[px / 16]) px = (px / 16 + 1) * 16 < end ? (px / 16 + 1) * 16 : end;
    }
    if (pair) ++r;
  }
}

namespace {

// The lateness test: 0 copy, 1 copy and answer 1, 2 skip.
int32_t LateDecision(VexoHandle* h, uint32_t flags) {
  if (!h->OpenTrackCount || !h->FrameRate || h->Paused) return 0;
  VexoStartClock(h);
  uint64_t due = uint64_t(h->FramesDecoded - h->ClockStartFrame) * 1000u * h->FrameRateDiv / h->FrameRate;
  // An output that has not set its speed plays at normal speed, as in the
  // decoder's wait: a speed of 0 would make every frame late.
  const uint32_t speed = h->SoundOutputs && h->SoundOutputs[0].Speed ? h->SoundOutputs[0].Speed : 0x10000u;
  due = (due * speed) >> 16;
  const uint32_t elapsed = ZELTimerRead() - h->ClockDebt - h->ClockStart;
  // A clock debt larger than the time since the start reads as early.
  const int64_t late = int64_t(int32_t(elapsed)) - int64_t(due);
  if (late < 0) {
    h->CopySkipped = 0;
    return 0;
  }
  if (late <= int64_t(h->LateThreshold)) {
    h->LateRun = 0;
    h->CopySkipped = 0;
    return 0;
  }
  if (++h->LateRun > 3) {
    // Never more than three skipped in a row: the picture must move on.
    h->LateRun = 0;
    return 0;
  }
  if ((flags | h->OpenFlags) & VexoCopyFlags::NeverSkip) return 1;
  h->SkipFrame = 1;
  h->CopySkipped = 1;
  h->SkippedBlits += 1;
  return 2;
}

void ForegroundReadStep(VexoHandle* h, uint32_t flags) {
  VexoReader& r = h->Reader;
  if (h->MemoryFrames || r.FillBusy || (flags & VexoCopyFlags::NoReadStep) || !r.Ops.Fill) return;
  const uint32_t usable = r.Usable, fill = r.Fill;
  const uint32_t limit = h->SecondBytes < usable ? h->SecondBytes : usable;
  if (uint64_t(fill) * 4 >= uint64_t(limit) * 3) return;
  const bool locked = r.LockHooks.TryLock ? r.LockHooks.TryLock(&r) != 0 : true;
  if (locked) {
    r.Ops.Fill(&r);
    if (r.LockHooks.Unlock) r.LockHooks.Unlock(&r);
  } else if (!(h->OpenFlags & VexoOpenFlags::NoReadThread)) {
    PlatSleep(0);
  }
}

}  // namespace

int32_t VexoCopyToBufferRect(VexoHandle* h, void* buffer, int32_t pitch, int32_t bufferHeight, int32_t destX,
                             int32_t destY, uint32_t srcX, uint32_t srcY, uint32_t srcWidth, uint32_t srcHeight,
                             uint32_t flags) {
  if (!h || !buffer || !h->Layout) return 0;
  const uint64_t W = h->Width, H = h->Height, W0 = h->NaturalWidth, H0 = h->NaturalHeight;
  if (!W || !H) return h->SkipFrame;
  uint64_t x = uint64_t(srcX) * W0 / W, wd = uint64_t(srcWidth) * W0 / W;
  uint64_t y = uint64_t(srcY) * H0 / H, ht = uint64_t(srcHeight) * H0 / H;
  if (x > W0) x = W0;
  if (y > H0) y = H0;
  if (wd > W0 - x) wd = W0 - x;
  if (ht > H0 - y) ht = H0 - y;
  if (!wd || !ht || h->SkipFrame) return h->SkipFrame;

  const PlaneLayout* layout = h->Layout;
  const int32_t setIndex = layout->CurrentSet == 1 && layout->SetCount > 1 ? 1 : 0;
  const PlaneSet* planes = &layout->Sets[setIndex];
  flags |= h->OpenFlags & VexoCopyFlags::FromHandle;
  const PlaneBuffer& A = planes->Planes[PlaneAlpha];
  const int32_t alphaPresent = A.Present && A.Pixels ? 1 : 0;
  if (!alphaPresent) flags &= ~VexoCopyFlags::AlphaAsPicture;
  h->Reader.CallerBusy = 1;
  SelectConverter(flags, alphaPresent);

  const int32_t late = LateDecision(h, flags);
  if (late == 2) {
    h->Reader.CallerBusy = 0;
    return 1;
  }
  ForegroundReadStep(h, flags);
  h->LastCopyFlags = flags;

  uint8_t* dest = static_cast<uint8_t*>(buffer);
  const uint32_t blockRows = (uint32_t(H0) + 15) / 16;
  const bool mapUsable = h->ChangeMap && h->BlocksAcross * 16 >= W0 && uint64_t(h->BlocksAcross) * blockRows <= h->BlockCount;
  if ((flags & VexoCopyFlags::FullCopy) || h->DecodeResult < h->QuarterBlocks || !mapUsable)
    CopyFrameToBuffer(planes, dest, pitch, bufferHeight, destX, destY, uint32_t(x), uint32_t(y), uint32_t(wd),
                      uint32_t(ht), flags);
  else
    CopyChangedBlocksToBuffer(planes, dest, pitch, bufferHeight, destX, destY, uint32_t(x), uint32_t(y),
                              uint32_t(wd), uint32_t(ht), flags, h->ChangeMap, h->BlocksAcross, blockRows);
  h->Reader.CallerBusy = 0;
  return late;
}
