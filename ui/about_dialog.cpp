// The About dialog: driver version, model, data-file versions, rights
// notice and the model's logo.
#include "bitmap_control.h"
#include "datafile.h"
#include "lang_modules.h"
#include "page_framework.h"
#include "setup_page.h"

namespace qxpt {
namespace {

constexpr INT kLogo = 1810, kModelLine = 1811, kVersionLine = 1812, kRightsLine = 1813, kDataLine = 1814;
constexpr UINT kIdsDriverVersion = 2100, kIdsRights = 2101;

const CaptionPair kCaptions[] = {{2731, 2800}, {IDOK, 2210}, {-1, 0}};

// The [VERSION] Ver of the data file QXPT.DAT names under section and key.
void DataFileVersion(LPCWSTR section, LPCWSTR key, LPWSTR out, int cch) {
  // Emptied first, so the caller has a valid blank string when QXPT.DAT names no file. Otherwise
  // the first lookup yields the path of the file that the second one reads.
  out[0] = 0;
  WCHAR path[kPathChars];
  if (ReadDriverDat(section, key, path, kPathChars, TRUE) == 0) return;
  GetPrivateProfileStringW(TEXT("VERSION"), TEXT("Ver"), TEXT(""), out, DWORD(cch), path);
}

BOOL FillAboutDialog(HWND dialog, SheetState *sheet) {
  WCHAR text[512];
  LoadOwnString(kIdsDriverVersion, text, 512);
  SetDlgItemTextW(dialog, kVersionLine, text);
  WCHAR format[256] = {}, line[512];
  LoadLangString(sheet->stringModule, 2001, format, 256);
  const LPCWSTR model[1] = {sheet->devModePrivate->modelName};
  FormatStrings(format, model, 1, line, 512);
  SetDlgItemTextW(dialog, kModelLine, line);
  WCHAR common[256], own[256];
  DataFileVersion(TEXT("Common"), TEXT("InitDataFile3"), common, 256);
  DataFileVersion(sheet->devModePrivate->modelName, TEXT("DefaultFile"), own, 256);
  // The model's own file comes before the common one. A version that was not found is blank, so
  // the line still shows the other.
  const LPCWSTR versions[2] = {own, common};
  FormatStrings(TEXT("%s - %s"), versions, 2, line, 512);
  SetDlgItemTextW(dialog, kDataLine, line);
  LoadOwnString(kIdsRights, text, 512);
  SetDlgItemTextW(dialog, kRightsLine, text);
  HWND logo = GetDlgItem(dialog, kLogo);
  // An id of -1 means the model has no logo, and the control is hidden rather than left empty.
  if (sheet->model.logoBitmapId == -1) ShowWindow(logo, SW_HIDE);
  else SendMessageW(logo, BMM_SETBITMAP, reinterpret_cast<WPARAM>(sheet->dialogModule), 1);
  return TRUE;
}

} // namespace
} // namespace qxpt

INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace qxpt;
  switch (message) {
  case WM_INITDIALOG: {
    auto *sheet = reinterpret_cast<SheetState *>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    // Without a sheet the dialog still opens, with the texts of its template.
    if (!sheet) return TRUE;
    WCHAR caption[256];
    LoadLangString(sheet->stringModule, 2007, caption, 256);
    SetWindowTextW(dialog, caption);
    InitSubDialog(dialog, sheet, kCaptions);
    return FillAboutDialog(dialog, sheet);
  }
  case WM_COMMAND: {
    const INT id = LOWORD(wParam);
    // Esc and the close box arrive as IDCANCEL, so either id ends the dialog and becomes its
    // result.
    if (id != IDOK && id != IDCANCEL) return 0;
    EndDialog(dialog, id);
    return id;
  }
  case WM_NCPAINT:
    // The client area is brought up to date before the logo is asked to handle its palette.
    // Returning 0 leaves the frame to the default painting.
    UpdateWindow(dialog);
    SendDlgItemMessageW(dialog, 1810, WM_QUERYNEWPALETTE, 0, 0);
    return 0;
  case WM_QUERYNEWPALETTE:
    return SendDlgItemMessageW(dialog, 1810, WM_QUERYNEWPALETTE, 0, 0);
  default:
    return 0;
  }
}
