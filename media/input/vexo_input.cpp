// The Vexo input: the decoder's frames copied whole into a 32-bit buffer,
// alpha plane included. The picture input opens no sound track and no read
// thread. Decoding runs under the crash guard; a crash is reported and the
// frame is still delivered. A frame the decoder could not read leaves the
// frame before in the buffer, and the caller is told once. A self-playing
// program's Vexo clip comes through here as well (program_input.cpp).
#include <cstring>

#include "include/vexo_runtime.h"
#include "media/input/gfile_reader.h"
#include "media/input/vexo_read_error.h"
#include "runtime/vexo_ops.h"

namespace {

constexpr uint32_t kVexoProbeFlags =
    VexoOpenFlags::NoReadThread | VexoOpenFlags::Alpha | VexoOpenFlags::UseTrackIds;

struct VexoInput {
  VexoHandle* vexo;
  uint8_t* frame;
  uint32_t readErrorTold;
};

GFileProbeResult Probe(GFileProbe& p) {
  char name[kZELFileNameSize];
  if (!GFileProbeName(p.name, ".vxo", name)) return GFileProbeResult::Declined;
  VexoHandle* vexo = GFileOpenVexo(name, 0);
  if (!vexo) return GFileProbeResult::Declined;
  void* state = GFileTakeVexo(p, vexo);
  if (!state) {
    VexoClose(vexo);
    return GFileProbeResult::Declined;
  }
  std::memcpy(p.opened, name, sizeof name);
  GFileUseReader(p.h, kGFileVexoReader, state);
  return GFileProbeResult::Accepted;
}

bool Read(GFileHandle* h, void* state, const GFileFilterValues&) {
  auto& s = *static_cast<VexoInput*>(state);
  VexoHandle* v = s.vexo;
  const size_t pitch = size_t(h->sourceWidth) * 4;
  uint8_t* buffer = GFileFrameBuffer(s.frame, pitch * h->sourceHeight);
  if (!buffer) return GFileFrameOutOfMemory(h);
  bool changed = false;
  uint32_t copyFlags = 5;
  if (!h->internals->firstFetchDone) {
    GFileSkipToRange(h, [&] {
      GFileGuardedReadAt(h, GFileCrashPlace::Vexo, [v] { VexoDecodeFrame(v); });
      VexoAdvanceFrame(v);
    });
    changed = true;
    copyFlags |= 0x80000000u;
  }
  GFileGuardedReadAt(h, GFileCrashPlace::Vexo, [&] {
    VexoDecodeFrame(v);
    VexoCopyFrame(v, copyFlags, buffer, int32_t(pitch), int32_t(h->sourceHeight), 0, 0);
  });
  // The decoder's failure stays with the handle: every later frame shows
  // the last one it decoded.
  VexoTellReadError(VexoReadHasFailed(v) != 0, &s.readErrorTold,
                    h->internals->warningsFromOwner ? nullptr : h->internals->callback);
  h->frameBytes = VexoCurrentFrameBytes(v);
  VexoAdvanceFrame(v);
  GFileSetFrame(h, buffer, int32_t(pitch), 32);
  return changed;
}

void Reset(GFileHandle*, void* state) {
  VexoGotoFrame(1, static_cast<VexoInput*>(state)->vexo, VexoGotoFlags::FromTarget);
}

void Close(GFileHandle*, void* state) {
  auto* s = static_cast<VexoInput*>(state);
  VexoClose(s->vexo);
  GFileFreeFrameBuffer(s->frame);
  GFileFreeState(s);
}

}  // namespace

VexoHandle* GFileOpenVexo(const void* source, uint32_t flags) {
  // The picture input opens no sound track.
  VexoOpenSettings.TrackIdCount = 0;
  return VexoOpen(source, kVexoProbeFlags | flags);
}

void* GFileTakeVexo(GFileProbe& p, VexoHandle* vexo) {
  auto* s = GFileNewState<VexoInput>();
  if (!s) return nullptr;
  const VexoClipFacts clip = VexoClipFactsOf(vexo);
  GFileAccept(p, kGFileVexo, "Vexo", VexoDisplayWidth(vexo), VexoDisplayHeight(vexo), VexoFrameCount(vexo),
              clip.FrameRate, clip.FrameRateDiv, 32);
  p.h->hasAlpha = clip.Alpha;
  if (clip.TrackCount) {
    p.h->hasSound = 1;
    for (uint32_t t = 0; t < clip.TrackCount && t < kGFileTracks; ++t) {
      p.h->internals->trackFlags[t] = clip.TrackFlags[t];
      p.h->internals->trackIds[t] = clip.TrackIds[t];
    }
  }
  s->vexo = vexo;
  return s;
}

const GFileReader kGFileVexoReader{.step = "Vexo", .probe = Probe, .read = Read, .reset = Reset, .close = Close};
