/*
 * Feeds PCM to the encoder and measures the sound that comes back, from a written container or
 * from a real sound output. For containers, it walks the packets of each frame by the index and
 * decodes one track for comparison. On Windows builds it also records a PulseAudio monitor through
 * a shell started under Wine, finds the loud stretches and measures their tone. A recorder must be
 * started before it is finished; finishing stops it, waits for the file to settle and returns
 * interleaved stereo samples for the analysis functions.
 */
#include "tests/support/encoder/sound_fixtures.h"

#include <cmath>
#include <cstring>

#include "audio/audio_decoder.h"
#include "base/vexo_memory.h"
#include "include/vexo_format.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

uint32_t ZEL_STDCALL PcmSourceCallback(VexoMakeHandle* handle, uintptr_t userData, void* buffer,
                                       uint32_t byteCount) {
  auto* s = reinterpret_cast<PcmSource*>(userData);
  s->calls++;
  s->handles.push_back(handle);
  const uint64_t total = s->pcm.size() * 2;
  // Positions are in bytes, two per sample. The inner minimum keeps the remainder at 0, rather
  // than wrapping, if pos lies beyond the end.
  const uint64_t n = std::min<uint64_t>(byteCount, total - std::min(total, s->pos));
  if (n) std::memcpy(buffer, reinterpret_cast<const uint8_t*>(s->pcm.data()) + s->pos, size_t(n));
  s->pos += n;
  // The extra bytes are only claimed, not copied, so a test can have the source report more than
  // it delivered. An exhausted source still answers 0.
  return uint32_t(n) + (n ? s->extraBytes : 0);
}

VexoMakeTrack TrackFrom(PcmSource* source, uint32_t id, uint32_t rate, uint32_t channels, uint32_t compression,
                        uint32_t bits) {
  VexoMakeTrack t{};
  t.id = id;
  t.rate = rate;
  t.bits = bits;
  t.channels = channels;
  t.compression = compression;
  t.userData = reinterpret_cast<uintptr_t>(source);
  t.callback = source ? &PcmSourceCallback : nullptr;
  return t;
}

std::vector<int16_t> TonePcm(uint32_t rate, uint32_t channels, uint32_t frames, double amplitude) {
  std::vector<int16_t> pcm(size_t(frames) * channels);
  for (uint32_t i = 0; i < frames; ++i)
    for (uint32_t c = 0; c < channels; ++c)
      pcm[size_t(i) * channels + c] =
          int16_t(std::lround(amplitude * std::sin(2 * kPi * (c ? 660.0 : 440.0) * i / rate)));
  return pcm;
}

namespace {
// Byte ranges of the packets of frame f: offsets of each packet.
bool PacketOffsets(const WrittenVexo& v, uint32_t f, std::vector<uint64_t>* at, uint64_t* video) {
  // The lowest bit of an index entry is not part of the offset and is masked off here and for the
  // end.
  uint64_t p = v.index[f] & ~1u;
  const uint64_t end = v.index[f + 1] & ~1u;
  at->clear();
  for (uint32_t t = 0; t < v.tracks; ++t) {
    // The length word must lie inside the frame before it is read.
    if (p + 4 > end) return false;
    at->push_back(p);
    // A packet's length does not count its own word: one at 100 with length 20 puts the next at
    // 124. What follows the last packet is the video.
    p += 4 + uint64_t(v.Word(p));
  }
  *video = p;
  // Catches a last packet that runs past the frame. Equality is allowed and means that the frame
  // holds no video bytes.
  return p <= end;
}
}  // namespace

TrackPackets ReadTrack(const WrittenVexo& v, uint32_t track) {
  TrackPackets r;
  const uint32_t flags = v.trackFlags[track];
  const uint32_t channels = flags & kVexoTrackStereo ? 2 : 1;
  const bool separate = (flags & kVexoTrackDct) && !(flags & kVexoTrackFft);
  // One decoder serves the whole track, so whatever it carries from one frame to the next is kept
  // across packets.
  AudioDecoder* d = AudioDecoderCreate(flags & kVexoTrackRateMask, channels, separate ? kAudioDecoderSeparate : 0);
  if (!d) {
    r.framesExact = false;
    return r;
  }
  std::vector<uint64_t> at;
  uint64_t video;
  for (uint32_t f = 0; f < v.framesWritten; ++f) {
    if (!PacketOffsets(v, f, &at, &video)) {
      r.framesExact = false;
      break;
    }
    const uint64_t p = at[track];
    const uint32_t size = v.Word(p);
    r.packetBytes.push_back(4 + size);
    r.packets.emplace_back(v.bytes.begin() + p, v.bytes.begin() + p + 4 + size);
    // An empty packet has no decoded-length word, so nothing after its size may be read. It still
    // gets an entry, which keeps the lists aligned with the frame numbers.
    if (size == 0) {
      r.decodedBytes.push_back(0);
      continue;
    }
    const uint32_t decoded = v.Word(p + 4);
    r.decodedBytes.push_back(decoded);
    // The size includes the decoded-length word: a size of 20 leaves 16 bytes, or 4 words, of
    // audio frames.
    std::vector<uint32_t> words((size - 4) / 4);
    std::memcpy(words.data(), v.bytes.data() + p + 8, words.size() * 4);
    const uint32_t* frame = words.data();
    const uint32_t* end = words.data() + words.size();
    std::vector<int16_t> played;
    // A packet may hold several audio frames back to back, and the decoder reports where each next
    // one begins.
    while (frame < end) {
      int16_t* out;
      uint32_t bytes;
      const uint32_t* next;
      if (!AudioDecodeFrame(d, &out, &bytes, frame, end, &next)) {
        r.framesExact = false;
        break;
      }
      played.insert(played.end(), out, out + bytes / 2);
      frame = next;
    }
    // Decoding may yield more than the packet declares, and the surplus is cut off below. Yielding
    // less marks the track as inexact.
    if (played.size() * 2 < decoded) r.framesExact = false;
    played.resize(std::min<size_t>(played.size(), decoded / 2));
    r.decoded.insert(r.decoded.end(), played.begin(), played.end());
  }
  MemFreeAligned(d);
  return r;
}

std::vector<std::vector<uint8_t>> VideoBytesOfFrames(const WrittenVexo& v) {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint64_t> at;
  uint64_t video;
  for (uint32_t f = 0; f < v.framesWritten; ++f) {
    // Stops at the first malformed frame, so the result can be shorter than framesWritten.
    if (!PacketOffsets(v, f, &at, &video)) break;
    frames.emplace_back(v.bytes.begin() + video, v.bytes.begin() + (v.index[f + 1] & ~1u));
  }
  return frames;
}

double PcmSnrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& got, size_t from, size_t count) {
  double s = 0, e = 0;
  for (size_t i = from; i < from + count && i < ref.size() && i < got.size(); ++i) {
    s += double(ref[i]) * ref[i];
    e += (double(ref[i]) - got[i]) * (double(ref[i]) - got[i]);
  }
  // Without any error the ratio would divide by zero, so 200 stands for an exact match; an empty
  // range gives the same. A reference of 1000 heard as 990 throughout gives 40 dB.
  return e == 0 ? 200.0 : 10 * std::log10(s / e);
}

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace {

std::string UnixName(const std::string& dosName) {
  using Convert = char*(CDECL*)(LPCWSTR);
  auto convert = reinterpret_cast<Convert>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  // The function is looked up at run time because only Wine's kernel32 exports it. The empty
  // result also serves as the test for running under Wine.
  if (!convert) return {};
  std::wstring wide(dosName.begin(), dosName.end());
  char* unix = convert(wide.c_str());
  if (!unix) return {};
  std::string result = unix;
  // Wine allocates the returned name on the process heap, so it is copied first and then released
  // there.
  HeapFree(GetProcessHeap(), 0, unix);
  return result;
}

uint64_t FileBytes(const std::string& name) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // A file that does not exist yet counts as empty, which lets callers poll before the recorder
  // has created it.
  if (!GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

// An empty answer means the recording can go ahead; otherwise the first unmet condition is named.
// With a null buffer, GetEnvironmentVariableA returns 0 only when it finds no value to size.
std::string SinkRecordingSkipReason(bool realtimeOnly) {
  if (realtimeOnly && !GetEnvironmentVariableA("ZEL_SOUND_REALTIME", nullptr, 0))
    return "real-time sound tests not asked for (ZEL_SOUND_REALTIME)";
  if (!GetEnvironmentVariableA("ZEL_PULSE_SINK", nullptr, 0)) return "no PulseAudio test sink (ZEL_PULSE_SINK)";
  if (GetFileAttributesA("Z:\\usr\\bin\\parec") == INVALID_FILE_ATTRIBUTES) return "no parec";
  if (UnixName("C:\\").empty()) return "not running under Wine";
  return {};
}

bool SinkRecorder::Start(uint32_t seconds) {
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  // Keeps names apart when two recordings start within the same clock tick.
  static int serial = 0;
  file_ = std::string(dir) + "sink_rec_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetTickCount()) + "_" + std::to_string(++serial) +
          ".raw";
  stopFile_ = file_ + ".stop";
  seconds_ = seconds;
  DeleteFileA(file_.c_str());
  // A stop file left behind would end the new recording at once.
  DeleteFileA(stopFile_.c_str());
  const std::string unix = UnixName(file_), unixStop = UnixName(stopFile_);
  char sink[64] = "nul";
  GetEnvironmentVariableA("ZEL_PULSE_SINK", sink, sizeof(sink));
  // Bounds the recorder even if the test dies before stopping it. For 5 seconds the limit is 65,
  // and the appended 0 in the shell loop makes that 650 rounds of a tenth of a second.
  const std::string limit = std::to_string(seconds + 60);
  std::string command = "/bin/sh -c \"timeout -s INT " + limit + " parec -d " + sink +
                        ".monitor --latency-msec=20 --format=s16le --rate=22050 --channels=2 '" + unix +
                        "' & p=$!; t=0; while [ ! -e '" + unixStop + "' ] && [ $t -lt " + limit +
                        "0 ] && kill -0 $p 2>/dev/null; do sleep 0.1; t=$((t+1)); done; kill -INT $p; wait $p\"";
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA("Z:\\bin\\sh", &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  // The handles are not needed later, since the recorder is stopped through a file and not through
  // its process.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  running_ = true;
  // The monitor delivers silence all the time: growth means recording.
  for (int i = 0; i < 1000; ++i) {
    // Waits for a tenth of a second of 4-byte stereo frames, polling for roughly ten seconds
    // before giving up.
    if (FileBytes(file_) > 4 * kSinkRecordRate / 10) {
      started_ = GetTickCount();
      return true;
    }
    Sleep(10);
  }
  Stop();
  return false;
}

constexpr uint32_t kFinishTailMs = 1000;

void SinkRecorder::Stop() {
  if (!running_) return;
  // The shell loop looks only for the file's existence, so it stays empty.
  if (FILE* f = std::fopen(stopFile_.c_str(), "wb")) std::fclose(f);
  running_ = false;
}

std::vector<int16_t> SinkRecorder::Finish() {
  // The asked length, and at least a second after the sound under test
  // ended, however late it began.
  uint32_t until = started_ + seconds_ * 1000;
  // The signed difference keeps the comparison right when the tick counter wraps. Started at 1000
  // for 5 seconds, the end is 6000; a call at 5500 moves it to 6500.
  if (int32_t(GetTickCount() + kFinishTailMs - until) > 0) until = GetTickCount() + kFinishTailMs;
  while (int32_t(until - GetTickCount()) > 0) Sleep(50);
  Stop();
  // No real size equals this start value, so at least two readings are made. The file counts as
  // complete once two readings 250 ms apart agree, or after 40 readings.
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
  // The recorder has ended by now (the file stopped growing); if not, it
  // ends at its time limit.
  DeleteFileA(stopFile_.c_str());
  return samples;
}

std::vector<ToneSegment> ToneSegments(const std::vector<int16_t>& s, double toneHz, double threshold) {
  // Windows last 10 ms, which is why window numbers divided by 100 give seconds.
  const size_t frames = s.size() / 2, window = kSinkRecordRate / 100;
  std::vector<bool> loud(frames / window);
  for (size_t w = 0; w < loud.size(); ++w) {
    double l = 0, r = 0;
    for (size_t k = w * window; k < (w + 1) * window; ++k) {
      l += double(s[2 * k]) * s[2 * k];
      r += double(s[2 * k + 1]) * s[2 * k + 1];
    }
    // Judges by the louder channel, so a tone on one side only is still found.
    loud[w] = std::sqrt(std::max(l, r) / window) > threshold;
  }
  std::vector<ToneSegment> out;
  size_t w = 0;
  while (w < loud.size()) {
    if (!loud[w]) {
      ++w;
      continue;
    }
    size_t end = w, quiet = 0;
    // Up to five quiet windows inside a tone are bridged and the sixth ends the search. The end
    // stays just after the last loud window, so trailing quiet is not counted.
    for (size_t k = w; k < loud.size() && quiet < 6; ++k) {
      if (loud[k]) {
        end = k + 1;
        quiet = 0;
      } else {
        ++quiet;
      }
    }
    // Bursts shorter than 50 ms are dropped as clicks.
    if (end - w >= 5) {
      ToneSegment g = {double(w) / 100, double(end) / 100, 0, 0, 0};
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
          const double phase = 2 * kPi * toneHz * double(k) / kSinkRecordRate;
          // Summing against both cosine and sine makes the result independent of the tone's phase.
          i += x * std::cos(phase);
          q += x * std::sin(phase);
        }
        // For a pure tone of amplitude A, both the numerator and the divisor come to about A * n /
        // 2, so the result is near 1; noise or another pitch lowers it.
        g.correlation = energy > 0 ? std::sqrt(i * i + q * q) / std::sqrt(energy * n / 2) : 0;
      }
      out.push_back(g);
    }
    // The end lies beyond w because window w was loud, so the loop advances even when the burst
    // was dropped.
    w = end;
  }
  return out;
}

std::string DescribeSegments(const std::vector<ToneSegment>& seg) {
  std::string text;
  char line[160];
  for (const ToneSegment& g : seg) {
    std::snprintf(line, sizeof(line), "[%.2f-%.2f L%.0f R%.0f c%.3f] ", g.start, g.end, g.rmsLeft, g.rmsRight,
                  g.correlation);
    text += line;
  }
  return text;
}

std::vector<std::vector<ToneSegment>> GroupSegments(const std::vector<ToneSegment>& seg, double minGap) {
  std::vector<std::vector<ToneSegment>> groups;
  for (size_t k = 0; k < seg.size(); ++k) {
    // With a minGap of 0.3, a segment starting at 1.4 after one ending at 1.0 opens a new group.
    // The first segment opens one too, so back() is valid below.
    if (k == 0 || seg[k].start - seg[k - 1].end >= minGap) groups.emplace_back();
    groups.back().push_back(seg[k]);
  }
  return groups;
}

namespace {
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  // Only the middle element needs its sorted place. For an even count it is the upper of the two:
  // 1, 2, 3, 4 gives 3. The vector is taken by value, so the caller's order survives.
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}
}  // namespace

ToneHeard HearTone(const std::vector<int16_t>& s, const std::vector<ToneSegment>& seg, double toneHz) {
  ToneHeard h;
  if (seg.empty()) return h;
  h.span = seg.back().end - seg.front().start;
  for (size_t k = 0; k < seg.size(); ++k) {
    h.loud += seg[k].end - seg[k].start;
    if (k) h.longestGap = std::max(h.longestGap, seg[k].start - seg[k - 1].end);
  }
  std::vector<double> purity, left, right;
  const size_t window = kSinkRecordRate / 20, frames = s.size() / 2;
  for (const ToneSegment& g : seg) {
    // A window in from each edge: the edges hold partial windows.
    const size_t end = std::min(frames, size_t(g.end * kSinkRecordRate));
    // Steps through 50 ms windows and leaves one free at each edge, so a segment shorter than
    // about 150 ms adds no measurement.
    for (size_t at = size_t(g.start * kSinkRecordRate) + window; at + 2 * window <= end; at += window) {
      double l = 0, r = 0;
      for (size_t k = at; k < at + window; ++k) {
        l += double(s[2 * k]) * s[2 * k];
        r += double(s[2 * k + 1]) * s[2 * k + 1];
      }
      // The channel is chosen anew for each window, so purity follows whichever side is louder at
      // that moment.
      const int channel = r > l ? 1 : 0;
      double i = 0, q = 0;
      for (size_t k = at; k < at + window; ++k) {
        const double x = s[2 * k + channel];
        const double phase = 2 * kPi * toneHz * double(k) / kSinkRecordRate;
        i += x * std::cos(phase);
        q += x * std::sin(phase);
      }
      const double energy = std::max(l, r);
      purity.push_back(energy > 0 ? std::sqrt(i * i + q * q) / std::sqrt(energy * double(window) / 2) : 0);
      left.push_back(std::sqrt(l / double(window)));
      right.push_back(std::sqrt(r / double(window)));
    }
  }
  // Medians keep a few windows spoilt by a dropout from shifting the result; without any windows
  // they are 0.
  h.purity = Median(purity);
  h.levelLeft = Median(left);
  h.levelRight = Median(right);
  return h;
}

std::string DescribeHeard(const ToneHeard& h) {
  char line[200];
  std::snprintf(line, sizeof(line), "loud %.2f span %.2f gap %.2f purity %.3f L%.0f R%.0f", h.loud, h.span,
                h.longestGap, h.purity, h.levelLeft, h.levelRight);
  return line;
}
#endif
