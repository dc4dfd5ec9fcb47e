// The Windows side of the periodic suggestion to look for a newer version.
#pragma once
#include <windows.h>

// True when "zelvideo.exe" lies in the folder of the player's program file.
bool FrontEndIsPresent();

// Asks when the check is due (the date is stored before asking). True when
// the user chose to look for a new version: the page was opened, the owner
// window destroyed, and the player must end with 1.
bool CheckForUpdate(HWND owner);

// Today (local time) into LastVersionCheckDate of win.ini.
void StoreVersionCheckDate();

// Opens the version-check page, waits 250 ms, stores the date and destroys
// the player window (when not null).
void OpenVersionCheckPage(HWND playerWindow);

// Opens the maker's page (the click on the closing logo).
void OpenMakerPage();
