// QTFile: a movie's pictures rendered into a 32-bit buffer of our own,
// frame by frame at the times the frame count divides the pictures' span
// into (the picture track's own length, not the movie's, which a longer
// sound track would stretch).
#include <cstring>

#include "base/int_helpers.h"
#include "base/vexo_memory.h"
#include "media/formats/quicktime/movie_layer.h"
#include "media/formats/quicktime/qtfile.h"
#include "media/formats/quicktime/qtfile_open.h"
#include "util/zel_text.h"

namespace {

uint64_t Gcd(uint64_t a, uint64_t b) {
  while (b) {
    const uint64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// num / den reduced, then halved alike until both fit 32 bits.
void SetRate(QTFileHandle* qt, uint64_t num, uint64_t den) {
  const uint64_t g = Gcd(num, den);
  num /= g;
  den /= g;
  while (num > 0xFFFFFFFFu || den > 0xFFFFFFFFu) {
    num >>= 1;
    den >>= 1;
  }
  qt->rateNum = uint32_t(num ? num : 1);
  qt->rateDen = uint32_t(den ? den : 1);
}

// A movie without a picture track of its own (an MPEG stream, say) has no
// samples to count: the frames follow from its duration.
uint32_t FramesWithoutPictureTrack(MovieLayer& layer, QTFileHandle* qt, uint32_t timeScale, uint32_t frames,
                                   uint32_t rateNum, uint32_t rateDen) {
  const int64_t next = layer.NextInterestingTime(qt->movie, 0);
  if (next == -1) {
    if (rateNum == 0 || rateDen == 0) {
      rateNum = 15;
      rateDen = 1;
    }
    return SaturateU32(MulDivU64(qt->duration, rateNum, rateDen) / timeScale);
  }
  if (next == 1) return SaturateU32(MulDivU64(qt->duration, 30000, 1001) / timeScale);
  return frames;
}

void Release(MovieLayer& layer, QTFileHandle* qt) {
  if (qt->movie) layer.AttachMovie(qt->movie, nullptr);
  if (qt->world) layer.DisposeWorld(qt->world);
  if (qt->movie) layer.DisposeMovie(qt->movie);
  MemFreeAligned(qt->pixelBlock);
  std::memset(qt, 0, sizeof *qt);
  MemFreeAligned(qt);
}

bool Prepare(MovieLayer& layer, QTFileHandle* qt, uint32_t rateNum, uint32_t rateDen) {
  qt->visualTrack = layer.TrackByRole(qt->movie, MovieTrackRole::Visual, 1);
  if (!qt->visualTrack) return false;
  if (layer.ImageDepth(qt->visualTrack) == 32) qt->hasAlpha = 1;
  uint32_t frames = layer.SampleCount(qt->visualTrack);
  qt->duration = layer.Duration(qt->movie);
  const uint32_t timeScale = layer.TimeScale(qt->movie);
  if (!layer.TrackByMediaType(qt->movie, kMovieMediaVideo, true, 1)) {
    if (qt->duration == 0 || timeScale == 0) return false;
    frames = FramesWithoutPictureTrack(layer, qt, timeScale, frames, rateNum, rateDen);
  } else {
    // The pictures span their own track, whatever the sound's length: the
    // rate and the frames' times follow from it.
    const uint64_t pictures = layer.TrackDuration(qt->movie, qt->visualTrack);
    if (pictures) qt->duration = pictures;
  }
  // Nothing to divide the movie into: no time, no clock or no frames.
  if (qt->duration == 0 || timeScale == 0) return false;
  if (frames == 0) return false;
  qt->frameCount = frames;
  SetRate(qt, uint64_t(timeScale) * frames, qt->duration);

  const MovieBounds box = layer.DisplayBounds(qt->movie);
  const int64_t width = int64_t(box.right) - box.left, height = int64_t(box.bottom) - box.top;
  if (width <= 0 || height <= 0 || width > kGFileMaxSide || height > kGFileMaxSide) return false;
  layer.MoveBoxTo(qt->movie, 0, 0);
  qt->width = uint32_t(width);
  qt->height = uint32_t(height);
  qt->pitch = qt->width * 4;
  qt->bitsPerPixel = 32;
  qt->pixelBlock = static_cast<uint8_t*>(MemAllocAligned(qt->height * qt->pitch));
  if (!qt->pixelBlock) return false;
  std::memset(qt->pixelBlock, 0, size_t(qt->height) * qt->pitch);
  qt->world = layer.NewWorld(qt->pixelBlock, qt->width, qt->height, qt->pitch);
  if (!qt->world) return false;
  layer.AttachMovie(qt->movie, qt->world);
  qt->pixels = layer.WorldPixels(qt->world);
  // The world's own row length: it may pad its rows.
  const uint32_t worldPitch = layer.WorldPitch(qt->world);
  if (worldPitch >= qt->width * 4) qt->pitch = worldPitch;
  qt->hasSound = layer.TrackByRole(qt->movie, MovieTrackRole::Audible, 1) ? 1 : 0;
  qt->nextFrame = 0;
  qt->currentTime = 0;
  return true;
}

}  // namespace

bool QTOpenMovie(const char* name, GFileCallback callback, bool sayBadName, MovieLayerMovie** movie) {
  *movie = nullptr;
  if (!name || !QTStartup()) return false;
  char path[kZelTextSize];
  const size_t length = std::strlen(name);
  if (length >= sizeof path) return false;
  std::memcpy(path, name, length + 1);
  if (!ZelExpandFileName(path, sizeof path)) return false;
  const int32_t error = MovieLayerInUse().OpenMovie(path, movie);
  if (error == 0 && *movie) return true;
  *movie = nullptr;
  if (error == kMovieErrorBadName && sayBadName && callback) callback(kQTBadNameMessage, GFileMessage::Warning);
  return false;
}

extern "C" QTFileHandle* ZEL_STDCALL QTFileOpen(const char* name, uint32_t defaultRateNum, uint32_t defaultRateDen,
                                                GFileCallback callback) {
  MovieLayerMovie* movie = nullptr;
  if (!QTOpenMovie(name, callback, true, &movie)) return nullptr;
  MovieLayer& layer = MovieLayerInUse();
  auto* qt = static_cast<QTFileHandle*>(MemAllocAligned(sizeof(QTFileHandle)));
  if (!qt) {
    layer.DisposeMovie(movie);
    return nullptr;
  }
  std::memset(qt, 0, sizeof *qt);
  qt->movie = movie;
  if (!Prepare(layer, qt, defaultRateNum, defaultRateDen)) {
    Release(layer, qt);
    return nullptr;
  }
  return qt;
}

extern "C" int32_t ZEL_STDCALL QTFileGet(QTFileHandle* qt) {
  if (!qt) return 0;
  QTPumpMessages();
  MovieLayer& layer = MovieLayerInUse();
  const uint64_t target = MulDivU64(qt->duration, qt->nextFrame, qt->frameCount);
  int64_t next = layer.NextInterestingTime(qt->movie, int64_t(qt->currentTime));
  if (next < 0 || target < uint64_t(next)) {
    layer.SetTime(qt->movie, qt->currentTime);
    layer.Draw(qt->movie);
  } else {
    // Step through every picture up to the one that covers the target.
    while (next >= 0 && uint64_t(next) <= target) {
      qt->currentTime = uint64_t(next);
      layer.SetTime(qt->movie, qt->currentTime);
      layer.Draw(qt->movie);
      next = layer.NextInterestingTime(qt->movie, int64_t(qt->currentTime));
    }
  }
  qt->frameBytes = layer.DataSize(qt->movie, qt->currentTime, qt->duration / qt->frameCount);
  ++qt->nextFrame;
  return 0;
}

extern "C" void ZEL_STDCALL QTFileGoto(QTFileHandle* qt, uint32_t frame) {
  if (!qt) return;
  qt->nextFrame = frame;
  qt->currentTime = 0;
}

extern "C" void ZEL_STDCALL QTFileClose(QTFileHandle* qt) {
  if (qt) Release(MovieLayerInUse(), qt);
}
