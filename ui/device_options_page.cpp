// The Device Options page of the device sheet: tray count, duplex unit, hard
// disk, finisher and punch unit of the working DEVMODE, the printer picture,
// the options read from the printer over the network, and the buttons of the
// spool resource, About and value-code dialogs.
#include <string>
#include "bitmap_control.h"
#include "device_options.h"
#include "device_options_page.h"
#include "lang_modules.h"
#include "model_data.h"
#include "network_extension.h"
#include "page_framework.h"
#include "printer_queries.h"
#include "setting_selector.h"
#include "setup_lists.h"
#include "setup_page.h"
#include "system_modules.h"
#include "valcode_dialogs.h"

namespace qxpt {
namespace {

using WString = std::basic_string<WCHAR>;

constexpr INT kLinkPictureId = 60;
// These two checks are hidden at every initialisation of the page.
constexpr INT kHiddenOptionChecks[] = {445, 446};
constexpr INT kJobTypeCombo = 2557;
constexpr UINT kAboutTemplate = 1800, kDeviceValCodeTemplate = 3500, kLinkBitmap = 330;

const CaptionPair kCaptions[] = {
    {2801, 10000}, {410, 7801}, {411, 7802}, {414, 7807}, {415, 7804},  {417, 7803},  {422, 7810},
    {445, 7816},   {446, 7817}, {430, 10001}, {432, 10002}, {140, 9601}, {142, 9602}, {143, 9603},
    {443, 11007},  {444, 11008}, {440, 11003}, {442, 7700}, {-1, 0}};

const HelpPair kHelp[] = {{410, 5330}, {411, 5340}, {412, 5340}, {413, 5340}, {414, 5350}, {415, 5360},
                          {417, 5370}, {421, 5380}, {422, 5380}, {445, 5385}, {446, 5385}, {430, 5390},
                          {431, 5390}, {432, 5400}, {420, 5410}, {442, 5420}, {60, 5010},  {440, 5430},
                          {443, 7190}, {0, 0}};

// Ends with 0, as the list is passed without a length.
const INT kReadOnlyControls[] = {411, 412, 413, 414, 415, 417, 420, 430, 431, 432,
                                 443, 440, 444, 60,  20,  21,  421, 446, 0};

// Process-wide state of the page: the tray-count range of the last model,
// the network extension library while a page is open, the edit buffer of
// the tray-count filter, and whether the page is showing an adjusted count.
INT g_trayMin = 1, g_trayMax = 5;
HMODULE g_netext = nullptr;
WCHAR g_trayText[kFilterTextChars];
bool g_showingAdjustedCount = false;

// Looks the export up anew at each use and gives null while the library is not loaded, so no
// function pointer outlives ReleaseNetext.
template <class F> F NetextExport(const char *name) {
  return g_netext ? reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(g_netext, name))) : nullptr;
}

const DefaultSettings *ModelDefaults(const SheetState *sheet) {
  return FindModelDefaults(sheet->devModePrivate->modelName);
}

void SetPicture(HWND page, SheetState *sheet, INT trays) {
  SendDlgItemMessageW(page, kDevicePicture, BMM_SETBITMAP, reinterpret_cast<WPARAM>(sheet->dialogModule),
                      DevicePictureId(sheet, trays, sheet->devModePrivate->installedOptions));
}

// GetDlgItemInt reports 0 for empty or unreadable text, so a field being edited counts as one
// tray.
INT EditCount(HWND page) {
  INT n = INT(GetDlgItemInt(page, kTrayEdit, nullptr, FALSE));
  return n == 0 ? 1 : n;
}

// Bits 8 to 14 of the finisher type stand for tray counts 1 to 7: a count of 3 tests bit 10,
// 0x400. The range check comes first so that the shift stays within those bits.
bool CountAllowed(WORD finisherType, INT n) { return n >= 1 && n <= 7 && (finisherType & (1u << (7 + n))); }

// The tray count the finisher allows in place of n (coming from old); n
// itself when the finisher or its tray bits do not restrict it.
INT AdjustForFinisher(const SheetState *sheet, INT n, INT old) {
  const WORD type = WORD(sheet->model.finisherType);
  // With no finisher, an allowed count or no tray bits at all, there is nothing to adjust.
  if (!(sheet->devModePrivate->installedOptions & 1) || CountAllowed(type, n) || !(type & 0x7F00)) return n;
  INT smallest = 0, largest = 0;
  // Collects the lowest and highest allowed counts, looking only inside the model's tray range.
  for (INT k = g_trayMin; k <= g_trayMax; ++k)
    if (CountAllowed(type, k)) {
      if (!smallest) smallest = k;
      largest = k;
    }
  if (!smallest) return n;
  // Models other than 5 jump to an end of the allowed set. With 3 and 5 allowed in a range of 1 to
  // 5, going from 3 to 2 gives 5, while going from 5 to 4 gives 3 because the old count was the
  // maximum.
  if (sheet->model.modelId != 5) return (n < old && old != g_trayMax) ? largest : smallest;
  bool down = n < old;
  // A change from maximum to minimum is taken as the spin wrapping upwards, and the reverse as
  // wrapping downwards, so the search goes on in the direction of the click.
  if (old == g_trayMax && n == g_trayMin) down = false;
  if (old == g_trayMin && n == g_trayMax) down = true;
  INT k = n;
  // Steps from n in that direction, wrapping at the ends. With 2 and 4 allowed in a range of 1 to
  // 5, going from 2 to 3 gives 4, and wrapping from 5 to 1 gives 2. The step limit covers a full
  // round of the range.
  for (INT steps = 0; steps <= g_trayMax - g_trayMin + 1; ++steps) {
    if (down) k = k <= g_trayMin ? g_trayMax : k - 1;
    else k = k >= g_trayMax ? g_trayMin : k + 1;
    if (CountAllowed(type, k)) return k;
  }
  return n;
}

void OnTrayCount(HWND page, SheetState *sheet) {
  // Writing the adjusted count below sends EN_CHANGE before SetDlgItemInt returns. This test stops
  // that nested call from adjusting a second time.
  if (g_showingAdjustedCount) return;
  DevModePrivate *p = sheet->devModePrivate;
  // sourceOption holds the count less one, so 2 means three trays.
  const INT old = INT(p->sourceOption) + 1;
  INT n = EditCount(page);
  const INT adjusted = AdjustForFinisher(sheet, n, old);
  if (adjusted != n) {
    n = adjusted;
    g_showingAdjustedCount = true;
    SetDlgItemInt(page, kTrayEdit, UINT(n), FALSE);
    g_showingAdjustedCount = false;
  }
  SetPicture(page, sheet, n);
  // Page initialisation also writes this field, so the sheet is marked changed only when the count
  // really differs from the stored one.
  if (n != old) NotifySheetChanged(page);
  p->sourceOption = WORD(n - 1);
}

void SetCheck(HWND page, INT id, bool on) { CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED); }

// Flips the unit's bit and brings the public DEVMODE into line. Removal also forces simplex, takes
// DM_DUPLEX out of dmFields and resets layout mode 1, so no setting that needed the unit stays
// behind.
void OnDuplexUnit(HWND page, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  DEVMODEW &dm = sheet->devMode->pub;
  p->installedOptions ^= 8;
  const bool present = (p->installedOptions & 8) != 0;
  SetCheck(page, kDuplexUnitCheck, present);
  if (present) {
    dm.dmFields |= DM_DUPLEX;
  } else {
    dm.dmDuplex = DMDUP_SIMPLEX;
    if (p->pageLayoutMode == 1) p->pageLayoutMode = 0;
    dm.dmFields &= ~DWORD(DM_DUPLEX);
  }
  NotifySheetChanged(page);
}

// Without the disk the job type is reset to 0 and its controls are disabled. Adding the disk again
// starts from job type 0, not from the earlier choice.
void OnHardDisk(HWND page, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  p->installedOptions ^= 2;
  const bool present = (p->installedOptions & 2) != 0;
  SetCheck(page, kHardDiskCheck, present);
  if (!present) p->jobType = 0;
  SendDlgItemMessageW(page, kJobTypeCombo, CB_SETCURSEL, WPARAM(present ? p->jobType : 0), 0);
  for (INT id : {416, kJobTypeCombo, 2556}) EnableItem(page, id, present);
  // This control needs a job type other than 0 as well as the disk.
  EnableItem(page, 236, present && p->jobType != 0);
  NotifySheetChanged(page);
}

// Flips the finisher bit first, because the picture, the punch list and the tray rule all read it
// from installedOptions.
void OnFinisher(HWND page, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  p->installedOptions ^= 1;
  const bool present = (p->installedOptions & 1) != 0;
  SetCheck(page, kFinisherCheck, present);
  // Writing the unchanged count raises EN_CHANGE, which can bring OnTrayCount into play now that
  // the finisher bit is set and move the count to one the finisher allows.
  if (present) SetDlgItemInt(page, kTrayEdit, UINT(p->sourceOption) + 1, FALSE);
  // Reads the count back from the field, since the line above may have led to an adjusted one.
  SetPicture(page, sheet, EditCount(page));
  FillPunchUnitCombo(page, sheet);
  if (present) {
    // Output bin 1 changes to 17 with the finisher; on removal 17 and 18 both go back to 1.
    if (p->outputBin == 1) p->outputBin = 17;
    // Bit 15 of the finisher type mirrors whether the finisher is present. The casts through WORD
    // keep the sign of the SHORT out of the arithmetic, and the tray and punch bits below are
    // preserved.
    sheet->model.finisherType = SHORT(WORD(sheet->model.finisherType) | 0x8000);
  } else {
    if (p->outputBin == 17 || p->outputBin == 18) p->outputBin = 1;
    sheet->model.finisherType = SHORT(WORD(sheet->model.finisherType) & 0x7FFF);
    // Finishing, staple and punch choices cannot outlast the finisher, so they are cleared
    // together.
    p->finishingWord = 0;
    p->finishingPosition = p->staplePosition = p->punchHoles = 0;
  }
  // The paper lists are refilled once the finisher state is final; each fill call returns the
  // position to select.
  const INT paper = FillPaperCombo(page, sheet);
  SendDlgItemMessageW(page, kPaperCombo, CB_SETCURSEL, WPARAM(paper), 0);
  const INT output = FillOutputPaperCombo(page, sheet);
  SendDlgItemMessageW(page, kOutputPaperCombo, CB_SETCURSEL, WPARAM(output), 0);
  ShowFeedDirectionCheck(page, sheet);
  NotifySheetChanged(page);
}

void OnPunchUnit(HWND page, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  HWND combo = GetDlgItem(page, kPunchUnitCombo);
  const LRESULT item = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (item < 0) return;
  // The unit is read from the item data, because FillPunchUnitCombo leaves out unsupported kinds
  // and list positions therefore differ between models.
  const BYTE d = BYTE(SendMessageW(combo, CB_GETITEMDATA, WPARAM(item), 0));
  if (d == 0) {
    // Without a punch unit the upper half of finishingWord is dropped: 0x00020001 becomes
    // 0x00000001.
    p->finishingWord &= 0xFFFF;
    p->punchHoles = 0;
  }
  // Choosing the same unit again neither marks the sheet changed nor touches the setting
  // selection.
  if (d != p->punchUnit) {
    p->punchUnit = d;
    SelectCurrentSettingItem(page, sheet);
    NotifySheetChanged(page);
  }
}

// Button 432: the options as the printer reports them, into the list and the
// working DEVMODE; the stores are not written here.
void OnReadFromPrinter(HWND page, SheetState *sheet) {
  auto read = NetextExport<PFN_ReadPrinterOption32>("ReadPrinterOption32");
  auto dataFile = NetextExport<PFN_GetDataFileName>("GetDataFileName");
  // Both exports are checked before the read starts, and anything but a result of 1 leaves the
  // list and the DEVMODE as they were.
  if (!read || !dataFile || read(sheet->PrinterNameA, page, 0, 0) != 1) return;
  char path[MAX_PATH] = {};
  dataFile(sheet->PrinterNameA, path, MAX_PATH);
  path[MAX_PATH - 1] = '\0';
  const WString file = AnsiToWide(path);
  if (file.empty()) return;
  FillOptionListView(page, sheet, sheet->PrinterName, file.c_str());
  const DWORD installed = DWORD(GetPrivateProfileIntW(sheet->PrinterName, TEXT("Installed"), 0, file.c_str()));
  const DWORD punchType = DWORD(GetPrivateProfileIntW(sheet->PrinterName, TEXT("PunchType"), 0, file.c_str()));
  DevModePrivate *p = sheet->devModePrivate;
  // The working options are the base, so bits the model hides, and bit 2, survive the reading.
  const DeviceOptionValues v = MapInstalledOptions(p->installedOptions, installed, punchType, ModelDefaults(sheet));
  p->installedOptions = WORD(v.deviceOption);
  p->sourceOption = WORD(v.sourceOption);
  // Under kFlagJapan the punch type is mapped here instead: type 2 gives unit 1 and any other type
  // gives 0.
  if (sheet->model.flags & kFlagJapan) p->punchUnit = punchType == 2 ? 1 : 0;
  else p->punchUnit = BYTE(v.punchUnit);
  // Runs after the DEVMODE fields are set, since it fills the controls from them.
  InitDeviceOptionsPage(page, sheet, FALSE);
  NotifySheetChanged(page);
}

// The sheet travels as the dialog's lParam. The result is the dialog's own, which callers compare
// with IDOK.
INT_PTR RunDialog(HWND page, SheetState *sheet, UINT templateId, DLGPROC proc) {
  return LangDialogBox(g_instance, sheet->dialogModule, templateId, page, proc, reinterpret_cast<LPARAM>(sheet));
}

void OnCommand(HWND page, SheetState *sheet, WPARAM wParam) {
  const INT id = LOWORD(wParam), code = HIWORD(wParam);
  if (id == kTrayEdit) {
    // The tray field is dealt with before the button test further down, because its notifications
    // are EN_ codes. OnTrayCount runs only when the filter reports EN_CHANGE.
    if (FilterNumericEdit(page, code, kTrayEdit, g_trayMin, g_trayMin, g_trayMax, g_trayText, FALSE) == EN_CHANGE)
      OnTrayCount(page, sheet);
    return;
  }
  bool handled = false;
  // A result of 1 rebuilds the page but leaves the setting combo alone, as the command came from
  // there. handled is tested separately, so a command can be consumed without a rebuild.
  if (HandleSettingSetCommand(page, sheet, wParam, &handled) == 1) InitDeviceOptionsPage(page, sheet, TRUE);
  if (handled) return;
  if (id == kPunchUnitCombo) {
    if (code == CBN_SELCHANGE) OnPunchUnit(page, sheet);
    return;
  }
  // Combo and edit notifications have been dealt with above; from here on only button clicks
  // count.
  if (code != BN_CLICKED) return;
  switch (id) {
  case kDuplexUnitCheck: OnDuplexUnit(page, sheet); break;
  case kHardDiskCheck: OnHardDisk(page, sheet); break;
  case kFinisherCheck: OnFinisher(page, sheet); break;
  case kOptionReadButton: OnReadFromPrinter(page, sheet); break;
  case kSpoolResourceButton:
    // The sheet is marked changed only if the dialog was closed with OK.
    if (RunDialog(page, sheet, kSpoolResourceTemplate, SpoolResourceDlgProc) == IDOK) NotifySheetChanged(page);
    break;
  case kDeviceAboutButton: RunDialog(page, sheet, kAboutTemplate, AboutDlgProc); break;
  case kDeviceValCodeButton:
    if (RunDialog(page, sheet, kDeviceValCodeTemplate, DeviceValCodeDlgProc) == IDOK) NotifySheetChanged(page);
    break;
  default: break;
  }
}

void InitDialog(HWND page, LPARAM lParam) {
  SheetState *sheet = InitPage(page, lParam, kCaptions);
  if (!sheet) return;
  // The low byte of GetVersion is the major Windows version, so this runs from Windows Vista on.
  // The stores are updated first and the options are applied to the DEVMODE afterwards; the
  // reverse order would apply the values from before the query.
  if ((GetVersion() & 0xFF) >= 6) {
    // The network query is always requested here, the USB query only for models without
    // kFlagShortMenu.
    AutoConfigureOptions(sheet->printer, sheet->devModePrivate->modelName, TRUE,
                         (sheet->model.flags & kFlagShortMenu) ? FALSE : TRUE);
    ApplyDeviceOptions(sheet->printer, sheet->devMode);
  }
  if (!(sheet->model.flags & kFlagValCode)) ShowAndEnable(page, kDeviceValCodeButton, false);
  // Sets the tray range that the spin, the edit filter and the finisher rule share. Models 0, 2
  // and 3 lose the finisher check. A model not listed keeps whatever range the globals already
  // hold.
  switch (sheet->model.modelId) {
  case 0:
  case 3:
    g_trayMin = 1, g_trayMax = 3;
    ShowAndEnable(page, kFinisherCheck, false);
    break;
  case 2:
    g_trayMin = 1, g_trayMax = 5;
    ShowAndEnable(page, kFinisherCheck, false);
    break;
  case 1:
  case 4:
  case 5:
    g_trayMin = 1, g_trayMax = 5;
    ShowAndEnable(page, kFinisherCheck, true);
    break;
  default: break;
  }
}

// The network extension library is loaded once for the page; the read
// button and the list follow its answers for this printer.
void OnActivate(HWND page, SheetState *sheet) {
  InitDeviceOptionsPage(page, sheet, FALSE);
  // Fills the ANSI name that the library calls below and OnReadFromPrinter pass on.
  GetPrinterNameA(sheet, sheet->PrinterName, sheet->PrinterNameA);
  // Activation can happen repeatedly, so the library is loaded only when no handle is held;
  // WM_DESTROY releases it.
  if (!g_netext) g_netext = LoadSystemModule(TEXT("QXNETEXT.DLL"));
  const INT readControls[] = {kOptionReadButton, kOptionReadLabel, kOptionList};
  if (g_netext) {
    auto isValidPort = NetextExport<PFN_IsValidPort>("IsValidPort");
    auto capability = NetextExport<PFN_GetNetextCapability>("GetNetextCapability");
    // The tests run left to right: the capability is asked for only after the port has been
    // accepted, and neither export is called when it is missing.
    const bool on = isValidPort && isValidPort(sheet->PrinterNameA) && capability && capability(sheet->PrinterNameA);
    for (INT id : readControls) {
      // With the library present the controls stay visible even if this printer is not supported,
      // and are merely disabled. They are hidden only when the library cannot be loaded.
      ShowWindow(GetDlgItem(page, id), SW_SHOW);
      EnableItem(page, id, on);
    }
  } else {
    for (INT id : readControls) ShowWindow(GetDlgItem(page, id), SW_HIDE);
  }
  // Has to come last, or the enabling above would undo it on a read-only sheet.
  DisableWhenReadOnly(page, sheet, kReadOnlyControls);
}

// Clearing the handle lets a later activation load the library again and keeps NetextExport from
// using a freed module.
void ReleaseNetext() {
  if (g_netext) FreeLibrary(g_netext);
  g_netext = nullptr;
}

bool SameKey(LPCWSTR a, LPCWSTR b) { return lstrcmpiW(a, b) == 0; }

// Adds a row of the option list: name in column 0, value in column 1.
void AddOptionRow(HWND list, INT row, LPCWSTR name, const WString &value) {
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = row;
  item.pszText = const_cast<LPWSTR>(name);
  item.lParam = row;
  const LRESULT at = SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  if (at < 0) return;
  // The item structure wants a writable pointer, so the value is copied into a local string that
  // lives until the message returns.
  WString text = value;
  LVITEMW sub{};
  sub.iSubItem = 1;
  sub.pszText = text.data();
  SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(at), reinterpret_cast<LPARAM>(&sub));
}

void EnsureOptionColumns(HWND page, SheetState *sheet) {
  HWND list = GetDlgItem(page, kOptionList);
  if (!list) return;
  WCHAR title[64] = {};
  LVCOLUMNW probe{};
  probe.mask = LVCF_TEXT;
  probe.pszText = title;
  probe.cchTextMax = 64;
  // A titled first column means the columns were inserted by an earlier call. Without this test
  // every new initialisation would add two more.
  if (SendMessageW(list, LVM_GETCOLUMNW, 0, reinterpret_cast<LPARAM>(&probe)) && title[0]) return;
  RECT r{};
  GetWindowRect(list, &r);
  // Leaves room for a vertical scroll bar and a small margin, so that the columns fit without
  // horizontal scrolling.
  const INT w = INT(r.right - r.left) - GetSystemMetrics(SM_CXVSCROLL) - 4;
  WCHAR names[2][128] = {};
  LoadLangString(sheet->stringModule, 10004, names[0], 128);
  LoadLangString(sheet->stringModule, 10005, names[1], 128);
  // The second width is what remains after the first, so rounding loses no pixel: 301 splits into
  // 120 and 181.
  const INT widths[2] = {w * 4 / 10, w - w * 4 / 10};
  for (int i = 0; i < 2; ++i) {
    LVCOLUMNW c{};
    c.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    c.fmt = LVCFMT_LEFT;
    c.pszText = names[i];
    c.cx = widths[i];
    c.iSubItem = i;
    SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(i), reinterpret_cast<LPARAM>(&c));
  }
}

} // namespace

// Models 0, 2 and 3 add the tray count to a base and ignore the finisher, so model 0 with two
// trays gives 322. For the others the finisher changes the picture at some counts only: with one
// or three trays the identifier is the same with and without it.
INT DevicePictureId(const SheetState *sheet, INT trays, DWORD deviceOption) {
  const bool finisher = (deviceOption & 1) != 0;
  switch (sheet->model.modelId) {
  case 0: return 320 + trays;
  case 2: return 379 + trays;
  case 3: return 300 + trays;
  case 5:
    if (!finisher) return 410 + trays;
    switch (trays) {
    case 1: return 411;
    case 2: return 417;
    case 3: return 413;
    case 4: return 418;
    default: return 416;
    }
  default:
    if (!finisher) return 300 + trays;
    switch (trays) {
    case 1: return 301;
    case 2: return 307;
    case 3: return 303;
    case 4: return 308;
    default: return 306;
    }
  }
}

// Both buffers must hold kPrinterNameChars characters, and longer names are cut to fit. If the
// printer information or its name is unavailable, the buffers keep their old contents.
void GetPrinterNameA(const SheetState *sheet, LPWSTR wideName, LPSTR ansiName) {
  PRINTER_INFO_2W *info = GetPrinterInfo2(sheet->printer);
  if (!info) return;
  if (info->pPrinterName) {
    lstrcpynW(wideName, info->pPrinterName, kPrinterNameChars);
    const int n = WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, wideName, -1, nullptr, 0, nullptr, nullptr);
    // A failed size query leaves a single zero character, so the ANSI name becomes empty.
    std::string ansi(n > 0 ? size_t(n) : 1, '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, wideName, -1, ansi.data(), n, nullptr, nullptr);
    lstrcpynA(ansiName, ansi.c_str(), kPrinterNameChars);
  }
  GlobalFree(info);
}

void FillPunchUnitCombo(HWND page, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  const bool finisher = (p->installedOptions & 1) != 0;
  ShowWindow(GetDlgItem(page, kPunchUnitCombo), finisher ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(page, kPunchUnitLabel), finisher ? SW_SHOW : SW_HIDE);
  // Without a finisher the combo is only hidden, and its items stay until the next fill.
  if (!finisher) return;
  HWND combo = GetDlgItem(page, kPunchUnitCombo);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  static const struct {
    UINT text;
    BYTE data;
  } kItems[] = {{7811, 0}, {7812, 1}, {7813, 6}, {7814, 8}, {7815, 16}};
  // The low byte of the finisher type is a mask of the punch kinds the model supports.
  const BYTE kinds = BYTE(sheet->model.finisherType & 0xFF);
  LRESULT selected = 0;
  for (const auto &item : kItems) {
    // Entry 0 is always offered, and the others need at least one bit in common with the mask. A
    // mask of 0x0A offers 0, 6 and 8: 6 shares bit 1 and 8 shares bit 3.
    if (item.data != 0 && !(kinds & item.data)) continue;
    WCHAR text[256] = {};
    LoadLangString(sheet->stringModule, item.text, text, 256);
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (at < 0) continue;
    SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), item.data);
    if (item.data == p->punchUnit) selected = at;
  }
  SendMessageW(combo, CB_SETCURSEL, WPARAM(selected), 0);
  // If the first entry ends up selected, punching is not available, so the upper half of
  // finishingWord is cleared. This also covers a stored unit that the model does not offer.
  if (selected == 0 && (p->finishingWord >> 16) != 0) p->finishingWord &= 0xFFFF;
}

void FillOptionListView(HWND page, SheetState *, LPCWSTR section, LPCWSTR file) {
  HWND list = GetDlgItem(page, kOptionList);
  if (!list) return;
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  WCHAR keys[2048] = {};
  // A null key name asks for all key names of the section, one after another with a zero after
  // each.
  const DWORD length = GetPrivateProfileStringW(section, nullptr, TEXT(""), keys, 2048, file);
  INT row = 0;
  for (DWORD at = 0; at < length && keys[at];) {
    LPCWSTR key = keys + at;
    // Moves past the key and its terminator before any continue, so a skipped key cannot stall the
    // loop.
    at += DWORD(lstrlenW(key)) + 1;
    if (SameKey(key, TEXT("Installed")) || SameKey(key, TEXT("Tavro Network Extension")) ||
        SameKey(key, TEXT("PunchType")) || SameKey(key, TEXT("JobLimitationMode")))
      continue;
    WCHAR value[512] = {};
    GetPrivateProfileStringW(section, key, TEXT(""), value, 512, file);
    // An empty value ends the whole list, not just this key.
    if (!value[0]) break;
    const WString text = value;
    size_t start = 0;
    // A value with commas becomes several rows. For "A,B" the first row shows the key with A, and
    // the second shows a blank name with B.
    for (bool first = true;; first = false) {
      const size_t comma = text.find(',', start);
      AddOptionRow(list, row++, first ? key : TEXT(" "), text.substr(start, comma == WString::npos ? WString::npos
                                                                                                      : comma - start));
      if (comma == WString::npos) break;
      start = comma + 1;
    }
  }
}

// Fills the controls from the working DEVMODE. It runs at activation, after a setting set is
// applied and after a read from the printer, so it must stay repeatable.
BOOL InitDeviceOptionsPage(HWND page, SheetState *sheet, BOOL keepSettingCombo) {
  DevModePrivate *p = sheet->devModePrivate;
  if (!keepSettingCombo) FillAndSelectSettingSet(page, sheet);
  EnsureOptionColumns(page, sheet);
  SendDlgItemMessageW(page, kTrayEdit, EM_LIMITTEXT, 1, 0);
  // This write raises EN_CHANGE. OnTrayCount then finds the stored count unchanged and does not
  // mark the sheet, unless the finisher forces another count.
  SetDlgItemInt(page, kTrayEdit, UINT(p->sourceOption) + 1, FALSE);
  const SpinRow row{kTraySpin, kTrayEdit, g_trayMin, g_trayMax, FALSE, FALSE};
  InitSpinRows(page, &row, 1);
  SetCheck(page, kDuplexUnitCheck, (p->installedOptions & 8) != 0);
  SetCheck(page, kHardDiskCheck, (p->installedOptions & 2) != 0);
  SetCheck(page, kFinisherCheck, (p->installedOptions & 1) != 0);
  const DefaultSettings *d = ModelDefaults(sheet);
  // Only the visibility depends on the model here; the check state set above still reflects the
  // option bits.
  ShowWindow(GetDlgItem(page, kDuplexUnitCheck), d && d->UDHideDuplex ? SW_HIDE : SW_SHOW);
  ShowWindow(GetDlgItem(page, kHardDiskCheck), d && d->UDHideHDD ? SW_HIDE : SW_SHOW);
  FillPunchUnitCombo(page, sheet);
  for (INT id : kHiddenOptionChecks) ShowAndEnable(page, id, false);
  ShowAndEnable(page, kSpoolResourceButton, p->environmentCheckEnabled != 0);
  SendDlgItemMessageW(page, kDevicePicture, BMM_SETLATCH, 1, 0);
  SetPicture(page, sheet, INT(p->sourceOption) + 1);
  SendDlgItemMessageW(page, kLinkPictureId, BMM_SETLATCH, 1, 0);
  SendDlgItemMessageW(page, kLinkPictureId, BMM_SETBITMAP, reinterpret_cast<WPARAM>(sheet->dialogModule),
                      kLinkBitmap);
  return TRUE;
}

INT_PTR CALLBACK DeviceOptionDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    InitDialog(page, lParam);
    return TRUE;
  }
  // Handled before the sheet is looked up, so the library is released even when the page has no
  // sheet.
  if (message == WM_DESTROY) {
    ReleaseNetext();
    return FALSE;
  }
  SheetState *sheet = PageSheet(page);
  if (!sheet) return FALSE;
  switch (message) {
  case WM_CHILDACTIVATE:
    OnActivate(page, sheet);
    return FALSE;
  case WM_COMMAND:
    OnCommand(page, sheet, wParam);
    return TRUE;
  case WM_VSCROLL: {
    // Built for each message, because the range globals are set per model when the page is
    // initialised.
    const SpinRow row{kTraySpin, kTrayEdit, g_trayMin, g_trayMax, FALSE, FALSE};
    return StepSpinRow(page, sheet, &row, 1, reinterpret_cast<HWND>(lParam), LOWORD(wParam), HIWORD(wParam));
  }
  case WM_NOTIFY: {
    bool handled = false;
    const INT_PTR result =
        HandlePageNotify(page, reinterpret_cast<const NMHDR *>(lParam), kHelpDevicePage, nullptr, &handled);
    return handled ? result : FALSE;
  }
  case WM_HELP:
  case WM_CONTEXTMENU:
    return ShowControlHelp(page, message, wParam, lParam, kHelp);
  case WM_NCPAINT:
    UpdateWindow(page);
    SendDlgItemMessageW(page, kDevicePicture, WM_QUERYNEWPALETTE, 0, 0);
    return TRUE;
  case WM_QUERYNEWPALETTE:
    // A dialog procedure's return value only says whether the message was handled, so the
    // picture's answer is passed back through DWLP_MSGRESULT.
    SetWindowLongPtrW(page, DWLP_MSGRESULT, SendDlgItemMessageW(page, kDevicePicture, WM_QUERYNEWPALETTE, 0, 0));
    return TRUE;
  default:
    return FALSE;
  }
}

} // namespace qxpt
