// AVI output as it lies on disk, read with a RIFF parser of the tests' own:
// the stream headers and formats, interleaved frame and sound chunks,
// palette changes, the index; and the sound amounts a tool is asked for.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "media/output/ogfile.h"
#include "media/output/ogfile_compress_test_seams.h"
#include "tests/media/output/ogfile_fixtures.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/riff_test_reader.h"
#include "tests/support/scoped_seam.h"

namespace {

using namespace ogfile_test;
using riff_test::Chunk;

// Each test writes an AVI into a scratch folder, and those about layout parse it back from disk.
// The chooser seam answers with StoreFrames, so frames are stored uncompressed unless a test lays
// its own seam over this one for the length of its body.
class OGFileAvi : public ::testing::Test {
 protected:
  void SetUp() override { Messages().clear(); }
  ScratchFolder scratch_;
  ScopedSeam<OGFileChooseRoutine> chooser_{OGFileSetChooserForTest, &StoreFrames};
};

// Bottom-up rows padded to 4 bytes, as the frame chunks hold them.
std::vector<uint8_t> Rows8(const Frame8& f) {
  // 13 pixels take a row of 16 bytes. The spare bytes stay zero, so the comparison also requires
  // the writer to pad with zeros.
  const uint32_t row = (f.width + 3) & ~3u;
  std::vector<uint8_t> out(size_t(row) * f.height, 0);
  for (uint32_t y = 0; y < f.height; ++y)
    for (uint32_t x = 0; x < f.width; ++x) out[size_t(f.height - 1 - y) * row + x] = f.Index(x, y);
  return out;
}
std::vector<uint8_t> Rows24(const Frame32& f) {
  // 13 pixels take 39 bytes, rounded up to 40. Each 0x00RRGGBB pixel goes out low byte first,
  // which gives the DIB order blue, green, red.
  const uint32_t row = (f.width * 3 + 3) & ~3u;
  std::vector<uint8_t> out(size_t(row) * f.height, 0);
  for (uint32_t y = 0; y < f.height; ++y)
    for (uint32_t x = 0; x < f.width; ++x) {
      const uint32_t v = f.At(x, y);
      uint8_t* p = &out[size_t(f.height - 1 - y) * row + 3 * x];
      p[0] = uint8_t(v);
      p[1] = uint8_t(v >> 8);
      p[2] = uint8_t(v >> 16);
    }
  return out;
}
std::vector<uint8_t> Table(const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> table;
  // Each RGB triple is reversed and a zero added, as a DIB colour table wants it. The input must
  // hold all 768 bytes.
  for (uint32_t i = 0; i < 256; ++i) table.insert(table.end(), {rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i], 0});
  return table;
}

// Every index entry names the chunk at its offset from the 'movi' code.
void ExpectIndexMatches(const Chunk& riff) {
  const Chunk* movi = riff.Find("movi");
  const Chunk* idx1 = riff.Find("idx1");
  ASSERT_TRUE(movi && idx1);
  // An index entry is 16 bytes: tag, flags, offset, size. There must be one for each chunk, in
  // chunk order, for the loop to pair them by position.
  ASSERT_EQ(idx1->data.size(), 16 * movi->children.size());
  // Eight bytes, "LIST" and the size, stand before the 'movi' code. The first chunk follows the
  // code directly, so its index offset is 4.
  const size_t moviCode = movi->offset + 8;
  for (size_t i = 0; i < movi->children.size(); ++i) {
    const Chunk& c = movi->children[i];
    SCOPED_TRACE("entry " + std::to_string(i) + " " + c.tag);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&idx1->data[16 * i]), 4), c.tag);
    // A palette change is marked as taking no time (0x100), and every other chunk as a key frame
    // (0x10). That does not fit delta frames, so the compressor test checks its flags itself.
    EXPECT_EQ(idx1->U32(16 * i + 4), c.tag == "00pc" ? 0x100u : 0x10u);
    EXPECT_EQ(idx1->U32(16 * i + 8), c.offset - moviCode);
    EXPECT_EQ(idx1->U32(16 * i + 12), c.data.size());
  }
}

TEST_F(OGFileAvi, EightBitFramesWithPaletteChangesAndSound) {
  const std::string name = scratch_.Path("clip.avi");
  // Planned for 40 frames, so the sound budget does not end the sound.
  OGFileHandle* h =
      OGFileCreate(nullptr, name.c_str(), 40, 15, 1, 13, 7, 16, &Record, OGFileFlags::Overwrite, 3);
  ASSERT_NE(h, nullptr);
  std::vector<Frame8> frames;
  std::vector<uint8_t> sound;
  for (uint32_t f = 0; f < 4; ++f) {
    Frame8 frame = MakeFrame8(13, 7, 16, 0);
    for (size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = uint8_t(frame.pixels[i] + f);
    // Frame 2 changes entries 10 to 20, frame 3 entry 255 alone.
    if (f >= 2)
      for (uint32_t i = 30; i < 63; ++i) frame.palette[i] = uint8_t(frame.palette[i] ^ 0x5A);
    // The frame was made afresh and had entries 10 to 20 altered again just above. Against frame 2
    // only this blue byte differs, so a change of entry 255 alone is due.
    if (f == 3) frame.palette[767] ^= 1;
    frames.push_back(frame);
    OGFilePut(h, frame.pixels.data(), frame.palette.data());
    const uint32_t due = OGFilePutSoundAmount(h, 22050, 16, 2);
    std::vector<uint8_t> pcm(due);
    // The pattern starts from the amount of sound given so far, so blocks that were swapped or
    // dropped would show when the track is joined again.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(sound.size() + i * 3);
    EXPECT_EQ(OGFilePutSound(h, pcm.data(), due), int32_t(due));
    sound.insert(sound.end(), pcm.begin(), pcm.end());
  }
  EXPECT_EQ(h->error, 0u);
  const uint64_t bytes = OGFileClose(h);
  const std::vector<uint8_t> file = ReadWholeFile(name);
  EXPECT_EQ(bytes, file.size());
  EXPECT_TRUE(Messages().empty());

  const Chunk riff = riff_test::ParseRiff(file);
  ASSERT_EQ(riff.listType, "AVI ");
  const Chunk* hdrl = riff.Find("hdrl");
  ASSERT_NE(hdrl, nullptr);
  const Chunk* avih = hdrl->Find("avih");
  ASSERT_NE(avih, nullptr);
  EXPECT_EQ(avih->U32(0), 66666u);         // microseconds a frame
  EXPECT_EQ(avih->U32(12), 0x110u);        // index, interleaved
  EXPECT_EQ(avih->U32(16), 4u);            // frames
  EXPECT_EQ(avih->U32(24), 2u);            // streams
  EXPECT_EQ(avih->U32(32), 13u);
  EXPECT_EQ(avih->U32(36), 7u);

  const std::vector<const Chunk*> streams = hdrl->All("strl");
  ASSERT_EQ(streams.size(), 2u);
  const Chunk* vh = streams[0]->Find("strh");
  const Chunk* vf = streams[0]->Find("strf");
  ASSERT_TRUE(vh && vf);
  EXPECT_EQ(std::string(vh->data.begin(), vh->data.begin() + 8), "vidsDIB ");
  EXPECT_EQ(vh->U32(8), 0x10000u);  // palette changes
  EXPECT_EQ(vh->U32(20), 1u);       // scale
  EXPECT_EQ(vh->U32(24), 15u);      // rate
  EXPECT_EQ(vh->U32(32), 4u);       // length
  ASSERT_EQ(vf->data.size(), 40u + 1024u);
  EXPECT_EQ(vf->U32(4), 13u);
  EXPECT_EQ(vf->U32(8), 7u);
  EXPECT_EQ(vf->U16(14), 8u);
  EXPECT_EQ(vf->U32(20), 16u * 7u);  // image size
  EXPECT_EQ(vf->U32(32), 256u);
  // The stream format carries the first frame's palette; later palettes travel as 00pc chunks
  // among the frames.
  EXPECT_EQ(std::vector<uint8_t>(vf->data.begin() + 40, vf->data.end()), Table(frames[0].palette));

  const Chunk* sh = streams[1]->Find("strh");
  const Chunk* sf = streams[1]->Find("strf");
  ASSERT_TRUE(sh && sf);
  EXPECT_EQ(std::string(sh->data.begin(), sh->data.begin() + 4), "auds");
  // 22050 * 3 / 4 is 16537 in whole samples, rounded up to a multiple of 4.
  EXPECT_EQ(sh->U32(16), 16540u);           // initial frames: three quarters of a second
  EXPECT_EQ(sh->U32(20), 4u);               // scale: the block
  EXPECT_EQ(sh->U32(24), 88200u);           // rate: bytes a second
  EXPECT_EQ(sh->U32(32), sound.size() / 4);  // length in samples
  EXPECT_EQ(sh->U32(44), 4u);               // sample size
  const std::vector<uint8_t> format = {1, 0, 2, 0, 0x22, 0x56, 0, 0, 0x88, 0x58, 1, 0, 4, 0, 16, 0, 0, 0};
  EXPECT_EQ(sf->data, format);

  const Chunk* movi = riff.Find("movi");
  ASSERT_NE(movi, nullptr);
  std::vector<std::string> tags;
  for (const Chunk& c : movi->children) tags.push_back(c.tag);
  // A palette change stands before the frame that needs it. Frame 1 has the same palette as frame
  // 0, so no change precedes it. The checks below rely on this order when they take children 4 and
  // 7 as the two changes.
  const std::vector<std::string> expected = {"00db", "01wb", "00db", "01wb", "00pc", "00db",
                                             "01wb", "00pc", "00db", "01wb"};
  ASSERT_EQ(tags, expected);
  const std::vector<uint8_t> firstChange = movi->children[4].data;
  // Four bytes of head, then four for each of the 11 entries. The entries are red, green, blue, 0,
  // the other way round from the table in the stream format.
  ASSERT_EQ(firstChange.size(), 4u + 4u * 11u);
  EXPECT_EQ(firstChange[0], 10);  // first entry
  EXPECT_EQ(firstChange[1], 11);  // entries
  for (uint32_t i = 0; i < 11; ++i) {
    const uint8_t* e = &firstChange[4 + 4 * i];
    const uint8_t* rgb = &frames[2].palette[3 * (10 + i)];
    EXPECT_TRUE(e[0] == rgb[0] && e[1] == rgb[1] && e[2] == rgb[2] && e[3] == 0) << i;
  }
  const std::vector<uint8_t> secondChange = movi->children[7].data;
  ASSERT_EQ(secondChange.size(), 8u);
  EXPECT_EQ(secondChange[0], 255);
  EXPECT_EQ(secondChange[1], 1);
  // Byte 6 is the blue of the single entry: four head bytes, then red and green. Its source is
  // palette byte 3 * 255 + 2 = 767.
  EXPECT_EQ(secondChange[6], frames[3].palette[767]);

  std::vector<uint8_t> soundBack;
  uint32_t frame = 0;
  for (const Chunk& c : movi->children) {
    if (c.tag == "00db") {
      EXPECT_EQ(c.data, Rows8(frames[frame])) << "frame " << frame;
      ++frame;
    }
    if (c.tag == "01wb") soundBack.insert(soundBack.end(), c.data.begin(), c.data.end());
  }
  // The sound is compared as one joined track, so the order and content of the bytes count here,
  // not where the chunks are cut.
  EXPECT_EQ(soundBack, sound);
  ExpectIndexMatches(riff);
}

TEST_F(OGFileAvi, TrueColourFramesBecomeBottomUpRows) {
  const std::string name = scratch_.Path("clip.avi");
  OGFileHandle* h =
      OGFileCreate(nullptr, name.c_str(), 3, 30000, 1001, 13, 7, 15, &Record, OGFileFlags::Overwrite, 0);
  ASSERT_NE(h, nullptr);
  std::vector<Frame32> frames;
  for (uint32_t f = 0; f < 3; ++f) {
    frames.push_back(MakeFrame32(13, 7, 15, f));
    OGFilePut(h, frames.back().pixels.data(), nullptr);
  }
  EXPECT_GT(OGFileClose(h), 0u);
  const Chunk riff = riff_test::ParseRiff(ReadWholeFile(name));
  ASSERT_EQ(riff.listType, "AVI ");
  const Chunk* hdrl = riff.Find("hdrl");
  ASSERT_NE(hdrl, nullptr);
  // 1001 / 30000 of a second is 33366.67 microseconds, with the fraction dropped.
  EXPECT_EQ(hdrl->Find("avih")->U32(0), 33366u);
  EXPECT_EQ(hdrl->Find("avih")->U32(24), 1u);
  const Chunk* strl = hdrl->Find("strl");
  ASSERT_NE(strl, nullptr);
  EXPECT_EQ(strl->Find("strh")->U32(8), 0u);  // no palette changes
  EXPECT_EQ(strl->Find("strh")->U32(20), 1001u);
  EXPECT_EQ(strl->Find("strh")->U32(24), 30000u);
  EXPECT_EQ(strl->Find("strf")->data.size(), 40u);
  EXPECT_EQ(strl->Find("strf")->U16(14), 24u);
  const Chunk* movi = riff.Find("movi");
  ASSERT_NE(movi, nullptr);
  ASSERT_EQ(movi->children.size(), 3u);
  for (uint32_t f = 0; f < 3; ++f) {
    EXPECT_EQ(movi->children[f].tag, "00db");
    EXPECT_EQ(movi->children[f].data, Rows24(frames[f])) << f;
  }
  ExpectIndexMatches(riff);
}

// ---------------------------------------------------------------- compressors

// A compressor that keeps every other byte, reports every second frame as
// a delta frame, and faults on the frames it is told to.
struct HalvingCoder final : OGFileVideoCoder {
  std::vector<uint8_t> format;
  uint32_t frames = 0;
  std::set<uint32_t> crashAt;
  const std::vector<uint8_t>& Format() const override { return format; }
  uint32_t Handler() const override { return 0x66726168; }  // "harf"
  OGFileCodeResult Compress(const uint8_t* header, const uint8_t* pixels, std::vector<uint8_t>* out,
                            bool* key) override {
    // Counted before the crash check, so a frame that faults takes a number too. The same number
    // decides the key flag: 0 and 2 are key frames, 1 is a delta frame.
    const uint32_t frame = frames++;
    if (crashAt.count(frame)) return OGFileCodeResult::Crashed;
    // The header holds the image size from byte 20, low byte first. Three of its four bytes are
    // enough here: an 8 by 4 frame has 96 bytes, of which 48 are kept.
    const uint32_t bytes = uint32_t(header[20]) | uint32_t(header[21]) << 8 | uint32_t(header[22]) << 16;
    out->clear();
    for (uint32_t i = 0; i < bytes; i += 2) out->push_back(pixels[i]);
    *key = frame % 2 == 0;
    return OGFileCodeResult::Done;
  }
};
// Carries a test's wishes to ChooseHalving, which copies them into the coder it makes. It must
// therefore be set before the output is created, and cleared afterwards because it outlives the
// test.
std::set<uint32_t> gCrashAt;
OGFileChoice ChooseHalving(void*, const uint8_t* format, uint32_t formatBytes, uint32_t, uint32_t, const char*,
                           OGFileVideoCoder** coder) {
  auto* made = new HalvingCoder;
  // The format is copied, not pointed to, because the coder outlives this call. The coder leaves
  // through *coder and is not deleted here.
  made->format.assign(format, format + formatBytes);
  made->format.push_back(0xC0);  // codec data behind the header
  made->crashAt = gCrashAt;
  *coder = made;
  return OGFileChoice::Compressed;
}

TEST_F(OGFileAvi, CompressedFramesKeepTheirCoderAndKeyFlags) {
  const ScopedSeam chooser(OGFileSetChooserForTest, &ChooseHalving);
  gCrashAt.clear();
  const std::string name = scratch_.Path("packed.avi");
  OGFileHandle* h = OGFileCreate(nullptr, name.c_str(), 3, 15, 1, 8, 4, 8, &Record, OGFileFlags::Overwrite, 0);
  ASSERT_NE(h, nullptr);
  std::vector<Frame32> frames;
  for (uint32_t f = 0; f < 3; ++f) {
    frames.push_back(MakeFrame32(8, 4, 8, f));
    OGFilePut(h, frames.back().pixels.data(), nullptr);
  }
  EXPECT_EQ(h->error, 0u);
  EXPECT_GT(OGFileClose(h), 0u);
  const Chunk riff = riff_test::ParseRiff(ReadWholeFile(name));
  const Chunk* strl = riff.Find("hdrl") ? riff.Find("hdrl")->Find("strl") : nullptr;
  ASSERT_NE(strl, nullptr);
  EXPECT_EQ(std::string(strl->Find("strh")->data.begin() + 4, strl->Find("strh")->data.begin() + 8), "harf");
  ASSERT_EQ(strl->Find("strf")->data.size(), 41u);
  EXPECT_EQ(strl->Find("strf")->data[40], 0xC0);
  const Chunk* movi = riff.Find("movi");
  const Chunk* idx1 = riff.Find("idx1");
  ASSERT_TRUE(movi && idx1);
  ASSERT_EQ(movi->children.size(), 3u);
  for (uint32_t f = 0; f < 3; ++f) {
    EXPECT_EQ(movi->children[f].tag, "00dc");
    // The compressor is handed the same bottom-up rows that would otherwise be stored, so every
    // other byte of Rows24 is the expected chunk. Compressed frames are tagged 00dc instead of
    // 00db.
    const std::vector<uint8_t> rows = Rows24(frames[f]);
    std::vector<uint8_t> halved;
    for (size_t i = 0; i < rows.size(); i += 2) halved.push_back(rows[i]);
    EXPECT_EQ(movi->children[f].data, halved) << f;
    EXPECT_EQ(idx1->U32(16 * f + 4), f % 2 == 0 ? 0x10u : 0u) << f;
  }
}

TEST_F(OGFileAvi, ACompressorCrashSkipsTheFrameAndFailsTheOutput) {
  const ScopedSeam chooser(OGFileSetChooserForTest, &ChooseHalving);
  gCrashAt = {1, 2};
  const std::string name = scratch_.Path("packed.avi");
  // An older file stands under the name. A failed output must leave it untouched even though
  // Overwrite is given, which the comparison after the close checks.
  WriteWholeFile(name, std::vector<uint8_t>(10, 1));
  OGFileHandle* h = OGFileCreate(nullptr, name.c_str(), 3, 15, 1, 8, 4, 8, &Record, OGFileFlags::Overwrite, 0);
  ASSERT_NE(h, nullptr);
  for (uint32_t f = 0; f < 3; ++f) {
    const Frame32 frame = MakeFrame32(8, 4, 8, f);
    OGFilePut(h, frame.pixels.data(), nullptr);
  }
  EXPECT_EQ(h->error, 1u);
  // Frame 0 alone got through, as skipped frames are not counted. Since the error stays set, the
  // close then returns 0 instead of a size.
  EXPECT_EQ(h->framesWritten, 1u);
  EXPECT_EQ(OGFileClose(h), 0u);
  EXPECT_EQ(ReadWholeFile(name), std::vector<uint8_t>(10, 1));
  // The warning once in the process (an earlier test may have had it),
  // the progress line every time.
  std::vector<std::string> errors;
  for (const Message& m : Messages()) {
    if (m.kind == 4) {
      EXPECT_EQ(m.text.rfind("Windows crashed while compressing this frame of the AVI file.", 0), 0u);
    }
    if (m.kind == 0) errors.push_back(m.text);
  }
  // One line for each of the two faulting frames. With the warning at most once, there can be no
  // more than three messages.
  EXPECT_EQ(errors, std::vector<std::string>(2, "Error writing frame..."));
  EXPECT_LE(Messages().size(), 3u);
  gCrashAt.clear();
}

// ---------------------------------------------------------------- sound

// Asks and submits per frame; returns the answers.
std::vector<uint32_t> Amounts(OGFileHandle* h, uint32_t frames, uint32_t rate, uint32_t bits, uint32_t channels) {
  std::vector<uint32_t> answers;
  std::vector<uint8_t> pcm;
  for (uint32_t f = 0; f < frames; ++f) {
    const Frame32 frame = MakeFrame32(4, 4, 4, f);
    OGFilePut(h, frame.pixels.data(), nullptr);
    // The question comes after the frame is put, and the full amount is handed over before the
    // next frame.
    const uint32_t due = OGFilePutSoundAmount(h, rate, bits, channels);
    pcm.assign(due, uint8_t(f));
    OGFilePutSound(h, pcm.data(), due);
    answers.push_back(due);
  }
  return answers;
}

TEST_F(OGFileAvi, SoundAmountsLeadByThreeQuartersOfASecondWithinTheBudget) {
  // 22050 Hz, 16 bits, stereo at 15 frames a second for 15 frames: the
  // pre-roll first, then a fifteenth of a second a frame, until the
  // second's 88200 bytes are given.
  OGFileHandle* h = OGFileCreate(nullptr, scratch_.Path("a.avi").c_str(), 15, 15, 1, 4, 4, 4, &Record,
                                 OGFileFlags::Overwrite, 0);
  ASSERT_NE(h, nullptr);
  const std::vector<uint32_t> answers = Amounts(h, 7, 22050, 16, 2);
  // 66160 is 16540 samples of 4 bytes, and a frame's share is 88200 / 15 = 5880. After three
  // shares 83800 bytes are given, so the next answer is cut to the 4400 left, and then nothing is
  // due.
  const std::vector<uint32_t> expected = {66160, 5880, 5880, 5880, 4400, 0, 0};
  EXPECT_EQ(answers, expected);
  EXPECT_EQ(h->soundBudget, 88200u);
  EXPECT_EQ(h->preRoll, 66160u);
  EXPECT_GT(OGFileClose(h), 0u);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(OGFileAvi, SoundAmountsStayExactPastThirtyTwoBits) {
  // 44100 Hz stereo 16-bit at 30000/1001: bytes a second x 1001 passes
  // 2^32 after 25 frames. What was asked for after k frames must stay the
  // pre-roll plus k frames' share, to the sample.
  const uint32_t frames = 60;
  OGFileHandle* h = OGFileCreate(nullptr, scratch_.Path("a.avi").c_str(), frames, 30000, 1001, 4, 4, 4, &Record,
                                 OGFileFlags::Overwrite, 0);
  ASSERT_NE(h, nullptr);
  const std::vector<uint32_t> answers = Amounts(h, frames + 2, 44100, 16, 2);
  // 33075 samples are rounded up to 33076, which makes 132304 bytes. The budget is the sound of 60
  // frames cut to whole samples: 353152.8 becomes 353152.
  const uint64_t preRoll = ((44100 * 3 / 4 + 3) & ~3ull) * 4;
  const uint64_t budget = 176400ull * 1001 * frames / 30000 / 4 * 4;
  uint64_t total = 0;
  for (uint32_t k = 0; k < answers.size(); ++k) {
    total += answers[k];
    // Running totals are compared, so rounding must not add up over the frames. For k = 1 the sum
    // is 5885 + 132304 = 138189, cut to 138188. The budget is reached at k = 38, after which each
    // answer must be 0.
    uint64_t due = (176400ull * 1001 * k / 30000 + preRoll) / 4 * 4;
    if (due > budget) due = budget;
    ASSERT_EQ(total, due) << "after " << k << " submissions";
  }
  EXPECT_EQ(total, budget);
  EXPECT_GT(OGFileClose(h), 0u);
}

TEST_F(OGFileAvi, SoundThatCannotBeDescribedIsRefusedOnce) {
  OGFileHandle* h = OGFileCreate(nullptr, scratch_.Path("a.avi").c_str(), 5, 15, 1, 4, 4, 4, &Record,
                                 OGFileFlags::Overwrite, 0);
  ASSERT_NE(h, nullptr);
  const uint8_t pcm[16] = {};
  EXPECT_EQ(OGFilePutSoundAmount(h, 22050, 16, 0), 0u);
  // The refusal sticks: this format is valid, yet the answer stays 0 after the request with zero
  // channels, and no second message comes.
  EXPECT_EQ(OGFilePutSoundAmount(h, 22050, 16, 2), 0u);
  EXPECT_EQ(OGFilePutSound(h, pcm, sizeof pcm), 0);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].text, "Error creating the output sound track.");
  EXPECT_EQ(Messages()[0].kind, 2);
  // Losing the sound does not fail the output: the close still returns a size, even with no frame
  // put.
  EXPECT_GT(OGFileClose(h), 0u);
}

}  // namespace
