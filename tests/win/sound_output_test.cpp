// Both sound outputs on the real devices under Wine: a generated tone goes
// through waveOut or DirectSound to the test environment's PulseAudio null
// sink, and what the sink played is recorded from its monitor by parec.
// Wine starts Unix programs through CreateProcess, so the recorder is run as
// /bin/sh -c "exec timeout ... parec ..." for a fixed time; the test waits
// until the recording file stops growing. Without that environment (no
// ZEL_PULSE_SINK, no parec, not Wine) the tests are skipped. They measure
// real time, so they run only when ZEL_SOUND_REALTIME is set: a heavily
// loaded machine makes Wine's mixer drop out.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/sound_track_output.h"
#include "runtime/win32/sound_dsound.h"
#include "runtime/win32/sound_waveout.h"

namespace {

constexpr uint32_t kRate = 22050;
constexpr double kToneHz = 441.0;  // 50 samples a period at 22050 Hz
constexpr double kAmplitude = 8000.0;

std::string UnixName(const std::string& dosName) {
  using Convert = char*(CDECL*)(LPCWSTR);
  auto convert = reinterpret_cast<Convert>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!convert) return {};
  std::wstring wide(dosName.begin(), dosName.end());
  char* unix = convert(wide.c_str());
  if (!unix) return {};
  std::string result = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return result;
}

std::string SkipReason() {
  if (!GetEnvironmentVariableA("ZEL_SOUND_REALTIME", nullptr, 0)) return "real-time sound tests not asked for";
  if (!GetEnvironmentVariableA("ZEL_PULSE_SINK", nullptr, 0)) return "no PulseAudio test sink (ZEL_PULSE_SINK)";
  if (GetFileAttributesA("Z:\\usr\\bin\\parec") == INVALID_FILE_ATTRIBUTES) return "no parec";
  if (UnixName("C:\\").empty()) return "not running under Wine";
  return {};
}

uint64_t FileBytes(const std::string& name) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Records the sink's monitor, 22050 Hz stereo 16-bit, for a fixed time.
class Recorder {
 public:
  bool Start(uint32_t seconds) {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    static int serial = 0;
    file_ = std::string(dir) + "sndout_rec_" + std::to_string(GetCurrentProcessId()) + "_" +
            std::to_string(++serial) + ".raw";
    DeleteFileA(file_.c_str());
    const std::string unix = UnixName(file_);
    char sink[64] = "nul";
    GetEnvironmentVariableA("ZEL_PULSE_SINK", sink, sizeof(sink));
    std::string command = "/bin/sh -c \"exec timeout -s INT " + std::to_string(seconds) + " parec -d " + sink +
                          ".monitor --latency-msec=20 --format=s16le --rate=22050 --channels=2 '" + unix + "'\"";
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA("Z:\\bin\\sh", &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    end_ = GetTickCount() + seconds * 1000;
    // The monitor delivers silence all the time: growth means recording.
    for (int i = 0; i < 300; ++i) {
      if (FileBytes(file_) > 4 * kRate / 10) return true;
      Sleep(10);
    }
    return false;
  }
  // Waits for the recorder to end and reads what it wrote.
  std::vector<int16_t> Finish() {
    while (int32_t(end_ - GetTickCount()) > 0) Sleep(50);
    uint64_t last = ~uint64_t{0};
    for (int i = 0; i < 40; ++i) {
      const uint64_t now = FileBytes(file_);
      if (now == last) break;
      last = now;
      Sleep(250);
    }
    std::vector<int16_t> samples;
    if (FILE* f = std::fopen(file_.c_str(), "rb")) {
      int16_t block[4096];
      size_t n;
      while ((n = std::fread(block, 2, 4096, f)) > 0) samples.insert(samples.end(), block, block + n);
      std::fclose(f);
    }
    // ZEL_SNDOUT_KEEP keeps the recording for a look.
    if (!GetEnvironmentVariableA("ZEL_SNDOUT_KEEP", nullptr, 0)) DeleteFileA(file_.c_str());
    return samples;
  }

 private:
  std::string file_;
  DWORD end_ = 0;
};

struct Segment {
  double start, end;  // seconds
  double rmsLeft, rmsRight, correlation;
};

// Runs of 10 ms windows louder than the threshold, gaps under 60 ms merged.
std::vector<Segment> Segments(const std::vector<int16_t>& s, double threshold = 150) {
  const size_t frames = s.size() / 2, window = kRate / 100;
  std::vector<bool> loud(frames / window);
  for (size_t w = 0; w < loud.size(); ++w) {
    double l = 0, r = 0;
    for (size_t k = w * window; k < (w + 1) * window; ++k) {
      l += double(s[2 * k]) * s[2 * k];
      r += double(s[2 * k + 1]) * s[2 * k + 1];
    }
    loud[w] = std::sqrt(std::max(l, r) / window) > threshold;
  }
  std::vector<Segment> out;
  size_t w = 0;
  while (w < loud.size()) {
    if (!loud[w]) {
      ++w;
      continue;
    }
    size_t end = w, quiet = 0;
    for (size_t k = w; k < loud.size() && quiet < 6; ++k) {
      if (loud[k]) {
        end = k + 1;
        quiet = 0;
      } else {
        ++quiet;
      }
    }
    if (end - w >= 5) {
      Segment g = {double(w) / 100, double(end) / 100, 0, 0, 0};
      // Inner part only: the edges hold partial windows.
      const size_t a = (w + 3) * window, b = end > w + 6 ? (end - 3) * window : a;
      double l = 0, r = 0, i = 0, q = 0;
      for (size_t k = a; k < b; ++k) {
        l += double(s[2 * k]) * s[2 * k];
        r += double(s[2 * k + 1]) * s[2 * k + 1];
      }
      const double n = double(b - a);
      if (n > 0) {
        g.rmsLeft = std::sqrt(l / n);
        g.rmsRight = std::sqrt(r / n);
        // Correlation with the tone on the louder channel.
        double energy = 0;
        for (size_t k = a; k < b; ++k) {
          const double x = g.rmsLeft >= g.rmsRight ? s[2 * k] : s[2 * k + 1];
          energy += x * x;
        }
        for (size_t k = a; k < b; ++k) {
          const double x = g.rmsLeft >= g.rmsRight ? s[2 * k] : s[2 * k + 1];
          const double phase = 2 * M_PI * kToneHz * double(k) / kRate;
          i += x * std::cos(phase);
          q += x * std::sin(phase);
        }
        g.correlation = energy > 0 ? std::sqrt(i * i + q * q) / std::sqrt(energy * n / 2) : 0;
      }
      out.push_back(g);
    }
    w = end;
  }
  return out;
}

std::string Describe(const std::vector<Segment>& seg) {
  std::string text;
  char line[160];
  for (const Segment& g : seg) {
    std::snprintf(line, sizeof(line), "[%.2f-%.2f L%.0f R%.0f c%.3f] ", g.start, g.end, g.rmsLeft, g.rmsRight,
                  g.correlation);
    text += line;
  }
  return text;
}

double Db(double ratio) { return 20 * std::log10(std::max(ratio, 1e-9)); }

// Feeds the tone as the decoder does, polling every few ms, and reports the
// ran-dry events and how long the sound took from the first submit until
// the output had taken all of it and played it out.
struct PlayResult {
  int ranDry = 0;
  DWORD ms = 0;
};

class Player {
 public:
  explicit Player(SoundTrackOutput* out) : out_(out) {}
  // Submits `seconds` of tone; `pauseAt`/`pauseMs`: pause after that many
  // seconds were submitted.
  PlayResult Play(double seconds, double pauseAt = -1, DWORD pauseMs = 0) {
    PlayResult r;
    const uint64_t total = uint64_t(seconds * kRate) * 4;
    uint64_t sent = 0;
    bool paused = false;
    const DWORD begin = GetTickCount();
    while (sent < total) {
      if (!paused && pauseAt >= 0 && sent >= uint64_t(pauseAt * kRate) * 4) {
        out_->Ops.Pause(out_, 1);
        Sleep(pauseMs);
        out_->Ops.Pause(out_, 0);
        paused = true;
      }
      while (sent < total && out_->Ops.Ready(out_)) {
        void* at = nullptr;
        uint32_t size = 0;
        if (!out_->Ops.GetBuffer(out_, &at, &size)) break;
        const uint32_t n = uint32_t(std::min<uint64_t>(size, total - sent)) & ~3u;
        auto* p = static_cast<int16_t*>(at);
        for (uint32_t k = 0; k < n / 4; ++k, ++frame_) {
          const int16_t v = int16_t(std::lround(kAmplitude * std::sin(2 * M_PI * kToneHz * frame_ / kRate)));
          p[2 * k] = p[2 * k + 1] = v;
        }
        out_->Ops.Submit(out_, n);
        sent += n;
      }
      if (out_->RanDry) {
        ++r.ranDry;
        out_->RanDry = 0;
      }
      Sleep(5);
    }
    r.ms = GetTickCount() - begin;
    return r;
  }

 private:
  SoundTrackOutput* out_;
  uint64_t frame_ = 0;
};

HWND OwnerWindow() {
  static HWND window = CreateWindowExA(0, "STATIC", "sndout", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                       GetModuleHandleA(nullptr), nullptr);
  return window;
}

class SoundOutWine : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // Cleared first: TearDown runs after a skip too.
    std::memset(static_cast<void*>(&out_), 0, sizeof(out_));
    const std::string why = SkipReason();
    if (!why.empty()) GTEST_SKIP() << why;
    if (!GetEnvironmentVariableA("ZEL_SNDOUT_NOWINDOW", nullptr, 0)) OwnerWindow();
  }
  void TearDown() override { CloseOutput(); }
  bool OpenOutput(uint32_t seconds) {
    VexoHandle* none = nullptr;
    (void)seconds;
    SoundTrackOpen open = GetParam() == "waveOut" ? VexoWaveOutDriver(nullptr) : VexoDirectSoundDriver(nullptr);
    return open && open(&out_, kRate, 16, 2, 0, none) == 1;
  }
  void CloseOutput() {
    if (out_.Ops.Close) out_.Ops.Close(&out_);
    out_.Ops.Close = nullptr;
  }
  // Lets what is queued play out.
  void Drain() { Sleep(1300); }
  bool IsWaveOut() const { return GetParam() == "waveOut"; }
  SoundTrackOutput out_;
};

TEST_P(SoundOutWine, AToneIsPlayedAtRealTimeAndNothingAfterClose) {
  Recorder rec;
  ASSERT_TRUE(rec.Start(7));
  ASSERT_TRUE(OpenOutput(4));
  Player player(&out_);
  const PlayResult r = player.Play(4.0);
  Drain();
  CloseOutput();
  const std::vector<int16_t> samples = rec.Finish();
  const std::vector<Segment> seg = Segments(samples);
  ASSERT_EQ(seg.size(), 1u) << Describe(seg) << " ran dry " << r.ranDry << " in " << r.ms << " ms";
  EXPECT_NEAR(seg[0].end - seg[0].start, 4.0, 0.2) << Describe(seg);
  EXPECT_GT(seg[0].correlation, 0.95);
  EXPECT_EQ(r.ranDry, 0);
  // Submitting kept pace with playing: the queue is at most a second.
  EXPECT_GT(r.ms, 2800u);
  // The recording runs on well after the close: silence only.
  EXPECT_GT(double(samples.size()) / 2 / kRate, seg[0].end + 0.5);
}

TEST_P(SoundOutWine, PauseLengthensPlaybackByThePause) {
  Recorder rec;
  ASSERT_TRUE(rec.Start(8));
  ASSERT_TRUE(OpenOutput(3));
  Player player(&out_);
  const PlayResult r = player.Play(3.0, 1.5, 2000);
  Drain();
  CloseOutput();
  const std::vector<Segment> seg = Segments(rec.Finish());
  ASSERT_EQ(seg.size(), 2u) << Describe(seg);
  EXPECT_NEAR(seg[1].start - seg[0].end, 2.0, 0.25);
  EXPECT_NEAR((seg[0].end - seg[0].start) + (seg[1].end - seg[1].start), 3.0, 0.25);
  EXPECT_EQ(r.ranDry, 0);
}

TEST_P(SoundOutWine, VolumeAndPanChangeTheRecordedLevels) {
  struct Setting {
    const char* name;
    uint32_t volume, pan;  // volume 0: leave as opened
    double leftDb, rightDb;  // against the tone as opened
  };
  // waveOut: full scale is half the device's; DirectSound: hundredths of dB.
  const std::vector<Setting> settings =
      IsWaveOut() ? std::vector<Setting>{{"opened", 0, 0, 0, 0},
                                         {"full", 65536, 32767, -6.02, -6.02},
                                         {"half", 32768, 32767, -12.04, -12.04},
                                         {"right", 65536, 100000, -200, -6.02}}
                  : std::vector<Setting>{{"opened", 0, 0, 0, 0},
                                         {"16384", 16384, 32768, -10.03, -10.03},
                                         {"left", 32767, 0, 0, -200},
                                         {"right", 32767, 100000, -200, 0}};
  Recorder rec;
  ASSERT_TRUE(rec.Start(uint32_t(2 + settings.size() * 2)));
  for (const Setting& s : settings) {
    ASSERT_TRUE(OpenOutput(1));
    if (s.volume) {
      out_.Ops.Volume(&out_, s.volume);
      out_.Ops.Pan(&out_, s.pan);
    }
    Player(&out_).Play(0.8);
    Sleep(1100);
    CloseOutput();
    Sleep(100);
  }
  const std::vector<Segment> seg = Segments(rec.Finish(), 40);
  ASSERT_EQ(seg.size(), settings.size()) << Describe(seg);
  const double ref = (seg[0].rmsLeft + seg[0].rmsRight) / 2;
  ASSERT_GT(ref, 1000);
  for (size_t k = 1; k < settings.size(); ++k) {
    SCOPED_TRACE(std::string(settings[k].name) + " " + Describe(seg));
    const double l = Db(seg[k].rmsLeft / ref), r = Db(seg[k].rmsRight / ref);
    if (settings[k].leftDb < -100)
      EXPECT_LT(l, -40);
    else
      EXPECT_NEAR(l, settings[k].leftDb, 1.0);
    if (settings[k].rightDb < -100)
      EXPECT_LT(r, -40);
    else
      EXPECT_NEAR(r, settings[k].rightDb, 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(SoundOut, SoundOutWine, ::testing::Values("waveOut", "DirectSound"),
                         [](const auto& info) { return info.param; });

}  // namespace
