#include "include/zelutil/csfile.h"

#include <algorithm>
#include <cstring>

#include "audio/audio_encoder.h"
#include "base/vexo_memory.h"
#include "media/sound/csfile_input.h"
#include "media/sound/plenker_sound_chunk.h"
#include "util/zel_switches.h"

namespace {

constexpr int32_t kVexoLevel = 100;
constexpr int32_t kVexoTogetherLevel = 200;
constexpr uint32_t kVexoMinRate = 16000;

// bytes of ms milliseconds, rounded up to whole sample frames.
uint32_t LeadInBytes(const CSFileHandle* h, uint32_t ms) {
  const uint64_t bytes = uint64_t(h->rate) * h->frameBytes * ms / 1000;
  const uint64_t frames = (bytes + h->frameBytes - 1) / h->frameBytes;
  return uint32_t(std::min<uint64_t>(frames * h->frameBytes, UINT32_MAX - UINT32_MAX % h->frameBytes));
}

uint32_t InputGet(CSFileHandle* h, uint8_t* buffer, uint32_t bytes) {
  return bytes == 0 ? 0 : h->inputOps->get(h->soundInput, buffer, bytes);
}

void FillSilence(const CSFileHandle* h, uint8_t* buffer, uint32_t bytes) {
  std::memset(buffer, int(h->silence & 0xFF), bytes);
}

// Gives n bytes into buffer (pre-filled with silence): the lead-in, the
// input, silence where the input ended early; repeat restarts the whole
// sequence. Returns the bytes given.
uint32_t ReadBlock(CSFileHandle* h, uint8_t* buffer, uint32_t n) {
  uint32_t given = 0;
  bool rewoundEmpty = false;  // a rewind that gave nothing: the input is empty
  while (given < n) {
    if (h->remaining == 0) {
      if (!h->repeat || h->total == 0) break;
      h->inputOps->reset(h->soundInput);
      h->leadInLeft = h->leadIn;
      h->remaining = h->total;
      // The rest of the block in whole frames, at most the total.
      const uint64_t rest = std::min<uint64_t>(n - given, h->total);
      n = given + uint32_t(rest - rest % h->frameBytes);
      continue;
    }
    const uint32_t want = uint32_t(std::min<uint64_t>(n - given, h->remaining));
    if (h->leadInLeft > 0) {
      const uint32_t k = std::min(want, h->leadInLeft);
      h->leadInLeft -= k;
      h->remaining -= k;
      given += k;
      continue;
    }
    const uint32_t got = InputGet(h, buffer + given, want);
    given += got;
    h->remaining -= got;
    if (got > 0) {
      rewoundEmpty = false;
      continue;
    }
    if (h->loopInput && !rewoundEmpty) {
      h->inputOps->reset(h->soundInput);
      rewoundEmpty = true;
      continue;
    }
    // The input ended before the total: silence up to it.
    h->remaining -= want;
    given += want;
  }
  return given;
}

// Raw or delta-coded chunk of one block.
void PutBlock(CSFileHandle* h, uint32_t wanted) {
  auto* block = static_cast<uint8_t*>(MemAllocAligned(std::max<uint32_t>(wanted, 4)));
  if (block == nullptr) return;
  FillSilence(h, block, wanted);
  const uint32_t got = ReadBlock(h, block, wanted);
  if (got > 0) {
    const bool raw = h->rawStore != 0;
    const uint64_t start = PlenkSoundChunkBegin(h->output, raw);
    bool coded = true;
    if (raw) {
      ZELFilePut(h->output, block, got);
    } else {
      coded = PlenkSoundEncodeBits(h->output, h->trees, block, got / h->frameBytes, h->bits, h->channels,
                                   PlenkSoundLossiness{h->andValue, h->threshold});
    }
    if (coded) {
      h->lastSize = PlenkSoundChunkEnd(h->output, start, raw, got);
      h->lastUnpacked = got;
    } else {
      // A tree could not be built: the chunk is dropped, its sound lost.
      ZELFileSetPos(h->output, start);
    }
  }
  MemFreeAligned(block);
}

// A chunk of Vexo audio frames holding at least wanted bytes of PCM.
void PutVexo(CSFileHandle* h, uint32_t wanted) {
  AudioEncoder* e = h->encoder;
  bool begun = false;
  uint64_t start = 0;
  uint32_t used = 0;
  while (used < wanted) {
    uint8_t* in = nullptr;
    uint32_t room = 0;
    AudioEncoderInput(e, &in, &room);
    FillSilence(h, in, room);
    const uint32_t got = ReadBlock(h, in, room - room % h->frameBytes);
    // Nothing new and nothing held back: the sound has ended.
    if (got == 0 && e->totalIn == e->totalUsed) break;
    uint8_t* packet = nullptr;
    uint32_t packetBytes = 0, usedBytes = 0;
    AudioEncodeBlock(got, e, uint32_t(h->level), &packet, &packetBytes, &usedBytes);
    if (!begun) {
      start = PlenkSoundChunkBegin(h->output, false);
      begun = true;
    }
    ZELFilePut(h->output, packet, packetBytes);
    used += usedBytes;
  }
  if (!begun) return;
  h->lastSize = PlenkSoundChunkEnd(h->output, start, false, used);
  h->lastUnpacked = used;
}

void FreeHandle(CSFileHandle* h) {
  if (h->soundInput != nullptr && h->inputOps != nullptr) h->inputOps->close(h->soundInput);
  MemFreeAligned(h->encoder);
  for (HuffTree* t : h->trees) HuffClose(t);
  std::memset(h, 0, sizeof(*h));
  MemFreeAligned(h);
}

bool FormatSupported(const CSFileInput& input) {
  return input.rate != 0 && (input.bits == 8 || input.bits == 16) && (input.channels == 1 || input.channels == 2);
}

}  // namespace

CSFileHandle* CSFileOpenInput(const CSFileInput& input, int32_t level, int32_t loopInput, int32_t repeat,
                              uint32_t leadInMs, uint32_t totalMs, int32_t rawStore) {
  auto* h = static_cast<CSFileHandle*>(MemAllocAligned(sizeof(CSFileHandle)));
  if (h == nullptr) {
    if (input.ops != nullptr) input.ops->close(input.handle);
    return nullptr;
  }
  std::memset(h, 0, sizeof(*h));
  h->soundInput = input.handle;
  h->inputOps = input.ops;
  if (input.ops == nullptr || !FormatSupported(input)) {
    FreeHandle(h);
    return nullptr;
  }
  // The front end's "no audio" is -1: any negative level is the first row.
  if (level < 0) level = 0;
  h->rawStore = rawStore;
  h->loopInput = loopInput;
  h->repeat = repeat;
  h->rate = input.rate;
  h->bits = input.bits;
  h->channels = input.channels;
  h->frameBytes = input.channels * input.bits / 8;
  const bool vexo = !rawStore && level >= kVexoLevel && input.bits == 16 && input.rate >= kVexoMinRate;

  h->silence = input.bits == 8 ? 0x80808080u : 0;
  h->leadIn = h->leadInLeft = LeadInBytes(h, leadInMs);
  if (totalMs == 0 || rawStore) {
    // The whole input after the lead-in, so that the lead-in cuts none of it.
    h->total = input.bytes - input.bytes % h->frameBytes + h->leadIn;
  } else {
    h->total = LeadInBytes(h, totalMs);
  }
  h->remaining = h->total;

  h->level = level % 100;
  const PlenkSoundLossiness loss = PlenkSoundLevel(h->level, input.bits);
  h->andValue = loss.andValue;
  h->threshold = loss.threshold;
  if (vexo) {
    h->encoder = AudioEncoderCreate(input.rate, input.channels, level < kVexoTogetherLevel ? kAudioEncoderSeparate : 0);
  }
  if (h->encoder == nullptr) {
    for (HuffTree*& t : h->trees) {
      t = HuffOpen(1);
      if (t == nullptr) {
        FreeHandle(h);
        return nullptr;
      }
    }
  }
  return h;
}

extern "C" {

CSFileHandle* ZEL_STDCALL CSFileOpen(const char* name, int32_t level, int32_t loopInput, int32_t repeat,
                                     uint32_t leadInMs, uint32_t totalMs, uint32_t rate, uint32_t bits,
                                     uint32_t channels, int32_t start, int32_t end, uint32_t track,
                                     uint32_t rawFormat, uint32_t skip, GFileCallback callback) {
  CSFileInputRequest request{name, rate, bits, channels, start, end, track, rawFormat, skip, 0, callback};
  int32_t rawStore = 0;
  if (rawFormat != 0) {
    // A raw input keeps its own bits and channels at the rate it names.
    request.rate = rawFormat >> 3;
    request.bits = request.channels = 0;
    rawStore = rawFormat > 3 ? 1 : 0;
  }
  CSFileInput input{};
  if (!CSFileOpenSoundInput(request, &input)) return nullptr;
  return CSFileOpenInput(input, level, loopInput, repeat, leadInMs, totalMs, rawStore);
}

void ZEL_STDCALL CSFileSetOutput(CSFileHandle* h, ZELFileHandle* output) {
  if (h == nullptr) return;
  h->output = output;
  for (HuffTree* t : h->trees) HuffSetOutput(t, output);
}

void ZEL_STDCALL CSFilePut(CSFileHandle* h, uint32_t bytes) {
  if (h == nullptr) return;
  h->lastUnpacked = h->lastSize = 0;
  if (h->output == nullptr) return;
  uint32_t wanted = bytes - bytes % h->frameBytes;
  // What is left: the input still to read, and what the encoder holds of
  // it (it reads ahead by up to a block).
  const uint64_t left = h->remaining + (h->encoder != nullptr ? h->encoder->totalIn - h->encoder->totalUsed : 0);
  if (!h->repeat && wanted > left) wanted = uint32_t(left);
  if (wanted == 0) return;
  if (h->encoder != nullptr) {
    PutVexo(h, wanted);
  } else {
    PutBlock(h, wanted);
  }
  h->totalUnpacked += h->lastUnpacked;
  h->totalWritten += h->lastSize;
}

void ZEL_STDCALL CSFileClose(CSFileHandle* h) {
  if (h == nullptr) return;
  FreeHandle(h);
}

void ZEL_STDCALL CSFileCommandline(char* line, int32_t* level, int32_t* pFlag, uint32_t* rate, uint32_t* bits,
                                   uint32_t* channels, int32_t* start, int32_t* end, uint32_t* track,
                                   uint32_t* rawFormat, uint32_t* skip) {
  const int32_t l = GetSwitchNum(line, 'L', 104);
  if (level != nullptr) *level = l;
  const int32_t p = GetSwitch(line, 'P');
  if (pFlag != nullptr) *pFlag = p;
  CSFileReadSoundSwitches(line, rate, bits, channels, start, end, track, rawFormat, skip);
}

}  // extern "C"
