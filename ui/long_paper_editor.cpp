// The user-defined long-paper editor: named long papers with their size and
// long-paper settings, collected as pending edits that the paper feed
// dialog commits. Start, cut length and margin are kept in 1/600 inch,
// sizes in 0.1 mm, each with an inch copy in 0.001 inch as typed.
#include <algorithm>
#include <cstring>
#include <vector>
#include "lang_modules.h"
#include "long_paper_dialog.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "number_text.h"
#include "page_framework.h"
#include "paper_feed_dialog.h"
#include "user_paper_edits.h"

namespace qxpt {
namespace {

// Lets the user add, change and delete named long papers without touching the stored ones: the
// results go into a pending list that is handed over on OK. Selecting a row loads its entry into
// g_long.current and g_long.reference, and edits set bits in g_long.changed. Add reads all the
// controls, Change only those whose bits are set; both validate a copy, store it as a pending edit
// and then relabel the list. Lookups ask the pending list before the stored papers, so earlier
// edits of the same session are seen. InitDialog must clear the pending list and g_long before
// anything else.
constexpr INT kList = 3110, kNameEdit = 3112, kModeRadio0 = 3131, kModeRadio1 = 3132, kAdjustList = 3141;
constexpr INT kMmRadio = 3151, kInchRadio = 3152, kCutCheck = 3161, kCutFlyCheck = 3162;
constexpr INT kAddButton = 3180, kChangeButton = 3181, kDeleteButton = 3182, kLimitFirst = 3190;
const EditorButtons kButtons{kAddButton, kChangeButton, kDeleteButton};
constexpr INT kMaxListed = 32;

enum Field { kWidth, kLength, kStart, kCut, kMargin, kFieldCount };
// Indexed by Field, as are kEditLimits and kFieldBits. OnCommand also relies on width and length
// being entries 0 and 1.
constexpr INT kEdits[kFieldCount] = {3121, 3124, 3171, 3174, 3177};
constexpr INT kEditLimits[kFieldCount] = {5, 6, 7, 6, 6};
constexpr INT kFieldBits[kFieldCount] = {0x2, 0x4, 0x40, 0x80, 0x100};
constexpr INT kNameBit = 0x1, kModeBit = 0x8, kAdjustBit = 0x10, kCutBit = 0x20, kCutFlyBit = 0x200;
// The ten field bits together, 0x1 to 0x200; a new field bit has to be added here or Add will not
// read its control.
constexpr INT kAllFields = 0x3FF;
constexpr int kTextChars = 16;

const CaptionPair kCaptions[] = {{3111, 12101}, {3120, 12102}, {3123, 12103}, {3130, 12104}, {3131, 12105},
                                 {3132, 12106}, {3140, 12107}, {3150, 12116}, {3151, 12117}, {3152, 12118},
                                 {3160, 12111}, {3161, 12112}, {3162, 12123}, {3170, 12113}, {3173, 12114},
                                 {3176, 12115}, {3180, 12119}, {3181, 12121}, {3182, 12120}, {3183, 12122},
                                 {IDOK, 2210},  {IDCANCEL, 2211}, {-1, 0}};

struct LongEditState {
  // current is the entry being edited and reference the one last loaded or stored. OnChange
  // compares against reference to see whether there is anything to store.
  UserLongPaperEntry current, reference;
  INT changed, listCount, selected;
};
LongEditState g_long;

// Conversions; halves round up for every sign (floor of the biased quotient).
INT FloorDiv(LONGLONG n, LONGLONG d) { return INT(n >= 0 ? n / d : -((-n + d - 1) / d)); }
INT MmToMilliInch(LONGLONG v) { return FloorDiv(v * 10000 + 1270, 2540); }
INT MilliInchToMm(LONGLONG v) { return FloorDiv(v * 2540 + 5000, 10000); }
// One hundredth of an inch is 2.54 units of 0.1 mm: 850 (8.50 inch) gives 2159500 / 1000 = 2159.
INT HundredthInchToMm(LONGLONG v) { return FloorDiv(v * 2540 + 500, 1000); }
INT DotsToMm(LONGLONG v) { return FloorDiv(v * 2540 + 3000, 6000); }
INT MilliInchToDots(LONGLONG v) { return FloorDiv(v * 6000 + 5000, 10000); }
INT MmToDots(LONGLONG v) { return FloorDiv(v * 6000 + 1270, 2540); }
INT DotsToMilliInch(LONGLONG v) { return FloorDiv(v * 10000 + 3000, 6000); }

// Lies far outside the ranges the validation allows, so a number with too many digits is refused
// rather than taken as something smaller.
constexpr INT kTooLarge = 0x3FFFFFFF;

// A typed number; 0 when it is not one, kTooLarge (with its sign) when it
// has more integer digits than any field holds.
INT Parse(HWND dialog, INT edit, int decimals) {
  WCHAR text[kTextChars] = {};
  GetDlgItemTextW(dialog, edit, text, 8);
  INT digits = 0;
  // Counts the digits before the point, leaving out a minus sign. Five are accepted, so 12345 at
  // three decimals is 12345000; 123456 becomes kTooLarge.
  for (const WCHAR *c = text[0] == '-' ? text + 1 : text; *c && *c != '.'; ++c) ++digits;
  INT v = 0;
  if (TextToSignedFixed(text, decimals, &v)) return 0;
  if (digits > 5) return text[0] == '-' ? -kTooLarge : kTooLarge;
  return v;
}

void Text(LPWSTR out, INT value, int decimals) { SignedFixedToText(out, value, decimals); }

// The millimetre value and the inch value of a field of an entry.
void FieldValues(const UserLongPaperEntry &e, Field f, INT *mm, INT *inch) {
  // value8, value9 and value10 hold start, cut length and margin in 1/600 inch, value11, value12
  // and value13 their inch copies. The 16-bit ones that cannot be negative are widened through
  // WORD, so a stored -25536 reads as 40000.
  switch (f) {
  case kWidth: *mm = e.width, *inch = WORD(e.widthInch); break;
  case kLength: *mm = e.length, *inch = WORD(e.lengthInch); break;
  case kStart: *mm = DotsToMm(e.value8), *inch = e.value11; break;
  case kCut: *mm = DotsToMm(e.value9), *inch = e.value12; break;
  default: *mm = DotsToMm(WORD(e.value10)), *inch = WORD(e.value13); break;
  }
}

bool Inch(HWND dialog) { return IsDlgButtonChecked(dialog, kInchRadio) == BST_CHECKED; }
bool Modified(HWND dialog, INT edit) { return SendDlgItemMessageW(dialog, edit, EM_GETMODIFY, 0, 0) != 0; }
void Enable(HWND dialog, INT id, bool on) { EnableWindow(GetDlgItem(dialog, id), on); }

void Warn(HWND dialog, const SheetState *sheet, UINT id) {
  WCHAR text[256];
  LoadLangString(sheet->stringModule, id, text, 256);
  MessageBoxW(dialog, text, nullptr, MB_ICONWARNING);
}

// The same rule as in RefreshLongPaperDialog: the defaults disable the choice and the collate
// value in force is not 1. Here the entry is left alone and ShowEntry only shows the box checked
// and greyed; Add then reads the checked box into value7.
bool CutForced(const SheetState *sheet) {
  const DevModePrivate *p = sheet->devModePrivate;
  const DefaultSettings *defaults = FindModelDefaults(p->modelName);
  const INT collate = (p->detailFlags & 0x10) ? sheet->devMode->pub.dmCollate : p->collateDriver;
  return defaults && defaults->UDSLP_Cut_Disabled == 1 && collate != 1;
}

INT FillAdjustModeList(HWND dialog, SheetState *sheet, const UserLongPaperEntry &e) {
  HWND list = GetDlgItem(dialog, kAdjustList);
  // ShowEntry calls this each time, so the old rows must go first or they would pile up. The
  // result is the row to select; a mode other than 1 or 2 selects the first.
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  for (INT i = 0; i < 3; ++i) {
    WCHAR text[128];
    LoadLangString(sheet->stringModule, 11907 + UINT(i), text, 128);
    const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessageW(list, CB_SETITEMDATA, WPARAM(at), i);
  }
  return e.value6 == 1 ? 1 : e.value6 == 2 ? 2 : 0;
}

void ShowEntry(HWND dialog, SheetState *sheet, const UserLongPaperEntry &e) {
  // The entry's own unit decides which of the two stored values is shown, so no conversion from
  // inch to millimetres happens on display.
  const bool inch = e.unitFlag != 0;
  for (int f = 0; f < kFieldCount; ++f) {
    INT mm = 0, milliInch = 0;
    FieldValues(e, Field(f), &mm, &milliInch);
    WCHAR text[kTextChars];
    Text(text, inch ? milliInch : mm, inch ? 3 : 1);
    SetDlgItemTextW(dialog, kEdits[f], text);
    SendDlgItemMessageW(dialog, kEdits[f], EM_SETMODIFY, FALSE, 0);
  }
  SendDlgItemMessageW(dialog, kAdjustList, CB_SETCURSEL, WPARAM(FillAdjustModeList(dialog, sheet, e)), 0);
  ShowLongPaperLimits(dialog, kLimitFirst, inch ? 1 : 0, sheet);
  CheckRadioButton(dialog, kMmRadio, kInchRadio, inch ? kInchRadio : kMmRadio);
  CheckRadioButton(dialog, kModeRadio0, kModeRadio1, e.value5 ? kModeRadio1 : kModeRadio0);
  CheckDlgButton(dialog, kCutFlyCheck, e.flag16 ? BST_CHECKED : BST_UNCHECKED);
  const bool forced = CutForced(sheet);
  Enable(dialog, kCutCheck, !forced);
  CheckDlgButton(dialog, kCutCheck, forced || e.value7 ? BST_CHECKED : BST_UNCHECKED);
  SendDlgItemMessageW(dialog, kNameEdit, EM_SETMODIFY, FALSE, 0);
}

UserLongPaperEntry DefaultEntry(const SheetState *sheet) {
  // Used when the list is empty. The size comes from paper row 278 and the settings from the
  // model's defaults; without defaults the settings stay 0. The inch copies are derived last
  // because they need the final values.
  UserLongPaperEntry e{};
  e.unitFlag = sheet->model.measure ? 1 : 0;
  SHORT width = 0, length = 0;
  GetPaperRowSize(&sheet->model, FindPaperRow(&sheet->model, 278), &width, &length);
  e.width = width, e.length = length;
  if (const DefaultSettings *d = FindModelDefaults(sheet->devModePrivate->modelName)) {
    e.value5 = d->UDSLP_PrtMode, e.value6 = d->UDSLP_AdjMode, e.value7 = d->UDPaperCut, e.flag16 = d->UDSLP_CutFly;
    e.value8 = d->UDSLP_Start, e.value9 = d->UDSLP_Cut, e.value10 = d->UDSLP_Margin;
  }
  e.widthInch = SHORT(MmToMilliInch(e.width));
  e.lengthInch = SHORT(MmToMilliInch(e.length));
  e.value11 = DotsToMilliInch(e.value8);
  e.value12 = DotsToMilliInch(e.value9);
  // DotsToMilliInch in reduced form: 600 dots give 6003 / 6 = 1000. WORD keeps margins above 32767
  // positive.
  e.value13 = SHORT((WORD(e.value10) * 10 + 3) / 6);
  return e;
}

bool LoadEntry(SheetState *sheet, INT id, UserLongPaperEntry *out) {
  // A pending version wins over the stored one, so reselecting a changed paper shows the change.
  if (FindEditedLongPaper(out, id) == 0) return true;
  return QueryUserLongPapers(&sheet->model, 0x107, reinterpret_cast<WORD *>(out), id) != -1;
}

void SelectIndex(HWND dialog, SheetState *sheet, INT index) {
  HWND list = GetDlgItem(dialog, kList);
  SendMessageW(list, LB_SETCURSEL, WPARAM(index), 0);
  g_long.selected = index;
  UserLongPaperEntry e{};
  // If the entry cannot be loaded, current and reference keep their former contents and those are
  // shown.
  if (LoadEntry(sheet, INT(SendMessageW(list, LB_GETITEMDATA, WPARAM(index), 0)), &e))
    g_long.current = g_long.reference = e;
  SetDlgItemTextW(dialog, kNameEdit, g_long.current.name);
  ShowEntry(dialog, sheet, g_long.current);
  // Reset last: writing the name and the edits above sends EN_CHANGE to OnCommand, which could
  // otherwise leave bits set and buttons enabled for a freshly loaded entry.
  g_long.changed = 0;
  EnableEditorButtons(dialog, kButtons, false, false, true);
}

bool NameTaken(const SheetState *sheet, const UserLongPaperEntry &entry) {
  const UserPaperEdits &edits = PendingLongPapers();
  // The entry itself and papers marked as deleted do not count, so a paper can keep its name and a
  // deleted paper's name can be used again at once.
  auto skip = [&](INT id) {
    return id == entry.id || std::find(edits.deletedIds.begin(), edits.deletedIds.end(), id) != edits.deletedIds.end();
  };
  const SHORT count = QueryUserLongPapers(&sheet->model, 1, nullptr, 0);
  if (count > 0) {
    std::vector<WORD> ids(size_t(count) + 1);
    QueryUserLongPapers(&sheet->model, 0x102, ids.data(), 0);
    for (SHORT i = 0; i < count; ++i) {
      const INT id = SHORT(ids[size_t(i)]);
      UserLongPaperEntry cached{};
      // A stored paper with a pending version is judged by the pending name in the loop below.
      // After A is renamed to B, A is free and B is taken.
      if (skip(id) || FindEditedLongPaper(&cached, id) == 0) continue;
      if (QueryUserLongPapers(&sheet->model, 0x107, reinterpret_cast<WORD *>(&cached), id) != -1 &&
          lstrcmpW(cached.name, entry.name) == 0)
        return true;
    }
  }
  for (const UserLongPaperEntry &pending : EditedLongPapers())
    if (!skip(pending.id) && lstrcmpW(pending.name, entry.name) == 0) return true;
  return false;
}

// Reads the controls named by fields into the entry: 0, or the field's
// result after its message.
INT ValidateUserLongPaper(HWND dialog, UserLongPaperEntry *e, INT fields, SheetState *sheet) {
  // Fields outside the mask keep the entry's values, but the range checks still run on them.
  // Results 1 to 7 index the focus table in Refused. The entry may be partly written when a check
  // fails, so callers pass a copy and adopt it only on 0.
  if (fields & kNameBit) {
    if (IsModelPaperWord(sheet, e->name, sheet->devModePrivate->unitCustomSizesShown) || NameTaken(sheet, *e)) {
      Warn(dialog, sheet, 1908);
      return 1;
    }
    if (std::find(e->name, e->name + lstrlenW(e->name), WCHAR(',')) != e->name + lstrlenW(e->name)) {
      Warn(dialog, sheet, 1907);
      return 1;
    }
  }
  const bool inch = Inch(dialog);
  e->unitFlag = inch ? 1 : 0;
  const SizeLimitRecord *limits = GetPaperSizeLimits(&sheet->model);
  const INT minW = limits ? limits->minWidthMm : 1, maxW = limits ? limits->maxWidthMm : 0x7FFF;
  const INT maxL = limits ? limits->maxLengthMm : 0x7FFF;
  INT width = e->width, length = e->length, widthInch = WORD(e->widthInch), lengthInch = WORD(e->lengthInch);
  if (fields & 0x2) {
    if (inch) {
      // The width in 0.1 mm comes from the text at two decimals, the inch copy from the same text
      // at three.
      const INT v = Parse(dialog, kEdits[kWidth], 2);
      width = HundredthInchToMm(v);
      // Hundredths of an inch are coarser than 0.1 mm, so a width at the limit can convert to just
      // outside it. With a minimum of 900 the bound is 354, which converts to 899 and is raised to
      // 900. The inch copy is still checked on its own below.
      if (v >= (minW * 1000 + 1270) / 2540 && v <= (maxW * 1000 + 1270) / 2540) width = std::clamp(width, minW, maxW);
      widthInch = Parse(dialog, kEdits[kWidth], 3);
    } else {
      width = Parse(dialog, kEdits[kWidth], 1);
      widthInch = MmToMilliInch(width);
    }
  }
  if (fields & 0x4) {
    if (inch) {
      length = HundredthInchToMm(Parse(dialog, kEdits[kLength], 2));
      lengthInch = Parse(dialog, kEdits[kLength], 3);
    } else {
      length = Parse(dialog, kEdits[kLength], 1);
      lengthInch = MmToMilliInch(length);
    }
  }
  // Both units must be within the limits, and the test runs on 32-bit values before they are
  // narrowed to SHORT.
  if (width < minW || width > maxW || widthInch < MmToMilliInch(minW) || widthInch > MmToMilliInch(maxW)) {
    Warn(dialog, sheet, 1905);
    return 2;
  }
  if (length < 127 || length > maxL || lengthInch < 500 || lengthInch > MmToMilliInch(maxL)) {
    Warn(dialog, sheet, 1906);
    return 3;
  }
  e->width = SHORT(width), e->length = SHORT(length);
  e->widthInch = SHORT(widthInch), e->lengthInch = SHORT(lengthInch);
  if (fields & kModeBit) e->value5 = IsDlgButtonChecked(dialog, kModeRadio0) == BST_CHECKED ? 0 : 1;
  if (fields & kAdjustBit) {
    const LRESULT item = SendDlgItemMessageW(dialog, kAdjustList, CB_GETCURSEL, 0, 0);
    // With nothing selected the entry keeps its mode.
    if (item >= 0) e->value6 = SHORT(SendDlgItemMessageW(dialog, kAdjustList, CB_GETITEMDATA, WPARAM(item), 0));
  }
  if (fields & kCutBit) e->value7 = IsDlgButtonChecked(dialog, kCutCheck) == BST_CHECKED ? 1 : 0;
  if (fields & kCutFlyBit) e->flag16 = IsDlgButtonChecked(dialog, kCutFlyCheck) == BST_CHECKED ? 1 : 0;
  // Start, cut length and margin: the dots value and its inch copy.
  auto read = [&](Field f, INT *dots, INT *milliInch) {
    // Yields both values from the one shown text. In millimetres, -25.4 is parsed as -254 and
    // gives -600 dots and -1000 for the inch copy.
    if (inch) {
      *milliInch = Parse(dialog, kEdits[f], 3);
      *dots = MilliInchToDots(*milliInch);
    } else {
      const INT mm = Parse(dialog, kEdits[f], 1);
      *dots = MmToDots(mm);
      *milliInch = MmToMilliInch(mm);
    }
  };
  INT start = e->value8, startInch = e->value11;
  if (fields & 0x40) read(kStart, &start, &startInch);
  // Must follow the reading of the mode list, as the mode sets the range. A start of -32000 fits
  // mode 1 but is refused once the mode is changed to 2, even if the start itself was not edited.
  const bool adjust1 = e->value6 == 1;
  if (start < (adjust1 ? -32768 : -31575) || start > (adjust1 ? 32767 : 33960)) {
    Warn(dialog, sheet, 11953);
    return 5;
  }
  INT cut = e->value9, cutInch = e->value12;
  if (fields & 0x80) read(kCut, &cut, &cutInch);
  if (cut < 0 || cut > 32767) {
    Warn(dialog, sheet, 11954);
    return 6;
  }
  // Widened through WORD so that a stored margin above 32767 does not look negative to the check
  // below.
  INT margin = WORD(e->value10), marginInch = WORD(e->value13);
  if (fields & 0x100) read(kMargin, &margin, &marginInch);
  if (margin < 0 || margin > 65535) {
    Warn(dialog, sheet, 11955);
    return 7;
  }
  e->value8 = start, e->value11 = startInch;
  e->value9 = cut, e->value12 = cutInch;
  e->value10 = SHORT(margin), e->value13 = SHORT(marginInch);
  // Unless the model has the wide-paper flag, the width may not exceed the length. This check
  // concerns two fields, and its result 4 puts the focus on the width.
  if (!(sheet->model.flags & kFlagWideUserDefinePaper) && e->width > e->length) {
    Warn(dialog, sheet, 1904);
    return 4;
  }
  return 0;
}

void Refused(HWND dialog, INT result) {
  // Indexed by the result of ValidateUserLongPaper; a new result code needs an entry here.
  static const INT kFocus[8] = {0, kNameEdit, 3121, 3124, 3121, 3171, 3174, 3177};
  SetFocus(GetDlgItem(dialog, kFocus[result]));
  // Puts the list selection back to the row being edited; -1, when there is none, clears it.
  SendDlgItemMessageW(dialog, kList, LB_SETCURSEL, WPARAM(g_long.selected), 0);
}

void Label(const UserLongPaperEntry &e, LPWSTR out) {
  WCHAR w[kTextChars], l[kTextChars];
  if (e.unitFlag) {
    Text(w, WORD(e.widthInch), 3);
    Text(l, WORD(e.lengthInch), 3);
  } else {
    Text(w, e.width, 1);
    Text(l, e.length, 1);
  }
  wsprintfW(out, e.unitFlag ? TEXT("%s %s x %sin") : TEXT("%s %s x %smm"), e.name, w, l);
}

void AfterStore(HWND dialog) {
  g_long.reference = g_long.current;
  g_long.changed = 0;
  EnableEditorButtons(dialog, kButtons, false, false, true);
  SetFocus(GetDlgItem(dialog, IDOK));
}

void PutLabel(HWND dialog, const UserLongPaperEntry &e, INT at) {
  // Label writes without a length check. A name of 37 characters, two numbers of up to 15 and 6
  // fixed characters take 74 places with the terminator.
  WCHAR label[160];
  Label(e, label);
  HWND list = GetDlgItem(dialog, kList);
  if (at < 0) {
    // The returned position is used because the list box decides where the row goes.
    at = INT(SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label)));
  } else {
    // A list box row's text cannot be changed in place, so the row is replaced at the same
    // position. Its item data is lost with it, which is why the id is set again below.
    SendMessageW(list, LB_DELETESTRING, WPARAM(at), 0);
    SendMessageW(list, LB_INSERTSTRING, WPARAM(at), reinterpret_cast<LPARAM>(label));
  }
  SendMessageW(list, LB_SETITEMDATA, WPARAM(at), e.id);
  SendMessageW(list, LB_SETCURSEL, WPARAM(at), 0);
  g_long.selected = at;
}

void OnAdd(HWND dialog, SheetState *sheet) {
  // Reads up to 37 characters and the terminator into the entry; this happens before validation,
  // so a refused name stays in current.
  GetDlgItemTextW(dialog, kNameEdit, g_long.current.name, 38);
  if (g_long.listCount >= kMaxListed) {
    Warn(dialog, sheet, 1916);
    return;
  }
  UserLongPaperEntry e = g_long.current;
  // A new paper must not carry the id of the row it was copied from, or NameTaken would skip that
  // row and let its name be used twice.
  e.id = 0;
  if (INT r = ValidateUserLongPaper(dialog, &e, kAllFields, sheet)) {
    Refused(dialog, r);
    return;
  }
  if (StoreEditedLongPaper(kStoreAdd, &e) == 0) return;  // no memory: nothing listed
  g_long.current = e;
  ShowEntry(dialog, sheet, e);
  PutLabel(dialog, e, -1);
  ++g_long.listCount;
  AfterStore(dialog);
}

void OnChange(HWND dialog, SheetState *sheet) {
  if (g_long.selected < 0) return;
  GetDlgItemTextW(dialog, kNameEdit, g_long.current.name, 38);
  UserLongPaperEntry e = g_long.current;
  // Reads just the edited fields, so the untouched ones keep their exact stored values instead of
  // being converted again from the shown text.
  if (INT r = ValidateUserLongPaper(dialog, &e, g_long.changed, sheet)) {
    Refused(dialog, r);
    return;
  }
  // Compares whole entries rather than testing the changed bits, because a mere unit switch sets
  // no bit yet changes unitFlag and has to be stored. An identical entry skips the store and is
  // only shown again.
  if (std::memcmp(&e, &g_long.reference, sizeof e) != 0 && StoreEditedLongPaper(kStoreReplace, &e) == 0) return;
  g_long.current = e;
  ShowEntry(dialog, sheet, e);
  PutLabel(dialog, e, g_long.selected);
  AfterStore(dialog);
}

void ShowDefault(HWND dialog, SheetState *sheet) {
  // Leaves g_long.selected and the buttons to the caller.
  g_long.current = DefaultEntry(sheet);
  SetDlgItemTextW(dialog, kNameEdit, TEXT(""));
  ShowEntry(dialog, sheet, g_long.current);
}

void OnDelete(HWND dialog, SheetState *sheet) {
  if (g_long.selected < 0) return;
  if (!ConfirmDelete(dialog, sheet)) return;
  HWND list = GetDlgItem(dialog, kList);
  const INT at = g_long.selected;
  const INT id = INT(SendMessageW(list, LB_GETITEMDATA, WPARAM(at), 0));
  SendMessageW(list, LB_DELETESTRING, WPARAM(at), 0);
  // A negative id belongs to a paper held in the pending list, which is removed there. Other ids
  // are noted in deletedIds, and the stored paper is not touched here.
  if (id < 0) {
    UserLongPaperEntry e{};
    e.id = SHORT(id);
    StoreEditedLongPaper(kStoreRemove, &e);
  } else {
    PendingLongPapers().deletedIds.push_back(id);
  }
  if (--g_long.listCount <= 0) {
    ShowDefault(dialog, sheet);
    g_long.selected = -1;
    Enable(dialog, kDeleteButton, false);
    Enable(dialog, kChangeButton, false);
    SetFocus(GetDlgItem(dialog, IDOK));
  } else {
    // The row that moved up is selected, or the new last one: deleting row 4 of five leaves four
    // rows, and min(4, 3) selects row 3.
    SelectIndex(dialog, sheet, std::min(at, g_long.listCount - 1));
  }
  Enable(dialog, kAddButton, false);
  g_long.changed = 0;
}

void SwitchUnit(HWND dialog, SheetState *sheet, bool toInch) {
  // A click on the unit already shown must not convert anything.
  if (Inch(dialog) == toInch) return;
  CheckRadioButton(dialog, kMmRadio, kInchRadio, toInch ? kInchRadio : kMmRadio);
  g_long.current.unitFlag = toInch ? 1 : 0;
  ShowLongPaperLimits(dialog, kLimitFirst, toInch ? 1 : 0, sheet);
  for (int f = 0; f < kFieldCount; ++f) {
    INT mm = 0, milliInch = 0;
    // An edit that was not typed in takes its text from the entry's stored value in the new unit,
    // so switching to and fro adds no rounding.
    FieldValues(g_long.current, Field(f), &mm, &milliInch);
    if (Modified(dialog, kEdits[f])) {
      // The modify flag is cleared below, but this bit still makes OnChange read the edit.
      g_long.changed |= kFieldBits[f];
      if (toInch) {
        mm = Parse(dialog, kEdits[f], 1);
        milliInch = MmToMilliInch(mm);
      } else {
        const INT typed = Parse(dialog, kEdits[f], 3);
        // A typed width equal to the entry's inch copy takes the entry's own millimetre width
        // instead of a converted one.
        mm = f == kWidth && typed == WORD(g_long.current.widthInch) ? g_long.current.width : MilliInchToMm(typed);
      }
    }
    WCHAR text[kTextChars];
    Text(text, toInch ? milliInch : mm, toInch ? 3 : 1);
    SetDlgItemTextW(dialog, kEdits[f], text);
    SendDlgItemMessageW(dialog, kEdits[f], EM_SETMODIFY, FALSE, 0);
  }
  // The unit is part of the entry, so a switch alone is a change that can be stored, provided
  // there is a row to store it in.
  Enable(dialog, kChangeButton, g_long.listCount > 0);
}

void InitDialog(HWND dialog, SheetState *sheet) {
  // Pending edits from an earlier run are dropped here; Cancel leaves them behind.
  FreePendingEdits(PendingLongPapers());
  g_long = {};
  g_long.selected = -1;
  WCHAR title[256];
  LoadLangString(sheet->stringModule, 12100, title, 256);
  SetWindowTextW(dialog, title);
  InitSubDialog(dialog, sheet, kCaptions);
  RefreshUserLongPaperCache();
  const INT all = QueryUserLongPapers(&sheet->model, 1, nullptr, 0);
  // At most 32 papers are listed. A failed query gives a negative count, which skips the loop.
  const INT count = std::min(all, kMaxListed);
  HWND list = GetDlgItem(dialog, kList);
  INT listed = 0;
  if (count > 0) {
    // Sized for the full number of papers, not for the 32 listed, because the query for ids is not
    // told a limit.
    std::vector<WORD> ids(size_t(all) + 1);
    QueryUserLongPapers(&sheet->model, 0x102, ids.data(), 0);
    for (INT i = 0; i < count; ++i) {
      const INT id = SHORT(ids[size_t(i)]);
      WCHAR label[64] = {};
      const SHORT r = QueryUserLongPapers(&sheet->model, 3, reinterpret_cast<WORD *>(label), id);
      // Papers whose label query gives a negative result are left out, so listCount may be smaller
      // than count.
      if (r == -1 || (r & 0x8000)) continue;
      const LRESULT item = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label));
      SendMessageW(list, LB_SETITEMDATA, WPARAM(item), id);
      ++listed;
    }
  }
  g_long.listCount = listed;
  if (listed > 0) {
    SelectIndex(dialog, sheet, 0);
  } else {
    ShowDefault(dialog, sheet);
    Enable(dialog, kDeleteButton, false);
  }
  // Limits typing to 12 characters; the reads in OnAdd and OnChange would take more.
  SendDlgItemMessageW(dialog, kNameEdit, EM_LIMITTEXT, 12, 0);
  for (int f = 0; f < kFieldCount; ++f) SendDlgItemMessageW(dialog, kEdits[f], EM_LIMITTEXT, WPARAM(kEditLimits[f]), 0);
  // Comes after the entry is shown, since filling the edits can enable these buttons through
  // EN_CHANGE.
  Enable(dialog, kAddButton, false);
  Enable(dialog, kChangeButton, false);
  g_long.reference = g_long.current;
  g_long.changed = 0;
  SetFocus(GetDlgItem(dialog, kNameEdit));
}

void Changed(HWND dialog, INT bit) {
  // Change needs a row to replace, so it stays off while the list is empty; the bit is recorded
  // either way.
  if (g_long.listCount > 0) Enable(dialog, kChangeButton, true);
  g_long.changed |= bit;
}

void OnCommand(HWND dialog, SheetState *sheet, INT id, INT code) {
  for (int f = 0; f < kFieldCount; ++f) {
    if (id != kEdits[f]) continue;
    ImmAssociateContext(GetDlgItem(dialog, id), nullptr);
    // Width and length are entries 0 and 1, so 1 - f is the other one of the pair.
    if (f <= kLength) ImmAssociateContext(GetDlgItem(dialog, kEdits[1 - f]), nullptr);
    // EN_CHANGE also arrives for texts the dialog writes itself; requiring the modify flag leaves
    // those out.
    if (code == EN_CHANGE && Modified(dialog, id)) Changed(dialog, kFieldBits[f]);
    return;
  }
  switch (id) {
  case kList:
    if (code == LBN_SELCHANGE) {
      const LRESULT item = SendDlgItemMessageW(dialog, kList, LB_GETCURSEL, 0, 0);
      if (item >= 0) SelectIndex(dialog, sheet, INT(item));
    }
    return;
  case kNameEdit:
    if (code == EN_CHANGE) OnEditorNameChange(dialog, kNameEdit, kButtons, g_long.listCount, &g_long.changed);
    return;
  case kModeRadio0:
  case kModeRadio1:
    CheckRadioButton(dialog, kModeRadio0, kModeRadio1, id);
    Changed(dialog, kModeBit);
    return;
  case kAdjustList:
    if (code == CBN_SELCHANGE) Changed(dialog, kAdjustBit);
    return;
  case kCutCheck:
  case kCutFlyCheck:
    // The handler flips the mark itself, so the template must not use automatic check boxes: those
    // have already flipped when the click arrives and would be turned back.
    CheckDlgButton(dialog, id, IsDlgButtonChecked(dialog, id) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    Changed(dialog, id == kCutCheck ? kCutBit : kCutFlyBit);
    return;
  case kMmRadio:
  case kInchRadio:
    SwitchUnit(dialog, sheet, id == kInchRadio);
    return;
  case kAddButton: OnAdd(dialog, sheet); return;
  case kChangeButton: OnChange(dialog, sheet); return;
  case kDeleteButton: OnDelete(dialog, sheet); return;
  case IDOK:
    EndEditorWithResult(dialog, kList, PendingLongPapers());
    return;
  case IDCANCEL:
    // Nothing is committed, and the pending list stays as it is until InitDialog clears it.
    EndDialog(dialog, IDCANCEL);
    return;
  default:
    return;
  }
}

} // namespace

INT_PTR CALLBACK LongPaperEditDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto *sheet = reinterpret_cast<SheetState *>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    if (sheet) InitDialog(dialog, sheet);
    // FALSE keeps the focus InitDialog has put on the name edit; TRUE would let the system move it
    // to the default control.
    return FALSE;
  }
  SheetState *sheet = PageSheet(dialog);
  if (!sheet || message != WM_COMMAND) return FALSE;
  OnCommand(dialog, sheet, LOWORD(wParam), HIWORD(wParam));
  return TRUE;
}

} // namespace qxpt
