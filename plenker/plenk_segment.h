// Segment (bank) output mode: a caller-built descriptor whose record list
// names, segment by segment, where block rows go, which bank each needs,
// and which staged rows are copied into a 64 KB bank window with a bank
// switch inside the row that crosses the boundary. Packed little-endian;
// the address fields are as wide as an address.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kPlenkAddressBytes = sizeof(void*);

// Descriptor: mode byte (bit 0 clear), row doubling, pixel format, unused,
// then the bankSwitch callback, the copy row gap (u16) and the records.
constexpr size_t kPlenkSegBankSwitch = 4;
constexpr size_t kPlenkSegCopyRowGap = 4 + kPlenkAddressBytes;
constexpr size_t kPlenkSegRecords = 6 + kPlenkAddressBytes;

constexpr uint16_t kPlenkTagNoSwitch = 0xFFFE;
constexpr uint16_t kPlenkTagBankSplit = 0xFFFD;
constexpr uint16_t kPlenkTagEnd = 0xFFFF;
constexpr uint16_t kPlenkLastBank = 0xFFFC;

// PlenkSegmentRecord: tag, rowStep, blocksPerRow, blockStep, solidStep,
// rowEndStep (u16 each), destination (address), block rows (u16).
constexpr size_t kPlenkSegDestination = 12;
constexpr size_t kPlenkSegBlockRows = 12 + kPlenkAddressBytes;
constexpr size_t kPlenkSegmentRecordBytes = 14 + kPlenkAddressBytes;  // 18 with 4-byte addresses

// PlenkBankSplitRecord: tag, source, destination (addresses), then u16s:
// rows before, words before, bank, words after, rows after, and the
// continuation's rowStep, blocksPerRow, blockStep, solidStep, rowEndStep,
// block rows.
constexpr size_t kPlenkSplitSource = 2;
constexpr size_t kPlenkSplitDestination = 2 + kPlenkAddressBytes;
constexpr size_t kPlenkSplitFields = 2 + 2 * kPlenkAddressBytes;
constexpr size_t kPlenkBankSplitRecordBytes = kPlenkSplitFields + 22;  // 32 with 4-byte addresses

constexpr uint32_t kPlenkBankWindow = 65536;
