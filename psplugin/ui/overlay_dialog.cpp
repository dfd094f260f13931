// The Overlay dialog: the overlay mode, the job's active overlays and the
// machine-wide overlay definitions with their sections of the plug-in INI.
#include "context_help.h"
#include "dialog_utilities.h"
#include "overlay_records.h"
#include "plugin_object.h"
#include "sheet_routines.h"
#include "text_routines.h"
#include <algorithm>
#include <vector>

namespace psui {
namespace {

// Loads overlay definitions from the plug-in INI into c.overlays and c.overlayDirectory, lets the
// user change them in memory, and writes them back on OK. The handlers change the arrays first,
// then rebuild the list views from them and refresh the buttons, so a list row doubles as an array
// index. c.overlayStage selects one of two sets of INI sections and therefore has to be right
// before each load or save. The data lives from LoadOverlayDialog until OK or Cancel frees it, and
// the dialog procedure uses a null directory as the sign to ignore commands and notifications.
constexpr WORD kTemplateDefineOverlays = 203;
constexpr INT kActiveList = 1052, kDefinedList = 1057;

WNDPROC g_listViewProc = nullptr;

void MarkChanged(const DocumentSheetContext &c) {
  if (c.jobOptionsPage) qxpt::NotifySheetChanged(c.jobOptionsPage);
}

// An integer key cut to 0..maximum.
WORD ReadCount(LPCWSTR section, LPCWSTR key, INT maximum, LPCWSTR ini) {
  // Seen as INT, a negative value lies below the range and becomes 0; seen as UINT it would be
  // huge and be cut to the maximum.
  INT value = INT(GetPrivateProfileIntW(section, key, 0, ini));
  return WORD(std::clamp(value, 0, maximum));
}

// A missing key gives an empty string. `chars` must be at least 1, because the last element is
// always set to the terminator.
void ReadText(LPCWSTR section, LPCWSTR key, LPWSTR out, DWORD chars, LPCWSTR ini) {
  GetPrivateProfileStringW(section, key, TEXT(""), out, chars, ini);
  out[chars - 1] = 0;
}

// Stage 1 selects the "_Sv" sections, any other stage the plain ones. `setting` needs room for 18
// characters including the terminator; `infoFormat` points to a literal and must not be freed.
void SectionNames(const DocumentSheetContext &c, LPWSTR setting, LPCWSTR &infoFormat) {
  bool staged = c.overlayStage == 1;
  lstrcpyW(setting, staged ? TEXT("OverlaySetting_Sv") : TEXT("OverlaySetting"));
  infoFormat = staged ? TEXT("Overlay_Info_Sv %d") : TEXT("Overlay_Info %d");
}

void WriteNumber(LPCWSTR section, LPCWSTR key, INT value, LPCWSTR ini) {
  WCHAR text[16];
  wsprintfW(text, TEXT("%d"), value);
  WritePrivateProfileStringW(section, key, text, ini);
}

// Returns the rows in ascending order: the search starts before the first row at -1 and resumes
// after each hit until the list view answers -1. The result is a snapshot, so callers may rebuild
// the list afterwards. They use the rows as indexes into d.active or c.overlays, which holds only
// while the lists keep array order.
std::vector<INT> SelectedRows(HWND dialog, INT listId) {
  std::vector<INT> rows;
  HWND list = GetDlgItem(dialog, listId);
  for (INT i = INT(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)); i >= 0;
       i = INT(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(i), LVNI_SELECTED)))
    rows.push_back(i);
  return rows;
}

void AddRow(HWND list, INT row, const OverlayRecord &r) {
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.pszText = const_cast<LPWSTR>(r.name);
  SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  WCHAR page[kOverlayPageChars] = {};
  // Mode 4 shows the user's own page list; modes 0 to 3 show the strings 8030 to 8033.
  if (r.pageMode == 4)
    lstrcpynW(page, r.customPages, INT(kOverlayPageChars));
  else
    LoadStringW(PluginModule(), 8030 + r.pageMode, page, INT(kOverlayPageChars));
  item.iSubItem = 1;
  item.pszText = page;
  SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
}

// After a change of the lists: buttons, focus to New, sheet changed.
void ListsChanged(HWND dialog, DocumentSheetContext &c) {
  UpdateOverlayButtons(dialog, c);
  SetFocus(GetDlgItem(dialog, 1059));
  MarkChanged(c);
}

// Appends the selected definitions to the active list and stops when it is full. Duplicates are
// not checked here: UpdateOverlayButtons disables button 1054 while a selected overlay is already
// active.
void AddActive(HWND dialog, DocumentSheetContext &c) {
  OverlayDirectory &d = *c.overlayDirectory;
  for (INT row : SelectedRows(dialog, kDefinedList)) {
    if (d.activeCount >= kOverlayActiveCount) break;
    d.active[d.activeCount++] = WORD(row);
  }
  FillOverlayLists(dialog, c, 2 | 0x40);
  ClearListSelection(dialog, kDefinedList, d.definedCount);
  ListsChanged(dialog, c);
}

void DeleteActive(HWND dialog, DocumentSheetContext &c) {
  OverlayDirectory &d = *c.overlayDirectory;
  std::vector<INT> rows = SelectedRows(dialog, kActiveList);
  WORD kept = 0;
  // Closes the gaps in place, which works because `kept` never passes `i`. Example: active {5, 7,
  // 9} with row 1 selected becomes {5, 9}, and the count drops to 2.
  for (WORD i = 0; i < d.activeCount; ++i)
    if (std::find(rows.begin(), rows.end(), INT(i)) == rows.end()) d.active[kept++] = d.active[i];
  d.activeCount = kept;
  FillOverlayLists(dialog, c, 2 | 0x40);
  ClearListSelection(dialog, kActiveList, d.activeCount);
  ListsChanged(dialog, c);
}

// The dialog gets the whole context and finds its record through c.overlayEditNumber, so callers
// must set that number first.
INT_PTR RunDefineOverlays(HWND dialog, DocumentSheetContext &c) {
  return DialogBoxParamW(PluginModule(), MAKEINTRESOURCEW(kTemplateDefineOverlays), dialog, OverlayFormsDlgProc,
                         reinterpret_cast<LPARAM>(&c));
}

void NewOverlay(HWND dialog, DocumentSheetContext &c) {
  OverlayDirectory &d = *c.overlayDirectory;
  if (d.definedCount >= kOverlayRecords) return;
  auto *r = new OverlayRecord{};
  LoadStringW(PluginModule(), 8035, r->name, INT(kOverlayNameChars));
  // The record goes into the first free slot before the dialog opens, since the dialog looks it up
  // there. definedCount grows only after OK, so until then the record lies outside the defined
  // range that the name check walks through.
  c.overlays[d.definedCount] = r;
  c.overlayEditNumber = d.definedCount;
  if (RunDefineOverlays(dialog, c) == IDOK) {
    ++d.definedCount;
    FillOverlayLists(dialog, c, 4 | 0x40);
    ListsChanged(dialog, c);
  } else {
    // Any result but IDOK, including a dialog that could not be created, takes the record back and
    // empties the slot.
    delete r;
    c.overlays[d.definedCount] = nullptr;
  }
}

void EditOverlay(HWND dialog, DocumentSheetContext &c) {
  std::vector<INT> rows = SelectedRows(dialog, kDefinedList);
  if (rows.empty() || !c.overlays[rows[0]]) return;
  // The dialog changes page mode and form names directly in the record, so this copy is what makes
  // Cancel possible.
  OverlayRecord copy = *c.overlays[rows[0]];
  c.overlayEditNumber = DWORD(rows[0]);
  if (RunDefineOverlays(dialog, c) == IDOK) {
    FillOverlayLists(dialog, c, 2 | 4 | 0x40);
    ClearListSelection(dialog, kDefinedList, c.overlayDirectory->definedCount);
    UpdateOverlayButtons(dialog, c);
    MarkChanged(c);
  } else {
    *c.overlays[rows[0]] = copy;
  }
  SetFocus(GetDlgItem(dialog, 1059));
}

// Deleted records go, the rest move up; active entries naming a deleted
// overlay are dropped and the others renumbered.
void DeleteDefined(HWND dialog, DocumentSheetContext &c) {
  OverlayDirectory &d = *c.overlayDirectory;
  std::vector<INT> rows = SelectedRows(dialog, kDefinedList);
  if (rows.empty()) return;
  // Maps old overlay numbers to new ones. Example: of four overlays number 1 is deleted, so the
  // map is {0, kNoOverlay, 1, 2} and the active list {3, 1, 0} becomes {2, 0}. Only entries below
  // the old definedCount are filled, so active numbers must lie below it too.
  WORD newNumber[kOverlayRecords];
  WORD kept = 0;
  for (WORD i = 0; i < d.definedCount; ++i) {
    if (std::find(rows.begin(), rows.end(), INT(i)) != rows.end()) {
      delete c.overlays[i];
      c.overlays[i] = nullptr;
      newNumber[i] = kNoOverlay;
    } else {
      newNumber[i] = kept;
      c.overlays[kept++] = c.overlays[i];
    }
  }
  // The slots past `kept` may still hold pointers that were moved down. Left there,
  // FreeOverlayData would delete the same record twice.
  for (WORD i = kept; i < d.definedCount; ++i) c.overlays[i] = nullptr;
  d.definedCount = kept;
  WORD active = 0;
  for (WORD i = 0; i < d.activeCount; ++i)
    if (newNumber[d.active[i]] != kNoOverlay) d.active[active++] = newNumber[d.active[i]];
  d.activeCount = active;
  FillOverlayLists(dialog, c, 2 | 4 | 0x40);
  ClearListSelection(dialog, kActiveList, d.activeCount);
  ListsChanged(dialog, c);
}

void Confirm(HWND dialog, DocumentSheetContext &c) {
  LRESULT mode = SendDlgItemMessageW(dialog, 1050, CB_GETCURSEL, 0, 0);
  // With nothing selected the combo box answers -1, and the earlier setting stays.
  if (mode >= 0) c.value[kSlotOverlay] = DWORD(mode);
  ApplyPageSettings(c);
  if (OemPrivateDevMode *dm = SheetPrivateDevMode(c)) {
    const OverlayDirectory &d = *c.overlayDirectory;
    // Unused entries are filled with kNoOverlay, the mark at which LoadOverlayDialog stops
    // reading.
    for (DWORD i = 0; i < kOverlayActiveCount; ++i) dm->OverlayIds[i] = i < d.activeCount ? d.active[i] : kNoOverlay;
  }
  // The stage is set before saving because SaveOverlaySections takes its section names from it, so
  // the definitions go to the "_Sv" sections. The data may be freed only after both the DEVMODE
  // and the INI have been served.
  c.overlayStage = 1;
  if (RightsToChangePrinterData()) SaveOverlaySections(c);
  FreeOverlayData(c);
}

void Command(HWND dialog, DocumentSheetContext &c, INT id, UINT code) {
  // Rights are asked for again at each command, so New, Edit and Delete do nothing without them
  // even if such a command message still arrives.
  bool rights = RightsToChangePrinterData();
  switch (id) {
  case 1050:
    if (code != CBN_SELCHANGE) return;
    if (SendDlgItemMessageW(dialog, 1050, CB_GETCURSEL, 0, 0) == 2)
      ShowResourceMessage(dialog, 10022, 30010, MB_OK | MB_ICONINFORMATION);
    MarkChanged(c);
    return;
  case 1054: AddActive(dialog, c); return;
  case 1055: DeleteActive(dialog, c); return;
  case 1059:
    if (rights) NewOverlay(dialog, c);
    return;
  case 1060:
    if (rights) EditOverlay(dialog, c);
    return;
  case 1061:
    if (rights) DeleteDefined(dialog, c);
    return;
  case IDOK:
    Confirm(dialog, c);
    EndDialog(dialog, IDOK);
    return;
  case IDCANCEL:
    // Reverses the switch made when the dialog was loaded. Opened at stage 1, the dialog moved to
    // 2 and returns to 1; opened at 2, it moved to 1 and returns to 2. An opening stage of 0 ends
    // as 2, which selects the same plain sections.
    c.overlayStage = c.overlayStage == 1 ? 2 : 1;
    FreeOverlayData(c);
    EndDialog(dialog, 0);
    return;
  default: return;
  }
}

void Notify(HWND dialog, DocumentSheetContext &c, const NMHDR *h) {
  INT id = INT(h->idFrom);
  if (id != kActiveList && id != kDefinedList) return;
  switch (h->code) {
  case LVN_ITEMCHANGED: UpdateOverlayButtons(dialog, c); return;
  // Only one list keeps a selection: the list that gains the focus clears the other one. The state
  // changes come back as LVN_ITEMCHANGED and refresh the buttons.
  case NM_SETFOCUS: {
    INT other = id == kActiveList ? kDefinedList : kActiveList;
    INT count = INT(SendDlgItemMessageW(dialog, other, LVM_GETITEMCOUNT, 0, 0));
    ClearListSelection(dialog, other, count);
    return;
  }
  case NM_DBLCLK:
    if (id == kDefinedList && !SelectedRows(dialog, kDefinedList).empty() && RightsToChangePrinterData())
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1060, BN_CLICKED), 0);
    return;
  default: return;
  }
}

} // namespace

// Replaces whatever was loaded before, so it can be called again. The counts are cut to the array
// sizes before they drive the loops, and each number below definedCount gets a record, even if its
// section is absent and the fields stay empty.
void LoadOverlaySections(DocumentSheetContext &c) {
  FreeOverlayData(c);
  auto *d = new OverlayDirectory{};
  c.overlayDirectory = d;
  WCHAR setting[32];
  LPCWSTR infoFormat = nullptr;
  SectionNames(c, setting, infoFormat);
  LPCWSTR ini = c.pluginIni;
  d->definedCount = ReadCount(setting, TEXT("Overlay_Num"), INT(kOverlayRecords), ini);
  d->historyCount = ReadCount(setting, TEXT("History_Num"), INT(kOverlayHistoryCount), ini);
  WCHAR key[32], section[48];
  for (INT i = 0; i < d->historyCount; ++i) {
    wsprintfW(key, TEXT("History %d"), i);
    ReadText(setting, key, d->history[i], kOverlayNameChars, ini);
  }
  for (INT i = 0; i < d->definedCount; ++i) {
    auto *r = new OverlayRecord{};
    c.overlays[i] = r;
    wsprintfW(section, infoFormat, i);
    r->formCount = ReadCount(section, TEXT("Form_Num"), INT(kOverlayFormCount), ini);
    INT mode = INT(GetPrivateProfileIntW(section, TEXT("PageMode"), 0, ini));
    // A mode outside 0 to 4 falls back to 0 rather than to the nearest limit: 7 becomes 0, not 4.
    r->pageMode = WORD(mode >= 0 && mode <= 4 ? mode : 0);  // it indexes the page strings
    ReadText(section, TEXT("Overlay_Name"), r->name, kOverlayNameChars, ini);
    ReadText(section, TEXT("CustomPage"), r->customPages, kOverlayPageChars, ini);
    for (INT f = 0; f < r->formCount; ++f) {
      wsprintfW(key, TEXT("Form_Name %d"), f);
      ReadText(section, key, r->forms[f], kOverlayNameChars, ini);
    }
  }
}

// Writes the sections that LoadOverlaySections reads, under the same key names; a change to one
// needs the same change in the other. Sections and keys numbered past the new counts stay in the
// INI but are not read, because the loader stops at the counts.
void SaveOverlaySections(DocumentSheetContext &c) {
  const OverlayDirectory *d = c.overlayDirectory;
  if (!d) return;
  WCHAR setting[32];
  LPCWSTR infoFormat = nullptr;
  SectionNames(c, setting, infoFormat);
  LPCWSTR ini = c.pluginIni;
  WriteNumber(setting, TEXT("Overlay_Num"), d->definedCount, ini);
  WriteNumber(setting, TEXT("History_Num"), d->historyCount, ini);
  WCHAR key[32], section[48];
  for (INT i = 0; i < d->historyCount; ++i) {
    wsprintfW(key, TEXT("History %d"), i);
    qxpt::WriteProfileText(setting, key, d->history[i], ini);
  }
  for (INT i = 0; i < d->definedCount; ++i) {
    const OverlayRecord *r = c.overlays[i];
    if (!r) continue;
    wsprintfW(section, infoFormat, i);
    qxpt::WriteProfileText(section, TEXT("Overlay_Name"), r->name, ini);
    WriteNumber(section, TEXT("PageMode"), r->pageMode, ini);
    qxpt::WriteProfileText(section, TEXT("CustomPage"), r->customPages, ini);
    WriteNumber(section, TEXT("Form_Num"), r->formCount, ini);
    for (INT f = 0; f < r->formCount; ++f) {
      wsprintfW(key, TEXT("Form_Name %d"), f);
      qxpt::WriteProfileText(section, key, r->forms[f], ini);
    }
  }
}

// The pointers are nulled as well as deleted, so a second call does nothing and the dialog
// procedure can tell that the data is gone.
void FreeOverlayData(DocumentSheetContext &c) {
  for (OverlayRecord *&r : c.overlays) {
    delete r;
    r = nullptr;
  }
  delete c.overlayDirectory;
  c.overlayDirectory = nullptr;
}

void InitOverlayListView(HWND dialog, DocumentSheetContext &, INT listId) {
  HWND list = GetDlgItem(dialog, listId);
  RECT rc{};
  GetClientRect(list, &rc);
  for (INT i = 0; i < 2; ++i) {
    WCHAR title[64] = {};
    LoadStringW(PluginModule(), UINT(8010 + i), title, 64);
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    // The two columns share the client width, each 2 pixels short of half: a width of 200 gives 98
    // each.
    col.cx = (rc.right - rc.left) / 2 - 2;
    col.pszText = title;
    col.iSubItem = i;
    SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(i), reinterpret_cast<LPARAM>(&col));
  }
}

// Widens the area to be repainted to full rows before the list view paints. An update from x 40 to
// 60 in a client 200 wide becomes 0 to 200, with top and bottom unchanged. This has to happen
// before the call below, because painting validates the region.
LRESULT CALLBACK OverlayListPaintProc(HWND list, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    RECT update{}, client{};
    if (GetUpdateRect(list, &update, FALSE)) {
      GetClientRect(list, &client);
      update.left = client.left;
      update.right = client.right;
      InvalidateRect(list, &update, FALSE);
    }
  }
  return CallWindowProcW(g_listViewProc, list, msg, wp, lp);
}

void LoadOverlayDialog(HWND dialog, DocumentSheetContext &c) {
  bool rights = RightsToChangePrinterData();
  if (POPTITEM item = SlotItem(c, kSlotOverlay); item && item->pOptType) {
    WORD count = item->pOptType->Count;
    if (rights && count > 0) --count;
    for (WORD i = 0; i < count; ++i)
      SendDlgItemMessageW(dialog, 1050, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item->pOptType->pOptParam[i].pData));
  }
  for (INT id : {kActiveList, kDefinedList}) {
    InitOverlayListView(dialog, c, id);
    auto previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        GetDlgItem(dialog, id), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(OverlayListPaintProc)));
    // One saved procedure serves both lists, as both are list views. The comparison keeps this
    // procedure from being stored as its own predecessor, which would make it call itself without
    // end.
    if (previous && previous != OverlayListPaintProc) g_listViewProc = previous;
  }
  WCHAR format[32] = {}, text[48];
  LoadStringW(PluginModule(), 8012, format, 32);
  wsprintfW(text, format, 4);
  SetDlgItemTextW(dialog, 1053, text);
  wsprintfW(text, format, 32);
  SetDlgItemTextW(dialog, 1058, text);
  LoadOverlaySections(c);
  // Switched only after loading, because the load picks its sections by the old stage.
  c.overlayStage = c.overlayStage == 1 ? 2 : 1;
  OverlayDirectory &d = *c.overlayDirectory;
  d.activeCount = 0;
  if (const OemPrivateDevMode *dm = SheetPrivateDevMode(c)) {
    for (DWORD i = 0; i < kOverlayActiveCount && dm->OverlayIds[i] != kNoOverlay; ++i) {
      // The list comes from an application's DEVMODE: numbers without a
      // definition are dropped.
      if (dm->OverlayIds[i] < d.definedCount) d.active[d.activeCount++] = dm->OverlayIds[i];
    }
    // Numbers without a definition are already gone, so only repeated ones can make the active
    // list longer than the defined one. It is then replaced by the first overlays in order: with
    // two definitions, {1, 1, 0} becomes {0, 1}.
    if (d.definedCount < d.activeCount) {
      d.activeCount = d.definedCount;
      for (WORD i = 0; i < d.activeCount; ++i) d.active[i] = i;
    }
  }
  if (!rights) DestroyControlRange(dialog, 1059, 1061);
}

// The flags choose the parts: 1 sets the mode combo box, 2 fills the active list, 4 the defined
// list, and 0x40 empties a list before it is filled. Without 0x40 rows are added to those present,
// which suits the first fill after creation.
void FillOverlayLists(HWND dialog, DocumentSheetContext &c, DWORD flags) {
  const OverlayDirectory &d = *c.overlayDirectory;
  if (flags & 1) SendDlgItemMessageW(dialog, 1050, CB_SETCURSEL, WPARAM(c.value[kSlotOverlay]), 0);
  if (flags & 2) {
    HWND list = GetDlgItem(dialog, kActiveList);
    if (flags & 0x40) SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    for (WORD i = 0; i < d.activeCount; ++i)
      if (c.overlays[d.active[i]]) AddRow(list, i, *c.overlays[d.active[i]]);
  }
  if (flags & 4) {
    HWND list = GetDlgItem(dialog, kDefinedList);
    if (flags & 0x40) SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    for (WORD i = 0; i < d.definedCount; ++i)
      if (c.overlays[i]) AddRow(list, i, *c.overlays[i]);
  }
  if (c.cuipParam && (c.cuipParam->dwFlags & DM_NOPERMISSION)) {
    EnableControlRange(dialog, 1050, 1061, FALSE);
    EnableControlRange(dialog, 10000, 10000, FALSE);
  }
}

void ClearListSelection(HWND dialog, INT listId, INT count) {
  HWND list = GetDlgItem(dialog, listId);
  LVITEMW item{};
  // `state` stays 0 while the mask names both bits, so selection and focus are cleared and other
  // item states are left alone.
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  for (INT i = 0; i < count; ++i) SendMessageW(list, LVM_SETITEMSTATE, WPARAM(i), reinterpret_cast<LPARAM>(&item));
}

BOOL IsSelectedOverlayActive(HWND dialog, DocumentSheetContext &c) {
  const OverlayDirectory &d = *c.overlayDirectory;
  for (INT row : SelectedRows(dialog, kDefinedList))
    for (WORD i = 0; i < d.activeCount; ++i)
      if (d.active[i] == row) return TRUE;
  return FALSE;
}

void UpdateOverlayButtons(HWND dialog, DocumentSheetContext &c) {
  // Without permission FillOverlayLists has disabled the controls, and enabling them by selection
  // here would undo that.
  if (!c.overlayDirectory || (c.cuipParam && (c.cuipParam->dwFlags & DM_NOPERMISSION))) return;
  const OverlayDirectory &d = *c.overlayDirectory;
  auto enable = [dialog](INT id, bool on) {
    // Buttons 1059 to 1061 are destroyed for users without rights, so a missing window is normal.
    if (HWND w = GetDlgItem(dialog, id)) EnableWindow(w, on);
  };
  size_t selected = SelectedRows(dialog, kDefinedList).size();
  enable(1055, d.activeCount != 0 && !SelectedRows(dialog, kActiveList).empty());
  enable(1059, d.definedCount < kOverlayRecords);
  // The whole selection must fit: with two active overlays and three selected rows, the limit has
  // to be at least 5. One selected overlay that is already active blocks the button for all of
  // them.
  enable(1054, d.definedCount > 0 && selected > 0 && selected + d.activeCount <= kOverlayActiveCount &&
                   !IsSelectedOverlayActive(dialog, c));
  enable(1060, selected == 1);
  enable(1061, selected >= 1);
}

INT_PTR CALLBACK OverlayListDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  auto *c = reinterpret_cast<DocumentSheetContext *>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (msg) {
  case WM_INITDIALOG:
    c = reinterpret_cast<DocumentSheetContext *>(lp);
    SetWindowLongPtrW(dialog, DWLP_USER, lp);
    SetContextHelpStyle(dialog);
    if (!c) return TRUE;
    // Loading must come first, as filling the lists and updating the buttons both read the
    // directory it creates.
    LoadOverlayDialog(dialog, *c);
    FillOverlayLists(dialog, *c, 1 | 2 | 4);
    UpdateOverlayButtons(dialog, *c);
    Process().sheetFlags |= 2;
    return TRUE;
  case WM_COMMAND:
    // Controls can send messages before loading is done and after OK or Cancel has freed the data;
    // the directory test drops them.
    if (c && c->overlayDirectory) Command(dialog, *c, LOWORD(wp), HIWORD(wp));
    return TRUE;
  case WM_NOTIFY:
    if (c && c->overlayDirectory && lp) Notify(dialog, *c, reinterpret_cast<const NMHDR *>(lp));
    return TRUE;
  case WM_HELP:
  case WM_CONTEXTMENU: return HandleContextHelp(msg, wp, lp);
  default: return FALSE;
  }
}

} // namespace psui
