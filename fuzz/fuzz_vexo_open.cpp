// Arbitrary bytes as a Vexo file: opened from memory with their length and
// from a temporary file, every frame loaded, then closed; and opened once
// more with a sound output that takes everything at once and every track id
// the file names, each frame's packets decoded and fed through the sound
// feeding to the end of the file. Nothing may crash, read outside the
// bytes, reserve more than the bytes can hold or leak.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "fuzz/fuzz_features.h"
#include "fuzz/fuzz_scratch_file.h"
#include "include/vexo_format.h"
#include "platform/zel_platform.h"
#include "runtime/sound_output_select.h"
#include "runtime/sound_track_feed.h"
#include "runtime/vexo_decode.h"
#include "runtime/vexo_handle.h"

namespace {

void Exercise(VexoHandle* h) {
  if (!h) return;
  const uint32_t last = h->Frames < 64 ? h->Frames : 64;
  for (uint32_t n = 1; n <= last; ++n) VexoLoadFrame(n, h);
  VexoLoadFrame(h->Frames + 1, h);
  VexoLoadFrame(0, h);
  VexoClose(h);
}

// ------------------------------------------------------------ sound output
// Always ready, one buffer of the record's private bytes that is taken at
// once: feeding empties each ring down to nothing on every call.
int32_t TakeReady(SoundTrackOutput*) { return 1; }
int32_t TakeGetBuffer(SoundTrackOutput* out, void** address, uint32_t* size) {
  *address = out->OutputPrivate;
  *size = sizeof out->OutputPrivate;
  return 1;
}
int32_t TakeSubmit(SoundTrackOutput* out, uint32_t bytes) { return bytes <= sizeof out->OutputPrivate; }
int32_t TakeOnOff(SoundTrackOutput*, int32_t on) { return on; }
void TakeClose(SoundTrackOutput*) {}

int32_t TakeOpen(SoundTrackOutput* out, uint32_t, uint32_t, uint32_t, uint32_t, VexoHandle*) {
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  out->Ops.Ready = TakeReady;
  out->Ops.GetBuffer = TakeGetBuffer;
  out->Ops.Submit = TakeSubmit;
  out->Ops.OnOff = TakeOnOff;
  out->Ops.Close = TakeClose;
  out->NoThread = 1;
  out->OutputOn = 1;
  return 1;
}
SoundTrackOpen TakeDriver(void*) { return TakeOpen; }

// Asks for every id in the file's id table (at most the open's eight,
// duplicates included: they open one track twice).
void WantEveryTrack(const uint8_t* data, size_t size) {
  VexoOpenSettings.TrackIdCount = 0;
  if (size < kVexoHeaderBytes) return;
  uint32_t tracks;
  std::memcpy(&tracks, data + 40, 4);
  const uint64_t ids = VexoTablesOffset() + 2 * VexoTableBytes(tracks);
  for (uint32_t j = 0; j < tracks && j < kVexoMaxTrackIds && ids + 4 * (j + 1) <= size; ++j) {
    std::memcpy(&VexoOpenSettings.TrackIdList[j], data + ids + 4 * j, 4);
    VexoOpenSettings.TrackIdCount = j + 1;
  }
}

void PlayEverySound(const uint8_t* data, size_t size) {
  static const bool selected = VexoSelectSoundOutput(TakeDriver, nullptr) != 0;
  if (!selected) __builtin_trap();
  WantEveryTrack(data, size);
  VexoHandle* h = VexoOpenMemory(data, size, VexoOpenFlags::UseTrackIds | VexoOpenFlags::NoVideo |
                                                 VexoOpenFlags::NoReadThread);
  if (!h) return;
  for (uint32_t n = 1; n <= h->Frames; ++n) {
    VexoLoadFrame(n, h);
    VexoDecodeFrame(h);
    VexoFeedSound(h);
    if (n == 2) {
      // Off and on again pads the rings with their pre-roll silence.
      VexoSetSoundOn(h, 0);
      VexoSetSoundOn(h, 1);
    }
  }
  VexoClose(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzTakeFeatureWord(data, size);
  const uint64_t live = MemGetStats().liveBlocks;
  Exercise(VexoOpenMemory(data, size, 0));
  Exercise(VexoOpenMemory(data, size, VexoOpenFlags::NoVideo | VexoOpenFlags::Alpha));
  PlayEverySound(data, size);

  static const std::string path = FuzzScratchPath("fuzz_vexo_open", ".vxo");
  if (FuzzWriteScratch(path, data, size)) Exercise(VexoOpen(path.c_str(), 0));
  if (MemGetStats().liveBlocks != live) __builtin_trap();
  return 0;
}
