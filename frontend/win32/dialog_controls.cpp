/*
 * Moves values between a dialog's controls and a ToolControls record, and holds small helpers that
 * place a dialog, offer a popup choice and read an edit. ShowControls and ReadControls walk the
 * same id range and tell controls apart by window class, so a value is read back under the id it
 * was shown under. No state is kept between calls: it lives in the dialog and in the caller's
 * record.
 */
#include "frontend/win32/dialog_controls.h"

#include <algorithm>
#include <cstring>

#include "frontend/selection_list.h"
#include "util/zel_text.h"

namespace {

// The range is inclusive; ids that a dialog doesn't have are skipped, so templates may leave gaps.
constexpr int kFirstControl = 500;
constexpr int kLastControl = 699;

bool IsClass(HWND control, const char* name) {
  char cls[32];
  return GetClassNameA(control, cls, sizeof cls) > 0 && lstrcmpiA(cls, name) == 0;
}

bool IsCheckable(HWND control) {
  // The button type is one number in the low bits, not a set of flags, so it is masked out and
  // compared whole. Push buttons and group boxes fail the test.
  LONG style = GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK;
  return style == BS_CHECKBOX || style == BS_AUTOCHECKBOX || style == BS_RADIOBUTTON || style == BS_AUTORADIOBUTTON;
}

}  // namespace

void ShowControls(HWND dialog, const ToolControls& c, std::initializer_list<int> names) {
  for (int id = kFirstControl; id <= kLastControl; ++id) {
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) continue;
    if (IsClass(control, "Edit")) {
      bool name = false;
      for (int n : names) name = name || n == id;
      if (!name) SetWindowTextA(control, c.Text(id).c_str());
    } else if (IsClass(control, "ComboBox")) {
      SendMessageA(control, CB_SETCURSEL, static_cast<WPARAM>(c.Combo(id)), 0);
    } else if (IsClass(control, "Button") && IsCheckable(control)) {
      SendMessageA(control, BM_SETCHECK, c.Checked(id) ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    // Reached by every control found, including the edits in `names` and push buttons, whose
    // contents are left alone.
    EnableWindow(control, c.Enabled(id) ? TRUE : FALSE);
  }
}

void ReadControls(HWND dialog, ToolControls& c) {
  for (int id = kFirstControl; id <= kLastControl; ++id) {
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) continue;
    if (IsClass(control, "Edit")) {
      char text[kFrontNameSize];
      GetWindowTextA(control, text, sizeof text);
      c.SetText(id, text);
    } else if (IsClass(control, "ComboBox")) {
      LRESULT index = SendMessageA(control, CB_GETCURSEL, 0, 0);
      // With nothing selected the combo box answers CB_ERR (-1), which is stored as 0.
      c.SetCombo(id, index < 0 ? 0 : static_cast<int>(index));
    } else if (IsClass(control, "Button") && IsCheckable(control)) {
      c.Check(id, SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED);
    }
  }
}

void CentreOver(HWND dialog, HWND owner) {
  RECT d;
  if (!GetWindowRect(dialog, &d)) return;
  const LONG width = d.right - d.left, height = d.bottom - d.top;
  RECT o;
  if (owner != nullptr && GetWindowRect(owner, &o)) {
    // OffsetRect takes a distance, hence the subtraction of d.left. An owner from 100 to 900 and a
    // dialog 300 wide give a left edge of 100 + (800 - 300) / 2 = 350.
    OffsetRect(&d, o.left + ((o.right - o.left) - width) / 2 - d.left,
               o.top + ((o.bottom - o.top) - height) / 2 - d.top);
  }
  // The whole dialog stays inside the work area of the monitor it would
  // mostly be on (over an owner near an edge it moves in); one larger than
  // the work area keeps its caption on screen.
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoA(MonitorFromRect(&d, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& work = monitor.rcWork;
    // The maximum is taken last so that the left edge wins: 1200 wide in a work area from 0 to
    // 1000 gives -200 at most, then 0.
    LONG x = std::max(std::min(d.left, work.right - width), work.left);
    LONG y = std::max(std::min(d.top, work.bottom - height), work.top);
    OffsetRect(&d, x - d.left, y - d.top);
  }
  SetWindowPos(dialog, nullptr, d.left, d.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int PopupChoice(HWND dialog, int button, const char* const* items, int count, int current) {
  HMENU menu = CreatePopupMenu();
  for (int i = 0; i < count; ++i) {
    // Ids start at 1 because TrackPopupMenu returns 0 when nothing is chosen.
    AppendMenuA(menu, MF_STRING | (i == current ? MF_CHECKED : 0), static_cast<UINT_PTR>(i + 1), items[i]);
  }
  RECT r;
  GetWindowRect(GetDlgItem(dialog, button), &r);
  int chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, r.left + 16, r.top - 16, 0, dialog, nullptr);
  DestroyMenu(menu);
  return chosen > 0 ? chosen - 1 : current;
}

void ReadTrimmedText(HWND dialog, int id, char* out, int size) {
  out[0] = 0;
  GetDlgItemTextA(dialog, id, out, size);
  Trim(out);
}
