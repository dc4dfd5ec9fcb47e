// Settings of the build shared by the player and the front end.
#pragma once

// Base address of the web pages: scheme and host, no trailing '/'.
inline constexpr char WebSiteBase[] = "http://www.zelvideo.example";
inline constexpr char ProgramVersionText[] = "1.0";
// The date of this build; the update check never asks before two months
// after it.
inline constexpr char BuildDate[] = "2006-07-21";
// win.ini section of the tools' settings.
inline constexpr char kToolsSection[] = "ZEL Video Tools";
