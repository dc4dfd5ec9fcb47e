/*
 * Gives encoder tests control over the messages, plane compression and file writes around the
 * encoder, and parses the container it produced. The compressor and the write limit work through
 * file-level state: an install function sets it and hooks in a replacement, which consults and
 * updates it until a remove function unhooks it. The message recorder is passed as a callback and
 * has a reset instead. Recorded plane calls stay readable after removal, until the next install.
 */
#include "tests/support/encoder/encoder_fixtures.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "encoder/compress_planes.h"
#include "encoder/compress_planes_test_seams.h"
#include "encoder/frame_queue.h"
#include "encoder/make_handle.h"
#include "util/zel_file.h"
#include "util/zel_file_test_seams.h"

namespace {
std::mutex gMessagesLock;
std::vector<EncoderMessageRecord> gMessages;
int gStopAfter = -1;
int gProgressCalls = 0;
}  // namespace

std::vector<EncoderMessageRecord>& EncoderMessages() { return gMessages; }
void ResetEncoderMessages() {
  std::lock_guard<std::mutex> lock(gMessagesLock);
  gMessages.clear();
  gStopAfter = -1;
  gProgressCalls = 0;
}
void SetEncoderStopAfter(int calls) { gStopAfter = calls; }

int ZEL_STDCALL RecordingCallback(int kind, VexoMakeHandle* h, const char* text) {
  std::lock_guard<std::mutex> lock(gMessagesLock);
  // The progress value is copied now because the handle's own field moves on; a null handle
  // records 0, and null text an empty string.
  gMessages.push_back({kind, h ? VexoMakePublicOf(h)->progress : 0, text ? text : ""});
  if (kind == kVexoMakeProgress) {
    const int n = gProgressCalls++;
    // The count is taken before the increment: with a limit of 2, the first two progress calls
    // return 0 and the third returns 1. Other kinds of message neither count nor stop.
    if (gStopAfter >= 0 && n >= gStopAfter) return 1;
  }
  return 0;
}

bool SawMessage(int kind, const std::string& text) {
  for (const auto& m : gMessages)
    if (m.kind == kind && m.text == text) return true;
  return false;
}

namespace {
FakePlaneSettings gFake;
std::vector<FakePlaneCall> gFakeCalls;

int FakeCompressPlanes(VexoMakeHandle* h, uint32_t slot, uint32_t budget, uint32_t sizes[4]) {
  FakePlaneCall call{slot, budget, h->framesWritten, h->queue.key[slot] != 0, true};
  // Recomputes the cost of each queued frame, so a missing or stale cached value shows up in the
  // record.
  for (uint32_t i = 0; i < h->queue.queued; ++i)
    if (!h->queue.costKnown[i] || h->queue.cost[i] != QueuedFrameCost(h, i)) call.costsCached = false;
  const int n = int(gFakeCalls.size());
  gFakeCalls.push_back(call);
  // The call is already recorded here, so a forced failure appears in the list too, and the
  // references stay untouched.
  if (n == gFake.failOnCall) return 0;
  // The result goes into the other of two reference buffers, which becomes current only after the
  // plane loop has finished.
  const uint32_t next = h->currentReference ^ 1;
  for (uint32_t p = 0; p < kPlaneKinds; ++p) {
    sizes[p] = 0;
    if (!PlaneCoded(h, p)) continue;
    uint32_t bytes = gFake.planeBytes;
    // Only a size above the capacity is rounded down to a multiple of 4; a smaller one is used as
    // given.
    if (bytes > h->compressedCapacity[p]) bytes = h->compressedCapacity[p] & ~3u;
    std::memset(h->compressed[p], int(0x40 + p + h->framesWritten), bytes);
    sizes[p] = bytes;
    // The source plane is copied unchanged, as if the coding had lost nothing.
    std::memcpy(h->reference[p][next], h->queue.planes[slot][p], PlaneBytes(h, p));
  }
  h->currentReference = next;
  return 1;
}
}  // namespace

void InstallFakePlanes(const FakePlaneSettings& settings) {
  gFake = settings;
  gFakeCalls.clear();
  SetCompressPlanesForTest(&FakeCompressPlanes);
}
void RemoveFakePlanes() { SetCompressPlanesForTest(nullptr); }
std::vector<FakePlaneCall>& FakePlaneCalls() { return gFakeCalls; }

namespace {
std::atomic<uint64_t> gWriteLimit{kNoWriteLimit};
std::atomic<uint64_t> gWritten{0};
// Must outlive the installation, since the file layer is handed its address.
ZELFileSysOps gLimitedOps;

int64_t LimitedWrite(void* file, const void* src, uint32_t count) {
  const uint64_t limit = gWriteLimit.load();
  const uint64_t done = gWritten.load();
  if (done >= limit) return 0;
  uint32_t n = count;
  // The write that crosses the limit is shortened: with a limit of 100 and 90 bytes done, a
  // request for 20 writes 10, and later ones return 0.
  if (done + n > limit) n = uint32_t(limit - done);
  // Goes through the system table, because the write entry of gLimitedOps points back to this
  // function.
  const int64_t wrote = ZELFileSystemOps()->write(file, src, n);
  if (wrote > 0) gWritten += uint64_t(wrote);
  return wrote;
}
}  // namespace

void InstallWriteLimit(uint64_t bytes) {
  // Starting from a copy leaves the other file operations as they are. The counter and limit are
  // set before the table goes live.
  gLimitedOps = *ZELFileSystemOps();
  gLimitedOps.write = &LimitedWrite;
  gWritten = 0;
  gWriteLimit = bytes;
  ZELFileSetSysOpsForTest(&gLimitedOps);
}
void RemoveWriteLimit() {
  ZELFileSetSysOpsForTest(nullptr);
  gWriteLimit = kNoWriteLimit;
}

uint32_t WrittenVexo::Word(uint64_t offset) const {
  // A read past the end yields this marker instead of touching memory outside the buffer.
  if (offset + 4 > bytes.size()) return 0xDEADBEEF;
  uint32_t w;
  std::memcpy(&w, bytes.data() + offset, 4);
  return w;
}

WrittenVexo ReadWrittenVexo(const std::string& path) {
  WrittenVexo v;
  v.bytes = ReadWholeFile(path);
  if (v.bytes.size() < 44) return v;
  uint32_t* fields[] = {&v.magic, &v.sizeLess8, &v.framesWritten, &v.largestFrame, &v.framesPlanned, &v.width,
                        &v.height, &v.rateNum, &v.rateDiv, &v.flags, &v.tracks};
  for (int i = 0; i < 11; ++i) *fields[i] = v.Word(4 * i);
  // The eleven header words are followed by three words per track and then the index. With one
  // track and 10 planned frames the index starts at 56 and the file needs at least 100 bytes. A
  // shorter file keeps its header fields, but valid stays false.
  const uint64_t indexAt = 44 + 12ull * v.tracks;
  if (indexAt + 4ull * (v.framesPlanned + 1ull) > v.bytes.size()) return v;
  for (uint32_t t = 0; t < v.tracks; ++t) {
    v.maxBytes.push_back(v.Word(44 + 4ull * t));
    v.trackFlags.push_back(v.Word(44 + 4ull * (v.tracks + t)));
    v.trackIds.push_back(v.Word(44 + 4ull * (2 * v.tracks + t)));
  }
  // There is one entry more than there are planned frames, so that a frame's end can be read from
  // the entry after it.
  for (uint64_t i = 0; i <= v.framesPlanned; ++i) v.index.push_back(v.Word(indexAt + 4 * i));
  v.valid = true;
  return v;
}

std::vector<uint32_t> TestFrame(uint32_t w, uint32_t h, uint32_t seed) {
  std::vector<uint32_t> f(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t v = (x * 7 + y * 13 + seed * 5) & 0xFF;
      f[size_t(y) * w + x] = 0xFF000000u | v << 16 | ((v * 3) & 0xFF) << 8 | ((x ^ y ^ seed) & 0xFF);
    }
  return f;
}
