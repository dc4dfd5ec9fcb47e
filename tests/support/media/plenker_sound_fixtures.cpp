/*
 * Drives the sound compressor from memory and brings its output back as PCM. Compress opens a
 * handle on a MemorySound through a small operations table, and CompressWith runs the puts into a
 * scratch file, which SplitChunks cuts at its length words. SoundTrackFile wraps such chunks one
 * per frame, with flags from TrackFlagsFor, and ReadSoundTrack decodes them frame by frame. A
 * caller can so compare what went in with what comes out.
 */
#include "tests/support/media/plenker_sound_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "audio/audio_encoder.h"
#include "plenker/plenk_format.h"
#include "plenker/plenk_reader.h"
#include "plenker/plenk_sound.h"
#include "tests/support/plenker/plenker_test_writer.h"
#include "tests/support/scratch_folder.h"
#include "util/zel_file.h"

namespace plenktest {
namespace {

uint32_t MemoryGet(void* input, void* buffer, uint32_t bytes) {
  auto* s = static_cast<MemorySound*>(input);
  // Clipped to what is left, so a request across the end is answered short and one at the end
  // returns 0.
  const size_t n = std::min<size_t>(bytes, s->pcm.size() - s->pos);
  std::memcpy(buffer, s->pcm.data() + s->pos, n);
  s->pos += n;
  return uint32_t(n);
}
void MemoryReset(void* input) {
  auto* s = static_cast<MemorySound*>(input);
  s->pos = 0;
  ++s->resets;
}
void MemoryClose(void*) {}
const CSFileInputOps kMemoryOps = {MemoryGet, MemoryReset, MemoryClose};

constexpr double kPi = 3.14159265358979323846;

}  // namespace

CSFileInput MemoryInput(MemorySound* sound, SoundFormat format) {
  return CSFileInput{sound, &kMemoryOps, format.rate, format.bits, format.channels, sound->pcm.size()};
}

// The generator is seeded from the argument alone, so the same arguments repeat the same noise
// within a build. Channel 0 carries 330 Hz and channel 1 495 Hz, which lets swapped channels show
// up.
std::vector<uint8_t> TestSound(SoundFormat format, uint32_t frames, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, 0.02);
  std::vector<uint8_t> out;
  out.reserve(size_t(frames) * format.FrameBytes());
  for (uint32_t i = 0; i < frames; ++i) {
    for (uint32_t c = 0; c < format.channels; ++c) {
      const double t = double(i) / format.rate;
      double v = 0.45 * std::sin(2 * kPi * (330 + 165 * c) * t) + 0.2 * std::sin(2 * kPi * 2100 * t) + noise(rng);
      v = std::clamp(v, -1.0, 1.0);
      if (format.bits == 8) {
        // Maps -1, 0 and 1 to 1, 128 and 255, since lround rounds halves away from zero; the clamp
        // above keeps the result within a byte.
        out.push_back(uint8_t(std::lround(127.5 + v * 127)));
      } else {
        const auto s = uint16_t(int16_t(std::lround(v * 32000)));
        out.push_back(uint8_t(s));
        out.push_back(uint8_t(s >> 8));
      }
    }
  }
  return out;
}

std::vector<std::vector<uint8_t>> SplitChunks(const std::vector<uint8_t>& bytes) {
  std::vector<std::vector<uint8_t>> chunks;
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < 4) return {};
    uint32_t length;
    std::memcpy(&length, bytes.data() + at, 4);
    // The length counts its own word, so 4 is the least valid value; a length of 0 would otherwise
    // keep the loop in place forever. One bad length discards the chunks already split too.
    if (length < 4 || length % 4 != 0 || length > bytes.size() - at) return {};
    chunks.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at + length));
    at += length;
  }
  return chunks;
}

CompressRun Compress(const std::vector<uint8_t>& pcm, SoundFormat format, const CompressOptions& options,
                     const std::vector<uint32_t>& puts) {
  MemorySound sound;
  sound.pcm = pcm;
  // The handle refers to the local sound, which is good only because CompressWith closes the
  // handle before this function returns.
  CSFileHandle* h = CSFileOpenInput(MemoryInput(&sound, format), options.level, options.loopInput, options.repeat,
                                    options.leadInMs, options.totalMs, options.rawStore);
  return CompressWith(h, options.followUnpacked, puts);
}

CompressRun CompressWith(CSFileHandle* h, bool followUnpacked, const std::vector<uint32_t>& puts) {
  CompressRun run;
  if (h == nullptr) return run;
  run.opened = true;
  // Taken now because the handle, and the encoder reached through it, may not be touched after
  // CSFileClose below.
  if (h->encoder != nullptr) run.encoderFlags = h->encoder->flags;
  ScratchFolder scratch;
  const std::string path = scratch.Path("chunks.bin");
  ZELFileHandle* out = ZELFileCreate(0, path.c_str());
  CSFileSetOutput(h, out);
  uint64_t target = 0;
  for (uint32_t bytes : puts) {
    target += bytes;
    // If the chunks hold 1200 bytes after a first put of 1000, the target of the second put of
    // 1000 is 2000 and it asks for 800. A handle already ahead of the target is asked for 0, which
    // also avoids unsigned wrap.
    if (followUnpacked) bytes = target > h->totalUnpacked ? uint32_t(target - h->totalUnpacked) : 0;
    CSFilePut(h, bytes);
    run.lastUnpacked.push_back(h->lastUnpacked);
    run.lastSize.push_back(h->lastSize);
  }
  run.totalUnpacked = h->totalUnpacked;
  run.totalWritten = h->totalWritten;
  CSFileClose(h);
  ZELFileClose(out);
  // Read back only after both closes, so the file is complete on disk; the scratch folder must
  // still exist here.
  run.file = ReadWholeFile(path);
  run.chunks = SplitChunks(run.file);
  return run;
}

uint32_t TrackFlagsFor(SoundFormat format, int32_t level, bool raw) {
  uint32_t flags = format.rate | kPlenkTrackPresent;
  if (format.channels == 2) flags |= kPlenkTrackStereo;
  if (format.bits == 16) flags |= kPlenkTrack16Bit;
  if (!raw) flags |= kPlenkTrackCompressed;
  // 16-bit sound at 22050 Hz gets the split flag at level 100 and the other one at level 200; at
  // 11025 Hz, or with 8 bits, it gets neither at any level.
  if (!raw && level >= 100 && format.bits == 16 && format.rate >= 16000) {
    flags |= level < 200 ? kPlenkTrackVexoSplit : kPlenkTrackVexo;
  }
  return flags;
}

std::vector<uint8_t> SoundTrackFile(uint32_t trackFlags, const std::vector<std::vector<uint8_t>>& chunks) {
  TestFile file;
  file.width = 4;
  file.height = 4;
  file.trackFlags[0] = trackFlags;
  for (const auto& chunk : chunks) {
    TestFrame frame;
    frame.audioChunks[0] = chunk;
    file.frames.push_back(frame);
  }
  return BuildFile(file).bytes;
}

std::vector<uint8_t> ReadSoundTrack(const std::vector<uint8_t>& image, std::vector<uint32_t>* perFrame,
                                    uint32_t capacity) {
  std::vector<uint8_t> pcm;
  Plenk* p = PlenkOpenMemory(image.data(), image.size(), 0, 0);
  // An image that does not open gives an empty result and leaves perFrame untouched.
  if (p == nullptr) return pcm;
  const uint32_t bit = 1u << 13;
  for (uint32_t f = 0; f < p->header.frameCount; ++f) {
    const uint32_t room = capacity != 0 ? capacity : PlenkSoundTrackBytes(bit, p);
    // An exact-size heap buffer, so that a write past it is caught.
    std::vector<uint8_t> buffer(room);
    // Each frame's sound is read before PlenkAdvanceFrame moves on, and a frame without sound
    // still adds its count to perFrame, which keeps the indices equal to frame numbers.
    const uint32_t got = PlenkReadSoundTrack(bit, p, buffer.data(), room);
    pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + got);
    if (perFrame != nullptr) perFrame->push_back(got);
    PlenkAdvanceFrame(p);
  }
  PlenkClose(p);
  return pcm;
}

}  // namespace plenktest
