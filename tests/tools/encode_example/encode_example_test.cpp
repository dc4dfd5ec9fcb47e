// The example compressor as a user runs it: every input kind the framework
// opens goes in, and the Vexo file that comes out is read back through the
// framework (pictures against the input's own decode, sound against the
// input's PCM); and each failure gives its message and exit code and
// leaves an older target as it was.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "media/input/gfile.h"
#include "media/input/gfile_fetch.h"
#include "media/output/ogfile.h"
#include "media/sound/sfile.h"
#include "tests/support/avi_test_writer.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/gif_test_file.h"
#include "tests/support/media/plenker_sound_fixtures.h"
#include "tests/support/wave_test_file.h"
#include "testscene/test_scene.h"
#include "tools/encode_example/encode_example.h"

namespace {

struct ExampleRun {
  int code;
  std::string err, out;
};

ExampleRun RunExample(std::vector<std::string> args) {
  args.insert(args.begin(), "vexo_encode_example");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const int code = RunEncodeExample(int(args.size()), argv.data());
  std::string out = testing::internal::GetCapturedStdout();
  return {code, testing::internal::GetCapturedStderr(), std::move(out)};
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every frame of an input through the framework, 32-bit pixels, crop size rows.
std::vector<std::vector<uint32_t>> DecodeFrames(const std::string& name, uint32_t* w, uint32_t* h) {
  ZELVICInit();
  GFileHandle* g = GFileOpen(name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr,
                             nullptr);
  std::vector<std::vector<uint32_t>> frames;
  if (!g) return frames;
  *w = g->outputWidth, *h = g->outputHeight;
  for (uint32_t k = 0; k < g->outputFrameCount; ++k) {
    if (!GFileGet(g, 0, 0, 0, 100, 1.0f, 0)) break;
    std::vector<uint32_t> f(size_t(*w) * *h);
    for (uint32_t y = 0; y < *h; ++y)
      std::memcpy(&f[size_t(y) * *w], g->outputBuffer + ptrdiff_t(y) * g->outputPitch, *w * 4);
    frames.push_back(std::move(f));
  }
  GFileClose(g);
  return frames;
}

double PsnrRgb(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int s = 0; s < 24; s += 8) {
      const double d = double((a[i] >> s) & 255) - double((b[i] >> s) & 255);
      sum += d * d;
    }
  const double mse = sum / (3.0 * double(a.size()));
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

int32_t ZEL_STDCALL PrintMessage(const char* text, int32_t kind) {
  if (kind == GFileMessage::Error || kind == GFileMessage::Warning) std::fprintf(stderr, "framework: %s\n", text);
  return 0;
}

// All the sound of an input as 16-bit PCM at its own rate and channels.
std::vector<int16_t> DecodeSound(const std::string& name, uint32_t rate, uint32_t channels) {
  std::vector<int16_t> pcm;
  SFileHandle* s = SFileOpen(name.c_str(), rate, 16, channels, 0, 0, 0, 0, 0, 0, &PrintMessage);
  EXPECT_NE(s, nullptr) << name;
  if (!s) return pcm;
  std::vector<int16_t> block(4096);
  while (uint32_t got = SFileGet(s, block.data(), uint32_t(block.size() * 2)))
    pcm.insert(pcm.end(), block.begin(), block.begin() + got / 2);
  SFileClose(s);
  return pcm;
}

// The best normalised correlation of the two over small shifts of the copy
// (the coder may start its output a little late or early).
double BestCorrelation(const std::vector<int16_t>& ref, const std::vector<int16_t>& got) {
  double best = -1;
  for (int shift = -64; shift <= 64; shift += 1) {
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 64; i + 64 < ref.size(); ++i) {
      const ptrdiff_t j = ptrdiff_t(i) + shift;
      if (j < 0 || size_t(j) >= got.size()) continue;
      sab += double(ref[i]) * got[size_t(j)], saa += double(ref[i]) * ref[i], sbb += double(got[size_t(j)]) * got[size_t(j)];
    }
    if (saa > 0 && sbb > 0) best = std::max(best, sab / std::sqrt(saa * sbb));
  }
  return best;
}

std::vector<uint32_t> ScenePixels(uint32_t frame, uint32_t w, uint32_t h) {
  TestScene scene;
  scene.kind = TestSceneKind::Pan;
  scene.width = w, scene.height = h;
  std::vector<uint32_t> pixels(size_t(w) * h);
  TestSceneRender(scene, frame, pixels.data(), int32_t(w * 4));
  for (auto& p : pixels) p |= 0xFF000000u;
  return pixels;
}

// Writes frames of the pan scene through the framework's own output files.
void WriteThroughOGFile(const std::string& name, uint32_t frames, uint32_t w, uint32_t h, bool palette) {
  OGFileHandle* o =
      OGFileCreate(nullptr, name.c_str(), frames, 15, 1, w, h, w, nullptr, OGFileFlags::Overwrite, palette ? 1 : 0);
  ASSERT_NE(o, nullptr) << name;
  uint8_t grey[768];
  for (int i = 0; i < 256; ++i) grey[i * 3] = grey[i * 3 + 1] = grey[i * 3 + 2] = uint8_t(i);
  for (uint32_t k = 0; k < frames; ++k) {
    const std::vector<uint32_t> pixels = ScenePixels(k, w, h);
    if (palette) {
      std::vector<uint8_t> index(pixels.size());
      for (size_t i = 0; i < pixels.size(); ++i) index[i] = uint8_t((pixels[i] >> 8) & 255);
      OGFilePut(o, index.data(), grey);
    } else {
      OGFilePut(o, pixels.data(), nullptr);
    }
  }
  ASSERT_GT(OGFileClose(o), 0u) << name;
}

// Numbered stills of the pan scene named from `stem` (the output files
// number them); returns the sequence with its range, as a user names it.
std::string WriteStillSequence(const ScratchFolder& folder, const std::string& stem, uint32_t count) {
  WriteThroughOGFile(folder.Path(stem + ".bmp"), count, 64, 48, false);
  std::vector<std::string> stills;
  for (const auto& e : std::filesystem::directory_iterator(folder.Path(""))) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() == ".bmp" && name.rfind(stem, 0) == 0) stills.push_back(name);
  }
  std::sort(stills.begin(), stills.end());
  EXPECT_EQ(stills.size(), count);
  if (stills.empty()) return "";
  // The digits become question marks, the first and last numbers follow the star.
  std::string sequence = stills[0].substr(stem.size()), digits;
  for (char& c : sequence)
    if (c >= '0' && c <= '9') digits += c, c = '?';
  const uint32_t first = uint32_t(std::stoul(digits));
  return folder.Path(stem + sequence) + "*" + std::to_string(first) + "-" + std::to_string(first + count - 1);
}

std::vector<int16_t> Tone(uint32_t rate, uint32_t frames) {
  std::vector<int16_t> pcm(frames);
  for (uint32_t i = 0; i < frames; ++i)
    pcm[i] = int16_t(6000 * std::sin(2 * M_PI * 440 * i / rate) + 2500 * std::sin(2 * M_PI * 1230 * i / rate));
  return pcm;
}

void WriteWave(const std::string& name, const std::vector<int16_t>& mono, uint32_t rate) {
  wavetest::Wave w;
  w.rate = rate, w.bits = 16, w.channels = 1;
  for (int16_t s : mono) w.samples.push_back(uint8_t(s)), w.samples.push_back(uint8_t(uint16_t(s) >> 8));
  WriteWholeFile(name, wavetest::Make(w));
}

class EncodeExample : public testing::Test {
 protected:
  ScratchFolder folder_;
  std::string P(const std::string& n) const { return folder_.Path(n); }

  // Compresses, then checks the pictures against the framework's decode of
  // what went in (at 3 bits per pixel the coder stays well above minDb).
  void ExpectPicturesKept(const std::string& input, const std::string& output, double minDb) {
    uint32_t iw = 0, ih = 0, ow = 0, oh = 0;
    const auto in = DecodeFrames(input, &iw, &ih);
    const auto out = DecodeFrames(output, &ow, &oh);
    ASSERT_FALSE(in.empty()) << input;
    ASSERT_EQ(out.size(), in.size());
    ASSERT_EQ(ow, iw);
    ASSERT_EQ(oh, ih);
    for (size_t k = 0; k < in.size(); ++k) EXPECT_GT(PsnrRgb(in[k], out[k]), minDb) << "frame " << k;
  }
};

// Every input kind that opens natively; the Vexo input is itself made by the example from the scene.
TEST_F(EncodeExample, EveryInputKindComesBackFromTheVexoFile) {
  constexpr uint32_t kW = 64, kH = 48, kFrames = 6;
  const std::string sequence = WriteStillSequence(folder_, "still", kFrames);
  WriteThroughOGFile(P("anim.flc"), kFrames, kW, kH, true);
  std::vector<std::string> stills;
  for (const auto& e : std::filesystem::directory_iterator(P("")))
    if (e.path().extension() == ".bmp") stills.push_back(e.path().filename().string());
  std::sort(stills.begin(), stills.end());
  {
    std::ofstream list(P("two.lst"));
    list << P(stills[0]) << "\n" << P(stills[1]) << "\n" << P(stills[2]) << "\n";
  }
  ASSERT_EQ(RunExample({"--scene", "pan", "--size", "64x48", "--frames", "6", "--bpp", "3", P("scene.vxo")}).code, 0);

  struct Case {
    const char* label;
    std::string input;
  } cases[] = {
      {"numbered stills", sequence},
      {"list file", P("two.lst")},
      {"FLC", P("anim.flc")},
      {"Vexo", P("scene.vxo")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ExampleRun r = RunExample({c.input, "--bpp", "3", P("out.vxo")});
    ASSERT_EQ(r.code, 0) << r.err;
    ExpectPicturesKept(c.input, P("out.vxo"), 26);
  }
  // The built-in scene against its own frames.
  uint32_t w = 0, h = 0;
  const auto scene = DecodeFrames(P("scene.vxo"), &w, &h);
  ASSERT_EQ(scene.size(), 6u);
  for (uint32_t k = 0; k < 6; ++k) EXPECT_GT(PsnrRgb(ScenePixels(k, kW, kH), scene[k]), 26) << k;
}

// A WAVE file as the sound track of pictures without sound, with a rate switch.
TEST_F(EncodeExample, WaveSoundTrackIsCodedIntoTheFile) {
  const std::vector<int16_t> tone = Tone(22050, 22050);  // one second
  WriteWave(P("tone.wav"), tone, 22050);
  const ExampleRun r = RunExample(
      {"--scene", "pan", "--size", "64x48", "--frames", "30", "--sound", P("tone.wav"), P("with-sound.vxo")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<int16_t> back = DecodeSound(P("with-sound.vxo"), 22050, 1);
  ASSERT_GT(back.size(), tone.size() * 9 / 10);
  EXPECT_GT(BestCorrelation(tone, back), 0.9);

  // A Vexo input keeps its own track.
  ASSERT_EQ(RunExample({P("with-sound.vxo"), P("again.vxo")}).code, 0);
  EXPECT_GT(BestCorrelation(tone, DecodeSound(P("again.vxo"), 22050, 1)), 0.85);
  // --no-sound leaves it out.
  ASSERT_EQ(RunExample({P("with-sound.vxo"), "--no-sound", P("silent.vxo")}).code, 0);
  SFileHandle* none = SFileOpen(P("silent.vxo").c_str(), 0, 16, 0, 0, 0, 0, 0, 0, 0, nullptr);
  EXPECT_EQ(none, nullptr);
  SFileClose(none);

  // The sound switches after --sound: half the rate.
  ASSERT_EQ(RunExample({"--scene", "pan", "--size", "64x48", "--frames", "30", "--sound", P("tone.wav"), "/R11025",
                        P("half.vxo")})
                .code,
            0);
  const std::vector<int16_t> half = DecodeSound(P("half.vxo"), 11025, 1);
  EXPECT_NEAR(double(half.size()), 11025.0, 1200.0);
}

// The picture input's switches choose the frames; the budget may be a data rate.
TEST_F(EncodeExample, InputSwitchesAndKilobitBudget) {
  ASSERT_EQ(RunExample({"--scene", "pan", "--size", "64x48", "--frames", "30", "--bpp", "3", P("src.vxo")}).code, 0);
  ASSERT_EQ(RunExample({P("src.vxo"), "/S11", "/E20", P("part.vxo")}).code, 0);
  uint32_t w = 0, h = 0;
  const auto source = DecodeFrames(P("src.vxo"), &w, &h);
  const auto part = DecodeFrames(P("part.vxo"), &w, &h);
  ASSERT_EQ(part.size(), 10u);
  EXPECT_GT(PsnrRgb(source[10], part[0]), PsnrRgb(source[0], part[0]));

  // 30 frames at 30 frames/s: one second at the rate asked, give or take the rate control.
  for (uint32_t kbps : {100u, 400u}) {
    SCOPED_TRACE(kbps);
    ASSERT_EQ(RunExample({P("src.vxo"), "--kbps", std::to_string(kbps), P("rate.vxo")}).code, 0);
    const double bytes = double(ReadWholeFile(P("rate.vxo")).size());
    EXPECT_NEAR(bytes, kbps * 125.0, kbps * 125.0 * 0.35);
  }
}

// Stills open at 15 frames/s: /F gives them their rate, one frame each,
// while /A changes the output rate and so shows each still again; with
// both, each still lasts a frame at the /F rate, shown at the /A rate.
TEST_F(EncodeExample, StillsTakeTheirRateFromF) {
  const std::string sequence = WriteStillSequence(folder_, "shot", 4);
  struct Case {
    std::vector<std::string> switches;
    uint32_t frames, rate;
  } cases[] = {
      {{}, 4, 15}, {{"/F25"}, 4, 25}, {{"/A30"}, 8, 30}, {{"/F25", "/A50"}, 8, 50}, {{"/F1", "/A25"}, 100, 25},
  };
  for (const Case& c : cases) {
    std::string label = "none";
    for (const std::string& s : c.switches) label = (label == "none" ? "" : label + " ") + s;
    SCOPED_TRACE(label);
    std::vector<std::string> args{sequence};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    args.push_back(P("stills.vxo"));
    const ExampleRun r = RunExample(args);
    ASSERT_EQ(r.code, 0) << r.err;
    GFileHandle* g = GFileOpen(P("stills.vxo").c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->outputFrameCount, c.frames);
    EXPECT_EQ(g->outRateNum, c.rate);
    EXPECT_EQ(g->outRateDen, 1u);
    GFileClose(g);
  }
}

// The help names the inputs a user has and says what the rate and scaling
// switches take and what the thread count is by default.
TEST_F(EncodeExample, HelpNamesTheInputsAndWhatTheSwitchesTake) {
  const ExampleRun r = RunExample({"--help"});
  ASSERT_EQ(r.code, 0);
  for (const char* part : {"a single still (BMP, PCX, TGA, GIF, TIFF,", "uncompressed QuickTime (.mov, .qt)",
                           "--threads N encoder threads, 1 to 32 (default one for each processor)",
                           "/F R        the rate of the input's frames", "/A R        the output rate",
                           "/Z N        scaling: 0 cubic (default), 100 linear, 200 low quality"})
    EXPECT_TRUE(Has(r.out, part)) << part << "\n" << r.out;
}

// Sound that goes on after the last frame is left out, and the last
// progress report says how much; a sound of the video's length is not.
TEST_F(EncodeExample, LongerSoundIsCutAndSaidSo) {
  WriteWave(P("long.wav"), Tone(22050, 22050 * 3), 22050);
  WriteWave(P("fits.wav"), Tone(22050, 22050), 22050);
  const std::vector<std::string> scene{"--scene", "pan", "--size", "64x48", "--frames", "30", "--sound"};
  std::vector<std::string> args = scene;
  args.insert(args.end(), {P("long.wav"), P("long.vxo")});
  ExampleRun r = RunExample(args);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Has(r.err, "30 frames in ")) << r.err;
  EXPECT_TRUE(Has(r.err, "; the sound (3.0 s) is longer than the video (1.0 s): its last 2.0 s are left out\n"))
      << r.err;
  args = scene;
  args.insert(args.end(), {P("fits.wav"), P("fits.vxo")});
  r = RunExample(args);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(Has(r.err, "the sound (")) << r.err;
}

// Frames that are at their best below the budget leave it partly unused:
// the user learns that a larger budget gives the same file.
TEST_F(EncodeExample, UnusableBudgetIsSaid) {
  ASSERT_EQ(RunExample({"--scene", "pan", "--size", "64x48", "--frames", "30", "--bpp", "3", P("src.vxo")}).code, 0);
  ExampleRun r = RunExample({P("src.vxo"), "--bpp", "1", P("one.vxo")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(Has(r.err, "budget")) << r.err;
  // At 16 bits per pixel the pan scene is coded exactly in far less.
  r = RunExample({P("src.vxo"), "--bpp", "16", P("sixteen.vxo")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Has(r.err, "of the budget of --bpp 16: the frames are coded at their best, so a larger budget gives "
                         "the same file"))
      << r.err;
}

// A Plenker file's pictures and its own sound track both reach the Vexo file.
TEST_F(EncodeExample, PlenkerPicturesAndSound) {
  const plenktest::SoundFormat format{22050, 16, 1};
  const std::vector<uint8_t> pcm = plenktest::TestSound(format, 22050 / 40 * 40);
  std::vector<uint32_t> puts(40, 22050 / 40 * 2);
  const plenktest::CompressRun run = plenktest::Compress(pcm, format, {}, puts);
  ASSERT_TRUE(run.opened);
  WriteWholeFile(P("clip.plk"),
                 plenktest::SoundTrackFile(plenktest::TrackFlagsFor(format, 4, false), run.chunks));
  const ExampleRun r = RunExample({P("clip.plk"), "--bpp", "4", P("plenk.vxo")});
  ASSERT_EQ(r.code, 0) << r.err;
  ExpectPicturesKept(P("clip.plk"), P("plenk.vxo"), 26);
  const std::vector<int16_t> in = DecodeSound(P("clip.plk"), 22050, 1);
  const std::vector<int16_t> out = DecodeSound(P("plenk.vxo"), 22050, 1);
  ASSERT_FALSE(in.empty());
  EXPECT_GT(BestCorrelation(in, out), 0.9);
}

#ifdef _WIN32
// An AVI with sound as the system's reader takes it. The framework's AVI
// output asks for a compressor in a box here, so the clip comes from the
// test-side writer, its chunks filled with the scene and a tone.
std::vector<int16_t> WriteSceneAvi(const std::string& name, uint32_t frames) {
  avitest::Clip clip;
  clip.width = 64, clip.height = 48, clip.bits = 24, clip.frames = frames, clip.rate = 15;
  clip.soundChannels = 1, clip.soundRate = 22050;
  std::vector<uint8_t> bytes = avitest::Make(clip);
  const std::vector<int16_t> tone = Tone(22050, avitest::SoundPerFrame(clip) * frames);
  const uint32_t pitch = avitest::Pitch(clip);
  size_t at = std::search(bytes.begin(), bytes.end(), std::begin("movi"), std::end("movi") - 1) - bytes.begin() + 4;
  uint32_t videoFrame = 0;
  size_t soundAt = 0;
  while (at + 8 <= bytes.size() && std::memcmp(&bytes[at], "idx1", 4) != 0) {
    const uint32_t size = uint32_t(bytes[at + 4]) | uint32_t(bytes[at + 5]) << 8 | uint32_t(bytes[at + 6]) << 16 |
                          uint32_t(bytes[at + 7]) << 24;
    uint8_t* data = &bytes[at + 8];
    if (std::memcmp(&bytes[at], "00db", 4) == 0) {
      const std::vector<uint32_t> pixels = ScenePixels(videoFrame++, clip.width, clip.height);
      for (uint32_t y = 0; y < clip.height; ++y)  // bottom-up rows
        for (uint32_t x = 0; x < clip.width; ++x)
          for (uint32_t c = 0; c < 3; ++c)
            data[size_t(clip.height - 1 - y) * pitch + x * 3 + c] = uint8_t(pixels[y * clip.width + x] >> (8 * c));
    } else if (std::memcmp(&bytes[at], "01wb", 4) == 0) {
      for (uint32_t i = 0; i + 1 < size; i += 2, ++soundAt) {
        data[i] = uint8_t(tone[soundAt]);
        data[i + 1] = uint8_t(uint16_t(tone[soundAt]) >> 8);
      }
    }
    at += 8 + size + (size & 1);
  }
  WriteWholeFile(name, bytes);
  return tone;
}
#endif

// AVI is read through DirectShow (Video for Windows where DirectShow
// declines): the Windows build compresses an AVI with its sound.
TEST_F(EncodeExample, AviWithSoundThroughTheSystemReader) {
#ifndef _WIN32
  GTEST_SKIP() << "AVI input is read through DirectShow or Video for Windows";
#else
  const std::vector<int16_t> tone = WriteSceneAvi(P("clip.avi"), 15);
  const ExampleRun r = RunExample({P("clip.avi"), "--bpp", "3", P("avi.vxo")});
  ASSERT_EQ(r.code, 0) << r.err;
  ExpectPicturesKept(P("clip.avi"), P("avi.vxo"), 26);
  EXPECT_GT(BestCorrelation(tone, DecodeSound(P("avi.vxo"), 22050, 1)), 0.9);
#endif
}

// Each failure: its exit code, its message, and the older target untouched.
TEST_F(EncodeExample, FailuresHaveTheirMessageAndExitCode) {
  WriteWholeFile(P("old.vxo"), {'o', 'l', 'd'});
  WriteWholeFile(P("junk.flc"), std::vector<uint8_t>(300, 0x5A));
  WriteWave(P("tone.wav"), Tone(22050, 2000), 22050);
  ASSERT_EQ(RunExample({"--scene", "pan", "--size", "64x48", "--frames", "3", P("ok.vxo")}).code, 0);
  // Three stills numbered from the output files' first number; the second one goes.
  const std::string sequence = WriteStillSequence(folder_, "pic", 3);
  const std::string stem = sequence.substr(0, sequence.find('*'));
  const uint32_t first = uint32_t(std::stoul(sequence.substr(sequence.find('*') + 1)));
  auto member = [&](uint32_t number) {
    std::string name = stem;
    for (size_t i = name.size(); i-- > 0;)
      if (name[i] == '?') name[i] = char('0' + number % 10), number /= 10;
    return name;
  };
  const std::string gone = member(first + 1);
  ASSERT_TRUE(std::filesystem::remove(gone));
  const std::string range = "*" + std::to_string(first) + "-";
  // From the third still on: the one after it is missing.
  const std::string pastTheEnd = stem + "*" + std::to_string(first + 2) + "-" + std::to_string(first + 5);
  {
    std::ofstream list(P("entries.lst"));
    list << member(first) << "\n" << P("gone.bmp") << "\n";
  }
  WriteThroughOGFile(P("one.gif"), 1, 16, 16, true);
  std::string gif;
  for (const auto& e : std::filesystem::directory_iterator(P("")))
    if (e.path().extension() == ".gif") gif = e.path().string();
  ASSERT_FALSE(gif.empty());
  WriteWholeFile(P("anim.gif"), AnimatedGif(ReadWholeFile(gif)));
#ifdef _WIN32
  // Wine's DirectShow, with GStreamer's base and good plugins, has no GIF decoder.
  const std::string animatedGif =
      "an animated GIF (2 images) is read only through DirectShow, and DirectShow here cannot render it";
#else
  const std::string animatedGif =
      "an animated GIF (2 images) is read only through DirectShow, so it needs the Windows build of vexo_encode_example";
#endif
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int code;
    std::string message;
  } cases[] = {
      {"missing input", {P("nothing.flc"), P("old.vxo")}, 3, "cannot find the input '" + P("nothing.flc") + "'"},
      {"unreadable input", {P("junk.flc"), P("old.vxo")}, 4, "cannot read the input '" + P("junk.flc") + "'"},
      {"sequence member missing", {stem + range + std::to_string(first + 2), P("old.vxo")}, 3,
       "cannot find the input '" + gone + "': a member of the sequence '" + stem + range},
      {"sequence range past its last file", {pastTheEnd, P("old.vxo")}, 3,
       "cannot find the input '" + member(first + 3) + "': a member of the sequence '" + pastTheEnd + "'"},
      {"list entry missing", {P("entries.lst"), P("old.vxo")}, 3,
       "cannot find the input '" + P("gone.bmp") + "': an entry of the list '" + P("entries.lst") + "'"},
      {"animated GIF", {P("anim.gif"), P("old.vxo")}, 4, "cannot read the input '" + P("anim.gif") + "'"},
      {"missing sound", {P("ok.vxo"), "--sound", P("none.wav"), P("old.vxo")}, 3, "cannot find the input '"},
      {"unreadable sound", {P("ok.vxo"), "--sound", P("junk.flc"), P("old.vxo")}, 4, "cannot read the input '"},
      {"output folder missing", {P("ok.vxo"), P("no-folder/x.vxo")}, 5, "the folder '" + P("no-folder") + "' does not exist"},
      {"unknown switch", {"--frobnicate", P("old.vxo")}, 2, "bad command line: bad argument '--frobnicate'"},
      {"switches without input", {"/S2", P("old.vxo")}, 2, "bad command line: input switches '/S2' without an input file"},
      {"no output", {}, 2, "bad command line: no output file named"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ExampleRun r = RunExample(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find("vexo_encode_example: " + c.message), std::string::npos) << r.err;
    EXPECT_EQ(ReadWholeFile(P("old.vxo")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    if (std::string(c.label) == "animated GIF") {
      EXPECT_TRUE(Has(r.err, animatedGif)) << r.err;
    }
  }
  // A full disk: the write fails part way, the old file stays.
  InstallWriteLimit(600);
  const ExampleRun full = RunExample({P("ok.vxo"), "--sound", P("tone.wav"), P("old.vxo")});
  RemoveWriteLimit();
  EXPECT_EQ(full.code, 6) << full.err;
  EXPECT_NE(full.err.find("could not write '" + P("old.vxo") + "' (is the disk full?)"), std::string::npos) << full.err;
  EXPECT_EQ(ReadWholeFile(P("old.vxo")), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_FALSE(FileExists(P("old.vxo.tmp")));
}

// Ctrl-C or TERM in the middle of a compression, sent to a child run of
// the example: the temporary file goes, the older target stays, and the
// run ends by the signal.
TEST_F(EncodeExample, StopSignalsRemoveTheTemporaryFile) {
#ifdef _WIN32
  GTEST_SKIP() << "the console's control events are not sent to a child here";
#else
  const std::vector<uint8_t> old{'o', 'l', 'd'};
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    WriteWholeFile(P("old.vxo"), old);
    const std::string errors = P("child.err");
    std::vector<std::string> args{"vexo_encode_example", "--scene", "pan", "--size", "320x240",
                                  "--frames", "100000", "--threads", "1", P("old.vxo")};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) dup2(fd, 2);
      _exit(RunEncodeExample(int(args.size()), argv.data()));
    }
    bool started = false;
    for (int i = 0; i < 6000 && !started; ++i) {
      started = FileExists(P("old.vxo.tmp"));
      if (!started) usleep(10000);
    }
    kill(child, signal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(started) << "the compression did not begin";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_FALSE(FileExists(P("old.vxo.tmp")));
    EXPECT_EQ(ReadWholeFile(P("old.vxo")), old);
    const std::vector<uint8_t> said = ReadWholeFile(errors);
    EXPECT_TRUE(Has(std::string(said.begin(), said.end()),
                    "vexo_encode_example: stopped; '" + P("old.vxo") +
                        "' was not written, an older file of that name is left as it was"));
  }
#endif
}

}  // namespace
