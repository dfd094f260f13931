// The Color page of the document sheet and its detail dialogs.
#pragma once
#include "sheet_context.h"

namespace psui {

// ---- Color page (template 111) ----
void InitColorPage(HWND page, DocumentSheetContext &c);
void RefreshColorPage(HWND page, DocumentSheetContext &c);
void ShowColorMode(HWND page, DocumentSheetContext &c);
// The ColorSettingsFile (model key CCMInfoFile) in the driver folder; size in
// bytes. TRUE when the path was made.
BOOL GetColorSettingsFilePath(POEMUIPSPARAM param, LPWSTR path, DWORD *size);
// Pairs of hexadecimal digits into bytes (at most maxBytes); a pair whose
// first character is no digit ends, a second that is none leaves the low
// bits 0 (the end of the text there ends without the half byte). Returns
// the number of bytes made.
DWORD HexTextToBytes(LPCWSTR text, BYTE *out, DWORD maxBytes);
// The working colour-setting word into ColorSetting, with the setting's
// appearance data from the ColorSettingsFile when the user setting is in use.
void StoreColorAppearance(HWND page, DocumentSheetContext &c);
// The colour-sample utility's program: the value "install" under the key
// that TintletRegPath names, plus "\tintlet.exe"; FALSE when there is none or
// it does not fit in chars characters.
BOOL TintletProgramPath(DocumentSheetContext &c, LPWSTR path, DWORD chars);

// ---- detail dialogs: Office Color (118), Graphics Pro (119), Others (200) ----
INT_PTR CALLBACK OfficeColorDetailsDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK GraphicsProDetailsDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK ColorOthersDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
void InitOfficeColorDetails(HWND dialog, DocumentSheetContext &c);
void RefreshOfficeColorDetails(HWND dialog, DocumentSheetContext &c);
void InitGraphicsProDetails(HWND dialog, DocumentSheetContext &c);
void RefreshGraphicsProDetails(HWND dialog, DocumentSheetContext &c);
void InitColorOthers(HWND dialog, DocumentSheetContext &c);
void SaveColorOthers(HWND dialog, DocumentSheetContext &c);

} // namespace psui
