// The status window as a tool uses it, with an owner window of the test's
// that collects the closing report and the restore message.
#include "util/win32/status_window.h"
#include "util/win32/status_window_test_seams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/win32/dialog_box_watcher.h"

namespace {

// Runs the status window functions against real Win32 windows and checks what an owner window
// receives. The fixture creates an owner whose procedure writes into the OwnerLog that g_log
// points to. Each window test calls StatusInit, then StatusOpen, drives the window with messages
// or the status functions, and ends with StatusClose. The windows belong to the test's own thread,
// so a test that needs a user during a blocking close runs that user on a second thread.
struct OwnerLog {
  std::vector<std::string> reports;  // cbData bytes of each report
  std::vector<ULONG_PTR> tags;
  std::vector<HWND> senders;
  std::atomic<int> reportCount{0};
  int restored = 0;
  // Starts at 1, like restoredL, so that a check for 0 passes only if a message really delivered
  // 0.
  WPARAM restoredW = 1;
  LPARAM restoredL = 1;
};
// The window procedure is a plain function without a fixture pointer, so it finds the log here. It
// is null between tests, and OwnerProc then leaves both messages to DefWindowProcA.
OwnerLog* g_log = nullptr;

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA && g_log) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // The data behind lpData is valid only while the message is handled, so it is copied. Taking
    // cbData bytes, not stopping at a zero, keeps the closing zero in the string, and the tests
    // can check that it was sent.
    g_log->reports.emplace_back(static_cast<const char*>(data->lpData), data->cbData);
    g_log->tags.push_back(data->dwData);
    g_log->senders.push_back(reinterpret_cast<HWND>(wParam));
    // Counted after the vectors are filled. The count is atomic because the wait test reads it
    // from another thread; the vectors are read by the test's thread alone.
    ++g_log->reportCount;
    return TRUE;
  }
  if (message == WM_STATUS_RESTORED && g_log) {
    ++g_log->restored;
    g_log->restoredW = wParam;
    g_log->restoredL = lParam;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The cancel callback takes no argument, so its count has to be a global. SetUp sets it back to 0
// for each test.
int g_cancelCalls = 0;
void ZEL_STDCALL CountCancel() { ++g_cancelCalls; }

std::string ClassNameFor(HINSTANCE instance) {
  // Nine characters of "ZELSTATUS", four letters and the closing zero make exactly 14.
  char name[14];
  StatusMakeClassName(instance, name);
  return name;
}

std::string WindowText(HWND window) {
  char buffer[512] = {};
  GetWindowTextA(window, buffer, sizeof buffer);
  return buffer;
}

bool MenuGrey(HWND window, UINT position) {
  // With FALSE the call returns the window's own menu, not a reset one. Positions count from 0:
  // Restore, Move, Size, Minimize, Maximize. A position that does not exist gives all bits set,
  // which also reads as grey.
  HMENU menu = GetSystemMenu(window, FALSE);
  return (GetMenuState(menu, position, MF_BYPOSITION) & MF_GRAYED) != 0;
}

// Takes whatever is left in the thread's queue (a WM_QUIT of a test that
// failed half-way must not end the next one).
void DrainQueue() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message != WM_QUIT) DispatchMessageA(&msg);
  }
}

class StatusWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The status functions take no handle, so their state is shared by the whole process. It is
    // reset here and again in TearDown, so that a test which stops half-way leaves nothing to the
    // next one.
    StatusResetForTest();
    g_cancelCalls = 0;
    g_log = &log_;
    instance_ = GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = OwnerProc;
    wc.hInstance = instance_;
    wc.lpszClassName = "StatusTestOwner";
    // The result is not looked at: without the class the creation of the owner fails, and the
    // ASSERT below stops the test.
    RegisterClassA(&wc);
    owner_ = CreateWindowExA(0, "StatusTestOwner", "Owner", WS_OVERLAPPEDWINDOW, 10, 10, 200,
                             100, nullptr, nullptr, instance_, nullptr);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override {
    // The order matters: a class can be unregistered only when no window of it is left, and g_log
    // stays set until the queue is empty so that late messages still find the log.
    DestroyWindow(owner_);
    DrainQueue();
    UnregisterClassA("StatusTestOwner", instance_);
    g_log = nullptr;
    StatusResetForTest();
  }
  HWND StatusWindowHandle(const char* title) {
    // FindWindowA also finds hidden top-level windows, so a test gets the handle before the first
    // StatusSet shows the window.
    return FindWindowA(ClassNameFor(instance_).c_str(), title);
  }
  // Closing must never hang a test: after a few seconds the watchdog
  // presses the close box, which ends any wait.
  void CloseWithWatchdog(bool waitForDone, HWND window, bool* watchdogFired) {
    std::atomic<bool> done{false};
    std::atomic<bool> fired{false};
    // StatusClose has to run on the thread that owns the window, so the guard is a second thread.
    // It looks at done every 10 ms up to 500 times, about 5 seconds, then posts WM_CLOSE; posting
    // does not wait for the blocked thread.
    std::thread watchdog([&] {
      for (int i = 0; i < 500 && !done; ++i) Sleep(10);
      if (!done) {
        fired = true;
        PostMessageA(window, WM_CLOSE, 0, 0);
      }
    });
    StatusClose(waitForDone);
    done = true;
    // The join comes before fired is read and before done and fired go out of scope, since the
    // thread holds references to both.
    watchdog.join();
    *watchdogFired = fired;
  }

  OwnerLog log_;
  HINSTANCE instance_ = nullptr;
  HWND owner_ = nullptr;
};

// Each of the low four hex digits becomes a letter counted from 'A', highest digit first: 0x1234
// gives 1, 2, 3, 4 and so B, C, D, E. Higher bits are ignored, which is why 0 and 0x7FFF0000 give
// the same name.
TEST(StatusClassName, FourLettersFromTheLowBitsOfTheInstance) {
  struct Case {
    uintptr_t instance;
    const char* name;
  } cases[] = {
      {0x0, "ZELSTATUSAAAA"},
      {0x1234, "ZELSTATUSBCDE"},
      {0x7FFF0000, "ZELSTATUSAAAA"},
      {0xABCDFEDC, "ZELSTATUSPONM"},
      {0xFFFF, "ZELSTATUSPPPP"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassNameFor(reinterpret_cast<HINSTANCE>(c.instance)), c.name) << c.instance;
  }
}

TEST_F(StatusWindowTest, NeverShownWindowReportsLoadingAndClosesAtOnce) {
  EXPECT_EQ(StatusInit(instance_, owner_, false), instance_);
  ASSERT_TRUE(StatusOpen("Fifteen chars!!", "eight ch", nullptr));
  HWND window = StatusWindowHandle("Fifteen chars!!");
  ASSERT_NE(window, nullptr);
  char cls[32] = {};
  GetClassNameA(window, cls, sizeof cls);
  EXPECT_EQ(std::string(cls), ClassNameFor(instance_));
  EXPECT_EQ(std::string(cls).substr(0, 9), "ZELSTATUS");
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(StatusGetHWND(), owner_);  // hidden: the tool's boxes go to the owner
  EXPECT_STREQ(StatusCurrentLine(), "Loading...");
  // Restore, Size and Maximize grey; Move and Minimize usable.
  EXPECT_TRUE(MenuGrey(window, 0));
  EXPECT_FALSE(MenuGrey(window, 1));
  EXPECT_TRUE(MenuGrey(window, 2));
  EXPECT_FALSE(MenuGrey(window, 3));
  EXPECT_TRUE(MenuGrey(window, 4));
  HWND button = FindWindowExA(window, nullptr, "Button", nullptr);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(WindowText(button), "&Cancel");

  bool fired = false;
  // Asks to wait for Done, yet has to return at once, because nobody could press a button in a
  // window that was not shown.
  CloseWithWatchdog(true, window, &fired);
  EXPECT_FALSE(fired) << "a never-shown window must not wait for Done";
  ASSERT_EQ(log_.reports.size(), 1u);
  const std::string expected = "Fifteen chars!! - eight ch\r\n  Loading...";
  // Adding the character appends a real zero byte; adding the literal "\0" would append nothing.
  EXPECT_EQ(log_.reports[0], expected + '\0');
  EXPECT_EQ(log_.tags[0], STATUS_REPORT_TAG);
  // Pins the number as well as the constant, so a changed value of STATUS_REPORT_TAG fails here.
  EXPECT_EQ(log_.tags[0], 0x1234u);
  EXPECT_EQ(log_.senders[0], window);
  EXPECT_FALSE(IsWindow(window));
  WNDCLASSA info;
  // The class must be gone too: a class left registered under this name would make the next
  // StatusOpen in the process fail, as FailedOpenLeavesEveryCallHarmless shows.
  EXPECT_FALSE(GetClassInfoA(instance_, ClassNameFor(instance_).c_str(), &info));
}

TEST_F(StatusWindowTest, ShownWindowReportsItsLastLineWithSizedCount) {
  StatusInit(instance_, owner_, false);
  ASSERT_TRUE(StatusOpen("Fifteen chars!!", "eight ch", nullptr));
  // The first StatusSet makes the window visible, and StatusGetHWND changes from the owner to the
  // window with it.
  StatusSet("first");
  HWND window = StatusWindowHandle("Fifteen chars!!");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(StatusGetHWND(), window);
  StatusSet("12345");
  bool fired = false;
  CloseWithWatchdog(false, window, &fired);
  EXPECT_FALSE(fired);
  ASSERT_EQ(log_.reports.size(), 1u);
  // 15 for the title, 3 for " - ", 8 for the second text, 2 for the line end, 2 for the indent and
  // 5 for "12345" make 35. The earlier line "first" is not part of the report.
  EXPECT_EQ(log_.reports[0].size(), 36u);  // 35 characters and the zero
  EXPECT_EQ(log_.reports[0], std::string("Fifteen chars!! - eight ch\r\n  12345") + '\0');
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(StatusWindowTest, CloseAtOnceNeverWaitsForDone) {
  // The third argument true wins over the true given to StatusClose below: even a visible window
  // closes without waiting.
  StatusInit(instance_, owner_, true);
  ASSERT_TRUE(StatusOpen("At once", "second", nullptr));
  StatusSet("working");
  HWND window = StatusWindowHandle("At once");
  ASSERT_TRUE(IsWindowVisible(window));
  bool fired = false;
  CloseWithWatchdog(true, window, &fired);
  EXPECT_FALSE(fired);
  EXPECT_EQ(log_.reports.size(), 1u);
  EXPECT_FALSE(IsWindow(window));
}

// The wait for "&Done" ends on the button and on the close box alike, comes
// after the report, and sleeps rather than spins.
TEST_F(StatusWindowTest, WaitForDoneEndsOnDoneOrCloseBoxWithoutSpinning) {
  for (bool useCloseBox : {false, true}) {
    SCOPED_TRACE(useCloseBox ? "close box" : "Done button");
    // SetUp runs once for both rounds, so the state and the log are cleared by hand before the
    // second one.
    StatusResetForTest();
    log_.reports.clear();
    log_.reportCount = 0;
    StatusInit(instance_, owner_, false);
    ASSERT_TRUE(StatusOpen("Waiting", "second", nullptr));
    StatusSet("all done");
    HWND window = StatusWindowHandle("Waiting");
    ASSERT_TRUE(IsWindowVisible(window));
    HWND button = FindWindowExA(window, nullptr, "Button", nullptr);
    HANDLE self = nullptr;
    // GetCurrentThread returns a pseudo handle that means whichever thread uses it. The copy is a
    // real handle, so the user thread can measure this thread and not itself.
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0,
                    FALSE, DUPLICATE_SAME_ACCESS);

    std::atomic<bool> sawDone{false};
    std::atomic<int> reportsBeforeDone{-1};
    // Stays at -1 if the user thread gives up before measuring, and the check for at least 0 then
    // fails.
    std::atomic<int64_t> busy100ns{-1};
    std::thread user([&] {
      // Reading the button's text sends it a message, which is answered only while the tool's
      // thread handles messages. If Done does not appear, the thread returns and the watchdog ends
      // the wait.
      if (!WaitUntil([&] { return WindowText(button) == "&Done"; })) return;
      sawDone = true;
      reportsBeforeDone = log_.reportCount.load();
      FILETIME created, exited, kernel0, user0, kernel1, user1;
      GetThreadTimes(self, &created, &exited, &kernel0, &user0);
      Sleep(400);  // the tool's thread waits all this time
      GetThreadTimes(self, &created, &exited, &kernel1, &user1);
      auto ticks = [](FILETIME t) {
        return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) |
                                    t.dwLowDateTime);
      };
      // Kernel and user time both count, in units of 100 ns, over the 400 ms of the sleep.
      busy100ns = ticks(kernel1) - ticks(kernel0) + ticks(user1) - ticks(user0);
      if (useCloseBox) {
        PostMessageA(window, WM_CLOSE, 0, 0);
      } else {
        PostMessageA(button, BM_CLICK, 0, 0);
      }
    });
    bool fired = false;
    CloseWithWatchdog(true, window, &fired);
    user.join();
    CloseHandle(self);
    EXPECT_TRUE(sawDone);
    EXPECT_FALSE(fired) << "the wait did not end";
    // The count was taken as soon as the button read "&Done", so 1 proves that the report went out
    // before the wait began.
    EXPECT_EQ(reportsBeforeDone.load(), 1);
    ASSERT_EQ(log_.reports.size(), 1u);
    EXPECT_EQ(log_.reports[0], std::string("Waiting - second\r\n  all done") + '\0');
    EXPECT_FALSE(IsWindow(window));
    // Spinning would use the whole 400 ms.
    EXPECT_GE(busy100ns.load(), 0);
    // 1,000,000 units are 100 ms, a quarter of the 4,000,000 that spinning through the sleep would
    // use.
    EXPECT_LT(busy100ns.load(), 1000000) << "waiting for Done used the processor";
    EXPECT_TRUE(StatusIsCancelled());  // a later request needs no question
  }
}

TEST_F(StatusWindowTest, RestoreFromMinimisedTellsTheOwnerAndSwapsMenuItems) {
  StatusInit(instance_, owner_, false);
  ASSERT_TRUE(StatusOpen("Minimise me", "second", nullptr));
  StatusSet("busy");
  HWND window = StatusWindowHandle("Minimise me");
  ASSERT_TRUE(IsWindowVisible(window));

  // Sending to a window of the same thread runs its procedure directly, so the command is done on
  // return. StatusCheck then takes what was queued meanwhile.
  SendMessageA(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  StatusCheck();
  EXPECT_TRUE(IsIconic(window));
  EXPECT_FALSE(MenuGrey(window, 0));
  EXPECT_TRUE(MenuGrey(window, 3));
  // Minimising sends the owner nothing; the message belongs to the restore alone.
  EXPECT_EQ(log_.restored, 0);
  StatusSet("still busy");  // a minimised window is left minimised
  EXPECT_TRUE(IsIconic(window));

  SendMessageA(window, WM_SYSCOMMAND, SC_RESTORE, 0);
  StatusCheck();
  EXPECT_FALSE(IsIconic(window));
  EXPECT_EQ(log_.restored, 1);
  EXPECT_EQ(log_.restoredW, 0u);
  EXPECT_EQ(log_.restoredL, 0);
  EXPECT_TRUE(MenuGrey(window, 0));
  EXPECT_FALSE(MenuGrey(window, 3));
  StatusClose(false);
  EXPECT_EQ(log_.reports.size(), 1u);
}

TEST_F(StatusWindowTest, CancelAsksUntilYesThenCallsBackOnce) {
  // The answers are used in order: No for the first question, Yes for the second.
  BoxWatcher watcher({IDNO, IDYES});
  StatusInit(instance_, owner_, false);
  ASSERT_TRUE(StatusOpen("Cancel me", "second", CountCancel));
  StatusSet("busy");
  HWND window = StatusWindowHandle("Cancel me");
  HWND button = FindWindowExA(window, nullptr, "Button", nullptr);
  ASSERT_NE(button, nullptr);

  // The click opens the question inside this call, so SendMessageA returns only after the box was
  // answered and the checks below see the final state.
  SendMessageA(button, BM_CLICK, 0, 0);  // No
  EXPECT_EQ(g_cancelCalls, 0);
  EXPECT_FALSE(StatusIsCancelled());
  EXPECT_STREQ(StatusCurrentLine(), "Do you want to cancel? No.");

  SendMessageA(button, BM_CLICK, 0, 0);  // Yes
  EXPECT_EQ(g_cancelCalls, 1);
  EXPECT_TRUE(StatusIsCancelled());
  EXPECT_STREQ(StatusCurrentLine(), "Do you want to cancel? Yes.");

  EXPECT_TRUE(StatusDoCancel());  // no second question
  EXPECT_EQ(g_cancelCalls, 1);
  EXPECT_EQ(SendMessageA(window, WM_QUERYENDSESSION, 0, 0), TRUE);

  std::vector<SeenBox> seen = watcher.Seen();
  ASSERT_EQ(seen.size(), 2u);
  for (const SeenBox& box : seen) {
    EXPECT_EQ(box.text, "Do you want to cancel?");
    EXPECT_EQ(box.caption, "Cancel me");
    EXPECT_TRUE(box.yes && box.no);
    EXPECT_FALSE(box.cancel);
    // No is the default button, so pressing Enter by itself does not cancel the tool.
    EXPECT_EQ(box.defaultId, IDNO);
    EXPECT_EQ(box.owner, window);
  }

  // The close box of a cancelled tool closes without asking.
  SendMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(StatusCheck());  // WM_QUIT taken
  EXPECT_EQ(watcher.Count(), 2u);
  StatusClose(true);  // the window is gone: nothing to report
  EXPECT_EQ(log_.reports.size(), 0u);
}

TEST_F(StatusWindowTest, ShutdownQueryIsRefusedWhileTheToolIsNotCancelled) {
  BoxWatcher watcher({IDNO});
  StatusInit(instance_, owner_, false);
  ASSERT_TRUE(StatusOpen("Shutdown", "second", CountCancel));
  StatusSet("busy");
  HWND window = StatusWindowHandle("Shutdown");
  EXPECT_EQ(SendMessageA(window, WM_QUERYENDSESSION, 0, 0), FALSE);
  SendMessageA(window, WM_CLOSE, 0, 0);  // answered No by default
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(g_cancelCalls, 0);
  // One question came from the shutdown query and one from the close box; neither No called
  // CountCancel.
  EXPECT_EQ(watcher.Count(), 2u);
  StatusClose(false);
  EXPECT_EQ(log_.reports.size(), 1u);
}

// Tools put file names into the lines: longer texts are cut at 95
// characters, and the report carries whatever the title holds.
TEST_F(StatusWindowTest, LongLinesAreCutAndTheReportIsSized) {
  BoxWatcher watcher({IDYES});
  const std::string title(200, 'T');
  const std::string second(150, 's');
  const std::string line(300, 'L');
  const std::string question(120, 'q');
  StatusInit(instance_, owner_, false);
  ASSERT_TRUE(StatusOpen(title.c_str(), second.c_str(), nullptr));
  StatusSet(line.c_str());
  EXPECT_EQ(std::string(StatusCurrentLine()), std::string(95, 'L'));

  EXPECT_TRUE(StatusAsk(question.c_str(), false));
  // The answer is kept whole and the question gives way: 90 characters plus the 5 of " Yes." make
  // the limit of 95.
  EXPECT_EQ(std::string(StatusCurrentLine()), std::string(90, 'q') + " Yes.");
  ASSERT_EQ(watcher.Count(), 1u);
  EXPECT_EQ(watcher.Seen()[0].text, question);  // the box shows it whole
  // The second argument of StatusAsk selects the default button: false means Yes here, and true
  // means No in the next test.
  EXPECT_EQ(watcher.Seen()[0].defaultId, IDYES);

  StatusClose(false);
  ASSERT_EQ(log_.reports.size(), 1u);
  const std::string expected =
      title + " - " + std::string(95, 's') + "\r\n  " + std::string(90, 'q') + " Yes.";
  EXPECT_EQ(log_.reports[0], expected + '\0');
}

TEST_F(StatusWindowTest, BoxesGoToTheOwnerWhileHiddenAndToTheWindowOnceShown) {
  BoxWatcher watcher({IDOK, IDOK, IDNO});
  StatusInit(instance_, owner_, false);
  ASSERT_TRUE(StatusOpen("Boxes", "second", nullptr));
  HWND window = StatusWindowHandle("Boxes");
  // A box with just an OK button returns false. Its caption is the window's title unless
  // StatusMessageTitle supplies another.
  EXPECT_FALSE(StatusMessage("hidden error", true));
  StatusSet("shown");
  EXPECT_FALSE(StatusMessageTitle("shown info", "My caption", false));
  EXPECT_FALSE(StatusAsk("Go on?", true));
  EXPECT_STREQ(StatusCurrentLine(), "Go on? No.");
  std::vector<SeenBox> seen = watcher.Seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].text, "hidden error");
  EXPECT_EQ(seen[0].caption, "Boxes");
  EXPECT_EQ(seen[0].owner, owner_);
  EXPECT_TRUE(seen[0].ok && !seen[0].cancel);
  EXPECT_EQ(seen[1].text, "shown info");
  EXPECT_EQ(seen[1].caption, "My caption");
  EXPECT_EQ(seen[1].owner, window);
  EXPECT_EQ(seen[2].owner, window);
  EXPECT_EQ(seen[2].defaultId, IDNO);
  StatusClose(false);
}

// When the class cannot be registered the tool goes on without a window:
// nothing shows, nothing is reported, boxes go to the owner.
TEST_F(StatusWindowTest, FailedOpenLeavesEveryCallHarmless) {
  const std::string name = ClassNameFor(instance_);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = instance_;
  wc.lpszClassName = name.c_str();
  // Takes the class name first, so that the registration inside StatusOpen fails.
  ASSERT_TRUE(RegisterClassA(&wc));
  BoxWatcher watcher({IDYES});
  StatusInit(instance_, owner_, false);
  EXPECT_FALSE(StatusOpen("Failed", "second", CountCancel));
  StatusSet("nothing");
  EXPECT_EQ(StatusGetHWND(), owner_);
  EXPECT_FALSE(StatusCheck());
  EXPECT_TRUE(StatusAsk("Still?", false));
  ASSERT_EQ(watcher.Count(), 1u);
  EXPECT_EQ(watcher.Seen()[0].owner, owner_);
  EXPECT_EQ(watcher.Seen()[0].caption, "");
  StatusClose(true);
  EXPECT_EQ(log_.reports.size(), 0u);
  // This class is the test's own, so StatusClose does not remove it. Left registered, it would
  // make later tests fail in StatusOpen.
  UnregisterClassA(name.c_str(), instance_);
}

}  // namespace
