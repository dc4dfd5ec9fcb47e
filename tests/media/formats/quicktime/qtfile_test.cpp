// The QuickTime input over a fake movie layer: the frame-count and rate
// figures, the stepping through a movie's interesting times, goto and the
// sound position arithmetic, the warnings and the start-up states.
#include "media/formats/quicktime/qtfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/vexo_memory.h"
#include "base/vexo_memory_test_seams.h"
#include "media/formats/quicktime/movie_layer.h"
#include "media/formats/quicktime/movie_layer_test_seams.h"
#include "tests/support/scoped_seam.h"

namespace {

// Runs the picture and sound calls of the QuickTime input against a FakeLayer, so the tests choose
// a movie's figures and see what was asked of it. A test sets the fake's public fields first, then
// opens, because the open calls back into the fake for its answers. It then compares the handle's
// fields, the bytes delivered and the fake's record of its calls. Warnings arrive through a plain
// callback and collect in one list shared by the tests. The fixture shuts the system down before
// and after each test, so start-up state and counted memory blocks do not carry over.
struct Message {
  int32_t kind;
  std::string text;
};
// A function-local static, because Record is passed as a bare function pointer and can carry no
// test object. The list outlives each test, so SetUp clears it.
std::vector<Message>& Messages() {
  static std::vector<Message> messages;
  return messages;
}
// Copies the text into a std::string, so a message can still be compared after the caller's buffer
// is gone.
int32_t ZEL_STDCALL Record(const char* text, int32_t kind) {
  Messages().push_back({kind, text});
  return 0;
}

// The fake's world; movies, tracks and exporters are bare addresses.
struct FakeWorld {
  uint8_t* pixels;
  uint32_t pitch;
};
// Valid only for a pointer that came from NewWorld, which hands out the address of a FakeWorld
// under the layer's type.
FakeWorld* AsFake(MovieLayerWorld* w) { return reinterpret_cast<FakeWorld*>(w); }

// A layer that plays a movie described by its fields and records what the
// input asked of it.
class FakeLayer final : public MovieLayer {
 public:
  // What the movie is.
  bool startWorks = true;
  // Any value but 0 makes OpenMovie hand back a null movie along with this error.
  int32_t openError = 0;
  // Ticks per second. The default movie lasts 1200 / 600 = 2 seconds, and its 50 samples make 25
  // frames a second.
  uint32_t timeScale = 600;
  uint64_t duration = 1200;
  uint64_t pictureDuration = 0;  // the picture track's own length; 0: the movie's
  uint32_t sampleCount = 50;
  uint32_t depth = 24;
  bool visual = true, videoMedia = true, audible = false;
  // Left, top, right, bottom: 64 by 48, placed away from the origin so that a move of the box can
  // be seen.
  MovieBounds bounds{10, 20, 74, 68};
  std::vector<int64_t> interesting;  // ascending
  // The marker is -2 because -1 is already a real answer, meaning that no further time exists.
  int64_t firstInterestingOverride = -2;  // -2: from the list
  uint32_t worldPitch = 0;            // 0: the pitch asked
  // Channels, bits and the rate as 16.16 fixed point, with the whole hertz in the upper half.
  MovieSoundFormat sound{2, 16, 8000u << 16};
  uint32_t soundSamples = 16000;
  bool exporterThere = true;
  // Indexed by how many extractions are already in extracts, so a test that clears extracts starts
  // this list again from its first entry.
  std::vector<int32_t> extractErrors;  // per call; missing: 0
  // What was asked.
  int starts = 0, ends = 0, opens = 0, disposes = 0;
  // The time that was set when each Draw came. No pixels are written, so these times are the only
  // trace of a draw.
  std::vector<uint64_t> drawn;
  std::vector<std::pair<uint64_t, uint64_t>> dataSizeAsked, extracts;
  uint32_t outChannels = 0, outBits = 0, outRate = 0;

  bool Start() override {
    ++starts;
    return startWorks;
  }
  void End() override { ++ends; }
  int32_t OpenMovie(const char*, MovieLayerMovie** movie) override {
    ++opens;
    *movie = openError ? nullptr : reinterpret_cast<MovieLayerMovie*>(&movie_);
    return openError;
  }
  void DisposeMovie(MovieLayerMovie*) override { ++disposes; }
  uint32_t TimeScale(MovieLayerMovie*) override { return timeScale; }
  uint64_t Duration(MovieLayerMovie*) override { return duration; }
  MovieBounds DisplayBounds(MovieLayerMovie*) override { return bounds; }
  // The braced list is built from the old bounds before the assignment, so the size is kept: {10,
  // 20, 74, 68} moved to 0, 0 becomes {0, 0, 64, 48}.
  void MoveBoxTo(MovieLayerMovie*, int32_t left, int32_t top) override {
    bounds = {left, top, left + bounds.right - bounds.left, top + bounds.bottom - bounds.top};
  }
  // Packs both arguments into the answer so that one number shows them: time 70 and span 10 give
  // 70010.
  uint32_t DataSize(MovieLayerMovie*, uint64_t time, uint64_t span) override {
    dataSizeAsked.push_back({time, span});
    return uint32_t(time * 1000 + span);
  }
  // Tracks count from 1. There is at most one visual track, and an audible movie has exactly two
  // sound tracks, so asking for a third gives null.
  MovieLayerTrack* TrackByRole(MovieLayerMovie*, MovieTrackRole role, uint32_t n) override {
    if (role == MovieTrackRole::Visual) return visual && n == 1 ? Video() : nullptr;
    return audible && n >= 1 && n <= 2 ? Sound(n) : nullptr;
  }
  // Answers separately from TrackByRole: with videoMedia off the movie still has a visual track
  // but none of the video media type, which is how the tests reach the frame counts taken from
  // time.
  MovieLayerTrack* TrackByMediaType(MovieLayerMovie*, uint32_t type, bool, uint32_t n) override {
    return type == kMovieMediaVideo && videoMedia && n == 1 ? Video() : nullptr;
  }
  uint32_t SampleCount(MovieLayerTrack* t) override { return t == Video() ? sampleCount : soundSamples; }
  uint64_t TrackDuration(MovieLayerMovie*, MovieLayerTrack* t) override {
    return t == Video() ? (pictureDuration ? pictureDuration : duration) : duration;
  }
  uint32_t ImageDepth(MovieLayerTrack*) override { return depth; }
  bool SoundFormat(MovieLayerTrack* t, MovieSoundFormat* f) override {
    if (t == Video()) return false;
    *f = sound;
    return true;
  }
  // Strictly later than from, so asking again with the last answer moves forward and time 0 is
  // never found in the list. The first match is the nearest one only because the list is
  // ascending.
  int64_t NextInterestingTime(MovieLayerMovie*, int64_t from) override {
    // Replaces only the answer for time 0; later questions still go to the list.
    if (from == 0 && firstInterestingOverride != -2) return firstInterestingOverride;
    for (int64_t t : interesting)
      if (t > from) return t;
    return -1;
  }
  void SetTime(MovieLayerMovie*, uint64_t t) override { time_ = t; }
  // Keeps the caller's pixel pointer without owning it. There is a single world_, so a second call
  // overwrites the first world.
  MovieLayerWorld* NewWorld(uint8_t* pixels, uint32_t, uint32_t, uint32_t pitch) override {
    world_ = {pixels, worldPitch ? worldPitch : pitch};
    return reinterpret_cast<MovieLayerWorld*>(&world_);
  }
  uint8_t* WorldPixels(MovieLayerWorld* w) override { return AsFake(w)->pixels; }
  uint32_t WorldPitch(MovieLayerWorld* w) override { return AsFake(w)->pitch; }
  void DisposeWorld(MovieLayerWorld*) override { world_ = {}; }
  void AttachMovie(MovieLayerMovie*, MovieLayerWorld*) override {}
  void Draw(MovieLayerMovie*) override { drawn.push_back(time_); }
  MovieLayerExporter* OpenSoundExporter() override {
    return exporterThere ? reinterpret_cast<MovieLayerExporter*>(&exporter_) : nullptr;
  }
  void CloseSoundExporter(MovieLayerExporter*) override {}
  void SetSoundOutput(MovieLayerExporter*, uint32_t c, uint32_t b, uint32_t r) override {
    outChannels = c, outBits = b, outRate = r;
  }
  // The PCM of a stretch: each byte is the low byte of its sample frame's
  // number, so a test sees which frames came.
  int32_t ExtractSound(MovieLayerExporter*, MovieLayerMovie*, MovieLayerTrack*, uint64_t from, uint64_t span,
                       uint8_t* buffer, uint32_t capacity, MovieSoundStretch* out) override {
    // Taken before the push, so the first call reads entry 0 of extractErrors. Failing calls are
    // recorded too.
    const size_t call = extracts.size();
    extracts.push_back({from, span});
    // A failure returns before buffer and out are touched.
    if (call < extractErrors.size() && extractErrors[call]) return extractErrors[call];
    const uint32_t rate = sound.rate16 >> 16, frameBytes = sound.channels * sound.bits / 8;
    // Both ends are worked out from absolute time, not from a rounded length, so neighbouring
    // stretches meet without a gap or a repeat. At 1000 Hz and 100 ticks a second, from 200 over
    // 200 covers frames 2000 up to 4000.
    const uint64_t first = from * rate / timeScale, last = (from + span) * rate / timeScale;
    // Whole frames only, so a capacity that is no multiple of the frame size leaves its last bytes
    // unwritten.
    const uint32_t frames = uint32_t(std::min<uint64_t>(last - first, capacity / frameBytes));
    for (uint32_t f = 0; f < frames; ++f) std::memset(buffer + size_t(f) * frameBytes, uint8_t(first + f), frameBytes);
    *out = {frames * frameBytes, frames, span};
    return 0;
  }

 private:
  // Element 0 stands for the picture track and elements 1 and 2 for the sound tracks. The fake
  // only compares these addresses and keeps nothing in them.
  MovieLayerTrack* Video() { return reinterpret_cast<MovieLayerTrack*>(&tracks_[0]); }
  MovieLayerTrack* Sound(uint32_t n) { return reinterpret_cast<MovieLayerTrack*>(&tracks_[n]); }
  int movie_ = 0;
  FakeWorld world_{};
  int tracks_[3] = {};
  int exporter_ = 0;
  uint64_t time_ = 0;
};

class QTFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A system left running or failed by earlier code would spoil the start counts, so each test
    // begins from NotStarted.
    ZELQTShutdown();
    Messages().clear();
    // Read after the shutdown, so that blocks held by an earlier run do not enter the baseline.
    live_ = MemGetStats().liveBlocks;
  }
  void TearDown() override {
    // Has to come before the comparison, since whatever the running system holds would otherwise
    // count as kept. The fake is still alive here because members are destroyed after TearDown.
    ZELQTShutdown();
    EXPECT_EQ(MemGetStats().liveBlocks, live_) << "an open or close kept memory";
  }
  QTFileHandle* Open(uint32_t rateNum = 0, uint32_t rateDen = 0) {
    return QTFileOpen("clip.mov", rateNum, rateDen, &Record);
  }
  FakeLayer layer_;
  // Declared after layer_ and therefore destroyed before it, while the fake still exists.
  const ScopedSeam<MovieLayer*> layerInUse_{MovieLayerSetForTest, &layer_};
  uint64_t live_ = 0;
};

TEST_F(QTFileTest, FrameCountAndRateFollowTheMovie) {
  struct Case {
    const char* label;
    bool videoMedia;
    int64_t firstInteresting;  // -2: the list's
    uint32_t sampleCount, timeScale;
    uint64_t duration;
    uint32_t defaultNum, defaultDen;
    uint32_t frames, rateNum, rateDen;
  };
  // The reported rate is frames x time scale / duration in lowest terms, even when the count came
  // from a default rate. NTSC: 300 x 2997 / 30030 reduces by 30 to 29970/1001. Fractional default:
  // ten seconds at 30000/1001 is 299.7, cut to 299 frames, so the rate becomes 299/10. A next time
  // of 1 gives the same count in spite of the default of 25.
  const Case cases[] = {
      {"picture track: its samples", true, -2, 50, 600, 1200, 0, 0, 50, 25, 1},
      {"NTSC samples", true, -2, 300, 2997, 30030, 0, 0, 300, 29970, 1001},
      // Without a picture track of its own the frames come from the time.
      {"no pictures, no times: default rate", false, -1, 1, 600, 1200, 25, 1, 50, 25, 1},
      {"no pictures, default 0/1: 15 a second", false, -1, 1, 600, 1200, 0, 1, 30, 15, 1},
      {"no pictures, default 25/0: 15 a second", false, -1, 1, 600, 1200, 25, 0, 30, 15, 1},
      {"no pictures, fractional default", false, -1, 1, 1000, 10000, 30000, 1001, 299, 299, 10},
      {"no pictures, time 1 next: 29.97", false, 1, 1, 600, 6000, 25, 1, 299, 299, 10},
      {"no pictures, other next time: the samples", false, 40, 7, 600, 1200, 25, 1, 7, 7, 2},
  };
  for (const Case& c : cases) {
    layer_.videoMedia = c.videoMedia;
    layer_.firstInterestingOverride = c.firstInteresting;
    layer_.sampleCount = c.sampleCount;
    layer_.timeScale = c.timeScale;
    layer_.duration = c.duration;
    QTFileHandle* qt = Open(c.defaultNum, c.defaultDen);
    ASSERT_NE(qt, nullptr) << c.label;
    EXPECT_EQ(qt->frameCount, c.frames) << c.label;
    EXPECT_EQ(qt->rateNum, c.rateNum) << c.label;
    EXPECT_EQ(qt->rateDen, c.rateDen) << c.label;
    QTFileClose(qt);
  }
}

// A sound track longer than the pictures does not stretch them: the rate
// and the frames' times follow the picture track's own length.
TEST_F(QTFileTest, PicturesKeepTheirOwnLengthBesideLongerSound) {
  layer_.audible = true;
  layer_.timeScale = 600;
  layer_.duration = 600;        // a second of sound
  // 120 / 600 is a fifth of a second, so three samples make 15 a second and a frame lasts 40
  // ticks. Taken over the movie's 600 ticks they would make 3 a second.
  layer_.pictureDuration = 120;  // three pictures at 15 a second
  layer_.sampleCount = 3;
  layer_.interesting = {40, 80};
  QTFileHandle* qt = Open();
  ASSERT_NE(qt, nullptr);
  EXPECT_EQ(qt->frameCount, 3u);
  EXPECT_EQ(qt->rateNum, 15u);
  EXPECT_EQ(qt->rateDen, 1u);
  // One picture for each get. With frames stretched to 200 ticks the second get would run through
  // 40 and 80 at once.
  const std::vector<std::vector<uint64_t>> draws = {{0}, {40}, {80}};
  for (size_t k = 0; k < draws.size(); ++k) {
    layer_.drawn.clear();
    QTFileGet(qt);
    EXPECT_EQ(layer_.drawn, draws[k]) << "frame " << k;
  }
  QTFileClose(qt);
}

TEST_F(QTFileTest, OpenFillsTheFiguresAndTheBuffer) {
  layer_.depth = 32;
  layer_.audible = true;
  QTFileHandle* qt = Open();
  ASSERT_NE(qt, nullptr);
  EXPECT_EQ(qt->width, 64u);
  EXPECT_EQ(qt->height, 48u);
  // 64 pixels of 4 bytes; the fake's world keeps the pitch it was asked for while worldPitch is 0.
  EXPECT_EQ(qt->pitch, 256u);
  EXPECT_EQ(qt->bitsPerPixel, 32u);
  EXPECT_EQ(qt->hasAlpha, 1u);
  EXPECT_EQ(qt->hasSound, 1u);
  EXPECT_EQ(layer_.bounds.left, 0);  // the box moved to the origin
  EXPECT_EQ(layer_.bounds.top, 0);
  ASSERT_NE(qt->pixels, nullptr);
  QTFileClose(qt);
  EXPECT_EQ(layer_.disposes, 1);

  // A world with padded rows: its own pitch, even past 14 bits of bytes.
  layer_.worldPitch = 20000;
  // Depth 32 was reported as having alpha above; 24 is the case without it.
  layer_.depth = 24;
  layer_.audible = false;
  qt = Open();
  ASSERT_NE(qt, nullptr);
  EXPECT_EQ(qt->pitch, 20000u);
  EXPECT_EQ(qt->hasAlpha, 0u);
  EXPECT_EQ(qt->hasSound, 0u);
  QTFileClose(qt);
}

// Movies that would divide by zero or give no picture are refused at open,
// and everything the open made is given back.
TEST_F(QTFileTest, MoviesWithoutTimeOrPicturesAreRefused) {
  struct Case {
    const char* label;
    // A bare function pointer, which the lambdas below can become because they capture nothing.
    void (*change)(FakeLayer&);
  };
  const Case cases[] = {
      {"duration 0", [](FakeLayer& l) { l.duration = 0; }},
      {"picture track without samples", [](FakeLayer& l) { l.sampleCount = 0; }},
      {"time scale 0", [](FakeLayer& l) { l.timeScale = 0; }},
      {"no visual track", [](FakeLayer& l) { l.visual = false; }},
      {"empty display", [](FakeLayer& l) { l.bounds = {5, 5, 5, 40}; }},
      {"display past the largest side", [](FakeLayer& l) { l.bounds = {0, 0, 8193, 10}; }},
      {"no pictures and a duration shorter than a frame",
       [](FakeLayer& l) {
         // It takes all three changes to get here: without pictures or times the count comes from
         // the default rate, and 10 ticks of 600 at 25 a second is about 0.42 of a frame, so 0.
         l.videoMedia = false;
         l.firstInterestingOverride = -1;
         l.duration = 10;
       }},
  };
  for (const Case& c : cases) {
    // A new fake for every case, so one change never mixes with the next. It is declared before
    // the seam object that points at it and so outlives it.
    FakeLayer fresh;
    c.change(fresh);
    const ScopedSeam freshLayer(MovieLayerSetForTest, &fresh);
    EXPECT_EQ(QTFileOpen("clip.mov", 25, 1, &Record), nullptr) << c.label;
    EXPECT_EQ(fresh.opens, fresh.disposes) << c.label;
  }
}

// Each get draws the movie at the pictures up to its frame's time: a
// frame between two pictures shows the earlier one again.
TEST_F(QTFileTest, GetStepsThroughThePicturesUpToItsTime) {
  // One second in 10 samples, so a frame lasts 10 ticks. The pictures are spaced unevenly on
  // purpose, to have frames that fall between two of them.
  layer_.duration = 100;
  layer_.sampleCount = 10;
  layer_.timeScale = 100;
  layer_.interesting = {10, 50, 60, 70};  // a picture starts at 0 too
  QTFileHandle* qt = Open();
  ASSERT_NE(qt, nullptr);
  // target time of frame k is 10 k.
  const std::vector<std::vector<uint64_t>> draws = {
      {0}, {10}, {10}, {10}, {10}, {50}, {60}, {70}, {70}, {70}, {70}};
  // Eleven gets on a ten-frame movie: the last one, with target time 100, still succeeds and shows
  // the picture at 70 again. Frames 1 to 4 have targets 10 to 40 and all show the picture at 10.
  for (size_t k = 0; k < draws.size(); ++k) {
    layer_.drawn.clear();
    EXPECT_EQ(QTFileGet(qt), 0);
    EXPECT_EQ(layer_.drawn, draws[k]) << "frame " << k;
    EXPECT_EQ(qt->nextFrame, k + 1);
  }
  // The frame's bytes: the data from the current time over one frame.
  EXPECT_EQ(layer_.dataSizeAsked.back(), std::make_pair(uint64_t(70), uint64_t(10)));
  EXPECT_EQ(qt->frameBytes, 70010u);

  // Goto starts again from time 0 and steps through every picture before
  // the target.
  QTFileGoto(qt, 7);
  EXPECT_EQ(qt->nextFrame, 7u);
  EXPECT_EQ(qt->currentTime, 0u);
  layer_.drawn.clear();
  QTFileGet(qt);
  // Time 0 is only the starting point here and is not drawn; the steps run from the next picture
  // to the target of 70.
  EXPECT_EQ(layer_.drawn, (std::vector<uint64_t>{10, 50, 60, 70}));
  QTFileGoto(qt, 0);
  layer_.drawn.clear();
  QTFileGet(qt);
  EXPECT_EQ(layer_.drawn, std::vector<uint64_t>{0});
  QTFileClose(qt);
}

TEST_F(QTFileTest, BadNamesAreReportedOnlyByThePictureOpen) {
  layer_.openError = kMovieErrorBadName;
  EXPECT_EQ(Open(), nullptr);
  // An ASSERT, since the lines below index the list and must not run when it is empty.
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].kind, 4);
  EXPECT_EQ(Messages()[0].text,
            "QuickTime couldn't open this file, probably because it was a\nlong filename or used unusual "
            "characters.\n\nYou might have to rename or move this file if you want QT\nto read it.\n\nYes, this "
            "is ridiculous.");
  // Without a callback nothing is said; other errors say nothing either.
  EXPECT_EQ(QTFileOpen("clip.mov", 0, 0, nullptr), nullptr);
  // The sound open is given the callback and meets the same error, yet stays silent.
  EXPECT_EQ(QTSFileOpen("clip.mov", 0, &Record), nullptr);
  layer_.openError = kMovieErrorNotMovie;
  EXPECT_EQ(Open(), nullptr);
  // Still the one message from the first open, so none of the three opens after it added any.
  EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(QTFileTest, SoundWarningsComeOnlyWithACallback) {
  layer_.audible = true;
  layer_.exporterThere = false;
  EXPECT_EQ(QTSFileOpen("clip.mov", 0, nullptr), nullptr);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(QTSFileOpen("clip.mov", 0, &Record), nullptr);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].kind, 4);
  EXPECT_EQ(Messages()[0].text,
            "QuickTime was not installed with authoring support!\n\nThis means you can't export the audio in your "
            "movies.\n\nPlease redownload and reinstall QuickTime and choose\nthe Full installation (or the Custom "
            "installation with\nauthoring support).");

  layer_.exporterThere = true;
  // The sound open extracts its first stretch itself, so an error on the first extraction makes
  // the open fail.
  layer_.extractErrors = {-2010};
  Messages().clear();
  EXPECT_EQ(QTSFileOpen("clip.mov", 0, &Record), nullptr);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].kind, 4);
  // Searching backwards from position 0 can only match at the start, so this tests the beginning
  // of the text, with the error number written into it.
  EXPECT_EQ(Messages()[0].text.rfind("QuickTime was not able to decompress the audio track (error -2010)!\n\n", 0),
            0u);
  EXPECT_NE(Messages()[0].text.find("(sometimes uninstalling first helps)."), std::string::npos);
  // The refused sound opens had already opened the movie, and each must give it back.
  EXPECT_EQ(layer_.opens, layer_.disposes);
}

TEST_F(QTFileTest, SoundOpenTakesTheTrackFormatAndCounts) {
  layer_.audible = true;
  QTSFileHandle* qts = QTSFileOpen("clip.mov", 0, &Record);
  ASSERT_NE(qts, nullptr);
  EXPECT_EQ(qts->channels, 2u);
  EXPECT_EQ(qts->bits, 16u);
  EXPECT_EQ(qts->sampleRate, 8000u);
  EXPECT_EQ(qts->frameBytes, 4u);
  EXPECT_EQ(qts->totalBytes, 16000u * 4);
  EXPECT_EQ(qts->videoLength, 50u);
  // Room for two seconds: 2 x 8000 frames of 4 bytes, or 64000.
  EXPECT_EQ(qts->soundBufferBytes, 2u * 8000 * 4);
  EXPECT_EQ(layer_.outChannels, 2u);
  EXPECT_EQ(layer_.outBits, 16u);
  EXPECT_EQ(layer_.outRate, 8000u);
  // The first stretch: two seconds from 0, at most the movie.
  EXPECT_EQ(layer_.extracts.at(0), std::make_pair(uint64_t(0), uint64_t(1200)));
  // The open has already fetched all 1200 ticks. What remains is movie time not yet extracted, not
  // sound not yet delivered.
  EXPECT_EQ(qts->remaining, 0u);
  QTSFileClose(qts);

  // Track 2 is the second sound track; a third there isn't.
  qts = QTSFileOpen("clip.mov", 2, &Record);
  EXPECT_NE(qts, nullptr);
  QTSFileClose(qts);
  EXPECT_EQ(QTSFileOpen("clip.mov", 3, &Record), nullptr);
  // Sound the sound input can't take.
  layer_.sound.bits = 24;
  EXPECT_EQ(QTSFileOpen("clip.mov", 0, &Record), nullptr);
  layer_.sound = {0, 16, 8000u << 16};
  EXPECT_EQ(QTSFileOpen("clip.mov", 0, &Record), nullptr);
  // Half a hertz in 16.16 form, whose whole part is 0.
  layer_.sound = {1, 16, 0x8000};  // below 1 Hz
  EXPECT_EQ(QTSFileOpen("clip.mov", 0, &Record), nullptr);
}

TEST_F(QTFileTest, SoundGetDeliversStretchAfterStretch) {
  layer_.audible = true;
  layer_.sound = {1, 8, 1000u << 16};
  layer_.timeScale = 100;
  layer_.duration = 500;  // five seconds, 5000 frames
  QTSFileHandle* qts = QTSFileOpen("clip.mov", 0, &Record);
  ASSERT_NE(qts, nullptr);
  std::vector<uint8_t> all;
  // 700 does not divide a stretch of 2000 bytes, so the third read takes bytes 1400 to 2099 and
  // crosses into the next stretch. The eighth gives the last 100, and the one after it gives 0 and
  // ends the loop.
  std::vector<uint8_t> part(700);
  for (uint32_t got; (got = QTSFileGet(qts, part.data(), 700)) > 0;) all.insert(all.end(), part.begin(), part.begin() + got);
  ASSERT_EQ(all.size(), 5000u);
  // Each byte names its frame, so a gap or a repeat where stretches meet, at 2000 or 4000, would
  // show at once.
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], uint8_t(i)) << i;
  // Stretches of two seconds, the last one what remained.
  EXPECT_EQ(layer_.extracts, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 200}, {200, 200}, {400, 100}}));
  EXPECT_EQ(qts->remaining, 0u);
  QTSFileClose(qts);
}

TEST_F(QTFileTest, SoundGotoAndRemainingCount) {
  layer_.audible = true;
  layer_.timeScale = 600;
  layer_.duration = 6000;
  QTSFileHandle* qts = QTSFileOpen("clip.mov", 0, &Record);
  ASSERT_NE(qts, nullptr);
  struct Case {
    uint32_t ms;
    uint64_t position, remaining, remainder;
  };
  const Case cases[] = {
      {0, 0, 6000, 0},
      {1234, 740, 5260, 400},   // 1234 x 600 = 740400
      {10000, 6000, 0, 0},
      {20001, 12000, 0, 600},   // past the end: nothing remains
  };
  for (const Case& c : cases) {
    // The answer packs a division of ms x time scale by 1000: the quotient in the low 32 bits, the
    // remainder in the high 32. For 1234 ms that is 740 and 400.
    const uint64_t answer = QTSFileGoto(qts, c.ms);
    EXPECT_EQ(qts->position, c.position) << c.ms;
    EXPECT_EQ(qts->remaining, c.remaining) << c.ms;
    EXPECT_EQ(qts->pendingBytes, 0u) << c.ms;
    EXPECT_EQ(answer & 0xFFFFFFFFu, c.position) << c.ms;
    EXPECT_EQ(answer >> 32, c.remainder) << c.ms;
  }
  uint8_t b[64];
  // The last case left the position at 12000, beyond the 6000 ticks of the movie.
  EXPECT_EQ(QTSFileGet(qts, b, sizeof b), 0u);  // at the end
  QTSFileGoto(qts, 1000);
  layer_.extracts.clear();
  EXPECT_EQ(QTSFileGet(qts, b, 8), 8u);
  EXPECT_EQ(layer_.extracts.at(0), std::make_pair(uint64_t(600), uint64_t(1200)));
  // 8000 mod 256 is 64. Sound left over from the stretch fetched at open would begin with frame 0
  // instead.
  EXPECT_EQ(b[0], uint8_t(8000));  // frame 8000 is one second in
  QTSFileClose(qts);
}

// A failed extraction with nothing delivered gives silence, never more
// than was asked for.
TEST_F(QTFileTest, FailedExtractionGivesSilenceWithinTheRequest) {
  struct Case {
    uint32_t bits;
    uint32_t asked;
    // The smaller of the request and 16 bytes.
    uint32_t expected;
    // Silence is 0 in signed 16-bit sound but the midpoint 0x80 in unsigned 8-bit sound.
    uint8_t value;
  };
  const Case cases[] = {{16, 100, 16, 0}, {16, 6, 6, 0}, {8, 100, 16, 0x80}, {8, 3, 3, 0x80}};
  for (const Case& c : cases) {
    layer_.audible = true;
    layer_.sound = {1, c.bits, 8000u << 16};
    layer_.duration = 6000;
    layer_.extracts.clear();
    // The first entry lets the extraction made by the open succeed; the failures are for the get.
    // It relies on extracts having been cleared just before.
    layer_.extractErrors = {0, -50, -50};
    QTSFileHandle* qts = QTSFileOpen("clip.mov", 0, &Record);
    ASSERT_NE(qts, nullptr);
    QTSFileGoto(qts, 0);  // drops the first stretch
    // A filler that is neither form of silence, so the byte just after the expected ones shows
    // whether too much was written.
    std::vector<uint8_t> b(200, 0x55);
    EXPECT_EQ(QTSFileGet(qts, b.data(), c.asked), c.expected) << c.bits << " " << c.asked;
    for (uint32_t i = 0; i < c.expected; ++i) EXPECT_EQ(b[i], c.value);
    EXPECT_EQ(b[c.expected], 0x55) << "written past the silence";
    QTSFileClose(qts);
  }
  // With something delivered first, the failure ends the read there.
  layer_.sound = {1, 8, 8000u << 16};
  layer_.extractErrors = {0, -50};
  layer_.extracts.clear();
  QTSFileHandle* qts = QTSFileOpen("clip.mov", 0, &Record);
  ASSERT_NE(qts, nullptr);
  std::vector<uint8_t> b(40000);
  // The two seconds fetched at open, 2 x 8000 bytes, and no silence added after them, although the
  // movie lasts ten seconds.
  EXPECT_EQ(QTSFileGet(qts, b.data(), uint32_t(b.size())), 16000u);
  QTSFileClose(qts);
}

TEST_F(QTFileTest, StartupRunsOnceAndAFailureIsFinal) {
  EXPECT_EQ(QTStartupState(), QTState::NotStarted);
  EXPECT_EQ(ZELQTShutdown(), 0);  // nothing running

  layer_.startWorks = false;
  EXPECT_EQ(Open(), nullptr);
  EXPECT_EQ(QTStartupState(), QTState::Failed);
  EXPECT_FALSE(QTIdleWindowExists());
  layer_.startWorks = true;
  EXPECT_EQ(Open(), nullptr);  // not tried again
  EXPECT_EQ(QTSFileOpen("clip.mov", 0, &Record), nullptr);
  EXPECT_EQ(layer_.starts, 1);
  EXPECT_EQ(layer_.opens, 0);
  // After a failed start there is nothing to end, hence 0 and no End call, but the shutdown still
  // clears the failure so that the next open may try again.
  EXPECT_EQ(ZELQTShutdown(), 0);
  EXPECT_EQ(layer_.ends, 0);
  EXPECT_EQ(QTStartupState(), QTState::NotStarted);

  QTFileHandle* a = Open();
  QTFileHandle* b = Open();
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  // One failed start and one good one; the second of the two opens finds the system running.
  EXPECT_EQ(layer_.starts, 2);
  EXPECT_EQ(QTStartupState(), QTState::Running);
  EXPECT_TRUE(QTIdleWindowExists());
  QTFileClose(a);
  QTFileClose(b);
  EXPECT_EQ(ZELQTShutdown(), 1);
  EXPECT_EQ(layer_.ends, 1);
  EXPECT_EQ(QTStartupState(), QTState::NotStarted);
  EXPECT_FALSE(QTIdleWindowExists());
}

}  // namespace
