/*
 * Steps the block cursor through a list of packed records, so that a decoder can write its block
 * rows segment by segment into banked memory. A plain record sets the bank, geometry and
 * destination; a split record first copies staged rows across a bank boundary, then sets up the
 * segment that follows.
 */
#include "plenker/plenk_segment.h"

#include <cstring>

#include "base/int_helpers.h"
#include "plenker/plenk_video.h"

namespace {

uint16_t U16(const uint8_t* p, size_t at) { return uint16_t(LoadLe16(p + at)); }
// Copied bytewise because packed records leave addresses unaligned.
uint8_t* Address(const uint8_t* p, size_t at) {
  uint8_t* v;
  std::memcpy(&v, p + at, sizeof(v));
  return v;
}

// rowStep, blocksPerRow, blockStep, solidStep, rowEndStep, block rows:
// unsigned 16-bit values, so segment mode writes top-down only.
void LoadGeometry(const uint8_t* f, size_t rowsAt) {
  PlenkBlockCursor& c = PlenkCursor;
  c.rowStep = U16(f, 0);
  c.blocksPerRow = c.blocksLeft = U16(f, 2);
  c.blockStep = U16(f, 4);
  c.solidStep = U16(f, 6);
  c.rowEndStep = U16(f, 8);
  c.blockRowsLeft = U16(f, rowsAt);
}

void CopyWords(uint8_t*& d, const uint8_t*& s, uint32_t words) {
  std::memmove(d, s, 4 * size_t(words));
  d += 4 * size_t(words);
  s += 4 * size_t(words);
}

void BankSplitCopy(const uint8_t* r) {
  PlenkBlockCursor& c = PlenkCursor;
  // Taken from the segment just finished, so it must be read before LoadGeometry replaces it: 80
  // blocks make 320 bytes a row, 640 when wide.
  const uint32_t w = c.blocksPerRow * (c.wide ? 2 : 1);
  const uint8_t* s = Address(r, kPlenkSplitSource);
  uint8_t* d = Address(r, kPlenkSplitDestination);
  const uint8_t* f = r + kPlenkSplitFields;
  for (uint32_t k = U16(f, 0); k > 0; --k) {
    CopyWords(d, s, w);
    d += c.copyRowGap;
  }
  CopyWords(d, s, U16(f, 2));
  // Has to fall between the two copies: the words before belong to the old bank, those after to
  // the new one.
  if (c.bankSwitch != nullptr) c.bankSwitch(U16(f, 4));
  d -= kPlenkBankWindow;  // the rest of the row lands at the window's start
  CopyWords(d, s, U16(f, 6));
  d += c.copyRowGap;
  for (uint32_t k = U16(f, 8); k > 0; --k) {
    CopyWords(d, s, w);
    d += c.copyRowGap;
  }
  LoadGeometry(f + 10, 10);
  c.position = d;
  c.nextRecord = r + kPlenkBankSplitRecordBytes;
}

}  // namespace

bool PlenkSegmentAdvance() {
  PlenkBlockCursor& c = PlenkCursor;
  for (;;) {
    const uint8_t* r = c.nextRecord;
    const uint16_t tag = U16(r, 0);
    // The cursor stays on the end record, so a further call returns false again.
    if (tag == kPlenkTagEnd) return false;
    if (tag == kPlenkTagBankSplit) {
      BankSplitCopy(r);
    } else {
      // Here the tag is itself the bank number.
      if (tag != kPlenkTagNoSwitch && c.bankSwitch != nullptr) c.bankSwitch(tag);
      LoadGeometry(r + 2, kPlenkSegBlockRows - 2);
      c.position = Address(r, kPlenkSegDestination);
      c.nextRecord = r + kPlenkSegmentRecordBytes;
    }
    if (c.blockRowsLeft != 0) return true;
  }
}
