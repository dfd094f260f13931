// The Job Options page (template 200): quality, stored jobs, copies and
// collation, orientation and feed direction, the finisher controls, scaling,
// super colour and trapping, and the buttons of the job sub-dialogs and of
// the two outside libraries.
#include <cstring>
#include <initializer_list>
#include "bitmap_control.h"
#include "capfile.h"
#include "constraints.h"
#include "job_options_page.h"
#include "lang_modules.h"
#include "layout_preview.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "overlay_dialogs.h"
#include "page_framework.h"
#include "print_time.h"
#include "printer_queries.h"
#include "restore_defaults.h"
#include "sheet_pages.h"
#include "sub_dialogs.h"
#include "watermark_dialogs.h"

namespace qxpt {
namespace {

// Drives one property-sheet page whose controls mirror the public DEVMODE, the private settings
// and the model data held in SheetState. JobOptionDlgProc fills the page through
// RefreshJobOptionsPage on WM_CHILDACTIVATE and sends commands through OnCommand to one handler
// per group of controls. A handler changes the settings, redraws what depends on them and reports
// the change, in most cases through AfterChange or AfterGuardedChange. The copies and scale
// numbers are the exception: typing just marks the page changed, and ValidatePage stores them when
// the page is left or applied.
constexpr INT kDefaultButton = 20, kQualityPicture = 211;
constexpr INT kNormalRadio = 221, kStoredRadio = 223, kStoredKindRadio = 224, kJobPinButton = 236;
constexpr INT kCopiesEdit = 227, kCopiesSpin = 228, kCollateCheck = 229, kOrientationPicture = 235;
constexpr INT kLandDirectCheck = 233, kPortDirectCheck = 234, kScaleEdit = 252, kNoScaleCheck = 254;
constexpr INT kWatermarkButton = 260, kOverlayButton = 261, kAdvancedButton = 262, kJobInfoButton = 263;
constexpr INT kValCodeButton = 265, kJobInfoWmkButton = 266, kUserButton = 267, kUserAuthButton = 268;
constexpr INT kSuperColorCheck = 270, kTrappingCombo = 271, kTrappingLabel = 272, kFontButton = 441;
constexpr INT kChangeQuality = 7, kLinkPicture = 60, kLinkText = 70;
constexpr UINT kJobPinTemplate = 1100, kWatermarkTemplate = 901, kOverlayTemplate = 1300, kFontTemplate = 1600;
constexpr UINT kValCodeTemplate = 3200, kValCodeLiteTemplate = 3300;
// Bits of printTimePrompt: the first lets OnStoredJob open the job dialog by itself, the second
// tells radio 224 from radio 223, which share jobType 2.
constexpr DWORD kJobOptionAsk = 0x2, kJobOptionKind = 0x4;

const CaptionPair kCaptions[] = {
    {210, 2400},  {212, 10800}, {213, 10801}, {214, 10802}, {215, 10800}, {216, 10801}, {217, 10802},
    {218, 10803}, {270, 6550},  {220, 7500},  {221, 7501},  {223, 7504},  {224, 7505},  {236, 7703},
    {226, 2316},  {229, 7704},  {230, 2302},  {231, 2303},  {232, 2304},  {233, 7707},  {234, 2305},
    {241, 5312},  {240, 5310},  {246, 5317},  {248, 5318},  {240, 5310},  {243, 5311},  {250, 5308},
    {251, 2515},  {254, 2518},  {260, 11000}, {261, 11001}, {441, 11004}, {262, 11002}, {263, 11700},
    {265, 11005}, {266, 11006}, {267, 11009}, {268, 11009}, {272, 6552},  {20, 2207},   {-1, 0}};

const HelpPair kHelp[] = {
    {210, 5120}, {211, 5120}, {212, 5120}, {213, 5120}, {214, 5120}, {215, 5120}, {216, 5120}, {217, 5120},
    {218, 5120}, {270, 7250}, {271, 7251}, {272, 7251}, {220, 5130}, {221, 5130}, {223, 5130}, {224, 5130},
    {225, 5131}, {236, 5560}, {226, 5140}, {227, 5140}, {228, 5140}, {229, 5150}, {250, 5160}, {252, 5160},
    {253, 5160}, {254, 5160}, {230, 5170}, {231, 5170}, {232, 5170}, {233, 5170}, {234, 5170}, {235, 5170},
    {240, 5180}, {241, 5180}, {242, 5180}, {243, 5190}, {245, 5190}, {246, 5200}, {247, 5200}, {248, 5210},
    {249, 5210}, {30, 5110},  {260, 5220}, {261, 5230}, {441, 5240}, {262, 5520}, {263, 6460}, {265, 7100},
    {267, 7310}, {268, 7310}, {70, 5075},  {60, 5010},  {20, 5020},  {0, 0}};

const INT kReadOnlyControls[] = {211, 212, 213, 214, 215, 216, 217, 218, 270, 221, 223, 224, 236, 226, 227, 228,
                                 229, 231, 232, 233, 234, 235, 241, 242, 243, 245, 246, 247, 248, 249, 251, 252,
                                 253, 254, 260, 261, 441, 262, 265, 263, 267, 268, 20,  21,  272, 271, 0};

// Each row starts with the spin, its edit and the lowest and highest value. The 1 to 999 and 1 to
// 400 ranges must agree with ValidatePage, which checks the same two edits again.
const SpinRow kSpinRows[] = {{228, 227, 1, 999, FALSE, FALSE},
                             {253, 252, 1, 400, FALSE, FALSE},
                             {751, 750, 0, 300, FALSE, TRUE},
                             {767, 766, 0, 200, FALSE, TRUE}};
constexpr INT kSpinRowCount = INT(sizeof kSpinRows / sizeof kSpinRows[0]);

// The quality radios: row and picture.
struct QualityRadio {
  INT id;
  INT row;
  UINT bitmap;
};
// Radios 212 to 214 and 215 to 218 are alternative sets for the same settings, so 212 and 215
// share row -4 and picture 23. Just the second set reaches row -1. The rows have the values of the
// Windows DMRES_ constants, from -4 for high to -1 for draft.
const QualityRadio kQualityRadios[] = {{212, -4, 23}, {213, -3, 22}, {214, -2, 21}, {215, -4, 23},
                                       {216, -3, 22}, {217, -2, 21}, {218, -1, 20}};

// Process-wide page state (the sheet's thread only).
bool g_jobDialogOpen = false;
// Up while FocusNormal runs after a cancelled job dialog, and cleared by NormalPrinting. While it
// is up, OnStoredJob does not open the dialog again, whatever clicks the moving focus sends.
bool g_revert = false;
// Follows the focus of the scale edit, so that numbers written by the program are not taken for
// typing.
bool g_scaleFocus = false;
BYTE g_printerInfo1[1024];

// Returns null for an id that is not a quality radio; OnCommand uses that to tell quality clicks
// from the rest.
const QualityRadio *QualityOf(INT id) {
  for (const QualityRadio &q : kQualityRadios)
    if (q.id == id) return &q;
  return nullptr;
}

bool Checked(HWND page, INT id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
void Check(HWND page, INT id, bool on) { CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED); }

bool IsLong(const SheetState *sheet) {
  return IsLongPaper(GetModelRecord(sheet->devModePrivate->modelName), sheet->devMode->pub.dmPaperSize) != 0;
}

void SetBitmap(HWND page, INT id, const SheetState *sheet, UINT bitmap) {
  if (HWND h = GetDlgItem(page, id)) SendMessageW(h, BMM_SETBITMAP, reinterpret_cast<WPARAM>(sheet->dialogModule), bitmap);
}

// Looks at dmPrintQuality, not at the radio, so it has to run after the quality has been stored or
// corrected.
void EnableTrapping(HWND page, const SheetState *sheet) {
  const bool on = sheet->devMode->pub.dmPrintQuality == -4;
  EnableItem(page, kTrappingCombo, on);
  EnableItem(page, kTrappingLabel, on);
}

void ShowQualityRadios(HWND page, bool setB) {
  for (INT id : {212, 213, 214}) ShowAndEnable(page, id, !setB);
  for (INT id : {215, 216, 217, 218}) ShowAndEnable(page, id, setB);
}

// Type 0 shows the check enabled, type 2 shows it greyed, and type 1 hides it. It sets the
// enabling by jobType alone and so overrides what a caller did to the check before.
void ShowCollateCheck(HWND page, const SheetState *sheet, bool show) {
  const SHORT type = sheet->devModePrivate->jobType;
  ShowWindow(GetDlgItem(page, kCollateCheck), show && type != 1 ? SW_SHOW : SW_HIDE);
  EnableItem(page, kCollateCheck, type == 0);
}

// The two flags are read differently: portrait takes 133 for a nonzero flag and 130 for zero,
// while landscape takes 131 for exactly 1 and 132 for the rest. Flag 0 in landscape, picture 132,
// is also the state in which check 233 is ticked.
void UpdateOrientationPicture(HWND page, const SheetState *sheet) {
  const DevModePrivate *p = sheet->devModePrivate;
  UINT bitmap;
  if (sheet->devMode->pub.dmOrientation == DMORIENT_PORTRAIT) bitmap = p->portraitDirectionFlag ? 133 : 130;
  else bitmap = p->landscapeDirectionFlag == 1 ? 131 : 132;
  SetBitmap(page, kOrientationPicture, sheet, bitmap);
}

void AfterChange(HWND page, SheetState *sheet) {
  SelectCurrentSettingItem(page, sheet);
  NotifySheetChanged(page);
}

// The caption of radio 216 from format 10801: only its one integer field
// is filled; any other '%' stays text.
void SetMediumCaption(HWND page, SheetState *sheet) {
  WCHAR format[128] = {}, text[160] = {};
  LoadLangString(sheet->stringModule, 10801, format, 128);
  // ResolveResolution gets the address because it may change the row it is given; here just the
  // returned number is used.
  int quality = -3;
  const int dpi = ResolveResolution(&sheet->model, &quality);
  WCHAR number[16];
  wsprintfW(number, TEXT("%d"), dpi);
  int out = 0;
  bool filled = false;
  // Writing stops at 150 characters in a zeroed buffer of 160, so the text stays terminated. With
  // 600 as the number, a format "%d x %d dpi" would become "600 x %d dpi": the first field is
  // replaced and the second is copied as text.
  for (int i = 0; format[i] && out < 150; ++i) {
    if (!filled && format[i] == '%' && (format[i + 1] == 'd' || format[i + 1] == 'u' || format[i + 1] == 'i')) {
      for (int k = 0; number[k] && out < 150; ++k) text[out++] = number[k];
      filled = true;
      ++i;
      continue;
    }
    text[out++] = format[i];
  }
  SetDlgItemTextW(page, 216, text);
}

// Runs after InitPage has been given kCaptions, as it replaces some of those texts. Models without
// the short menu need just the medium caption; the others also get a new text on 215, and on 212
// too when the true-1200 flag is off.
void SetQualityCaptions(HWND page, SheetState *sheet) {
  SetMediumCaption(page, sheet);
  if (!(sheet->model.flags & kFlagShortMenu)) return;
  WCHAR text[128] = {};
  if (sheet->model.flags & kFlagTrue1200) {
    LoadLangString(sheet->stringModule, 10806, text, 128);
    SetDlgItemTextW(page, 215, text);
  } else {
    LoadLangString(sheet->stringModule, 10807, text, 128);
    SetDlgItemTextW(page, 215, text);
    SetDlgItemTextW(page, 212, text);
  }
}

bool CapabilityFlag(SheetState *sheet, LPCWSTR key) {
  WCHAR value[32] = {};
  ReadCapValue(sheet->printer, sheet->devModePrivate->modelName, key, value, 32);
  return ParseCapNumber(value) != 0;
}

// The path function is passed in, so one test serves both library buttons. A path that is found
// but names no existing file counts as absent.
bool LibraryExists(SheetState *sheet, int (*pathOf)(HANDLE, LPCWSTR, LPWSTR, int)) {
  WCHAR path[kPathChars] = {};
  return pathOf(sheet->printer, sheet->devModePrivate->modelName, path, kPathChars) && path[0] && FileExists(path);
}

// The list position doubles as the stored trapping value, since OnCommand saves the selected
// index. The three strings must therefore stay in the order of the values 0 to 2. A stored value
// outside that range leaves the combo without a selection.
void FillTrappingCombo(HWND page, SheetState *sheet) {
  HWND combo = GetDlgItem(page, kTrappingCombo);
  if (!combo) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (UINT i = 0; i < 3; ++i) {
    WCHAR text[128] = {};
    LoadLangString(sheet->stringModule, 6553 + i, text, 128);
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), LPARAM(i));
  }
  SendMessageW(combo, CB_SETCURSEL, WPARAM(sheet->devModePrivate->trapping), 0);
}

// Fills every group of the page from the settings, and also corrects settings that the paper, the
// model or the installed options rule out. The order matters: quality and job type are corrected
// first, and the controls that depend on them are enabled afterwards.
void RefreshJobOptionsPage(HWND page, SheetState *sheet) {
  DEVMODEW &dm = sheet->devMode->pub;
  DevModePrivate *p = sheet->devModePrivate;
  const DWORD flags = sheet->model.flags;
  const bool shortMenu = flags & kFlagShortMenu;
  const bool longPaper = IsLong(sheet);

  // Quality.
  INT checked;
  // A -1 in the fourth quality slot means the model has no fourth step, which selects the set of
  // three radios.
  if (sheet->model.qualityTypes[3] == -1) {
    ShowQualityRadios(page, false);
    EnableItem(page, 212, !longPaper);
    if (longPaper && dm.dmPrintQuality == -4) dm.dmPrintQuality = -3;
    // A shown quality that matches no radio falls back to the medium one, 213 here and 216 in the
    // other set.
    checked = p->printQualityShown == -4 ? 212 : p->printQualityShown == -2 ? 214 : 213;
    CheckRadioButton(page, 212, 214, checked);
  } else {
    ShowQualityRadios(page, true);
    EnableItem(page, 215, !longPaper);
    EnableItem(page, 216, !longPaper);
    // On long paper the four-radio set loses its two upper steps, so -4 and -3 both become -2; the
    // three-radio set loses just -4, which becomes -3.
    if (longPaper && (dm.dmPrintQuality == -4 || dm.dmPrintQuality == -3)) dm.dmPrintQuality = -2;
    const SHORT q = p->printQualityShown;
    checked = q == -4 ? 215 : q == -2 ? 217 : q == -1 ? 218 : 216;
    CheckRadioButton(page, 215, 218, checked);
  }
  if (HWND picture = GetDlgItem(page, kQualityPicture)) SendMessageW(picture, BMM_SETLATCH, 1, 0);
  // QualityOf cannot return null here, because checked holds one of the ids in its table.
  SetBitmap(page, kQualityPicture, sheet, QualityOf(checked)->bitmap);

  // Super colour.
  Check(page, kSuperColorCheck, p->superColourSetting == 1);
  ShowAndEnable(page, kSuperColorCheck, CapabilityFlag(sheet, TEXT("SuperColor")) && p->colourPrintingOn != 0);

  // Stored jobs.
  const bool hardDisk = p->installedOptions & 0x2;
  for (INT id : {kNormalRadio, kStoredRadio, kStoredKindRadio}) Check(page, id, false);
  // Type 1 ticks none of the three radios. For type 2 the kind bit decides between 223 and 224.
  if (p->jobType == 0) Check(page, kNormalRadio, true);
  else if (p->jobType == 2) Check(page, (p->printTimePrompt & kJobOptionKind) ? kStoredKindRadio : kStoredRadio, true);
  // Short-menu models do not offer radio 224, so a stored job of that kind falls back to normal
  // printing before the radio is hidden.
  if (shortMenu) {
    if (Checked(page, kStoredKindRadio)) {
      p->jobType = 0;
      Check(page, kStoredKindRadio, false);
      Check(page, kNormalRadio, true);
    }
    ShowAndEnable(page, kStoredKindRadio, false);
  }
  for (INT id : {kNormalRadio, kStoredRadio, kStoredKindRadio})
    if (id != kStoredKindRadio || !shortMenu) EnableItem(page, id, hardDisk);
  // Stored jobs need the hard-disk option. With jobType 2 and no disk, radio 223 was ticked above;
  // here the tick moves to 221 and the type becomes 0, so the copies controls below come out
  // enabled.
  if (!hardDisk) {
    Check(page, kStoredRadio, false);
    Check(page, kStoredKindRadio, false);
    Check(page, kNormalRadio, true);
    p->jobType = 0;
  }
  // Read back after both corrections, so that copies and collation follow the radio finally shown.
  const bool normal = Checked(page, kNormalRadio);
  for (INT id : {kCopiesEdit, kCopiesSpin, kCollateCheck}) EnableItem(page, id, normal);
  ShowAndEnable(page, 225, false);
  EnableItem(page, kJobPinButton, p->jobType != 0);
  // Has to follow the loop above, which enables the collation check by the radio; this sets it
  // again by the job type.
  ShowCollateCheck(page, sheet, true);
  if (shortMenu) EnableItem(page, kOverlayButton, hardDisk);

  // Copies, spins, collation, orientation, feed direction.
  SetDlgItemInt(page, kCopiesEdit, UINT(dm.dmCopies), FALSE);
  SendDlgItemMessageW(page, kCopiesEdit, EM_LIMITTEXT, 3, 0);
  InitSpinRows(page, kSpinRows, kSpinRowCount);
  Check(page, kCollateCheck, p->collateDriver != 0);
  Check(page, kPortraitRadio, dm.dmOrientation == DMORIENT_PORTRAIT);
  Check(page, kLandscapeRadio, dm.dmOrientation != DMORIENT_PORTRAIT);
  UpdateOrientationPicture(page, sheet);
  // The two checks have opposite senses: 233 is ticked for flag 0, 234 for flag 1. OnFeedDirection
  // keeps to the same rule.
  Check(page, kLandDirectCheck, p->landscapeDirectionFlag == 0);
  Check(page, kPortDirectCheck, p->portraitDirectionFlag == 1);

  // Finisher controls.
  FillOutputBinCombo(page, sheet);
  if (!(flags & kFlagA3Printer) || sheet->model.modelId == 3)
    for (INT id : {240, 241, 242, 243, 245}) ShowAndEnable(page, id, false);
  // One capability value is worked out for the current paper and shared by the position, punch and
  // staple lists, so that they agree with each other.
  const DWORD capability = PaperCapability(sheet);
  RefillPositionAndPunch(page, sheet, capability);
  FillStapleCombo(page, sheet, capability);
  ShowFinishingGroup(page, sheet, FinishingGroupEnabled(sheet, capability));

  // Scaling.
  SetDlgItemInt(page, kScaleEdit, UINT(dm.dmScale), FALSE);
  SendDlgItemMessageW(page, kScaleEdit, EM_LIMITTEXT, 3, 0);
  InitSpinRows(page, kSpinRows, kSpinRowCount);
  // DM_SCALE in dmFields is the on switch for scaling; check 254 shows its opposite, and the scale
  // edit is usable just while the bit is set.
  const bool scaling = dm.dmFields & DM_SCALE;
  Check(page, kNoScaleCheck, !scaling);
  EnableItem(page, kScaleEdit, scaling);

  // Buttons.
  if (!shortMenu) ShowWindow(GetDlgItem(page, kJobInfoButton), SW_HIDE);
  if (!(flags & kFlagValCode)) ShowAndEnable(page, kValCodeButton, false);
  if (p->valueCodeAccess) {
    // The sheet's own printer decides whether the user may administer it.
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
    // Opening the printer with administer access is itself the test. An empty printer name or a
    // refused open greys the button; on success the handle has served its purpose and is closed at
    // once.
    if (!sheet->PrinterName[0] || !OpenPrinterW(sheet->PrinterName, &printer, &access)) EnableItem(page, kValCodeButton, false);
    else ClosePrinter(printer);
  }
  ShowAndEnable(page, kJobInfoWmkButton, LibraryExists(sheet, GetJobInfoWmkDllPath));
  ShowAndEnable(page, kUserButton, LibraryExists(sheet, GetUserAuthDllPath));
  ShowAndEnable(page, kWatermarkButton, p->fixedWatermark == 0);

  RefreshModelLink(page, sheet);
  UpdateLayoutPreview(page, sheet);
  // Long paper switches the whole scaling group off. Otherwise the edit is left out of the loop,
  // because it must follow the DM_SCALE bit and not simply be enabled.
  if (longPaper) {
    for (INT id : {251, 252, 253, 254}) EnableItem(page, id, false);
  } else {
    for (INT id : {251, 253, 254}) EnableItem(page, id, true);
    EnableItem(page, kScaleEdit, scaling);
  }
  FillTrappingCombo(page, sheet);
  // Comes after the long-paper correction of the quality, which may have moved it away from -4.
  EnableTrapping(page, sheet);
}

// Stores one quality click in three places: the colour depth, the quality in the public DEVMODE
// and the row shown on the page. The picture and the trapping controls are then brought in line.
void OnQuality(HWND page, SheetState *sheet, const QualityRadio &q) {
  DEVMODEW &dm = sheet->devMode->pub;
  DevModePrivate *p = sheet->devModePrivate;
  const bool deep = q.id == 212 || q.id == 215;
  const bool fine = (sheet->model.flags & kFlagShortMenu) && (sheet->model.flags & kFlagTrue1200);
  // The top radio of either set gives 5 bits, or 4 when the short-menu and true-1200 flags are
  // both set; the other radios give 1.
  dm.dmBitsPerPel = deep ? (fine ? 4 : 5) : 1;
  // A local copy, because ResolveResolution may change the row through its pointer. The mode in
  // ChangeReason is taken from the clicked row, while printQualityShown gets the row as it stands
  // afterwards.
  int row = q.row;
  // The high word carries the resolution mode and the low word the reason code: mode 2 gives 2 <<
  // 16 | 7, which is 0x00020007.
  sheet->ChangeReason = INT(DWORD(GetResolutionMode(&sheet->model, row, p->screenValue)) << 16 | kChangeQuality);
  // Models with a default resolution of zero or more store the resolved number in dmPrintQuality;
  // the others store the negative row itself.
  if (GetModelDefaultResolution(&sheet->model) >= 0) dm.dmPrintQuality = SHORT(ResolveResolution(&sheet->model, &row));
  else dm.dmPrintQuality = SHORT(row);
  p->printQualityShown = SHORT(row);
  SetBitmap(page, kQualityPicture, sheet, q.bitmap);
  EnableTrapping(page, sheet);
  AfterChange(page, sheet);
}

// Leaves the ask bit of printTimePrompt alone, so a later click on a stored-job radio can still
// open the dialog. ShowCollateCheck comes last because it reads the job type set here.
void NormalPrinting(HWND page, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  p->jobType = 0;
  p->printTimePrompt &= ~kJobOptionKind;
  g_revert = false;
  EnableItem(page, kJobPinButton, false);
  for (INT id : {kCopiesEdit, kCopiesSpin, kCollateCheck}) EnableItem(page, id, true);
  ShowCollateCheck(page, sheet, true);
}

void FocusNormal(HWND page) {
  SetFocus(GetDlgItem(page, kNormalRadio));
  CheckRadioButton(page, kNormalRadio, kStoredKindRadio, kNormalRadio);
}

// For a stored job the new type and kind are written before the dialog opens, so the dialog sees
// them; a cancel puts the page into normal printing. The old values are saved first for that case.
void OnStoredJob(HWND page, SheetState *sheet, INT id) {
  DevModePrivate *p = sheet->devModePrivate;
  bool cancelled = false;
  if (id == kNormalRadio) {
    NormalPrinting(page, sheet);
  } else {
    const SHORT oldType = p->jobType;
    const DWORD oldOption = p->printTimePrompt;
    p->jobType = 2;
    if (id == kStoredKindRadio) p->printTimePrompt |= kJobOptionKind;
    else p->printTimePrompt &= ~kJobOptionKind;
    BOOL ok = FALSE;
    // Stored jobs take one copy, so a higher number is reported and reset in the edit. An
    // unreadable number comes back as 0 and passes without a message.
    if (GetDlgItemInt(page, kCopiesEdit, &ok, FALSE) > 1) {
      WCHAR text[512] = {}, caption[128] = {};
      LoadLangString(sheet->stringModule, 8911, text, 512);
      LoadLangString(sheet->stringModule, 4120, caption, 128);
      MessageBoxW(page, text, caption, MB_ICONWARNING);
      SetDlgItemTextW(page, kCopiesEdit, TEXT("1"));
    }
    for (INT c : {kCopiesEdit, kCopiesSpin, kCollateCheck}) EnableItem(page, c, false);
    // The page still gets messages while the modal dialog runs, so the open flag stops a second
    // dialog from being started on top of the first.
    if (!g_jobDialogOpen && !g_revert && (p->printTimePrompt & kJobOptionAsk)) {
      g_jobDialogOpen = true;
      const INT_PTR result = LangDialogBox(g_instance, sheet->dialogModule, kJobPinTemplate, page, JobPinDlgProc,
                                           reinterpret_cast<LPARAM>(sheet));
      g_jobDialogOpen = false;
      if (result != IDOK) {
        p->jobType = oldType;
        // Restoring the whole word also undoes other bits of it that the dialog may have changed;
        // NormalPrinting then clears the kind bit.
        p->printTimePrompt = oldOption;
        g_revert = true;
        cancelled = true;
        FocusNormal(page);
        NormalPrinting(page, sheet);
      }
    }
    if (!cancelled) EnableItem(page, kJobPinButton, true);
  }
  // A cancel skips the move to the current-setting item, yet the sheet is still notified because
  // the job type may have changed.
  if (!cancelled) SelectCurrentSettingItem(page, sheet);
  NotifySheetChanged(page);
  if (g_revert) FocusNormal(page);
}

// Detaches the IME from the edit, then tells typing apart from writes by the program. Neither
// number is stored here; that waits for ValidatePage.
void OnCopiesOrScaleEdit(HWND page, SheetState *sheet, INT id, INT code) {
  ImmAssociateContext(GetDlgItem(page, id), nullptr);
  const DEVMODEW &dm = sheet->devMode->pub;
  BOOL ok = FALSE;
  const UINT value = GetDlgItemInt(page, id, &ok, FALSE);
  if (id == kCopiesEdit) {
    if (code == EN_UPDATE) SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
    // Compares with the stored number, so a refresh that writes 5 copies over a stored 5 does not
    // touch the settings list, while typing 12 does. An empty edit sets ok to FALSE and is
    // ignored.
    if ((code == EN_CHANGE || code == EN_UPDATE) && ok && SHORT(value) != dm.dmCopies) SelectCurrentSettingItem(page, sheet);
    return;
  }
  if (code == EN_SETFOCUS) g_scaleFocus = true;
  else if (code == EN_KILLFOCUS) g_scaleFocus = false;
  else if (code == EN_UPDATE && g_scaleFocus && WORD(value) != WORD(dm.dmScale)) AfterChange(page, sheet);
}

void OnCollate(HWND page, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  // The private flag leads and dmCollate copies it. The two calls that follow work on the stored
  // settings, so the check is set from the flag afterwards and not from the click.
  p->collateDriver = p->collateDriver ? 0 : 1;
  sheet->devMode->pub.dmCollate = p->collateDriver;
  UpdateCollateField(sheet->devMode);
  ApplyLongPaperCollation(sheet);
  Check(page, kCollateCheck, p->collateDriver != 0);
  AfterChange(page, sheet);
}

// Unlike AfterChange, this first asks ShouldSelectCurrentSetting whether the settings list should
// move; the sheet is notified in both cases.
void AfterGuardedChange(HWND page, SheetState *sheet) {
  if (ShouldSelectCurrentSetting(sheet) == 1) SelectCurrentSettingItem(page, sheet);
  NotifySheetChanged(page);
}

// Tries the new orientation in place, because the finishing choice and the constraint check work
// from the sheet. If the check refuses, the old values go back. The radios and pictures are then
// drawn from whichever orientation stands.
void OnOrientation(HWND page, SheetState *sheet, SHORT orientation) {
  DEVMODEW &dm = sheet->devMode->pub;
  DevModePrivate *p = sheet->devModePrivate;
  if (dm.dmOrientation == orientation) return;
  const SHORT old = dm.dmOrientation;
  Check(page, orientation == DMORIENT_PORTRAIT ? kPortraitRadio : kLandscapeRadio, true);
  dm.dmOrientation = orientation;
  const SHORT oldMark = p->reserved222;
  // Values of 2 and above follow the orientation: a 3 becomes 2 on a change to portrait. Lower
  // values are left as they are, so a 1 stays 1.
  if (p->reserved222 >= 2) p->reserved222 = orientation == DMORIENT_PORTRAIT ? 2 : 3;
  const DWORD word = CombineFinishingSelections(page, sheet);
  const DWORD capability = PaperCapability(sheet);
  sheet->ChangeReason = kChangeOrientation;
  const int row = PaperToModelRow(sheet, dm.dmPaperSize, p->fitToPaperOutput);
  if (CheckConstraints(page, sheet, row, dm.dmDefaultSource, p->mediaTypeCode, dm.dmDuplex, p->outputBin,
                       p->pageLayoutMode, p->installedOptions, p->paperCheckFlags, word) == 1) {
    RefillPositionAndPunch(page, sheet, capability);
    SelectCurrentSettingItem(page, sheet);
    FillOutputBinCombo(page, sheet);
    FillStapleCombo(page, sheet, capability);
    // Combined again after the lists have been refilled, since refilling may have changed the
    // selections that the earlier word was built from.
    p->finishingWord = CombineFinishingSelections(page, sheet);
    ApplyBindingRule(page, sheet);
  } else {
    dm.dmOrientation = old;
    p->reserved222 = oldMark;
    FillStapleCombo(page, sheet, capability);
  }
  // The new radio was ticked before the check, so both are set again here to take that back after
  // a refusal.
  Check(page, kPortraitRadio, dm.dmOrientation == DMORIENT_PORTRAIT);
  Check(page, kLandscapeRadio, dm.dmOrientation != DMORIENT_PORTRAIT);
  UpdateLayoutPreview(page, sheet);
  UpdateOrientationPicture(page, sheet);
  AfterGuardedChange(page, sheet);
}

// Portrait just flips its flag. Landscape also records the flag in one of two four-bit halves of
// one586, chosen by the row flags of the paper that comes out: the fit-to-paper output if that is
// on, else the selected paper.
void OnFeedDirection(HWND page, SheetState *sheet, INT id) {
  DevModePrivate *p = sheet->devModePrivate;
  if (id == kPortDirectCheck) {
    p->portraitDirectionFlag = p->portraitDirectionFlag == 0 ? 1 : 0;
    Check(page, id, p->portraitDirectionFlag == 1);
  } else {
    p->landscapeDirectionFlag = p->landscapeDirectionFlag == 0 ? 1 : 0;
    Check(page, id, p->landscapeDirectionFlag == 0);
    const bool fit = p->fitToPaperFlags & 0x1;
    INT paper = fit ? INT(p->fitToPaperOutput) : sheet->devMode->pub.dmPaperSize;
    const bool envelope = fit ? (p->fitToPaperFlags & 0x10) != 0 : p->customSizeEnvelope != 0;
    // Must come before the row lookup, which is then made with 278 for the whole range 617 to 655.
    if (paper >= 617 && paper <= 655) paper = 278;
    int rowFlags;
    const int row = FindPaperRow(&sheet->model, paper);
    // Envelopes get 7, which has bit 0x2 set. Papers without a model row, and 256, 263 and 264,
    // get 1, which has it clear.
    if (envelope) rowFlags = 7;
    else if (row == -2 || paper == 256 || paper == 263 || paper == 264) rowFlags = 1;
    else rowFlags = GetPaperRowFlags(&sheet->model, row);
    const WORD value = WORD(p->landscapeDirectionFlag & 0xF);
    // Just one half changes. With one586 at 0x02 and value 1, bit 0x2 set gives 0x12; starting
    // from 0x12 with the bit clear gives 0x11.
    if (rowFlags & 0x2) p->one586 = SHORT((p->one586 & ~0xF0) | (value << 4));
    else p->one586 = SHORT((p->one586 & ~0x0F) | value);
  }
  UpdateOrientationPicture(page, sheet);
  AfterGuardedChange(page, sheet);
}

// Switching scaling off also resets the scale to 100; switching it on keeps the number already
// there. dmScale is set before the edit is written, so the edit's own notification finds no
// difference.
void OnNoScale(HWND page, SheetState *sheet) {
  DEVMODEW &dm = sheet->devMode->pub;
  if (dm.dmFields & DM_SCALE) {
    dm.dmFields &= ~DWORD(DM_SCALE);
    dm.dmScale = 100;
    SetDlgItemInt(page, kScaleEdit, 100, FALSE);
  } else {
    dm.dmFields |= DM_SCALE;
  }
  const bool scaling = dm.dmFields & DM_SCALE;
  EnableItem(page, kScaleEdit, scaling);
  Check(page, kNoScaleCheck, !scaling);
  AfterGuardedChange(page, sheet);
}

void OnSuperColor(HWND page, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  sheet->ChangeReason = kChangeSuperColour;
  // The toggled value is just a proposal until CheckOfficeModeConflict accepts it. The check box
  // is then set from the stored value, which undoes the click after a refusal.
  const SHORT toggled = p->superColourSetting == 1 ? 0 : 1;
  if (CheckOfficeModeConflict(page, sheet, p->colourDensity, toggled) == 1) p->superColourSetting = toggled;
  Check(page, kSuperColorCheck, p->superColourSetting == 1);
  AfterChange(page, sheet);
}

// Both conflict checks come before the settings are restored, so a refusal leaves them as they
// were. A model without a defaults entry is checked with super colour 0.
void OnDefault(HWND page, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  if (CheckOutputBinChange(page, sheet, 0, 0) != 1) return;
  sheet->ChangeReason = kChangeSuperColour;
  const DefaultSettings *defaults = FindModelDefaults(p->modelName);
  if (CheckOfficeModeConflict(page, sheet, p->colourDensity, defaults ? defaults->UDSuperColor : 0) != 1) return;
  if (p->driverSettingChoice) SelectCurrentSettingItem(page, sheet);
  RestoreQualityAndCopies(sheet, 0);
  RefreshJobOptionsPage(page, sheet);
  // Dropping both suppression bits lets those notices appear again after a reset.
  p->noticeSuppression &= ~DWORD(kNoFinisherNotice | kNoFinishingNotice);
  NotifySheetChanged(page);
}

// The sheet travels as the dialog's init parameter. A result other than IDOK, a failed creation
// included, leaves the page unmarked.
void RunSubDialog(HWND page, SheetState *sheet, UINT templateId, DLGPROC proc) {
  if (LangDialogBox(g_instance, sheet->dialogModule, templateId, page, proc, reinterpret_cast<LPARAM>(sheet)) == IDOK)
    AfterChange(page, sheet);
}

// Button 266: the job-information watermark library's settings.
void OpenJobInfoWmkSettings(HWND page, SheetState *sheet) {
  WCHAR path[kPathChars] = {};
  if (!GetJobInfoWmkDllPath(sheet->printer, sheet->devModePrivate->modelName, path, kPathChars) || !FileExists(path))
    return;
  HMODULE library = LoadLibraryW(path);
  if (!library) return;
  using SettingFn = INT(WINAPI *)(HWND, LPCWSTR);
  auto setting = reinterpret_cast<SettingFn>(reinterpret_cast<void *>(GetProcAddress(library, "JobInfoWMK_SettingW")));
  DWORD needed = 0;
  // The first call passes no buffer and is meant to fail, which yields the size needed. The data
  // is fetched just when it fits the 1024-byte static buffer; otherwise the library's dialog is
  // not opened.
  if (setting && !GetPrinterW(sheet->printer, 1, nullptr, 0, &needed) && GetLastError() == ERROR_INSUFFICIENT_BUFFER &&
      needed <= sizeof g_printerInfo1 &&
      GetPrinterW(sheet->printer, 1, g_printerInfo1, sizeof g_printerInfo1, &needed)) {
    const auto *info = reinterpret_cast<const PRINTER_INFO_1W *>(g_printerInfo1);
    // pName points into g_printerInfo1, so the buffer must not be refilled while the library's
    // dialog is open.
    if (info->pName) setting(page, info->pName);
  }
  FreeLibrary(library);
}

// Button 268: the user-authentication library's dialog.
void OpenUserAuth(HWND page, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  WCHAR capPath[kPathChars] = {}, dllPath[kPathChars] = {};
  FindCapFile(sheet->printer, p->modelName, capPath, kPathChars);
  // The block belongs to this function and is freed at the end, after pPrinterName has been used.
  PRINTER_INFO_2W *info = GetPrinterInfo2(sheet->printer);
  GetUaDllPath(sheet->printer, p->modelName, dllPath, kPathChars);
  // The arrays hold 261 zeroed bytes and the conversions may write 260, so the last byte stays
  // zero even when a text does not fit.
  char capA[261] = {}, nameA[261] = {};
  if (info && info->pPrinterName) {
    WideCharToMultiByte(CP_ACP, 0, capPath, -1, capA, 260, nullptr, nullptr);
    WideCharToMultiByte(CP_ACP, 0, info->pPrinterName, -1, nameA, 260, nullptr, nullptr);
  }
  HMODULE library = dllPath[0] ? LoadLibraryW(dllPath) : nullptr;
  using ShowFn = INT(WINAPI *)(HWND, LPCSTR, LPCSTR, void *);
  using DefaultFn = INT(WINAPI *)(LPCSTR, LPCSTR, void *);
  auto show = library ? reinterpret_cast<ShowFn>(reinterpret_cast<void *>(GetProcAddress(library, "QEUA_DispUserAuthUI"))) : nullptr;
  auto fill = library ? reinterpret_cast<DefaultFn>(reinterpret_cast<void *>(GetProcAddress(library, "QEUA_GetDefaultSetting"))) : nullptr;
  // Both entry points and a printer name are required. The library works directly on userAuthBlock
  // in the settings, so there is nothing to copy back afterwards.
  if (show && fill && info && info->pPrinterName) {
    void *block = &p->userAuthBlock;
    const auto *bytes = static_cast<const BYTE *>(block);
    // Zero at both offsets is taken to mean that the block has not been set up, and the library
    // then fills in its defaults before showing them.
    if (bytes[4] == 0 && bytes[261] == 0) fill(capA, nameA, block);
    if (show(page, capA, nameA, block)) AfterChange(page, sheet);
  }
  if (library) FreeLibrary(library);
  if (info) GlobalFree(info);
}

// Help of button 266: QXJOBWMK.HLP in the library's own folder.
void ShowJobInfoWmkHelp(HWND control) {
  WCHAR path[kPathChars] = {};
  GetModuleFileNameW(g_instance, path, kPathChars);
  LPWSTR slash = nullptr;
  for (LPWSTR c = path; *c; ++c)
    if (*c == '\\') slash = c;
  // Cuts the module path just behind its last backslash, leaving the folder. Without a backslash
  // the bare file name is used.
  if (slash) slash[1] = 0;
  else path[0] = 0;
  // The help file name has 12 characters, 13 with the terminator; a folder too long to take them
  // gives no help.
  if (lstrlenW(path) + 13 >= kPathChars) return;
  lstrcatW(path, TEXT("QXJOBWMK.HLP"));
  WinHelpW(control, path, HELP_CONTENTS, 0);
}

// PSN_KILLACTIVE: copies and scale; the control to refuse with, or 0.
INT ValidatePage(HWND page) {
  SheetState *sheet = PageSheet(page);
  DEVMODEW &dm = sheet->devMode->pub;
  BOOL ok = FALSE;
  const UINT copies = GetDlgItemInt(page, kCopiesEdit, &ok, FALSE);
  if (!ok || copies < 1 || copies > 999) {
    ShowNumberRangeError(page, sheet->stringModule, 4120, 999);
    return kCopiesEdit;
  }
  if (copies != 1 && IsLong(sheet)) {
    // dmPaperLength counts tenths of a millimetre, and shorter sheets need larger steps. At length
    // 1000 the step is 5, so 12 copies are refused and 15 accepted. A single copy is exempt.
    const INT length = dm.dmPaperLength;
    const UINT step = length < 508 ? 20 : length < 1270 ? 5 : length < 2540 ? 2 : 1;
    if (copies % step) {
      WCHAR text[1024] = {}, more[512] = {}, caption[128] = {};
      // The first text is limited to 512 of the 1024 characters, which leaves room to append the
      // second: 511 + 511 + 1 is 1023.
      LoadLangString(sheet->stringModule, 11956, text, 512);
      LoadLangString(sheet->stringModule, 11958, more, 512);
      lstrcatW(text, more);
      LoadLangString(sheet->stringModule, 3801, caption, 128);
      MessageBoxW(page, text, caption, MB_ICONWARNING);
      return kCopiesEdit;
    }
  }
  dm.dmCopies = SHORT(copies);
  // The edit is read even while scaling is off, as a disabled edit keeps its number; it must
  // therefore hold a valid one at all times.
  const UINT scale = GetDlgItemInt(page, kScaleEdit, &ok, FALSE);
  if (!ok || scale < 1 || scale > 400) {
    ShowNumberRangeError(page, sheet->stringModule, 3904, 400);
    return kScaleEdit;
  }
  dm.dmScale = SHORT(scale);
  sheet->devModePrivate->zoomChoice = dm.dmScale == 100 ? -1 : 0;
  return 0;
}

INT_PTR OnCommand(HWND page, SheetState *sheet, INT id, INT code) {
  // Quality ids are caught first through the table, so the switch has no cases for 212 to 218.
  if (const QualityRadio *q = QualityOf(id)) {
    OnQuality(page, sheet, *q);
    return TRUE;
  }
  switch (id) {
  case kNormalRadio:
  case kStoredRadio:
  case kStoredKindRadio: OnStoredJob(page, sheet, id); return TRUE;
  case kCopiesEdit:
  case kScaleEdit: OnCopiesOrScaleEdit(page, sheet, id, code); return TRUE;
  case kCollateCheck: OnCollate(page, sheet); return TRUE;
  case kPortraitRadio: OnOrientation(page, sheet, DMORIENT_PORTRAIT); return TRUE;
  case kLandscapeRadio: OnOrientation(page, sheet, DMORIENT_LANDSCAPE); return TRUE;
  case kLandDirectCheck:
  case kPortDirectCheck: OnFeedDirection(page, sheet, id); return TRUE;
  case kNoScaleCheck: OnNoScale(page, sheet); return TRUE;
  case kSuperColorCheck: OnSuperColor(page, sheet); return TRUE;
  case kTrappingCombo: {
    if (code != CBN_SELCHANGE) return FALSE;
    const LRESULT at = SendDlgItemMessageW(page, kTrappingCombo, CB_GETCURSEL, 0, 0);
    sheet->devModePrivate->trapping = SHORT(at);
    if (at < 0 || at > 2) return FALSE;
    AfterChange(page, sheet);
    return TRUE;
  }
  case kDefaultButton: OnDefault(page, sheet); return TRUE;
  case kOutputBinCombo:
  case kStapleCombo:
  case kPositionCombo:
  case kPunchCombo:
    // Combos also send focus and drop-down notifications; just a changed selection may run the
    // finishing handlers.
    if (code != CBN_SELCHANGE) return FALSE;
    if (id == kOutputBinCombo) OnOutputBinChange(page, sheet);
    else if (id == kStapleCombo) OnStapleChange(page, sheet);
    else if (id == kPositionCombo) OnPositionChange(page, sheet);
    else OnPunchChange(page, sheet);
    return TRUE;
  // Opens the same dialog as OnStoredJob, but a cancel here leaves the job type and the radios
  // alone.
  case kJobPinButton: RunSubDialog(page, sheet, kJobPinTemplate, JobPinDlgProc); return TRUE;
  case kWatermarkButton: RunSubDialog(page, sheet, kWatermarkTemplate, WatermarkDlg); return TRUE;
  case kOverlayButton: RunSubDialog(page, sheet, kOverlayTemplate, OverlayDlgProc); return TRUE;
  case kAdvancedButton:
    if (sheet->devModePrivate->jobCompressionClass == 1) RunSubDialog(page, sheet, kAdvancedAltTemplate, AdvancedAltDlgProc);
    else RunSubDialog(page, sheet, kAdvancedTemplate, AdvancedDlgProc);
    return TRUE;
  case kJobInfoButton: RunSubDialog(page, sheet, kJobInfoTextTemplate, JobInfoTextDlgProc); return TRUE;
  case kValCodeButton:
    if (sheet->devModePrivate->valueCodeDialogType == 1) RunSubDialog(page, sheet, kValCodeTemplate, ValCodeDlgProc);
    else RunSubDialog(page, sheet, kValCodeLiteTemplate, ValCodeLiteDlgProc);
    return TRUE;
  case kUserButton: RunSubDialog(page, sheet, kUserPasswordTemplate, UserPasswordDlgProc); return TRUE;
  case kFontButton: RunSubDialog(page, sheet, kFontTemplate, FontDlgProc); return TRUE;
  case kJobInfoWmkButton: OpenJobInfoWmkSettings(page, sheet); return TRUE;
  case kUserAuthButton: OpenUserAuth(page, sheet); return TRUE;
  case kLinkPicture:
  case kLinkText: OpenModelLink(page, sheet, id); return TRUE;
  }
  return FALSE;
}

} // namespace

} // namespace qxpt

using namespace qxpt;

INT_PTR CALLBACK JobOptionDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Just the captions are set here; the values wait for WM_CHILDACTIVATE, so they are read anew
    // at each activation.
    if (SheetState *sheet = InitPage(page, lParam, kCaptions)) SetQualityCaptions(page, sheet);
    return FALSE;
  }
  SheetState *sheet = PageSheet(page);
  if (!sheet) return FALSE;
  switch (message) {
  case WM_CHILDACTIVATE:
    RefreshJobOptionsPage(page, sheet);
    // Must follow the refresh, which enables many of the same controls and would undo the
    // read-only state.
    DisableWhenReadOnly(page, sheet, kReadOnlyControls);
    return 0;
  case WM_NOTIFY: {
    bool handled = false;
    const INT_PTR result =
        HandlePageNotify(page, reinterpret_cast<const NMHDR *>(lParam), kHelpJobOptionsPage, ValidatePage, &handled);
    return handled ? result : FALSE;
  }
  case WM_HELP:
  case WM_CONTEXTMENU: {
    // WM_HELP carries the control in its HELPINFO, WM_CONTEXTMENU in wParam. Button 266 has its
    // own help file, so it is picked out before the common help table is used.
    HWND control = message == WM_HELP
                       ? static_cast<HWND>(lParam ? reinterpret_cast<const HELPINFO *>(lParam)->hItemHandle : nullptr)
                       : reinterpret_cast<HWND>(wParam);
    if (control && GetDlgCtrlID(control) == kJobInfoWmkButton) {
      ShowJobInfoWmkHelp(control);
      return TRUE;
    }
    return ShowControlHelp(page, message, wParam, lParam, kHelp);
  }
  case WM_SETCURSOR:
    return HandleLinkCursor(page, sheet, reinterpret_cast<HWND>(wParam));
  case WM_CTLCOLORSTATIC:
    // For this message the dialog procedure's return value is the brush itself, not a handled
    // flag.
    return reinterpret_cast<INT_PTR>(HandleLinkColor(page, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
  case WM_NCPAINT:
    return FALSE;
  case WM_QUERYNEWPALETTE:
    if (HWND picture = GetDlgItem(page, kQualityPicture)) InvalidateRect(picture, nullptr, TRUE);
    return FALSE;
  case WM_COMMAND:
    return OnCommand(page, sheet, LOWORD(wParam), HIWORD(wParam));
  case WM_VSCROLL:
    return StepSpinRow(page, sheet, kSpinRows, kSpinRowCount, reinterpret_cast<HWND>(lParam), LOWORD(wParam),
                       HIWORD(wParam));
  }
  return FALSE;
}
