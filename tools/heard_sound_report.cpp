// heard_sound_report: reads what a recording of the sound server's output
// holds (raw 16-bit little-endian stereo at 22050 Hz, as parec writes it)
// and says how long the scene's sound ran and whether it began with the
// first frame's own tone (tools/encode_example/scene_sound.h).
//
//   heard_sound_report RECORDING.raw CLIP_SECONDS FRAME_MS
//
// Exit code 0 when the sound began with the first frame's tone and ran
// the clip's length within a tenth; 1 otherwise; 2 for a bad command line.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/encode_example/scene_sound.h"

namespace {

constexpr uint32_t kWindow = kSceneSoundRate / 100;  // 10 ms
constexpr double kSoundingRms = 300;

double Goertzel(const std::vector<double>& x, size_t from, size_t count, double hz) {
  const double w = 2 * M_PI * hz / kSceneSoundRate, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < from + count; ++i) {
    const double s = x[i] + c * s1 - s2;
    s2 = s1, s1 = s;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: heard_sound_report RECORDING.raw CLIP_SECONDS FRAME_MS\n");
    return 2;
  }
  const double clipSeconds = std::atof(argv[2]), frameMs = std::atof(argv[3]);
  FILE* f = std::fopen(argv[1], "rb");
  if (!f) {
    std::fprintf(stderr, "heard_sound_report: cannot read %s\n", argv[1]);
    return 2;
  }
  std::vector<double> mono;
  int16_t pair[2];
  while (std::fread(pair, sizeof pair, 1, f) == 1) mono.push_back((double(pair[0]) + pair[1]) / 2);
  std::fclose(f);

  // Each 10 ms: sounding or not, and which of the two tones is stronger.
  const size_t windows = mono.size() / kWindow;
  long first = -1, last = -1;
  std::vector<bool> mark(windows, false);
  for (size_t w = 0; w < windows; ++w) {
    double sum = 0;
    for (size_t i = w * kWindow; i < (w + 1) * kWindow; ++i) sum += mono[i] * mono[i];
    if (std::sqrt(sum / kWindow) < kSoundingRms) continue;
    if (first < 0) first = long(w);
    last = long(w);
    mark[w] = Goertzel(mono, w * kWindow, kWindow, kFirstFrameToneHz) >
              Goertzel(mono, w * kWindow, kWindow, kBodyToneHz);
  }
  if (first < 0) {
    std::printf("heard no sound in %.1f s of recording\n", double(mono.size()) / kSceneSoundRate);
    return 1;
  }
  const double ran = double(last - first + 1) * kWindow / kSceneSoundRate;
  long markWindows = 0;
  while (first + markWindows <= last && mark[size_t(first + markWindows)]) ++markWindows;
  const bool beganWithMark = markWindows > 0;
  std::printf("heard %.2f s of sound (the track is %.2f s), starting %.2f s into the recording\n", ran, clipSeconds,
              double(first) * kWindow / kSceneSoundRate);
  if (beganWithMark)
    std::printf("it began with the first frame: %ld ms of the first frame's %.0f Hz tone (the frame lasts %.0f ms), "
                "then the %.0f Hz tone of the others\n",
                markWindows * 10, kFirstFrameToneHz, frameMs, kBodyToneHz);
  else
    std::printf("it did NOT begin with the first frame: the first sound heard was not the first frame's %.0f Hz tone\n",
                kFirstFrameToneHz);
  const bool lengthRight = std::fabs(ran - clipSeconds) <= clipSeconds / 10;
  if (!lengthRight) std::printf("the sound ran %.2f s, not the track's %.2f s\n", ran, clipSeconds);
  return beganWithMark && lengthRight ? 0 : 1;
}
