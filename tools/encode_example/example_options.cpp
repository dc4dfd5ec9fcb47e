#include "tools/encode_example/example_options.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "testscene/tool_args.h"

namespace {

std::string SceneNames() {
  std::string names;
  for (uint32_t k = 0; k < kTestSceneKindCount; ++k) {
    if (k) names += ", ";
    names += TestSceneName(TestSceneKind(k));
  }
  return names;
}

}  // namespace

void PrintExampleUsage(FILE* to) {
  std::fprintf(to,
               "usage: vexo_encode_example [options] [INPUT [input switches]] [--sound WAVE [sound switches]] "
               "OUTPUT.vxo\n"
               "  INPUT       any picture, video or list the media framework opens: numbered stills as\n"
               "              name????.bmp*FIRST-LAST, a .lst list, FLC, Plenker, Vexo, AVI (where Video\n"
               "              for Windows reads it); none: a built-in scene\n"
               "  --sound F   the sound track from F (WAVE or any sound input) instead of INPUT's own\n"
               "  --no-sound  no sound track\n"
               "  --bpp B     video budget in bits per pixel of each frame (default 1)\n"
               "  --kbps K    video budget in kilobits per second instead\n"
               "  --key N     a key frame at least every N frames (default 30; 0 none)\n"
               "  --threads N encoder threads;  --gray grayscale;  --alpha with an alpha plane\n"
               "  --scene NAME, --size WxH, --frames N: the built-in scene (default tour, 320x240, 90)\n"
               "  input switches: /S first frame, /E last, /A output rate, /F play rate, /Z scale,\n"
               "              /X /Y /W /H crop, and the other picture switches of the framework\n"
               "  sound switches: /R rate, /C channels, /B bits, /S start, /E end, /T track\n"
               "  scenes: %s (default tour)\n"
               "exit codes: 0 written, 2 bad command line, 3 input missing, 4 input unreadable,\n"
               "  5 output folder missing, 6 output not written (disk full); a failed run leaves the old file\n",
               SceneNames().c_str());
}

bool IsInputSwitch(const std::string& a) {
  if (a.size() < 2 || a[0] != '/' || a.find('/', 1) != std::string::npos) return false;
  std::error_code error;
  return !std::filesystem::exists(a, error);
}

ParseOutcome ParseExampleOptions(int argc, char** argv, ExampleOptions* o, std::string* error) {
  std::vector<std::string> names;
  bool afterSound = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = true;
    if (a == "--help" || a == "-h") return ParseOutcome::Help;
    if (a == "--scene") {
      if (!TestSceneKindFromName(value, &o->scene.kind)) {
        *error = "unknown scene '" + std::string(value ? value : "") + "'; the scenes are " + SceneNames();
        return ParseOutcome::Bad;
      }
      o->sceneAsked = true, ++i;
    } else if (a == "--size") {
      ok = ParseSceneSize(value, &o->scene.width, &o->scene.height), ++i;
    } else if (a == "--frames") {
      ok = ParseCount(value, 1, 1000000, &o->sceneFrames), ++i;
    } else if (a == "--bpp") {
      ok = ParseMilli(value, &o->milliBpp) && o->milliBpp > 0, o->kbps = 0, ++i;
    } else if (a == "--kbps") {
      ok = ParseCount(value, 1, 1000000, &o->kbps), ++i;
    } else if (a == "--key") {
      ok = ParseCount(value, 0, 1000000, &o->keyInterval), ++i;
    } else if (a == "--threads") {
      ok = ParseCount(value, 1, 32, &o->threads), ++i;
    } else if (a == "--gray") {
      o->gray = true;
    } else if (a == "--alpha") {
      o->alpha = true;
    } else if (a == "--no-sound") {
      o->noSound = true;
    } else if (a == "--sound") {
      ok = value && *value && o->sound.empty();
      if (ok) o->sound = value, afterSound = true, ++i;
    } else if (IsInputSwitch(a)) {
      std::string& line = afterSound ? o->soundSwitches : o->pictureSwitches;
      line += (line.empty() ? "" : " ") + a;
    } else if (a.size() > 1 && a[0] == '-') {
      ok = false;
    } else {
      names.push_back(a);
    }
    if (!ok) {
      *error = "bad argument '" + a + "'" + (value && a[0] == '-' ? std::string(" ") + value : "");
      return ParseOutcome::Bad;
    }
  }
  if (names.empty()) {
    *error = "no output file named";
    return ParseOutcome::Bad;
  }
  if (names.size() > 2) {
    *error = "more than one input and one output named ('" + names[2] + "')";
    return ParseOutcome::Bad;
  }
  o->output = names.back();
  if (names.size() == 2) o->input = names[0];
  if (!o->input.empty() && o->sceneAsked) {
    *error = "--scene and an input file both named";
    return ParseOutcome::Bad;
  }
  if (o->input.empty() && !o->pictureSwitches.empty()) {
    *error = "input switches '" + o->pictureSwitches + "' without an input file";
    return ParseOutcome::Bad;
  }
  if (o->noSound && !o->sound.empty()) {
    *error = "--sound and --no-sound both given";
    return ParseOutcome::Bad;
  }
  return ParseOutcome::Run;
}
