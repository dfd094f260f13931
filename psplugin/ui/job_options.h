// The Job Options page of the document sheet, its finishing rules, and the
// JOB PIN, Advanced and About dialogs it opens; the support page.
#pragma once
#include "sheet_context.h"
#include "qxsecdat.h"
#include <string>

namespace psui {

// ---- shared by the page and its dialogs ----
// The printer of the sheet's driver parameters.
HANDLE SheetPrinter(const DocumentSheetContext &c);
// The current option keyword of a PPD feature through the driver's
// DrvGetDriverSetting (64 bytes); empty when the driver has no answer.
std::string DriverFeature(const DocumentSheetContext &c, const char *feature);
BOOL HardDiskInstalled(const DocumentSheetContext &c);
// A capability key of the printer's model section is set.
BOOL HasCapability(const DocumentSheetContext &c, LPCWSTR key);
// A capability key's value (at most size - 1 characters), empty when absent.
std::basic_string<WCHAR> CapabilityText(const DocumentSheetContext &c, LPCWSTR key, DWORD size = 522);
// The TabLinkName link of a page (text 1392, picture 10001): hand cursor and
// link font made ready, the text shown when the key is set; opened only as a
// web address; WM_CTLCOLORSTATIC and WM_SETCURSOR answered for it.
void RefreshPageLink(HWND page, DocumentSheetContext &c);
void OpenPageLink(HWND page, DocumentSheetContext &c);
void DeletePageLinkFont(DocumentSheetContext &c);
INT_PTR PageLinkMessage(HWND page, DocumentSheetContext &c, UINT msg, WPARAM wp, LPARAM lp);
// Windows XP or Windows Server 2003 (5.1, 5.2).
BOOL IsXpOr2003();

// ---- Job Options page ----
void InitJobOptionsPage(HWND page, DocumentSheetContext &c);
void RefreshJobOptionsPage(HWND page, DocumentSheetContext &c);
BOOL ValidateJobOptionsPage(HWND page, DocumentSheetContext &c);
// Job limitation on, hard disk installed, a CryptoDll and the newer driver.
BOOL IsEncryptedOnlyMode(const DocumentSheetContext &c);
void DrawQualityBitmap(HWND page, const DocumentSheetContext &c);
// Protects setting.Password into the private DEVMODE's blob and takes the
// record's other fields. On failure nothing but, with clearOnFailure, the
// blob (length 0, first byte 0) changes; returns whether it was stored.
BOOL StoreCryptoSetting(OemPrivateDevMode &dm, const CryptoSetting &setting, FARPROC encryptPassword,
                        BOOL clearOnFailure);

// ---- finishing rules ----
// Output bin: with the finisher a selection of 1, without it 2 and 3 become 0.
void ApplyOutputBinRule(DocumentSheetContext &c);
// 1..4 for the punch unit "Type1".."Type4", else 0.
DWORD GetPunchUnitType(const DocumentSheetContext &c);
DWORD GetPaperClass(const DocumentSheetContext &c);
DWORD GetDuplexPaperClass(const DocumentSheetContext &c);
BOOL IsPunchPossible(const DocumentSheetContext &c);
void ApplyFinishingRules(HWND page, DocumentSheetContext &c);

// ---- JOB PIN (template 202) ----
INT_PTR CALLBACK JobNamePinDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
void InitJobNamePin(HWND dialog, DocumentSheetContext &c);
void ShowJobNamePin(HWND dialog, DocumentSheetContext &c);

// ---- Advanced (204) and About (117) ----
INT_PTR CALLBACK AdvancedJobDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
void InitAdvancedJob(HWND dialog, DocumentSheetContext &c);
void DefaultAdvancedJob(HWND dialog, DocumentSheetContext &c);
INT_PTR CALLBACK PluginAboutDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
void FillAboutInfo(HWND dialog, DocumentSheetContext &c);

} // namespace psui
