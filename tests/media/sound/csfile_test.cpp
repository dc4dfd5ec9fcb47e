// The sound compressor: its chunks, read back through the Plenker reader's
// sound decoder, give the input exactly at the lossless levels and within
// the level's threshold at the lossy ones, for every format and level row;
// the chunk layout of the examples (flag bits, raw chunks, one-frame
// chunks); whole-frame puts, lead-in, total, loop and repeat; Vexo-coded
// chunks and the end of the input.
#include "include/zelutil/csfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_encoder.h"
#include "media/sound/csfile_input.h"
#include "media/sound/plenker_sound_chunk.h"
#include "media/sound/sfile.h"
#include "media/sound/sfile_test_seams.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/encoder/sound_fixtures.h"
#include "tests/support/little_endian_bytes.h"
#include "tests/support/media/plenker_sound_fixtures.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/wave_test_file.h"

using namespace plenktest;

namespace {

// FlagBitsOfEachFormat pairs its expected values with these entries by index, so the order
// matters. Both rates divide evenly by 25, giving 441 and 882 sample frames per video frame.
const SoundFormat kFormats[] = {{11025, 8, 1}, {22050, 8, 2}, {11025, 16, 1}, {22050, 16, 2}};

std::string Describe(SoundFormat f) {
  return std::to_string(f.rate) + " Hz " + std::to_string(f.bits) + "-bit " + (f.channels == 2 ? "stereo" : "mono");
}

// The index counts single samples across the channels, not sample frames. Eight-bit samples are
// unsigned bytes, returned as they are; 16-bit ones are little-endian and signed, so the bytes
// 0x00 0x80 give -32768.
int32_t SampleAt(const std::vector<uint8_t>& pcm, uint32_t bits, size_t index) {
  if (bits == 8) return pcm[index];
  return int16_t(uint16_t(pcm[2 * index] | pcm[2 * index + 1] << 8));
}

// One put per 25 fps frame.
std::vector<uint32_t> FramePuts(SoundFormat f, uint32_t count) {
  // The division comes first, so a put is a whole number of sample frames at any rate. At 22050
  // Hz, 16-bit stereo, that is 882 * 4 = 3528 bytes.
  return std::vector<uint32_t>(count, f.rate / 25 * f.FrameBytes());
}

using le_bytes::Get32;

}  // namespace

TEST(CSFileRoundTrip, EveryFormatAndLevelRowDecodesWithinItsThreshold) {
  for (const SoundFormat& f : kFormats) {
    // Six full video frames and 17 sample frames more. Eight puts are asked for, so the seventh
    // comes up short and the eighth finds no input, which gives the seven chunks checked below.
    const std::vector<uint8_t> pcm = TestSound(f, f.rate / 25 * 6 + 17);
    for (int32_t row = 0; row < 10; ++row) {
      // Levels across the row, so that the threshold is interpolated too.
      const int32_t level = row * 10 + (row * 7) % 10;
      SCOPED_TRACE(Describe(f) + ", level " + std::to_string(level));
      CompressOptions options;
      options.level = level;
      const CompressRun run = Compress(pcm, f, options, FramePuts(f, 8));
      ASSERT_TRUE(run.opened);
      // ~0u stands for delta coding. Levels below 100 must not start an audio encoder, or the
      // threshold check below would be measuring another coder.
      ASSERT_EQ(run.encoderFlags, ~0u);
      ASSERT_EQ(run.chunks.size(), 7u);  // the seventh holds the last 17 frames
      EXPECT_EQ(run.totalWritten, run.file.size());
      EXPECT_EQ(run.totalUnpacked, pcm.size());
      const std::vector<uint8_t> decoded = ReadSoundTrack(SoundTrackFile(TrackFlagsFor(f, level, false), run.chunks));
      ASSERT_EQ(decoded.size(), pcm.size());
      const PlenkSoundLossiness loss = PlenkSoundLevel(level, f.bits);
      // Row 0 is the lossless one and is held to byte equality. The other rows go on to the error
      // measurement.
      if (row == 0) {
        EXPECT_EQ(decoded, pcm);
        continue;
      }
      // The largest error of one sample over the whole sound, in sample units of the format. It
      // must stay within the threshold but also be above zero, since a lossy row that came back
      // exact would mean its mask was not applied.
      uint32_t worst = 0;
      for (size_t i = 0; i < pcm.size() / (f.bits / 8); ++i) {
        worst = std::max<uint32_t>(worst, uint32_t(std::abs(SampleAt(decoded, f.bits, i) - SampleAt(pcm, f.bits, i))));
      }
      EXPECT_LE(worst, loss.threshold);
      EXPECT_GT(worst, 0u) << "a lossy row that lost nothing";
    }
  }
}

TEST(CSFileRoundTrip, LosslessAndCoarserRowsShrinkTheSound) {
  const SoundFormat f{22050, 16, 2};
  const std::vector<uint8_t> pcm = TestSound(f, 22050);
  // The first comparison is against the plain PCM, 22050 * 4 = 88200 bytes, so level 0 must
  // already shrink it. After that, a coarser level must beat the one before it on the same input.
  uint64_t previous = pcm.size();
  for (int32_t level : {0, 50, 90}) {
    CompressOptions options;
    options.level = level;
    const CompressRun run = Compress(pcm, f, options, {uint32_t(pcm.size())});
    ASSERT_EQ(run.chunks.size(), 1u);
    EXPECT_LT(run.totalWritten, previous) << "level " << level;
    previous = run.totalWritten;
  }
}

// Small fixtures that show the delta arithmetic: wrap-arounds and carries.
TEST(CSFileRoundTrip, DeltaWrapsAndCarriesComeBackExactly) {
  struct Case {
    const char* what;
    SoundFormat format;
    std::vector<int32_t> samples;
  };
  // In the second case 512 - 257 = 255, or 0x00FF: the high byte's delta is 0, and the step from
  // 0x01 to 0x02 comes from the carry of 0x01 + 0xFF in the low byte. A decoder that adds the
  // bytes separately would give 256 instead.
  const Case cases[] = {
      {"8-bit 0x00 then 0xFF (delta 0xFF)", {8000, 8, 1}, {0x00, 0xFF, 0x00, 0x80}},
      {"16-bit 257 then 512 (the low byte's carry)", {8000, 16, 1}, {257, 512, 257, -32768, 32767}},
      {"16-bit stereo extremes", {8000, 16, 2}, {-32768, 32767, 32767, -32768, 0, 1, -1, 0}},
      {"8-bit stereo, one channel still", {8000, 8, 2}, {0x80, 0x00, 0x80, 0xFF, 0x80, 0x01}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> pcm;
    // Samples are laid out low byte first. The cast to unsigned before the shift keeps the bit
    // pattern of negative values: -32768 becomes 0xFFFF8000 and gives the bytes 0x00 0x80.
    for (int32_t s : c.samples) {
      pcm.push_back(uint8_t(s));
      if (c.format.bits == 16) pcm.push_back(uint8_t(uint32_t(s) >> 8));
    }
    const CompressRun run = Compress(pcm, c.format, {}, {uint32_t(pcm.size())});
    ASSERT_EQ(run.chunks.size(), 1u) << c.what;
    EXPECT_EQ(ReadSoundTrack(SoundTrackFile(TrackFlagsFor(c.format, 4, false), run.chunks)), pcm) << c.what;
  }
}

// Deltas whose counts follow the Fibonacci numbers would get a 31-bit code
// from the Huffman encoder, which refuses to build it: the chunk must
// still come out whole.
TEST(CSFileRoundTrip, BlockThatWouldNeedAnOverlongCodeComesBackExactly) {
  const SoundFormat f{8000, 8, 1};
  // The counts run 1, 1, 2, 3, 5 and so on, and add up to 5702886 for the 32 symbols. With such
  // counts a Huffman tree adds one level per symbol, which makes its longest code 31 bits.
  std::vector<uint32_t> counts = {1, 1};
  while (counts.size() < 32) counts.push_back(counts[counts.size() - 1] + counts[counts.size() - 2]);
  std::vector<uint8_t> pcm = {0x80};
  uint8_t sample = 0x80;
  // Round-robin over the symbols that still have uses, so that samples wander.
  std::vector<uint32_t> left = counts;
  // A pass takes one use from each symbol that has some left, so symbol k drops out after
  // counts[k] passes. The loop ends after a pass that finds nothing to take.
  for (bool any = true; any;) {
    any = false;
    for (uint32_t k = 0; k < left.size(); ++k) {
      if (left[k] == 0) continue;
      --left[k];
      any = true;
      // Symbol k is the delta 5k + 1, from 1 to 156. The 32 deltas are therefore distinct and
      // below 256, and the sum wraps modulo 256 as an 8-bit sample does.
      sample = uint8_t(sample + k * 5 + 1);
      pcm.push_back(sample);
    }
  }
  ASSERT_GT(pcm.size(), 3000000u);
  const CompressRun run = Compress(pcm, f, {}, {uint32_t(pcm.size())});
  ASSERT_EQ(run.chunks.size(), 1u);
  // Coming back exactly is not enough: storing the block uncoded would do that too. The size limit
  // demands that it is still compressed, with shorter codes.
  EXPECT_LT(run.chunks[0].size(), pcm.size() / 2);
  EXPECT_EQ(ReadSoundTrack(SoundTrackFile(TrackFlagsFor(f, 4, false), run.chunks)), pcm);
}

TEST(CSFileLevels, TableValuesOfTheExamples) {
  struct Case {
    int32_t level;
    uint32_t bits;
    uint32_t andValue, threshold;
  };
  // The mask clears low bits and belongs to the row, while the threshold moves within it: 250 and
  // 55 share 0xF8 at 8 bits but have thresholds 6 and 7. Negative levels, however far below zero,
  // give the lossless values, and 104 reads as 4.
  const Case cases[] = {
      {104, 8, 0xFF, 0},       {4, 8, 0xFF, 0},       {55, 16, 0xFF80, 192}, {55, 8, 0xF8, 7},
      {99, 16, 0xF800, 2969},  {99, 8, 0xE0, 31},    {10, 16, 0xFFFC, 4},   {-1, 8, 0xFF, 0},
      {-1, 16, 0xFFFF, 0},     {-250, 16, 0xFFFF, 0}, {250, 8, 0xF8, 6},
  };
  for (const Case& c : cases) {
    const PlenkSoundLossiness loss = PlenkSoundLevel(c.level, c.bits);
    EXPECT_EQ(loss.andValue, c.andValue) << c.level << " " << c.bits;
    EXPECT_EQ(loss.threshold, c.threshold) << c.level << " " << c.bits;
  }
}

TEST(CSFileLevels, CodingChosenByLevelBitsAndRate) {
  struct Case {
    SoundFormat format;
    int32_t level;
    uint32_t encoderFlags;  // ~0: delta coding
  };
  // Levels 104 and 150 ask for separate channels and 204 for no flags. The pair 16000 and 15999 Hz
  // pins the rate limit from both sides, and 99 against 104 does so for the level.
  const Case cases[] = {
      {{22050, 16, 1}, 104, kAudioEncoderSeparate},
      {{22050, 16, 2}, 204, 0},
      {{16000, 16, 2}, 150, kAudioEncoderSeparate},
      {{15999, 16, 2}, 104, ~0u},  // below 16000 Hz: delta coding at any level
      {{44100, 8, 2}, 104, ~0u},   // 8-bit: delta coding
      {{44100, 16, 2}, 99, ~0u},
      {{44100, 16, 2}, -1, ~0u},  // "no audio" from the front end: the first row
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> pcm = TestSound(c.format, 4000);
    CompressOptions options;
    options.level = c.level;
    // The put is 4000 bytes, a whole number of sample frames in each of these formats (2 or 4
    // bytes), so rounding plays no part in whether a chunk is made.
    const CompressRun run = Compress(pcm, c.format, options, {4000});
    ASSERT_TRUE(run.opened);
    EXPECT_EQ(run.encoderFlags, c.encoderFlags) << Describe(c.format) << " level " << c.level;
  }
}

TEST(CSFileChunks, FlagBitsOfEachFormat) {
  // Bit 0 is set in all four formats, bit 1 marks stereo and bit 2 marks 16-bit samples: 16-bit
  // mono is 1 + 4 = 5.
  const uint8_t expected[] = {1, 3, 5, 7};  // 8-bit mono, 8-bit stereo, 16-bit mono, 16-bit stereo
  for (size_t k = 0; k < 4; ++k) {
    const SoundFormat f = kFormats[k];
    const CompressRun run = Compress(TestSound(f, 100), f, {}, {100 * f.FrameBytes()});
    ASSERT_EQ(run.chunks.size(), 1u);
    const std::vector<uint8_t>& chunk = run.chunks[0];
    // A coded chunk starts with two 32-bit numbers, its own size with header and padding, then the
    // PCM bytes it unpacks to. The bit stream begins at byte 8, and the mask drops the bits after
    // the three flags, which belong to the data that follows.
    EXPECT_EQ(Get32(chunk, 0), chunk.size());
    EXPECT_EQ(Get32(chunk, 4), 100 * f.FrameBytes());
    EXPECT_EQ(chunk[8] & 7, expected[k]) << Describe(f);
  }
}

TEST(CSFileChunks, OneSampleFrameHasNoTreesAndItsBytesHighestFirst) {
  const SoundFormat f{22050, 16, 2};
  const std::vector<uint8_t> pcm = {0x34, 0x12, 0xCD, 0xAB};  // left 0x1234, right 0xABCD
  const CompressRun run = Compress(pcm, f, {}, {4});
  ASSERT_EQ(run.chunks.size(), 1u);
  // Bits 1, 1, 1, four absent trees, then 0xAB 0xCD 0x12 0x34 from bit 7 on.
  const uint64_t bits = 0x7ull | uint64_t(0xAB) << 7 | uint64_t(0xCD) << 15 | uint64_t(0x12) << 23 |
                        uint64_t(0x34) << 31;
  // The four values end at bit 38, so 39 bits need five bytes. With the 8-byte header that is 13,
  // padded with zeros to 16, the size in the first field.
  std::vector<uint8_t> expected = {16, 0, 0, 0, 4, 0, 0, 0};
  for (int k = 0; k < 5; ++k) expected.push_back(uint8_t(bits >> (8 * k)));
  expected.resize(16, 0);
  EXPECT_EQ(run.chunks[0], expected);
  EXPECT_EQ(ReadSoundTrack(SoundTrackFile(TrackFlagsFor(f, 4, false), run.chunks)), pcm);
}

TEST(CSFileChunks, RawChunksHoldTheLengthAndThePcm) {
  const SoundFormat f{11025, 8, 1};
  const std::vector<uint8_t> pcm = TestSound(f, 1001);
  CompressOptions options;
  options.rawStore = 1;
  const CompressRun run = Compress(pcm, f, options, {1001});
  ASSERT_EQ(run.chunks.size(), 1u);
  const std::vector<uint8_t>& chunk = run.chunks[0];
  // A raw chunk has just the 4-byte length before the PCM, with no unpacked size. 4 + 1001 = 1005
  // bytes are padded to the next multiple of 4, 1008, which is also the length stored.
  ASSERT_EQ(chunk.size(), 1008u);
  EXPECT_EQ(Get32(chunk, 0), 1008u);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), chunk.begin() + 4));
  EXPECT_EQ(run.lastUnpacked[0], 1001u);
  // The reader gives the chunk's bytes after the length, padding included.
  const std::vector<uint8_t> decoded = ReadSoundTrack(SoundTrackFile(TrackFlagsFor(f, 4, true), run.chunks));
  ASSERT_EQ(decoded.size(), 1004u);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), decoded.begin()));
}

TEST(CSFilePut, WholeSampleFramesOnly) {
  const SoundFormat f{22050, 16, 2};
  const std::vector<uint8_t> pcm = TestSound(f, 2000);
  // A sample frame is 4 bytes, so 1001 is cut to 1000, and 3 holds no whole frame. The input has
  // 8000 bytes, so it is the rounding and not the end of the input that limits these puts. A put
  // of nothing adds no chunk.
  const CompressRun run = Compress(pcm, f, {}, {1000, 1001, 3, 0});
  EXPECT_EQ(run.lastUnpacked, (std::vector<uint32_t>{1000, 1000, 0, 0}));
  EXPECT_EQ(run.lastSize[2], 0u);
  EXPECT_EQ(run.chunks.size(), 2u);
}

TEST(CSFilePut, AtTheEndOfTheInputNothingIsWritten) {
  for (int32_t level : {4, 104}) {
    const SoundFormat f{22050, 16, 2};
    // 11636 bytes: the Vexo coder has read all of it ahead by the third
    // put, yet its last 116 bytes are coded only by the fourth.
    const std::vector<uint8_t> pcm = TestSound(f, 2909);
    CompressOptions options;
    options.level = level;
    // Three puts take 3 * 3528 = 10584 bytes and leave 1052 for the fourth. The fifth and sixth
    // must write nothing under either coding, so that a caller can go on putting after the sound
    // has ended.
    const CompressRun run = Compress(pcm, f, options, FramePuts(f, 6));
    for (size_t k = 0; k < 4; ++k) EXPECT_GT(run.lastSize[k], 0u) << level << " put " << k;
    EXPECT_EQ(run.lastSize[4], 0u) << level;
    EXPECT_EQ(run.lastSize[5], 0u) << level;
    EXPECT_EQ(run.chunks.size(), 4u) << level;
    EXPECT_EQ(run.totalUnpacked, pcm.size()) << level;
    EXPECT_EQ(run.totalWritten, run.file.size()) << level;
  }
}

TEST(CSFileTiming, LeadInComesBeforeTheWholeInput) {
  const SoundFormat f{22050, 8, 1};
  const std::vector<uint8_t> pcm = TestSound(f, 3000);
  CompressOptions options;
  options.leadInMs = 100;
  const CompressRun run = Compress(pcm, f, options, FramePuts(f, 10));
  const std::vector<uint8_t> decoded = ReadSoundTrack(SoundTrackFile(TrackFlagsFor(f, 4, false), run.chunks));
  // 100 ms at 22050 Hz is 2205 one-byte samples. The lead-in is 0x80, which is silence for
  // unsigned 8-bit sound, and it pushes the input back without replacing any of it.
  ASSERT_EQ(decoded.size(), 2205u + pcm.size());
  EXPECT_EQ(std::vector<uint8_t>(decoded.begin(), decoded.begin() + 2205), std::vector<uint8_t>(2205, 0x80));
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), decoded.begin() + 2205));
}

TEST(CSFileTiming, TotalLoopAndRepeat) {
  const SoundFormat f{8000, 8, 1};
  std::vector<uint8_t> pcm(400);
  // Because 7 is odd, the values repeat only after 256 samples, so a loop that restarts at the
  // wrong place shows up as a mismatch. At 8 bytes per millisecond the input lasts 50 ms.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(i * 7 + 1);
  const std::vector<uint8_t> leadIn(80, 0x80);  // 10 ms
  // Joins the parts, then forces the length: a longer result is cut and a shorter one is filled
  // with 8-bit silence. So {pcm} with 800 means 400 bytes of input and 400 of silence, and with
  // 160 just the start of the input.
  auto cat = [](std::initializer_list<std::vector<uint8_t>> parts, size_t cut) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    out.resize(cut, 0x80);
    return out;
  };
  struct Case {
    const char* what;
    CompressOptions options;
    std::vector<uint32_t> puts;
    std::vector<uint8_t> expected;
  };
  CompressOptions padded;  // 100 ms: the input, then silence
  padded.totalMs = 100;
  CompressOptions looped = padded;
  looped.loopInput = 1;
  CompressOptions repeated;  // 10 ms lead-in + 50 ms in all, again and again
  repeated.leadInMs = 10;
  repeated.totalMs = 50;
  repeated.repeat = 1;
  CompressOptions cutShort;  // 20 ms of a longer input
  cutShort.totalMs = 20;
  // The two puts ask for 1000 bytes. A 100 ms total stops them at 800. In the repeated case the 50
  // ms total includes the lead-in, so a round is 80 + 320 bytes, and after two rounds the last 200
  // bytes are a lead-in and 120 bytes of input.
  const Case cases[] = {
      {"silence after the input", padded, {500, 500}, cat({pcm}, 800)},
      {"the input looped", looped, {500, 500}, cat({pcm, pcm, pcm}, 800)},
      {"lead-in and total repeated", repeated, {500, 500},
       cat({leadIn, std::vector<uint8_t>(pcm.begin(), pcm.begin() + 320), leadIn,
            std::vector<uint8_t>(pcm.begin(), pcm.begin() + 320), leadIn, pcm},
           1000)},
      {"the total ends the input", cutShort, {500, 500}, cat({pcm}, 160)},
  };
  for (const Case& c : cases) {
    const CompressRun run = Compress(pcm, f, c.options, c.puts);
    const std::vector<uint8_t> decoded = ReadSoundTrack(SoundTrackFile(TrackFlagsFor(f, 4, false), run.chunks));
    EXPECT_EQ(decoded, c.expected) << c.what;
  }
}

TEST(CSFileVexo, ChunksDecodeToTheirLengthAndTheTone) {
  for (int32_t level : {104, 204}) {
    const SoundFormat f{22050, 16, 2};
    const uint32_t frames = 22050 * 2;
    const std::vector<int16_t> tone = TonePcm(f.rate, f.channels, frames);
    std::vector<uint8_t> pcm(tone.size() * 2);
    std::memcpy(pcm.data(), tone.data(), pcm.size());
    CompressOptions options;
    options.level = level;
    options.followUnpacked = true;
    // The tone lasts 2 s, 176400 bytes, which is exactly 50 puts of 3528. The ten further puts
    // give the coder room to finish its input.
    const CompressRun run = Compress(pcm, f, options, FramePuts(f, 60));
    EXPECT_EQ(run.totalUnpacked, pcm.size()) << level;
    // A chunk holds whole audio frames: the sound runs at most one ahead
    // of the frames, and a frame whose sound is already there gets none.
    uint64_t unpacked = 0;
    for (size_t k = 0; k < 50; ++k) {
      unpacked += run.lastUnpacked[k];
      EXPECT_GE(unpacked, (k + 1) * 3528) << level << " put " << k;
      EXPECT_LT(unpacked, (k + 1) * 3528 + 3840) << level << " put " << k;
    }
    EXPECT_GT(run.chunks.size(), 40u) << level;
    EXPECT_LT(run.chunks.size(), 50u) << level;
    std::vector<uint32_t> perFrame;
    const std::vector<uint8_t> decoded =
        ReadSoundTrack(SoundTrackFile(TrackFlagsFor(f, level, false), run.chunks), &perFrame);
    ASSERT_EQ(perFrame.size(), run.chunks.size());
    // The decoder may give more than the length a chunk states, but by less than 1024 stereo
    // 16-bit sample frames, or 4096 bytes. This is why the decoded sound is later asked to be at
    // least as long as the tone, not equal to it.
    for (size_t k = 0; k < perFrame.size(); ++k) {
      const uint32_t unpacked = Get32(run.chunks[k], 4);
      EXPECT_GE(perFrame[k], unpacked) << level << " chunk " << k;
      EXPECT_LT(perFrame[k], unpacked + 1024 * 2 * 2) << level << " chunk " << k;
    }
    std::vector<int16_t> got(decoded.size() / 2);
    std::memcpy(got.data(), decoded.data(), got.size() * 2);
    ASSERT_GE(got.size(), tone.size());
    // This coding is lossy, so the samples are compared by signal-to-noise ratio, with the ends of
    // the tone left out. A shift in time or swapped content would still fall far below the
    // original and fail.
    EXPECT_GT(PcmSnrDb(tone, got, 4096, tone.size() - 8192), 15.0) << level;
  }
}

namespace {

// The opener is installed as a plain function pointer and can capture nothing, so the request it
// saw and the sound it serves are kept in globals. The input refers to the sound by address, which
// therefore has to outlive the handle.
CSFileInputRequest gRequest;
MemorySound gStandInSound;
// The request is recorded before the name is checked, so a refused open overwrites it too. A rate
// of 0 means no rate was asked for and gives 11025 Hz.
bool StandInOpen(const CSFileInputRequest& request, CSFileInput* input) {
  gRequest = request;
  if (request.name == nullptr || std::string(request.name) != "clip.raw") return false;
  *input = MemoryInput(&gStandInSound, {request.rate == 0 ? 11025 : request.rate, 16, 2});
  return true;
}

}  // namespace

TEST(CSFileOpen, RawFormatAsksForItsRateAndStoresRawChunks) {
  std::optional<ScopedSeam<CSFileSoundInputOpener>> standIn(std::in_place, CSFileSetSoundInputForTest, &StandInOpen);
  gStandInSound.pcm = TestSound({22050, 16, 2}, 500);
  gStandInSound.pos = 0;
  const uint32_t raw = 22050 * 8 + 3;  // 16-bit stereo at 22050 Hz
  // The call also asks for 44100 Hz, 8-bit mono, but the raw format wins: the request carries its
  // rate, 176403 / 8 = 22050, and leaves bits and channels at 0. Level 104 would pick the audio
  // encoder for this sound, yet raw storing means none is created.
  CSFileHandle* h = CSFileOpen("clip.raw", 104, 0, 0, 0, 0, 44100, 8, 1, 0, 0, 0, raw, 64, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(gRequest.rate, 22050u);
  EXPECT_EQ(gRequest.bits, 0u);
  EXPECT_EQ(gRequest.channels, 0u);
  EXPECT_EQ(gRequest.rawFormat, raw);
  EXPECT_EQ(gRequest.skipLow, 64u);
  EXPECT_EQ(gRequest.skipHigh, 0u);
  EXPECT_NE(h->rawStore, 0);
  EXPECT_EQ(h->encoder, nullptr);
  CSFileClose(h);
  EXPECT_EQ(CSFileOpen("missing.wav", 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr), nullptr);
  standIn.reset();
  EXPECT_EQ(CSFileOpen("clip.raw", 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr), nullptr);
}

// Through the framework's sound input: a WAVE file on disk is compressed
// losslessly, in its own format or in the one asked for, and the chunks
// decode to exactly what the sound input gives for the same request.
TEST(CSFileOpen, AWaveFileIsCompressedThroughTheSoundInput) {
  const struct {
    SoundFormat file, asked;  // asked: 0 = as the file
    int32_t start, end;       // milliseconds
  } cases[] = {
      {{22050, 16, 2}, {0, 0, 0}, 0, 0},
      {{11025, 8, 1}, {0, 0, 0}, 0, 0},
      {{11025, 8, 1}, {22050, 16, 2}, 0, 0},
      {{22050, 16, 2}, {11025, 8, 1}, 200, 700},
  };
  ScratchFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.file) + " as " + Describe(c.asked) + " from " + std::to_string(c.start));
    wavetest::Wave w;
    w.rate = c.file.rate;
    w.bits = c.file.bits;
    w.channels = c.file.channels;
    w.samples = TestSound(c.file, c.file.rate);  // 1 s
    const std::string path = folder.Path("in.wav");
    WriteWholeFile(path, wavetest::Make(w));

    // What the sound input itself gives for the request.
    SFileHandle* s = SFileOpen(path.c_str(), c.asked.rate, c.asked.bits, c.asked.channels, c.start, c.end, 0, 0, 0,
                               0, nullptr);
    ASSERT_NE(s, nullptr);
    // The format is copied before the handle is closed, because the puts and the track flags need
    // it later. It can differ from the file's format when another one was asked for.
    const SoundFormat out{s->outRate, s->outBits, s->outChannels};
    std::vector<uint8_t> expect, piece(4096);
    while (const uint32_t n = SFileGet(s, piece.data(), uint32_t(piece.size())))
      expect.insert(expect.end(), piece.begin(), piece.begin() + n);
    SFileClose(s);

    CSFileHandle* h = CSFileOpen(path.c_str(), 0, 0, 0, 0, 0, c.asked.rate, c.asked.bits, c.asked.channels, c.start,
                                 c.end, 0, 0, 0, nullptr);
    ASSERT_NE(h, nullptr);
    // More puts than the input fills: the last ones write nothing.
    const CompressRun run = CompressWith(h, false, FramePuts(out, 30));
    EXPECT_EQ(run.totalUnpacked, expect.size());
    const std::vector<uint8_t> decoded = ReadSoundTrack(SoundTrackFile(TrackFlagsFor(out, 0, false), run.chunks));
    EXPECT_TRUE(decoded == expect);
  }
  EXPECT_EQ(CSFileOpen(folder.Path("missing.wav").c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr), nullptr);
}

TEST(CSFileOpen, RefusesFormatsItCannotCode) {
  MemorySound sound;
  sound.pcm.assign(600, 0);
  // One field is wrong in each entry: rate 0, 24 bits, three channels and no channels. The input
  // itself opens well, so the refusal has to come from the format check.
  const SoundFormat bad[] = {{0, 16, 2}, {22050, 24, 2}, {22050, 16, 3}, {22050, 16, 0}};
  for (const SoundFormat& f : bad) {
    EXPECT_EQ(CSFileOpenInput(MemoryInput(&sound, f), 4, 0, 0, 0, 0, 0), nullptr) << Describe(f);
  }
}

TEST(CSFileCommandline, LevelAndPFlag) {
  // The line is a writable array because the parser removes the switches it has read from the
  // text.
  char line[] = "clip.wav /L55 /P";
  int32_t level = 0, p = 0;
  CSFileCommandline(line, &level, &p, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(level, 55);
  EXPECT_NE(p, 0);
  char plain[] = "clip.wav";
  // The variables still hold 55 and the set flag from the call before, so this shows that missing
  // switches write the defaults, 104 and 0, and do not leave the old values. Null pointers stand
  // for results the caller does not want.
  CSFileCommandline(plain, &level, &p, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(level, 104);
  EXPECT_EQ(p, 0);
  char none[] = "clip.wav /L-1";
  CSFileCommandline(none, &level, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(level, -1);
}

TEST(CSFileCommandline, SoundInputSwitchesReachTheSoundInput) {
  char line[] = "clip.raw /L4 /R22050 /B8 /C1 /S100 /E-50 /T2 /Y3 /D11025 /K44";
  // The 7s are markers: a value the parser failed to write would still be 7. That includes p,
  // which must become 0 because the line has no /P.
  int32_t level = 0, p = 7, start = 7, end = 7;
  uint32_t rate = 7, bits = 7, channels = 7, track = 7, raw = 7, skip = 7;
  CSFileCommandline(line, &level, &p, &rate, &bits, &channels, &start, &end, &track, &raw, &skip);
  EXPECT_EQ(level, 4);
  EXPECT_EQ(p, 0);
  EXPECT_EQ(rate, 22050u);
  EXPECT_EQ(bits, 8u);
  EXPECT_EQ(channels, 1u);
  EXPECT_EQ(start, 100);
  EXPECT_EQ(end, -50);
  EXPECT_EQ(track, 2u);
  // The raw format packs the rate above the three low bits, as in the open test above: 11025 * 8 +
  // 2 = 88202.
  EXPECT_EQ(raw, 11025u * 8 + 2);
  EXPECT_EQ(skip, 44u);
  EXPECT_EQ(std::string(line).find('/'), std::string::npos) << line;
}
