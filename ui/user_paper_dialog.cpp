// The user-defined paper editor: adds, changes and deletes named sizes as
// pending edits that the paper feed dialog commits.
#include <algorithm>
#include <string>
#include <vector>
#include "custom_size_dialog.h"
#include "lang_modules.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "number_text.h"
#include "page_framework.h"
#include "user_paper_edits.h"

namespace qxpt {
namespace {

// Maps list rows, edit boxes and radio buttons onto one working entry in g_udef and passes
// accepted entries to the pending-edit store. InitDialog fills the list from the cached papers;
// from then on DialogDm_UdefPaper routes each WM_COMMAND through OnCommand to the handlers. Sizes
// are held in tenths of a millimetre whatever unit is shown, and each list row carries its entry's
// id as item data. Add and Change work on a copy that must pass ValidateUserPaper and be stored
// before g_udef and the list are updated. OK hands the list order to the store, so the rows decide
// which entries survive.
constexpr INT kList = 2010, kNameEdit = 2012, kWidthEdit = 2014, kLengthEdit = 2016, kLimitFirst = 2020;
constexpr INT kMmRadio = 2031, kInchRadio = 2032, kKindGroup = 2040, kRegularRadio = 2041, kEnvelopeRadio = 2042;
constexpr INT kAddButton = 2050, kChangeButton = 2051, kDeleteButton = 2052;
const EditorButtons kButtons{kAddButton, kChangeButton, kDeleteButton};
// Bits of g_udef.changed, which name the fields OnChange must check again. The name bit has to
// stay 1, because OnEditorNameChange sets it as a literal.
constexpr INT kNameBit = 1, kWidthBit = 2, kLengthBit = 4;
constexpr int kTextChars = 16, kReadChars = 6;

const CaptionPair kCaptions[] = {{2011, 2916}, {2013, 2900}, {2015, 2901}, {2030, 2904}, {2031, 2902},
                                 {2032, 2903}, {2040, 2912}, {2041, 2910}, {2042, 2911}, {2050, 2913},
                                 {2051, 2915}, {2052, 2914}, {2741, 2909}, {IDOK, 2210}, {IDCANCEL, 2211},
                                 {-1, 0}};

// The editor's state (process-wide, sheet thread only).
struct UdefState {
  // current is the working entry; reference is the same entry as last loaded or stored. OnChange
  // compares the two to see whether anything needs storing.
  UserPaperEntry current, reference;
  INT changed;
  // Rows in the list box, kept in step by hand on add and delete. It is checked against the
  // device's maximum and gates the Change button.
  INT listCount;
  // List index of the current entry, or -1 when the list is empty. Change and Delete return early
  // on -1.
  INT selected;
};
UdefState g_udef;

// Rounds to the nearest hundredth of an inch: 2100 (210.0 mm) gives 2101270 / 2540 = 827, that is
// 8.27 inches. The LONGLONG parameter keeps the multiplication from overflowing an INT.
INT ToInch(LONGLONG tenthMm) { return INT((tenthMm * 1000 + 1270) / 2540); }
// The reverse conversion, also rounded. A round trip can drift by one: 2100 becomes 827, and 827
// comes back as 2101. The callers therefore clamp at the limits and avoid converting boxes the
// user has not touched.
INT ToTenthMm(LONGLONG hundredthInch) { return INT((hundredthInch * 2540 + 500) / 1000); }

void SizeText(LPWSTR out, INT tenthMm, bool inch) {
  if (inch) FixedToText(out, ToInch(tenthMm), 2);
  else FixedToText(out, tenthMm, 1);
}

// A typed size in its unit; 0 when it is not a number, INT32 maximum when too long.
INT ParseSize(HWND dialog, INT edit, int decimals) {
  WCHAR text[kReadChars + 1] = {};
  GetDlgItemTextW(dialog, edit, text, kReadChars + 1);
  INT v = 0;
  return TextToFixed(text, decimals, &v) ? 0 : v;
}

bool Inch(HWND dialog) { return IsDlgButtonChecked(dialog, kInchRadio) == BST_CHECKED; }
// The edit control's modify flag tells typed text from text the dialog set itself, so each fill
// from code ends by clearing it.
bool Modified(HWND dialog, INT edit) { return SendDlgItemMessageW(dialog, edit, EM_GETMODIFY, 0, 0) != 0; }
void Unmodified(HWND dialog) {
  for (INT e : {kNameEdit, kWidthEdit, kLengthEdit}) SendDlgItemMessageW(dialog, e, EM_SETMODIFY, FALSE, 0);
}
void Enable(HWND dialog, INT id, bool on) { EnableWindow(GetDlgItem(dialog, id), on); }

void Warn(HWND dialog, const SheetState *sheet, UINT id) {
  WCHAR text[512];
  LoadLangString(sheet->stringModule, id, text, 512);
  MessageBoxW(dialog, text, nullptr, MB_ICONWARNING);
}

// Without a limits record the range is 1 to 0x7FFF: 0, which ParseSize gives for text that is no
// number, is refused, and the maximum still fits the SHORT fields of an entry.
SizeLimitRecord Limits(const SheetState *sheet) {
  const SizeLimitRecord *l = GetPaperSizeLimits(&sheet->model);
  SizeLimitRecord r{};
  if (l) r = *l;
  else r.minWidthMm = r.minLengthMm = 1, r.maxWidthMm = r.maxLengthMm = 0x7FFF;
  return r;
}

// Shows sizes in the entry's own unit. Setting the name text raises EN_CHANGE, which enables
// buttons and sets the name bit, so callers reset the buttons and g_udef.changed after this call,
// not before.
void ShowEntry(HWND dialog, SheetState *sheet, const UserPaperEntry &e) {
  SetDlgItemTextW(dialog, kNameEdit, e.name);
  WCHAR w[kTextChars], l[kTextChars];
  SizeText(w, e.width, e.unitFlag != 0);
  SizeText(l, e.length, e.unitFlag != 0);
  SetDlgItemTextW(dialog, kWidthEdit, w);
  SetDlgItemTextW(dialog, kLengthEdit, l);
  ShowSizeLimits(dialog, kLimitFirst, e.unitFlag, sheet);
  CheckRadioButton(dialog, kMmRadio, kInchRadio, e.unitFlag ? kInchRadio : kMmRadio);
  CheckRadioButton(dialog, kRegularRadio, kEnvelopeRadio, e.envelope ? kEnvelopeRadio : kRegularRadio);
  Unmodified(dialog);
}

// The entry of a list id: the pending edit first, then the cache.
bool LoadEntry(SheetState *sheet, INT id, UserPaperEntry *out) {
  // FindEditedUserPaper reports a hit as 0. The store has to be asked first, or a cached paper
  // already changed in this session would show its old values.
  if (FindEditedUserPaper(out, id) == 0) return true;
  return QueryUserPapers(&sheet->model, 0x107, reinterpret_cast<WORD *>(out), id, sheet->stringModule) != -1;
}

// Makes a row the current one. If its entry cannot be loaded, the previous current entry is shown
// again. The buttons and change bits are reset last because ShowEntry disturbs them.
void SelectIndex(HWND dialog, SheetState *sheet, INT index) {
  HWND list = GetDlgItem(dialog, kList);
  SendMessageW(list, LB_SETCURSEL, WPARAM(index), 0);
  g_udef.selected = index;
  const INT id = INT(SendMessageW(list, LB_GETITEMDATA, WPARAM(index), 0));
  UserPaperEntry e{};
  if (LoadEntry(sheet, id, &e)) g_udef.current = g_udef.reference = e;
  ShowEntry(dialog, sheet, g_udef.current);
  g_udef.changed = 0;
  EnableEditorButtons(dialog, kButtons, false, false, true);
}

// A name another entry uses: a pending edit or a cached entry, leaving out
// the entry itself and every entry deleted in this editor.
bool NameTaken(const SheetState *sheet, const UserPaperEntry &entry) {
  // The name comparison is case-sensitive. Deleted entries are left out so that their names can be
  // given to a new paper in the same session.
  const UserPaperEdits &edits = PendingUserPapers();
  auto deleted = [&edits](INT id) {
    return std::find(edits.deletedIds.begin(), edits.deletedIds.end(), id) != edits.deletedIds.end();
  };
  const SHORT count = QueryUserPapers(&sheet->model, 1, nullptr, 0, nullptr);
  if (count > 0) {
    std::vector<WORD> ids(size_t(count) + 1);
    QueryUserPapers(&sheet->model, 0x102, ids.data(), 0, nullptr);
    for (SHORT i = 0; i < count; ++i) {
      const INT id = SHORT(ids[size_t(i)]);
      if (id == entry.id || deleted(id)) continue;
      UserPaperEntry cached{};
      if (FindEditedUserPaper(&cached, id) == 0) continue;  // its pending edit is checked below
      if (QueryUserPapers(&sheet->model, 0x107, reinterpret_cast<WORD *>(&cached), id, nullptr) != -1 &&
          lstrcmpW(cached.name, entry.name) == 0)
        return true;
    }
  }
  // The deleted check is needed here too: deleting a cached paper leaves an earlier pending edit
  // of it in the store. Papers added and then removed do not appear, as their slots have been
  // freed.
  for (const UserPaperEntry &pending : EditedUserPapers())
    if (pending.id != entry.id && !deleted(pending.id) && lstrcmpW(pending.name, entry.name) == 0) return true;
  return false;
}

// 0, or 1 name, 2 width, 3 length, 4 width above length, after the message.
INT ValidateUserPaper(HWND dialog, UserPaperEntry *entry, INT fields, SheetState *sheet) {
  // Only fields whose bit is set are read from the dialog; the others keep the value already in
  // the entry. The entry is the caller's copy, so a refusal leaves g_udef.current's sizes and unit
  // alone.
  if (fields & kNameBit) {
    if (IsModelPaperWord(sheet, entry->name, Inch(dialog) ? 1 : 0) || NameTaken(sheet, *entry)) {
      Warn(dialog, sheet, 1908);
      return 1;
    }
    // The name is the first field of a comma-separated INI value, so a comma inside it would shift
    // every field behind it.
    for (const WCHAR *c = entry->name; *c; ++c)
      if (*c == ',') {
        Warn(dialog, sheet, 1907);
        return 1;
      }
  }
  const bool inch = Inch(dialog);
  entry->unitFlag = inch ? 1 : 0;
  const SizeLimitRecord l = Limits(sheet);
  INT width = entry->width, length = entry->length;
  bool inRange = true;
  // Inch input is compared with the limits in hundredths of an inch, as the user sees them, and
  // then clamped. With a maximum of 2100 the limit is 827; typing 8.27 converts to 2101, which
  // would be refused as too large without the clamp to 2100. Values truly out of range stay
  // unclamped, so the checks below refuse them.
  auto read = [&](INT edit, INT minimum, INT maximum) {
    if (!inch) return ParseSize(dialog, edit, 1);
    const INT v = ParseSize(dialog, edit, 2);
    if (v < ToInch(minimum) || v > ToInch(maximum)) inRange = false;
    const INT mm = ToTenthMm(v);
    return inRange ? std::clamp(mm, minimum, maximum) : mm;
  };
  if (fields & kWidthBit) width = read(kWidthEdit, l.minWidthMm, l.maxWidthMm);
  if (fields & kLengthBit) length = read(kLengthEdit, l.minLengthMm, l.maxLengthMm);
  if (width < l.minWidthMm || width > l.maxWidthMm) {
    Warn(dialog, sheet, 1905);
    return 2;
  }
  if (length < l.minLengthMm || length > l.maxLengthMm) {
    Warn(dialog, sheet, 1906);
    return 3;
  }
  entry->width = SHORT(width);
  entry->length = SHORT(length);
  // Unless the model flag allows wide papers, the width may not exceed the length; equal values
  // pass.
  if (!(sheet->model.flags & kFlagWideUserDefinePaper) && entry->width > entry->length) {
    Warn(dialog, sheet, 1904);
    return 4;
  }
  return 0;
}

// Puts the focus on the box at fault; results 2 and 4 both lead to the width. The selection goes
// back to the row that g_udef describes.
void Refused(HWND dialog, INT result) {
  const INT focus = result == 1 ? kNameEdit : result == 3 ? kLengthEdit : kWidthEdit;
  SetFocus(GetDlgItem(dialog, focus));
  SendDlgItemMessageW(dialog, kList, LB_SETCURSEL, WPARAM(g_udef.selected), 0);
}

void Label(const SheetState *sheet, const UserPaperEntry &e, LPWSTR out, int cch) {
  WCHAR w[kTextChars], l[kTextChars], unit[32] = {}, text[160];
  SizeText(w, e.width, e.unitFlag != 0);
  SizeText(l, e.length, e.unitFlag != 0);
  LoadLangString(sheet->stringModule, e.unitFlag ? 2903 : 2902, unit, 32);
  wsprintfW(text, TEXT("%s %s x %s"), e.name, w, l);
  lstrcatW(text, unit);
  CopyText(out, cch, text);
}

// Writes straight into the working entry, before validation. The 38 counts the terminator.
void ReadName(HWND dialog) { GetDlgItemTextW(dialog, kNameEdit, g_udef.current.name, 38); }

// Makes the stored entry the new baseline for OnChange. It must follow ShowEntry, whose text
// changes would otherwise leave the name bit set and Add enabled.
void AfterStore(HWND dialog) {
  g_udef.reference = g_udef.current;
  g_udef.changed = 0;
  EnableEditorButtons(dialog, kButtons, false, false, true);
  SetFocus(GetDlgItem(dialog, IDOK));
}

void OnAdd(HWND dialog, SheetState *sheet) {
  ReadName(dialog);
  if (g_udef.listCount >= sheet->devModePrivate->maximumNumberCustomSizes) {
    Warn(dialog, sheet, 1916);
    return;
  }
  // The copy starts from the selected entry, so its id must be cleared: with the old id, NameTaken
  // would skip the selected entry and let its name be used twice.
  UserPaperEntry e = g_udef.current;
  e.id = 0;
  if (INT r = ValidateUserPaper(dialog, &e, kNameBit | kWidthBit | kLengthBit, sheet)) {
    Refused(dialog, r);
    return;
  }
  // The store writes the new negative id into e, which is why storing comes before the row and its
  // item data are created.
  if (StoreEditedUserPaper(kStoreAdd, &e) == 0) return;  // no memory: nothing listed
  g_udef.current = e;
  WCHAR label[160];
  Label(sheet, e, label, 160);
  ShowEntry(dialog, sheet, e);
  HWND list = GetDlgItem(dialog, kList);
  // LB_ADDSTRING returns the index where the row really landed, which in a sorted list need not be
  // the end, so the later calls use that index.
  const LRESULT item = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label));
  SendMessageW(list, LB_SETITEMDATA, WPARAM(item), e.id);
  SendMessageW(list, LB_SETCURSEL, WPARAM(item), 0);
  g_udef.selected = INT(item);
  ++g_udef.listCount;
  AfterStore(dialog);
}

void OnChange(HWND dialog, SheetState *sheet) {
  if (g_udef.selected < 0) return;
  ReadName(dialog);
  UserPaperEntry e = g_udef.current;
  // Passing only the changed bits keeps untouched inch sizes exact: a stored 2100 is shown as
  // 8.27, and reading that text again would turn it into 2101.
  if (INT r = ValidateUserPaper(dialog, &e, g_udef.changed, sheet)) {
    Refused(dialog, r);
    return;
  }
  const UserPaperEntry &ref = g_udef.reference;
  const bool differs = lstrcmpW(e.name, ref.name) != 0 || e.width != ref.width || e.length != ref.length ||
                       e.envelope != ref.envelope || e.unitFlag != ref.unitFlag;
  // For a cached paper edited for the first time, replace takes a new slot but keeps the paper's
  // id. If nothing differs, the store is left alone and only the row is redrawn.
  if (differs && StoreEditedUserPaper(kStoreReplace, &e) == 0) return;
  g_udef.current = e;
  WCHAR label[160];
  Label(sheet, e, label, 160);
  ShowEntry(dialog, sheet, e);
  HWND list = GetDlgItem(dialog, kList);
  const INT at = g_udef.selected;
  // A list box row cannot be renamed in place, so it is deleted and inserted at the same index.
  // LB_INSERTSTRING does not sort, which keeps the position, but the new row needs its item data
  // and selection set again.
  SendMessageW(list, LB_DELETESTRING, WPARAM(at), 0);
  SendMessageW(list, LB_INSERTSTRING, WPARAM(at), reinterpret_cast<LPARAM>(label));
  SendMessageW(list, LB_SETITEMDATA, WPARAM(at), e.id);
  SendMessageW(list, LB_SETCURSEL, WPARAM(at), 0);
  AfterStore(dialog);
}

void OnDelete(HWND dialog, SheetState *sheet) {
  if (g_udef.selected < 0) return;
  if (!ConfirmDelete(dialog, sheet)) return;
  HWND list = GetDlgItem(dialog, kList);
  const INT at = g_udef.selected;
  const INT id = INT(SendMessageW(list, LB_GETITEMDATA, WPARAM(at), 0));
  SendMessageW(list, LB_DELETESTRING, WPARAM(at), 0);
  UserPaperEdits &edits = PendingUserPapers();
  // Negative ids exist only in the pending store, so freeing the slot is enough. Other ids are
  // recorded for the commit, which clears their keys.
  if (id < 0) {
    UserPaperEntry e{};
    e.id = SHORT(id);
    StoreEditedUserPaper(kStoreRemove, &e);
  } else {
    edits.deletedIds.push_back(id);
  }
  --g_udef.listCount;
  if (g_udef.listCount <= 0) {
    g_udef.current.envelope = g_udef.current.unitFlag = 0;
    g_udef.current.name[0] = 0;
    for (INT e : {kNameEdit, kWidthEdit, kLengthEdit}) SetDlgItemTextW(dialog, e, TEXT(""));
    Unmodified(dialog);
    g_udef.selected = -1;
    Enable(dialog, kDeleteButton, false);
    Enable(dialog, kChangeButton, false);
    SetFocus(GetDlgItem(dialog, IDOK));
  } else {
    // Selects the row that moved up, or the new last one: after deleting index 2 of three rows,
    // min(2, 1) selects index 1.
    SelectIndex(dialog, sheet, std::min(at, g_udef.listCount - 1));
  }
  Enable(dialog, kAddButton, false);
  // In the branch for an empty list, clearing the name box raises EN_CHANGE and sets the name bit
  // again, so the bits are reset here at the end.
  g_udef.changed = 0;
}

// Converts both boxes to the other unit. An untouched box is redrawn from the stored size, so
// switching back and forth adds no rounding error; a modified box is parsed in the old unit, in
// which its text is still written.
void SwitchUnit(HWND dialog, SheetState *sheet, bool toInch) {
  if (Inch(dialog) == toInch) return;
  CheckRadioButton(dialog, kMmRadio, kInchRadio, toInch ? kInchRadio : kMmRadio);
  g_udef.current.unitFlag = toInch ? 1 : 0;
  ShowSizeLimits(dialog, kLimitFirst, toInch ? 1 : 0, sheet);
  const SizeLimitRecord l = Limits(sheet);
  bool inRange = true;
  for (INT edit : {kWidthEdit, kLengthEdit}) {
    const bool isWidth = edit == kWidthEdit;
    INT mm = isWidth ? g_udef.current.width : g_udef.current.length;
    if (Modified(dialog, edit)) {
      // The change bit has to be recorded here, because the modify flag is cleared below and would
      // no longer show that the user typed a size.
      g_udef.changed |= isWidth ? kWidthBit : kLengthBit;
      if (toInch) {
        mm = ParseSize(dialog, edit, 1);
      } else {
        const INT v = ParseSize(dialog, edit, 2);
        const INT lo = isWidth ? l.minWidthMm : l.minLengthMm, hi = isWidth ? l.maxWidthMm : l.maxLengthMm;
        if (v < ToInch(lo) || v > ToInch(hi)) inRange = false;
        mm = ToTenthMm(v);
        if (inRange) mm = std::clamp(mm, lo, hi);
      }
      (isWidth ? g_udef.current.width : g_udef.current.length) = SHORT(std::clamp(mm, 0, 0x7FFF));
    }
    WCHAR text[kTextChars];
    SizeText(text, mm, toInch);
    SetDlgItemTextW(dialog, edit, text);
    SendDlgItemMessageW(dialog, edit, EM_SETMODIFY, FALSE, 0);
  }
  Enable(dialog, kChangeButton, g_udef.listCount > 0);
}

void InitDialog(HWND dialog, SheetState *sheet) {
  // Drops whatever an earlier opening left pending, for instance after Cancel, so that its ids and
  // deletions cannot mix with this session.
  FreePendingEdits(PendingUserPapers());
  g_udef = {};
  g_udef.selected = -1;
  InitSubDialog(dialog, sheet, nullptr);
  WCHAR title[256];
  LoadLangString(sheet->stringModule, 2204, title, 256);
  SetWindowTextW(dialog, title);
  const bool kinds = FindPaperRow(&sheet->model, 264) >= 0;
  for (INT id : {kKindGroup, kRegularRadio, kEnvelopeRadio}) ShowWindow(GetDlgItem(dialog, id), kinds ? SW_SHOW : SW_HIDE);
  SetControlTexts(dialog, kCaptions, sheet->stringModule);

  RefreshUserPaperCache();
  INT count = QueryUserPapers(&sheet->model, 1, nullptr, 0, nullptr);
  count = std::min(count, INT(sheet->devModePrivate->maximumNumberCustomSizes));
  HWND list = GetDlgItem(dialog, kList);
  INT listed = 0;
  if (count > 0) {
    // The id query is given no buffer size, so the buffer is sized from the full count and not
    // from the count capped by the device's maximum.
    std::vector<WORD> ids(size_t(QueryUserPapers(&sheet->model, 1, nullptr, 0, nullptr)) + 1);
    QueryUserPapers(&sheet->model, 0x102, ids.data(), 0, nullptr);
    for (INT i = 0; i < count; ++i) {
      const INT id = SHORT(ids[size_t(i)]);
      WCHAR label[64] = {};
      const SHORT r = QueryUserPapers(&sheet->model, 3, reinterpret_cast<WORD *>(label), id, sheet->stringModule);
      // Negative results are skipped, which is why the rows added are counted separately from
      // count.
      if (r == -1 || (r & 0x8000)) continue;
      const LRESULT item = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label));
      SendMessageW(list, LB_SETITEMDATA, WPARAM(item), id);
      ++listed;
    }
  }
  g_udef.listCount = listed;
  if (listed > 0) {
    SelectIndex(dialog, sheet, 0);
  } else {
    // With no papers to list, the boxes start from the paper size in the DEVMODE and the model's
    // measuring unit, as a basis for a first entry.
    g_udef.current.unitFlag = sheet->model.measure ? 1 : 0;
    g_udef.current.width = sheet->devMode->pub.dmPaperWidth;
    g_udef.current.length = sheet->devMode->pub.dmPaperLength;
    ShowEntry(dialog, sheet, g_udef.current);
    SetDlgItemTextW(dialog, kNameEdit, TEXT(""));
    Enable(dialog, kDeleteButton, false);
  }
  Unmodified(dialog);
  // EM_LIMITTEXT restricts typing but not text set from code, so a longer name that is already
  // stored is still shown whole.
  SendDlgItemMessageW(dialog, kNameEdit, EM_LIMITTEXT, 12, 0);
  SendDlgItemMessageW(dialog, kWidthEdit, EM_LIMITTEXT, 7, 0);
  SendDlgItemMessageW(dialog, kLengthEdit, EM_LIMITTEXT, 7, 0);
  Enable(dialog, kAddButton, false);
  Enable(dialog, kChangeButton, false);
  g_udef.reference = g_udef.current;
  g_udef.changed = 0;
  SetFocus(GetDlgItem(dialog, kNameEdit));
}

void OnCommand(HWND dialog, SheetState *sheet, INT id, INT code) {
  switch (id) {
  case kList:
    if (code == LBN_SELCHANGE) {
      const LRESULT item = SendDlgItemMessageW(dialog, kList, LB_GETCURSEL, 0, 0);
      if (item >= 0) SelectIndex(dialog, sheet, INT(item));
    }
    return;
  case kNameEdit:
    if (code == EN_CHANGE) OnEditorNameChange(dialog, kNameEdit, kButtons, g_udef.listCount, &g_udef.changed);
    return;
  case kWidthEdit:
  case kLengthEdit:
    // Detaching the input context keeps an IME from composing text in the two number boxes.
    ImmAssociateContext(GetDlgItem(dialog, kWidthEdit), nullptr);
    ImmAssociateContext(GetDlgItem(dialog, kLengthEdit), nullptr);
    if (code == EN_CHANGE && Modified(dialog, id)) {
      Enable(dialog, kChangeButton, g_udef.listCount > 0);
      g_udef.changed |= id == kWidthEdit ? kWidthBit : kLengthBit;
    }
    return;
  case kMmRadio:
  case kInchRadio:
    SwitchUnit(dialog, sheet, id == kInchRadio);
    return;
  case kRegularRadio:
  case kEnvelopeRadio:
    CheckRadioButton(dialog, kRegularRadio, kEnvelopeRadio, id);
    g_udef.current.envelope = id == kEnvelopeRadio ? 1 : 0;
    // Kind and unit have no change bit; OnChange notices them by comparing the entry with the
    // reference.
    Enable(dialog, kChangeButton, g_udef.listCount > 0);
    return;
  case kAddButton: OnAdd(dialog, sheet); return;
  case kChangeButton: OnChange(dialog, sheet); return;
  case kDeleteButton: OnDelete(dialog, sheet); return;
  case IDOK:
    EndEditorWithResult(dialog, kList, PendingUserPapers());
    return;
  case IDCANCEL:
    // The edits stay pending but without hasResult, which makes a commit discard them.
    EndDialog(dialog, IDCANCEL);
    return;
  default:
    return;
  }
}

} // namespace
} // namespace qxpt

// The sheet pointer is stored before InitDialog runs, because filling the boxes already sends
// WM_COMMAND back into this procedure. WM_INITDIALOG returns FALSE so that the focus set by
// InitDialog is kept.
INT_PTR CALLBACK DialogDm_UdefPaper(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace qxpt;
  if (message == WM_INITDIALOG) {
    auto *sheet = reinterpret_cast<SheetState *>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    if (sheet) InitDialog(dialog, sheet);
    return FALSE;
  }
  SheetState *sheet = PageSheet(dialog);
  if (!sheet || message != WM_COMMAND) return FALSE;
  OnCommand(dialog, sheet, LOWORD(wParam), HIWORD(wParam));
  return TRUE;
}
