// The Device Options page of the device sheet (template 400), the reading of
// installed options from the printer (network extension library, USB option
// library, option data files) and the spool resource dialog (template 1700).
#pragma once
#include <string>
#include "model_records.h"
#include "sheet_pages.h"
#include "sheet_state.h"

namespace qxpt {

constexpr INT kDeviceOptionsTemplate = 400, kSpoolResourceTemplate = 1700;

// Controls of the page.
constexpr INT kTrayEdit = 412, kTraySpin = 413, kDuplexUnitCheck = 414, kHardDiskCheck = 415,
              kFinisherCheck = 417, kPunchUnitCombo = 421, kPunchUnitLabel = 422, kDevicePicture = 420,
              kOptionReadLabel = 430, kOptionList = 431, kOptionReadButton = 432, kSpoolResourceButton = 440,
              kDeviceAboutButton = 442, kDeviceValCodeButton = 443;

// Controls of the spool resource dialog.
constexpr INT kSpoolFreeDisk = 1712, kSpoolFreeMemory = 1715, kSpoolFreePageFile = 1718, kSpoolGeneralRadio = 1721,
              kSpoolDtpRadio = 1722, kSpoolWarningCheck = 1723, kSpoolResultText = 1731;

// Installed options as the two stores and every DEVMODE keep them.
struct DeviceOptionValues {
  DWORD deviceOption; // bit 0 finisher, 1 hard disk, 2 encrypted jobs only, 3 duplex unit
  DWORD sourceOption; // optional trays: trays - 1
  DWORD punchUnit;    // 0, 1, 6, 8 or 16
};

// ANSI text (the ANSI code page, precomposed) in UTF-16; empty when it cannot be converted.
std::basic_string<WCHAR> AnsiToWide(const std::string &text);
// The model's own DeviceOption (its Hdd, Finisher, Duplex and CriptJobOnly
// defaults); 0 without defaults.
DWORD ModelDeviceOption(const DefaultSettings *defaults);
// Trays from an option data file's "Installed" mask: 1 + the set bits of
// bits 0-3 counted from bit 0 up to the first clear one.
DWORD TrayCountOfInstalled(DWORD installed);
// The option mapping of an option data file onto a starting DeviceOption;
// the model's hide flags keep the hard-disk and duplex bits.
DeviceOptionValues MapInstalledOptions(DWORD deviceOption, DWORD installed, DWORD punchType,
                                       const DefaultSettings *defaults);

// The printer picture for a tray count and a DeviceOption, by the sheet's ModelID.
INT DevicePictureId(const SheetState *sheet, INT trays, DWORD deviceOption);
// The printer's name into wideName and, in the ANSI code page, ansiName (each
// of kPrinterNameChars); both stay as they were when the printer cannot be read.
constexpr int kPrinterNameChars = 260;
void GetPrinterNameA(const SheetState *sheet, LPWSTR wideName, LPSTR ansiName);

// DeviceOptionDlgProc and AutoConfigureOptions are declared in sheet_pages.h.
BOOL InitDeviceOptionsPage(HWND page, SheetState *sheet, BOOL keepSettingCombo);
void FillPunchUnitCombo(HWND page, SheetState *sheet);
void FillOptionListView(HWND page, SheetState *sheet, LPCWSTR section, LPCWSTR file);

INT_PTR CALLBACK SpoolResourceDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void RefreshSpoolResourceDialog(HWND dialog, SheetState *sheet, BOOL keepSettingCombo);
void UpdateSpoolResourceCheck(HWND dialog, SheetState *sheet, INT radio);
BOOL GetSpoolFreeDiskMB(DWORD *megabytes);
BOOL GetFreeMemoryMB(DWORD *physical, DWORD *pageFile);

} // namespace qxpt
