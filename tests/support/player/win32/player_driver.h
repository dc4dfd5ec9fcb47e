// Drives vexoplay.exe from outside, the way a user would: starts it with a
// command line, answers and records its message boxes, finds its window,
// posts keys to it and reads back what it shows on the screen. Also makes
// the short flat-colour clips the player tests play.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/win32/screen_pixels.h"

// The player beside the test program's build folder.
std::string PlayerProgramPath();
// s in double quotes, as one word of a command line.
inline std::string Quoted(const std::string& s) { return "\"" + s + "\""; }
// Today (local time) the way the update check writes it.
std::string TodayDateText();
// LastVersionCheckDate in win.ini ("ZEL Video Tools"); null removes it.
void SetLastVersionCheckDate(const char* date);
std::string LastVersionCheckDate();
// Keeps the update check quiet for the runs that do not test it.
inline void QuietUpdateCheck() { SetLastVersionCheckDate(TodayDateText().c_str()); }

struct PlayerBox {
  std::string caption;
  std::string text;  // the longest static text: the message
  bool yes = false, no = false, ok = false, cancel = false;
  bool informationIcon = false, errorIcon = false, questionIcon = false;
  int answer = 0;
  DWORD seenAtMs = 0;  // since the start of the process
};

// The system's text for an error number, with the number: "error 5 (Access
// is denied.)".
std::string SystemErrorText(DWORD error);

// How a run of a program went: a failure says which of these it was.
enum class RunOutcome {
  NotStarted,  // CreateProcess failed every time it was tried
  Running,     // started and not yet waited for
  Ended,
  TimedOut,    // still running when the wait ran out: killed
  WaitFailed,  // the wait itself failed: killed
};

// One run of a program. A thread of its own answers every message box of
// the process (with the given answers in turn, then Cancel, No or OK) and
// notes when the process ends. The destructor kills a process still running.
class PlayerProcess {
 public:
  // isBox tells which dialog windows of the process are message boxes to
  // answer (by default every one); a program whose main window is a dialog
  // leaves that one out.
  using BoxTest = std::function<bool(HWND)>;
  PlayerProcess(const std::string& exe, const std::string& arguments, std::vector<int> answers = {},
                BoxTest isBox = nullptr);
  ~PlayerProcess();
  PlayerProcess(const PlayerProcess&) = delete;
  PlayerProcess& operator=(const PlayerProcess&) = delete;

  // Failures carry the system's error of the last start tried.
  ::testing::AssertionResult Started() const;
  DWORD Pid() const { return pid_; }
  bool Running() const;
  // Waits for the end; a failure (the process then killed) says whether
  // the time ran out, the wait failed or the program never started.
  ::testing::AssertionResult Wait(DWORD timeoutMs, DWORD* exitCode = nullptr);
  RunOutcome Outcome() const { return outcome_; }
  // What Outcome means for this run, in words, for failure messages.
  std::string OutcomeText() const;
  // The backtraces of its threads taken when the wait ran out ("" before).
  const std::string& ThreadsAtTimeOut() const { return threads_; }
  // Milliseconds from the start to the end of the process (0 while running).
  DWORD RunMs() const { return exitAtMs_; }
  DWORD NowMs() const { return GetTickCount() - startTick_; }
  // Processor time (user and kernel) the process used so far, in ms.
  DWORD CpuMs() const;
  void Kill();

  // The first visible top-level window of the process with this class (and
  // caption, when given); null when there is none.
  HWND FindWindowOf(const char* windowClass, const char* caption = nullptr) const;
  HWND WaitForWindow(const char* windowClass, DWORD timeoutMs, const char* caption = nullptr) const;
  // Waits until the process has shown `count` boxes.
  bool WaitForBoxes(size_t count, DWORD timeoutMs) const;
  std::vector<PlayerBox> Boxes() const;

 private:
  void Watch();

  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  std::string exe_;
  DWORD startError_ = 0;  // GetLastError of the last failed CreateProcess
  int startTries_ = 0;
  RunOutcome outcome_ = RunOutcome::NotStarted;
  DWORD waitedMs_ = 0;  // how long the last wait waited
  DWORD waitError_ = 0;
  std::string threads_;
  DWORD startTick_ = 0;
  std::atomic<DWORD> exitAtMs_{0};
  std::vector<int> answers_;
  BoxTest isBox_;
  mutable std::mutex mutex_;
  std::vector<PlayerBox> boxes_;
  std::atomic<bool> stop_{false};
  std::thread watcher_;
};

// Runs the program to its end (at most timeoutMs) answering its boxes.
struct PlayerResult {
  bool finished = false;  // false: it never started or had to be killed
  RunOutcome outcome = RunOutcome::NotStarted;
  std::string outcomeText;  // the outcome in words, with the system's error
  DWORD exitCode = 0;
  DWORD runMs = 0;
  std::vector<PlayerBox> boxes;
  // Success when the program ran to its end; otherwise says what happened.
  ::testing::AssertionResult Ended() const;
};
// Waits that a correct player always meets, made generous for a loaded
// machine where Wine runs several tests side by side and can take long to
// start a program (waiting longer costs nothing when things work): for
// the player's first window, for its end once it was told to end or its
// clip is over, and for a whole short run.
constexpr DWORD kPlayerStartMs = 120000;
constexpr DWORD kPlayerEndMs = 60000;
constexpr DWORD kPlayerRunMs = kPlayerStartMs + kPlayerEndMs;

PlayerResult RunPlayer(const std::string& arguments, DWORD timeoutMs = kPlayerRunMs, std::vector<int> answers = {},
                       const std::string& exe = "");

// The number after "Total frames played: " in a summary text; -1 if none.
int SummaryFramesPlayed(const std::string& summaryText);
// The first box with this caption, or null.
const PlayerBox* FindBox(const std::vector<PlayerBox>& boxes, const char* caption);

// Keys as the window gets them from TranslateMessage.
void PostChar(HWND window, char c);
void PostKeyDown(HWND window, UINT virtualKey);

// Geometry of a window of any process.
RECT WindowRectOf(HWND window);
SIZE ClientSizeOf(HWND window);
POINT ClientOriginOf(HWND window);

// One pixel of a window's client area, read from the screen.
uint32_t ClientPixel(HWND window, int x, int y);
// The largest difference of the three colour channels.
int ColourDistance(uint32_t a, uint32_t b);

// Encodes a clip with our encoder: colourAt(frame, x, y) gives each pixel
// as 0xRRGGBB. Returns false when the file could not be made.
using ClipColour = std::function<uint32_t(uint32_t frame, uint32_t x, uint32_t y)>;
bool MakeClip(const std::string& path, uint32_t width, uint32_t height, uint32_t frames, uint32_t rate,
              const ClipColour& colourAt);
// The same with one sound track: interleaved stereo 16-bit samples at
// soundRate; the frame rate is rate / rateDiv.
bool MakeSoundClip(const std::string& path, uint32_t width, uint32_t height, uint32_t frames, uint32_t rate,
                   const ClipColour& colourAt, const std::vector<int16_t>& stereo, uint32_t soundRate,
                   uint32_t rateDiv = 1);
// A sound clip: 32 x 32 grey frames at 25 a second with a stereo 441 Hz
// tone at 22050 Hz (8000 high on both channels) in one track with this id.
constexpr uint32_t kToneClipRate = 22050, kToneClipFps = 25, kToneClipSeconds = 2;
constexpr double kToneClipHz = 441.0;
bool MakeToneClip(const std::string& path, uint32_t trackId = 0, uint32_t seconds = kToneClipSeconds);
// A flat colour per frame, well apart from each other: frame f shows
// FrameColour(f % kFrameColourCount).
constexpr uint32_t kFrameColourCount = 20;
uint32_t FrameColour(uint32_t index);
// The index of the frame colour nearest to the pixel, -1 when none is near.
int FrameColourIndex(uint32_t pixel);

// The frame as the decoder in this process gives it: frame `frame` (from
// 1) of the file as XRGB pixels of the handle's display size, scaling mode
// as given (7 none). Empty when the file does not open.
std::vector<uint32_t> DecodeFrameHere(const std::string& path, uint32_t frame, uint32_t scalingMode,
                                      uint32_t* width, uint32_t* height);
// The text a direct open of the file leaves in VexoErrorText ("" when it opens).
std::string OpenErrorTextHere(const std::string& path);

// A window of the test process on a thread of its own (with its message
// loop), for the player to use as owner or preview parent.
class HostWindow {
 public:
  HostWindow(int x, int y, int clientWidth, int clientHeight);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;
  HWND Handle() const { return window_; }
  // Destroys the window (on its own thread).
  void Destroy();
  // Makes it the foreground window with the keyboard focus.
  void TakeFocus();

 private:
  std::thread thread_;
  std::atomic<HWND> window_{nullptr};
  std::atomic<DWORD> threadId_{0};
};
