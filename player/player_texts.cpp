/*
 * Makes two texts from fixed data and counters: a help page joined from a table of switches, and
 * one line of playback figures. The help page is put together on the first request and kept, so
 * its pointer stays good for later callers. The figures go into the caller's buffer on each call,
 * worked out in whole numbers as shares of the measured time window.
 */
#include "player/player_texts.h"

#include <cstdio>
#include <string>

#include "update/build_settings.h"

namespace {

struct HelpEntry {
  const char* Switch;  // padded so that the tab follows the eighth or ninth character
  // Places left out of the table are null, and the first null ends the entry. An entry that fills
  // all six is ended by the count in BuildHelp.
  const char* Lines[6];
};

const HelpEntry kHelp[] = {
    {"/P  ", {"Preload the entire Vexo video into memory."}},
    {"/L##", {"Loop the animation (just/L for infinite)."}},
    {"/F#.#", {"Use this frame rate (just /F for fast)."}},
    {"/T##", {"Play the specified sound track."}},
    {"/Z  ", {"Use waveOut instead of DirectSound for audio output."}},
    {"/S  ", {"Show the playback summary when finished."}},
    {"/X##", {"Specifies the X coordinate of the playback."}},
    {"/Y##", {"Specifies the Y coordinate of the playback."}},
    {"/W#.#",
     {"Stretch to this width in pixels (can be slow). Use negative numbers for",
      "scaling (i.e. for 2x, use '/w-2').  For full screen, use -1 ('/w-1')."}},
    {"/H#.#", {"Stretch to this height in pixels (can be slow)."}},
    {"/R   ", {"Fill the screen with a black background."}},
    {"/C   ", {"Hide the cursor when in the Vexo window."}},
    {"/M##", {"Simulate this read speed (in bytes/second)."}},
    {"/E##", {"Specified the amount of memory for read buffering."}},
    {"/G  ", {"Don't load the read buffer when opening the Vexo (faster opening)."}},
    {"/K  ", {"Do not use multi-threaded device reading."}},
    {"/U##", {"Disable controls: 1=pause, 2=skip, 4=quit."}},
    {"/N  ", {"Never skip frames when falling behind."}},
    {"/Q  ", {"Show run-time playback statistics."}},
    {"/J  ", {"Don't pause the video when the focus is lost."}},
    {"/I# ", {"Window style: 0=normal, 1=no caption, 2=nothing.  Add 100 for always-on-top."}},
    {"/A##",
     {"Display options: 1=2x height doubled, 2=2x height interlaced, 3=2x width doubled,",
      "4=2x width and height doubled, 5=2x width and height interlaced,",
      "6=1x height interlaced, 7=force none. Add 100 for grayscale, 1000 to show alpha."}},
    {"/D##",
     {"Display resolution: 1=320x200, 2=320x240, 3=320x400, 4=400x300, 5=480x360,",
      "6=512x384, 7=640x400, 8=640x480, 9=800x600, 10=960x720, 11=1024x768,",
      "12=1152x864, 13=1280x1024. To set the color depth, add: 0 for 16-bit,",
      "100 for 24-bit, 200 for 32-bit, 300 for 8-bit, 400 for at least",
      "high-color (16, 32, then 24), 500 to try true-color (32, 24, then 16),",
      "and 600 for true-color only (32, then 24)."}},
    {"/B##",
     {"Blitting style: 0=Automatic, 1=DirectDraw primary display (best quality,",
      "very fast), 2=DIBSection (best quality, most compatible), 3=YV12 overlay,",
      "4=YUY2 overlay, 5=UYVY overlay, 6=YV12 off-screen, 7=YUY2 off-screen,",
      "8=UYVY off-screen, 9=DirectDraw RGB video memory off-screen,",
      "10=DirectDraw RGB system memory off-screen."}},
};

std::string BuildHelp() {
  std::string text = "Vexo Video Player ";
  text += ProgramVersionText;
  text += "\n  SYNTAX: VexoPlay <Vexo1 Vexo2 ...> [/Switches]:\n";
  for (const HelpEntry& e : kHelp) {
    // The first line's head sets the indent of the lines that follow. "/W#.#" makes a head of 4 +
    // 5 = 9 characters, so its second line starts with nine spaces and a tab as well.
    const std::string head = std::string("    ") + e.Switch;
    text += head + "\t- " + e.Lines[0] + "\n";
    for (int i = 1; i < 6 && e.Lines[i]; ++i) text += std::string(head.size(), ' ') + "\t    " + e.Lines[i] + "\n";
  }
  return text;
}

}  // namespace

const char* PlayerHelpText() {
  // Static, so that the returned pointer outlives the call; the text is built once.
  static const std::string text = BuildHelp();
  return text.c_str();
}

void PlayerFormatStatsLine(const VexoRunStats& s, char* out, size_t size) {
  // A window of 0 ms (the first frame) counts as 1 ms.
  const uint64_t t = s.WindowMs ? s.WindowMs : 1;
  // Frames per second in tenths, rounded down: 30 frames in 1001 ms give 300000 / 1001 = 299,
  // printed as 29.9.
  const uint64_t fps10 = uint64_t(s.WindowFrames) * 10000 / t;
  // Percent rounded to the nearest. Adding one to both sides keeps the divisor above zero: Fill
  // 499 of Usable 999 gives (500 + 5) / 10 = 50, and 0 of 0 gives 100.
  const uint64_t buffer = ((uint64_t(s.Fill) + 1) * 1000 / (uint64_t(s.Usable) + 1) + 5) / 10;
  // Rounds down and has no upper limit, so a time longer than the window shows more than 100%.
  auto pct = [t](uint64_t ms) { return int(ms * 100 / t); };
  std::snprintf(out, size,
                "Fr: %i, FPS: %i.%0i, Buf: %i%%, Vid: %i%%, Aud: %i%%, Blit: %i%%, Read: %i%%, Back: %i%%, Rate: %i",
                int(s.FrameNum), int(fps10 / 10), int(fps10 % 10), int(buffer), pct(s.VideoMs), pct(s.AudioMs),
                pct(s.BlitMs), pct(uint64_t(s.ForegroundReadMs) + s.IdleReadMs), pct(s.BusyReadMs),
                int(s.DataRate));
}
