// The Vexo container as it lies on disk: a 44-byte header, three per-track
// tables, the frame index, then the frames back to back. Every field is a
// little-endian u32 and every offset counts from the file's first byte (the
// magic), so a Vexo file may sit at any offset inside a larger file.
#pragma once

#include <stdbool.h>
#include <stdint.h>
#include <string.h>

#include "zel_api.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the index and tables of a memory image are used in place: little-endian hosts only"
#endif

// ---------------------------------------------------------------- header
ZEL_CONSTANT(uint32_t, kVexoHeaderBytes, 44);

// Magics as they read when the first four bytes are taken as a u32.
ZEL_CONSTEXPR uint32_t VexoMagicWord(char a, char b, char c, char d) {
  return (uint32_t)(uint8_t)a | (uint32_t)(uint8_t)b << 8 | (uint32_t)(uint8_t)c << 16 | (uint32_t)(uint8_t)d << 24;
}
ZEL_CONSTANT(uint32_t, kVexoMagicF, 'V' | 'X' << 8 | 'O' << 16 | 'f' << 24);
ZEL_CONSTANT(uint32_t, kVexoMagicG, 'V' | 'X' << 8 | 'O' << 16 | 'g' << 24);
ZEL_CONSTANT(uint32_t, kVexoMagicH, 'V' | 'X' << 8 | 'O' << 16 | 'h' << 24);
ZEL_CONSTANT(uint32_t, kVexoMagicI, 'V' | 'X' << 8 | 'O' << 16 | 'i' << 24);  // written now

typedef struct VexoHeader VexoHeader;
struct VexoHeader {
  uint32_t Magic;
  uint32_t SizeLess8;      // whole file size minus 8
  uint32_t FramesWritten;  // frames the index and the data hold; 0 = none yet
  uint32_t LargestFrame;   // bytes of the largest frame (packets and planes)
  uint32_t FramesPlanned;  // the index has room for this many plus one
  uint32_t Width;
  uint32_t Height;
  uint32_t RateNum;        // frames per second = RateNum / RateDiv
  uint32_t RateDiv;
  uint32_t Flags;          // kVexoHeaderGrayscale, kVexoHeaderAlpha, scaling mode
  uint32_t Tracks;
};
ZEL_STATIC_ASSERT(sizeof(VexoHeader) == kVexoHeaderBytes);

ZEL_INLINE VexoHeader VexoHeaderFromBytes(const void* bytes) {
  VexoHeader h;
  memcpy(&h, bytes, sizeof h);
  return h;
}
ZEL_INLINE void VexoHeaderToBytes(const VexoHeader* h, void* bytes) { memcpy(bytes, h, sizeof *h); }
#ifdef __cplusplus
// C++ callers hand in the record itself.
inline void VexoHeaderToBytes(const VexoHeader& h, void* bytes) { VexoHeaderToBytes(&h, bytes); }
#endif

// The revision letter of a known magic ('f'..'i'), 0 for anything else.
ZEL_INLINE char VexoRevision(uint32_t magic) {
  switch (magic) {
    case kVexoMagicF: return 'f';
    case kVexoMagicG: return 'g';
    case kVexoMagicH: return 'h';
    case kVexoMagicI: return 'i';
    default: return 0;
  }
}

// ---------------------------------------------------------------- header flags
ZEL_CONSTANT(uint32_t, kVexoHeaderGrayscale, 0x20000);  // no chroma planes
ZEL_CONSTANT(uint32_t, kVexoHeaderAlpha, 0x100000);     // an alpha plane precedes Y
ZEL_CONSTANT(uint32_t, kVexoScalingShift, 28);
ZEL_CONSTANT(uint32_t, kVexoScalingMask, 0x70000000);

// Bits 28-30 of the header flags and of the open and copy flags.
enum VexoScalingMode ZEL_ENUM_TYPE(uint32_t) {
  VexoScaleNone = 0,
  VexoScaleHeightDoubled = 1,
  VexoScaleHeightInterlaced = 2,
  VexoScaleWidthDoubled = 3,
  VexoScaleBothDoubled = 4,
  VexoScaleBothInterlaced = 5,
  VexoScaleHeightInterlacedSingle = 6,
  VexoScaleForceNone = 7,  // never stored: an open's "no scaling" request
};
typedef enum VexoScalingMode VexoScalingMode;

ZEL_CONSTEXPR VexoScalingMode VexoScalingOf(uint32_t flags) {
  return (VexoScalingMode)((flags & kVexoScalingMask) >> kVexoScalingShift);
}
ZEL_CONSTEXPR uint32_t VexoScalingBits(uint32_t mode) { return (mode << kVexoScalingShift) & kVexoScalingMask; }
ZEL_CONSTEXPR bool VexoScalingDoublesWidth(uint32_t mode) {
  return mode == VexoScaleWidthDoubled || mode == VexoScaleBothDoubled || mode == VexoScaleBothInterlaced;
}
// Interlaced modes double the height too: the missing rows stay as they are.
ZEL_CONSTEXPR bool VexoScalingDoublesHeight(uint32_t mode) {
  return mode == VexoScaleHeightDoubled || mode == VexoScaleHeightInterlaced || mode == VexoScaleBothDoubled ||
         mode == VexoScaleBothInterlaced;
}

// ---------------------------------------------------------------- track tables
// Three tables of one u32 per track follow the header, in this order:
// VexoTrackMaxBytes, VexoTrackFlags, VexoTrackIds.
ZEL_CONSTANT(uint32_t, kVexoTrackTableCount, 3);

ZEL_CONSTANT(uint32_t, kVexoTrackRateMask, 0xFFFF);     // sample rate in Hz
ZEL_CONSTANT(uint32_t, kVexoTrackDct, 0x10000000);      // DCT variant, channels coded apart
ZEL_CONSTANT(uint32_t, kVexoTrackStereo, 0x20000000);
ZEL_CONSTANT(uint32_t, kVexoTrack16Bit, 0x40000000);    // 16-bit samples at the output
#ifdef __cplusplus
constexpr uint32_t kVexoTrackFft = 0x80000000;          // FFT variant
#else
#define kVexoTrackFft 0x80000000u                       // above an int: no enumerator in C
#endif
// A reader plays only tracks coded with one of the two variants.
ZEL_CONSTEXPR bool VexoTrackPlayable(uint32_t flags) { return (flags & (kVexoTrackDct | kVexoTrackFft)) != 0; }

// ---------------------------------------------------------------- frame index
// (frames planned + 1) entries; entry k is the offset of frame k + 1 with
// bit 0 set for a key frame, and the entry after the last frame its end.
ZEL_CONSTANT(uint32_t, kVexoIndexKeyBit, 1);

ZEL_CONSTEXPR uint32_t VexoIndexOffset(uint32_t entry) { return entry & ~(uint32_t)kVexoIndexKeyBit; }
ZEL_CONSTEXPR bool VexoIndexIsKey(uint32_t entry) { return (entry & kVexoIndexKeyBit) != 0; }

// Where the tables and the index lie, in 64 bits so that no header value
// can wrap them.
ZEL_CONSTEXPR uint64_t VexoTablesOffset(void) { return kVexoHeaderBytes; }
ZEL_CONSTEXPR uint64_t VexoTableBytes(uint32_t tracks) { return (uint64_t)4 * tracks; }
ZEL_CONSTEXPR uint64_t VexoIndexOffsetInFile(uint32_t tracks) {
  return kVexoHeaderBytes + kVexoTrackTableCount * VexoTableBytes(tracks);
}
ZEL_CONSTEXPR uint64_t VexoIndexBytes(uint32_t framesPlanned) { return (uint64_t)4 * ((uint64_t)framesPlanned + 1); }
// The first frame's offset in files the writer makes: right after the index.
ZEL_CONSTEXPR uint64_t VexoFirstFrameOffset(uint32_t tracks, uint32_t framesPlanned) {
  return VexoIndexOffsetInFile(tracks) + VexoIndexBytes(framesPlanned);
}

// ---------------------------------------------------------------- frames
// One audio packet per track, then (alpha word and plane), (Y word, VXOi
// only), the Y plane and, unless grayscale, the two chroma planes.
typedef struct VexoAudioPacketHeader VexoAudioPacketHeader;
struct VexoAudioPacketHeader {
  uint32_t Size;          // bytes after this word; 0 = empty packet
  uint32_t DecodedBytes;  // present when Size > 0: 16-bit sample bytes it yields
};
ZEL_CONSTANT(uint32_t, kVexoEmptyPacketBytes, 4);

// Plane sizes: Y and alpha cover width and height rounded up to 8; each
// chroma plane half of them (rounded up), again rounded up to 8.
ZEL_CONSTEXPR uint32_t VexoRoundUp8(uint32_t n) { return (n + 7) & ~7u; }
ZEL_CONSTEXPR uint32_t VexoLumaSize(uint32_t n) { return VexoRoundUp8(n); }
ZEL_CONSTEXPR uint32_t VexoChromaSize(uint32_t n) { return VexoRoundUp8((n + 1) / 2); }
