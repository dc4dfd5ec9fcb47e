// The subset movie reader: the atom tree of a movie file (moov, its
// tracks, their media, sample descriptions and sample tables) for movies
// of uncompressed pictures ('raw ' at 24 or 32 bits) and uncompressed
// sound ('twos', 'sowt', 'raw '). Anything else, or a table that does not
// add up, refuses the whole movie, so the caller can try another reader.
#pragma once

#include <cstdint>
#include <vector>

// Where the bytes come from: a file, or memory for the fuzzer.
class MovieByteSource {
 public:
  virtual ~MovieByteSource() = default;
  virtual uint64_t Size() = 0;
  // Exactly bytes from offset, or false.
  virtual bool Read(uint64_t offset, void* out, uint32_t bytes) = 0;
};

enum class MovieSampleCoding {
  Rgb24,       // 'raw ' 24-bit: red, green, blue
  Argb32,      // 'raw ' 32-bit: alpha, red, green, blue
  SignedBig,   // 'twos'
  SignedLittle,  // 'sowt'
  Unsigned8,   // 'raw ' sound
};

struct MovieTrackInfo {
  uint32_t mediaType = 0;       // 'vide', 'soun'
  bool enabled = false;
  uint32_t mediaTimeScale = 0;
  uint64_t mediaDuration = 0;   // the media's own length (its header's, else its samples')
  MovieSampleCoding coding = MovieSampleCoding::Rgb24;
  // Pictures.
  uint32_t width = 0, height = 0, depth = 0;
  uint32_t rowBytes = 0;        // a row packed; a picture's own size may say its rows are padded
  std::vector<uint64_t> sampleOffset;
  std::vector<uint32_t> sampleSize;
  std::vector<uint64_t> sampleTime;  // media time of each picture's start
  // Sound: chunks of whole sample frames, one sample a frame.
  uint32_t channels = 0, bits = 0, rate16 = 0;
  uint32_t frameBytes = 0;
  uint32_t frameDelta = 0;      // media time of one sample frame
  struct Chunk {
    uint64_t offset;
    uint64_t firstFrame;
    uint64_t frames;
  };
  std::vector<Chunk> chunks;
  uint64_t frameCount = 0;
};

struct MovieInfo {
  uint32_t timeScale = 0;
  uint64_t duration = 0;
  std::vector<MovieTrackInfo> tracks;  // in file order; tracks of other media are left out
};

// Reads the movie's structure. False when it is not a movie of the subset.
bool MovieReadStructure(MovieByteSource& source, MovieInfo* movie);

// The bytes from one row of a stored picture to the next: the picture's
// own size divided by its rows, when it divides and holds a packed row;
// else a packed row.
uint32_t MovieRowBytes(const MovieTrackInfo& track, uint32_t sample);

// The picture of a visual track as 32-bit pixels (blue, green, red, alpha
// in memory) into rows of pitch bytes. False when the bytes can't be read.
bool MovieReadPicture(MovieByteSource& source, const MovieTrackInfo& track, uint32_t sample, uint8_t* pixels,
                      uint32_t pitch);

// Sample frames [first, first + frames) of a sound track as signed 16-bit
// little-endian or unsigned 8-bit PCM (the track's own channels and bits).
bool MovieReadSound(MovieByteSource& source, const MovieTrackInfo& track, uint64_t first, uint32_t frames,
                    uint8_t* out);

// The picture sample that shows at a media time (the last one starting at
// or before it).
uint32_t MoviePictureAt(const MovieTrackInfo& track, uint64_t mediaTime);
