// Arbitrary bytes as a movie file: the subset reader's structure, every
// picture and the sound of every track read from memory, then the same
// bytes through the QuickTime input (open, frames, goto, sound reads and
// goto, close). Nothing may crash, read outside the input, write outside
// the buffers or leak.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "fuzz/fuzz_scratch_file.h"
#include "media/formats/quicktime/movie_reader.h"
#include "media/formats/quicktime/qtfile.h"

namespace {

constexpr uint64_t kMostPixels = 1u << 20;
constexpr uint32_t kMostPictures = 64;

class MemorySource final : public MovieByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t Size() override { return size_; }
  bool Read(uint64_t offset, void* out, uint32_t bytes) override {
    if (offset > size_ || bytes > size_ - offset) return false;
    std::memcpy(out, data_ + offset, bytes);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

void ReadTracks(MovieByteSource& source, const MovieInfo& movie) {
  for (const MovieTrackInfo& t : movie.tracks) {
    if (!t.sampleTime.empty() && uint64_t(t.width) * t.height <= kMostPixels) {
      // One spare byte past the last row: the reader must leave it alone.
      std::vector<uint8_t> pixels(size_t(t.width) * 4 * t.height + 1, 0xA5);
      const uint32_t pictures = uint32_t(std::min<size_t>(t.sampleTime.size(), kMostPictures));
      for (uint32_t s = 0; s < pictures; ++s) MovieReadPicture(source, t, s, pixels.data(), t.width * 4);
      MoviePictureAt(t, t.sampleTime.back());
      if (pixels.back() != 0xA5) __builtin_trap();
    }
    if (t.frameBytes) {
      std::vector<uint8_t> pcm(size_t(t.frameBytes) * 1000 + 1, 0xA5);
      for (uint64_t first = 0; first < t.frameCount && first < 100000; first += 1000)
        MovieReadSound(source, t, first, uint32_t(std::min<uint64_t>(1000, t.frameCount - first)), pcm.data());
      if (pcm.back() != 0xA5) __builtin_trap();
    }
  }
}

void ThroughTheInput(const std::string& path) {
  if (QTFileHandle* qt = QTFileOpen(path.c_str(), 25, 1, nullptr)) {
    for (uint32_t f = 0; f < 4; ++f) QTFileGet(qt);
    QTFileGoto(qt, std::min<uint32_t>(qt->frameCount - 1, kMostPictures));
    QTFileGet(qt);
    QTFileClose(qt);
  }
  if (QTSFileHandle* qts = QTSFileOpen(path.c_str(), 0, nullptr)) {
    std::vector<uint8_t> pcm(4097, 0xA5);
    for (int i = 0; i < 4; ++i) QTSFileGet(qts, pcm.data(), 4096);
    QTSFileGoto(qts, 500);
    QTSFileGet(qts, pcm.data(), 4096);
    QTSFileGoto(qts, 0xFFFFFFFFu);
    QTSFileGet(qts, pcm.data(), 4096);
    if (pcm.back() != 0xA5) __builtin_trap();
    QTSFileClose(qts);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint64_t live = MemGetStats().liveBlocks;
  MemorySource source(data, size);
  MovieInfo movie;
  if (MovieReadStructure(source, &movie)) ReadTracks(source, movie);
  static const std::string path = FuzzScratchPath("fuzz_movie_reader", ".mov");
  if (FuzzWriteScratch(path, data, size)) ThroughTheInput(path);
  if (MemGetStats().liveBlocks != live) __builtin_trap();
  return 0;
}
