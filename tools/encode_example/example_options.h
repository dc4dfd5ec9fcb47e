// The command line of the example program: what to read, where to write,
// the budget, and the input switches (given as "/X..." tokens) of the
// picture input and of the sound track, kept apart for the framework's own
// switch readers.
#pragma once

#include <cstdint>
#include <string>

#include "testscene/test_scene.h"

struct ExampleOptions {
  ExampleOptions() { scene.kind = TestSceneKind::Tour; }
  // Built-in scene input (when no input file is named).
  TestScene scene;
  uint32_t sceneFrames = 90;
  bool sceneAsked = false;
  // Named inputs and the target.
  std::string input;  // picture, video or list file; empty: the scene
  std::string sound;  // a separate sound track; empty: the input's own sound
  bool noSound = false;
  std::string output;
  // Switch tokens of the picture input (before --sound) and of the sound track (after it).
  std::string pictureSwitches, soundSwitches;
  // Budget: bits per pixel in thousandths, or kilobits per second when nonzero.
  uint32_t milliBpp = 1000;
  uint32_t kbps = 0;
  uint32_t keyInterval = 30;
  uint32_t threads = 0;
  bool gray = false, alpha = false;
};

enum class ParseOutcome { Run, Help, Bad };

// Reads argv[1..]; on Bad, error says which argument.
ParseOutcome ParseExampleOptions(int argc, char** argv, ExampleOptions* options, std::string* error);

// The usage text.
void PrintExampleUsage(FILE* to);

// True for an argument that is one of the framework's input switches
// ("/" and a letter) rather than a file name: it has no second "/" and
// names no existing file.
bool IsInputSwitch(const std::string& argument);
