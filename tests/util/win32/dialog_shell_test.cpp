// The dialog shell driven as a small windowed tool: its own dialog template
// of class ZELClass (built in memory, the test program carries no
// resources), a main routine on the worker and a "user" thread that watches
// and presses.
#include "util/win32/dialog_shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scoped_seam.h"
#include "tests/support/win32/dialog_box_watcher.h"
#include "util/win32/dialog_shell_test_seams.h"

namespace {

constexpr int kGoButton = IDOK;
constexpr char kTitle[] = "Dialog Tool";

// A dialog template in memory: header, class, title, font, then the items,
// each on a four-byte boundary.
class TemplateBuilder {
 public:
  void Header(DWORD style, short cx, short cy, int items, const wchar_t* cls,
              const wchar_t* title) {
    Dword(style | DS_SETFONT);
    Dword(0);
    Word(static_cast<WORD>(items));
    Word(0), Word(0), Word(static_cast<WORD>(cx)), Word(static_cast<WORD>(cy));
    Word(0);  // no menu
    Text(cls);
    Text(title);
    Word(8);
    Text(L"MS Shell Dlg");
  }
  void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD atom,
            const wchar_t* text) {
    while (words_.size() % 2) words_.push_back(0);
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    Word(static_cast<WORD>(x)), Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(cx)), Word(static_cast<WORD>(cy));
    Word(id);
    Word(0xFFFF), Word(atom);
    Text(text);
    Word(0);  // no creation data
  }
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void Word(WORD w) { words_.push_back(w); }
  void Dword(DWORD d) {
    Word(LOWORD(d));
    Word(HIWORD(d));
  }
  void Text(const wchar_t* s) {
    while (*s) Word(static_cast<WORD>(*s++));
    Word(0);
  }
  std::vector<WORD> words_;  // starts on a DWORD boundary (vector storage)
};

// The tool's template: a centred static first (its style bits look like a
// default push button's), then "&Go" as the default button and Cancel.
const DLGTEMPLATE* ToolTemplate() {
  static TemplateBuilder* builder = [] {
    auto* b = new TemplateBuilder;
    b->Header(WS_POPUP | WS_CAPTION | WS_SYSMENU, 200, 80, 3, L"ZELClass", L"Dialog Tool");
    b->Item(SS_CENTER, 10, 10, 180, 12, 100, 0x0082, L"Working");
    b->Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 30, 50, 60, 14, kGoButton, 0x0080, L"&Go");
    b->Item(BS_PUSHBUTTON | WS_TABSTOP, 110, 50, 60, 14, IDCANCEL, 0x0080, L"Cancel");
    return b;
  }();
  return builder->Get();
}

std::string WindowText(HWND window) {
  char buffer[512] = {};
  GetWindowTextA(window, buffer, sizeof buffer);
  return buffer;
}

// What the tool's callbacks saw; reset for every test.
struct ToolLog {
  std::atomic<HWND> dialog{nullptr};
  std::atomic<int> mainCalls{0};
  std::atomic<int> mainArg{-1};
  std::atomic<int> mainResult{0};
  std::atomic<bool> mainVisible{false};
  std::atomic<bool> mainMayReturn{true};
  std::atomic<bool> mainReturned{false};
  std::vector<int> commands;  // dialog thread only
  std::atomic<int> commandCount{0};
  std::atomic<int> keepOnCommand{-1};  // this id answers non-zero
  std::atomic<int> doneMessages{0};
  std::atomic<int> creates{0};
  RECT placed = {};
};
ToolLog* g_tool = nullptr;

int ZEL_STDCALL ToolMain(int mainArg, HWND dialog) {
  g_tool->mainCalls++;
  g_tool->mainArg = mainArg;
  g_tool->mainVisible = IsWindowVisible(dialog) != 0;
  GetWindowRect(dialog, &g_tool->placed);
  g_tool->dialog = dialog;
  WaitUntil([] { return g_tool->mainMayReturn.load(); });
  g_tool->mainReturned = true;
  return g_tool->mainResult;
}

int ZEL_STDCALL ToolCommand(int id, HWND) {
  g_tool->commands.push_back(id);
  ++g_tool->commandCount;
  return id == g_tool->keepOnCommand ? 1 : 0;
}

// Sees everything first; counts and lets it through.
LRESULT ZEL_STDCALL CountingFilter(HWND, UINT message, WPARAM, LPARAM) {
  if (message == WM_DIALOG_DONE) ++g_tool->doneMessages;
  if (message == WM_CREATE) ++g_tool->creates;
  if (message == WM_APP + 5) return 42;
  return 0;
}

class DialogShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_tool = &log_;
    ZELDialogSetFilter(CountingFilter);
    ZELDialogSetTimer(nullptr, 0);
    instance_ = GetModuleHandleA(nullptr);
  }
  void TearDown() override {
    // A worker left running would touch the next test's state.
    if (log_.dialog.load()) WaitUntil([] { return ZELDialogWorkerFinished(); });
    ZELDialogSetFilter(nullptr);
    ZELDialogSetTimer(nullptr, 0);
    if (parent_) DestroyWindow(parent_);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    g_tool = nullptr;
  }
  HWND MakeParent(int x, int y, int width, int height) {
    parent_ = CreateWindowExA(0, "Static", "Parent", WS_POPUP | WS_VISIBLE, x, y, width, height,
                              nullptr, nullptr, instance_, nullptr);
    return parent_;
  }
  int Run(HWND parent, bool closeWhenDone) {
    return ZELDialogInit(instance_, parent, 17, SW_SHOWNORMAL, closeWhenDone, ToolMain,
                         ToolCommand);
  }
  // Waits until the dialog's thread has handled everything sent before.
  static void Sync(HWND dialog) { SendMessageA(dialog, WM_NULL, 0, 0); }

  ToolLog log_;
  HINSTANCE instance_ = nullptr;
  HWND parent_ = nullptr;
  const ScopedSeam<const DLGTEMPLATE*> template_{ZELDialogSetTemplateForTest, ToolTemplate()};
};

// A run that ends with 0 stays for the user with "&Done" and " - Done!",
// and ends when the user closes it by "&Done" or by the close box.
TEST_F(DialogShellTest, ZeroResultShowsDoneAndStaysUntilTheUserCloses) {
  for (bool useCloseBox : {false, true}) {
    SCOPED_TRACE(useCloseBox ? "close box" : "Done button");
    log_.commands.clear();
    log_.doneMessages = 0;
    log_.mainResult = 0;
    std::atomic<bool> stayed{false};
    std::string doneLabel, doneTitle;
    std::thread user([&] {
      if (!WaitUntil([&] { return log_.doneMessages.load() == 1; })) return;
      HWND dialog = log_.dialog;
      Sync(dialog);
      Sleep(50);
      stayed = IsWindow(dialog) && IsWindowVisible(dialog);
      doneLabel = WindowText(GetDlgItem(dialog, IDCANCEL));
      doneTitle = WindowText(dialog);
      if (useCloseBox) {
        PostMessageA(dialog, WM_CLOSE, 0, 0);
      } else {
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      }
    });
    const int result = Run(nullptr, false);
    user.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(log_.mainArg.load(), 17);
    EXPECT_TRUE(log_.mainVisible);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(doneLabel, "&Done");
    EXPECT_EQ(doneTitle, "Dialog Tool - Done!");
    EXPECT_EQ(ZELDialogWindow(), nullptr);
    EXPECT_FALSE(IsWindow(log_.dialog));
    if (useCloseBox) {
      EXPECT_TRUE(log_.commands.empty());  // after the run the close box just closes
    } else {
      EXPECT_EQ(log_.commands, std::vector<int>{IDCANCEL});
    }
  }
}

TEST_F(DialogShellTest, NonZeroResultClosesByItselfWithThatResult) {
  log_.mainResult = 5;
  EXPECT_EQ(Run(nullptr, false), 5);
  EXPECT_EQ(log_.mainCalls.load(), 1);
  EXPECT_EQ(log_.doneMessages.load(), 1);
  EXPECT_TRUE(log_.commands.empty());
  EXPECT_FALSE(IsWindow(log_.dialog));
}

TEST_F(DialogShellTest, CloseWhenDoneClosesEvenAfterAZeroResult) {
  log_.mainResult = 0;
  EXPECT_EQ(Run(nullptr, true), 0);
  EXPECT_EQ(log_.doneMessages.load(), 1);
  EXPECT_FALSE(IsWindow(log_.dialog));
}

// While the main routine runs the close box and a shutdown query go to the
// tool as command 2; the dialog stays and the run goes on.
TEST_F(DialogShellTest, CloseDuringTheRunAsksTheToolAndTheDialogStays) {
  log_.mainMayReturn = false;
  log_.mainResult = 7;
  log_.keepOnCommand = IDCANCEL;
  std::atomic<bool> stayed{false};
  std::atomic<LRESULT> endSession{-1};
  std::thread user([&] {
    if (!WaitUntil([&] { return log_.dialog.load() != nullptr; })) return;
    HWND dialog = log_.dialog;
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    Sync(dialog);
    endSession = SendMessageA(dialog, WM_QUERYENDSESSION, 0, 0);
    stayed = IsWindow(dialog) != 0;
    log_.mainMayReturn = true;
  });
  EXPECT_EQ(Run(nullptr, false), 7);
  user.join();
  EXPECT_TRUE(stayed);
  EXPECT_EQ(endSession.load(), FALSE);  // the tool said keep going
  EXPECT_EQ(log_.commands, (std::vector<int>{IDCANCEL, IDCANCEL}));
}

// A command that the tool lets through destroys the dialog while the main
// routine still runs; the shell returns without waiting for it.
TEST_F(DialogShellTest, DestroyedDuringTheRunReturnsWithoutWaiting) {
  log_.mainMayReturn = false;
  log_.mainResult = 3;
  std::thread user([&] {
    if (!WaitUntil([&] { return log_.dialog.load() != nullptr; })) return;
    PostMessageA(log_.dialog, WM_COMMAND, MAKEWPARAM(kGoButton, BN_CLICKED), 0);
  });
  EXPECT_EQ(Run(nullptr, false), 0);
  user.join();
  EXPECT_FALSE(log_.mainReturned);
  EXPECT_EQ(log_.commands, std::vector<int>{kGoButton});
  log_.mainMayReturn = true;
  EXPECT_TRUE(WaitUntil([] { return ZELDialogWorkerFinished(); }));
  EXPECT_EQ(log_.doneMessages.load(), 0);
}

TEST_F(DialogShellTest, PlacedBesideParentsOfTwoWidthsAndKeptOnScreen) {
  struct Case {
    const char* name;
    int x, y, width, height;
    enum { Centred, RightEdge, Clamped } rule;
  } cases[] = {
      {"wide parent", 100, 100, 600, 400, Case::Centred},
      {"narrow parent", 100, 100, 400, 400, Case::RightEdge},
      {"parent near the screen edge", 700, 500, 300, 400, Case::Clamped},
  };
  const int screenW = GetSystemMetrics(SM_CXSCREEN);
  const int screenH = GetSystemMetrics(SM_CYSCREEN);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.mainResult = 5;
    HWND parent = MakeParent(c.x, c.y, c.width, c.height);
    ASSERT_NE(parent, nullptr);
    ASSERT_EQ(Run(parent, false), 5);
    const RECT d = log_.placed;
    const int dw = d.right - d.left, dh = d.bottom - d.top;
    // The cases assume a dialog between 267 and 399 pixels wide.
    ASSERT_GT(dw * 3 / 2, 400);
    ASSERT_LT(dw * 3 / 2, 600);
    switch (c.rule) {
      case Case::Centred:
        EXPECT_EQ(d.left, c.x + (c.width - dw) / 2);
        EXPECT_EQ(d.top, c.y + (c.height - dh) / 2);
        break;
      case Case::RightEdge:
        EXPECT_EQ(d.left, c.x + c.width - 20);
        EXPECT_EQ(d.top, c.y + (c.height - dh) / 2);
        break;
      case Case::Clamped:
        EXPECT_EQ(d.left, screenW - dw);
        EXPECT_EQ(d.top, screenH - dh);
        break;
    }
    DestroyWindow(parent);
    parent_ = nullptr;
  }
}

// The boxes of the main routine, owned by the dialog and captioned with its
// title: the button sets and defaults by the flags, and the answers.
TEST_F(DialogShellTest, AskAndMessageButtonSets) {
  struct Case {
    bool ask;
    uint32_t flags;
    int answer;
    int result;
    bool yes, no, ok, cancel;
    int defaultId;
  } cases[] = {
      {true, 0x21, IDCANCEL, 2, true, true, false, true, IDYES},
      {true, 0x00, IDYES, 1, true, true, false, false, IDNO},
      {true, 0x22, IDNO, 0, true, true, false, true, IDCANCEL},
      {true, 0x01, IDNO, 0, true, true, false, false, IDYES},
      {false, 0x00, IDOK, 0, false, false, true, false, IDOK},
      {false, 0x22, IDCANCEL, 2, false, false, true, true, IDCANCEL},
      {false, 0x20, IDOK, 0, false, false, true, true, IDOK},
  };
  std::vector<int> answers;
  for (const Case& c : cases) answers.push_back(c.answer);
  BoxWatcher watcher(answers);
  static const Case* s_cases = cases;
  static std::vector<int>* s_results;
  std::vector<int> results;
  s_results = &results;
  log_.mainResult = 5;
  struct Tool {
    static int ZEL_STDCALL Main(int, HWND dialog) {
      g_tool->dialog = dialog;
      for (size_t i = 0; i < 7; ++i) {
        const Case& c = s_cases[i];
        s_results->push_back(c.ask ? ZELDialogAsk("Question?", c.flags)
                                   : ZELDialogMessage("Note.", c.flags));
      }
      return 5;
    }
  };
  EXPECT_EQ(ZELDialogInit(instance_, nullptr, 0, SW_SHOWNORMAL, false, Tool::Main, ToolCommand),
            5);
  std::vector<SeenBox> seen = watcher.Seen();
  ASSERT_EQ(seen.size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i], c.result);
    EXPECT_EQ(seen[i].text, c.ask ? "Question?" : "Note.");
    EXPECT_EQ(seen[i].caption, kTitle);
    EXPECT_EQ(seen[i].owner, log_.dialog.load());
    EXPECT_EQ(seen[i].yes, c.yes);
    EXPECT_EQ(seen[i].no, c.no);
    EXPECT_EQ(seen[i].ok, c.ok);
    EXPECT_EQ(seen[i].cancel, c.cancel);
    EXPECT_EQ(seen[i].defaultId, c.defaultId);
  }
}

TEST_F(DialogShellTest, BoxesWithoutADialogGoToTheParent) {
  BoxWatcher watcher({IDYES});
  HWND parent = MakeParent(50, 50, 300, 200);
  log_.mainResult = 5;
  ASSERT_EQ(Run(parent, false), 5);  // leaves the shell's parent set
  EXPECT_EQ(ZELDialogAsk("Overwrite?", 0), 1);
  ASSERT_EQ(watcher.Count(), 1u);
  EXPECT_EQ(watcher.Seen()[0].owner, parent);
  EXPECT_EQ(watcher.Seen()[0].caption, kTitle);
}

TEST_F(DialogShellTest, MissingTemplateSaysSoOverTheParentAndReturnsZero) {
  BoxWatcher watcher({IDOK});
  HWND parent = MakeParent(50, 50, 300, 200);
  const ScopedSeam noTemplate(ZELDialogSetTemplateForTest, nullptr);  // this program has no "ZELDialog" resource
  EXPECT_EQ(Run(parent, false), 0);
  EXPECT_EQ(log_.mainCalls.load(), 0);
  ASSERT_EQ(watcher.Count(), 1u);
  EXPECT_EQ(watcher.Seen()[0].text, "Couldn't create window.");
  EXPECT_EQ(watcher.Seen()[0].owner, parent);
  EXPECT_TRUE(watcher.Seen()[0].ok);
}

// The timer, set from the main routine's thread, ticks on the dialog's
// thread; the focus sits on the default button, not the look-alike static.
TEST_F(DialogShellTest, TimerFiresAndFocusIsOnTheDefaultButton) {
  static std::atomic<int> ticks;
  static std::atomic<HWND> focus, goButton, lookAlike;
  ticks = 0;
  focus = goButton = lookAlike = nullptr;
  struct Tool {
    static void ZEL_STDCALL OnTimer(HWND dialog) {
      if (++ticks == 1) {
        focus = GetFocus();
        goButton = GetDlgItem(dialog, kGoButton);
        lookAlike = GetDlgItem(dialog, 100);
      }
    }
    static int ZEL_STDCALL Main(int, HWND dialog) {
      g_tool->dialog = dialog;
      ZELDialogSetTimer(OnTimer, 10);
      WaitUntil([] { return ticks.load() >= 3; });
      return 5;
    }
  };
  EXPECT_EQ(ZELDialogInit(instance_, nullptr, 0, SW_SHOWNORMAL, false, Tool::Main, ToolCommand),
            5);
  EXPECT_GE(ticks.load(), 3);
  ASSERT_NE(goButton.load(), nullptr);
  EXPECT_EQ(focus.load(), goButton.load());
  EXPECT_NE(focus.load(), lookAlike.load());
}

TEST_F(DialogShellTest, FilterSeesMessagesFirstAndCanAnswerThem) {
  std::atomic<LRESULT> answered{0};
  log_.mainMayReturn = false;
  log_.mainResult = 5;
  std::thread user([&] {
    if (!WaitUntil([&] { return log_.dialog.load() != nullptr; })) return;
    answered = SendMessageA(log_.dialog, WM_APP + 5, 0, 0);
    log_.mainMayReturn = true;
  });
  EXPECT_EQ(Run(nullptr, false), 5);
  user.join();
  EXPECT_EQ(answered.load(), 42);
  EXPECT_EQ(log_.creates.load(), 1);
}

}  // namespace
