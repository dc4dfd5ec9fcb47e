// The Plenker reader's sound: tracks of writer-made files decode to their
// PCM whatever their coding; which chunk a track bit word picks; chunks
// without sound; the destination's capacity; the delta decoder's ring and
// cut-short bits.
#include <algorithm>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plenker/plenk_format.h"
#include "plenker/plenk_reader.h"
#include "plenker/plenk_sound.h"
#include "tests/support/encoder/sound_fixtures.h"
#include "tests/support/media/plenker_sound_fixtures.h"
#include "tests/support/plenker/plenker_test_writer.h"

using plenktest::BuildFile;
using plenktest::Compress;
using plenktest::CompressOptions;
using plenktest::CompressRun;
using plenktest::RawChunk;
using plenktest::ReadSoundTrack;
using plenktest::SoundFormat;
using plenktest::SoundTrackFile;
using plenktest::TestFile;
using plenktest::TestSound;
using plenktest::TrackFlagsFor;
using PlenkFrame = plenktest::TestFrame;

namespace {

// The bit for track k is bit 13 + k, so tracks 0, 1 and 6 have bits 13, 14 and 19, and the low 13
// bits name no track.
constexpr uint32_t kTrack0 = 1u << 13, kTrack1 = 1u << 14, kTrack6 = 1u << 19;


// Feeds the PCM as one piece of its full length with default options and keeps the first chunk. If
// compression gives no chunk the result is empty. The chunk begins with an 8-byte header, which
// the tests that call the decoder directly have to skip.
std::vector<uint8_t> DeltaChunk(const std::vector<uint8_t>& pcm, SoundFormat f) {
  const CompressRun run = Compress(pcm, f, {}, {uint32_t(pcm.size())});
  return run.chunks.empty() ? std::vector<uint8_t>{} : run.chunks[0];
}

// A tone as PCM bytes, and its one-chunk compression at an audio level.
CompressRun CompressTone(const std::vector<int16_t>& tone, SoundFormat f, uint32_t level, std::vector<uint8_t>* pcm) {
  // The samples are copied byte for byte, two bytes each, and the caller gets these bytes back to
  // compare lengths with the decoded sound.
  pcm->resize(tone.size() * 2);
  std::memcpy(pcm->data(), tone.data(), pcm->size());
  CompressOptions options;
  options.level = level;
  return Compress(*pcm, f, options, {uint32_t(pcm->size())});
}

// Keeps the built file image next to the reader opened on it. The destructor body closes the
// reader before the members are destroyed, so the image is still there during PlenkClose.
struct OpenFile {
  std::vector<uint8_t> bytes;
  Plenk* p = nullptr;
  explicit OpenFile(const TestFile& file) : bytes(BuildFile(file).bytes) {
    p = PlenkOpenMemory(bytes.data(), bytes.size(), 0, 0);
  }
  ~OpenFile() { PlenkClose(p); }
  // The result is cut to the count the reader returned, so comparing it with expected PCM checks
  // the returned length as well as the bytes.
  std::vector<uint8_t> Read(uint32_t bits, uint32_t capacity) {
    std::vector<uint8_t> buffer(capacity);
    const uint32_t got = PlenkReadSoundTrack(bits, p, buffer.data(), capacity);
    buffer.resize(got);
    return buffer;
  }
};

}  // namespace

// Uses two tracks of different format and coding, so that a wrong pick shows in both length and
// content: 300 one-byte sample frames give 300 bytes, 200 four-byte ones give 800. The second
// frame has a chunk for track 1 only.
TEST(PlenkerSound, TrackBitsPickTheLowestTrackThatHasAChunk) {
  const SoundFormat f8{11025, 8, 1};
  const std::vector<uint8_t> pcm0 = TestSound(f8, 300, 1);
  const std::vector<uint8_t> pcm1 = TestSound({22050, 16, 2}, 200, 2);
  TestFile file;
  file.width = file.height = 4;
  file.trackFlags[0] = TrackFlagsFor(f8, 4, true);
  file.trackFlags[1] = TrackFlagsFor({22050, 16, 2}, 4, false);
  PlenkFrame both;
  both.audioChunks[0] = RawChunk(pcm0);
  both.audioChunks[1] = DeltaChunk(pcm1, {22050, 16, 2});
  PlenkFrame onlySecond;
  onlySecond.audioChunks[1] = both.audioChunks[1];
  file.frames = {both, onlySecond};
  OpenFile open(file);
  ASSERT_NE(open.p, nullptr);

  EXPECT_EQ(open.Read(kTrack0, 4096), pcm0);
  EXPECT_EQ(open.Read(kTrack0 | kTrack1, 4096), pcm0);
  EXPECT_EQ(open.Read(kTrack1, 4096), pcm1);
  // Bits outside the track range, here bit 31 and the low twelve, must not change the pick.
  EXPECT_EQ(open.Read(kTrack1 | 0x80000000u | 0xFFFu, 4096), pcm1);
  EXPECT_TRUE(open.Read(kTrack6, 4096).empty());
  // 0x1FFF sets every bit below track 0's bit 13.
  EXPECT_TRUE(open.Read(0x1FFF, 4096).empty()) << "no track bit";
  EXPECT_EQ(PlenkSoundTrackBytes(kTrack0, open.p), 300u);
  EXPECT_EQ(PlenkSoundTrackBytes(kTrack1, open.p), 800u);
  std::vector<uint8_t> buffer(16);
  EXPECT_EQ(PlenkReadSoundTrack(kTrack0, nullptr, buffer.data(), 16), 0u);

  PlenkAdvanceFrame(open.p);
  EXPECT_TRUE(open.Read(kTrack0, 4096).empty()) << "the frame's type byte lacks the track's bit";
  EXPECT_EQ(PlenkSoundTrackBytes(kTrack0, open.p), 0u);
  // The pick depends on the tracks the file has, not on the chunks of the current frame: with both
  // bits set the reader stays with track 0 and does not fall through to track 1's chunk.
  EXPECT_EQ(open.Read(kTrack0 | kTrack1, 4096), std::vector<uint8_t>()) << "track 0 is picked, and has none";
  EXPECT_EQ(open.Read(kTrack1, 4096), pcm1);
}

// Covers unpacked lengths of 0 and 0xFFFFFFFF, each with and without the kPlenkTrackVexoSplit
// flag. The reported track size must be 0 as well, so a caller sizing its buffer from it agrees
// with the read.
TEST(PlenkerSound, ChunksWithoutSoundGiveNothingAndReadNoBits) {
  for (uint32_t unpacked : {0u, 0xFFFFFFFFu}) {
    for (uint32_t vexoBit : {0u, kPlenkTrackVexoSplit}) {
      // The first four bytes are the chunk's own length, 16, low byte first and counting
      // themselves. The unpacked length follows in the same byte order, and the last 8 bytes are
      // the coded bits.
      std::vector<uint8_t> chunk = {16, 0, 0, 0};
      for (int k = 0; k < 4; ++k) chunk.push_back(uint8_t(unpacked >> (8 * k)));
      chunk.resize(16, 0xFF);  // bits that would decode to something
      TestFile file;
      file.width = file.height = 4;
      file.trackFlags[0] = TrackFlagsFor({22050, 16, 2}, 4, false) | vexoBit;
      PlenkFrame frame;
      frame.audioChunks[0] = chunk;
      file.frames = {frame};
      OpenFile open(file);
      ASSERT_NE(open.p, nullptr);
      EXPECT_TRUE(open.Read(kTrack0, 4096).empty()) << unpacked << " " << vexoBit;
      EXPECT_EQ(PlenkSoundTrackBytes(kTrack0, open.p), 0u);
    }
  }
}

TEST(PlenkerSound, CapacityCutsAtWholeFrames) {
  const SoundFormat f{22050, 16, 2};
  const std::vector<uint8_t> pcm = TestSound(f, 1000);
  struct Case {
    const char* what;
    uint32_t flags;
    std::vector<uint8_t> chunk;
  };
  const Case cases[] = {
      {"raw", TrackFlagsFor(f, 4, true), RawChunk(pcm)},
      {"delta-coded", TrackFlagsFor(f, 4, false), DeltaChunk(pcm, f)},
  };
  for (const Case& c : cases) {
    TestFile file;
    file.width = file.height = 4;
    file.trackFlags[0] = c.flags;
    PlenkFrame frame;
    frame.audioChunks[0] = c.chunk;
    file.frames = {frame};
    OpenFile open(file);
    ASSERT_NE(open.p, nullptr);
    // Every read starts again at the same chunk, since only PlenkAdvanceFrame moves on. A sample
    // frame is 4 bytes, so capacities 1 and 3 give nothing, 1001 gives 1000, 3998 gives 3996, and
    // 5000 gives the whole 4000.
    for (uint32_t capacity : {1u, 3u, 4u, 1001u, 3998u, 4000u, 5000u}) {
      const std::vector<uint8_t> got = open.Read(kTrack0, capacity);
      const size_t expected = std::min<size_t>(capacity - capacity % 4, pcm.size());
      ASSERT_EQ(got.size(), expected) << c.what << " capacity " << capacity;
      EXPECT_TRUE(std::equal(got.begin(), got.end(), pcm.begin())) << c.what << " capacity " << capacity;
    }
  }
}

// A destination of a delta-coded chunk's unpacked length takes all of it
// in every format; one byte less loses only the last sample frame.
TEST(PlenkerSound, DeltaChunksFillADestinationOfTheirUnpackedLength) {
  const SoundFormat formats[] = {{11025, 8, 1}, {11025, 8, 2}, {22050, 16, 1}, {22050, 16, 2}};
  for (const SoundFormat& f : formats) {
    for (uint32_t frames : {1u, 3u, 251u, 501u, 1003u}) {
      const std::vector<uint8_t> pcm = TestSound(f, frames);
      SCOPED_TRACE(std::to_string(f.bits) + "-bit, " + std::to_string(f.channels) + " channels, " +
                   std::to_string(pcm.size()) + " bytes");
      TestFile file;
      file.width = file.height = 4;
      file.trackFlags[0] = TrackFlagsFor(f, 4, false);
      PlenkFrame frame;
      frame.audioChunks[0] = DeltaChunk(pcm, f);
      file.frames = {frame};
      OpenFile open(file);
      ASSERT_NE(open.p, nullptr);
      const uint32_t unpacked = uint32_t(pcm.size());
      EXPECT_EQ(open.Read(kTrack0, unpacked), pcm);
      // For 251 frames of 16-bit stereo the chunk unpacks to 1004 bytes; a capacity of 1003 leaves
      // room for 250 frames, or 1000 bytes. With a single frame the short read is empty.
      const std::vector<uint8_t> short1 = open.Read(kTrack0, unpacked - 1);
      EXPECT_EQ(short1.size(), unpacked - f.FrameBytes());
      EXPECT_TRUE(std::equal(short1.begin(), short1.end(), pcm.begin()));
    }
  }
}

TEST(PlenkerSound, VexoChunksStopAtTheLastAudioFrameThatFits) {
  const SoundFormat f{22050, 16, 2};
  const std::vector<int16_t> tone = TonePcm(f.rate, f.channels, 8000);
  std::vector<uint8_t> pcm;
  const CompressRun run = CompressTone(tone, f, 104, &pcm);
  ASSERT_EQ(run.chunks.size(), 1u);
  const std::vector<uint8_t> image = SoundTrackFile(TrackFlagsFor(f, 104, false), run.chunks);
  // 4096 - 256 = 3840 bytes of output for each audio frame.
  const uint32_t perAudioFrame = 1024 * 4 - 1024 * 4 / 16;
  std::vector<uint32_t> perFrame;
  const std::vector<uint8_t> whole = ReadSoundTrack(image, &perFrame);
  ASSERT_EQ(perFrame.size(), 1u);
  // Output comes in whole audio frames, so it may run past the end of the source PCM but must not
  // fall short of it.
  EXPECT_GE(whole.size(), pcm.size());
  EXPECT_EQ(whole.size() % perAudioFrame, 0u);
  // The capacities 3836, 3840 and 11620 must give 0, 3840 and 11520 bytes. The last case needs a
  // tone that decodes to at least three audio frames.
  for (uint32_t capacity : {perAudioFrame - 4, perAudioFrame, 3 * perAudioFrame + 100}) {
    perFrame.clear();
    const std::vector<uint8_t> cut = ReadSoundTrack(image, &perFrame, capacity);
    ASSERT_EQ(cut.size(), capacity / perAudioFrame * perAudioFrame) << capacity;
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin())) << capacity;
  }
}

TEST(PlenkerSound, VexoChunkOffItsWordBoundaryDecodesTheSame) {
  const SoundFormat f{22050, 16, 1};
  const std::vector<int16_t> tone = TonePcm(f.rate, f.channels, 3000);
  std::vector<uint8_t> pcm;
  const CompressRun run = CompressTone(tone, f, 204, &pcm);
  ASSERT_EQ(run.chunks.size(), 1u);
  TestFile file;
  file.width = file.height = 4;
  file.trackFlags[0] = TrackFlagsFor({8000, 8, 1}, 4, true);
  file.trackFlags[1] = TrackFlagsFor(f, 204, false);
  PlenkFrame frame;
  // The length 5 counts its own four bytes, which leaves one byte of sound, 0x80.
  frame.audioChunks[0] = {5, 0, 0, 0, 0x80};  // a raw chunk of length 5 shifts the next one
  frame.audioChunks[1] = run.chunks[0];
  file.frames = {frame};
  OpenFile open(file);
  ASSERT_NE(open.p, nullptr);
  // The capacity is the reader's own figure, so this also checks that it is large enough for
  // everything the chunk decodes to.
  const std::vector<uint8_t> shifted = open.Read(kTrack1, PlenkSoundTrackBytes(kTrack1, open.p));
  EXPECT_EQ(shifted, ReadSoundTrack(SoundTrackFile(file.trackFlags[1], run.chunks)));
  std::vector<int16_t> got(shifted.size() / 2);
  std::memcpy(got.data(), shifted.data(), got.size() * 2);
  ASSERT_GE(got.size(), tone.size());
  // This coding is lossy, so the tone is compared by signal-to-noise ratio and not for equality.
  // The subtraction is unsigned: a tone of fewer than 2048 samples would wrap it.
  EXPECT_GT(PcmSnrDb(tone, got, 1024, tone.size() - 2048), 15.0);
  EXPECT_EQ(open.Read(kTrack0, 16), std::vector<uint8_t>{0x80});
}

TEST(PlenkerSound, DeltaDecoderWrapsAtTheRingEnd) {
  const SoundFormat f{8000, 16, 2};
  const std::vector<uint8_t> pcm = TestSound(f, 50);
  const std::vector<uint8_t> chunk = DeltaChunk(pcm, f);
  uint32_t work[kPlenkSoundWorkBytes / 4];
  // A ring of 7 bytes: sample frames straddle its end.
  std::vector<uint8_t> ring(7, 0);
  // Asks for 6 of the 50 sample frames, so the decoder must stop at the count while coded bits
  // remain.
  const uint32_t count = 6 * 4;
  // Skips the 8-byte chunk header. Writing starts at offset 3, so the first frame fills ring[3] to
  // ring[6] and the next begins at ring[0].
  const uint32_t got = PlenkUnpackAudio(chunk.data() + 8, uint32_t(chunk.size() - 8), count, work, ring.data(),
                                        ring.data() + ring.size(), ring.data() + 3);
  ASSERT_EQ(got, count);
  // Written bytes k go to (3 + k) % 7: the last seven of the 24 are left.
  for (uint32_t k = count - 7; k < count; ++k) EXPECT_EQ(ring[(3 + k) % 7], pcm[k]) << k;
}

TEST(PlenkerSound, DeltaBitsCutShortStopTheDecoder) {
  const SoundFormat f{22050, 8, 2};
  const std::vector<uint8_t> pcm = TestSound(f, 2000);
  const std::vector<uint8_t> chunk = DeltaChunk(pcm, f);
  uint32_t work[kPlenkSoundWorkBytes / 4];
  std::vector<uint8_t> out(pcm.size());
  for (size_t keep : {size_t(0), size_t(1), size_t(40), (chunk.size() - 8) / 2, (chunk.size() - 8) * 3 / 4}) {
    // The kept bits get a vector of their own, so the bytes after the cut are not there to be
    // decoded by mistake.
    const std::vector<uint8_t> bits(chunk.begin() + 8, chunk.begin() + 8 + long(keep));
    const uint32_t got = PlenkUnpackAudio(bits.data(), uint32_t(bits.size()), uint32_t(pcm.size()), work, out.data(),
                                          out.data() + out.size(), out.data());
    // A cut must shorten the output, leave it at a whole 2-byte sample frame, and keep what was
    // written before the cut correct.
    EXPECT_LT(got, pcm.size()) << keep;
    EXPECT_EQ(got % 2, 0u) << keep;
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + got, pcm.begin())) << keep;
  }
}
