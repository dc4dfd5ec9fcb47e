// The self-playing program kind: an EXE or SCR with a Plenker or Vexo file
// appended. The program's file stays open, positioned at the video inside,
// and that file is read through the Plenker or Vexo kind's reader, which
// this one hands every call on to; the handle takes that kind.
#include <cstring>

#include "include/vexo_runtime.h"
#include "media/input/gfile_probe.h"
#include "media/sound/sfile_internal.h"
#include "plenker/plenk_reader.h"

namespace {

constexpr uint32_t kVexoProgramFlags = VexoOpenFlags::NoReadThread | VexoOpenFlags::UseTrackIds |
                                       VexoOpenFlags::FileHandle | VexoOpenFlags::NoFill;

struct ProgramSound : SFileReaderState {
  PlatFile* file;
  SFileReaderState* content;  // the Plenker or Vexo reader of the video inside
};

ProgramSound* Of(SFileReaderState* s) { return static_cast<ProgramSound*>(s); }

// The video inside as the handle's reader, read through the program's file
// at `offset`: a Plenker file, else a Vexo file.
SFileProbe OpenContent(SFileHandle* h, const SFileOpenRequest& request, PlatFile* program, uint64_t offset) {
  void* native = reinterpret_cast<void*>(PlatFileNativeHandle(program));
  SFileProbe result = SFileProbe::Declined;
  if (PlatFileSeek(program, offset))
    if (Plenk* plenk = PlenkOpen(native, kPlenkOpenFileHandle, 0))
      result = SFileTakePlenker(h, plenk, request, request.name);
  if (result == SFileProbe::Declined && PlatFileSeek(program, offset)) {
    VexoOpenSettings.TrackIdCount = 0;
    if (VexoHandle* vexo = VexoOpen(native, kVexoProgramFlags)) result = SFileTakeVexo(h, vexo, request, request.name);
  }
  return result;
}

SFileProbe Probe(SFileHandle* h, const SFileOpenRequest& request) {
  const char* name = request.name;
  if (!GFileHasExtension(name, ".exe") && !GFileHasExtension(name, ".scr")) return SFileProbe::Declined;
  if (std::strlen(name) >= kSFileNameBytes) return SFileProbe::Declined;
  uint64_t offset = 0;
  if (!GFileFindEmbeddedVideo(name, &offset)) return SFileProbe::Declined;
  PlatFile* program = PlatFileOpenRead(name, true);
  if (!program) return SFileProbe::Declined;
  const SFileProbe result = OpenContent(h, request, program, offset);
  if (result != SFileProbe::Opened) {
    PlatFileClose(program);
    return result;
  }
  SFileReaderState* content = h->reader;
  h->reader = nullptr;
  ProgramSound* s = SFileAttach<ProgramSound>(h, &kSFileProgramSound);
  if (!s) {
    SFileCloseReader(content);
    PlatFileClose(program);
    return SFileNoMemory(request.callback);
  }
  s->file = program;
  s->content = content;
  return SFileProbe::Opened;
}

void PlaceStart(SFileReaderState* state) {
  SFileReaderState* content = Of(state)->content;
  if (content->ops->placeStart) content->ops->placeStart(content);
}

uint32_t RoomNeeded(const SFileReaderState* state) {
  const SFileReaderState* content = static_cast<const ProgramSound*>(state)->content;
  return content->ops->roomNeeded ? content->ops->roomNeeded(content) : 0;
}

uint32_t Read(SFileReaderState* state, uint8_t* dst, uint32_t capacity) {
  SFileReaderState* content = Of(state)->content;
  return content->ops->read(content, dst, capacity);
}

bool Reset(SFileReaderState* state) {
  SFileReaderState* content = Of(state)->content;
  return content->ops->reset(content);
}

// The video inside first: it reads through the program's file.
void Close(SFileReaderState* state) {
  ProgramSound* s = Of(state);
  SFileCloseReader(s->content);
  s->content = nullptr;
  PlatFileClose(s->file);
  s->file = nullptr;
}

}  // namespace

const SFileReader kSFileProgramSound{&Probe, &PlaceStart, &RoomNeeded, &Read, &Reset, &Close, false};
