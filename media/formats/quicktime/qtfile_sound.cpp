// QTSFile: one sound track of a movie extracted as PCM, two seconds at a
// time, in the track's own channels, bits and rate. Positions and lengths
// are in movie time units.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/vexo_memory.h"
#include "media/formats/quicktime/movie_layer.h"
#include "media/formats/quicktime/qtfile.h"
#include "media/formats/quicktime/qtfile_open.h"

namespace {

// Also serves a handle that QTSFileOpen gives up on half-way: the record was zeroed there, so an
// exporter not yet opened is null and is skipped. The record is cleared and freed last because the
// other steps read it.
void Release(MovieLayer& layer, QTSFileHandle* qts) {
  if (qts->exporter) layer.CloseSoundExporter(qts->exporter);
  MemFreeAligned(qts->soundBuffer);
  if (qts->movie) layer.DisposeMovie(qts->movie);
  std::memset(qts, 0, sizeof *qts);
  MemFreeAligned(qts);
}

// The next stretch from the position into the sound buffer: at most the
// length remaining and at most the buffer's two seconds.
int32_t Extract(MovieLayer& layer, QTSFileHandle* qts) {
  // With a time scale of 600 and 1500 units left, successive calls ask for 1200 and then 300.
  const uint64_t length = std::min<uint64_t>(qts->remaining, uint64_t(qts->timeScale) * 2);
  MovieSoundStretch stretch{};
  const int32_t error = layer.ExtractSound(qts->exporter, qts->movie, qts->soundTrack, qts->position, length,
                                           qts->soundBuffer, qts->soundBufferBytes, &stretch);
  // An error leaves position, remaining and pendingBytes as they were, so a later read tries the
  // same stretch again.
  if (error) return error;
  qts->pending = qts->soundBuffer;
  // Capped at the buffer's size, since QTSFileGet copies this many bytes from it.
  qts->pendingBytes = std::min(stretch.bytes, qts->soundBufferBytes);
  // At least one unit, so that a stretch reporting no span still moves on. Otherwise remaining
  // would never reach 0 and the loop in QTSFileGet could repeat one stretch.
  const uint64_t step = std::max<uint64_t>(stretch.span, 1);
  qts->position += step;
  qts->remaining = qts->remaining > step ? qts->remaining - step : 0;
  return 0;
}

bool ReadFormat(MovieLayer& layer, QTSFileHandle* qts) {
  MovieSoundFormat format{};
  if (!layer.SoundFormat(qts->soundTrack, &format)) return false;
  qts->channels = format.channels;
  qts->bits = format.bits;
  // The rate is 16.16 fixed point; the fraction is dropped.
  qts->sampleRate = format.rate16 >> 16;
  // PCM the sound input can take, with a buffer size that can't be 0.
  if (qts->channels == 0 || qts->sampleRate == 0 || (qts->bits != 8 && qts->bits != 16)) return false;
  qts->frameBytes = qts->channels * qts->bits / 8;
  qts->totalBytes = uint64_t(layer.SampleCount(qts->soundTrack)) * qts->frameBytes;
  qts->timeScale = layer.TimeScale(qts->movie);
  qts->duration = layer.Duration(qts->movie);
  // remaining counts down as stretches are taken, while available keeps the full length so that
  // QTSFileGoto can work it out afresh.
  qts->available = qts->remaining = qts->duration;
  // Two seconds of stereo 16-bit sound at 44100 take 44100 * 2 * 4 = 352800 bytes. The product is
  // 64-bit so the limit below is tested before it is narrowed.
  const uint64_t bufferBytes = uint64_t(qts->sampleRate) * 2 * qts->frameBytes;
  if (qts->timeScale == 0 || bufferBytes > 0x7FFFFFFFu) return false;
  qts->soundBufferBytes = uint32_t(bufferBytes);
  qts->soundBuffer = static_cast<uint8_t*>(MemAllocAligned(qts->soundBufferBytes));
  return qts->soundBuffer != nullptr;
}

}  // namespace

extern "C" QTSFileHandle* ZEL_STDCALL QTSFileOpen(const char* name, uint32_t track, GFileCallback callback) {
  MovieLayerMovie* movie = nullptr;
  if (!QTOpenMovie(name, callback, false, &movie)) return nullptr;
  MovieLayer& layer = MovieLayerInUse();
  auto* qts = static_cast<QTSFileHandle*>(MemAllocAligned(sizeof(QTSFileHandle)));
  if (!qts) {
    // No handle owns the movie yet, so Release can't be used here.
    layer.DisposeMovie(movie);
    return nullptr;
  }
  std::memset(qts, 0, sizeof *qts);
  qts->movie = movie;
  if (MovieLayerTrack* visual = layer.TrackByRole(movie, MovieTrackRole::Visual, 1)) {
    qts->videoLength = layer.SampleCount(visual);
    qts->videoDuration = layer.TrackDuration(movie, visual);
  }
  // Tracks count from 1, and 0 also means the first.
  qts->soundTrack = layer.TrackByRole(movie, MovieTrackRole::Audible, track ? track : 1);
  if (!qts->soundTrack || !ReadFormat(layer, qts)) {
    Release(layer, qts);
    return nullptr;
  }
  qts->exporter = layer.OpenSoundExporter();
  if (!qts->exporter) {
    if (callback) callback(kQTNoExportMessage, GFileMessage::Warning);
    Release(layer, qts);
    return nullptr;
  }
  layer.SetSoundOutput(qts->exporter, qts->channels, qts->bits, qts->sampleRate);
  // The first stretch is taken at once, so a track that can't be decompressed fails the open with
  // a message, and the first read finds bytes waiting.
  if (const int32_t error = Extract(layer, qts)) {
    if (callback) {
      char text[1024];
      std::snprintf(text, sizeof text, kQTExtractFailedMessage, int(error));
      callback(text, GFileMessage::Warning);
    }
    Release(layer, qts);
    return nullptr;
  }
  return qts;
}

extern "C" uint32_t ZEL_STDCALL QTSFileGet(QTSFileHandle* qts, void* buffer, uint32_t bytes) {
  if (!qts || !buffer) return 0;
  QTPumpMessages();
  MovieLayer& layer = MovieLayerInUse();
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t delivered = 0;
  for (;;) {
    // Copying comes before the end test below, so the last stretch is still handed out, over
    // several calls if need be, after remaining has reached 0.
    const uint32_t take = std::min(qts->pendingBytes, bytes - delivered);
    if (take) {
      std::memcpy(out + delivered, qts->pending, take);
      delivered += take;
      qts->pending += take;
      qts->pendingBytes -= take;
    }
    if (delivered == bytes || qts->remaining == 0) break;
    const int32_t error = Extract(layer, qts);
    // A stretch without sound (past the track's end) ends this read.
    if (error == 0 && qts->pendingBytes == 0) break;
    if (error != 0) {
      if (delivered == 0) {
        // Silence keeps the caller going; never more than it asked for.
        const uint32_t silence = std::min<uint32_t>(16, bytes);
        // Silence is the midpoint 0x80 in unsigned 8-bit PCM and 0 in signed 16-bit.
        std::memset(out, qts->bits == 8 ? 0x80 : 0, silence);
        return silence;
      }
      // Bytes already copied are returned as a short read; the next call tries the failed stretch
      // again.
      break;
    }
  }
  return delivered;
}

extern "C" uint64_t ZEL_STDCALL QTSFileGoto(QTSFileHandle* qts, uint32_t milliseconds) {
  if (!qts) return 0;
  const uint64_t scaled = uint64_t(milliseconds) * qts->timeScale;
  // At a time scale of 600, 1001 ms scale to 600600, giving position 600 and a remainder of 600
  // thousandths of a unit.
  qts->position = scaled / 1000;
  // Bytes left from the old position are dropped, so the next read extracts from the new one. Past
  // the end remaining becomes 0 and that read returns 0.
  qts->pending = nullptr;
  qts->pendingBytes = 0;
  qts->remaining = qts->available > qts->position ? qts->available - qts->position : 0;
  // The remainder goes in the high 32 bits, the low half of the position in the low 32.
  return (scaled % 1000) << 32 | (qts->position & 0xFFFFFFFFu);
}

extern "C" void ZEL_STDCALL QTSFileClose(QTSFileHandle* qts) {
  if (qts) Release(MovieLayerInUse(), qts);
}
