// Answers the message boxes of this process from a thread of its own, the
// way a user would, and records what each box showed.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/win32/wait_until.h"

// EnumWindows callback: the first visible message box of this process
// into the HWND that param points at.
inline BOOL CALLBACK FindOwnBox(HWND window, LPARAM param) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  char cls[32] = {};
  GetClassNameA(window, cls, sizeof cls);
  if (pid == GetCurrentProcessId() && std::string(cls) == "#32770" && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(param) = window;
    return FALSE;
  }
  return TRUE;
}

struct SeenBox {
  std::string caption;
  std::string text;
  bool yes = false, no = false, ok = false, cancel = false;
  int defaultId = 0;  // the button drawn as default
  HWND owner = nullptr;
  int answer = 0;
};

class BoxWatcher {
 public:
  // answers: button ids given to the boxes in turn; once they run out, a box
  // is answered with Cancel, No or OK, whichever it has.
  explicit BoxWatcher(std::vector<int> answers) : answers_(std::move(answers)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~BoxWatcher() {
    stop_ = true;
    thread_.join();
  }
  BoxWatcher(const BoxWatcher&) = delete;
  BoxWatcher& operator=(const BoxWatcher&) = delete;

  std::vector<SeenBox> Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_.size();
  }

 private:

  static bool HasButton(HWND box, int id) {
    HWND button = GetDlgItem(box, id);
    return button && IsWindowVisible(button);
  }

  static std::string TextOf(HWND window) {
    char buffer[1024] = {};
    GetWindowTextA(window, buffer, sizeof buffer);
    return buffer;
  }

  void Answer(HWND box) {
    SeenBox seen;
    seen.caption = TextOf(box);
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      char cls[32] = {};
      GetClassNameA(child, cls, sizeof cls);
      std::string text = TextOf(child);
      if (lstrcmpiA(cls, "Static") == 0 && text.size() > seen.text.size()) seen.text = text;
    }
    seen.yes = HasButton(box, IDYES);
    seen.no = HasButton(box, IDNO);
    seen.ok = HasButton(box, IDOK);
    seen.cancel = HasButton(box, IDCANCEL);
    for (int id : {IDOK, IDCANCEL, IDYES, IDNO}) {
      HWND button = GetDlgItem(box, id);
      if (button && IsWindowVisible(button) &&
          (GetWindowLongA(button, GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON) {
        seen.defaultId = id;
      }
    }
    seen.owner = GetWindow(box, GW_OWNER);
    size_t index;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      index = seen_.size();
    }
    int answer = index < answers_.size() ? answers_[index]
                 : seen.cancel              ? IDCANCEL
                 : seen.no                  ? IDNO
                                            : IDOK;
    seen.answer = answer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back(seen);
    }
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, answer)));
    // Wait for this box to go before looking for the next one.
    for (int i = 0; i < 500 && IsWindow(box); ++i) Sleep(5);
  }

  void Run() {
    while (!stop_) {
      HWND box = nullptr;
      EnumWindows(FindOwnBox, reinterpret_cast<LPARAM>(&box));
      if (box) {
        Sleep(20);  // let the box finish setting itself up
        Answer(box);
      } else {
        Sleep(5);
      }
    }
  }

  std::vector<int> answers_;
  std::mutex mutex_;
  std::vector<SeenBox> seen_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

