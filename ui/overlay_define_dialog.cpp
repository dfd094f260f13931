// The overlay definition dialog: adds, changes and deletes defined overlays;
// QXPT.INI is rewritten whenever it closes.
#include <string>
#include "lang_modules.h"
#include "number_text.h"
#include "overlay_lists.h"
#include "page_framework.h"
#include "printer_queries.h"

namespace qxpt {
namespace {

// The values being edited and the state word: bit 0 a row is selected,
// bit 1 the fields were edited since.
OverlayRecord g_edit;
// Only the value 3, a selected row plus a later edit, enables the modify button.
WORD g_state = 0;
// Set while the dialog writes its own fields, whose notifications are no edits.
bool g_showing = false;

const CaptionPair kDefineCaptions[] = {{1410, 8600}, {1412, 8601}, {1413, 8602}, {1414, 8608}, {1420, 8603},
                                       {1422, 8604}, {1424, 8605}, {1426, 8606}, {1428, 8610}, {140, 9601},
                                       {142, 9602},  {143, 9603},  {IDOK, 8607}, {50, 2209},   {-1, 0}};
const HelpPair kDefineHelp[] = {{1410, 5880}, {1411, 5880}, {1412, 5910}, {1413, 5930}, {1414, 5920},
                                {1420, 5940}, {1421, 5940}, {1422, 5950}, {1423, 5950}, {1424, 5960},
                                {1425, 5960}, {1426, 5970}, {1427, 5970}, {1428, 5970}, {50, 5640},
                                {0, 0}};

HWND List(HWND dialog) { return GetDlgItem(dialog, kOdList); }

// Looks the rule up by item data instead of position, so the order of the combo entries does not
// matter. CB_SETCURSEL sends no CBN_SELCHANGE, which is why g_showing is not needed here.
void SelectRule(HWND dialog, DWORD rule) {
  HWND combo = GetDlgItem(dialog, kOdRule);
  const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i)
    if (DWORD(SendMessageW(combo, CB_GETITEMDATA, WPARAM(i), 0)) == rule) SendMessageW(combo, CB_SETCURSEL, WPARAM(i), 0);
}

// Writes g_edit into the controls. Setting the text of an edit control sends EN_CHANGE before the
// call returns, so g_showing has to stay true across all three writes; otherwise merely showing a
// record would count as editing it.
void ShowEdit(HWND dialog, SheetState *sheet) {
  g_showing = true;
  SetDlgItemTextW(dialog, kOdName, g_edit.Name);
  SetDlgItemTextW(dialog, kOdForms, g_edit.Forms);
  SetDlgItemTextW(dialog, kOdPages, g_edit.Pages);
  const INT at = FillComboWithStrings(dialog, sheet, kOdRule, 5, 8400, INT(g_edit.PageRule));
  SendDlgItemMessageW(dialog, kOdRule, CB_SETCURSEL, WPARAM(at), 0);
  g_showing = false;
}

void EmptyEdit() {
  g_edit = OverlayRecord{};
}

// Assigns the whole state word, which also drops the edited bit. Call it after the list and its
// selection are final: a refill removes the selection, and the delete button follows what is
// selected at this moment.
void StateFromSelection(HWND dialog) {
  const bool selected = !SelectedRows(List(dialog)).empty();
  g_state = selected ? 1 : 0;
  OverlayEnable(dialog, kOdDelete, selected);
  OverlayEnable(dialog, kOdModify, false);
}

// Rows move whenever the list is refilled, so a definition is found again by its id. The result is
// -1 if no row carries it.
INT RowOfId(HWND list, DWORD id) {
  const LRESULT count = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
  for (INT row = 0; row < count; ++row)
    if (RowId(list, row) == id) return row;
  return -1;
}

void Refuse(HWND dialog, SheetState *sheet, UINT caption, UINT text, INT focus) {
  OverlayMessage(dialog, sheet, caption, text, MB_ICONWARNING);
  SetFocus(GetDlgItem(dialog, focus));
}

// Copies the chosen rule into g_edit. Only rule 4 uses the page text, so any other rule empties
// it, in the record and on screen. The guard keeps the resulting EN_CHANGE from running
// OnPagesChange inside this handler.
void OnRuleChange(HWND dialog) {
  HWND combo = GetDlgItem(dialog, kOdRule);
  const LRESULT item = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL gives a negative value when nothing is selected; the old rule then stays.
  if (item < 0) return;
  g_edit.PageRule = DWORD(SendMessageW(combo, CB_GETITEMDATA, WPARAM(item), 0));
  if (g_edit.PageRule != 4) {
    g_edit.Pages[0] = 0;
    g_showing = true;
    SetDlgItemTextW(dialog, kOdPages, TEXT(""));
    g_showing = false;
  }
}

// The counterpart of OnRuleChange: the page text drives the rule. With rule 0, typing "3" switches
// to rule 4 and selects it in the combo; deleting the text goes back to rule 0. Further typing
// under rule 4 changes nothing here.
void OnPagesChange(HWND dialog) {
  WCHAR pages[256];
  GetDlgItemTextW(dialog, kOdPages, pages, 256);
  if (pages[0] && g_edit.PageRule != 4) {
    g_edit.PageRule = 4;
    SelectRule(dialog, 4);
  } else if (!pages[0] && g_edit.PageRule == 4) {
    g_edit.PageRule = 0;
    SelectRule(dialog, 0);
  }
}

// Without a selected row the state becomes 2 and the modify button stays off, as there is no
// definition to change; with one it becomes 1 | 2 = 3 and the button comes on.
void MarkEdited(HWND dialog) {
  g_state |= 2;
  OverlayEnable(dialog, kOdModify, g_state == 3);
}

void SaveAndEnd(HWND dialog, SheetState *sheet, INT id) {
  SaveDefinedOverlays(sheet);
  EndDialog(dialog, id);
}

// Takes the enabled modify button as the sign of an edit not yet applied. Yes applies it first,
// and a field that fails validation keeps the dialog open; No drops the edit. OK and Cancel both
// come this way and both save, so Cancel does not undo definitions added, changed or deleted
// earlier.
void OnClose(HWND dialog, SheetState *sheet, INT id) {
  HWND modify = GetDlgItem(dialog, kOdModify);
  if (modify && IsWindowEnabled(modify)) {
    if (OverlayMessage(dialog, sheet, 3801, 4313, MB_ICONWARNING | MB_YESNO) == IDYES) {
      if (!ValidateOverlayFields(dialog, sheet, g_edit)) return;
      ApplyOverlayDefinition(dialog, sheet, g_edit, kOdModify);
    }
  }
  SaveAndEnd(dialog, sheet, id);
}

void InitDefineDialog(HWND dialog, SheetState *sheet) {
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(sheet));
  WCHAR title[128];
  LoadLangString(sheet->stringModule, 8609, title, 128);
  SetWindowTextW(dialog, title);
  if (sheet->dialogFont) SetDialogFont(dialog, sheet->dialogFont);
  SetControlTexts(dialog, kDefineCaptions, sheet->stringModule);
  SetOverlayListColumns(dialog, sheet, kOdList);
  FillOverlayList(dialog, sheet, kOdList, TRUE);
  // Each limit is one less than the size of the record's field (64, 32 and 256), leaving room for
  // the terminating null.
  SendDlgItemMessageW(dialog, kOdName, EM_LIMITTEXT, 63, 0);
  SendDlgItemMessageW(dialog, kOdForms, EM_LIMITTEXT, 31, 0);
  SendDlgItemMessageW(dialog, kOdPages, EM_LIMITTEXT, 255, 0);
  const OverlayRecord *current = CurrentOverlay(sheet);
  // The caller chooses the starting point through CurrentOverlay: an Id of 0 opens with empty
  // fields, any other loads that record and selects its row. The list must be filled before this,
  // or RowOfId finds nothing.
  EmptyEdit();
  if (current->Id) {
    CopyOverlayRecord(g_edit, *current);
    const INT row = RowOfId(List(dialog), current->Id);
    if (row >= 0) SelectRow(List(dialog), row);
  }
  ShowEdit(dialog, sheet);
  // Comes last, because it reads the selection made above.
  StateFromSelection(dialog);
}

INT_PTR OnDefineCommand(HWND dialog, SheetState *sheet, WPARAM wParam) {
  const INT id = LOWORD(wParam), code = HIWORD(wParam);
  switch (id) {
  case kOdName:
  case kOdForms:
  case kOdPages:
    // Detaches the input method from the forms and pages fields, so composed characters cannot be
    // entered there. The name keeps its input method.
    if (id != kOdName) ImmAssociateContext(GetDlgItem(dialog, id), nullptr);
    // Name and forms are not copied into g_edit on each keystroke; ValidateOverlayFields reads
    // them from the controls when they are needed.
    if (code == EN_CHANGE && !g_showing) {
      if (id == kOdPages) OnPagesChange(dialog);
      MarkEdited(dialog);
    }
    return TRUE;
  case kOdRule:
    if (code == CBN_SELCHANGE && !g_showing) {
      OnRuleChange(dialog);
      MarkEdited(dialog);
    }
    return TRUE;
  case kOdAdd:
  case kOdModify:
    // Validation comes first not only as a check: it also fills g_edit from the controls, and that
    // is the record the next call stores.
    if (ValidateOverlayFields(dialog, sheet, g_edit)) ApplyOverlayDefinition(dialog, sheet, g_edit, id);
    return TRUE;
  case kOdDelete:
    DeleteOverlayDefinition(dialog, sheet);
    FillOverlayList(dialog, sheet, kOdList, TRUE);
    // The refill has left no row selected, so the fields are emptied to match, and
    // StateFromSelection then turns off both delete and modify.
    EmptyEdit();
    ShowEdit(dialog, sheet);
    StateFromSelection(dialog);
    return TRUE;
  case IDOK:
  case IDCANCEL: OnClose(dialog, sheet, id); return TRUE;
  case 50: HtmlHelpW(dialog, GetDriverHelpFile(sheet->printer), HH_HELP_CONTEXT, 5890); return TRUE;
  default: return FALSE;
  }
}

// The form numbers: digit runs separated by blanks and commas. 0 when
// valid, else the message of the first fault.
UINT ReadForms(LPCWSTR text, LPWSTR out, int cch) {
  if (!text[0]) return 8704;
  for (const WCHAR *c = text; *c; ++c)
    if (!((*c >= '0' && *c <= '9') || *c == ' ' || *c == ',')) return 8705;
  INT numbers[16];
  int count = 0;
  for (const WCHAR *c = text; *c;) {
    if (*c < '0' || *c > '9') {
      ++c;
      continue;
    }
    INT value = 0;
    // Stops adding digits once the value exceeds 99999, so a long digit run cannot overflow the
    // INT. For "1234567" the value stays at 123456, which the next test still refuses as above
    // 32767.
    for (; *c >= '0' && *c <= '9'; ++c) value = value > 99999 ? value : value * 10 + (*c - '0');
    if (value > 32767) return 8706;
    // Counting goes on past the end of the array while storing stops, so too many numbers are
    // reported by the count test below instead of being written out of bounds.
    if (count < 16) numbers[count] = value;
    ++count;
  }
  if (count > 3) return 8707;
  // Reached by text made only of blanks and commas, such as " , "; wholly empty text was already
  // answered with 8704.
  if (count == 0) return 8708;
  // Rebuilds the text in one form, without blanks, empty places or leading zeros: " 12,,007 "
  // becomes "12,7". The longest result, three times 32767 with two commas, has 17 characters and
  // fits the caller's 32.
  std::basic_string<WCHAR> joined;
  for (int i = 0; i < count; ++i) {
    WCHAR number[16];
    wsprintfW(number, TEXT("%d"), numbers[i]);
    if (i) joined += WCHAR(',');
    joined += number;
  }
  CopyText(out, cch, joined.c_str());
  return 0;
}

} // namespace

// Checks name, forms and pages in that order and stops at the first fault, with a message and the
// focus on the field concerned. The texts are worked on in local buffers and edit is written only
// after every check has passed, so a refusal leaves it unchanged. The Id is not touched.
BOOL ValidateOverlayFields(HWND dialog, SheetState *sheet, OverlayRecord &edit) {
  WCHAR name[64], forms[64], pages[256];
  GetDlgItemTextW(dialog, kOdName, name, 64);
  GetDlgItemTextW(dialog, kOdForms, forms, 64);
  GetDlgItemTextW(dialog, kOdPages, pages, 256);
  if (!name[0]) return Refuse(dialog, sheet, 8700, 8701, kOdName), FALSE;
  for (const WCHAR *c = name; *c; ++c)
    if (*c == '!') return Refuse(dialog, sheet, 8700, 8702, kOdName), FALSE;
  WCHAR joined[32];
  if (UINT fault = ReadForms(forms, joined, 32)) return Refuse(dialog, sheet, 8703, fault, kOdForms), FALSE;
  HWND combo = GetDlgItem(dialog, kOdRule);
  const LRESULT item = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  const DWORD rule = item >= 0 ? DWORD(SendMessageW(combo, CB_GETITEMDATA, WPARAM(item), 0)) : 0;
  if (pages[0]) {
    const int r = PageRangesToText(pages, 256);
    if (r == -2) return Refuse(dialog, sheet, 8709, 8711, kOdPages), FALSE;
    if (r != 0) return Refuse(dialog, sheet, 8709, 8710, kOdPages), FALSE;
  }
  // Rule 4 is the one that takes its pages from the text, so it cannot stand without any.
  if (rule == 4 && !pages[0]) return Refuse(dialog, sheet, 8709, 8712, kOdPages), FALSE;
  CopyText(edit.Name, 64, name);
  CopyText(edit.Forms, 32, joined);
  // A rule above 4 falls back to 0, and page text is kept only under rule 4, so a stored record
  // never has pages that its rule ignores.
  edit.PageRule = rule <= 4 ? rule : 0;
  CopyText(edit.Pages, 256, edit.PageRule == 4 ? pages : TEXT(""));
  // Shows the texts as they were stored, for example "12,7" for "12,,007". The guard keeps this
  // from marking the record as edited.
  g_showing = true;
  SetDlgItemTextW(dialog, kOdForms, edit.Forms);
  SetDlgItemTextW(dialog, kOdPages, edit.Pages);
  g_showing = false;
  return TRUE;
}

// Stores edit in the first selected definition for kOdModify, or in a new one for any other
// command. Both ways then refill the list and select the stored definition by its id. Call
// ValidateOverlayFields first, since nothing is checked here.
void ApplyOverlayDefinition(HWND dialog, SheetState *sheet, OverlayRecord &edit, INT command) {
  HWND list = List(dialog);
  DWORD chosen = 0;
  if (command == kOdModify) {
    const std::vector<INT> rows = SelectedRows(list);
    HGLOBAL node = nullptr;
    if (rows.empty() || !FindOverlay(sheet, RowId(list, rows[0]), nullptr, &node)) return;
    if (auto *r = static_cast<OverlayRecord *>(GlobalLock(node))) {
      // CopyOverlayRecord copies the Id as well, so the definition's own one is put back. The
      // job's selection refers to overlays by id and would otherwise lose this one.
      const DWORD id = r->Id;
      CopyOverlayRecord(*r, edit);
      r->Id = id;
      chosen = id;
      GlobalUnlock(node);
    }
  } else {
    if (SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) >= kMaxDefinedOverlays) {
      OverlayMessage(dialog, sheet, 3801, 8714, MB_ICONWARNING);
      return;
    }
    // Each id is a single bit, so OR-ing all ids gives a mask of those taken. With 1, 2 and 8 in
    // use the mask is 0x0B and the next definition gets 4. The id of a deleted definition is thus
    // given out again.
    DWORD used = 0;
    for (HGLOBAL n = sheet->overlays->first; n;) {
      auto *r = static_cast<OverlayRecord *>(GlobalLock(n));
      if (!r) break;
      used |= r->Id;
      // The link must be read before the unlock, after which r may no longer be used.
      HGLOBAL next = r->next;
      GlobalUnlock(n);
      n = next;
    }
    DWORD id = 0;
    for (int bit = 0; bit < 32 && !id; ++bit)
      if (!(used & (1u << bit))) id = 1u << bit;
    // All 32 bits are taken, so there is no id left to give.
    if (!id) return;
    HGLOBAL node = NodeListAppendNew(sheet->overlays);
    if (!node) return;
    if (auto *r = static_cast<OverlayRecord *>(GlobalLock(node))) {
      CopyOverlayRecord(*r, edit);
      r->Id = id;
      GlobalUnlock(node);
    }
    chosen = id;
  }
  // The refill discards the selection along with the rows; it is restored through the id in
  // chosen.
  FillOverlayList(dialog, sheet, kOdList, TRUE);
  const INT row = RowOfId(list, chosen);
  if (row >= 0) {
    SelectRow(list, row);
    SetFocus(list);
  }
  StateFromSelection(dialog);
}

// Deletes the first selected definition. If the job uses it the user is asked first, and any
// answer but Yes leaves everything as it was. The caller refills the list afterwards.
void DeleteOverlayDefinition(HWND dialog, SheetState *sheet) {
  HWND list = List(dialog);
  const std::vector<INT> rows = SelectedRows(list);
  if (rows.empty()) return;
  const DWORD id = RowId(list, rows[0]);
  DWORD *ids = sheet->devModePrivate->idsSelectedOverlays;
  bool used = false;
  for (int i = 0; i < kMaxJobOverlays; ++i) used = used || (id && ids[i] == id);
  if (used && OverlayMessage(dialog, sheet, 3801, 8715, MB_ICONWARNING | MB_YESNO) != IDYES) return;
  // Takes the id out of the job as well, so the job does not keep pointing to a definition that is
  // gone, or to a later one that receives the same id.
  RemoveJobOverlay(ids, id);
  HGLOBAL node = nullptr;
  if (FindOverlay(sheet, id, nullptr, &node)) NodeListRemove(sheet->overlays, node);
}

INT_PTR CALLBACK OverlayDefineDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto *sheet = reinterpret_cast<SheetState *>(lParam);
    if (!sheet || !sheet->overlays) return FALSE;
    InitDefineDialog(dialog, sheet);
    return TRUE;
  }
  SheetState *sheet = PageSheet(dialog);
  if (!sheet) return FALSE;
  switch (message) {
  case WM_COMMAND: return OnDefineCommand(dialog, sheet, wParam);
  case WM_NOTIFY: {
    const auto *header = reinterpret_cast<const NMHDR *>(lParam);
    if (!header || header->idFrom != UINT_PTR(kOdList) || header->code != UINT(NM_CLICK)) return FALSE;
    const std::vector<INT> rows = SelectedRows(List(dialog));
    OverlayRecord r;
    // Loads the clicked definition into the fields, replacing whatever was typed there, and makes
    // it the current overlay.
    if (!rows.empty() && FindOverlay(sheet, RowId(List(dialog), rows[0]), &r, nullptr)) {
      CopyOverlayRecord(*CurrentOverlay(sheet), r);
      CopyOverlayRecord(g_edit, r);
      ShowEdit(dialog, sheet);
    }
    // Also runs for a click that hits no row: the fields then keep their contents, but the edited
    // bit is dropped and both buttons go off.
    StateFromSelection(dialog);
    return TRUE;
  }
  case WM_HELP:
  case WM_CONTEXTMENU: return ShowControlHelp(dialog, message, wParam, lParam, kDefineHelp);
  default: return FALSE;
  }
}

} // namespace qxpt
