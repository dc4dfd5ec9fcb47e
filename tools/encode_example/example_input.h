// Input selection of the example program: the pictures come from the
// built-in scene or from any input the media framework opens (with its
// input switches), the sound from a separate sound input or from the
// picture input's own track.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/encode_example/example_failure.h"
#include "tools/encode_example/example_options.h"

struct GFileHandle;
struct SFileHandle;

// The frames to compress, 32-bit pixels (blue in bits 0-7, alpha on top).
class PictureInput {
 public:
  virtual ~PictureInput() = default;
  uint32_t width = 0, height = 0, frames = 0, rateNum = 30, rateDen = 1;
  // The first frame of the input's range, from 1 (0: its start), for the sound.
  int32_t firstFrame = 0, lastFrame = 0;
  bool hasSound = false;
  std::string kindText;
  // The next frame; null when the input failed or the user cancelled.
  virtual const uint32_t* Next(int32_t* pitch) = 0;
};

// The sound track as the encoder pulls it: 16-bit PCM.
struct SoundInput {
  ~SoundInput();
  SFileHandle* handle = nullptr;
  uint32_t rate = 0, channels = 0, bits = 16;
  std::string kindText;
};

struct OpenResult {
  ExampleFailure failure = ExampleFailure::None;
  std::string subject, detail;
};

// The scene, or options.input through GFileOpen with its switches.
OpenResult OpenPictureInput(const ExampleOptions& options, std::unique_ptr<PictureInput>* input);

// options.sound with its switches, or the picture input's own sound (none
// is no failure; null result). A picture input's sound that cannot be read
// only warns.
OpenResult OpenSoundInput(const ExampleOptions& options, const PictureInput& pictures,
                          std::unique_ptr<SoundInput>* sound);

// The messages the framework sent since the last call (errors and warnings, one line each).
std::string TakeFrameworkMessages();
