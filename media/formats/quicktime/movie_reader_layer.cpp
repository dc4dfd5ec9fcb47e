// The default movie layer: the subset reader behind the layer's roles.
// Movie time maps onto each track's media time by the two time scales; the
// visual samples are the movie's interesting times; drawing shows the
// first enabled picture track; sound comes out as the PCM the sound input
// reads, in the track's own channels, bits and rate.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "base/int_helpers.h"
#include "media/formats/quicktime/movie_layer.h"
#include "media/formats/quicktime/movie_layer_test_seams.h"
#include "media/formats/quicktime/movie_reader.h"
#include "platform/zel_platform.h"

namespace {

// Opening a movie parses its structure into a MovieInfo once, and later questions about times,
// sizes and tracks are answered from those tables. The file itself is read again to draw a picture
// or extract sound, through a byte source that owns the open file and closes it when destroyed.
// Track handles and the shown picture track point into the MovieInfo, so its track list must not
// change after opening. Drawing combines the time last set with the attached world, while sound
// extraction takes its own time span and leaves the movie's time alone.
class FileSource final : public MovieByteSource {
 public:
  explicit FileSource(PlatFile* file) : file_(file), size_(PlatFileSize(file)) {}
  ~FileSource() override { PlatFileClose(file_); }
  uint64_t Size() override { return size_; }
  bool Read(uint64_t offset, void* out, uint32_t bytes) override {
    // Subtracting after the offset check keeps the test from overflowing, as offset + bytes could.
    // With a size of 100, offset 90 and 20 bytes fail because only 10 remain.
    if (offset > size_ || bytes > size_ - offset) return false;
    return PlatFileSeek(file_, offset) && PlatFileRead(file_, out, bytes) == int64_t(bytes);
  }

 private:
  PlatFile* file_;
  uint64_t size_;
};

}  // namespace

struct MovieLayerTrack {
  const MovieTrackInfo* info;
};

struct MovieLayerMovie {
  FileSource* source = nullptr;
  MovieInfo info;
  uint64_t time = 0;
  MovieLayerWorld* world = nullptr;
  int32_t boxLeft = 0, boxTop = 0;
  const MovieTrackInfo* picture = nullptr;  // the track drawing shows
  // Filled after info.tracks is complete; handles given to callers are addresses of these
  // elements, so growing the vector later would leave them dangling.
  std::vector<MovieLayerTrack> tracks;      // one per track of info, made once
};

struct MovieLayerWorld {
  uint8_t* pixels;
  uint32_t width, height, pitch;
};

struct MovieLayerExporter {
  uint32_t channels = 0, bits = 0, rate = 0;
};

namespace {

uint64_t MediaTime(const MovieLayerMovie* m, const MovieTrackInfo& t, uint64_t movieTime) {
  return MulDivU64(movieTime, t.mediaTimeScale, m->info.timeScale);
}

// The first movie time at which a media time has been reached.
uint64_t MovieTimeOf(const MovieLayerMovie* m, const MovieTrackInfo& t, uint64_t mediaTime) {
  // Rounding up keeps the result from falling before the media time. With 30000 media units and
  // 600 movie units a second, media time 1001 is 20.02 and becomes 21; 20 would map back to 1000,
  // just before the picture starts.
  return MulDivU64Up(mediaTime, m->info.timeScale, t.mediaTimeScale);
}

class ReaderLayer final : public MovieLayer {
 public:
  bool Start() override { return true; }
  void End() override {}

  int32_t OpenMovie(const char* path, MovieLayerMovie** movie) override {
    *movie = nullptr;
    if (!path || !*path) return kMovieErrorBadName;
    PlatFile* file = PlatFileOpenRead(path, false);
    if (!file) return kMovieErrorRead;
    auto* m = new (std::nothrow) MovieLayerMovie;
    if (!m) {
      // No FileSource owns the file yet, so each failure up to its creation has to close it here;
      // after that DisposeMovie closes it through the source's destructor.
      PlatFileClose(file);
      return kMovieErrorRead;
    }
    m->source = new (std::nothrow) FileSource(file);
    if (!m->source) {
      PlatFileClose(file);
      delete m;
      return kMovieErrorRead;
    }
    if (!MovieReadStructure(*m->source, &m->info)) {
      DisposeMovie(m);
      return kMovieErrorNotMovie;
    }
    for (const MovieTrackInfo& t : m->info.tracks) m->tracks.push_back({&t});
    // File order decides between several enabled picture tracks. With none, picture stays null:
    // the bounds are empty, there are no interesting times and nothing is drawn.
    for (const MovieTrackInfo& t : m->info.tracks)
      if (t.mediaType == kMovieMediaVideo && t.enabled) {
        m->picture = &t;
        break;
      }
    *movie = m;
    return 0;
  }
  void DisposeMovie(MovieLayerMovie* movie) override {
    if (!movie) return;
    delete movie->source;
    delete movie;
  }
  uint32_t TimeScale(MovieLayerMovie* movie) override { return movie->info.timeScale; }
  uint64_t Duration(MovieLayerMovie* movie) override { return movie->info.duration; }
  MovieBounds DisplayBounds(MovieLayerMovie* m) override {
    if (!m->picture) return {m->boxLeft, m->boxTop, m->boxLeft, m->boxTop};
    return {m->boxLeft, m->boxTop, m->boxLeft + int32_t(m->picture->width), m->boxTop + int32_t(m->picture->height)};
  }
  void MoveBoxTo(MovieLayerMovie* m, int32_t left, int32_t top) override {
    m->boxLeft = left;
    m->boxTop = top;
  }
  uint32_t DataSize(MovieLayerMovie* m, uint64_t time, uint64_t duration) override {
    uint64_t bytes = 0;
    // A span running past the 64-bit range is held at the largest time, so end never lies before
    // time.
    const uint64_t end = time + duration < time ? ~uint64_t(0) : time + duration;
    for (const MovieTrackInfo& t : m->info.tracks) {
      const uint64_t from = MediaTime(m, t, time), to = MediaTime(m, t, end);
      if (t.mediaType == kMovieMediaVideo) {
        // Picture start times never go down: the pictures starting in the span.
        const auto begin = std::lower_bound(t.sampleTime.begin(), t.sampleTime.end(), from);
        // Both searches use lower_bound, so a picture starting exactly at the span's start counts
        // and one at its end does not; adjoining spans never count a picture twice.
        const auto stop = std::lower_bound(begin, t.sampleTime.end(), to);
        for (auto s = begin; s != stop; ++s) bytes += t.sampleSize[size_t(s - t.sampleTime.begin())];
      } else {
        // Frame numbers are clamped to the track's length, so a span beyond the end adds nothing.
        // With a frameDelta of 1, 4-byte frames and media times 100 to 350, 250 frames add 1000
        // bytes.
        const uint64_t first = std::min(from / t.frameDelta, t.frameCount);
        const uint64_t last = std::min(to / t.frameDelta, t.frameCount);
        bytes += (last - first) * t.frameBytes;
      }
    }
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(bytes);
  }

  MovieLayerTrack* TrackByRole(MovieLayerMovie* m, MovieTrackRole role, uint32_t n) override {
    // Lookup by role takes disabled tracks too.
    return Nth(m, role == MovieTrackRole::Visual ? kMovieMediaVideo : kMovieMediaSound, false, n);
  }
  MovieLayerTrack* TrackByMediaType(MovieLayerMovie* m, uint32_t type, bool enabledOnly, uint32_t n) override {
    return Nth(m, type, enabledOnly, n);
  }
  uint32_t SampleCount(MovieLayerTrack* t) override {
    const MovieTrackInfo& i = *t->info;
    const uint64_t n = i.mediaType == kMovieMediaVideo ? i.sampleTime.size() : i.frameCount;
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(n);
  }
  uint64_t TrackDuration(MovieLayerMovie* m, MovieLayerTrack* t) override {
    return MovieTimeOf(m, *t->info, t->info->mediaDuration);
  }
  uint32_t ImageDepth(MovieLayerTrack* t) override { return t->info->depth; }
  bool SoundFormat(MovieLayerTrack* t, MovieSoundFormat* format) override {
    if (t->info->mediaType != kMovieMediaSound) return false;
    *format = {t->info->channels, t->info->bits, t->info->rate16};
    return true;
  }

  // The result is strictly later than `from`, so feeding it back steps forward, and a picture
  // starting at 0 is not reported for 0. With scales 30000 and 600 and starts 0, 1001 and 2002,
  // the steps from 0 are 21, 41, then -1.
  int64_t NextInterestingTime(MovieLayerMovie* m, int64_t from) override {
    if (!m->picture || from < 0) return -1;
    const MovieTrackInfo& t = *m->picture;
    // The first picture whose start, in movie time, lies after `from`.
    const uint64_t fromMedia = MediaTime(m, t, uint64_t(from));
    auto next = std::upper_bound(t.sampleTime.begin(), t.sampleTime.end(), fromMedia);
    for (; next != t.sampleTime.end(); ++next) {
      const uint64_t at = MovieTimeOf(m, t, *next);
      if (at > uint64_t(from)) return at > uint64_t(INT64_MAX) ? -1 : int64_t(at);
    }
    return -1;
  }
  void SetTime(MovieLayerMovie* m, uint64_t time) override { m->time = time; }

  MovieLayerWorld* NewWorld(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pitch) override {
    // The product is taken in 64 bits so a huge width can't wrap past the test; a width of 640
    // needs a pitch of at least 2560.
    if (!pixels || pitch < uint64_t(width) * 4) return nullptr;
    return new (std::nothrow) MovieLayerWorld{pixels, width, height, pitch};
  }
  uint8_t* WorldPixels(MovieLayerWorld* w) override { return w->pixels; }
  uint32_t WorldPitch(MovieLayerWorld* w) override { return w->pitch; }
  // Frees the description alone; the pixels remain the caller's. A movie still attached keeps the
  // old pointer, so attach another world or null before drawing again.
  void DisposeWorld(MovieLayerWorld* w) override { delete w; }
  void AttachMovie(MovieLayerMovie* m, MovieLayerWorld* w) override { m->world = w; }
  void Draw(MovieLayerMovie* m) override {
    MovieLayerWorld* w = m->world;
    if (!w || !m->picture || m->picture->sampleTime.empty()) return;
    const MovieTrackInfo& t = *m->picture;
    // The movie's box sits at the world's origin; a world too small for
    // the picture is left as it is.
    if (w->width < t.width || w->height < t.height) return;
    MovieReadPicture(*m->source, t, MoviePictureAt(t, MediaTime(m, t, m->time)), w->pixels, w->pitch);
  }

  MovieLayerExporter* OpenSoundExporter() override { return new (std::nothrow) MovieLayerExporter; }
  void CloseSoundExporter(MovieLayerExporter* e) override { delete e; }
  void SetSoundOutput(MovieLayerExporter* e, uint32_t channels, uint32_t bits, uint32_t rate) override {
    e->channels = channels;
    e->bits = bits;
    e->rate = rate;
  }
  int32_t ExtractSound(MovieLayerExporter* e, MovieLayerMovie* m, MovieLayerTrack* track, uint64_t from,
                       uint64_t duration, uint8_t* buffer, uint32_t capacity, MovieSoundStretch* out) override {
    *out = {};
    const MovieTrackInfo& t = *track->info;
    // This reader converts no rates or channel counts.
    if (t.mediaType != kMovieMediaSound || e->channels != t.channels || e->bits != t.bits ||
        e->rate != t.rate16 >> 16)
      return kMovieErrorNotMovie;
    const uint64_t end = from + duration < from ? ~uint64_t(0) : from + duration;
    const uint64_t first = std::min(MediaTime(m, t, from) / t.frameDelta, t.frameCount);
    uint64_t last = std::min(MediaTime(m, t, end) / t.frameDelta, t.frameCount);
    uint64_t span = duration;
    // Dividing the capacity gives whole frames only: 1000 bytes hold 250 frames of 4. With equal
    // time scales, a frameDelta of 1 and `from` at 100, last becomes 350 and the span 250.
    if (last - first > capacity / t.frameBytes) {
      // Cut to the buffer: the span ends where the frames delivered end.
      last = first + capacity / t.frameBytes;
      const uint64_t reached = MovieTimeOf(m, t, last * t.frameDelta);
      span = reached > from ? reached - from : 1;
    }
    // The cut above bounds the count by the buffer, so neither this cast nor the byte product
    // below can overflow.
    const uint32_t frames = uint32_t(last - first);
    // Past the track's end there are no frames, and the call succeeds with the whole duration as
    // its span.
    if (frames && !MovieReadSound(*m->source, t, first, frames, buffer)) return kMovieErrorRead;
    out->frames = frames;
    out->bytes = frames * t.frameBytes;
    // A nonzero duration reports a span of at least 1, so a caller advancing by it can't stand
    // still.
    out->span = std::max<uint64_t>(span, duration ? 1 : 0);
    return 0;
  }

 private:
  // Counts matching tracks from 1 in file order; 0 or too large a number gives null. For a sound,
  // a disabled video and an enabled video track, video 1 is the second track, or the third when
  // enabledOnly is set.
  MovieLayerTrack* Nth(MovieLayerMovie* m, uint32_t type, bool enabledOnly, uint32_t n) {
    if (n == 0) return nullptr;
    for (MovieLayerTrack& t : m->tracks) {
      if (t.info->mediaType != type || (enabledOnly && !t.info->enabled)) continue;
      if (--n == 0) return &t;
    }
    return nullptr;
  }
};

ReaderLayer gReader;
MovieLayer* gInUse = nullptr;

}  // namespace

MovieLayer& MovieReaderLayer() { return gReader; }
MovieLayer& MovieLayerInUse() { return gInUse ? *gInUse : gReader; }
// Returns the previous override, null if there was none, so passing it back restores the earlier
// state.
MovieLayer* MovieLayerSetForTest(MovieLayer* layer) { return std::exchange(gInUse, layer); }
