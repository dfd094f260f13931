// The custom poster tiling dialog and the custom N-up grid dialog.
#include "page_layout_dialog.h"
#include "lang_modules.h"
#include "layout_preview.h"
#include "number_text.h"
#include "page_framework.h"
#include "printer_queries.h"

namespace qxpt {
namespace {

// ---- custom poster tiling ----

constexpr INT kAutoCheck = 811, kPortraitRadio = 812, kLandscapeRadio = 813, kColumnsCombo = 822, kRowsCombo = 824;
constexpr INT kTilingHelpButton = 50;

const CaptionPair kTilingCaptions[] = {{810, 10601}, {811, 10607}, {812, 10602}, {813, 10603}, {820, 10604},
                                       {821, 10605}, {823, 10606}, {50, 2209},   {2, 2211},    {1, 2210},
                                       {-1, 0}};
const HelpPair kTilingHelp[] = {{810, 6250}, {811, 6250}, {812, 6250}, {813, 6250}, {820, 6260}, {821, 6260},
                                {822, 6260}, {823, 6260}, {824, 6260}, {30, 5110},  {50, 5640},  {0, 0}};

// The values as the tiling dialog found them (process-wide, sheet thread only).
struct TilingStatics {
  // Held one below the DEVMODE counts so they can go straight to the combo fill as item numbers. A
  // stored count of 3 is held as 2, and Cancel adds the one back.
  INT columns, rows;  // less one
  // The whole posterFlags value, so Cancel puts back the automatic bit and the orientation bit
  // together.
  DWORD flags;
};
TilingStatics g_tiling;

// Bit 0 of posterFlags is the automatic choice. While it is set both orientation radios are
// greyed, but bit 1 keeps its value, so the earlier orientation still applies when automatic is
// switched off.
void EnableTileOrientation(HWND dialog, const DevModePrivate *p) {
  const bool manual = !(p->posterFlags & 1);
  EnableWindow(GetDlgItem(dialog, kPortraitRadio), manual);
  EnableWindow(GetDlgItem(dialog, kLandscapeRadio), manual);
}

// Selects the position the fill call returns and does not assume that it equals the item number.
void FillGridCombo(HWND dialog, SheetState *sheet, INT control, INT item) {
  const INT position = FillComboWithStrings(dialog, sheet, control, 4, 10700, item);
  SendDlgItemMessageW(dialog, control, CB_SETCURSEL, WPARAM(position), 0);
}

// The columns and rows come from g_tiling, so the dialog procedure must fill that record before
// calling this.
void InitCustomTilingDialog(HWND dialog, SheetState *sheet) {
  const DevModePrivate *p = sheet->devModePrivate;
  CheckDlgButton(dialog, kAutoCheck, (p->posterFlags & 1) ? BST_CHECKED : BST_UNCHECKED);
  EnableTileOrientation(dialog, p);
  // Bit 1 set means portrait, clear means landscape.
  CheckRadioButton(dialog, kPortraitRadio, kLandscapeRadio, (p->posterFlags & 2) ? kPortraitRadio : kLandscapeRadio);
  FillGridCombo(dialog, sheet, kColumnsCombo, g_tiling.columns);
  FillGridCombo(dialog, sheet, kRowsCombo, g_tiling.rows);
  UpdateLayoutPreview(dialog, sheet);
}

// Returns the item data of the selection, not its list position. CB_ERR is negative, so a combo
// without a selection gives -1. Both dialogs in this file use it.
INT SelectedItem(HWND dialog, INT control) {
  HWND combo = GetDlgItem(dialog, control);
  const LRESULT item = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  return item < 0 ? -1 : INT(SendMessageW(combo, CB_GETITEMDATA, WPARAM(item), 0));
}

// Edits go directly into the working DEVMODE so that the preview can show them at once. Cases that
// change something leave the switch by break and reach the preview update; those that return skip
// it.
void OnTilingCommand(HWND dialog, SheetState *sheet, INT id, INT code) {
  DevModePrivate *p = sheet->devModePrivate;
  switch (id) {
  case kAutoCheck:
    // The bit is flipped first and the check mark is then set from it, so the DEVMODE decides what
    // the box shows.
    p->posterFlags ^= 1;
    CheckDlgButton(dialog, kAutoCheck, (p->posterFlags & 1) ? BST_CHECKED : BST_UNCHECKED);
    EnableTileOrientation(dialog, p);
    break;
  case kPortraitRadio:
    p->posterFlags |= 2;
    CheckRadioButton(dialog, kPortraitRadio, kLandscapeRadio, kPortraitRadio);
    break;
  case kLandscapeRadio:
    p->posterFlags &= ~DWORD(2);
    CheckRadioButton(dialog, kPortraitRadio, kLandscapeRadio, kLandscapeRadio);
    break;
  case kColumnsCombo:
  case kRowsCombo: {
    if (code != CBN_SELCHANGE) return;
    // The item data is zero-based: item 2 is stored as 3 columns or rows.
    const INT item = SelectedItem(dialog, id);
    if (item < 0) return;
    (id == kColumnsCombo ? p->customTilingColumns : p->customTilingRows) = item + 1;
    break;
  }
  case IDOK:
    // Nothing is copied here, because the DEVMODE already holds every edit.
    EndDialog(dialog, IDOK);
    return;
  case IDCANCEL:
    // Undoes the edits made while the dialog was open, using the values captured at WM_INITDIALOG.
    p->posterFlags = g_tiling.flags;
    p->customTilingColumns = g_tiling.columns + 1;
    p->customTilingRows = g_tiling.rows + 1;
    EndDialog(dialog, IDCANCEL);
    return;
  case kTilingHelpButton:
    HtmlHelpW(dialog, GetDriverHelpFile(sheet->printer), HH_HELP_CONTEXT, 6240);
    return;
  default:
    return;
  }
  UpdateLayoutPreview(dialog, sheet);
}

// ---- custom N-up grid ----

constexpr INT kRowsEdit = 2778, kRowsSpin = 2779, kColumnsEdit = 2781, kColumnsSpin = 2782;
constexpr INT kPortraitOrder = 2785, kLandscapeOrder = 2787;
constexpr INT kGridMax = 32;

// The grid being edited (process-wide, sheet thread only).
struct NupGridStatics {
  INT rows, columns;
  // Portrait order in the low word and landscape order in the high word, one bit per choice. It
  // follows the combos while the dialog is open and reaches the DEVMODE on OK.
  DWORD order;
};
NupGridStatics g_grid;

const SpinRow kGridSpins[] = {{kRowsSpin, kRowsEdit, 1, kGridMax, FALSE, FALSE},
                              {kColumnsSpin, kColumnsEdit, 1, kGridMax, FALSE, FALSE}};

// Index of the highest set bit of a 4-bit group; -1 when none is set.
INT HighestBit(DWORD bits) {
  // Searches from the top, so with several bits set the highest wins: 6 (binary 0110) gives 2.
  for (INT i = 3; i >= 0; --i)
    if (bits & (1u << i)) return i;
  return -1;
}

// Here item is also used as the list position to select, unlike in FillGridCombo.
void FillOrderCombo(HWND dialog, SheetState *sheet, INT control, INT item) {
  FillComboWithStrings(dialog, sheet, control, 4, 7400, item);
  SendDlgItemMessageW(dialog, control, CB_SETCURSEL, WPARAM(item), 0);
}

// A grid dimension as typed; 1 when it is not a number within 1..32.
INT ReadGridValue(HWND dialog, INT edit) {
  WCHAR text[8] = {};
  GetDlgItemTextW(dialog, edit, text, 8);
  if (!text[0]) return 1;
  INT v = 0;
  for (const WCHAR *c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return 1;
    v = v * 10 + (*c - '0');
    // Testing inside the loop stops long input before v can overflow. Typing 33 fails at the
    // second digit and gives 1, not 32.
    if (v > kGridMax) return 1;
  }
  // An entry of 0 or 00 passes the digit test and is raised to 1 here.
  return v < 1 ? 1 : v;
}

void InitCustomNupDialog(HWND dialog, SheetState *sheet) {
  const DevModePrivate *p = sheet->devModePrivate;
  g_grid.rows = p->nupGridFirst;
  g_grid.columns = p->nupGridSecond;
  g_grid.order = p->nupPageOrder;
  SetDlgItemInt(dialog, kRowsEdit, UINT(g_grid.rows), FALSE);
  SetDlgItemInt(dialog, kColumnsEdit, UINT(g_grid.columns), FALSE);
  SendDlgItemMessageW(dialog, kRowsEdit, EM_LIMITTEXT, 2, 0);
  SendDlgItemMessageW(dialog, kColumnsEdit, EM_LIMITTEXT, 2, 0);
  InitSpinRows(dialog, kGridSpins, 2);
  // An order without a portrait bit falls back to item 0, and one without a landscape bit follows
  // portrait. The value 0x00000004 therefore selects item 2 in both combos.
  INT portrait = HighestBit(g_grid.order & 0xF);
  if (portrait < 0) portrait = 0;
  INT landscape = HighestBit((g_grid.order >> 16) & 0xF);
  if (landscape < 0) landscape = portrait;
  FillOrderCombo(dialog, sheet, kPortraitOrder, portrait);
  FillOrderCombo(dialog, sheet, kLandscapeOrder, landscape);
}

void OnCustomNupCommand(HWND dialog, SheetState *sheet, INT id, INT code) {
  switch (id) {
  case kPortraitOrder:
  case kLandscapeOrder: {
    if (code != CBN_SELCHANGE) return;
    const INT item = SelectedItem(dialog, id);
    // Items 1 to 3 become bits 1 to 3; item 0 and a missing selection become bit 0. Item 2 gives
    // 4, which is 0x00040000 once shifted for landscape.
    const DWORD bit = item >= 1 && item <= 3 ? 1u << item : 1u;
    // One half is replaced as a whole and the other is masked through unchanged, so the two combos
    // do not disturb each other.
    if (id == kPortraitOrder) g_grid.order = (g_grid.order & 0xFFFF0000) | bit;
    else g_grid.order = (g_grid.order & 0xFFFF) | bit << 16;
    return;
  }
  case IDOK: {
    DevModePrivate *p = sheet->devModePrivate;
    const INT rows = ReadGridValue(dialog, kRowsEdit);
    INT columns = ReadGridValue(dialog, kColumnsEdit);
    // The second dimension is raised to at least the first. Typing 4 rows and 2 columns stores a 4
    // by 4 grid with 16 pages per sheet.
    if (columns < rows) columns = rows;
    p->nupGridFirst = rows;
    p->nupGridSecond = columns;
    p->pagesPerSheet = rows * columns;
    p->nupPageOrder = g_grid.order;
    g_grid.rows = rows;
    g_grid.columns = columns;
    EndDialog(dialog, IDOK);
    return;
  }
  case IDCANCEL:
    // No restore is needed, since this dialog writes to the DEVMODE on OK alone.
    EndDialog(dialog, IDCANCEL);
    return;
  default:
    return;
  }
}

} // namespace

INT_PTR CALLBACK CustomTilingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto *sheet = reinterpret_cast<SheetState *>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    if (!sheet) return TRUE;
    WCHAR title[256];
    LoadLangString(sheet->stringModule, 10600, title, 256);
    SetWindowTextW(dialog, title);
    InitSubDialog(dialog, sheet, kTilingCaptions);
    const DevModePrivate *p = sheet->devModePrivate;
    // Must come before InitCustomTilingDialog, which takes the combo selections from this
    // snapshot.
    g_tiling = {p->customTilingColumns - 1, p->customTilingRows - 1, p->posterFlags};
    InitCustomTilingDialog(dialog, sheet);
    return TRUE;
  }
  SheetState *sheet = PageSheet(dialog);
  // Messages such as WM_SETFONT arrive before WM_INITDIALOG, when no sheet has been stored yet.
  if (!sheet) return FALSE;
  switch (message) {
  case WM_COMMAND:
    OnTilingCommand(dialog, sheet, LOWORD(wParam), HIWORD(wParam));
    return TRUE;
  case WM_HELP:
  case WM_CONTEXTMENU:
    return ShowControlHelp(dialog, message, wParam, lParam, kTilingHelp);
  default:
    return FALSE;
  }
}

} // namespace qxpt

INT_PTR CALLBACK DialogDm_POSCustom(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace qxpt;
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    if (auto *sheet = reinterpret_cast<SheetState *>(lParam)) InitCustomNupDialog(dialog, sheet);
    return TRUE;
  }
  SheetState *sheet = PageSheet(dialog);
  if (!sheet) return 0;
  if (message == WM_COMMAND) {
    const INT id = LOWORD(wParam);
    OnCustomNupCommand(dialog, sheet, id, HIWORD(wParam));
    // Nonzero tells the dialog manager that the command was handled. The value the caller of the
    // dialog receives is the one given to EndDialog.
    return id == IDOK || id == IDCANCEL ? id : 0;
  }
  if (message == WM_VSCROLL) {
    // For WM_VSCROLL lParam is the window of the spin control, the low word the scroll code and
    // the high word the position, which is taken as signed.
    StepSpinRow(dialog, nullptr, kGridSpins, 2, reinterpret_cast<HWND>(lParam), LOWORD(wParam),
                SHORT(HIWORD(wParam)));
    return 0;
  }
  return 0;
}
