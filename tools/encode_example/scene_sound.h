// The sound track the main job gives the built-in scene: a steady tone,
// with the first frame's span at a tone of its own, so that a recording of
// the player shows whether the sound began with the first frame.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

constexpr uint32_t kSceneSoundRate = 22050;
constexpr double kFirstFrameToneHz = 1320;
constexpr double kBodyToneHz = 440;
constexpr double kSceneToneAmplitude = 9000;

// Mono 16-bit samples of the whole clip; the first frame lasts
// firstFrameSamples.
inline std::vector<int16_t> SceneSound(uint32_t samples, uint32_t firstFrameSamples) {
  std::vector<int16_t> pcm(samples);
  double phase = 0;
  for (uint32_t i = 0; i < samples; ++i) {
    const double hz = i < firstFrameSamples ? kFirstFrameToneHz : kBodyToneHz;
    phase += 2 * M_PI * hz / kSceneSoundRate;
    pcm[i] = int16_t(kSceneToneAmplitude * std::sin(phase));
  }
  return pcm;
}
