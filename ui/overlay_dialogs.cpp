// The overlay dialog: the job's overlays chosen from the defined ones, and
// the test print of one overlay.
#include <vector>
#include "bitmap_control.h"
#include "lang_modules.h"
#include "model_data.h"
#include "overlay_dialogs.h"
#include "overlay_lists.h"
#include "page_framework.h"
#include "printer_queries.h"
#include "restore_defaults.h"
#include "setting_selector.h"
#include "setting_sets.h"
#include "setup_lists.h"

namespace qxpt {

// ---- list views shared with the definition dialog ----

void OverlayEnable(HWND dialog, INT id, bool on) {
  if (HWND control = GetDlgItem(dialog, id)) EnableWindow(control, on);
}

INT OverlayMessage(HWND owner, SheetState *sheet, UINT captionId, UINT textId, UINT type) {
  WCHAR text[512], caption[128];
  LoadLangString(sheet->stringModule, textId, text, 512);
  LoadLangString(sheet->stringModule, captionId, caption, 128);
  return MessageBoxW(owner, text, caption, type);
}

// LVM_GETNEXTITEM searches after the given index, so -1 begins at the first row and the rows come
// out in ascending order. A negative answer ends the search; with no selection the vector is
// empty.
std::vector<INT> SelectedRows(HWND list) {
  std::vector<INT> rows;
  for (LRESULT i = SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED); i >= 0;
       i = SendMessageW(list, LVM_GETNEXTITEM, WPARAM(i), LVNI_SELECTED))
    rows.push_back(INT(i));
  return rows;
}

// The overlay id travels in the row's lParam, put there by AddRow. A failed read gives 0, which
// FindOverlay never matches.
DWORD RowId(HWND list, INT row) {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return 0;
  return DWORD(item.lParam);
}

// Walks the defined overlays for an id; 0 never matches, as the loop does not start. Both out and
// node may be null. The record is copied whole, including its next link, and the node is handed
// back unlocked, so the caller must lock it before use.
bool FindOverlay(SheetState *sheet, DWORD id, OverlayRecord *out, HGLOBAL *node) {
  for (HGLOBAL n = sheet->overlays ? sheet->overlays->first : nullptr; n && id;) {
    auto *r = static_cast<OverlayRecord *>(GlobalLock(n));
    if (!r) return false;
    const bool match = r->Id == id;
    if (match && out) *out = *r;
    HGLOBAL next = r->next;
    GlobalUnlock(n);
    if (match) {
      if (node) *node = n;
      return true;
    }
    n = next;
  }
  return false;
}

// Selecting by message sends no NM_CLICK, so callers have to update the buttons themselves.
void SelectRow(HWND list, INT row) {
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&state));
  SendMessageW(list, LVM_ENSUREVISIBLE, WPARAM(row), FALSE);
}

// Closes the gap by moving later ids down and putting 0 in the last slot: 1, 4, 8 without 4
// becomes 1, 8, 0. The array must have no holes because FillOverlayList stops at the first 0. An
// id that is not present changes nothing.
void RemoveJobOverlay(DWORD *ids, DWORD id) {
  for (int i = 0; i < kMaxJobOverlays; ++i) {
    if (ids[i] != id) continue;
    for (int j = i; j + 1 < kMaxJobOverlays; ++j) ids[j] = ids[j + 1];
    ids[kMaxJobOverlays - 1] = 0;
    return;
  }
}

void SetOverlayListColumns(HWND dialog, SheetState *sheet, INT id) {
  HWND list = GetDlgItem(dialog, id);
  if (!list) return;
  WCHAR header[128] = {};
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT;
  column.pszText = header;
  column.cchTextMax = 128;
  // A first column with a header means the list is already set up. RefreshOverlayDialog calls this
  // on each refresh, and without the test the columns would be inserted again each time.
  if (SendMessageW(list, LVM_GETCOLUMNW, 0, reinterpret_cast<LPARAM>(&column)) && header[0]) return;
  RECT r{};
  GetWindowRect(list, &r);
  const INT width = INT(r.right - r.left) - 4;
  WCHAR names[2][128];
  LoadLangString(sheet->stringModule, 8507, names[0], 128);
  LoadLangString(sheet->stringModule, 8508, names[1], 128);
  // The second column takes the remainder rather than 4/10, so rounding loses no pixel: a width of
  // 301 gives 180 and 121.
  const INT widths[2] = {width * 6 / 10, width - width * 6 / 10};
  for (int i = 0; i < 2; ++i) {
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    c.pszText = names[i];
    c.cx = widths[i];
    c.iSubItem = i;
    SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(i), reinterpret_cast<LPARAM>(&c));
  }
}

namespace {

void AddRow(HWND list, SheetState *sheet, const OverlayRecord &r) {
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = INT(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  WCHAR name[64];
  // The list view item wants a writable string pointer, and r is const, so the name goes through a
  // local copy.
  CopyText(name, 64, r.Name);
  item.pszText = name;
  item.lParam = LPARAM(r.Id);
  // The list reports where the row really went, which can differ from the requested place if the
  // list sorts; the second column is set by that index.
  const LRESULT row = SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  if (row < 0) return;
  WCHAR rule[256];
  // Rule 4 shows its page text. Rules 0 to 3 take strings 8400 to 8403, so rule 2 shows 8402, and
  // a rule above 4 is shown as rule 0.
  if (r.PageRule == 4) CopyText(rule, 256, r.Pages);
  else LoadLangString(sheet->stringModule, 8400 + (r.PageRule <= 3 ? r.PageRule : 0), rule, 256);
  LVITEMW sub{};
  sub.iSubItem = 1;
  sub.pszText = rule;
  SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&sub));
}

} // namespace

// Rebuilds one list, either from all defined overlays or from the job's ids. Deleting the rows
// drops the selection too, so callers must bring the buttons up to date afterwards.
void FillOverlayList(HWND dialog, SheetState *sheet, INT id, BOOL all) {
  HWND list = GetDlgItem(dialog, id);
  if (!list) return;
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  if (all) {
    for (HGLOBAL n = sheet->overlays ? sheet->overlays->first : nullptr; n;) {
      // Works on a copy so the node is unlocked again before any message goes to the list; the
      // copy also supplies the next link.
      OverlayRecord r;
      auto *p = static_cast<OverlayRecord *>(GlobalLock(n));
      if (!p) break;
      r = *p;
      GlobalUnlock(n);
      AddRow(list, sheet, r);
      n = r.next;
    }
    return;
  }
  const DWORD *ids = sheet->devModePrivate->idsSelectedOverlays;
  for (int i = 0; i < kMaxJobOverlays && ids[i]; ++i) {
    OverlayRecord r;
    // An id without a definition gets no row but stays in the job's array.
    if (FindOverlay(sheet, ids[i], &r, nullptr)) AddRow(list, sheet, r);
  }
}

namespace {

const CaptionPair kOverlayCaptions[] = {{1310, 8500}, {1311, 8501}, {1313, 8502}, {1314, 8503}, {1320, 8504},
                                        {1322, 8505}, {1323, 8506}, {140, 9601},  {142, 9602},  {143, 9603},
                                        {20, 2207},   {IDOK, 2210}, {IDCANCEL, 2211}, {50, 2209}, {-1, 0}};
const HelpPair kOverlayHelp[] = {{1310, 5840}, {1311, 5850}, {1312, 5850}, {1313, 5860}, {1314, 5870}, {1320, 5880},
                                 {1321, 5880}, {1322, 5980}, {1323, 5900}, {20, 5020},   {50, 5640},   {0, 0}};
const INT kOverlayReadOnly[] = {1310, 1312, 1321, 1313, 1314, 1322, 1323, 1311, 1320, 20, 141, 142, 143, 0};

// Derives the three buttons from the selections alone and knows nothing of read-only sheets. Test
// print comes on for several rows as well; OnTestPrint insists on exactly one.
void EnableOverlayButtons(HWND dialog) {
  OverlayEnable(dialog, kOvRemove, !SelectedRows(GetDlgItem(dialog, kOvJobList)).empty());
  const bool chosen = !SelectedRows(GetDlgItem(dialog, kOvAllList)).empty();
  OverlayEnable(dialog, kOvAdd, chosen);
  OverlayEnable(dialog, kOvTestPrint, chosen);
}

void RefillBoth(HWND dialog, SheetState *sheet) {
  FillOverlayList(dialog, sheet, kOvJobList, FALSE);
  FillOverlayList(dialog, sheet, kOvAllList, TRUE);
  EnableOverlayButtons(dialog);
}

// Adds the selected definitions to the job. Too many are refused as a whole before any id is
// written, so the job never receives just part of a selection.
void OnAdd(HWND dialog, SheetState *sheet) {
  HWND all = GetDlgItem(dialog, kOvAllList);
  const std::vector<INT> rows = SelectedRows(all);
  const LRESULT chosen = SendDlgItemMessageW(dialog, kOvJobList, LVM_GETITEMCOUNT, 0, 0);
  if (chosen + LRESULT(rows.size()) > kMaxJobOverlays) {
    OverlayMessage(dialog, sheet, 3801, 8713, MB_ICONWARNING);
    return;
  }
  DWORD *ids = sheet->devModePrivate->idsSelectedOverlays;
  for (INT row : rows) {
    const DWORD id = RowId(all, row);
    bool present = false;
    int free = -1;
    // One pass finds both a duplicate and the first free slot, and runs to the end so that no
    // duplicate is missed. An id already in the job is not added twice.
    for (int i = 0; i < kMaxJobOverlays; ++i) {
      if (ids[i] == id) present = true;
      if (!ids[i] && free < 0) free = i;
    }
    if (id && !present && free >= 0) ids[free] = id;
    // A zero state under the LVIS_SELECTED mask deselects the row, so the add and test print
    // buttons go off again below.
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED;
    SendMessageW(all, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&state));
  }
  FillOverlayList(dialog, sheet, kOvJobList, FALSE);
  EnableOverlayButtons(dialog);
  NotifySheetChanged(dialog);
}

void OnRemove(HWND dialog, SheetState *sheet) {
  HWND job = GetDlgItem(dialog, kOvJobList);
  // The row numbers stay valid throughout the loop because only the id array changes; the list
  // itself is refilled afterwards.
  for (INT row : SelectedRows(job)) RemoveJobOverlay(sheet->devModePrivate->idsSelectedOverlays, RowId(job, row));
  FillOverlayList(dialog, sheet, kOvJobList, FALSE);
  EnableOverlayButtons(dialog);
  NotifySheetChanged(dialog);
}

// Runs the definition dialog modally and refills both lists whatever its result, since it can
// change definitions and take ids out of the job, and saves on Cancel too.
void RunDefinitions(HWND dialog, SheetState *sheet) {
  LangDialogBox(g_instance, sheet->dialogModule, kOverlayDefineTemplate, dialog, OverlayDefineDlgProc,
                reinterpret_cast<LPARAM>(sheet));
  RefillBoth(dialog, sheet);
}

void OnTestPrint(HWND dialog, SheetState *sheet) {
  HWND all = GetDlgItem(dialog, kOvAllList);
  const std::vector<INT> rows = SelectedRows(all);
  if (rows.size() != 1) {
    OverlayMessage(dialog, sheet, 3801, 8716, MB_ICONWARNING);
    return;
  }
  // Only a result of 1 brings up the message; on 0 nothing is shown.
  if (OverlayTestPrint(sheet, RowId(all, rows[0])) == 1) OverlayMessage(dialog, sheet, 8904, 8903, MB_ICONINFORMATION);
}

void InitOverlayDialog(HWND dialog, SheetState *sheet) {
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(sheet));
  if (sheet->dialogFont) SetDialogFont(dialog, sheet->dialogFont);
  SetControlTexts(dialog, kOverlayCaptions, sheet->stringModule);
  WCHAR title[128];
  LoadLangString(sheet->stringModule, 2010, title, 128);
  SetWindowTextW(dialog, title);
  const DWORD *ids = sheet->devModePrivate->idsSelectedOverlays;
  // Takes the snapshot that OnCancel goes back to. The name is kept beside each id because an id
  // can be given to another definition while the dialog is open. An id without a definition is
  // saved as 0 and so is not restored.
  for (int i = 0; i < kMaxJobOverlays; ++i) {
    OverlayRecord r;
    const bool defined = ids[i] && FindOverlay(sheet, ids[i], &r, nullptr);
    sheet->SavedOverlayIds[i] = defined ? INT(ids[i]) : 0;
    CopyText(sheet->SavedOverlayNames[i], 64, defined ? r.Name : TEXT(""));
  }
  sheet->SavedOverlayOn = WORD(sheet->devModePrivate->overlayMode);
  RefreshOverlayDialog(dialog, sheet, FALSE);
  // Must follow the refresh, which sets the buttons without regard to read-only.
  DisableWhenReadOnly(dialog, sheet, kOverlayReadOnly);
}

// Puts back the job's overlays and the overlay mode as they were on opening. Changes to the
// definitions are not undone, because the definition dialog has already saved them.
void OnCancel(HWND dialog, SheetState *sheet) {
  LoadDefinedOverlays(sheet);
  DWORD *ids = sheet->devModePrivate->idsSelectedOverlays;
  int next = 0;
  for (int i = 0; i < kMaxJobOverlays; ++i) {
    const DWORD id = DWORD(sheet->SavedOverlayIds[i]);
    OverlayRecord r;
    // An id returns only if its definition still has the saved name. If overlay 2 was deleted and
    // a new one received the free id 2 under another name, restoring by id alone would select the
    // wrong overlay.
    if (id && FindOverlay(sheet, id, &r, nullptr) && lstrcmpW(r.Name, sheet->SavedOverlayNames[i]) == 0)
      ids[next++] = id;
  }
  // The list stays compact: the words after the restored ids are 0.
  for (; next < kMaxJobOverlays; ++next) ids[next] = 0;
  sheet->devModePrivate->overlayMode = SHORT(sheet->SavedOverlayOn);
  EndDialog(dialog, IDCANCEL);
}

INT_PTR OnCommand(HWND dialog, SheetState *sheet, WPARAM wParam) {
  const INT id = LOWORD(wParam);
  DevModePrivate *p = sheet->devModePrivate;
  switch (id) {
  case kOvOnCheck:
    // Switches between 0 and 1; any other nonzero mode also counts as on and goes to 0.
    p->overlayMode = SHORT(p->overlayMode ? 0 : 1);
    CheckDlgButton(dialog, kOvOnCheck, p->overlayMode ? BST_CHECKED : BST_UNCHECKED);
    NotifySheetChanged(dialog);
    return TRUE;
  case kOvAdd: OnAdd(dialog, sheet); return TRUE;
  case kOvRemove: OnRemove(dialog, sheet); return TRUE;
  case kOvDefine:
    // An Id of 0 makes the definition dialog open with empty fields, unlike the double click in
    // OnNotify, which passes on the chosen record.
    CurrentOverlay(sheet)->Id = 0;
    RunDefinitions(dialog, sheet);
    NotifySheetChanged(dialog);
    return TRUE;
  case kOvTestPrint: OnTestPrint(dialog, sheet); return TRUE;
  case 20:
    // Resets the overlay mode only; the chosen overlays stay. A model without a defaults entry
    // keeps its mode.
    if (const DefaultSettings *d = FindModelDefaults(p->modelName)) p->overlayMode = SHORT(d->reserved612); // the model's OverlayOn default
    RefreshOverlayDialog(dialog, sheet, FALSE);
    NotifySheetChanged(dialog);
    return TRUE;
  case 21:
    RestoreDefaults(sheet);
    RefreshOverlayDialog(dialog, sheet, FALSE);
    NotifySheetChanged(dialog);
    return TRUE;
  case 50: HtmlHelpW(dialog, GetDriverHelpFile(sheet->printer), HH_HELP_CONTEXT, 5450); return TRUE;
  case IDOK: EndDialog(dialog, IDOK); return TRUE;
  case IDCANCEL: OnCancel(dialog, sheet); return TRUE;
  default: break;
  }
  bool handled = false;
  // After a choice in the setting set combo the page is shown anew from the settings. TRUE keeps
  // the refresh from refilling that same combo.
  if (HandleSettingSetCommand(dialog, sheet, wParam, &handled) && id == kSettingSetComboId)
    RefreshOverlayDialog(dialog, sheet, TRUE);
  return handled ? TRUE : FALSE;
}

INT_PTR OnNotify(HWND dialog, SheetState *sheet, const NMHDR *header) {
  if (!header) return FALSE;
  if (header->idFrom == UINT_PTR(kOvJobList) && header->code == UINT(NM_CLICK)) {
    EnableOverlayButtons(dialog);
    return TRUE;
  }
  if (header->idFrom == UINT_PTR(kOvAllList) && header->code == UINT(NM_CLICK)) {
    EnableOverlayButtons(dialog);
    return TRUE;
  }
  if (header->idFrom == UINT_PTR(kOvAllList) && header->code == UINT(NM_DBLCLK)) {
    HWND all = GetDlgItem(dialog, kOvAllList);
    const std::vector<INT> rows = SelectedRows(all);
    OverlayRecord r;
    if (!rows.empty() && FindOverlay(sheet, RowId(all, rows[0]), &r, nullptr)) {
      // The record has to be in CurrentOverlay before the dialog opens, as InitDefineDialog reads
      // its starting values from there.
      CopyOverlayRecord(*CurrentOverlay(sheet), r);
      RunDefinitions(dialog, sheet);
    }
    return TRUE;
  }
  bool handled = false;
  // What the two lists do not use goes to the common page handler, whose result counts only if it
  // reports the notification as handled.
  const INT_PTR result = HandlePageNotify(dialog, header, 5450, nullptr, &handled);
  return handled ? result : FALSE;
}

} // namespace

// Copies field by field instead of assigning the struct, so the target keeps its own next link. An
// assignment would overwrite that link and break the list when the target is a node in it. The Id
// is copied, and callers that must keep the old one restore it themselves.
void CopyOverlayRecord(OverlayRecord &target, const OverlayRecord &source) {
  target.Id = source.Id;
  CopyText(target.Name, 64, source.Name);
  CopyText(target.Forms, 32, source.Forms);
  target.PageRule = source.PageRule;
  CopyText(target.Pages, 256, source.Pages);
}

// Shows the whole dialog from the current settings and can be called repeatedly. The columns must
// exist before RefillBoth adds rows with a second column.
void RefreshOverlayDialog(HWND dialog, SheetState *sheet, BOOL keepSelector) {
  if (!keepSelector && GetDlgItem(dialog, kSettingSetComboId)) {
    FillSettingSetCombo(dialog, sheet);
    UpdateDeleteButton(dialog, sheet);
  }
  SetOverlayListColumns(dialog, sheet, kOvJobList);
  SetOverlayListColumns(dialog, sheet, kOvAllList);
  SendDlgItemMessageW(dialog, kOvAdd, BMM_SETBITMAP, reinterpret_cast<WPARAM>(sheet->dialogModule), 290);
  SendDlgItemMessageW(dialog, kOvRemove, BMM_SETBITMAP, reinterpret_cast<WPARAM>(sheet->dialogModule), 291);
  RefillBoth(dialog, sheet);
  CheckDlgButton(dialog, kOvOnCheck, sheet->devModePrivate->overlayMode ? BST_CHECKED : BST_UNCHECKED);
}

// Prints one page with just the given overlay. The sheet's own settings are changed for the length
// of the job and put back before the only return after that point, so a new early exit in between
// would leave the user's settings altered. The result is 1 when the page was sent and 0 otherwise.
int OverlayTestPrint(SheetState *sheet, DWORD overlayId) {
  if (!sheet || !sheet->devMode) return 0;
  DevModePrivate *p = sheet->devModePrivate;
  // These three values are all that the test print changes; anything else it comes to change must
  // be saved here and restored at the end.
  const SHORT overlayOn = p->overlayMode;
  const WORD watermarkFlags = p->watermarkFlagWord;
  DWORD ids[kMaxJobOverlays];
  for (int i = 0; i < kMaxJobOverlays; ++i) ids[i] = p->idsSelectedOverlays[i];
  p->overlayMode = 2;
  p->watermarkFlagWord = 0;
  // The overlay goes into the first slot and the others are cleared, so overlays chosen for the
  // job are not printed along with it.
  p->idsSelectedOverlays[0] = overlayId;
  for (int i = 1; i < kMaxJobOverlays; ++i) p->idsSelectedOverlays[i] = 0;

  // The printer by its whole name: the DEVMODE's device name holds at most
  // 31 characters and may name another printer.
  WCHAR device[260];
  CopyText(device, 260, sheet->PrinterName[0] ? sheet->PrinterName : sheet->devMode->pub.dmDeviceName);
  int result = 0;
  if (HDC dc = CreateDCW(p->modelName, device, nullptr, &sheet->devMode->pub)) {
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = TEXT("Overlay Test Print");
    if (StartDocW(dc, &doc) > 0) {
      if (StartPage(dc) > 0) {
        const BYTE data[4] = {2, 0, 0x1B, 0x1B};
        Escape(dc, PASSTHROUGH, 4, reinterpret_cast<LPCSTR>(data), nullptr);
        EndPage(dc);
        EndDoc(dc);
        result = 1;
      } else {
        // The document was started but has no page, so the job is dropped instead of being ended
        // normally.
        AbortDoc(dc);
      }
    }
    DeleteDC(dc);
  }
  p->overlayMode = overlayOn;
  p->watermarkFlagWord = watermarkFlags;
  for (int i = 0; i < kMaxJobOverlays; ++i) p->idsSelectedOverlays[i] = ids[i];
  return result;
}

} // namespace qxpt

INT_PTR CALLBACK OverlayDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace qxpt;
  if (message == WM_INITDIALOG) {
    auto *sheet = reinterpret_cast<SheetState *>(lParam);
    // The dialog works on the list of defined overlays throughout, so nothing is set up without
    // it.
    if (!sheet || !sheet->overlays) return FALSE;
    InitOverlayDialog(dialog, sheet);
    return TRUE;
  }
  SheetState *sheet = PageSheet(dialog);
  if (!sheet) return FALSE;
  switch (message) {
  case WM_COMMAND: return OnCommand(dialog, sheet, wParam);
  case WM_NOTIFY: return OnNotify(dialog, sheet, reinterpret_cast<const NMHDR *>(lParam));
  // Activation shows the settings afresh. The refresh sets the buttons by selection again, so the
  // read-only step has to be repeated after it, as in InitOverlayDialog.
  case WM_CHILDACTIVATE:
    RefreshOverlayDialog(dialog, sheet, FALSE);
    DisableWhenReadOnly(dialog, sheet, kOverlayReadOnly);
    return TRUE;
  case WM_HELP:
  case WM_CONTEXTMENU: return ShowControlHelp(dialog, message, wParam, lParam, kOverlayHelp);
  default: return FALSE;
  }
}
