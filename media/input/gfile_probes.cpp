// The probes of the kinds that need no operating-system reader: WAVE (as a
// sound-only input), FLI/FLC, Plenker, Vexo (also inside a self-playing
// program), RLA, any sound input as a sound-only input, and RAWB.
#include <cstdio>
#include <cstring>

#include "media/formats/flic/flic.h"
#include "media/formats/rla/rla_reader.h"
#include "media/input/gfile_layout.h"
#include "media/input/gfile_probe.h"
#include "media/sound/sfile.h"
#include "plenker/plenk_reader.h"
#include "runtime/vexo_handle.h"
#include "runtime/vexo_runtime.h"
#include "util/zel_text.h"

namespace {

// UseTrackIds goes together with VexoOpenSettings.TrackIdCount: each open with these flags first
// sets that count to 0, so that no sound track is opened. Drop either half and the picture input
// no longer asks for a clip without sound.
constexpr uint32_t kVexoProbeFlags =
    VexoOpenFlags::NoReadThread | VexoOpenFlags::Alpha | VexoOpenFlags::UseTrackIds;
// For a clip inside a program the source passed to VexoOpen is a native file handle already placed
// at the clip, not a name, hence FileHandle on top of the probe flags.
constexpr uint32_t kVexoProgramFlags = kVexoProbeFlags | VexoOpenFlags::FileHandle | VexoOpenFlags::NoFill;

// A rate with a zero part (a period of 0) plays at the framework's still
// rate instead of dividing by zero.
void RateOrDefault(int32_t period, uint32_t* num, uint32_t* den) {
  SplitFramePeriod(period, num, den);
  if (*num == 0 || *den == 0) {
    *num = 15;
    *den = 1;
  }
}

// Puts a little-endian value together byte by byte, so neither the alignment of b nor the byte
// order of the machine matters: 10 02 00 00 (hex) gives 0x210, or 528. Each byte is widened to
// uint32_t before its shift, because a top byte of 0x80 or more shifted by 24 as a plain int would
// reach the sign bit.
uint32_t Little32(const uint8_t* b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

}  // namespace

bool GFileProbeName(const char* name, const char* extension, char* out) {
  const bool add = HasExtension(name) == nullptr;
  // snprintf returns the length the whole name needs, even when it had to cut it, so the test
  // below catches a name that does not fit. With ".plk", "clip" becomes "clip.plk" while
  // "clip.avi" stays as it is.
  const int n = std::snprintf(out, kZELFileNameSize, "%s%s", name, add ? extension : "");
  return n >= 0 && uint32_t(n) < kZELFileNameSize;
}

bool GFileHasExtension(const char* name, const char* extension) {
  const char* dot = HasExtension(name);
  // A name without an extension gives a null dot and matches nothing; the comparison includes the
  // dot, so callers pass ".exe" and not "exe".
  return dot && CompareNoCase(dot, extension) == 0;
}

bool GFileNameExists(const char* name) { return PlatFileExists(name); }

// Sets figures only. The caller still has to store its open clip in the handle, fill p.opened, and
// set hasSound, hasAlpha or sourcePitch where they apply; those start at zero because the handle
// is cleared when it is made.
void GFileAccept(GFileProbe& p, uint32_t kind, const char* kindText, uint32_t width, uint32_t height,
                 uint32_t frames, uint32_t rateNum, uint32_t rateDen, uint32_t depth) {
  GFileHandle* h = p.h;
  h->kind = kind;
  std::snprintf(h->kindText, sizeof h->kindText, "%s", kindText);
  h->sourceWidth = width;
  h->sourceHeight = height;
  h->totalFrames = frames;
  h->sourceRateNum = rateNum;
  h->sourceRateDen = rateDen;
  h->sourceDepth = depth;
}

// Looks only at the 12-byte header and closes the file again, since the sound itself is opened
// later by the sound-only step. SoundOnly makes the open's walk jump straight to that step, past
// the picture probes in between.
GFileProbeResult GFileProbeWave(GFileProbe& p) {
  char name[kZELFileNameSize];
  if (!GFileProbeName(p.name, ".wav", name)) return GFileProbeResult::Declined;
  ZELFileHandle* f = ZELFileOpen(1024, name, kZELFileOpenRead);
  if (!f) return GFileProbeResult::Declined;
  uint8_t head[12];
  // Bytes 4 to 7 lie between the two tags and are not checked. A file shorter than 12 bytes fails
  // the length test first, so its header is never compared.
  const bool wave = ZELFileGet(f, head, 12) == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
                    std::memcmp(head + 8, "WAVE", 4) == 0;
  ZELFileClose(f);
  return wave ? GFileProbeResult::SoundOnly : GFileProbeResult::Declined;
}

// Unlike its neighbours this passes the name as given and lets the FLIC opener settle it; the name
// that really opened is then asked back from the clip. The padded size is what counts as the
// source size.
GFileProbeResult GFileProbeFlic(GFileProbe& p) {
  ZELFlicHandle* flic = ZELFlicOpen(p.name);
  if (!flic) return GFileProbeResult::Declined;
  uint32_t num, den;
  RateOrDefault(flic->period, &num, &den);
  GFileAccept(p, kGFileFlic, "Flic", flic->paddedWidth, flic->paddedHeight, flic->frames, num, den, 8);
  p.h->flic = flic;
  ZELFlicGetName(flic, p.opened);
  return GFileProbeResult::Accepted;
}

// Shared by the plain and the self-playing probe, so it leaves p.opened to them. From here on the
// handle holds the clip.
void GFileAcceptPlenker(GFileProbe& p, Plenk* plenk) {
  const PlenkHeader& hd = plenk->header;
  uint32_t num, den;
  RateOrDefault(hd.frameRate, &num, &den);
  GFileAccept(p, kGFilePlenker, "Plenker", hd.width, hd.height, hd.frameCount, num, den, 8);
  for (uint32_t t = 0; t < kGFileTracks; ++t) {
    p.h->trackFlags[t] = hd.trackFlags[t];
    // One track with nonzero flags is enough to mark the input as having sound; empty slots are
    // still copied, so track numbers keep their places.
    if (hd.trackFlags[t]) p.h->hasSound = 1;
  }
  p.h->plenk = plenk;
}

GFileProbeResult GFileProbePlenker(GFileProbe& p) {
  char name[kZELFileNameSize];
  if (!GFileProbeName(p.name, ".plk", name)) return GFileProbeResult::Declined;
  Plenk* plenk = PlenkOpen(name, 0, 0);
  if (!plenk) return GFileProbeResult::Declined;
  GFileAcceptPlenker(p, plenk);
  std::memcpy(p.opened, name, sizeof name);
  return GFileProbeResult::Accepted;
}

// Takes the rate as the clip's own fraction, with no frame period to convert. Alpha is read from
// the flags of the opened clip rather than from those asked for.
void GFileAcceptVexo(GFileProbe& p, VexoHandle* vexo) {
  GFileAccept(p, kGFileVexo, "Vexo", vexo->Width, vexo->Height, vexo->Frames, vexo->FrameRate, vexo->FrameRateDiv,
              32);
  p.h->hasAlpha = (vexo->OpenFlags & VexoOpenFlags::Alpha) ? 1 : 0;
  if (vexo->TrackCount) {
    p.h->hasSound = 1;
    // The handle has room for kGFileTracks tracks; a clip with more keeps its first ones, and the
    // bound stops the copy from running past the tables.
    for (uint32_t t = 0; t < vexo->TrackCount && t < kGFileTracks; ++t) {
      p.h->trackFlags[t] = vexo->TrackFlagsTable[t];
      p.h->trackIds[t] = vexo->TrackIdsTable[t];
    }
  }
  p.h->vexo = vexo;
}

GFileProbeResult GFileProbeVexo(GFileProbe& p) {
  char name[kZELFileNameSize];
  if (!GFileProbeName(p.name, ".vxo", name)) return GFileProbeResult::Declined;
  // The picture input opens no sound track.
  VexoOpenSettings.TrackIdCount = 0;
  VexoHandle* vexo = VexoOpen(name, kVexoProbeFlags);
  if (!vexo) return GFileProbeResult::Declined;
  GFileAcceptVexo(p, vexo);
  std::memcpy(p.opened, name, sizeof name);
  return GFileProbeResult::Accepted;
}

// Tries the clip at the embedded offset first as Plenker, then as Vexo, both through one open
// program file. Anything but an EXE or SCR name is declined before the file is touched.
GFileProbeResult GFileProbeSelfPlaying(GFileProbe& p) {
  if (!GFileHasExtension(p.name, ".exe") && !GFileHasExtension(p.name, ".scr")) return GFileProbeResult::Declined;
  uint64_t offset = 0;
  if (!GFileFindEmbeddedVideo(p.name, &offset)) return GFileProbeResult::Declined;
  PlatFile* program = PlatFileOpenRead(p.name, true);
  if (!program) return GFileProbeResult::Declined;
  void* native = reinterpret_cast<void*>(PlatFileNativeHandle(program));
  bool accepted = false;
  if (PlatFileSeek(program, offset)) {
    if (Plenk* plenk = PlenkOpen(native, kPlenkOpenFileHandle, 0)) {
      GFileAcceptPlenker(p, plenk);
      accepted = true;
    }
  }
  // The seek is repeated because the Plenker attempt may have read from the same file and moved
  // its position.
  if (!accepted && PlatFileSeek(program, offset)) {
    // The track count is shared state outside this function, so it is cleared again right before
    // this open.
    VexoOpenSettings.TrackIdCount = 0;
    if (VexoHandle* vexo = VexoOpen(native, kVexoProgramFlags)) {
      GFileAcceptVexo(p, vexo);
      accepted = true;
    }
  }
  if (!accepted) {
    PlatFileClose(program);
    return GFileProbeResult::Declined;
  }
  // The clip reads through this file's native handle, so the file must stay open as long as the
  // clip does; it is closed here only when neither format took it.
  p.h->programFile = program;
  p.h->programOffset = offset;
  std::snprintf(p.opened, sizeof p.opened, "%s", p.name);
  return GFileProbeResult::Accepted;
}

GFileProbeResult GFileProbeRla(GFileProbe& p) {
  char name[kZELFileNameSize];
  if (!GFileProbeName(p.name, ".rla", name)) return GFileProbeResult::Declined;
  RLAHandle rla = RLAOpen(name);
  if (!rla) return GFileProbeResult::Declined;
  // A still counts as one frame at 15 a second, with the output width of the RLA as its source
  // width.
  GFileAccept(p, kGFileRla, "RLA still image", rla->outputWidth, rla->height, 1, 15, 1, 32);
  p.h->hasAlpha = 1;
  p.h->rla = rla;
  std::memcpy(p.opened, name, sizeof name);
  return GFileProbeResult::Accepted;
}

// Any input the sound input opens is a picture-less input: 4 by 4 black
// frames at 15 a second, one more than its whole length in fifteenths.
GFileProbeResult GFileProbeSoundOnly(GFileProbe& p) {
  SFileHandle* sound = SFileOpen(p.name, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  if (!sound) return GFileProbeResult::Declined;
  const uint64_t perSecond = uint64_t(sound->outRate) * sound->outFrameBytes;
  // total * 15 / perSecond, in a form that cannot overflow.
  uint64_t frames = 1;
  // A sound with no bytes per second would divide by zero; it keeps the single frame set above.
  if (perSecond) {
    const uint64_t seconds = sound->total / perSecond, rest = sound->total % perSecond;
    frames += seconds > (1ull << 59) ? (1ull << 63) : seconds * 15 + rest * 15 / perSecond;
  }
  GFileAccept(p, kGFileSoundOnly, "Sound-only", 4, 4, frames > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(frames), 15, 1,
              8);
  p.h->sourcePitch = 4;
  p.h->hasSound = 1;
  // The name must be copied before SFileClose, as it belongs to the sound handle.
  std::snprintf(p.opened, sizeof p.opened, "%s", sound->name);
  SFileClose(sound);
  return GFileProbeResult::Accepted;
}

GFileProbeResult GFileProbeRawb(GFileProbe& p) {
  char name[kZELFileNameSize];
  if (!GFileProbeName(p.name, ".raw", name)) return GFileProbeResult::Declined;
  ZELFileHandle* f = ZELFileOpen(4096, name, kZELFileOpenRead);
  if (!f) return GFileProbeResult::Declined;
  uint8_t head[20];
  const bool read = ZELFileGet(f, head, 20) == 20 && std::memcmp(head, "RAWB", 4) == 0;
  const uint32_t frames = Little32(head + 4), width = Little32(head + 8), height = Little32(head + 12);
  // The frame buffers are sized from these: held to what every reader allows.
  if (!read || width == 0 || height == 0 || width > kGFileMaxSide || height > kGFileMaxSide) {
    ZELFileClose(f);
    return GFileProbeResult::Declined;
  }
  // RAWB periods have the opposite sign of the framework's: above 0 they
  // count 10 microseconds, the others milliseconds.
  const int32_t period = int32_t(Little32(head + 16));
  uint32_t num, den;
  // A stored 4000 (40 ms in units of 10 microseconds) becomes -4000, and a stored -40 becomes 40
  // ms: both 25 frames a second. INT32_MIN has no positive counterpart in 32 bits, so it is
  // replaced by INT32_MAX instead of being negated.
  RateOrDefault(period == INT32_MIN ? INT32_MAX : -period, &num, &den);
  GFileAccept(p, kGFileRawb, "", width, height, frames, num, den, 8);
  p.h->sourcePitch = int32_t(width);
  // The file stays open and passes to the handle, placed just after the 20 header bytes.
  p.h->rawFile = f;
  std::memcpy(p.opened, name, sizeof name);
  return GFileProbeResult::Accepted;
}
