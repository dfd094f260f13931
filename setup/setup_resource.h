// Numbers of the installer's resources: strings and templates of the
// language library, and the program's own icon, cursor and bitmaps.
#pragma once

// Strings of the language library.
#define IDS_EXIT 1
#define IDS_BACK 2
#define IDS_NEXT 3
#define IDS_ABOUT_ITEM 101
#define IDS_FILE_ERROR 102
#define IDS_LANGUAGE_TITLE 103
#define IDS_LANGUAGE_PROMPT 104
#define IDS_LICENSE_TITLE 105
#define IDS_LICENSE_EXIT 106
#define IDS_LICENSE_AGREE 107
#define IDS_LANGUAGE_LINK 108
#define IDS_WEB_LINK 109
#define IDS_WEB_COMMENT 110
#define IDS_DETAILS 111
#define IDS_VERSION_FORMAT 112
#define IDS_PANEL_TEXT 113
#define IDS_WEB_QUESTION 114
#define IDS_MODEL_TITLE 115
#define IDS_MODEL_PROMPT 116
#define IDS_PANEL_CHECK 117
#define IDS_SHORTCUT_BUTTON 118
#define IDS_PANEL_TITLE 119
#define IDS_SHORTCUT_QUESTION 120
#define IDS_NO_PDF_PROGRAM 121
#define IDS_OS_NOT_SUPPORTED 122
#define IDS_VIEWER_BUTTON 123
#define IDS_VERSION_PREFIX 128

// Dialog templates of the language library.
#define IDD_ABOUT 100
#define IDD_MAIN 102
#define IDD_LANGUAGE_PAGE 129
#define IDD_LICENSE_PAGE 131
#define IDD_GUIDE 133
#define IDD_MENU_PAGE 134
#define IDD_PANEL_HELP_PAGE 135
#define IDD_MODEL_PAGE 136

// The program's own resources.
#define IDR_MAINFRAME 128  // icon
#define IDC_HAND_CURSOR 1  // cursor
