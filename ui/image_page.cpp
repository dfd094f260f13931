// The Image page: five colour-mode choices (four on short-menu models) with
// a picture beside each, toner saving, colour density, the buttons of the
// colour dialogs and the colour-sample utility.
#include "image_page.h"
#include <initializer_list>
#include "bitmap_control.h"
#include "capfile.h"
#include "color_dialogs.h"
#include "constraints.h"
#include "lang_modules.h"
#include "model_data.h"
#include "number_text.h"
#include "page_framework.h"
#include "printer_queries.h"
#include "restore_defaults.h"
#include "sheet_pages.h"

namespace qxpt {
namespace {

// Picture and radio ids run in parallel: picture 381 + i belongs to radio 386 + i. OnCommand and
// RefreshImagePage compute with this offset, so both ranges must stay contiguous and in the same
// order.
constexpr INT kRadioFirst = 386, kRadioLast = 390, kPictureFirst = 381, kPictureLast = 385;
constexpr INT kOfficeButton = 391, kMatchingButton = 392, kGreyButton = 394, kTonerSave = 395, kColorDensity = 317,
              kTintletButton = 380;
constexpr INT kDefaultsButton = 20, kAllDefaultsButton = 21, kHelpButton = 50, kLinkPicture = 60, kLinkText = 70;
constexpr INT kChangeReasonColor = 15;
constexpr UINT kTintletFailed = 8910;
constexpr int kTintletChars = 520;

const CaptionPair kCaptions[] = {{310, 5800},           {386, 11300},        {387, 11301},        {388, 11302},
                                 {389, 11303},          {390, 11304},        {391, 11305},        {392, 11305},
                                 {394, 11305},          {317, 7002},         {395, 11306},        {380, 7001},
                                 {kAllDefaultsButton, 2208}, {kDefaultsButton, 2207}, {kHelpButton, 2209}, {-1, 0}};
// Applied on top of kCaptions for short-menu models, so it lists only the radios whose text
// differs.
const CaptionPair kShortMenuCaptions[] = {{387, 11567}, {388, 11303}, {389, 11304}, {390, 11301}, {-1, 0}};

const HelpPair kHelp[] = {{310, 6070}, {317, 6070}, {381, 5250}, {386, 5250}, {382, 5260}, {387, 5260},
                          {383, 5270}, {388, 5270}, {384, 5280}, {389, 5280}, {385, 5290}, {390, 5290},
                          {391, 5300}, {392, 5300}, {394, 5300}, {395, 5310}, {380, 5320}, {60, 5010},
                          {70, 5075},  {20, 5020},  {0, 0}};
// On short menus radios 388 and 389 stand for other choices than on the full menu, so they and
// their pictures lead to other help topics.
const HelpPair kShortMenuHelp[] = {{310, 6070}, {317, 6070}, {381, 5250}, {386, 5250}, {382, 5260},
                                   {387, 5260}, {383, 5280}, {388, 5280}, {384, 5290}, {389, 5290},
                                   {391, 5300}, {395, 5310}, {380, 5320}, {60, 5010},  {70, 5075},
                                   {20, 5020},  {0, 0}};

// Bitmaps of pictures 381-385; 0: none.
constexpr UINT kPictures[5] = {400, 401, 402, 403, 404};
// Four choices have a picture here, so the bitmaps after the first move up by one place and the
// last entry is 0, which RefreshImagePage skips.
constexpr UINT kShortMenuPictures[5] = {400, 402, 403, 404, 0};

// Ends at 0. ImageDlgProc applies it after each refresh, because the refresh enables some of these
// controls.
const INT kReadOnlyControls[] = {386, 387, 388, 389, 390, 317, 395, 380, 391, 392, 394, kDefaultsButton, 0};

// The last TintletRegPath read (the property sheet's thread).
WCHAR g_tintletRegPath[kTintletChars];

bool IsShortMenu(const SheetState *sheet) { return (sheet->model.flags & kFlagShortMenu) != 0; }

void Enable(HWND page, INT id, bool on) { EnableWindow(GetDlgItem(page, id), on); }
void Hide(HWND page, INT id) { ShowWindow(GetDlgItem(page, id), SW_HIDE); }

// Short-menu models: radio 388 stands for no colour matching, 389 for grey
// scale; 390 is not shown.
INT ChoiceOfRadio(const SheetState *sheet, INT radio) {
  // On the full menu a choice has the same number as its radio, so it passes through unchanged. On
  // a short menu only 388 and 389 are translated; 386 and 387 keep their meaning.
  if (!IsShortMenu(sheet)) return radio;
  return radio == 388 ? kChoiceNoMatching : radio == 389 ? kChoiceGreyScale : radio;
}

// The way back from ChoiceOfRadio. The two must change together, or a refresh would check another
// radio than the one clicked.
INT RadioOfChoice(const SheetState *sheet, INT choice) {
  if (!IsShortMenu(sheet)) return choice;
  return choice == kChoiceGreyScale ? 389 : choice == kChoiceNoMatching ? 388 : choice;
}

void SelectAfterChange(HWND page, SheetState *sheet) {
  SelectCurrentSettingItem(page, sheet);
  NotifySheetChanged(page);
}

// Runs a colour dialog that edits the sheet through its LPARAM. Any result but IDOK, including the
// -1 of a dialog that could not be opened, leaves the setting selection and the changed mark as
// they are.
void OpenColorDialog(HWND page, SheetState *sheet, INT templateId, DLGPROC proc) {
  if (LangDialogBox(sheet->ownModule, sheet->dialogModule, UINT(templateId), page, proc,
                    reinterpret_cast<LPARAM>(sheet)) != IDOK)
    return;
  if (ShouldSelectCurrentSetting(sheet)) SelectCurrentSettingItem(page, sheet);
  NotifySheetChanged(page);
}

// Flips the setting on trial and keeps it only if the conflict check agrees.
void ToggleColorDensity(HWND page, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  const SHORT old = p->colourDensity;
  const SHORT candidate = old ? 0 : 1;
  sheet->ChangeReason = kChangeReasonColor;
  // The new value is already in place while the check runs; any answer but 1 puts the old one
  // back.
  p->colourDensity = candidate;
  if (CheckOfficeModeConflict(page, sheet, candidate, p->superColourSetting) != 1) p->colourDensity = old;
  // Set from the field, so that after a refusal the box shows the old state again.
  CheckDlgButton(page, kColorDensity, p->colourDensity == 1 ? BST_CHECKED : BST_UNCHECKED);
  SelectAfterChange(page, sheet);
}

// The utility's folder from the Install value of the key the model names;
// false when any step fails.
bool ReadTintletFolder(HWND page, SheetState *sheet, LPWSTR folder, int cch) {
  // This call also reads the registry path anew into g_tintletRegPath, which the next step opens,
  // so it must come first. A length of 0 means that the model names no key.
  if (UpdateTintletButton(page, sheet) == 0) return false;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, g_tintletRegPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  // The first query asks for type and size only; an empty value or one that is not a string ends
  // the attempt.
  bool ok = RegQueryValueExW(key, TEXT("Install"), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size != 0 &&
            (type == REG_SZ || type == REG_EXPAND_SZ);
  // Registry strings may be stored without a terminator. The buffer is zero-filled and 12 bytes
  // larger than the value, so the text read from it always ends.
  BYTE *buffer = ok ? static_cast<BYTE *>(LocalAlloc(LPTR, size + 12)) : nullptr;
  if (buffer) {
    // The size still holds the first answer, so a value that has grown in between makes this query
    // fail instead of overrunning the buffer.
    ok = RegQueryValueExW(key, TEXT("Install"), nullptr, &type, buffer, &size) == ERROR_SUCCESS && size != 0;
    const auto *text = reinterpret_cast<LPCWSTR>(buffer);
    // The length must be below cch to leave room for the terminator; a longer folder is refused,
    // not cut.
    ok = ok && text[0] != 0 && lstrlenW(text) < cch;
    if (ok) CopyText(folder, cch, text);
    LocalFree(buffer);
  } else {
    ok = false;
  }
  RegCloseKey(key);
  return ok;
}

// Starts the colour-sample utility by its full path in its folder, never
// by a bare name the shell would search for elsewhere.
void StartTintlet(HWND page, SheetState *sheet) {
  static const WCHAR kProgram[] = TEXT("Tintlet.exe");
  WCHAR folder[kPathChars], path[kPathChars];
  bool ok = ReadTintletFolder(page, sheet, folder, kPathChars);
  if (ok) {
    const int length = lstrlenW(folder);
    // ReadTintletFolder accepts no empty text, so there is a last character to look at.
    const bool slash = folder[length - 1] == '\\';
    // Checked before anything is joined, because lstrcatW knows no limit. A folder of 8 characters
    // without a final backslash needs 8 + 1 + 11 = 20 characters, and the strict comparison leaves
    // room for the terminator.
    ok = length + (slash ? 0 : 1) + lstrlenW(kProgram) < kPathChars;
    if (ok) {
      CopyText(path, kPathChars, folder);
      if (!slash) lstrcatW(path, TEXT("\\"));
      lstrcatW(path, kProgram);
      // ShellExecuteW reports success with a value above 32; lower values are error codes.
      ok = reinterpret_cast<INT_PTR>(ShellExecuteW(page, TEXT("open"), path, nullptr, folder, SW_SHOWNORMAL)) > 32;
    }
  }
  // Every failure, from an unnamed key to a program that does not start, ends in the same message.
  if (ok) return;
  WCHAR text[512];
  LoadLangString(sheet->stringModule, kTintletFailed, text, 512);
  MessageBoxW(page, text, nullptr, MB_ICONWARNING);
}

// The refresh comes first because it also rewrites the colour fields; the setting list is then
// matched to the result, but only while driverSettingChoice is not 0.
void AfterDefaults(HWND page, SheetState *sheet) {
  RefreshImagePage(page, sheet);
  if (sheet->devModePrivate->driverSettingChoice != 0) SelectCurrentSettingItem(page, sheet);
  NotifySheetChanged(page);
}

void OnCommand(HWND page, SheetState *sheet, INT id) {
  if (id >= kRadioFirst && id <= kRadioLast) {
    // Radio 390 is hidden on short menus, and a command with its id is ignored.
    if (IsShortMenu(sheet) && id == kRadioLast) return;
    // The sheet takes the translated choice, while the controls are updated by the radio id
    // itself; mixing up the two numbers shows only on short menus.
    ApplyColorModeChoice(page, sheet, ChoiceOfRadio(sheet, id));
    UpdateColorModeControls(page, sheet, id);
    SelectAfterChange(page, sheet);
    return;
  }
  if (id >= kPictureFirst && id <= kPictureLast) {
    // A picture acts as its radio, and only while a user could click that radio.
    HWND radio = GetDlgItem(page, kRadioFirst + id - kPictureFirst);
    // For picture 383 the radio is 386 + 383 - 381 = 388. The message sent comes back through
    // ImageDlgProc into the radio branch above, so both ways of choosing share one path.
    if (radio && IsWindowVisible(radio) && IsWindowEnabled(radio))
      SendMessageW(page, WM_COMMAND, MAKEWPARAM(kRadioFirst + id - kPictureFirst, 0), 0);
    return;
  }
  DevModePrivate *p = sheet->devModePrivate;
  switch (id) {
  case kTonerSave:
    p->tonerSave = p->tonerSave ? 0 : 1;
    CheckDlgButton(page, kTonerSave, p->tonerSave ? BST_CHECKED : BST_UNCHECKED);
    SelectAfterChange(page, sheet);
    break;
  case kColorDensity:
    ToggleColorDensity(page, sheet);
    break;
  case kOfficeButton:
    // Short-menu models have an office dialog of their own.
    if (IsShortMenu(sheet)) OpenColorDialog(page, sheet, kOfficeColorTemplate, OfficeColorDlgProc);
    else OpenColorDialog(page, sheet, kOfficeTemplate, OfficeDlgProc);
    break;
  case kMatchingButton:
    OpenColorDialog(page, sheet, kColorMatchingTemplate, ColorMatchingDlgProc);
    break;
  case kGreyButton:
    OpenColorDialog(page, sheet, kGrayScaleTemplate, GrayScaleDlgProc);
    break;
  case kTintletButton:
    StartTintlet(page, sheet);
    break;
  case kDefaultsButton: {
    sheet->ChangeReason = kChangeReasonColor;
    const DefaultSettings *d = FindModelDefaults(p->modelName);
    // The default density is checked against the current colour setting before anything is
    // restored. Without defaults for the model, or with any answer but 1, the page stays as it is.
    if (!d || CheckOfficeModeConflict(page, sheet, d->UDColorDensity, p->superColourSetting) != 1) break;
    RestoreColorGroup(sheet, kRestoreModelDefaults);
    AfterDefaults(page, sheet);
    break;
  }
  case kAllDefaultsButton:
    RestoreDefaults(sheet);
    AfterDefaults(page, sheet);
    break;
  case kHelpButton:
    HtmlHelpW(page, GetDriverHelpFile(sheet->printer), HH_HELP_CONTEXT, kHelpImagePage);
    break;
  case kLinkPicture:
  case kLinkText:
    OpenModelLink(page, sheet, id);
    break;
  default:
    break;
  }
}

} // namespace

// Derives the choice from the stored fields, in order of precedence: printing without colour wins
// over all, then a monochromeKind other than 1 means automatic, and only then does colourTabMode
// count. So 1, 1 and 2 give matching, while 0 in the first field gives grey scale whatever the
// others hold.
INT ColorModeChoiceOf(const SheetState *sheet) {
  const DevModePrivate *p = sheet->devModePrivate;
  if (p->colourPrintingOn == 0) return kChoiceGreyScale;
  if (p->monochromeKind != 1) return kChoiceAutomatic;
  switch (p->colourTabMode) {
  case 0: return kChoiceNoMatching;
  case 1: return kChoiceOffice;
  case 2: return kChoiceMatching;
  // An unknown tab value counts as automatic; RefreshImagePage then writes that choice back into
  // the fields.
  default: return kChoiceAutomatic;
  }
}

// The counterpart of ColorModeChoiceOf: sets all fields that depend on the choice, so that reading
// them back gives the same choice. Grey scale, for instance, sets DMCOLOR_MONOCHROME,
// colourPrintingOn 0, monochromeKind 1 and colourTabMode 0.
void ApplyColorModeChoice(HWND, SheetState *sheet, INT choice) {
  DevModePrivate *p = sheet->devModePrivate;
  const bool grey = choice == kChoiceGreyScale;
  sheet->devMode->pub.dmColor = grey ? DMCOLOR_MONOCHROME : DMCOLOR_COLOR;
  p->colourPrintingOn = grey ? 0 : 1;
  p->monochromeKind = choice == kChoiceAutomatic ? 0 : 1;
  p->one684 = choice == kChoiceAutomatic || choice == kChoiceOffice || choice == kChoiceMatching ? 1 : 0;
  p->colourTabMode = choice == kChoiceOffice ? 1 : choice == kChoiceMatching ? 2 : 0;
  // Grey scale does not touch the kept copies, so they go on holding the last colour choice.
  if (!grey) {
    p->monochromeKindKept = p->monochromeKind;
    p->colourTabModeKept = p->colourTabMode;
  }
  SHORT &adjust = p->colourAdjustmentKind;
  switch (choice) {
  case kChoiceAutomatic: adjust = 0; break;
  // Office keeps an adjustment of 1 or 3 and turns any other value into 1, so applying the same
  // choice again, as each refresh does, loses nothing.
  case kChoiceOffice: adjust = adjust == 1 || adjust == 3 ? adjust : 1; break;
  // Matching follows the first matching choice: up to 1 gives 1, above that 2.
  case kChoiceMatching: adjust = p->colourMatchingChoices[0] <= 1 ? 1 : 2; break;
  default: adjust = 2; break;
  }
}

// The model's OfficeMode value decides whether the box is shown at all; enable only matters when
// that number is not 0. The buffer starts empty, before the value is read.
void UpdateColorDensityCheck(HWND page, SheetState *sheet, BOOL enable) {
  WCHAR value[32] = {};
  ReadCapValue(sheet->printer, sheet->devModePrivate->modelName, TEXT("OfficeMode"), value, 32);
  HWND check = GetDlgItem(page, kColorDensity);
  const bool on = TextToInt(value) != 0;
  ShowWindow(check, on ? SW_SHOW : SW_HIDE);
  EnableWindow(check, on && enable);
}

INT UpdateTintletButton(HWND page, SheetState *sheet) {
  // Emptied first, so that a path read earlier for another model cannot remain when the read
  // yields nothing.
  g_tintletRegPath[0] = 0;
  ReadCapValue(sheet->printer, sheet->devModePrivate->modelName, TEXT("TintletRegPath"), g_tintletRegPath,
               kTintletChars);
  const INT length = lstrlenW(g_tintletRegPath);
  Enable(page, kTintletButton, length != 0);
  // 0 tells ReadTintletFolder that there is no key to open.
  return length;
}

void DisableColorChoicesForMono(HWND page, SheetState *sheet) {
  // The limit leaves just the grey scale radio usable: 389 on a short menu, 390 on the full one.
  const INT last = IsShortMenu(sheet) ? 388 : 389;
  for (INT id = kRadioFirst; id <= last; ++id) Enable(page, id, false);
}

// Takes the radio id, not the choice. Each branch first disables the dependent controls and then
// enables those that fit the radio, so nothing remains from the previous selection.
void UpdateColorModeControls(HWND page, SheetState *sheet, INT radio) {
  if (IsShortMenu(sheet)) {
    Enable(page, kOfficeButton, false);
    Enable(page, kTintletButton, false);
    UpdateColorDensityCheck(page, sheet, FALSE);
    // The template serves both kinds of model; what the short menu does not offer is hidden here.
    for (INT id : {kTonerSave, kMatchingButton, kGreyButton, kRadioLast, kPictureLast}) Hide(page, id);
    switch (radio) {
    // The density box is enabled for radio 386 only, on both menus.
    case 386:
      UpdateTintletButton(page, sheet);
      UpdateColorDensityCheck(page, sheet, TRUE);
      break;
    case 387:
      Enable(page, kOfficeButton, true);
      UpdateTintletButton(page, sheet);
      break;
    case 388: UpdateTintletButton(page, sheet); break;
    default: Enable(page, kTintletButton, false); break;
    }
  } else {
    // Disabled but not hidden: on the full menu these controls stay in view, and the selected
    // radio decides which can be used.
    for (INT id : {kOfficeButton, kMatchingButton, kGreyButton, kTonerSave}) Enable(page, id, false);
    UpdateColorDensityCheck(page, sheet, FALSE);
    switch (radio) {
    case 386:
      Enable(page, kTonerSave, true);
      UpdateTintletButton(page, sheet);
      UpdateColorDensityCheck(page, sheet, TRUE);
      break;
    case 387:
      Enable(page, kOfficeButton, true);
      Enable(page, kTonerSave, true);
      UpdateTintletButton(page, sheet);
      break;
    case 388:
      Enable(page, kMatchingButton, true);
      Enable(page, kTonerSave, true);
      UpdateTintletButton(page, sheet);
      break;
    case 389:
      Enable(page, kTonerSave, true);
      UpdateTintletButton(page, sheet);
      break;
    // Grey scale, radio 390: only its own dialog button is enabled, and toner saving stays
    // disabled.
    default:
      Enable(page, kGreyButton, true);
      Enable(page, kTintletButton, false);
      break;
    }
  }
  // The range covers all five radios, so the earlier mark is cleared even when it is on the hidden
  // 390.
  CheckRadioButton(page, kRadioFirst, kRadioLast, radio);
}

// Redraws the page from the sheet, and writes to the sheet as well by applying the choice it has
// just read.
void RefreshImagePage(HWND page, SheetState *sheet) {
  const UINT *pictures = IsShortMenu(sheet) ? kShortMenuPictures : kPictures;
  for (INT i = 0; i < 5; ++i) {
    if (!pictures[i]) continue;
    HWND picture = GetDlgItem(page, kPictureFirst + i);
    SendMessageW(picture, BMM_SETLATCH, 1, 0);
    SendMessageW(picture, BMM_SETBITMAP, reinterpret_cast<WPARAM>(sheet->dialogModule), pictures[i]);
  }
  const INT choice = ColorModeChoiceOf(sheet);
  // Applying the choice again brings the dependent fields into agreement, for example after
  // defaults were restored, before the controls are set from them.
  ApplyColorModeChoice(page, sheet, choice);
  UpdateColorModeControls(page, sheet, RadioOfChoice(sheet, choice));
  const DevModePrivate *p = sheet->devModePrivate;
  CheckDlgButton(page, kColorDensity, p->colourDensity == 1 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(page, kTonerSave, p->tonerSave ? BST_CHECKED : BST_UNCHECKED);
  if (sheet->model.flags & kFlagMonochrome) DisableColorChoicesForMono(page, sheet);
  RefreshModelLink(page, sheet);
}

} // namespace qxpt

using namespace qxpt;

INT_PTR CALLBACK ImageDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SheetState *sheet = InitPage(page, lParam, kCaptions);
    // Must follow InitPage, which is given the general captions; this second table replaces some
    // of them.
    if (sheet && IsShortMenu(sheet)) SetControlTexts(page, kShortMenuCaptions, sheet->stringModule);
    return FALSE;
  }
  SheetState *sheet = PageSheet(page);
  if (!sheet) return FALSE;
  switch (message) {
  case WM_CHILDACTIVATE:
    // The page is brought up to date on each activation, so changes made to the sheet elsewhere
    // show up. The read-only step comes second, or the refresh would enable controls again.
    RefreshImagePage(page, sheet);
    DisableWhenReadOnly(page, sheet, kReadOnlyControls);
    return FALSE;
  case WM_COMMAND:
    // Only the id is passed on; the notification code is dropped.
    OnCommand(page, sheet, LOWORD(wParam));
    return TRUE;
  case WM_NOTIFY: {
    bool handled = false;
    INT_PTR result = HandlePageNotify(page, reinterpret_cast<const NMHDR *>(lParam), kHelpImagePage, nullptr, &handled);
    return handled ? result : FALSE;
  }
  case WM_HELP:
  case WM_CONTEXTMENU:
    ShowControlHelp(page, message, wParam, lParam, IsShortMenu(sheet) ? kShortMenuHelp : kHelp);
    return FALSE;
  case WM_SETCURSOR:
    return HandleLinkCursor(page, sheet, reinterpret_cast<HWND>(wParam));
  case WM_CTLCOLORSTATIC:
    // For this message the return value of a dialog procedure is the brush itself, so it is
    // returned directly and not through DWLP_MSGRESULT.
    return reinterpret_cast<INT_PTR>(
        HandleLinkColor(page, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
  case WM_NCPAINT:
    UpdateWindow(page);
    return FALSE;
  case WM_QUERYNEWPALETTE:
    // The first picture answers the palette query for the whole page. Its answer has to go through
    // DWLP_MSGRESULT, with TRUE returned, to reach the sender.
    SetWindowLongPtrW(page, DWLP_MSGRESULT, SendDlgItemMessageW(page, kPictureFirst, WM_QUERYNEWPALETTE, 0, 0));
    return TRUE;
  default:
    return FALSE;
  }
}
