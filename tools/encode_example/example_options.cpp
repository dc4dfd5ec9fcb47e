/*
 * Turns the argument list into an ExampleOptions in one pass, then checks how the collected names
 * and options fit together. The pass fills fields as it goes and stops at the first bad argument,
 * so after Bad or Help the options may be partly filled. File names are only gathered in the loop,
 * because their roles depend on how many there are. The usage text and the unknown-scene message
 * take their scene list from the same helper.
 */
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
  // The text is a printf format whose one %s takes the scene list, so a literal percent sign added
  // to it must be doubled.
  std::fprintf(to,
               "usage: vexo_encode_example [options] [INPUT [input switches]] [--sound SOUND [sound switches]] "
               "OUTPUT.vxo\n"
               "  INPUT       what the media framework opens: a single still (BMP, PCX, TGA, GIF, TIFF,\n"
               "              JPEG, PNG, RLA; 15 frames/s), numbered stills as name????.bmp*FIRST-LAST, a\n"
               "              .lst list, FLC/FLI, Plenker, Vexo, uncompressed QuickTime (.mov, .qt), RAWB;\n"
               "              in the Windows build also AVI and what DirectShow renders (animated GIFs\n"
               "              are read only that way); none: a built-in scene\n"
               "  --sound F   the sound track from F (WAVE or any sound input) instead of INPUT's own\n"
               "  --no-sound  no sound track\n"
               "  --bpp B     budget of a frame in bits per pixel, sound included (default 1)\n"
               "  --kbps K    budget in kilobits per second instead\n"
               "  --key N     a key frame at least every N frames (default 30; 0 none)\n"
               "  --threads N encoder threads, 1 to 32 (default one for each processor)\n"
               "  --gray      grayscale;  --alpha  with an alpha plane (the input's alpha kept)\n"
               "  --scene NAME, --size WxH, --frames N: the built-in scene (default tour, 320x240, 90)\n"
               "  input switches, after INPUT (R: a rate in frames/s, as 25, 29.97 or 30000;1001):\n"
               "    /S N /E N   first and last frame, from 1\n"
               "    /F R        the rate of the input's frames: /F25 makes each of a sequence's stills\n"
               "                one frame at 25 frames/s\n"
               "    /A R        the output rate: frames are dropped or shown again to reach it (/A30 on\n"
               "                stills shows each twice, since they are 15 frames/s without /F)\n"
               "    /Z N        scaling: 0 cubic (default), 100 linear, 200 low quality\n"
               "    /(W /)H     scale to W by H pixels (-1: keep the aspect ratio; -2: twice the size;\n"
               "                quoted in a shell: '/(640')\n"
               "    /X /Y /W /H crop: the position and size of the part taken\n"
               "    and the framework's filters: /] gamma, /{ contrast, /} black clamp, /[ brightness\n"
               "                in percent, /~ de-noise, /: smoothing, /; de-interlace\n"
               "  sound switches, after --sound F: /R rate, /C channels, /B bits, /S start, /E end\n"
               "              (ms, or -N for frame N), /T track\n"
               "  scenes: %s (default tour)\n"
               "exit codes: 0 written, 2 bad command line, 3 input missing, 4 input unreadable,\n"
               "  5 output folder missing, 6 output not written (disk full); a failed or stopped run\n"
               "  leaves an older file of the output's name as it was\n",
               SceneNames().c_str());
}

bool IsInputSwitch(const std::string& a) {
  // /F25 passes as a switch; /tmp/a.bmp does not, because of its second slash, and a lone / is too
  // short.
  if (a.size() < 2 || a[0] != '/' || a.find('/', 1) != std::string::npos) return false;
  std::error_code error;
  // With an error_code a failed lookup does not throw but returns false, and the argument then
  // counts as a switch.
  return !std::filesystem::exists(a, error);
}

// Expects freshly constructed options: switches are appended to what is there, and a sound name
// already set makes --sound fail.
ParseOutcome ParseExampleOptions(int argc, char** argv, ExampleOptions* o, std::string* error) {
  std::vector<std::string> names;
  bool afterSound = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Null after the last argument. Options that take a value step i past it themselves, so it is
    // not read again as a name.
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
      // Clearing kbps lets the later of the two budget options win: --kbps 500 --bpp 2 ends with
      // kbps 0, the reverse order with kbps 500, which takes precedence while nonzero.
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
      // Once --sound has been read, switches go to the sound track, even those that follow an
      // input named later.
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
  // The last name is the output: in.avi out.vxo reads the first and writes the second, while
  // out.vxo alone leaves input empty, which selects the scene.
  o->output = names.back();
  if (names.size() == 2) o->input = names[0];
  // Only --scene sets sceneAsked, so --size and --frames beside an input file are accepted.
  if (!o->input.empty() && o->sceneAsked) {
    *error = "--scene and an input file both named";
    return ParseOutcome::Bad;
  }
  if (o->input.empty() && !o->pictureSwitches.empty()) {
    *error = "input switches '" + o->pictureSwitches + "' without an input file";
    return ParseOutcome::Bad;
  }
  // Checked after the loop so that the order of the two options does not matter.
  if (o->noSound && !o->sound.empty()) {
    *error = "--sound and --no-sound both given";
    return ParseOutcome::Bad;
  }
  return ParseOutcome::Run;
}
