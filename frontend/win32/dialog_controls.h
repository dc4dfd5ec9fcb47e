// Moving a record of control states (ToolControls) to and from a dialog's
// controls 500-699, and the small helpers every settings dialog shares.
#pragma once

#include <windows.h>

#include <initializer_list>

#include "frontend/tool_switches.h"

// The record into the controls; the edits in `names` hold names, which
// the switches never touch, and are left as they are.
void ShowControls(HWND dialog, const ToolControls& controls, std::initializer_list<int> names);
// The controls into the record; what only the record holds stays.
void ReadControls(HWND dialog, ToolControls& controls);
// Centres the dialog over its owner (or leaves it where it is, without
// one), kept inside the work area of its monitor.
void CentreOver(HWND dialog, HWND owner);
// A popup menu of items at the button (left + 16, top - 16), the current
// one checked; the chosen index, or current when nothing was chosen.
int PopupChoice(HWND dialog, int button, const char* const* items, int count, int current);
// The trimmed text of an edit, at most size - 1 characters.
void ReadTrimmedText(HWND dialog, int id, char* out, int size);
