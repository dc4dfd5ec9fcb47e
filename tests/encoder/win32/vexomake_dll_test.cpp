// vexomake.dll as the tools outside use it: loaded by name, every export
// found by its plain name and called; Windows file rules (read-only target,
// the same output twice) give the library's messages.
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/support/win32/deliverable_dll.h"

#include <string>
#include <vector>

#include "include/vexomake.h"
#include "tests/support/encoder/encoder_fixtures.h"

namespace {

using MakeFn = decltype(&VexoMake);
using PutFn = decltype(&VexoMakePutVideo);
using FlushFn = decltype(&VexoMakeFlush);
using CloseFn = decltype(&VexoMakeClose);
using SetCpusFn = decltype(&VexoMakeSetMaxCPUs);
using FeaturesFn = decltype(&VexoControlPlatformFeatures);
using TimerFn = uint32_t(ZEL_STDCALL*)();
using MixFn = decltype(&VexoMix);

// A source of one second of a 440 Hz tone at 22050 Hz mono.
uint32_t ZEL_STDCALL ToneSource(VexoMakeHandle*, uintptr_t userData, void* buffer, uint32_t count) {
  // userData carries the address of the caller's sample counter, so the position survives between
  // calls and the counter must outlive every call that may use this source.
  auto* pos = reinterpret_cast<uint32_t*>(userData);
  auto* out = static_cast<int16_t*>(buffer);
  uint32_t n = 0;
  // count is in bytes and a sample takes two, hence count / 2. The sign flips every 25 samples:
  // positions 0 to 24 give -6000, 25 to 49 give +6000, a square wave with a period of 50 samples.
  for (; n < count / 2 && *pos < 22050; ++n, ++*pos) out[n] = int16_t(6000 * ((*pos / 25) % 2 ? 1 : -1));
  // Bytes, not samples: the last block may come back short, and once the counter stands at 22050
  // each further call returns 0.
  return n * 2;
}

// Loads the DLL anew for each test and reaches it through looked-up pointers alone; the types come
// from the public header by decltype, so a call here is checked against the declared signature.
class VexoMakeDll : public ::testing::Test {
 protected:
  void SetUp() override {
    dll_ = LoadDeliverableDll("vexomake.dll");
    ASSERT_NE(dll_, nullptr) << "vexomake.dll not found beside " << TestProgramFolder();
    make_ = FindExport<MakeFn>(dll_, "VexoMake");
    put_ = FindExport<PutFn>(dll_, "VexoMakePutVideo");
    flush_ = FindExport<FlushFn>(dll_, "VexoMakeFlush");
    close_ = FindExport<CloseFn>(dll_, "VexoMakeClose");
    setCpus_ = FindExport<SetCpusFn>(dll_, "VexoMakeSetMaxCPUs");
    features_ = FindExport<FeaturesFn>(dll_, "VexoControlPlatformFeatures");
    timer_ = FindExport<TimerFn>(dll_, "ZELTimerRead");
    mix_ = FindExport<MixFn>(dll_, "VexoMix");
    // The recorded messages outlive a fixture, so without this a message from an earlier test
    // could satisfy SawMessage.
    ResetEncoderMessages();
  }
  // Runs even when the assertion in SetUp has failed, hence the null test. The pointers are dead
  // after the unload, so a test closes its handles in its own body.
  void TearDown() override {
    if (dll_) FreeLibrary(dll_);
  }
  VexoMakeHandle* Make(const std::string& name, uint32_t frames) {
    return make_(name.c_str(), 32 * 4, 32, 24, frames, 4, 0, 30, 1, 0, nullptr, 3, &RecordingCallback);
  }
  // Both the picture pattern and the flag for the first frame start over with each call: 6 frames
  // and then 4 gives patterns 0 to 5, then 0 to 3. Results of put_ are not looked at; a lost frame
  // shows in the frame counts checked later.
  void PutFrames(VexoMakeHandle* h, uint32_t count) {
    for (uint32_t f = 0; f < count; ++f) {
      const auto px = TestFrame(32, 24, f);
      put_(h, 400, 4000, f == 0, px.data());
    }
  }

  HMODULE dll_ = nullptr;
  MakeFn make_ = nullptr;
  PutFn put_ = nullptr;
  FlushFn flush_ = nullptr;
  CloseFn close_ = nullptr;
  SetCpusFn setCpus_ = nullptr;
  FeaturesFn features_ = nullptr;
  TimerFn timer_ = nullptr;
  MixFn mix_ = nullptr;
  ScratchFolder dir_;
};

TEST_F(VexoMakeDll, EveryExportWorksThroughTheDll) {
  ASSERT_TRUE(make_ && put_ && flush_ && close_ && setCpus_ && features_ && timer_);
  const uint32_t t0 = timer_();
  // Each call returns the setting before it, and 0 leaves the value readable as it was. With 8 in
  // force the three calls return 8, 8 and 2, and the last one puts 8 back.
  const uint32_t cpus = setCpus_(0);
  EXPECT_GE(cpus, 1u);
  EXPECT_LE(cpus, 32u);
  EXPECT_EQ(setCpus_(2), cpus);
  EXPECT_EQ(setCpus_(cpus), 2u);
  const uint32_t featuresNow = features_(0, 0);
  EXPECT_NE(featuresNow & 0x80000000u, 0u);
  EXPECT_EQ(features_(0, 0), featuresNow);

  const std::string target = dir_.Path("dll.vxo");
  VexoMakeHandle* h = Make(target, 10);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(FileExists(target + ".tmp"));
  PutFrames(h, 6);
  EXPECT_EQ(flush_(h), 1);
  // Compared with the handle's own counter, not with 6: after a flush the file on disk must agree
  // with what the handle reports.
  EXPECT_EQ(ReadWrittenVexo(target + ".tmp").framesWritten, VexoMakePublicOf(h)->framesWritten);
  PutFrames(h, 4);
  // A second argument of 0 keeps the output: the temporary file takes the target name and the file
  // size is returned.
  const uint64_t size = close_(h, 0);
  const WrittenVexo v = ReadWrittenVexo(target);
  ASSERT_TRUE(v.valid);
  EXPECT_EQ(v.bytes.size(), size);
  EXPECT_EQ(v.framesWritten, 10u);
  EXPECT_FALSE(FileExists(target + ".tmp"));
  EXPECT_GE(timer_(), t0);
}

TEST_F(VexoMakeDll, ReadOnlyTargetKeepsTheOutputUnderTheTemporaryName) {
  const std::string target = dir_.Path("readonly.vxo");
  WriteWholeFile(target, {1, 2, 3});
  ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
  // Opening succeeds because only the temporary name is written until the close; the read-only
  // target gets in the way at the final replacement.
  VexoMakeHandle* h = Make(target, 4);
  ASSERT_NE(h, nullptr);
  PutFrames(h, 4);
  EXPECT_GT(close_(h, 0), 0u);
  const std::string temp = target + ".tmp";
  EXPECT_TRUE(SawMessage(kVexoMakeMessage, "Vexo couldn't overwrite, '" + target +
                                               "', so the new Vexo file is called: '" + temp + "'."));
  EXPECT_EQ(ReadWholeFile(target), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(ReadWrittenVexo(temp).framesWritten, 4u);
  // Windows refuses to delete a read-only file, so the attribute is taken off again.
  SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(VexoMakeDll, SameOutputTwiceGivesTheTemporaryFileMessage) {
  const std::string target = dir_.Path("twice.vxo");
  VexoMakeHandle* first = Make(target, 4);
  ASSERT_NE(first, nullptr);
  // Both handles would need the same temporary name, which the first still holds open.
  VexoMakeHandle* second = Make(target, 4);
  EXPECT_EQ(second, nullptr);
  ASSERT_FALSE(EncoderMessages().empty());
  // rfind from position 0 is a prefix test, so further text may follow the sentence.
  EXPECT_EQ(EncoderMessages().back().text.rfind("Couldn't create temporary file.", 0), 0u);
  if (second) close_(second, 1);
  // A second argument of 1 abandons the output, and the temporary file goes with it.
  close_(first, 1);
  EXPECT_FALSE(FileExists(target + ".tmp"));
}

// VexoMix through the DLL: a track added to a file made through the DLL,
// with the video bytes of every frame kept; a read-only output keeps the
// new file under the temporary name.
TEST_F(VexoMakeDll, MixAddsATrackAndKeepsTheVideo) {
  ASSERT_NE(mix_, nullptr);
  const std::string input = dir_.Path("mixin.vxo"), output = dir_.Path("mixout.vxo");
  VexoMakeHandle* h = Make(input, 8);
  ASSERT_NE(h, nullptr);
  PutFrames(h, 8);
  ASSERT_GT(close_(h, 0), 0u);
  uint32_t pos = 0;
  VexoMakeTrack track{42, 22050, 16, 1, 5, reinterpret_cast<uintptr_t>(&pos), &ToneSource};
  const uint32_t size = mix_(input.c_str(), output.c_str(), 0, 0, 0, -100, 1, &track, &RecordingCallback);
  const WrittenVexo in = ReadWrittenVexo(input), out = ReadWrittenVexo(output);
  ASSERT_TRUE(out.valid);
  EXPECT_EQ(size, out.bytes.size());
  ASSERT_EQ(out.tracks, 1u);
  EXPECT_EQ(out.trackIds[0], 42u);
  EXPECT_EQ(track.rate, 0u);  // taken
  EXPECT_GT(pos, 0u);
  ASSERT_EQ(out.framesWritten, in.framesWritten);
  for (uint32_t f = 0; f < in.framesWritten; ++f) {
    // Bit 0 of an index entry is not part of the offset, so it is cleared before use.
    const uint32_t a = in.index[f] & ~1u, b = out.index[f] & ~1u;
    // In the mixed file each frame starts with a length word and that many bytes of audio: a word
    // of 100 puts the video 104 bytes in. The input has no track, so its frames are compared from
    // their first byte.
    const uint32_t packet = 4 + out.Word(b);
    const std::vector<uint8_t> va(in.bytes.begin() + a, in.bytes.begin() + (in.index[f + 1] & ~1u));
    const std::vector<uint8_t> vb(out.bytes.begin() + b + packet, out.bytes.begin() + (out.index[f + 1] & ~1u));
    EXPECT_EQ(va, vb) << f;
  }

  // Read-only output: the overwrite message, the old output kept.
  WriteWholeFile(output, {5, 6});
  ASSERT_TRUE(SetFileAttributesA(output.c_str(), FILE_ATTRIBUTE_READONLY));
  // The first mix set the rate to 0 and moved the counter on; both are put back so that the same
  // track can be mixed again.
  track.rate = 22050;
  pos = 0;
  ResetEncoderMessages();
  EXPECT_GT(mix_(input.c_str(), output.c_str(), 0, 0, 0, 0, 1, &track, &RecordingCallback), 0u);
  EXPECT_TRUE(SawMessage(kVexoMakeMessage, "Vexo couldn't overwrite, '" + output +
                                               "', so the new Vexo file is called: '" + output + ".tmp'."));
  EXPECT_EQ(ReadWholeFile(output), (std::vector<uint8_t>{5, 6}));
  EXPECT_TRUE(ReadWrittenVexo(output + ".tmp").valid);
  SetFileAttributesA(output.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
