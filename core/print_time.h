// Services the document events call at print time: the print-time dialogs,
// the page-end watermark and protection stamp with the first-page queries
// that feed them, and the printer's print processor.
#pragma once
#include "driver_devmode.h"
#include "outside_job_libraries.h"
#include "library.h"
#include "sheet_state.h"

namespace qxpt {

// ---- print-time dialogs ----
// The job name and number dialog over a copy of the DC's settings; the job
// name goes back into devMode.
void ShowPrintTimeJobDialog(HDC hdc, DriverDevMode *devMode, int promptShown);
// The value-code confirmation or code entry: IDOK, IDCANCEL, or 0 when the
// dialog is missing.
int ShowPrintTimeValCodeDialog(HDC hdc, DriverDevMode *devMode);
// Their dialog procedures (lParam at WM_INITDIALOG: the sheet); the job
// dialog's also serves template 1100 of the Job Options page.
INT_PTR CALLBACK JobPinDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PrintConfirmDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PrintCodeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The code typed in the edit control, in the printer's 20-character form at
// destination (no terminator): 1, or 0 after a message when it is empty.
int StoreAccessCode(HWND dialog, SheetState *sheet, char *destination, int control);

// ---- watermark and protection stamp ----
// The protection block of the current document (null when there is none);
// freed at the end of the document.
extern ProtectInfo *g_currentProtectInfo;
void DrawPageWatermark(HDC hdc, LPCWSTR watermarkName, WORD *flagWord, int target, int drawingResolution,
                       int penResolution, SHORT marginX, SHORT marginY, LPCWSTR stampText,
                       const BYTE *devModePrivate);
void DrawProtectStamp(HDC hdc, int resolution, SHORT marginX, SHORT marginY);
// 10000 x the sine of 0 to 90 degrees, rounded.
extern const SHORT kSineTable[91];
// The stamp's 8 x 8 dither pattern of a level (0 all ones, n with n zero
// pixels up to 63, any other level all zeros): rows of two bytes, the first
// holding the row's pixels, leftmost in the top bit.
void MakeStampPattern(int level, BYTE *pattern);
// The job's protection block from the watermark-protection library (a
// global block), or null; OutOfMemory() tells a null for lack of memory.
ProtectInfo *GetProtectInfoForJob(HANDLE printer, LPCWSTR modelName, DWORD jobId, WORD flags);
ProtectInfo *GetProtectInfoForJobInfo(HANDLE printer, LPCWSTR modelName, LPCWSTR printerName, JOB_INFO_1W *job);
// The stamp text of a job's items (bit 0 user, 1 document, 2 date, 3 time).
void BuildJobInfoStampText(const JOB_INFO_1W *job, LPWSTR out, WORD flags);

// ---- printer set-up ----
// Sets the driver's print processor on a local printer that lacks it.
void SetPrintProcessor(const PRINTER_INFO_2W *info);

} // namespace qxpt
