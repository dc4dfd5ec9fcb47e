/*
 * Drives the player program from outside and supplies what such tests need around it. A
 * PlayerProcess starts the program and a watcher thread that finds its message boxes, records them
 * and presses the planned buttons, while the test thread waits or looks for windows; the list of
 * boxes is shared under a mutex. RunPlayer wraps a whole run from start to collected result. The
 * rest makes small clips with known colours or sound, decodes frames in the test's own process for
 * comparison, and keeps a host window alive on a thread of its own.
 */
#include "tests/support/player/win32/player_driver.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/copy_to_buffer.h"
#include "runtime/surface_types.h"
#include "runtime/vexo_decode.h"
#include "runtime/vexo_handle.h"
#include "tests/support/encoder/encoder_fixtures.h"
#include "tests/support/encoder/sound_fixtures.h"
#include "tests/support/player/win32/thread_backtraces.h"
#include "tests/support/win32/deliverable_dll.h"

// The parts are joined without a separator, so the folder must end in one.
std::string PlayerProgramPath() { return TestProgramFolder() + "..\\vexoplay.exe"; }

std::string TodayDateText() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char text[16];
  std::snprintf(text, sizeof text, "%04i-%02i-%02i", int(t.wYear), int(t.wMonth), int(t.wDay));
  return text;
}

void SetLastVersionCheckDate(const char* date) {
  // A null date removes the entry, after which LastVersionCheckDate returns an empty string.
  WriteProfileStringA("ZEL Video Tools", "LastVersionCheckDate", date);
}

std::string LastVersionCheckDate() {
  char text[64] = {};
  GetProfileStringA("ZEL Video Tools", "LastVersionCheckDate", "", text, sizeof text);
  return text;
}

// ---------------------------------------------------------------- the process

std::string SystemErrorText(DWORD error) {
  char text[512] = {};
  // System messages end in a line break, which is cut off so that the text fits inside a sentence.
  // Zero length means the system has no text for the code. Inserts are ignored because no
  // arguments are passed for them.
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                 sizeof text, nullptr);
  std::string message(text, n);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return "error " + std::to_string(error) + " (" + (message.empty() ? "no text" : message) + ")";
}

namespace {

// Starts that fail for good: the program or its folder is not there or is
// no program. Any other failure of a program that starts in every other
// run comes from the moment (a loaded Wine failing to bring up a new
// process), so the start is tried again a few times.
bool StartFailsForGood(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
      return true;
    default:
      return false;
  }
}
// Four tries with three pauses between them, so a start that keeps failing costs about six seconds
// of waiting.
constexpr int kStartTries = 4;
constexpr DWORD kStartRetryPauseMs = 2000;

}  // namespace

PlayerProcess::PlayerProcess(const std::string& exe, const std::string& arguments, std::vector<int> answers,
                             BoxTest isBox)
    : exe_(exe), answers_(std::move(answers)), isBox_(std::move(isBox)) {
  // The path is quoted, since without quotes a space in it would split the program's own name into
  // several arguments.
  std::string line = "\"" + exe + "\"";
  if (!arguments.empty()) line += " " + arguments;
  for (startTries_ = 1;; ++startTries_) {
    // CreateProcess may write into the command line: a fresh copy each try.
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back(0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Taken anew for each try, so failed starts and the pauses between them do not count.
    startTick_ = GetTickCount();
    if (CreateProcessA(exe.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      // Only the process handle is kept. While it is open the system does not give the pid to
      // another process, so looking up windows by pid stays correct after the program ends.
      CloseHandle(pi.hThread);
      process_ = pi.hProcess;
      pid_ = pi.dwProcessId;
      outcome_ = RunOutcome::Running;
      // Started last, because Watch reads the process handle and the pid from its first pass on.
      watcher_ = std::thread([this] { Watch(); });
      return;
    }
    startError_ = GetLastError();
    if (StartFailsForGood(startError_) || startTries_ >= kStartTries) return;
    // Left in the test's output: a start that needed another try is worth
    // knowing about even when the run then passes.
    std::fprintf(stderr, "start %d of %s failed, %s; trying again\n", startTries_, exe.c_str(),
                 SystemErrorText(startError_).c_str());
    Sleep(kStartRetryPauseMs);
  }
}

PlayerProcess::~PlayerProcess() {
  // The program is killed before the watcher is joined: its box vanishes with it, which cuts short
  // a watcher waiting for that box to close. The handle is closed after the join because the
  // watcher still polls it.
  Kill();
  stop_ = true;
  if (watcher_.joinable()) watcher_.join();
  if (process_) CloseHandle(process_);
}

::testing::AssertionResult PlayerProcess::Started() const {
  if (process_) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << OutcomeText();
}

std::string PlayerProcess::OutcomeText() const {
  switch (outcome_) {
    case RunOutcome::NotStarted:
      return exe_ + " could not be started (tries: " + std::to_string(startTries_) + "): " +
             SystemErrorText(startError_);
    case RunOutcome::Running:
      return "still running";
    case RunOutcome::Ended:
      return "ended";
    case RunOutcome::TimedOut:
      return "killed after the time-out: still running after " + std::to_string(waitedMs_) +
             " ms (its threads then: in the output)";
    case RunOutcome::WaitFailed:
      return "killed after the wait failed (after " + std::to_string(waitedMs_) + " ms): " +
             SystemErrorText(waitError_);
  }
  return "?";
}

// A wait of zero just asks for the state; a process that was not started counts as not running.
bool PlayerProcess::Running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

DWORD PlayerProcess::CpuMs() const {
  FILETIME created, ended, kernel, user;
  if (!process_ || !GetProcessTimes(process_, &created, &ended, &kernel, &user)) return 0;
  // These times count units of 100 ns, so 10000 make a millisecond; 156250 units give 15 after
  // truncation.
  const auto ms = [](const FILETIME& t) { return ((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000; };
  return DWORD(ms(kernel) + ms(user));
}

void PlayerProcess::Kill() {
  if (Running()) {
    // Ending a process takes effect after the call returns, hence the wait of up to five seconds.
    // One that has already ended is left alone and keeps its own exit code.
    TerminateProcess(process_, 99);
    WaitForSingleObject(process_, 5000);
  }
}

::testing::AssertionResult PlayerProcess::Wait(DWORD timeoutMs, DWORD* exitCode) {
  if (!process_) return ::testing::AssertionFailure() << OutcomeText();
  const DWORD begin = GetTickCount();
  const DWORD waited = WaitForSingleObject(process_, timeoutMs);
  waitedMs_ = GetTickCount() - begin;
  if (waited != WAIT_OBJECT_0) {
    // The error code has a meaning only for a failed wait; a time-out leaves none, so 0 is stored.
    waitError_ = waited == WAIT_FAILED ? GetLastError() : 0;
    outcome_ = waited == WAIT_TIMEOUT ? RunOutcome::TimedOut : RunOutcome::WaitFailed;
    if (outcome_ == RunOutcome::TimedOut) {
      // Where the program stands, before it is killed: in the test's
      // output, as long as it is.
      threads_ = ThreadBacktraces(pid_);
      std::fprintf(stderr, "%s, pid %lu, still running after %lu ms; its threads:\n%s", exe_.c_str(),
                   static_cast<unsigned long>(pid_), static_cast<unsigned long>(waitedMs_), threads_.c_str());
    }
    Kill();
    return ::testing::AssertionFailure() << OutcomeText();
  }
  // The watcher sees the end on a later pass of its own, so the loop below grants it up to 200
  // pauses of 5 ms, one second in all.
  outcome_ = RunOutcome::Ended;
  // Let the watcher note the end time and the last box.
  for (int i = 0; i < 200 && exitAtMs_ == 0; ++i) Sleep(5);
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  if (exitCode) *exitCode = code;
  return ::testing::AssertionSuccess();
}

namespace {

// Passed through EnumWindows: the conditions go in and the first matching window comes back, or
// null.
struct FindRequest {
  DWORD pid;
  const char* windowClass;
  const char* caption;
  HWND found;
  const PlayerProcess::BoxTest* accept = nullptr;  // further test, when not null
};

BOOL CALLBACK FindTopLevel(HWND window, LPARAM param) {
  auto* r = reinterpret_cast<FindRequest*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  // TRUE asks for the next window, FALSE at the end stops at the first match. Hidden windows are
  // passed over, so a window counts from the moment it is shown.
  if (pid != r->pid || !IsWindowVisible(window)) return TRUE;
  char cls[64] = {};
  GetClassNameA(window, cls, sizeof cls);
  if (std::strcmp(cls, r->windowClass) != 0) return TRUE;
  if (r->caption) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    if (std::strcmp(text, r->caption) != 0) return TRUE;
  }
  // Both the pointer and the function behind it may be empty, and calling an empty std::function
  // would throw.
  if (r->accept != nullptr && *r->accept && !(*r->accept)(window)) return TRUE;
  r->found = window;
  return FALSE;
}

std::string WindowTextOf(HWND window) {
  char buffer[8192] = {};
  GetWindowTextA(window, buffer, sizeof buffer);
  return buffer;
}

bool ButtonShown(HWND box, int id) {
  HWND button = GetDlgItem(box, id);
  return button && IsWindowVisible(button);
}

}  // namespace

HWND PlayerProcess::FindWindowOf(const char* windowClass, const char* caption) const {
  FindRequest r{pid_, windowClass, caption, nullptr};
  EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&r));
  return r.found;
}

HWND PlayerProcess::WaitForWindow(const char* windowClass, DWORD timeoutMs, const char* caption) const {
  const DWORD start = GetTickCount();
  for (;;) {
    if (HWND w = FindWindowOf(windowClass, caption)) return w;
    // Checked after the search, so even a time-out of 0 looks once. A program that has ended opens
    // no more windows, which makes further waiting pointless. The tick difference is unsigned and
    // stays right when the counter wraps.
    if (!Running() || GetTickCount() - start > timeoutMs) return nullptr;
    Sleep(5);
  }
}

bool PlayerProcess::WaitForBoxes(size_t count, DWORD timeoutMs) const {
  const DWORD start = GetTickCount();
  for (;;) {
    {
      // The lock is released before the pause; otherwise the watcher could hardly get in to add
      // the box being waited for.
      std::lock_guard<std::mutex> lock(mutex_);
      if (boxes_.size() >= count) return true;
    }
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(5);
  }
}

std::vector<PlayerBox> PlayerProcess::Boxes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy made under the lock, so the caller can read it while the watcher goes on adding
  // boxes.
  return boxes_;
}

void PlayerProcess::Watch() {
  while (!stop_) {
    // Zero means not ended yet, so the lowest bit is set to keep an end at 0 ms apart from that.
    // The time can be one millisecond late: 4200 is stored as 4201.
    if (exitAtMs_ == 0 && WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) exitAtMs_ = NowMs() | 1;
    // "#32770" is the system's window class for dialogs, message boxes included. Other dialogs of
    // the program have it too, and the isBox_ test, when given, sorts them out.
    FindRequest request{pid_, "#32770", nullptr, nullptr, &isBox_};
    EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&request));
    HWND box = request.found;
    if (!box) {
      Sleep(5);
      continue;
    }
    Sleep(30);  // let the box finish setting itself up
    PlayerBox seen;
    seen.seenAtMs = NowMs();
    seen.caption = WindowTextOf(box);
    // Of the static texts the longest is taken as the message.
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      char cls[32] = {};
      GetClassNameA(child, cls, sizeof cls);
      if (lstrcmpiA(cls, "Static") != 0) continue;
      const std::string text = WindowTextOf(child);
      if (text.size() > seen.text.size()) seen.text = text;
      // The icon's static holds the icon the box was given.
      if (GetWindowLongA(child, GWL_STYLE) & SS_ICON) {
        // The kind of box is told by comparing handles: the standard icons are shared, so loading
        // one here gives a handle that can be compared with the one the box shows.
        HICON icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
        seen.informationIcon = icon && icon == LoadIcon(nullptr, IDI_INFORMATION);
        seen.errorIcon = icon && icon == LoadIcon(nullptr, IDI_ERROR);
        seen.questionIcon = icon && icon == LoadIcon(nullptr, IDI_QUESTION);
      }
    }
    seen.yes = ButtonShown(box, IDYES);
    seen.no = ButtonShown(box, IDNO);
    seen.ok = ButtonShown(box, IDOK);
    seen.cancel = ButtonShown(box, IDCANCEL);
    size_t index;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      index = boxes_.size();
    }
    // Planned answers are used in the order the boxes appear. Past their end the most declining
    // button shown is pressed: Cancel, then No, then OK. With one planned answer of IDYES, a
    // second box offering Yes and No gets No.
    const int answer = index < answers_.size() ? answers_[index]
                       : seen.cancel           ? IDCANCEL
                       : seen.no               ? IDNO
                                               : IDOK;
    seen.answer = answer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the button is pressed, so a box that has been answered is already in the
      // list. WaitForBoxes can therefore return while the box is still on screen.
      boxes_.push_back(seen);
    }
    // The same message a click on the button sends. It is posted, so a program that is slow to
    // handle it does not hold up the watcher.
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, answer)));
    // Waits up to five seconds for the box to go, since the next search would otherwise find it
    // again and record it as another box.
    for (int i = 0; i < 1000 && IsWindow(box) && IsWindowVisible(box); ++i) Sleep(5);
  }
}

::testing::AssertionResult PlayerResult::Ended() const {
  if (finished) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the program did not run to its end: " << outcomeText;
}

PlayerResult RunPlayer(const std::string& arguments, DWORD timeoutMs, std::vector<int> answers,
                       const std::string& exe) {
  PlayerResult result;
  PlayerProcess p(exe.empty() ? PlayerProgramPath() : exe, arguments, std::move(answers));
  if (p.Started()) {
    result.finished = p.Wait(timeoutMs, &result.exitCode);
    result.runMs = p.RunMs();
    // Collected after a time-out too, so a failed run still tells which boxes were seen. The exit
    // code is filled in just for a run that ended by itself.
    result.boxes = p.Boxes();
  }
  result.outcome = p.Outcome();
  result.outcomeText = p.OutcomeText();
  return result;
}

int SummaryFramesPlayed(const std::string& summaryText) {
  const char key[] = "Total frames played: ";
  const size_t at = summaryText.find(key);
  if (at == std::string::npos) return -1;
  // The size of the key includes its closing zero, hence the 1 taken off. Reading stops at the
  // first character after the number; without the key the result is -1.
  return std::atoi(summaryText.c_str() + at + sizeof key - 1);
}

const PlayerBox* FindBox(const std::vector<PlayerBox>& boxes, const char* caption) {
  for (const PlayerBox& b : boxes)
    if (b.caption == caption) return &b;
  return nullptr;
}

// The cast keeps characters above 127 from turning into large values through sign extension.
void PostChar(HWND window, char c) { PostMessageA(window, WM_CHAR, WPARAM(uint8_t(c)), 1); }

void PostKeyDown(HWND window, UINT virtualKey) {
  PostMessageA(window, WM_KEYDOWN, virtualKey, 1);
  // The last parameter of a key release has the two top bits set, for a key that was down and is
  // now let go, with a repeat count of 1.
  PostMessageA(window, WM_KEYUP, virtualKey, LPARAM(0xC0000001u));
}

RECT WindowRectOf(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

SIZE ClientSizeOf(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

POINT ClientOriginOf(HWND window) {
  POINT p{0, 0};
  ClientToScreen(window, &p);
  return p;
}

uint32_t ClientPixel(HWND window, int x, int y) {
  const POINT o = ClientOriginOf(window);
  // The point is moved to screen coordinates first; the top byte is cleared so that the result
  // compares directly with a 0xRRGGBB colour.
  return ReadScreen(o.x + x, o.y + y, 1, 1)[0] & 0xFFFFFF;
}

int ColourDistance(uint32_t a, uint32_t b) {
  // The largest difference in one channel, not the sum: 0x102030 against 0x112540 differs by 1, 5
  // and 16 and gives 16.
  int worst = 0;
  for (int s = 0; s < 24; s += 8) {
    const int d = std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF));
    if (d > worst) worst = d;
  }
  return worst;
}

// ---------------------------------------------------------------- clips

namespace {

// stereo: interleaved 16-bit samples at soundRate for one track, or null.
bool EncodeClip(const std::string& path, uint32_t width, uint32_t height, uint32_t frames, uint32_t rate,
                uint32_t rateDiv, const ClipColour& colourAt, const std::vector<int16_t>* stereo, uint32_t soundRate) {
  // Lives until the clip is closed, as the track is built from its address. Without sound it stays
  // empty and no track is passed on.
  PcmSource src;
  if (stereo) src.pcm = *stereo;
  const VexoMakeTrack track = TrackFrom(&src, 0, soundRate, 2, 0);
  // One thread: tiny frames gain nothing from the worker pools, and under
  // Wine their hand-overs cost far more than the work.
  const uint32_t threads = VexoMakeSetMaxCPUs(1);
  VexoMakeHandle* h = VexoMake(path.c_str(), int32_t(width * 4), width, height, frames, 0, 0, rate, rateDiv,
                               stereo ? 1 : 0, stereo ? &track : nullptr, 2, stereo ? &RecordingCallback : nullptr);
  if (!h) {
    // The thread setting holds for the whole process, so the value returned earlier is put back on
    // each way out, including a failed start.
    VexoMakeSetMaxCPUs(threads);
    return false;
  }
  std::vector<uint32_t> pixels(size_t(width) * height);
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) pixels[size_t(y) * width + x] = 0xFF000000u | colourAt(f, x, y);
    VexoMakePutVideo(h, width * height, 4 * width * height + 4096, f == 0, pixels.data());
  }
  // The clip counts as made only when closing it reports a positive result.
  const bool made = VexoMakeClose(h, 0) > 0;
  VexoMakeSetMaxCPUs(threads);
  return made;
}

}  // namespace

bool MakeClip(const std::string& path, uint32_t width, uint32_t height, uint32_t frames, uint32_t rate,
              const ClipColour& colourAt) {
  return EncodeClip(path, width, height, frames, rate, 1, colourAt, nullptr, 0);
}

bool MakeSoundClip(const std::string& path, uint32_t width, uint32_t height, uint32_t frames, uint32_t rate,
                   const ClipColour& colourAt, const std::vector<int16_t>& stereo, uint32_t soundRate,
                   uint32_t rateDiv) {
  return EncodeClip(path, width, height, frames, rate, rateDiv, colourAt, &stereo, soundRate);
}

bool MakeToneClip(const std::string& path, uint32_t trackId, uint32_t seconds) {
  constexpr double kPi = 3.14159265358979323846;
  PcmSource src;
  const uint32_t frames = kToneClipRate * seconds;
  // Two interleaved channels carry the same sine, with a peak of 8000 that is well inside 16 bits.
  // Sound and pictures are both sized from seconds, so they last equally long.
  src.pcm.resize(size_t(frames) * 2);
  for (uint32_t i = 0; i < frames; ++i)
    src.pcm[2 * i] = src.pcm[2 * i + 1] =
        int16_t(std::lround(8000 * std::sin(2 * kPi * kToneClipHz * i / kToneClipRate)));
  const VexoMakeTrack track = TrackFrom(&src, trackId, kToneClipRate, 2, 0);
  const uint32_t videoFrames = seconds * kToneClipFps;
  const uint32_t threads = VexoMakeSetMaxCPUs(1);
  VexoMakeHandle* h =
      VexoMake(path.c_str(), 32 * 4, 32, 32, videoFrames, 0, 0, kToneClipFps, 1, 1, &track, 2, &RecordingCallback);
  if (!h) {
    VexoMakeSetMaxCPUs(threads);
    return false;
  }
  const std::vector<uint32_t> flat(32 * 32, 0xFF808080u);
  for (uint32_t f = 0; f < videoFrames; ++f) VexoMakePutVideo(h, 4000, 100000, f == 0, flat.data());
  const bool made = VexoMakeClose(h, 0) > 0;
  VexoMakeSetMaxCPUs(threads);
  return made;
}

uint32_t FrameColour(uint32_t index) {
  // Levels 0, 128 and 255 per channel, skipping the greys: every two
  // colours differ by at least 127 in some channel.
  static const uint32_t colours[kFrameColourCount] = {
      0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000, 0x000080, 0x808000,
      0x800080, 0x008080, 0xFF8000, 0xFF0080, 0x80FF00, 0x00FF80, 0x8000FF, 0x0080FF, 0xFF8080, 0x80FF80};
  // The colours repeat, so frames kFrameColourCount apart look alike.
  return colours[index % kFrameColourCount];
}

int FrameColourIndex(uint32_t pixel) {
  // Accepts a distance of at most 47. Since two colours differ by at least 127 in some channel, a
  // pixel cannot be that near to both, and the match is unique. Anything farther off, such as a
  // blend of two frames, gives -1.
  int best = -1, bestDistance = 48;
  for (uint32_t i = 0; i < kFrameColourCount; ++i) {
    const int d = ColourDistance(pixel, FrameColour(i));
    if (d < bestDistance) {
      bestDistance = d;
      best = int(i);
    }
  }
  return best;
}

std::vector<uint32_t> DecodeFrameHere(const std::string& path, uint32_t frame, uint32_t scalingMode,
                                      uint32_t* width, uint32_t* height) {
  VexoHandle* h = VexoOpen(path.c_str(), scalingMode << VexoOpenFlags::ScalingShift);
  if (!h) return {};
  // Frames count from 1, so frame 1 needs no advance and frame 3 takes two. The earlier frames are
  // decoded in turn, not skipped.
  for (uint32_t f = 1; f < frame; ++f) {
    VexoDecodeFrame(h);
    VexoAdvanceFrame(h);
  }
  VexoDecodeFrame(h);
  *width = h->Width;
  *height = h->Height;
  std::vector<uint32_t> out(size_t(h->Width) * h->Height, 0);
  VexoCopyToBufferRect(h, out.data(), int32_t(h->Width * 4), int32_t(h->Height), 0, 0, 0, 0, h->Width, h->Height,
                       kSurfaceXrgb32 | VexoCopyFlags::FullCopy | VexoCopyFlags::NeverSkip);
  VexoClose(h);
  // The fourth byte of each pixel is cleared, leaving plain 0xRRGGBB for comparing with
  // FrameColour or ClientPixel. When the file does not open, the result is empty and width and
  // height are left as they were.
  for (uint32_t& p : out) p &= 0xFFFFFF;
  return out;
}

std::string OpenErrorTextHere(const std::string& path) {
  // Cleared first, so text left by an earlier failure cannot be taken for this one's.
  VexoErrorText[0] = 0;
  VexoHandle* h = VexoOpen(path.c_str(), 0);
  if (h) {
    VexoClose(h);
    return "";
  }
  return VexoErrorText;
}

// ---------------------------------------------------------------- host window

namespace {
LRESULT CALLBACK HostProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }
// Requests sent to the host's thread, because a window can be destroyed only by the thread that
// created it, and focus can be set only from there.
constexpr UINT kHostDestroy = WM_APP + 1;
constexpr UINT kHostFocus = WM_APP + 2;
}  // namespace

HostWindow::HostWindow(int x, int y, int clientWidth, int clientHeight) {
  thread_ = std::thread([this, x, y, clientWidth, clientHeight] {
    // Shared by all host windows, since the class needs registering once per process.
    static std::once_flag registered;
    std::call_once(registered, [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = HostProc;
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
      wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));  // tells a child's black from none
      wc.lpszClassName = "PlayerTestHost";
      RegisterClassA(&wc);
    });
    HWND w = CreateWindowExA(0, "PlayerTestHost", "Player test host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y,
                             clientWidth, clientHeight, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    // Set after the window call, which gives the thread its message queue; posting to a thread
    // without one fails. The constructor waits for this id for up to two seconds.
    threadId_ = GetCurrentThreadId();
    window_ = w;
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
      // Messages posted to a thread carry no window, so they are handled here; DispatchMessageA
      // would not bring them to a window procedure.
      if (m.hwnd == nullptr && m.message == kHostDestroy) {
        if (window_) DestroyWindow(window_);
        window_ = nullptr;
        PostQuitMessage(0);
        continue;
      }
      if (m.hwnd == nullptr && m.message == kHostFocus) {
        if (window_) {
          SetForegroundWindow(window_);
          SetActiveWindow(window_);
          SetFocus(window_);
        }
        continue;
      }
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  });
  for (int i = 0; i < 1000 && !threadId_; ++i) Sleep(2);
}

HostWindow::~HostWindow() {
  Destroy();
  if (thread_.joinable()) thread_.join();
}

void HostWindow::Destroy() {
  // Posts the request and then waits for the thread to finish. Calling it again does nothing, as
  // the id is 0 and the thread already joined, so the destructor can call it regardless.
  if (threadId_) PostThreadMessageA(threadId_, kHostDestroy, 0, 0);
  if (thread_.joinable()) thread_.join();
  threadId_ = 0;
}

void HostWindow::TakeFocus() {
  if (threadId_) PostThreadMessageA(threadId_, kHostFocus, 0, 0);
  // The request is handled on the other thread, and the pause gives it time to take effect before
  // the test goes on.
  Sleep(100);
}
