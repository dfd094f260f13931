// The spool resource dialog: free disk space of the spool folder and free
// memory against the model's thresholds for general or DTP documents.
#include <string>
#include "device_options_page.h"
#include "lang_modules.h"
#include "model_data.h"
#include "page_framework.h"
#include "printer_queries.h"
#include "restore_defaults.h"
#include "setting_selector.h"

namespace qxpt {
namespace {

using WString = std::basic_string<WCHAR>;

constexpr UINT kCaptionString = 2012;
constexpr UINT kAllClear = 10200, kDiskWarning = 10201, kMemoryWarning = 10202, kClosingText = 10204;
constexpr DWORD kHelpContext = 6150;
constexpr INT kDefaultButton = 20, kAllDefaultsButton = 21, kHelpButton = 50;
constexpr int kTextChars = 256, kResultChars = 1152;
constexpr DWORD kSpoolValueBytes = 260;

const CaptionPair kCaptions[] = {{1710, 9902}, {1711, 9903}, {1714, 9904}, {1717, 9905}, {1713, 9900},
                                 {1716, 9900}, {1719, 9900}, {1720, 9906}, {1721, 9907}, {1722, 9908},
                                 {1730, 9909}, {1723, 9910}, {20, 2207},   {50, 2209},   {IDOK, 2210},
                                 {IDCANCEL, 2211}, {-1, 0}};

const HelpPair kHelp[] = {{1710, 6170}, {1711, 6170}, {1712, 6170}, {1713, 6170}, {1714, 6170}, {1715, 6170},
                          {1716, 6170}, {1717, 6170}, {1718, 6170}, {1719, 6170}, {1720, 6180}, {1721, 6180},
                          {1722, 6180}, {1723, 6180}, {1730, 6200}, {20, 5020},   {50, 5640},   {0, 0}};

const INT kReadOnlyControls[] = {1721, 1722, 1723, 141, 142, 143, 21, 20, 0};

typedef BOOL(WINAPI *PFN_GetDiskFreeSpaceExW)(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);

// The spool folder as the registry names it; false when the value cannot be
// read or does not end within its buffer.
bool ReadSpoolFolder(WCHAR (&folder)[kSpoolValueBytes / sizeof(WCHAR)]) {
  // A folder name is accepted only as a REG_SZ that ends inside the buffer; on false the caller
  // must not use the buffer, which may hold part of a value.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT("SYSTEM\\CurrentControlSet\\Control\\Print\\Printers"), 0, KEY_READ,
                    &key) != ERROR_SUCCESS)
    return false;
  // The size counts bytes both ways: 260 bytes are 130 characters. A longer value makes the query
  // fail, so it is refused rather than cut.
  DWORD type = 0, size = kSpoolValueBytes;
  const LSTATUS status =
      RegQueryValueExW(key, TEXT("DefaultSpoolDirectory"), nullptr, &type, reinterpret_cast<LPBYTE>(folder), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return false;
  // The registry does not guarantee a terminating zero, so one must be found among the characters
  // actually returned before the buffer may serve as a string.
  const DWORD chars = size / sizeof(WCHAR);
  for (DWORD i = 0; i < chars; ++i)
    if (folder[i] == 0) return true;
  return false;
}

// Shows either the all-clear text alone or each warning that applies on its own line, followed by
// the closing text.
void SetResultText(HWND dialog, SheetState *sheet, bool diskLow, bool memoryLow) {
  WString text;
  auto append = [&](UINT id, bool lineEnd) {
    WCHAR part[kTextChars] = {};
    LoadLangString(sheet->stringModule, id, part, kTextChars);
    text += part;
    if (lineEnd) text += TEXT("\r\n");
  };
  if (diskLow || memoryLow) {
    if (diskLow) append(kDiskWarning, true);
    if (memoryLow) append(kMemoryWarning, true);
    append(kClosingText, false);
  } else {
    append(kAllClear, false);
  }
  // Three parts of up to 255 characters and two line ends make 769, so this limit matters only if
  // more or longer parts are added.
  if (text.size() >= size_t(kResultChars)) text.resize(size_t(kResultChars) - 1);
  SetDlgItemTextW(dialog, kSpoolResultText, text.c_str());
}

// The controls write straight into the private DEVMODE, so IDOK has nothing to copy and only
// closes the dialog, while IDCANCEL has to put values back.
void OnCommand(HWND dialog, SheetState *sheet, WPARAM wParam) {
  DevModePrivate *p = sheet->devModePrivate;
  const INT id = LOWORD(wParam);
  bool handled = false;
  // The saved-setting controls get the command first. When a setting was applied, the other
  // controls are reloaded but the combo is kept, as it already shows the user's choice.
  if (HandleSettingSetCommand(dialog, sheet, wParam, &handled) == 1) RefreshSpoolResourceDialog(dialog, sheet, TRUE);
  if (handled) return;
  switch (id) {
  case IDOK: EndDialog(dialog, IDOK); break;
  case IDCANCEL:
    // These are the two values that WM_INITDIALOG stored in the sheet; a new control of this
    // dialog needs its own saved value there and its restore here.
    p->documentContentsOption = SHORT(sheet->SavedDocContents);
    p->environmentWarningDisplay = SHORT(sheet->SavedEnvWarningDlg);
    EndDialog(dialog, IDCANCEL);
    break;
  case kDefaultButton:
    // A model without default settings leaves both values as they are; the refresh below then only
    // measures again.
    if (const DefaultSettings *d = FindModelDefaults(p->modelName)) {
      p->documentContentsOption = d->UDDocContents;
      p->environmentWarningDisplay = d->UDEnvWarningDlg;
    }
    RefreshSpoolResourceDialog(dialog, sheet, FALSE);
    NotifySheetChanged(dialog);
    break;
  case kAllDefaultsButton:
    RestoreDefaults(sheet);
    RefreshSpoolResourceDialog(dialog, sheet, FALSE);
    NotifySheetChanged(dialog);
    break;
  case kHelpButton: HtmlHelpW(dialog, GetDriverHelpFile(sheet->printer), HH_HELP_CONTEXT, kHelpContext); break;
  case kSpoolGeneralRadio:
  case kSpoolDtpRadio:
    // The stored value is 1 for DTP and 0 for general documents, the same mapping
    // RefreshSpoolResourceDialog uses to select the radio button.
    p->documentContentsOption = id == kSpoolDtpRadio ? 1 : 0;
    UpdateSpoolResourceCheck(dialog, sheet, id);
    NotifySheetChanged(dialog);
    break;
  case kSpoolWarningCheck:
    // The stored flag is flipped without asking the control: 0 becomes 1 and 1 becomes 0. This
    // stays in step with the check mark because each refresh sets the mark from the same flag.
    p->environmentWarningDisplay = SHORT(p->environmentWarningDisplay ^ 1);
    NotifySheetChanged(dialog);
    break;
  default: break;
  }
}

} // namespace

// Prefers GetDiskFreeSpaceExW, looked up at run time, and falls back to the cluster counts of
// GetDiskFreeSpaceW. On failure *megabytes is left untouched, so callers have to test the result.
BOOL GetSpoolFreeDiskMB(DWORD *megabytes) {
  HMODULE kernel = LoadLibraryW(TEXT("kernel32.dll"));
  auto freeSpaceEx = kernel ? reinterpret_cast<PFN_GetDiskFreeSpaceExW>(
                                  reinterpret_cast<void *>(GetProcAddress(kernel, "GetDiskFreeSpaceExW")))
                            : nullptr;
  BOOL ok = FALSE;
  if (freeSpaceEx) {
    WCHAR folder[kSpoolValueBytes / sizeof(WCHAR)] = {};
    const bool named = ReadSpoolFolder(folder);
    ULARGE_INTEGER available{}, total{}, free{};
    // Without a readable spool folder the null path makes Windows report the disk of the current
    // directory.
    ok = freeSpaceEx(named ? folder : nullptr, &available, &total, &free);
    // Shifting by 20 bits divides by 1048576 and drops the fraction: 5368709120 bytes give 5120.
    if (ok) *megabytes = DWORD(free.QuadPart >> 20);
  } else {
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    ok = GetDiskFreeSpaceW(nullptr, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters);
    // The first factor is widened so that the product is formed in 64 bits: 8 sectors of 512 bytes
    // times 2000000 clusters are 8192000000 bytes, too many for 32 bits, and give 7812.
    if (ok) *megabytes = DWORD((ULONGLONG(sectorsPerCluster) * bytesPerSector * freeClusters) >> 20);
  }
  // The function pointer comes from this module, so the release has to follow its last call.
  if (kernel) FreeLibrary(kernel);
  return ok;
}

BOOL GetFreeMemoryMB(DWORD *physical, DWORD *pageFile) {
  MEMORYSTATUS status{};
  status.dwLength = sizeof status;
  GlobalMemoryStatus(&status);
  *physical = DWORD(ULONGLONG(status.dwAvailPhys) >> 20);
  *pageFile = DWORD(ULONGLONG(status.dwAvailPageFile) >> 20);
  return TRUE;
}

// Measures disk and memory anew at each call, shows the figures and judges them by the thresholds
// of the chosen document kind. A figure that could not be read leaves its field alone and raises
// no warning.
void UpdateSpoolResourceCheck(HWND dialog, SheetState *sheet, INT radio) {
  DWORD disk = 0, physical = 0, pageFile = 0;
  const BOOL diskKnown = GetSpoolFreeDiskMB(&disk);
  if (diskKnown) SetDlgItemInt(dialog, kSpoolFreeDisk, disk, FALSE);
  const BOOL memoryKnown = GetFreeMemoryMB(&physical, &pageFile);
  if (memoryKnown) {
    SetDlgItemInt(dialog, kSpoolFreeMemory, physical, FALSE);
    SetDlgItemInt(dialog, kSpoolFreePageFile, pageFile, FALSE);
  }
  // Entries 0 and 1 are the disk and memory limits for general documents, 3 and 4 those for DTP;
  // entry 2 is not read here.
  const SHORT *thresholds = sheet->devModePrivate->freeResourceThresholds;
  SHORT diskThreshold = 0, memoryThreshold = 0;
  if (radio == kSpoolGeneralRadio) {
    diskThreshold = thresholds[0];
    memoryThreshold = thresholds[1];
  } else if (radio == kSpoolDtpRadio) {
    diskThreshold = thresholds[3];
    memoryThreshold = thresholds[4];
  } else {
    // With neither radio button given there are no limits to compare, so the figures stand beside
    // the all-clear text.
    SetResultText(dialog, sheet, false, false);
    return;
  }
  const bool diskLow = diskKnown && disk < DWORD(INT(diskThreshold));
  // Physical memory and page file count together: 300 and 150 against a limit of 500 give a
  // warning, while a sum of exactly 500 does not.
  const bool memoryLow = memoryKnown && physical + pageFile < DWORD(INT(memoryThreshold));
  SetResultText(dialog, sheet, diskLow, memoryLow);
}

void RefreshSpoolResourceDialog(HWND dialog, SheetState *sheet, BOOL keepSettingCombo) {
  const DevModePrivate *p = sheet->devModePrivate;
  if (!keepSettingCombo) FillAndSelectSettingSet(dialog, sheet);
  // Any stored value other than 1 selects the general radio button, so the check below always gets
  // one of the two known ids.
  const INT radio = p->documentContentsOption == 1 ? kSpoolDtpRadio : kSpoolGeneralRadio;
  CheckRadioButton(dialog, kSpoolGeneralRadio, kSpoolDtpRadio, radio);
  CheckDlgButton(dialog, kSpoolWarningCheck, p->environmentWarningDisplay ? BST_CHECKED : BST_UNCHECKED);
  UpdateSpoolResourceCheck(dialog, sheet, radio);
}

INT_PTR CALLBACK SpoolResourceDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto *sheet = reinterpret_cast<SheetState *>(lParam);
    if (!sheet) return FALSE;
    if (HWND owner = GetParent(dialog)) {
      if (HFONT font = reinterpret_cast<HFONT>(SendMessageW(owner, WM_GETFONT, 0, 0))) sheet->dialogFont = font;
    }
    InitSubDialog(dialog, sheet, kCaptions);
    SetDialogTitle(dialog, sheet, kCaptionString);
    // Both values are saved before the controls can change them; Cancel depends on this copy.
    sheet->SavedDocContents = WORD(sheet->devModePrivate->documentContentsOption);
    sheet->SavedEnvWarningDlg = WORD(sheet->devModePrivate->environmentWarningDisplay);
    RefreshSpoolResourceDialog(dialog, sheet, FALSE);
    // Runs after the refresh and again at WM_CHILDACTIVATE.
    DisableWhenReadOnly(dialog, sheet, kReadOnlyControls);
    return TRUE;
  }
  // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG, when the dialog has no
  // sheet yet; they get the default handling.
  SheetState *sheet = PageSheet(dialog);
  if (!sheet) return FALSE;
  switch (message) {
  case WM_COMMAND:
    OnCommand(dialog, sheet, wParam);
    return TRUE;
  case WM_CHILDACTIVATE:
    DisableWhenReadOnly(dialog, sheet, kReadOnlyControls);
    return FALSE;
  case WM_HELP:
  case WM_CONTEXTMENU:
    return ShowControlHelp(dialog, message, wParam, lParam, kHelp);
  default:
    return FALSE;
  }
}

} // namespace qxpt
