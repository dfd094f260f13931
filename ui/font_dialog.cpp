// The TrueType font dialog (template 1600): how TrueType text is sent, the
// substitution switch and the map of installed families to printer fonts.
// Substitution records come from QXPT.INI, which every user may write: an
// index is used only when it names a substitution target of the table.
#include <string>
#include "bitmap_control.h"
#include "font_dialog.h"
#include "font_substitutions.h"
#include "lang_modules.h"
#include "layout_preview.h"
#include "page_framework.h"
#include "printer_queries.h"
#include "restore_defaults.h"
#include "setting_selector.h"
#include "setting_sets.h"

namespace qxpt {
namespace {

using Text = std::basic_string<WCHAR>;

// Control ids of template 1600. 2739 is a second id for the bitmap choice: OnCommand treats it
// like 1612 but puts the check mark on 1612, since only 1611 and 1612 form the radio range given
// to CheckRadioButton.
constexpr INT kOutlineRadio = 1611, kBitmapRadio = 1612, kBitmapRadioAlias = 2739, kPicture = 1614,
              kSubstituteCheck = 1613, kFamilyList = 1622, kPrinterFontList = 1624, kSameNameButton = 2740;
constexpr INT kDefaultsButton = 20, kAllDefaultsButton = 21, kHelpButton = 50;
constexpr UINT kOutlineBitmap = 113, kBitmapBitmap = 114;
constexpr UINT kNoSubstitution = 3600, kDoubleByteWarning = 3700, kPitchWarning = 3701, kWarningCaption = 3801;
constexpr DWORD kHelpContext = 6160;
// Bits of a font record's attributes. 0x800 marks a font that may be offered as a substitution
// target, and 0x100 is compared with the pitch of the TrueType face to decide on the pitch
// warning.
constexpr DWORD kTargetFlag = 0x800, kProportionalFlag = 0x100;

// Pairs of control id and string id, closed by -1; the help table below closes with 0 instead, so
// a new row must go before the right end mark.
const CaptionPair kCaptions[] = {{1610, 4215}, {1611, 4216}, {1612, 4217}, {1613, 4218}, {1620, 4219},
                                 {1621, 4220}, {1623, 4221}, {140, 9601},  {142, 9602},  {143, 9603},
                                 {21, 2208},   {IDOK, 2210}, {IDCANCEL, 2211}, {20, 2207}, {50, 2209}, {-1, 0}};
const HelpPair kHelp[] = {{1610, 6210}, {1611, 6210}, {1612, 6210}, {1614, 6210}, {1613, 6220},
                          {1620, 6230}, {1621, 6230}, {1622, 6230}, {1623, 6230}, {1624, 6230},
                          {50, 5640},   {140, 5100},  {141, 5100},  {142, 5100},  {143, 5100},
                          {20, 5020},   {0, 0}};
// Both tables end at 0. This one leaves out the check box 1613, because the box must stay usable
// to switch the lists on again; the group table includes it for hiding the whole feature.
const INT kSubstitutionControls[] = {kFamilyList, kPrinterFontList, 1621, 1623, 0};
const INT kSubstitutionGroup[] = {kSubstituteCheck, 1620, 1621, 1622, 1623, 1624, 0};

// As the dialog opened, for Cancel (the property sheet's thread).
SHORT g_savedTTOption = 0, g_savedSubstitution = 0;

// The record being edited: the face selected in list 1622 and its font index. It is separate from
// the nodes of sheet->substitutions, so a change here reaches the saved list only when
// OnPrinterFontChosen copies it there.
SubstitutionItem *CurrentRecord(SheetState *sheet) {
  return reinterpret_cast<SubstitutionItem *>(sheet->substitutionList.item);
}

// Folds a null table, null records and a count of zero or less into one null result, so callers
// need a single test before they loop or index.
const ResidentFontList *FontTable(const SheetState *sheet) {
  const ResidentFontList *t = sheet->fontList;
  return t && t->records && t->count > 0 ? t : nullptr;
}

// The gate for every index that comes from a record. -1, the value for no substitution, fails the
// range test; a row without the target flag or without a face name fails as well.
bool IsTarget(const SheetState *sheet, INT index) {
  const ResidentFontList *t = FontTable(sheet);
  return t && index >= 0 && index < t->count && (t->records[index].attributes & kTargetFlag) &&
         t->records[index].faceName;
}

// Does no checking of its own: call it only for an index that IsTarget has accepted.
LPCWSTR FontName(const SheetState *sheet, INT index) { return sheet->fontList->records[index].faceName; }

// The first substitution target named name (exact), or -1.
INT TargetIndex(const SheetState *sheet, LPCWSTR name) {
  const ResidentFontList *t = FontTable(sheet);
  // Case counts in the comparison. When two targets share a name, the lower index wins.
  for (INT i = 0; t && i < t->count; ++i)
    if (IsTarget(sheet, i) && lstrcmpW(FontName(sheet, i), name) == 0) return i;
  return -1;
}

// The item of list 1624 for an index: its position among the targets plus
// 1, or 0 for no substitution and for an index that is no target.
INT TargetItem(const SheetState *sheet, INT index) {
  // With targets at rows 0, 2 and 5, index 5 gives 1 + 2 = item 3, and index 3 gives 0. This
  // matches list 1624 because FillFontSubstitutionLists adds the no-substitution line first and
  // then the targets in table order.
  if (!IsTarget(sheet, index)) return 0;
  INT item = 1;
  for (INT i = 0; i < index; ++i) item += IsTarget(sheet, i) ? 1 : 0;
  return item;
}

// Reads one list box line of whatever length; a negative item, or one the list box does not know
// (LB_ERR is negative), gives an empty text.
Text ListText(HWND dialog, INT list, LRESULT item) {
  const LRESULT length = SendDlgItemMessageW(dialog, list, LB_GETTEXTLEN, WPARAM(item), 0);
  if (item < 0 || length < 0) return Text();
  Text text(size_t(length) + 1, 0);
  SendDlgItemMessageW(dialog, list, LB_GETTEXT, WPARAM(item), reinterpret_cast<LPARAM>(text.data()));
  // LB_GETTEXTLEN may report more characters than the text has, so the buffer is cut at the
  // terminator actually written.
  text.resize(size_t(lstrlenW(text.c_str())));
  return text;
}

// The substitution record of a face (exact), or null; the node in *node.
SubstitutionItem *FindRecord(NodeList *list, LPCWSTR face, HGLOBAL *node) {
  // Each node starts with the handle of the next one.
  for (HGLOBAL n = list->first; n;) {
    // A node that cannot be locked ends the search with null, which callers cannot tell from a
    // face without a record.
    auto *item = static_cast<SubstitutionItem *>(GlobalLock(n));
    if (!item) return nullptr;
    // The next handle has to be read while the node is locked; after GlobalUnlock the pointer may
    // no longer be used.
    const HGLOBAL next = *reinterpret_cast<HGLOBAL *>(item->link);
    if (lstrcmpW(item->face, face) == 0) {
      *node = n;
      return item; // locked: the caller unlocks *node
    }
    GlobalUnlock(n);
    n = next;
  }
  return nullptr;
}

// Adds a record at the list's end without looking for an existing one, so callers search with
// FindRecord first to keep one record per face. False means that nothing was written.
bool AppendRecord(NodeList *list, LPCWSTR face, INT index) {
  HGLOBAL node = NodeListAppendNew(list);
  auto *item = node ? static_cast<SubstitutionItem *>(GlobalLock(node)) : nullptr;
  if (!item) return false;
  CopyText(item->face, 32, face);
  item->printerFont = index;
  GlobalUnlock(node);
  return true;
}

// The index of the face's record, -1 without one.
INT RecordIndex(SheetState *sheet, LPCWSTR face) {
  HGLOBAL node = nullptr;
  SubstitutionItem *item = FindRecord(sheet->substitutions, face, &node);
  if (!item) return -1;
  // The stored index may itself be -1, for a face whose default replacement was switched off, so
  // -1 does not prove that there is no record. It is copied out before the unlock.
  const INT index = item->printerFont;
  GlobalUnlock(node);
  return index;
}

void EnableControls(HWND dialog, const INT *controls, bool enable) {
  for (const INT *c = controls; *c; ++c) EnableWindow(GetDlgItem(dialog, *c), enable);
}

// Visibility and enabled state change together, because a control that is only hidden can still
// answer to its keyboard mnemonic.
void ShowSubstitutionGroup(HWND dialog, bool show) {
  for (const INT *c = kSubstitutionGroup; *c; ++c) {
    ShowWindow(GetDlgItem(dialog, *c), show ? SW_SHOW : SW_HIDE);
    EnableWindow(GetDlgItem(dialog, *c), show);
  }
}

// Shows the picture of the current download choice: bitmap 113 for outlines, 114 for every other
// dmTTOption value.
void ShowDownloadPicture(HWND dialog, SheetState *sheet) {
  SendDlgItemMessageW(dialog, kPicture, BMM_SETLATCH, 1, 0);
  SendDlgItemMessageW(dialog, kPicture, BMM_SETBITMAP, reinterpret_cast<WPARAM>(sheet->dialogModule),
                      sheet->devMode->pub.dmTTOption == DMTT_DOWNLOAD_OUTLINE ? kOutlineBitmap : kBitmapBitmap);
}

// ---- font enumeration ----

int CALLBACK FontEnumListProc(const LOGFONTW *font, const TEXTMETRICW *, DWORD type, LPARAM list) {
  // Names starting with @ are the rotated variants of East Asian fonts for vertical writing; they
  // are left out so that a family appears once. The list box handle travels in the LPARAM.
  if ((type & TRUETYPE_FONTTYPE) && font->lfFaceName[0] != '@')
    SendMessageW(reinterpret_cast<HWND>(list), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(font->lfFaceName));
  return 1;
}

// EnumFontFamiliesW returns the last value of its callback, and 0 stops the walk. The probe
// therefore gives 0 as soon as one style is fixed pitch; bit 2 is VARIABLE_PITCH.
int CALLBACK FontPitchProbeProc(const LOGFONTW *font, const TEXTMETRICW *, DWORD, LPARAM) {
  return (font->lfPitchAndFamily & 2) ? 1 : 0;
}

// Works like the pitch probe, but answers 1 for charset numbers from 128 (SHIFTJIS_CHARSET)
// upwards.
int CALLBACK FontCharsetProbeProc(const LOGFONTW *font, const TEXTMETRICW *, DWORD, LPARAM) {
  return font->lfCharSet >= 128 ? 1 : 0;
}

// Returns 0 on a match to end the walk, so 0 means found. The full name must equal the family name
// too: for Arial the regular style matches, while a style with the full name Arial Bold does not.
// The type is tested first because the full name is read only for TrueType fonts.
int CALLBACK FontEnumMatchProc(const LOGFONTW *font, const TEXTMETRICW *, DWORD type, LPARAM name) {
  const auto *full = reinterpret_cast<const ENUMLOGFONTW *>(font);
  const auto face = reinterpret_cast<LPCWSTR>(name);
  return type == TRUETYPE_FONTTYPE && lstrcmpiW(font->lfFaceName, face) == 0 && lstrcmpW(full->elfFullName, face) == 0
             ? 0
             : 1;
}

// Kind 1 asks for the pitch, any other kind for the charset. The dialog's DC is used, so the
// answer concerns the fonts of the screen, not those of the printer.
int ProbeFontFamily(HWND dialog, LPCWSTR face, int kind) {
  HDC dc = GetDC(dialog);
  const int answer = EnumFontFamiliesW(dc, face, kind == 1 ? FontPitchProbeProc : FontCharsetProbeProc, 0);
  ReleaseDC(dialog, dc);
  return answer;
}

bool TrueTypeFamilyExists(HWND dialog, LPCWSTR name) {
  HDC dc = GetDC(dialog);
  const bool found = EnumFontFamiliesW(dc, name, FontEnumMatchProc, reinterpret_cast<LPARAM>(name)) == 0;
  ReleaseDC(dialog, dc);
  return found;
}

// ---- the lists ----

void Warn(HWND dialog, SheetState *sheet, UINT message) {
  WCHAR text[512], caption[256];
  LoadLangString(sheet->stringModule, message, text, 512);
  LoadLangString(sheet->stringModule, kWarningCaption, caption, 256);
  MessageBoxW(dialog, text, caption, MB_ICONWARNING);
}

// Copies the list's index for the current face into the current record and selects the matching
// line. LB_SETCURSEL sends no LBN_SELCHANGE, so this does not run OnPrinterFontChosen and cannot
// alter the list.
void ShowRecordOfCurrentFace(HWND dialog, SheetState *sheet) {
  SubstitutionItem *current = CurrentRecord(sheet);
  current->printerFont = RecordIndex(sheet, current->face);
  SendDlgItemMessageW(dialog, kPrinterFontList, LB_SETCURSEL, WPARAM(TargetItem(sheet, current->printerFont)), 0);
}

void OnFamilySelected(HWND dialog, SheetState *sheet) {
  const LRESULT item = SendDlgItemMessageW(dialog, kFamilyList, LB_GETCURSEL, 0, 0);
  // LB_ERR, the answer when no line is selected, is negative; the current record then keeps its
  // face.
  if (item < 0) return;
  CopyText(CurrentRecord(sheet)->face, 32, ListText(dialog, kFamilyList, item).c_str());
  ShowRecordOfCurrentFace(dialog, sheet);
}

// Tells whether a target's default substitution row names this face. OnPrinterFontChosen uses it
// to choose between keeping a record with -1 and removing the record.
bool ReplacedByDefault(const SheetState *sheet, LPCWSTR face) {
  const ResidentFontList *t = FontTable(sheet);
  for (INT i = 0; t && i < t->count; ++i) {
    const auto *row = static_cast<const DefaultSubstitutionRow *>(t->records[i].fontRow);
    if (IsTarget(sheet, i) && row && lstrcmpW(row->faceName, face) == 0) return true;
  }
  return false;
}

// Stores the line chosen in list 1624 for the current face, first in the current record and then
// in the list. The list is written to QXPT.INI later, on OK or Apply.
void OnPrinterFontChosen(HWND dialog, SheetState *sheet) {
  const LRESULT item = SendDlgItemMessageW(dialog, kPrinterFontList, LB_GETCURSEL, 0, 0);
  if (item < 0) return;
  SubstitutionItem *current = CurrentRecord(sheet);
  const Text text = ListText(dialog, kPrinterFontList, item);
  // Item 0 is the no-substitution line. Other lines are looked up by their text, so the result
  // does not depend on their position in the list box.
  const INT index = item == 0 ? -1 : TargetIndex(sheet, text.c_str());
  if (index >= 0) {
    const DWORD attributes = sheet->fontList->records[index].attributes;
    const bool doubleByte = sheet->fontList->records[index].codePage != 0;
    // The warnings do not block: the choice is stored after them in any case. This one appears for
    // a face with a charset of 128 or more when the printer font's codePage is 0.
    if (ProbeFontFamily(dialog, current->face, 2) == 1 && !doubleByte) Warn(dialog, sheet, kDoubleByteWarning);
    // A fixed-pitch face gives 0; mapped to a font with bit 0x100 set, which counts as 1, the two
    // differ and the warning appears.
    if (ProbeFontFamily(dialog, current->face, 1) != ((attributes & kProportionalFlag) ? 1 : 0))
      Warn(dialog, sheet, kPitchWarning);
  }
  current->printerFont = index;
  HGLOBAL node = nullptr;
  if (SubstitutionItem *record = FindRecord(sheet->substitutions, current->face, &node)) {
    // Choosing no substitution normally removes the record. A face with a default replacement
    // keeps its record with -1 instead, so the list still states that the user wants none.
    if (index >= 0 || ReplacedByDefault(sheet, current->face)) {
      record->printerFont = index;
      GlobalUnlock(node);
    } else {
      // The lock taken by FindRecord is released before the node is handed over for removal.
      GlobalUnlock(node);
      NodeListRemove(sheet->substitutions, node);
    }
  } else if (index >= 0) {
    // Without a record, choosing no substitution needs no action; only a real target adds one.
    AppendRecord(sheet->substitutions, current->face, index);
  }
}

// Maps each installed TrueType family to the printer font of the same name, then reports, saves
// and shows the new records. When none was added it ends without a message and without writing.
void AddSameNameSubstitutions(HWND dialog, SheetState *sheet) {
  const ResidentFontList *t = FontTable(sheet);
  Text added;
  for (INT i = 0; t && i < t->count; ++i) {
    if (!IsTarget(sheet, i)) continue;
    LPCWSTR name = FontName(sheet, i);
    HGLOBAL node = nullptr;
    // An existing record is left as it is, even one that holds -1, so the button never overrides a
    // choice already made.
    if (FindRecord(sheet->substitutions, name, &node)) {
      GlobalUnlock(node);
      continue;
    }
    // The test for the installed family comes first; only a record that was really appended gets
    // into the message.
    if (!TrueTypeFamilyExists(dialog, name) || !AppendRecord(sheet->substitutions, name, i)) continue;
    if (!added.empty()) added += TEXT(", ");
    added += name;
  }
  if (added.empty()) return;
  MessageBoxW(dialog, added.c_str(), TEXT("Font Substitutions"), MB_ICONINFORMATION);
  SaveFontSubstitutions(sheet->substitutions, sheet->devModePrivate->modelName);
  FillFontSubstitutionLists(dialog, sheet, 0);
}

void AfterChange(HWND dialog, SheetState *sheet) {
  SelectCurrentSettingItem(dialog, sheet);
  NotifySheetChanged(dialog);
}

void OnCommand(HWND dialog, SheetState *sheet, WPARAM wParam) {
  // Only the two list boxes look at the notification code; the buttons act on any code that
  // arrives with their id.
  const INT id = LOWORD(wParam), code = HIWORD(wParam);
  DEVMODEW &pub = sheet->devMode->pub;
  DevModePrivate *p = sheet->devModePrivate;
  switch (id) {
  case kOutlineRadio:
  case kBitmapRadio:
  case kBitmapRadioAlias: {
    const SHORT option = id == kOutlineRadio ? DMTT_DOWNLOAD_OUTLINE : DMTT_DOWNLOAD;
    // Clicking the option already in force redraws the controls but does not mark the sheet as
    // changed.
    const bool changed = pub.dmTTOption != option;
    pub.dmTTOption = option;
    CheckRadioButton(dialog, kOutlineRadio, kBitmapRadio, id == kOutlineRadio ? kOutlineRadio : kBitmapRadio);
    ShowDownloadPicture(dialog, sheet);
    if (changed) AfterChange(dialog, sheet);
    break;
  }
  case kSubstituteCheck:
    // The field decides, not the check box: any nonzero value becomes 0, and 0 becomes 1. The box
    // and the lists are then set from the field.
    p->truetypeFontSubstitutionActive = p->truetypeFontSubstitutionActive ? 0 : 1;
    CheckDlgButton(dialog, kSubstituteCheck, p->truetypeFontSubstitutionActive ? BST_CHECKED : BST_UNCHECKED);
    EnableControls(dialog, kSubstitutionControls, p->truetypeFontSubstitutionActive != 0);
    AfterChange(dialog, sheet);
    break;
  case kFamilyList:
    if (code == LBN_SELCHANGE) OnFamilySelected(dialog, sheet);
    break;
  case kPrinterFontList:
    // Without a font table list 1624 holds only its first line, and there are no records to
    // compare with.
    if (code == LBN_SELCHANGE && FontTable(sheet)) OnPrinterFontChosen(dialog, sheet);
    break;
  case kSameNameButton:
    AddSameNameSubstitutions(dialog, sheet);
    break;
  case IDOK:
    SaveFontSubstitutions(sheet->substitutions, p->modelName);
    EndDialog(dialog, IDOK);
    break;
  case IDCANCEL:
    // Undoes the two saved fields directly. The list has no copy in memory, so it is emptied, set
    // up again and loaded from the stored records.
    pub.dmTTOption = g_savedTTOption;
    p->truetypeFontSubstitutionActive = g_savedSubstitution;
    NodeListClear(sheet->substitutions);
    NodeListInit(sheet->substitutions, sizeof(SubstitutionItem));
    if (sheet->fontList) LoadFontSubstitutions(sheet->fontList, sheet->substitutions, p->modelName);
    EndDialog(dialog, IDCANCEL);
    break;
  case kDefaultsButton:
  case kAllDefaultsButton:
    // Button 20 restores the font settings only, 21 calls the general RestoreDefaults; both need
    // the refill because the controls do not follow the sheet by themselves.
    if (id == kDefaultsButton) RestoreFontGroup(sheet, kRestoreModelDefaults);
    else RestoreDefaults(sheet);
    FillFontSubstitutionLists(dialog, sheet, 0);
    AfterChange(dialog, sheet);
    break;
  case kHelpButton:
    HtmlHelpW(dialog, GetDriverHelpFile(sheet->printer), HH_HELP_CONTEXT, kHelpContext);
    break;
  case kSettingSetComboId:
  case 142:
  case 143: {
    bool handled = false;
    // A result of 1 calls for a refill. The argument 1 keeps FillAndSelectSettingSet from running
    // again while the combo box is being handled.
    if (HandleSettingSetCommand(dialog, sheet, wParam, &handled) == 1) FillFontSubstitutionLists(dialog, sheet, 1);
    break;
  }
  default:
    break;
  }
}

void OnNotify(HWND dialog, SheetState *sheet, const NMHDR *header) {
  if (!header) return;
  switch (header->code) {
  case PSN_HELP:
    HtmlHelpW(header->hwndFrom, GetDriverHelpFile(sheet->printer), HH_HELP_CONTEXT, kHelpContext);
    break;
  case PSN_RESET:
    sheet->sheetFlags &= WORD(~kSheetApplied);
    break;
  case PSN_APPLY:
    // The substitutions go to their own store, apart from the device mode, and so are saved before
    // the session is committed.
    SaveFontSubstitutions(sheet->substitutions, sheet->devModePrivate->modelName);
    sheet->sheetFlags |= kSheetApplied;
    CommitSession(sheet, 1);
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, PSNRET_NOERROR);
    break;
  default:
    break;
  }
}

} // namespace

// Brings every control in line with the sheet and moves the family selection back to the first
// line. A nonzero keep leaves the setting-set combo box alone; 0 refills it too.
void FillFontSubstitutionLists(HWND dialog, SheetState *sheet, int keep) {
  DevModePrivate *p = sheet->devModePrivate;
  if (!keep) FillAndSelectSettingSet(dialog, sheet);
  const bool outline = sheet->devMode->pub.dmTTOption == DMTT_DOWNLOAD_OUTLINE;
  ShowDownloadPicture(dialog, sheet);
  CheckRadioButton(dialog, kOutlineRadio, kBitmapRadio, outline ? kOutlineRadio : kBitmapRadio);
  CheckDlgButton(dialog, kSubstituteCheck, p->truetypeFontSubstitutionActive ? BST_CHECKED : BST_UNCHECKED);

  HWND families = GetDlgItem(dialog, kFamilyList);
  SendMessageW(families, LB_RESETCONTENT, 0, 0);
  HDC dc = GetDC(dialog);
  // A null family name makes the enumeration report one font of each family, which gives one line
  // per family.
  EnumFontFamiliesW(dc, nullptr, FontEnumListProc, reinterpret_cast<LPARAM>(families));
  ReleaseDC(dialog, dc);
  HWND fonts = GetDlgItem(dialog, kPrinterFontList);
  SendMessageW(fonts, LB_RESETCONTENT, 0, 0);
  WCHAR none[256];
  LoadLangString(sheet->stringModule, kNoSubstitution, none, 256);
  // This line must be added first: TargetItem and OnPrinterFontChosen both take item 0 as no
  // substitution.
  SendMessageW(fonts, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none));
  const ResidentFontList *table = FontTable(sheet);
  for (INT i = 0; table && i < table->count; ++i)
    if (IsTarget(sheet, i)) SendMessageW(fonts, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(FontName(sheet, i)));

  SendMessageW(families, LB_SETCURSEL, 0, 0);
  // Both lists have to be filled by now, since the first family's record selects a line in list
  // 1624. With no family at all the face becomes empty.
  CopyText(CurrentRecord(sheet)->face, 32, ListText(dialog, kFamilyList, 0).c_str());
  ShowRecordOfCurrentFace(dialog, sheet);

  // With choice 1 or 3 the user can change neither the download option nor the substitution,
  // though the stored values stay and are still shown.
  const bool fixedOutput = p->outputModeChoiceModel == 1 || p->outputModeChoiceModel == 3;
  EnableWindow(GetDlgItem(dialog, kOutlineRadio), !fixedOutput);
  EnableWindow(GetDlgItem(dialog, kBitmapRadio), !fixedOutput);
  EnableWindow(GetDlgItem(dialog, kSubstituteCheck), !fixedOutput);
  // The lists need both conditions. This runs before the group is hidden below, so hiding has the
  // last word over the enabling here.
  EnableControls(dialog, kSubstitutionControls, !fixedOutput && p->truetypeFontSubstitutionActive != 0);
  // Without the capability, or without a printer-font table to map to,
  // only the download choice is offered.
  if (!(sheet->model.flags & kFlagFontSubstitution) || !table) ShowSubstitutionGroup(dialog, false);
  UpdateLayoutPreview(dialog, sheet);
  UpdatePaperSummary(dialog, sheet);
}

} // namespace qxpt

using namespace qxpt;

INT_PTR CALLBACK FontDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto *sheet = reinterpret_cast<SheetState *>(lParam);
    // Without a sheet DWLP_USER stays 0, and the test further down then ignores every later
    // message.
    if (!sheet) return 0;
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    // The parent's font, if it has one, replaces the font kept in the sheet, so the dialog looks
    // like the page that opened it.
    if (HWND parent = GetParent(dialog))
      if (auto font = reinterpret_cast<HFONT>(SendMessageW(parent, WM_GETFONT, 0, 0))) sheet->dialogFont = font;
    SetDialogFont(dialog, sheet->dialogFont);
    SetControlTexts(dialog, kCaptions, sheet->stringModule);
    WCHAR title[256];
    LoadLangString(sheet->stringModule, 2008, title, 256);
    SetWindowTextW(dialog, title);
    FillFontSubstitutionLists(dialog, sheet, 0);
    // Taken once at opening. Cancel writes these values back, so they must be read before the user
    // can change anything.
    g_savedTTOption = sheet->devMode->pub.dmTTOption;
    g_savedSubstitution = sheet->devModePrivate->truetypeFontSubstitutionActive;
    return 0;
  }
  // Messages such as WM_SETFONT arrive before WM_INITDIALOG, when no sheet is stored yet.
  auto *sheet = reinterpret_cast<SheetState *>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (!sheet) return 0;
  switch (message) {
  case WM_COMMAND:
    OnCommand(dialog, sheet, wParam);
    break;
  case WM_NOTIFY:
    OnNotify(dialog, sheet, reinterpret_cast<const NMHDR *>(lParam));
    break;
  case WM_HELP:
  case WM_CONTEXTMENU:
    ShowControlHelp(dialog, message, wParam, lParam, kHelp);
    break;
  default:
    break;
  }
  return 0;
}
