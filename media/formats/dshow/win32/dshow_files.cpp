// The DirectShow files the graphics and sound inputs open: records over
// the readers, COM started once for the process.
#include <windows.h>

#include <cstring>
#include <new>

#include "media/formats/dshow/dshow_files.h"
#include "media/formats/dshow/win32/dshow_reader.h"

namespace {

// Once on each thread that opens a file (a tool's main routine may run on
// a thread of its own): the multithreaded apartment, never left again. A
// thread that is in a single-threaded apartment already stays in it.
void StartCom() {
  static thread_local bool started = false;
  if (started) return;
  started = true;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

void Publish(DSVideoFile* f) {
  DSVideoReader* r = f->reader;
  f->pixels = r->frame;
  f->pitch = r->pitch;
  f->averageFrameBytes = r->averageFrameBytes;
}

}  // namespace

DSVideoFile* DSVideoOpen(const char* name) {
  if (!name) return nullptr;
  StartCom();
  DSVideoReader* reader = new (std::nothrow) DSVideoReader();
  if (!reader) return nullptr;
  DSVideoFile* f = new (std::nothrow) DSVideoFile{};
  if (!f || !reader->Open(name) || !reader->EnsureFrame()) {
    delete f;
    delete reader;
    return nullptr;
  }
  f->reader = reader;
  f->nextFrame = 0;
  f->width = reader->width;
  f->height = reader->height;
  f->pitch = reader->pitch;
  f->bitCount = reader->bitCount;
  f->frameCount = reader->frameCount;
  f->rateNum = reader->rate.num;
  f->rateDen = reader->rate.den;
  f->averageFrameBytes = reader->averageFrameBytes;
  f->fileSize = reader->fileSize;
  f->hasSound = reader->hasSound;
  f->argb = reader->argb;
  f->palette = reader->palette;
  f->pixels = reader->frame;
  return f;
}

int DSVideoGetFrame(DSVideoFile* f) {
  if (!f || !f->reader) return 0;
  DSVideoReader* r = f->reader;
  const int64_t at = DSFetchTime(f->nextFrame, r->rate, r->duration, r->frameCount);
  int taken = 0;
  try {
    taken = r->GetFrameAt(at);
  } catch (const HRChecker&) {
    taken = 0;  // the graph failed: the frame stays as it was
  }
  // Before any sample had pixels the frame is black rather than missing.
  r->EnsureFrame();
  Publish(f);
  ++f->nextFrame;
  return taken;
}

void DSVideoClose(DSVideoFile* f) {
  if (!f) return;
  delete f->reader;
  std::memset(f, 0, sizeof *f);
  delete f;
}

DSSoundFile* DSSoundOpen(const char* name, uint32_t) {
  if (!name) return nullptr;
  StartCom();
  DSSoundReader* reader = new (std::nothrow) DSSoundReader();
  if (!reader) return nullptr;
  DSSoundFile* f = new (std::nothrow) DSSoundFile{};
  if (!f || !reader->Open(name)) {
    delete f;
    delete reader;
    return nullptr;
  }
  f->reader = reader;
  f->rate = reader->rate;
  f->bits = reader->bits;
  f->channels = reader->channels;
  f->totalBytes = reader->total;
  return f;
}

uint32_t DSSoundRead(DSSoundFile* f, void* buffer, uint32_t n) {
  if (!f || !f->reader || !buffer) return 0;
  return f->reader->Read(buffer, n);
}

void DSSoundReset(DSSoundFile* f) {
  if (f && f->reader) f->reader->Reset();
}

void DSSoundClose(DSSoundFile* f) {
  if (!f) return;
  delete f->reader;
  std::memset(f, 0, sizeof *f);
  delete f;
}
