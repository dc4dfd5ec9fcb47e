// The movie layer: everything the QuickTime input asks of a movie system,
// grouped by role (start-up, movies, tracks, timing, drawing, sound
// extraction). The default layer is our own reader of a small subset of
// movie files; tests put a fake in its place. Movies, tracks, drawing
// worlds and exporters are opaque to the callers.
#pragma once

#include <cstdint>

struct MovieLayerMovie;
struct MovieLayerTrack;
struct MovieLayerWorld;
struct MovieLayerExporter;

// Open errors the input tells apart.
constexpr int32_t kMovieErrorBadName = -37;    // the name could not be used
constexpr int32_t kMovieErrorNotMovie = -2048;  // no movie this layer can play
constexpr int32_t kMovieErrorRead = -36;        // reading the file failed

// Four-character codes as the files hold them, first character highest.
constexpr uint32_t MovieFourCC(const char (&c)[5]) {
  return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
         uint32_t(uint8_t(c[3]));
}
constexpr uint32_t kMovieMediaVideo = MovieFourCC("vide");
constexpr uint32_t kMovieMediaSound = MovieFourCC("soun");

enum class MovieTrackRole { Visual, Audible };

struct MovieBounds {
  int32_t left, top, right, bottom;
};

// A sound track's own format; the rate as a 16.16 fixed-point value.
struct MovieSoundFormat {
  uint32_t channels;
  uint32_t bits;
  uint32_t rate16;
};

// What an extraction delivers: PCM of the asked format (16-bit samples
// signed little-endian, 8-bit samples unsigned), the sample frames in it,
// and the movie time it covers (at least 1 when anything was asked).
struct MovieSoundStretch {
  uint32_t bytes;
  uint32_t frames;
  uint64_t span;
};

class MovieLayer {
 public:
  virtual ~MovieLayer() = default;

  // ---------------------------------------------------------- start-up
  virtual bool Start() = 0;  // false: no movie system on this machine
  virtual void End() = 0;

  // ---------------------------------------------------------- movies
  // 0 and the movie, or an error (kMovieErrorBadName, ...).
  virtual int32_t OpenMovie(const char* path, MovieLayerMovie** movie) = 0;
  virtual void DisposeMovie(MovieLayerMovie* movie) = 0;
  virtual uint32_t TimeScale(MovieLayerMovie* movie) = 0;  // movie time units a second
  virtual uint64_t Duration(MovieLayerMovie* movie) = 0;   // in movie time units
  virtual MovieBounds DisplayBounds(MovieLayerMovie* movie) = 0;
  virtual void MoveBoxTo(MovieLayerMovie* movie, int32_t left, int32_t top) = 0;
  // Bytes of media data between time and time + duration.
  virtual uint32_t DataSize(MovieLayerMovie* movie, uint64_t time, uint64_t duration) = 0;

  // ---------------------------------------------------------- tracks
  // The n-th track (from 1) by role or by media type; null when none.
  virtual MovieLayerTrack* TrackByRole(MovieLayerMovie* movie, MovieTrackRole role, uint32_t n) = 0;
  virtual MovieLayerTrack* TrackByMediaType(MovieLayerMovie* movie, uint32_t mediaType, bool enabledOnly,
                                            uint32_t n) = 0;
  virtual uint32_t SampleCount(MovieLayerTrack* track) = 0;
  // The track's own length, in movie time units (a sound track may run
  // longer or shorter than the pictures); 0 when it does not say.
  virtual uint64_t TrackDuration(MovieLayerMovie* movie, MovieLayerTrack* track) = 0;
  virtual uint32_t ImageDepth(MovieLayerTrack* track) = 0;  // of its sample description; 0 for sound
  virtual bool SoundFormat(MovieLayerTrack* track, MovieSoundFormat* format) = 0;

  // ---------------------------------------------------------- timing
  // The first time after `from` at which a visual sample starts; -1 when
  // there is none.
  virtual int64_t NextInterestingTime(MovieLayerMovie* movie, int64_t from) = 0;
  virtual void SetTime(MovieLayerMovie* movie, uint64_t time) = 0;

  // ---------------------------------------------------------- drawing
  // A drawing world on the caller's top-down 32-bit pixels (memory order
  // blue, green, red, alpha) with the caller's pitch in bytes.
  virtual MovieLayerWorld* NewWorld(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pitch) = 0;
  virtual uint8_t* WorldPixels(MovieLayerWorld* world) = 0;
  virtual uint32_t WorldPitch(MovieLayerWorld* world) = 0;
  virtual void DisposeWorld(MovieLayerWorld* world) = 0;
  // The movie draws into the world from now on (null: into none).
  virtual void AttachMovie(MovieLayerMovie* movie, MovieLayerWorld* world) = 0;
  // Draws the picture at the movie's time into its world.
  virtual void Draw(MovieLayerMovie* movie) = 0;

  // ---------------------------------------------------------- sound extraction
  // Null when the system cannot export sound.
  virtual MovieLayerExporter* OpenSoundExporter() = 0;
  virtual void CloseSoundExporter(MovieLayerExporter* exporter) = 0;
  // The PCM wanted from now on: channels, bits (8 or 16) and rate in Hz.
  virtual void SetSoundOutput(MovieLayerExporter* exporter, uint32_t channels, uint32_t bits, uint32_t rate) = 0;
  // The track's sound from movie time `from` over `duration` into buffer
  // (at most capacity bytes). 0 or an error.
  virtual int32_t ExtractSound(MovieLayerExporter* exporter, MovieLayerMovie* movie, MovieLayerTrack* track,
                               uint64_t from, uint64_t duration, uint8_t* buffer, uint32_t capacity,
                               MovieSoundStretch* stretch) = 0;
};

// The layer in use: the subset reader unless a test put another there.
MovieLayer& MovieLayerInUse();
// The subset reader's layer.
MovieLayer& MovieReaderLayer();
