// Resource and control ids of the front end (shared by zelvideo.rc).
#pragma once

// Its width, with the inset of IDC_VEXO_IT inside it, sets the main window's minimum width.
#define IDC_TOOL_GROUP 200
#define IDC_VEXO_IT 149
#define IDC_PLENK_IT 150
#define IDC_HELP_PAGE 151
#define IDC_FAQ_PAGE 152
#define IDC_BATCH 153
#define IDC_FILE_INFO 154
#define IDC_CONVERT 155
#define IDC_LIST_FILES 156
#define IDC_MIX 157
#define IDC_SYSTEM_INFO 158
#define IDC_ADVANCED_PLAY 159
#define IDC_ANALYZE 160
#define IDC_NEW_VERSION 161
#define IDC_ABOUT 101
#define IDC_ABOUT_TOO 100

// LISTFILE
#define IDC_LIST_ENTRIES 300
// Typing in these three edits rewrites the switches of the selected list entry at once.
#define IDC_LIST_START 500
#define IDC_LIST_END 501
#define IDC_LIST_LOOP 502
#define IDC_LIST_SAVE_AS 600
#define IDC_LIST_HELP 601
#define IDC_LIST_ADD 602
#define IDC_LIST_REMOVE 603
#define IDC_LIST_DUPLICATE 604
#define IDC_LIST_UP 605
#define IDC_LIST_DOWN 606
