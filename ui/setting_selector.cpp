// The saved-setting selector: choosing, saving and deleting named sets of
// the working settings, and the dialog that names a new set.
#include "setting_selector.h"
#include <string>
#include "capfile.h"
#include "font_substitution_lists.h"
#include "lang_modules.h"
#include "model_data.h"
#include "page_framework.h"
#include "restore_defaults.h"
#include "setting_sets.h"
#include "setup_lists.h"

namespace qxpt {
namespace {

using Text = std::basic_string<WCHAR>;

constexpr INT kFontSubstitutionList = 1622;
// The dialog reads far more than a set name may hold, so a name that is too long arrives whole and
// can be refused instead of being cut without a word.
constexpr int kNameBufferChars = 96;  // what the name dialog reads
constexpr int kSetNameChars = 32;     // what a set's name may hold, with its zero
constexpr int kSetNumbers = kMaxSettingItems;

// The name dialog's state; one name dialog at a time per process.
WCHAR g_typedName[kNameBufferChars];
// Follows the dialog's check box; it reaches savedSetCarriesPaper only when OK is accepted, so
// cancelling leaves the working settings as they were.
SHORT g_paperFlag;

// Pairs of control id and string id, ended by the -1 pair.
const CaptionPair kNameCaptions[] = {{2110, 9605}, {kSettingPaperCheck, 9600}, {IDOK, 2210}, {IDCANCEL, 2211}, {-1, 0}};

Text LangText(HMODULE module, UINT id) {
  WCHAR text[256];
  LoadLangString(module, id, text, 256);
  return text;
}

void Warn(HWND owner, HMODULE module, UINT id, LPCWSTR caption) {
  MessageBoxW(owner, LangText(module, id).c_str(), caption, MB_ICONWARNING);
}

// Asks for the length first and allows one more character for the zero that CB_GETLBTEXT writes;
// the last resize drops it again. An item that does not exist gives an empty text.
Text ComboText(HWND combo, INT item) {
  LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(item), 0);
  if (length < 0) return Text();
  Text text(size_t(length) + 1, 0);
  SendMessageW(combo, CB_GETLBTEXT, WPARAM(item), reinterpret_cast<LPARAM>(text.data()));
  text.resize(size_t(length));
  return text;
}

// The control may be a list box or a combo box, and the two take different selection messages. The
// first two letters of the window class, "LI" in either case, tell them apart.
void SelectFirstFontSubstitution(HWND dialog) {
  HWND list = GetDlgItem(dialog, kFontSubstitutionList);
  if (!list) return;
  WCHAR cls[32] = {};
  GetClassNameW(list, cls, 32);
  const bool listBox = (cls[0] == 'L' || cls[0] == 'l') && (cls[1] == 'I' || cls[1] == 'i');
  SendMessageW(list, listBox ? LB_SETCURSEL : CB_SETCURSEL, 0, 0);
}

// The FILE<n> names of the set list, kept to undo a save that failed.
struct NameKeys {
  WCHAR section[192];
  bool valid;
  // Keeps a missing key apart from a key with an empty value, which a restore must treat
  // differently. Slot 0 of both arrays is unused because the keys count from 1.
  bool present[kSetNumbers + 1];
  WCHAR value[kSetNumbers + 1][kSetNameChars + 8];
};

void ReadNameKeys(const SheetState *sheet, NameKeys *keys) {
  keys->valid = GetSettingSetSection(sheet, keys->section, 192);
  for (int n = 1; keys->valid && n <= kSetNumbers; ++n) {
    WCHAR key[16];
    wsprintfW(key, TEXT("FILE%d"), n);
    // Handed over as the default value, so getting exactly this one character back means that the
    // key does not exist.
    WCHAR marker[] = TEXT("\x01");
    GetPrivateProfileStringW(keys->section, key, marker, keys->value[n], kSetNameChars + 8, g_iniPath);
    keys->present[n] = !(keys->value[n][0] == 1 && keys->value[n][1] == 0);
  }
}

// Reads each key again and writes only those that differ from the earlier state. It undoes nothing
// if no section was found when the keys were read.
void RestoreNameKeys(const NameKeys &before) {
  if (!before.valid) return;
  NameKeys now;
  CopyText(now.section, 192, before.section);
  now.valid = true;
  for (int n = 1; n <= kSetNumbers; ++n) {
    WCHAR key[16];
    wsprintfW(key, TEXT("FILE%d"), n);
    WCHAR marker[] = TEXT("\x01");
    GetPrivateProfileStringW(before.section, key, marker, now.value[n], kSetNameChars + 8, g_iniPath);
    // A key that was missing before is compared with the marker, so one that is still missing
    // counts as unchanged.
    if (lstrcmpW(now.value[n], before.present[n] ? before.value[n] : marker) == 0) continue;
    // A null value makes the profile call delete the key, which removes a name that was not there
    // before.
    WritePrivateProfileStringW(before.section, key, before.present[n] ? before.value[n] : nullptr, g_iniPath);
  }
}

} // namespace

int OnSettingSetSelected(HWND dialog, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  HWND combo = GetDlgItem(dialog, kSettingSetComboId);
  if (!combo) return 0;
  const SHORT old = p->driverSettingChoice;
  const INT item = INT(SendMessageW(combo, CB_GETCURSEL, 0, 0));
  if (item < 0) return 0;
  // The load below receives only the sheet, so the chosen item and its name must be in the working
  // settings before it runs.
  p->driverSettingChoice = SHORT(item);
  CopyText(p->displayNameChosenDriver, kSetNameChars, ComboText(combo, item).c_str());
  int answer = 0;
  // Item 0 restores the defaults and items from 2 on load a saved set. Item 1, the current
  // settings, replaces nothing and leaves the answer 0.
  if (item == 0) {
    RestoreDefaults(sheet);
    SelectFirstFontSubstitution(dialog);
    RestoreFontGroup(sheet, kRestoreModelDefaults);
    if (GetDlgItem(dialog, kFontSubstitutionList)) FillFontSubstitutionLists(dialog, sheet, 0);
    answer = 1;
  } else if (item >= 2) {
    answer = LoadSettingSetFile(sheet, FindModelEntry(p->modelName));
    ApplySettingSet(sheet);
  }
  if (p->driverSettingChoice != old) NotifySheetChanged(dialog);
  return answer;
}

// Adds the set to the combo, the count and the stored name list first and writes its file last; if
// the file fails, those steps are taken back.
void SaveSettingSet(HWND dialog, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  if (p->numberSavedDriverSettings >= kMaxSettingItems) {
    Warn(dialog, sheet->stringModule, 10301, nullptr);
    return;
  }
  // On IDOK the dialog procedure has already put the accepted name and the paper flag into the
  // working settings, where the steps below find them.
  if (LangDialogBox(g_instance, sheet->dialogModule, kSettingSetNameTemplate, dialog, SettingSetNameDlgProc,
                    reinterpret_cast<LPARAM>(sheet)) != IDOK)
    return;
  HWND combo = GetDlgItem(dialog, kSettingSetComboId);
  const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p->displayNameChosenDriver));
  p->driverSettingChoice = SHORT(at);
  SendMessageW(combo, CB_SETCURSEL, WPARAM(at), 0);
  p->numberSavedDriverSettings += 1;
  // Must be read before AddSettingSetEntry, or the undo would have only the changed list to go
  // back to.
  NameKeys before;
  ReadNameKeys(sheet, &before);
  AddSettingSetEntry(sheet);
  ModelCacheEntry *entry = FindModelEntry(p->modelName);
  SnapshotSettingSet(sheet, entry);
  if (!SaveSettingSetFile(sheet, entry)) {
    // A set without its file would later load as the model's defaults:
    // the list goes back to what it was and the user hears of it.
    RemoveSettingSetEntry(sheet);
    // Runs after the entry is removed and puts back whichever keys still differ from their state
    // before the save.
    RestoreNameKeys(before);
    if (at >= 0) SendMessageW(combo, CB_DELETESTRING, WPARAM(at), 0);
    p->numberSavedDriverSettings -= 1;
    SelectCurrentSettingItem(dialog, sheet);
    WCHAR text[256] = {}, caption[64] = {};
    LoadStringW(sheet->ownModule, kIdsSettingSetNotWritten, text, 256);
    LoadLangString(sheet->stringModule, 3801, caption, 64);
    MessageBoxW(dialog, text, caption, MB_ICONWARNING);
  }
  SetFocus(combo);
  NotifySheetChanged(dialog);
}

void DeleteSettingSet(HWND dialog, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  WCHAR question[256];
  if (LoadLangString(sheet->stringModule, 4119, question, 256) > 0) {
    WCHAR caption[64] = {};
    LoadLangString(sheet->stringModule, 3801, caption, 64);
    if (MessageBoxW(dialog, question, caption, MB_ICONWARNING | MB_YESNO) == IDNO) return;
  }
  HWND combo = GetDlgItem(dialog, kSettingSetComboId);
  if (!combo) return;
  const INT item = INT(SendMessageW(combo, CB_GETCURSEL, 0, 0));
  // Covers both CB_ERR, when nothing is selected, and the two fixed items, which are not saved
  // sets.
  if (item < 2) return;
  p->driverSettingChoice = SHORT(item);
  CopyText(p->displayNameChosenDriver, kSetNameChars, ComboText(combo, item).c_str());
  RemoveSettingSetEntry(sheet);
  // Deleting the selected string leaves the combo without a selection, so a current item has to be
  // chosen again.
  if (SendMessageW(combo, CB_DELETESTRING, WPARAM(item), 0) != CB_ERR) SelectCurrentSettingItem(dialog, sheet);
  p->numberSavedDriverSettings -= 1;
  NotifySheetChanged(dialog);
}

INT_PTR CALLBACK SettingSetNameDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto *sheet = reinterpret_cast<SheetState *>(lParam);
    InitSubDialog(dialog, sheet, kNameCaptions);
    if (sheet) {
      SetWindowTextW(dialog, LangText(sheet->stringModule, 10304).c_str());
      g_paperFlag = sheet->devModePrivate->savedSetCarriesPaper ? 1 : 0;
    }
    // The buffer is global and would otherwise still hold the name typed in the previous dialog.
    g_typedName[0] = 0;
    CheckDlgButton(dialog, kSettingPaperCheck, g_paperFlag ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  SheetState *sheet = PageSheet(dialog);
  switch (LOWORD(wParam)) {
  case kSettingNameEdit:
    // Copies the text at every change, so OK works on g_typedName and does not read the edit
    // control again.
    if (HIWORD(wParam) == EN_CHANGE) GetDlgItemTextW(dialog, kSettingNameEdit, g_typedName, kNameBufferChars);
    return TRUE;
  case kSettingPaperCheck:
    g_paperFlag = g_paperFlag ? 0 : 1;
    CheckDlgButton(dialog, kSettingPaperCheck, g_paperFlag ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
  case IDOK: {
    if (!sheet) return TRUE;
    TrimBlanks(g_typedName);
    UINT refusal = 0;
    // The length test matches the 32-character destination with its zero: 31 characters pass, 32
    // are refused with 10300. A refusal keeps the dialog open for another try.
    if (SettingSetNameExists(sheet, g_typedName)) refusal = 10302;
    else if (lstrlenW(g_typedName) >= kSetNameChars) refusal = 10300;
    else if (g_typedName[0] == 0) refusal = 10303;
    if (refusal) {
      Warn(dialog, sheet->stringModule, refusal, nullptr);
      return TRUE;
    }
    CopyText(sheet->devModePrivate->displayNameChosenDriver, kSetNameChars, g_typedName);
    sheet->devModePrivate->savedSetCarriesPaper = g_paperFlag;
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  case IDCANCEL:
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

int HandleSettingSetCommand(HWND dialog, SheetState *sheet, WPARAM wParam, bool *handled) {
  *handled = false;
  const INT id = LOWORD(wParam), code = HIWORD(wParam);
  int refresh = 0;
  if (id == kSettingSetComboId && code == CBN_SELCHANGE) {
    refresh = OnSettingSetSelected(dialog, sheet);
  } else if (id == kSettingSaveButton && code == BN_CLICKED) {
    SaveSettingSet(dialog, sheet);
  } else if (id == kSettingDeleteButton && code == BN_CLICKED) {
    DeleteSettingSet(dialog, sheet);
  } else {
    return 0;
  }
  *handled = true;
  // Each of the three commands can change the chosen item, so the Delete button is brought in line
  // after all of them.
  UpdateDeleteButton(dialog, sheet);
  if (id == kSettingDeleteButton) {
    HWND save = GetDlgItem(dialog, kSettingSaveButton), remove = GetDlgItem(dialog, kSettingDeleteButton);
    // Delete may just have been disabled while it had the focus, which would leave the keyboard
    // without a target. Save takes over both the focus and the default-button look.
    SetFocus(save);
    if (save) SendMessageW(save, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    if (remove) SendMessageW(remove, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  }
  return refresh;
}

void FillAndSelectSettingSet(HWND dialog, SheetState *sheet) {
  FillSettingSetCombo(dialog, sheet);
  DevModePrivate *p = sheet->devModePrivate;
  HWND combo = GetDlgItem(dialog, kSettingSetComboId);
  // CB_SETCURSEL fails for a stored choice outside the list; the stored name then stays as it is.
  if (!combo || SendMessageW(combo, CB_SETCURSEL, WPARAM(p->driverSettingChoice), 0) < 0) return;
  const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(p->driverSettingChoice), 0);
  // CB_GETLBTEXT takes no buffer size, so the length is checked first: 31 characters fit with
  // their zero, and a longer text is not copied.
  if (length >= 0 && length < kSetNameChars)
    SendMessageW(combo, CB_GETLBTEXT, WPARAM(p->driverSettingChoice),
                 reinterpret_cast<LPARAM>(p->displayNameChosenDriver));
}

} // namespace qxpt
