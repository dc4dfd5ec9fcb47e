/*
 * Plays a plenk's sound by copying each frame's PCM chunks into one ring buffer per track, which
 * hooks supplied from outside open, reset and close. The hooks must be set before PlenkTrackOpen,
 * which declines without them. PlenkFeedSound then runs once per frame, and the first track opened
 * leads: its expected byte position is the clock that PlenkCheckSkip compares with the play
 * position. The hooks and the count of open tracks are shared by all plenks, while the track
 * records belong to their own plenk until PlenkCloseTracks frees them.
 */
#include "zelutil/plenker/plenk_reader_playback.h"

#include <algorithm>
#include <cstring>

#include "runtime/base/vexo_memory.h"
#include "zelutil/plenker/plenk_reader.h"

namespace {

const PlenkPlaybackHooks* gHooks = nullptr;
uint32_t gOpenTracks = 0;

// Rounds up to a multiple of to: 4097 with 4096 gives 8192, while 4096 stays as it is.
uint32_t RoundUp(uint64_t v, uint32_t to) { return uint32_t((v + to - 1) / to * to); }

// Writes bytes into the track's ring at its write position, wrapping at its end.
void RingWrite(PlenkTrackRecord* t, const uint8_t* src, uint32_t bytes, uint8_t fill) {
  // With 4 bytes of room, a write of 10 puts 4 at the end and 6 at the start. The position wraps
  // as soon as it reaches ringEnd, so room is never 0 and the loop always advances.
  while (bytes > 0) {
    const uint32_t room = uint32_t(t->ringEnd - t->writePos);
    const uint32_t n = std::min(room, bytes);
    if (src != nullptr) {
      std::memcpy(t->writePos, src, n);
      src += n;
    } else {
      std::memset(t->writePos, fill, n);
    }
    t->writePos += n;
    if (t->writePos == t->ringEnd) t->writePos = t->ringStart;
    bytes -= n;
    t->bytesWritten += n;
  }
}

}  // namespace

void PlenkSetPlaybackHooks(const PlenkPlaybackHooks* hooks) { gHooks = hooks; }

void PlenkPlaybackService() {
  if (gHooks != nullptr && gOpenTracks > 0 && gHooks->service != nullptr) gHooks->service();
}

// Tracks 0 to 6 use bits 13 to 19. Each call clears and returns the lowest one set: bits 14 and 16
// give 1, then 3, then 255 for none left.
uint32_t PlenkTakeTrackBit(uint32_t* flags) {
  for (uint32_t t = 0; t < 7; ++t) {
    const uint32_t bit = 1u << (13 + t);
    if (*flags & bit) {
      *flags &= ~bit;
      return t;
    }
  }
  return 255;
}

bool PlenkTrackOpen(Plenk* p, uint32_t track, uint32_t oldPeriod) {
  const uint32_t flags = p->header.trackFlags[track];
  uint32_t rate = flags & kPlenkTrackRateMask;
  if (!(flags & (kPlenkTrackPresent | kPlenkTrackVexoSplit)) || rate == 0) return false;
  if (gHooks == nullptr || gHooks->openTrack == nullptr) return false;
  // Only raw PCM chunks can be fed here; compressed and Vexo-coded tracks
  // need the sound chunk decoders, which the reader does not carry.
  if (flags & kPlenkTrackCompressed) return false;
  const uint32_t period = p->framePeriod;
  // Keeps sound in step with a changed frame period: 22050 Hz with the period halved from 4000 to
  // 2000 plays at 44100 Hz.
  if (oldPeriod != 0 && period != 0 && oldPeriod != period) rate = uint32_t(uint64_t(rate) * oldPeriod / period);
  const uint32_t channels = (flags & kPlenkTrackStereo) ? 2 : 1;
  const uint32_t sampleBytes = (flags & kPlenkTrack16Bit) ? 2 : 1;
  const uint64_t byteRate = uint64_t(rate) * channels * sampleBytes;
  // Periods are in 1/100000 second. At 44100 Hz, 16-bit stereo, the byte rate is 176400, and a
  // period of 4000 takes 7056 bytes.
  const uint64_t perFrame = byteRate * period / 100000;
  // One second plus two frames: 176400 + 14112 = 190512, rounded up to 192512.
  const uint64_t ring = std::max<uint64_t>(RoundUp(2 * perFrame + byteRate, 4096), 8192);
  if (ring > (1u << 26)) return false;
  auto* t = static_cast<PlenkTrackRecord*>(MemAllocAligned(uint32_t(sizeof(PlenkTrackRecord))));
  if (t == nullptr) return false;
  std::memset(t, 0, sizeof(*t));
  t->ringStart = static_cast<uint8_t*>(MemAllocAligned(uint32_t(ring)));
  if (t->ringStart == nullptr) {
    MemFreeAligned(t);
    return false;
  }
  t->ringSize = uint32_t(ring);
  t->ringEnd = t->ringStart + ring;
  t->readPos = t->writePos = t->ringStart;
  t->byteRate = uint32_t(byteRate);
  // Kept in 1024ths of a byte so that the fraction of a frame's share is not lost on every frame.
  t->frameBytes1024 = byteRate * period * 1024 / 100000;
  t->halfSecond1024 = byteRate * 512;
  const uint64_t whole = uint64_t(byteRate) * period * p->header.frameCount / 100000;
  // A second and a frame of sound, but no more than the ring holds or the whole file needs.
  t->preroll = uint32_t(std::min<uint64_t>({ring, RoundUp(byteRate + perFrame, 4), RoundUp(whole, 4)}));
  t->sampleRate = rate;
  t->sixteenBit = sampleBytes == 2;
  t->stereo = channels == 2;
  t->track = track;
  // The record enters p->playback only once the hook accepts it, so a refusal just frees the ring
  // and the record.
  if (!gHooks->openTrack(p->openFlags, t)) {
    MemFreeAligned(t->ringStart);
    MemFreeAligned(t);
    return false;
  }
  p->playback.track[track] = t;
  if (p->playback.first < 0) p->playback.first = int32_t(track);
  ++gOpenTracks;
  return true;
}

void PlenkFeedSound(Plenk* p) {
  if (p->playback.first < 0) return;
  PlenkTrackRecord* lead = p->playback.track[p->playback.first];
  // Carries the fraction forward. With 752564 per frame, the first frame adds 734 bytes and leaves
  // 948; the second adds 735 and leaves 872.
  lead->expected1024 += lead->frameBytes1024;
  lead->expectedBytes += lead->expected1024 / 1024;
  lead->expected1024 %= 1024;
  for (uint32_t k = 0; k < 7; ++k) {
    PlenkTrackRecord* t = p->playback.track[k];
    if (t == nullptr) continue;
    const uint8_t* chunk = p->frameMalformed ? nullptr : p->parts.audio[k];
    t->noData = chunk == nullptr;
    if (chunk == nullptr) {
      ++t->framesShort;
      continue;
    }
    // A track behind the expected position by less than the preroll first
    // gets silence for the shortfall.
    if (t == lead && t->bytesWritten < t->expectedBytes && t->expectedBytes - t->bytesWritten < t->preroll) {
      const uint32_t gap = uint32_t(t->expectedBytes - t->bytesWritten);
      // Silence is 0 for 16-bit samples but the midpoint 0x80 for 8-bit ones.
      RingWrite(t, nullptr, gap, t->sixteenBit ? 0 : 0x80);
      ++t->silenceFills;
    }
    // audioBytes also counts the chunk's first four bytes, which are not fed as sound.
    const uint32_t bytes = std::min(p->parts.audioBytes[k] - 4, t->ringSize);
    RingWrite(t, chunk + 4, bytes, 0);
    t->bytesFed += bytes;
  }
  // Moves the clock up when the lead track has received more than expected, so the surplus is not
  // taken for a shortfall later.
  if (lead->bytesWritten > lead->expectedBytes) lead->expectedBytes = lead->bytesWritten;
}

int32_t PlenkCheckSkip(Plenk* p) {
  if (p->playback.first < 0 || p->framePeriod == 0 || gHooks == nullptr || gHooks->playPosition == nullptr) return 0;
  PlenkTrackRecord* lead = p->playback.track[p->playback.first];
  if (lead->noData) return 0;
  // Answers 1 when playback has caught up with the sound due so far, meaning that the picture is
  // late.
  return gHooks->playPosition(lead) >= lead->expectedBytes + lead->expected1024 / 1024 ? 1 : 0;
}

void PlenkResetTracks(Plenk* p) {
  for (PlenkTrackRecord* t : p->playback.track) {
    if (t == nullptr) continue;
    if (gHooks != nullptr && gHooks->resetTrack != nullptr) gHooks->resetTrack(t);
    // Empties the ring without moving the write position; the counters restart from zero to match.
    t->readPos = t->writePos;
    t->bytesWritten = t->bytesFed = t->expectedBytes = t->expected1024 = 0;
    t->framesShort = t->silenceFills = 0;
  }
}

void PlenkCloseTracks(Plenk* p) {
  for (PlenkTrackRecord*& t : p->playback.track) {
    if (t == nullptr) continue;
    // The hook runs before the memory is freed, since it is handed the record and its ring.
    // Clearing the slot makes a second close do nothing.
    if (gHooks != nullptr && gHooks->closeTrack != nullptr) gHooks->closeTrack(t);
    MemFreeAligned(t->ringStart);
    MemFreeAligned(t);
    t = nullptr;
    --gOpenTracks;
  }
  p->playback.first = -1;
}
