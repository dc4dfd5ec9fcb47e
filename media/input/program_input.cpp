// The self-playing program input: an EXE or SCR with a Plenker or Vexo clip
// appended, found through the offset its string table records. The clip is
// read through the Plenker or Vexo input from the program's own file
// handle, which stays open until the close.
#include "media/input/program_input.h"

#include <cstdio>

#include "include/vexo_runtime.h"
#include "media/input/gfile_reader.h"
#include "plenker/plenk_reader.h"

namespace {

// The clip at the offset as a Plenker or a Vexo input; false when neither
// takes it.
bool TakeClip(GFileProbe& p, PlatFile* program, uint64_t offset, ProgramInput& s) {
  void* native = reinterpret_cast<void*>(PlatFileNativeHandle(program));
  if (PlatFileSeek(program, offset)) {
    if (Plenk* plenk = PlenkOpen(native, kPlenkOpenFileHandle, 0)) {
      s.videoState = GFileTakePlenker(p, plenk);
      if (s.videoState) {
        s.video = &kGFilePlenkerReader;
        return true;
      }
      PlenkClose(plenk);
    }
  }
  if (PlatFileSeek(program, offset)) {
    if (VexoHandle* vexo = GFileOpenVexo(native, VexoOpenFlags::FileHandle | VexoOpenFlags::NoFill)) {
      s.videoState = GFileTakeVexo(p, vexo);
      if (s.videoState) {
        s.video = &kGFileVexoReader;
        return true;
      }
      VexoClose(vexo);
    }
  }
  return false;
}

GFileProbeResult Probe(GFileProbe& p) {
  if (!GFileHasExtension(p.name, ".exe") && !GFileHasExtension(p.name, ".scr")) return GFileProbeResult::Declined;
  uint64_t offset = 0;
  if (!GFileFindEmbeddedVideo(p.name, &offset)) return GFileProbeResult::Declined;
  auto* s = GFileNewState<ProgramInput>();
  if (!s) return GFileProbeResult::Declined;
  PlatFile* program = PlatFileOpenRead(p.name, true);
  if (!program || !TakeClip(p, program, offset, *s)) {
    if (program) PlatFileClose(program);
    GFileFreeState(s);
    return GFileProbeResult::Declined;
  }
  s->file = program;
  s->videoOffset = offset;
  std::snprintf(p.opened, sizeof p.opened, "%s", p.name);
  GFileUseReader(p.h, kGFileProgramReader, s);
  return GFileProbeResult::Accepted;
}

bool Read(GFileHandle* h, void* state, const GFileFilterValues& values) {
  const auto& s = *static_cast<ProgramInput*>(state);
  return s.video->read(h, s.videoState, values);
}

void Reset(GFileHandle* h, void* state) {
  const auto& s = *static_cast<ProgramInput*>(state);
  s.video->reset(h, s.videoState);
}

// The clip's reader first: it reads through the program's file handle.
void Close(GFileHandle* h, void* state) {
  auto* s = static_cast<ProgramInput*>(state);
  s->video->close(h, s->videoState);
  PlatFileClose(s->file);
  GFileFreeState(s);
}

}  // namespace

const GFileReader kGFileProgramReader{.step = "EXE", .probe = Probe, .read = Read, .reset = Reset, .close = Close};
