// The Define Overlays dialog: one overlay's name, pages and form names, with
// the history of form names used before.
#include "context_help.h"
#include "dialog_utilities.h"
#include "overlay_records.h"
#include "plugin_object.h"
#include <initializer_list>

namespace psui {
namespace {

// Edits one overlay record, found through c.overlayEditNumber, with its name, page choice and form
// names. Page mode and forms change in the record as the user works, while name and page text are
// copied in only when Confirm accepts them, so the caller has to restore or discard the record
// after Cancel. The form list box mirrors r.forms row by row, and the combo box holds the name
// being typed together with the history. Filling either control also changes the combo text, so
// the handlers read that text first and depend on the order of their calls.
OverlayRecord *EditedRecord(const DocumentSheetContext &c) {
  return c.overlayEditNumber < kOverlayRecords ? c.overlays[c.overlayEditNumber] : nullptr;
}

void Enable(HWND dialog, INT id, bool on) { EnableWindow(GetDlgItem(dialog, id), on); }

void ComboText(HWND dialog, LPWSTR text) {
  GetDlgItemTextW(dialog, 1109, text, INT(kOverlayNameChars));
  text[kOverlayNameChars - 1] = 0;
}

// Add needs a name that is not listed yet and a free slot; Rename needs an unlisted name and a
// selected form. Both refuse an empty name.
void UpdateFormButtons(HWND dialog, const OverlayRecord &r) {
  WCHAR text[kOverlayNameChars];
  ComboText(dialog, text);
  bool empty = text[0] == 0;
  Enable(dialog, 1110, !empty && !IsFormListed(dialog, text) && r.formCount < kOverlayFormCount);
  Enable(dialog, 1111, !empty && CanRenameForm(dialog));
}

// Puts the filtered text back and moves the caret back by the removed count.
template <typename Filter>
void FilterField(HWND field, UINT getSel, UINT setSel, DWORD chars, Filter filter) {
  // Both buffers have kOverlayPageChars elements, so `chars`, which here includes the terminator,
  // must not exceed that.
  WCHAR text[kOverlayPageChars] = {}, kept[kOverlayPageChars] = {};
  GetWindowTextW(field, text, INT(chars));
  INT removed = filter(text, kept);
  if (removed == 0) return;
  MessageBeep(UINT(-1));
  DWORD start = 0, end = 0;
  SendMessageW(field, getSel, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  SetWindowTextW(field, kept);
  INT caret = INT(end) - removed;
  if (caret < 0) caret = 0;
  // A combo box takes start and end packed into lParam, an edit control takes them in wParam and
  // lParam.
  if (setSel == CB_SETEDITSEL)
    SendMessageW(field, setSel, 0, MAKELPARAM(caret, caret));
  else
    SendMessageW(field, setSel, WPARAM(caret), LPARAM(caret));
}

void CustomPagesUpdate(HWND dialog, OverlayRecord &r) {
  HWND field = GetDlgItem(dialog, 1105);
  FilterField(field, EM_GETSEL, EM_SETSEL, kOverlayPageChars, FilterPageList);
  // The page mode follows the text: any text means mode 4, and emptying the field in mode 4 falls
  // back to 0. Other modes stay when the field is empty. Setting the combo selection from code
  // raises no CBN_SELCHANGE, so this does not run back into Command.
  if (GetWindowTextLengthW(field) > 0)
    r.pageMode = 4;
  else if (r.pageMode == 4)
    r.pageMode = 0;
  SendDlgItemMessageW(dialog, 1103, CB_SETCURSEL, r.pageMode, 0);
}

void FormNameUpdate(HWND dialog, OverlayRecord &r) {
  FilterField(GetDlgItem(dialog, 1109), CB_GETEDITSEL, CB_SETEDITSEL, kOverlayNameChars, FilterFormName);
  UpdateFormButtons(dialog, r);
}

// Gives -1 when no row is selected, so callers test the result before using it as an index.
INT SelectedForm(HWND dialog) { return INT(SendDlgItemMessageW(dialog, 1113, LB_GETCURSEL, 0, 0)); }

// Relies on UpdateFormButtons to keep empty and already listed names away; only the limit is
// checked again here.
void AddForm(HWND dialog, DocumentSheetContext &c, OverlayRecord &r) {
  if (r.formCount >= kOverlayFormCount) return;
  WCHAR text[kOverlayNameChars];
  ComboText(dialog, text);
  lstrcpynW(r.forms[r.formCount], text, INT(kOverlayNameChars));
  PushFormHistory(dialog, *c.overlayDirectory);
  LRESULT at = SendDlgItemMessageW(dialog, 1113, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  SendDlgItemMessageW(dialog, 1113, LB_SETCURSEL, WPARAM(at), 0);
  ++r.formCount;
  // The name is now listed, so it can be neither added again nor used for a rename. The new row is
  // selected, so it can be deleted.
  Enable(dialog, 1110, false);
  Enable(dialog, 1111, false);
  Enable(dialog, 1114, true);
  SetFocus(GetDlgItem(dialog, 1109));
}

void RenameForm(HWND dialog, DocumentSheetContext &c, OverlayRecord &r) {
  INT sel = SelectedForm(dialog);
  if (sel < 0 || sel >= r.formCount) return;
  WCHAR text[kOverlayNameChars];
  ComboText(dialog, text);
  // PushFormHistory reads the combo box itself, so it must run before FillDefinedForms, which puts
  // the first form's name there.
  PushFormHistory(dialog, *c.overlayDirectory);
  lstrcpynW(r.forms[sel], text, INT(kOverlayNameChars));
  FillDefinedForms(dialog, r);
  SendDlgItemMessageW(dialog, 1113, LB_SETCURSEL, WPARAM(sel), 0);
  Enable(dialog, 1110, false);
  Enable(dialog, 1111, false);
  SetFocus(GetDlgItem(dialog, 1109));
}

void DeleteForm(HWND dialog, OverlayRecord &r) {
  INT sel = SelectedForm(dialog);
  if (r.formCount == 0 || sel < 0 || sel >= r.formCount) return;
  WCHAR text[kOverlayNameChars];
  ComboText(dialog, text);
  // Moves the later names down by one: {A, B, C} with row 0 selected becomes {B, C} and an empty
  // third slot.
  for (INT i = sel; i + 1 < r.formCount; ++i) lstrcpyW(r.forms[i], r.forms[i + 1]);
  --r.formCount;
  r.forms[r.formCount][0] = 0;
  FillDefinedForms(dialog, r);
  // FillDefinedForms has replaced the typed name with the first form, so the saved text is put
  // back.
  SetDlgItemTextW(dialog, 1109, text);
  // Checked after the refill, because IsFormListed reads the list box. Deleting the form whose
  // name is in the combo box makes that name addable again. Delete goes off since the refill
  // dropped the selection.
  Enable(dialog, 1110, text[0] && r.formCount < kOverlayFormCount && !IsFormListed(dialog, text));
  Enable(dialog, 1111, false);
  Enable(dialog, 1114, false);
  SetFocus(GetDlgItem(dialog, 1109));
}

// Reports only the first problem found, in the order empty name, name in use, no forms, and leaves
// the dialog open. The record's name and page text are written once all checks have passed.
bool Confirm(HWND dialog, DocumentSheetContext &c, OverlayRecord &r) {
  WCHAR name[kOverlayNameChars] = {}, pages[kOverlayPageChars] = {};
  GetDlgItemTextW(dialog, 1101, name, INT(kOverlayNameChars));
  GetDlgItemTextW(dialog, 1105, pages, INT(kOverlayPageChars));
  HWND nameField = GetDlgItem(dialog, 1101);
  if (!name[0]) {
    MessageBeep(UINT(-1));
    ShowResourceMessage(dialog, 10023, 0, MB_OK | MB_ICONERROR);
    SetFocus(nameField);
    return false;
  }
  bool clash = false;
  DWORD defined = c.overlayDirectory ? c.overlayDirectory->definedCount : 0;
  for (DWORD i = 0; i < defined && !clash; ++i) {
    // The edited overlay may keep its own name. A new overlay is not in this range at all, because
    // its slot lies at definedCount.
    if (i == c.overlayEditNumber || !c.overlays[i] || lstrcmpW(c.overlays[i]->name, name) != 0) continue;
    clash = true;
    MessageBeep(UINT(-1));
    ShowResourceMessage(dialog, 10020, 0, MB_OK | MB_ICONERROR);
    SetFocus(nameField);
    SendMessageW(nameField, EM_SETSEL, 0, -1);
  }
  if (r.formCount == 0 && !clash) {
    MessageBeep(UINT(-1));
    ShowResourceMessage(dialog, 10021, 0, MB_OK | MB_ICONERROR);
  }
  if (clash || r.formCount == 0) return false;
  lstrcpyW(r.name, name);
  lstrcpyW(r.customPages, pages);
  // Mode 4 without a page list would have nothing to show, so it falls back to 0.
  if (r.pageMode == 4 && !pages[0]) r.pageMode = 0;
  return true;
}

void Command(HWND dialog, DocumentSheetContext &c, OverlayRecord &r, INT id, UINT code) {
  switch (id) {
  case IDOK:
    if (Confirm(dialog, c, r)) EndDialog(dialog, IDOK);
    return;
  case IDCANCEL: EndDialog(dialog, 0); return;
  case 1103: {
    LRESULT sel = SendDlgItemMessageW(dialog, 1103, CB_GETCURSEL, 0, 0);
    if (sel < 0 || sel > 4) return;
    // The mode is stored before the page field is cleared. Clearing can raise EN_UPDATE, and
    // CustomPagesUpdate would turn a mode still at 4 into 0 and so lose the user's choice.
    r.pageMode = WORD(sel);
    if (r.pageMode != 4) SetDlgItemTextW(dialog, 1105, TEXT(""));
    return;
  }
  case 1105:
    ImmAssociateContext(GetDlgItem(dialog, 1105), nullptr);
    if (code == EN_UPDATE) CustomPagesUpdate(dialog, r);
    return;
  case 1109:
    ImmAssociateContext(GetDlgItem(dialog, 1109), nullptr);
    if (code == CBN_SELENDOK) {
      LRESULT sel = SendDlgItemMessageW(dialog, 1109, CB_GETCURSEL, 0, 0);
      WCHAR text[kOverlayNameChars] = {};
      // At this notification the edit part does not show the chosen entry yet, so the text is
      // fetched from the list. CB_GETLBTEXT takes no buffer size, hence the length test; the
      // length excludes the terminator and must be below the buffer size.
      if (sel >= 0 && SendDlgItemMessageW(dialog, 1109, CB_GETLBTEXTLEN, WPARAM(sel), 0) < LRESULT(kOverlayNameChars)) {
        SendDlgItemMessageW(dialog, 1109, CB_GETLBTEXT, WPARAM(sel), reinterpret_cast<LPARAM>(text));
        SetDlgItemTextW(dialog, 1109, text);
      }
      UpdateFormButtons(dialog, r);
    } else if (code == CBN_EDITUPDATE) {
      FormNameUpdate(dialog, r);
    }
    return;
  case 1110: AddForm(dialog, c, r); return;
  case 1111: RenameForm(dialog, c, r); return;
  case 1113: {
    INT sel = SelectedForm(dialog);
    if (sel < 0 || sel >= r.formCount) return;
    SetDlgItemTextW(dialog, 1109, r.forms[sel]);
    Enable(dialog, 1110, false);
    Enable(dialog, 1111, false);
    Enable(dialog, 1114, r.formCount > 0);
    return;
  }
  case 1114: DeleteForm(dialog, r); return;
  default: return;
  }
}

} // namespace

// Keeps page numbers and ranges separated by commas: up to four digits, no leading zero, one
// hyphen per range. Example: "1-3-5,,07" gives "1-35,7" with 3 removed, the second hyphen, the
// second comma and the zero. The state moves on only with kept characters, so filtering the result
// again removes nothing. `out` must be as large as the text with its terminator.
INT FilterPageList(LPCWSTR text, LPWSTR out) {
  bool inNumber = false, inRange = false;
  INT digits = 0, removed = 0, n = 0;
  for (const WCHAR *p = text; *p; ++p) {
    WCHAR ch = *p;
    bool keep = false;
    if (ch >= '0' && ch <= '9') {
      keep = !(digits == 0 && ch == '0') && digits < 4;
      if (keep) {
        ++digits;
        inNumber = true;
      }
    } else if (ch == '-') {
      keep = inNumber && !inRange;
      if (keep) inRange = true;
    } else if (ch == ',') {
      keep = inNumber;
      if (keep) inRange = false;
    }
    if (ch == '-' || ch == ',') {
      if (keep) {
        inNumber = false;
        digits = 0;
      }
    }
    if (keep)
      out[n++] = ch;
    else
      ++removed;
  }
  out[n] = 0;
  return removed;
}

// Keeps printable ASCII except space and the refused characters: "My Form(1)" becomes "MyForm1"
// with 3 removed.
INT FilterFormName(LPCWSTR text, LPWSTR out) {
  static const WCHAR kRefused[] = TEXT("%()/<>[\\]{}");
  INT removed = 0, n = 0;
  for (const WCHAR *p = text; *p; ++p) {
    bool refused = false;
    for (const WCHAR *r = kRefused; *r; ++r) refused = refused || *r == *p;
    if (*p > 0x20 && *p < 0x7F && !refused)
      out[n++] = *p;
    else
      ++removed;
  }
  out[n] = 0;
  return removed;
}

BOOL IsFormListed(HWND dialog, LPCWSTR name) {
  INT count = INT(SendDlgItemMessageW(dialog, 1113, LB_GETCOUNT, 0, 0));
  for (INT i = 0; i < count; ++i) {
    // LB_GETTEXT takes no buffer size, so an entry too long for the buffer is skipped.
    if (SendDlgItemMessageW(dialog, 1113, LB_GETTEXTLEN, WPARAM(i), 0) >= LRESULT(kOverlayNameChars)) continue;
    WCHAR entry[kOverlayNameChars] = {};
    SendDlgItemMessageW(dialog, 1113, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(entry));
    if (lstrcmpW(entry, name) == 0) return TRUE;
  }
  return FALSE;
}

BOOL CanRenameForm(HWND dialog) {
  WCHAR text[kOverlayNameChars];
  ComboText(dialog, text);
  return !IsFormListed(dialog, text) && SelectedForm(dialog) >= 0;
}

// Clears the list selection and puts the first form's name in the combo box; callers that need
// another selection or text set it afterwards.
void FillDefinedForms(HWND dialog, const OverlayRecord &r) {
  SendDlgItemMessageW(dialog, 1113, LB_RESETCONTENT, 0, 0);
  for (INT i = 0; i < r.formCount; ++i)
    SendDlgItemMessageW(dialog, 1113, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r.forms[i]));
  SetDlgItemTextW(dialog, 1109, r.formCount ? r.forms[0] : TEXT(""));
}

void FillFormHistory(HWND dialog, const OverlayDirectory &d) {
  SendDlgItemMessageW(dialog, 1109, CB_RESETCONTENT, 0, 0);
  for (INT i = 0; i < d.historyCount; ++i)
    SendDlgItemMessageW(dialog, 1109, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(d.history[i]));
}

// Moves the typed name to the front of the history. With {A, B, C}, pushing C gives {C, A, B}, and
// pushing D gives {D, A, B, C} if there is room; in a full history the oldest name drops out.
void PushFormHistory(HWND dialog, OverlayDirectory &d) {
  WCHAR text[kOverlayNameChars];
  ComboText(dialog, text);
  INT found = -1;
  for (INT i = 0; i < d.historyCount && found < 0; ++i)
    if (lstrcmpW(d.history[i], text) == 0) found = i;
  if (found < 0) {
    if (d.historyCount < kOverlayHistoryCount) ++d.historyCount;
    // A new name takes the last slot as its starting point, so the shift below serves both cases
    // and overwrites just that slot.
    found = d.historyCount - 1;
  }
  for (INT i = found; i > 0; --i) lstrcpyW(d.history[i], d.history[i - 1]);
  lstrcpyW(d.history[0], text);
  FillFormHistory(dialog, d);
  // Refilling the combo box also empties its edit part, so the name is put back.
  SetDlgItemTextW(dialog, 1109, text);
}

void InitOverlayForms(HWND dialog, DocumentSheetContext &c) {
  SendDlgItemMessageW(dialog, 1101, EM_LIMITTEXT, kOverlayNameChars - 1, 0);
  SendDlgItemMessageW(dialog, 1105, EM_LIMITTEXT, kOverlayPageChars - 1, 0);
  SendDlgItemMessageW(dialog, 1109, CB_LIMITTEXT, kOverlayNameChars, 0);
  // The five strings are added in the order of the page modes, since Command stores the selected
  // index as the mode.
  for (UINT id = 8030; id <= 8034; ++id) {
    WCHAR text[64] = {};
    LoadStringW(PluginModule(), id, text, 64);
    SendDlgItemMessageW(dialog, 1103, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  if (c.overlayDirectory) FillFormHistory(dialog, *c.overlayDirectory);
}

void ShowOverlayRecord(HWND dialog, DocumentSheetContext &c) {
  OverlayRecord *r = EditedRecord(c);
  if (!r) return;
  SetDlgItemTextW(dialog, 1101, r->name);
  SendDlgItemMessageW(dialog, 1103, CB_SETCURSEL, r->pageMode, 0);
  SetDlgItemTextW(dialog, 1105, r->customPages);
  FillDefinedForms(dialog, *r);
  for (INT id : {1110, 1111, 1114}) Enable(dialog, id, false);
}

INT_PTR CALLBACK OverlayFormsDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  auto *c = reinterpret_cast<DocumentSheetContext *>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (msg) {
  case WM_INITDIALOG:
    SetWindowLongPtrW(dialog, DWLP_USER, lp);
    c = reinterpret_cast<DocumentSheetContext *>(lp);
    SetContextHelpStyle(dialog);
    // Without a record or directory there is nothing to edit. The result 0 looks like Cancel to
    // the caller, which then discards or restores its record.
    if (!c || !EditedRecord(*c) || !c->overlayDirectory) {
      EndDialog(dialog, 0);
      return TRUE;
    }
    InitOverlayForms(dialog, *c);
    ShowOverlayRecord(dialog, *c);
    return TRUE;
  case WM_COMMAND:
    // The record is looked up anew for each command, so the handlers never get a null record.
    if (c && EditedRecord(*c) && c->overlayDirectory) Command(dialog, *c, *EditedRecord(*c), LOWORD(wp), HIWORD(wp));
    return TRUE;
  case WM_HELP:
  case WM_CONTEXTMENU: return HandleContextHelp(msg, wp, lp);
  default: return FALSE;
  }
}

} // namespace psui
