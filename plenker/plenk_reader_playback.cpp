/*
 * Keeps a file's sound tracks in step with its frames. Opening a track sizes its ring and works
 * out its bytes per frame; feeding then copies or decodes the current frame's chunks into the
 * rings and moves the expected position of the first opened track, the lead. The skip test
 * compares that position with the bytes the output has played, so it has to follow the feed of the
 * same frame. The hooks and the count of open tracks are shared by all handles in the process.
 */
#include "plenker/plenk_reader_playback.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "audio/audio_decoder.h"
#include "base/vexo_memory.h"
#include "plenker/plenk_reader.h"
#include "plenker/plenk_reader_playback_test_seams.h"
#include "plenker/plenk_sound.h"

namespace {

// Held by pointer, not copied, so the table must stay valid until it is replaced.
const PlenkPlaybackHooks* gHooks = nullptr;
uint32_t gOpenTracks = 0;

uint32_t RoundUp(uint64_t v, uint32_t to) { return uint32_t((v + to - 1) / to * to); }

// Writes bytes into the track's ring at its write position, wrapping at its end.
void RingWrite(PlenkTrackRecord* t, const uint8_t* src, uint32_t bytes, uint8_t fill) {
  // The write position is not left at the ring's end, so room is above zero and the loop ends. In
  // an 8192-byte ring, 500 bytes written at offset 8000 split into 192 up to the end and 308 from
  // the start.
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

const PlenkPlaybackHooks* PlenkSetPlaybackHooksForTest(const PlenkPlaybackHooks* hooks) {
  return std::exchange(gHooks, hooks);
}

void PlenkPlaybackService() {
  if (gHooks != nullptr && gOpenTracks > 0 && gHooks->service != nullptr) gHooks->service();
}

// Called until it gives 255, it lists the wanted tracks in rising order: 0x6000 gives 0, then 1,
// then 255.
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
  const uint32_t period = p->framePeriod;
  // A changed frame period scales the sound by the same ratio: 22050 Hz with the period cut from
  // 10000 to 5000 plays at 44100 Hz.
  if (oldPeriod != 0 && period != 0 && oldPeriod != period) rate = uint32_t(uint64_t(rate) * oldPeriod / period);
  const uint32_t channels = (flags & kPlenkTrackStereo) ? 2 : 1;
  const uint32_t sampleBytes = (flags & kPlenkTrack16Bit) ? 2 : 1;
  const uint64_t byteRate = uint64_t(rate) * channels * sampleBytes;
  const uint64_t perFrame = byteRate * period / 100000;
  // One second plus two frames, in whole 4096-byte blocks: 16-bit stereo at 22050 Hz is 88200
  // bytes a second and 8820 per frame of period 10000, so 105840 rounds up to 106496.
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
  t->frameBytes1024 = byteRate * period * 1024 / 100000;
  t->halfSecond1024 = byteRate * 512;
  const uint64_t whole = uint64_t(byteRate) * period * p->header.frameCount / 100000;
  // The length of the whole file's sound caps it: 3 frames of 8820 bytes give 26460 instead of
  // 97020. Without a frame period it is 0, which turns the silence padding off.
  t->preroll = uint32_t(std::min<uint64_t>({ring, RoundUp(byteRate + perFrame, 4), RoundUp(whole, 4)}));
  t->sampleRate = rate;
  t->sixteenBit = sampleBytes == 2;
  t->stereo = channels == 2;
  t->track = track;
  // Vexo-coded chunks decode through a decoder of the track's own, apart
  // from the one that PlenkReadSoundTrack keeps.
  if (flags & (kPlenkTrackVexo | kPlenkTrackVexoSplit)) t->decoder = PlenkMakeVexoDecoder(flags);
  // The output is asked last, when the record is complete, and not at all if a needed decoder is
  // missing.
  if (((flags & (kPlenkTrackVexo | kPlenkTrackVexoSplit)) && t->decoder == nullptr) ||
      !gHooks->openTrack(p->openFlags, t)) {
    MemFreeAligned(t->decoder);
    MemFreeAligned(t->ringStart);
    MemFreeAligned(t);
    return false;
  }
  p->playback.track[track] = t;
  // Relies on first being -1 while no track is open; the lead then stays the same until
  // PlenkCloseTracks.
  if (p->playback.first < 0) p->playback.first = int32_t(track);
  ++gOpenTracks;
  return true;
}

namespace {

// The frame's chunk into the track's ring: PCM as it is, the other codings
// decoded, never more than the ring holds. Returns the bytes written.
uint32_t FeedChunk(const Plenk* p, PlenkTrackRecord* t, const uint8_t* chunk, uint32_t bytes) {
  const uint32_t flags = p->header.trackFlags[t->track];
  if (!(flags & kPlenkTrackCompressed)) {
    // The chunk's first 4 bytes are not samples. The cap keeps one chunk from lapping the ring and
    // overwriting its own start.
    const uint32_t n = std::min(bytes - 4, t->ringSize);
    RingWrite(t, chunk + 4, n, 0);
    return n;
  }
  const uint32_t unpacked = std::min(PlenkChunkUnpackedLength(chunk, bytes), t->ringSize);
  if (unpacked == 0) return 0;
  if (t->decoder != nullptr) {
    uint32_t written = 0;
    PlenkDecodeVexoChunk(t->decoder, chunk, bytes, unpacked, t->ringSize,
                         [t, &written](const int16_t* samples, uint32_t got) {
                           RingWrite(t, reinterpret_cast<const uint8_t*>(samples), got, 0);
                           written += got;
                         });
    return written;
  }
  uint32_t work[kPlenkSoundWorkBytes / 4];
  const uint32_t written =
      PlenkUnpackAudio(chunk + 8, bytes - 8, unpacked, work, t->ringStart, t->ringEnd, t->writePos);
  // The decoder wrote in place; the write position follows it round the ring.
  const uint32_t at = uint32_t(t->writePos - t->ringStart);
  // 500 bytes from offset 8000 of an 8192-byte ring leave it at 308; ending exactly at the ring's
  // end gives 0, as in RingWrite.
  t->writePos = t->ringStart + (uint64_t(at) + written) % t->ringSize;
  t->bytesWritten += written;
  return written;
}

}  // namespace

void PlenkFeedSound(Plenk* p) {
  if (p->playback.first < 0) return;
  PlenkTrackRecord* lead = p->playback.track[p->playback.first];
  // This frame's sound belongs at the expected position as it stands before
  // the frame is counted: a track that has written up to it is on time.
  const uint64_t frameStart = lead->expectedBytes;
  // The remainder is carried so that fractions of a byte are not lost: 8-bit mono at 22050 Hz with
  // period 6667 adds 1470 bytes and 75/1024 a frame, so the 14th frame gains an extra byte.
  lead->expected1024 += lead->frameBytes1024;
  lead->expectedBytes += lead->expected1024 / 1024;
  lead->expected1024 %= 1024;
  for (uint32_t k = 0; k < 7; ++k) {
    PlenkTrackRecord* t = p->playback.track[k];
    if (t == nullptr) continue;
    const uint8_t* chunk = p->frameMalformed ? nullptr : p->parts.audio[k];
    // Counting chunks under 4 bytes as missing also keeps bytes - 4 in FeedChunk from wrapping
    // below zero.
    t->noData = chunk == nullptr || p->parts.audioBytes[k] < 4;
    if (t->noData) {
      ++t->framesShort;
      continue;
    }
    // A track behind where this frame's sound starts by less than the
    // preroll first gets silence for the shortfall.
    if (t == lead && t->bytesWritten < frameStart && frameStart - t->bytesWritten < t->preroll) {
      const uint32_t gap = uint32_t(frameStart - t->bytesWritten);
      // Silence is the middle of the sample range: 0 for signed 16-bit samples, 0x80 for unsigned
      // 8-bit ones.
      RingWrite(t, nullptr, gap, t->sixteenBit ? 0 : 0x80);
      ++t->silenceFills;
    }
    t->bytesFed += FeedChunk(p, t, chunk, p->parts.audioBytes[k]);
  }
  // Sound that came early moves the expected position up to what is written, so the next frame
  // starts from there.
  if (lead->bytesWritten > lead->expectedBytes) lead->expectedBytes = lead->bytesWritten;
}

int32_t PlenkCheckSkip(Plenk* p) {
  if (p->playback.first < 0 || p->framePeriod == 0 || gHooks == nullptr || gHooks->playPosition == nullptr) return 0;
  PlenkTrackRecord* lead = p->playback.track[p->playback.first];
  if (lead->noData) return 0;
  // expectedBytes is now the end of this frame's sound: at 17640, a play position of 17639 keeps
  // the frame and 17640 makes it late.
  return gHooks->playPosition(lead) >= lead->expectedBytes + lead->expected1024 / 1024 ? 1 : 0;
}

void PlenkResetTracks(Plenk* p) {
  for (PlenkTrackRecord* t : p->playback.track) {
    if (t == nullptr) continue;
    if (gHooks != nullptr && gHooks->resetTrack != nullptr) gHooks->resetTrack(t);
    if (t->decoder != nullptr) {
      // The first block after the rewind is not cross-faded into the last one played.
      t->decoder->firstFrame = 1;
      std::memset(t->decoder->overlapTail, 0, t->decoder->overlapBytes);
    }
    // Drops unplayed sound without clearing the ring. The counts restart at 0, so playPosition
    // must count from the reset too.
    t->readPos = t->writePos;
    t->bytesWritten = t->bytesFed = t->expectedBytes = t->expected1024 = 0;
    t->framesShort = t->silenceFills = 0;
  }
}

void PlenkCloseTracks(Plenk* p) {
  for (PlenkTrackRecord*& t : p->playback.track) {
    if (t == nullptr) continue;
    // The output lets go of the track while its ring and record still exist.
    if (gHooks != nullptr && gHooks->closeTrack != nullptr) gHooks->closeTrack(t);
    MemFreeAligned(t->decoder);
    MemFreeAligned(t->ringStart);
    MemFreeAligned(t);
    t = nullptr;
    --gOpenTracks;
  }
  p->playback.first = -1;
}
