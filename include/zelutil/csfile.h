// zelutil: the sound compressor. It reads any sound input the framework
// opens and appends one audio chunk of a Plenker sound track per CSFilePut,
// holding raw PCM (raw formats), delta-coded PCM (levels below 100, and
// 8-bit or slow 16-bit output at any level) or Vexo audio frames (levels
// from 100 on: channels coded separately below 200, together from 200). A
// lead-in of silence, a total length, looping the input and repeating the
// whole lead-in + total sequence span the calls.
#pragma once

#include <stdint.h>

#include "../zel_api.h"
#include "file.h"
#include "gfile.h"
#include "huffman.h"

typedef struct AudioEncoder AudioEncoder;
typedef struct CSFileInputOps CSFileInputOps;

typedef struct CSFileHandle CSFileHandle;
struct CSFileHandle {
  void* soundInput;       // the sound input, in the output format below
  AudioEncoder* encoder;  // null: delta coding or raw
  int32_t level;          // modulo 100
  int32_t rawStore;       // nonzero: chunks hold plain PCM
  uint32_t silence;       // fill pattern of the output format
  uint32_t leadInLeft, leadIn;  // bytes of silence still to give, and the amount to restart with
  uint64_t remaining, total;    // bytes still to give before the total, and the amount to restart with
  uint32_t andValue;            // applied to every delta
  uint32_t threshold;           // largest reconstruction error accepted
  int32_t loopInput;            // rewind the input when it ends before the total
  int32_t repeat;               // restart lead-in and total when the total is used up
  ZELFileHandle* output;
  HuffTree* trees[4];
  // Read by the caller after each CSFilePut.
  uint32_t lastUnpacked;  // PCM bytes put into the last chunk
  uint32_t lastSize;      // bytes of the last chunk, 0 when nothing was written
  uint64_t totalUnpacked, totalWritten;
  // The output format.
  uint32_t rate, bits, channels, frameBytes;
  const CSFileInputOps* inputOps;
};

#ifdef __cplusplus
extern "C" {
#endif
// level: below 100 delta coding (row (level % 100) / 10 of the level
// table; negative levels count as 0), from 100 on Vexo coding for 16-bit
// output of 16000 Hz and more. leadInMs of silence come first; totalMs
// (0 = the whole input) is the length of lead-in and sound together, made
// up with silence when the input ends early unless loopInput rewinds it.
// rate to callback as SFileOpen (0 = as the input; track, for a Vexo input,
// its track id); a raw format stores raw PCM at its rate. Null when the
// input does not open or memory is short.
CSFileHandle* ZEL_STDCALL CSFileOpen(const char* name, int32_t level, int32_t loopInput, int32_t repeat,
                                     uint32_t leadInMs, uint32_t totalMs, uint32_t rate, uint32_t bits,
                                     uint32_t channels, int32_t start, int32_t end, uint32_t track,
                                     uint32_t rawFormat, uint32_t skip, GFileCallback callback);
// Binds the file the chunks go to (at its current position).
void ZEL_STDCALL CSFileSetOutput(CSFileHandle* handle, ZELFileHandle* output);
// Appends one chunk of up to bytes of PCM (whole sample frames). Writes
// nothing, with lastSize 0, when no sound is left.
void ZEL_STDCALL CSFilePut(CSFileHandle* handle, uint32_t bytes);
void ZEL_STDCALL CSFileClose(CSFileHandle* handle);
// Reads /L (level, default 104) and /P (a flag for the caller) and the
// switches of the sound input. Any output pointer may be null.
void ZEL_STDCALL CSFileCommandline(char* line, int32_t* level, int32_t* pFlag, uint32_t* rate, uint32_t* bits,
                                   uint32_t* channels, int32_t* start, int32_t* end, uint32_t* track,
                                   uint32_t* rawFormat, uint32_t* skip);
#ifdef __cplusplus
}
#endif
