// Arbitrary bytes as a Vexo file in memory, through the framework's
// operations on the handle: key-frame search in every mode, moves to frames
// in and out of range with every flag, each sound track read frame by frame
// into exactly the room its record announces, and a whole-frame copy.
// Nothing may crash, read outside the bytes or leak.
#include <cstdint>
#include <vector>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "runtime/surface_types.h"
#include "runtime/vexo_decode.h"
#include "runtime/vexo_handle.h"
#include "runtime/vexo_ops.h"

namespace {

// Each track reads into exactly the room its record announces.
struct TrackReader {
  VexoAudioTrack* track;
  std::vector<uint8_t> room;
};

void ReadTracks(std::vector<TrackReader>& readers) {
  for (TrackReader& r : readers)
    if (VexoAudioTrackDecode(r.track, r.room.data()) > r.track->LargestOutput) __builtin_trap();
}

void Exercise(VexoHandle* h) {
  const uint32_t frames = h->Frames;
  for (uint32_t f : {0u, 1u, frames / 2, frames, frames + 1, 0xFFFFFFFFu})
    for (uint32_t mode : {0u, 1u, 2u, 3u, 0x80u, 0x81u, 0x82u})
      if (VexoFindKeyFrame(f, mode, h) > frames) __builtin_trap();

  std::vector<TrackReader> tracks;
  for (uint32_t k = 0; k < h->TrackCount && k < 4; ++k)
    if (VexoAudioTrack* t = VexoAudioTrackOpen(h, k)) {
      // A damaged table may announce more room than is worth making here.
      if (t->LargestOutput <= (1u << 20))
        tracks.push_back({t, std::vector<uint8_t>(t->LargestOutput)});
      else
        VexoAudioTrackClose(t);
    }
  const uint32_t targets[] = {frames, 1, frames / 2 + 1, 0, frames + 5, frames > 1 ? frames - 1 : 1};
  uint32_t flags = 0;
  for (uint32_t target : targets) {
    VexoGotoFrame(target, h, flags++ % 4);
    ReadTracks(tracks);
  }
  // A few frames played on, sound read from each.
  for (uint32_t k = 0; k < 8 && k < frames; ++k) {
    VexoAdvanceFrame(h);
    ReadTracks(tracks);
  }
  VexoDecodeFrame(h);
  if (uint64_t{h->Width} * h->Height <= (1u << 20)) {
    std::vector<uint32_t> picture(size_t(h->Width) * h->Height);
    VexoCopyFrame(h, kSurfaceArgb32, picture.data(), int32_t(h->Width * 4), int32_t(h->Height), 0, 0);
  }
  for (TrackReader& r : tracks) VexoAudioTrackClose(r.track);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint64_t live = MemGetStats().liveBlocks;
  for (uint32_t flags : {uint32_t(VexoOpenFlags::NoReadThread | VexoOpenFlags::Alpha),
                         uint32_t(VexoOpenFlags::NoReadThread | VexoOpenFlags::NoVideo)}) {
    if (VexoHandle* h = VexoOpenMemory(data, size, flags)) {
      Exercise(h);
      VexoClose(h);
    }
  }
  if (MemGetStats().liveBlocks != live) __builtin_trap();
  return 0;
}
