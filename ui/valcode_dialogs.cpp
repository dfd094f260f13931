// The value-code dialogs. The custom texts of dialog 3200 live in
// QEVCODE1.DAT-QEVCODE3.DAT of the system folder in the ANSI code page; a
// text that cannot be written is named in one warning, never lost silently.
#include "valcode_dialogs.h"
#include <string>
#include "bitmap_control.h"
#include "color_dialogs.h"
#include "lang_modules.h"
#include "model_data.h"
#include "page_framework.h"
#include "print_time.h"
#include "printer_queries.h"
#include "restore_defaults.h"
#include "setting_selector.h"

namespace qxpt {
namespace {

using Text = std::basic_string<WCHAR>;

// The caption and help tables below spell these two ids as plain 20 and 50, so a change here has
// to be made there too.
constexpr INT kDefaultsButton = 20, kHelpButton = 50;
// At most 256 bytes of a file are read, and at most 255 characters of an edit, which leaves room
// for the terminator in a 256-character buffer.
constexpr int kCustomTexts = 3, kCustomTextBytes = 256, kCustomTextChars = 255, kPathBuffer = 520;
constexpr UINT kWarningCaption = 3801;

// InitDialog stores the pointer. Messages that arrive before WM_INITDIALOG, such as WM_SETFONT,
// find null here, which is why the dialog procedures test the result before using it.
SheetState *SheetOf(HWND dialog) { return reinterpret_cast<SheetState *>(GetWindowLongPtrW(dialog, DWLP_USER)); }

// Common start of the four dialogs. The sheet pointer is stored first, because setting texts and
// states later can send WM_COMMAND back to the dialog procedure, which looks the sheet up through
// DWLP_USER.
void InitDialog(HWND dialog, SheetState *sheet, UINT title, const CaptionPair *captions) {
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(sheet));
  // The parent's font replaces the one kept in the sheet only when the parent reports one;
  // WM_GETFONT returns null for the system font, and then the earlier dialogFont stays in use.
  if (HWND parent = GetParent(dialog))
    if (auto font = reinterpret_cast<HFONT>(SendMessageW(parent, WM_GETFONT, 0, 0))) sheet->dialogFont = font;
  SetDialogFont(dialog, sheet->dialogFont);
  SetControlTexts(dialog, captions, sheet->stringModule);
  WCHAR text[256];
  LoadLangString(sheet->stringModule, title, text, 256);
  SetWindowTextW(dialog, text);
}

void SetPicture(HWND dialog, SheetState *sheet, INT control, UINT bitmap) {
  SendDlgItemMessageW(dialog, control, BMM_SETLATCH, 1, 0);
  SendDlgItemMessageW(dialog, control, BMM_SETBITMAP, reinterpret_cast<WPARAM>(sheet->dialogModule), bitmap);
}

void Check(HWND dialog, INT id, SHORT on) { CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }
void Enable(HWND dialog, INT id, bool on) { EnableWindow(GetDlgItem(dialog, id), on); }
// Flips a setting and returns the new value, so one call can both store it and draw the check box.
// Any nonzero value counts as on and becomes 0.
SHORT Toggle(SHORT &field) { return field = field ? 0 : 1; }

void Help(HWND dialog, SheetState *sheet, DWORD context) {
  HtmlHelpW(dialog, GetDriverHelpFile(sheet->printer), HH_HELP_CONTEXT, context);
}

// ---- dialog 3200 ----

constexpr INT kValCodeCheck = 3210, kAccessCheck = 3211, kRegionsCheck = 3212, kCodeEdit = 3213, kCodeLabel = 3214;
// The entries run in parallel: index i ties together a check box, its edit, valueCodeCustom[i],
// g_openedTexts[i] and the file numbered i + 1. Index 1, for example, is check 3223, edit 3224 and
// QEVCODE2.DAT.
constexpr INT kCustomChecks[kCustomTexts] = {3221, 3223, 3225}, kCustomEdits[kCustomTexts] = {3222, 3224, 3226};
constexpr INT kDensity = 3231, kBrowse = 3240, kPathEdit = 3241;

// SetControlTexts is given no count, so the {-1, 0} pair has to stay last. The same holds for the
// other caption tables.
const CaptionPair kValCodeCaptions[] = {{3210, 12200}, {3211, 12201}, {3212, 12209},   {3240, 12210},
                                        {3220, 12202}, {3221, 12203}, {3223, 12204},   {3225, 12205},
                                        {3230, 12206}, {3232, 12207}, {3233, 12208},   {3214, 12214},
                                        {IDOK, 2210},  {IDCANCEL, 2211}, {50, 2209}, {20, 2207}, {-1, 0}};

// State of the open dialog 3200 (the property sheet's thread).
WCHAR g_savedPath[kPathBuffer];
// The bytes of each file as they were when the dialog opened. SaveCustomTexts compares against
// them to write only what changed.
std::string g_openedTexts[kCustomTexts];

// Builds the full path for the zero-based index n, or an empty string when the system folder
// cannot be had; both file functions treat an empty path as a file that does not open.
Text CustomTextPath(int n) {
  WCHAR folder[kPathBuffer] = {};
  const UINT length = GetSystemDirectoryW(folder, kPathBuffer);
  // GetSystemDirectoryW returns 0 on failure and the needed size when the buffer is too small, so
  // both ends are tested. The margin of 16 covers the 13 characters of the appended name and its
  // terminator.
  if (length == 0 || length >= kPathBuffer - 16) return Text();
  WCHAR name[16];
  wsprintfW(name, TEXT("\\QEVCODE%d.DAT"), n + 1);
  return Text(folder) + name;
}

// The ANSI bytes of a custom text file (at most 256); false when it cannot be read.
bool ReadCustomText(int n, std::string *bytes) {
  const Text path = CustomTextPath(n);
  HANDLE file = path.empty() ? INVALID_HANDLE_VALUE
                             : CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // The buffer gets no terminator, so the byte count from ReadFile sets the length. *bytes is
  // touched only on success, and callers rely on their old value surviving a failure.
  char buffer[kCustomTextBytes];
  DWORD read = 0;
  const BOOL ok = ReadFile(file, buffer, kCustomTextBytes, &read, nullptr);
  CloseHandle(file);
  if (!ok) return false;
  bytes->assign(buffer, read);
  return true;
}

// Replaces the whole file. CREATE_ALWAYS cuts an existing file to nothing first, so empty bytes
// leave an empty file rather than deleting it. A short write counts as failure, just like a failed
// open.
bool WriteCustomText(int n, const std::string &bytes) {
  const Text path = CustomTextPath(n);
  HANDLE file = path.empty() ? INVALID_HANDLE_VALUE
                             : CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = bytes.empty() || WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

// The text of an edit in the ANSI code page, at most 255 characters.
std::string EditBytes(HWND dialog, INT edit) {
  WCHAR text[kCustomTextChars + 1] = {};
  GetDlgItemTextW(dialog, edit, text, kCustomTextChars + 1);
  if (!text[0]) return std::string();
  // Two bytes per character, as a double-byte code page may need, plus space for the terminator.
  char bytes[2 * kCustomTextChars + 2] = {};
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
  // With a length of -1 the conversion counts the terminating null, so it is taken off again:
  // "abc" gives n = 4 and three bytes. A failed conversion gives 0 and an empty string.
  return std::string(bytes, n > 0 ? size_t(n - 1) : 0);
}

// The reverse of EditBytes, for bytes that carry no terminator.
void ShowBytes(HWND dialog, INT edit, const std::string &bytes) {
  WCHAR text[kCustomTextBytes + 1] = {};
  const int n = bytes.empty() ? 0
                              : MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), text, kCustomTextBytes);
  // Given an explicit length, MultiByteToWideChar adds no null, so it is set here. The buffer has
  // one character more than the conversion may fill, which keeps index 256 valid.
  text[n > 0 ? n : 0] = 0;
  SetDlgItemTextW(dialog, edit, text);
}

// The buffer must hold kPathBuffer characters. A missing key gives an empty string.
void ReadPath(LPWSTR out) { GetPrivateProfileStringW(TEXT("VALCODE"), TEXT("PATH"), TEXT(""), out, kPathBuffer, g_iniPath); }

// Redraws the controls from the private devmode; it serves both the opening of the dialog and the
// defaults button. The custom texts come from their files, so text typed but not yet saved is
// replaced after a restore. Where a file cannot be read, the edit keeps what it shows.
void RefreshValCodeDialog(HWND dialog, SheetState *sheet) {
  FillAndSelectSettingSet(dialog, sheet);
  const DevModePrivate *p = sheet->devModePrivate;
  Check(dialog, kValCodeCheck, p->valueCodeOn);
  Check(dialog, kAccessCheck, p->valueCodeDelete);
  Check(dialog, kRegionsCheck, p->valueCodeRegions);
  Enable(dialog, kCodeEdit, p->valueCodeDelete != 0);
  Enable(dialog, kCodeLabel, p->valueCodeDelete != 0);
  for (int i = 0; i < kCustomTexts; ++i) {
    Check(dialog, kCustomChecks[i], p->valueCodeCustom[i]);
    Enable(dialog, kCustomEdits[i], p->valueCodeCustom[i] != 0);
    std::string bytes;
    if (ReadCustomText(i, &bytes)) ShowBytes(dialog, kCustomEdits[i], bytes);
  }
  const INT density = p->valueCodeDensity;
  // The setting runs from 1 to 8 and the slider from 0 to 7, so 3 is shown at position 2. A value
  // outside the range, such as 0, is shown at 7, and the field itself is not changed here.
  const INT position = density >= 1 && density <= 8 ? density - 1 : 7;
  HWND slider = GetDlgItem(dialog, kDensity);
  // The control may be a trackbar or a plain scroll bar, and each has its own calls for range and
  // position.
  if (IsTrackbar(slider)) {
    SendMessageW(slider, TBM_SETRANGE, FALSE, MAKELPARAM(0, 7));
    SendMessageW(slider, TBM_SETPOS, TRUE, position);
  } else {
    SetScrollRange(slider, SB_CTL, 0, 7, FALSE);
    SetScrollPos(slider, SB_CTL, position, TRUE);
  }
}

// Lets the user pick the CSV file. The choice goes to the INI file at once, not at IDOK; IDCANCEL
// undoes it by writing g_savedPath back.
void BrowseCsv(HWND dialog, SheetState *sheet) {
  WCHAR description[64] = {}, pattern[20] = {}, title[128] = {};
  LoadLangString(sheet->stringModule, 12211, description, 64);
  LoadLangString(sheet->stringModule, 12212, pattern, 20);
  LoadLangString(sheet->stringModule, 12213, title, 128);
  // The filter is pairs of null-terminated strings closed by an extra null. It is joined as a
  // string object because embedded nulls would end an ordinary C string copy, and it must live
  // until GetOpenFileNameW returns.
  Text filter = Text(description) + WCHAR(0) + pattern + WCHAR(0) + WCHAR(0);
  WCHAR file[kPathBuffer] = {};
  ReadPath(file);
  WCHAR folder[kPathBuffer];
  CopyText(folder, kPathBuffer, g_savedPath);
  for (int i = lstrlenW(folder) - 1; i >= 0; --i)
    if (folder[i] == '\\') {
      folder[i + 1] = 0;
      break;
    }
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = dialog;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = kPathBuffer;
  ofn.lpstrInitialDir = folder;
  ofn.lpstrTitle = title;
  ofn.lpstrDefExt = TEXT("csv");
  ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_NONETWORKBUTTON;
  // A zero return means the user cancelled or the file dialog failed; the INI entry and the edit
  // then stay as they were.
  if (!GetOpenFileNameW(&ofn)) return;
  WritePrivateProfileStringW(TEXT("VALCODE"), TEXT("PATH"), file, g_iniPath);
  SetDlgItemTextW(dialog, kPathEdit, file);
}

// The custom texts at IDOK: each changed one written, the ones that could
// not be written named in one warning.
void SaveCustomTexts(HWND dialog, SheetState *sheet) {
  Text failed;
  for (int i = 0; i < kCustomTexts; ++i) {
    const std::string bytes = EditBytes(dialog, kCustomEdits[i]);
    // An unchanged text is skipped, so an absent file is not created for an edit left empty, and
    // no rights to the system folder are needed unless something was edited.
    if (bytes == g_openedTexts[i]) continue;
    if (WriteCustomText(i, bytes)) continue;
    WCHAR number[8];
    wsprintfW(number, TEXT("%d"), i + 1);
    // Collects the one-based numbers used in the file names, for example "1, 3" when the first and
    // third texts fail. All texts are tried before the warning appears.
    failed += (failed.empty() ? TEXT("") : TEXT(", ")) + Text(number);
  }
  if (failed.empty()) return;
  WCHAR format[256] = {}, text[512] = {}, caption[256] = {};
  LoadStringW(sheet->ownModule, kIdsValCodeTextsNotWritten, format, 256);
  // The format has to take one wide string. With at most 255 characters of format and seven of
  // numbers, the result fits in text.
  wsprintfW(text, format, failed.c_str());
  LoadLangString(sheet->stringModule, kWarningCaption, caption, 256);
  MessageBoxW(dialog, text, caption, MB_ICONWARNING);
}

void InitValCodeDialog(HWND dialog, SheetState *sheet) {
  InitDialog(dialog, sheet, 2016, kValCodeCaptions);
  DevModePrivate *p = sheet->devModePrivate;
  // Cleared before the snapshot is taken, so the access check box starts unchecked on every
  // opening and IDCANCEL also brings back 0.
  p->valueCodeDelete = 0;
  // The order of these seven values is a contract with IDCANCEL in OnValCodeCommand, which reads
  // them back by index: 3 to 5 are the custom flags and 6 is the density.
  const SHORT saved[7] = {p->valueCodeOn,        p->valueCodeDelete,    p->valueCodeRegions, p->valueCodeCustom[0],
                          p->valueCodeCustom[1], p->valueCodeCustom[2], p->valueCodeDensity};
  for (int i = 0; i < 7; ++i) sheet->SavedValCodes[i] = saved[i];
  SendDlgItemMessageW(dialog, kCodeEdit, EM_LIMITTEXT, 10, 0);
  // EM_LIMITTEXT limits only what the user types. A longer text loaded from a file is still shown
  // in full.
  for (INT edit : kCustomEdits) SendDlgItemMessageW(dialog, edit, EM_LIMITTEXT, 100, 0);
  SendDlgItemMessageW(dialog, kPathEdit, EM_LIMITTEXT, 260, 0);
  // Must be read before any browsing, since this copy is what IDCANCEL writes back to the INI
  // file.
  ReadPath(g_savedPath);
  SendDlgItemMessageW(dialog, kPathEdit, EM_SETREADONLY, TRUE, 0);
  SetDlgItemTextW(dialog, kPathEdit, g_savedPath);
  for (int i = 0; i < kCustomTexts; ++i) {
    // These strings outlive the dialog and ReadCustomText leaves its target alone on failure, so
    // without the clear a text from an earlier opening would be taken as the current file content.
    g_openedTexts[i].clear();
    ReadCustomText(i, &g_openedTexts[i]);
  }
  RefreshValCodeDialog(dialog, sheet);
}

// Clicks change the private devmode right away, so IDOK only has to store the code and the texts,
// while IDCANCEL has to put the snapshot back.
void OnValCodeCommand(HWND dialog, SheetState *sheet, INT id) {
  DevModePrivate *p = sheet->devModePrivate;
  for (int i = 0; i < kCustomTexts; ++i)
    if (id == kCustomChecks[i]) {
      Check(dialog, id, Toggle(p->valueCodeCustom[i]));
      Enable(dialog, kCustomEdits[i], p->valueCodeCustom[i] != 0);
      NotifySheetChanged(dialog);
      return;
    }
  switch (id) {
  case kValCodeCheck:
    Check(dialog, id, Toggle(p->valueCodeOn));
    NotifySheetChanged(dialog);
    break;
  case kAccessCheck:
    Check(dialog, id, Toggle(p->valueCodeDelete));
    Enable(dialog, kCodeEdit, p->valueCodeDelete != 0);
    Enable(dialog, kCodeLabel, p->valueCodeDelete != 0);
    NotifySheetChanged(dialog);
    break;
  case kRegionsCheck:
    Check(dialog, id, Toggle(p->valueCodeRegions));
    NotifySheetChanged(dialog);
    break;
  case kBrowse:
    BrowseCsv(dialog, sheet);
    break;
  case kDefaultsButton:
    RestoreValCodeGroup(sheet, kRestoreModelDefaults);
    RefreshValCodeDialog(dialog, sheet);
    NotifySheetChanged(dialog);
    break;
  case IDOK:
    // A false result keeps the dialog open. The check comes before SaveCustomTexts so that no file
    // is written while the code is still refused.
    if (p->valueCodeDelete && !StoreAccessCode(dialog, sheet, p->printTimeAccessCode, kCodeEdit)) break;
    // A failed write only warns; the dialog still closes with IDOK.
    SaveCustomTexts(dialog, sheet);
    EndDialog(dialog, IDOK);
    break;
  case IDCANCEL: {
    // Custom text files need no undoing here, because they are written only at IDOK.
    const SHORT *s = sheet->SavedValCodes;
    p->valueCodeOn = s[0], p->valueCodeDelete = s[1], p->valueCodeRegions = s[2];
    for (int i = 0; i < kCustomTexts; ++i) p->valueCodeCustom[i] = s[3 + i];
    p->valueCodeDensity = s[6];
    WritePrivateProfileStringW(TEXT("VALCODE"), TEXT("PATH"), g_savedPath, g_iniPath);
    EndDialog(dialog, IDCANCEL);
    break;
  }
  default:
    break;
  }
}

// Follows the slider while it moves but stores the density only at SB_ENDSCROLL, so one drag gives
// at most one change notice. Trackbar codes have the same values as the scroll bar codes tested
// here.
void OnDensityScroll(HWND dialog, SheetState *sheet, WPARAM wParam, HWND slider) {
  if (GetDlgCtrlID(slider) != kDensity) return;
  const INT code = LOWORD(wParam);
  const bool trackbar = IsTrackbar(slider);
  // While the thumb is dragged, the position comes in the high word of wParam; for the other codes
  // the control is asked.
  INT position = code == SB_THUMBTRACK ? INT(SHORT(HIWORD(wParam)))
                 : trackbar            ? INT(SendMessageW(slider, TBM_GETPOS, 0, 0))
                                       : GetScrollPos(slider, SB_CTL);
  switch (code) {
  case SB_LINELEFT:
  case SB_PAGELEFT:
  case SB_LINERIGHT:
  case SB_PAGERIGHT:
    // A trackbar has already moved itself when it sends the message, while a scroll bar leaves the
    // move to its owner. Page and line steps are both one position.
    if (!trackbar) position += code == SB_LINELEFT || code == SB_PAGELEFT ? -1 : 1;
    SelectCurrentSettingItem(dialog, sheet);
    break;
  case SB_TOP: position = 0; break;
  case SB_BOTTOM: position = 7; break;
  default: break;
  }
  // A step past either end is pulled back: from 7, a step right gives 8 and then 7 again.
  position = position < 0 ? 0 : position > 7 ? 7 : position;
  if (code == SB_ENDSCROLL) {
    DevModePrivate *p = sheet->devModePrivate;
    // Position 4 is stored as 5. An out-of-range setting of 0, shown at 7, becomes 8 as soon as a
    // scroll ends, even if the slider did not move.
    if (p->valueCodeDensity != position + 1) {
      p->valueCodeDensity = SHORT(position + 1);
      NotifySheetChanged(dialog);
    }
    if (trackbar) SendMessageW(slider, TBM_SETPOS, FALSE, position);
  } else if (!trackbar) {
    SetScrollPos(slider, SB_CTL, position, TRUE);
  }
}

// ---- dialog 3300 ----

const CaptionPair kLiteCaptions[] = {{3310, 12400}, {3311, 12401}, {3312, 12405}, {3314, 12406},   {3320, 12402},
                                     {3321, 12403}, {3322, 12407}, {3323, 12408}, {3330, 12404},   {3331, 12409},
                                     {IDOK, 2210},  {IDCANCEL, 2211}, {50, 2209}, {20, 2207}, {-1, 0}};
// ShowControlHelp gets no count either, so the {0, 0} pair has to close the table.
const HelpPair kLiteHelp[] = {{3310, 7130}, {3312, 7130}, {3313, 7130}, {3314, 7130}, {3311, 7140},
                              {3320, 7150}, {3321, 7150}, {3322, 7150}, {3323, 7150}, {3324, 7150},
                              {3330, 7120}, {3331, 7160}, {20, 5020},   {50, 5640},   {0, 0}};

void RefreshValCodeLiteDialog(HWND dialog, SheetState *sheet) {
  FillAndSelectSettingSet(dialog, sheet);
  Check(dialog, 3321, sheet->devModePrivate->valueCodeLiteDialog);
  SetPicture(dialog, sheet, 3313, 390);
  SetPicture(dialog, sheet, 3324, 391);
}

// ---- dialog 3400 ----

constexpr INT kAccessOn = 3412, kAccessCode = 3414, kLevelFirst = 3416, kLevelLast = 3418;
const CaptionPair kAccessCaptions[] = {{3410, 12500}, {3412, 12501}, {3413, 12502}, {3415, 12503},   {3416, 12504},
                                       {3417, 12505}, {3418, 12506}, {3420, 12507}, {3421, 12508},   {3422, 12509},
                                       {IDOK, 2210},  {IDCANCEL, 2211}, {50, 2209}, {20, 2207}, {-1, 0}};
const HelpPair kAccessHelp[] = {{3410, 7180}, {3411, 7180}, {3412, 7180}, {3413, 7180}, {3414, 7180},
                                {3415, 7180}, {3416, 7180}, {3417, 7180}, {3418, 7180}, {3420, 7180},
                                {3421, 7180}, {3422, 7180}, {20, 5020},   {50, 5640},   {0, 0}};

// The level buttons follow the access check box; the code controls 3413 to 3415 also need a level
// other than 2. The box itself is read, not the setting, so callers must update it first.
void UpdateAccessEnables(HWND dialog, SheetState *sheet) {
  const DevModePrivate *p = sheet->devModePrivate;
  const bool on = IsDlgButtonChecked(dialog, kAccessOn) == BST_CHECKED;
  for (INT id = kLevelFirst; id <= kLevelLast; ++id) Enable(dialog, id, on);
  for (INT id = 3413; id <= 3415; ++id) Enable(dialog, id, on && p->valueCodeOffLevel != 2);
}

void RefreshValCodeAccessDialog(HWND dialog, SheetState *sheet) {
  FillAndSelectSettingSet(dialog, sheet);
  const DevModePrivate *p = sheet->devModePrivate;
  WCHAR code[16] = {};
  CopyText(code, 11, p->valueCodeAccessText);
  SetDlgItemTextW(dialog, kAccessCode, code);
  Check(dialog, kAccessOn, p->valueCodeDelete);
  UpdateAccessEnables(dialog, sheet);
  // An unknown level selects the first radio button without changing the stored value.
  const INT level = p->valueCodeOffLevel >= 0 && p->valueCodeOffLevel <= 2 ? p->valueCodeOffLevel : 0;
  CheckRadioButton(dialog, kLevelFirst, kLevelLast, kLevelFirst + level);
  SetPicture(dialog, sheet, 3411, 390);
}

void OnAccessCommand(HWND dialog, SheetState *sheet, INT id) {
  DevModePrivate *p = sheet->devModePrivate;
  switch (id) {
  case kAccessOn:
    Check(dialog, id, Toggle(p->valueCodeDelete));
    UpdateAccessEnables(dialog, sheet);
    break;
  case 3416:
  case 3417:
  case 3418:
    // The radio ids are consecutive, so 3416, 3417 and 3418 give levels 0, 1 and 2.
    p->valueCodeOffLevel = SHORT(id - kLevelFirst);
    CheckRadioButton(dialog, kLevelFirst, kLevelLast, id);
    UpdateAccessEnables(dialog, sheet);
    break;
  case IDOK: {
    // The code is stored only for levels 0 and 1, where its edit is enabled. If StoreAccessCode
    // returns false, the dialog stays open and the text below is not copied.
    if (p->valueCodeDelete && (p->valueCodeOffLevel == 0 || p->valueCodeOffLevel == 1) &&
        !StoreAccessCode(dialog, sheet, p->printTimeAccessCode, kAccessCode))
      break;
    WCHAR code[11] = {};
    GetDlgItemTextW(dialog, kAccessCode, code, 11);
    CopyText(p->valueCodeAccessText, 16, code);
    // SecureZeroMemory is used because the compiler may drop an ordinary clear of a buffer that is
    // not read again.
    SecureZeroMemory(code, sizeof code);
    EndDialog(dialog, IDOK);
    break;
  }
  case IDCANCEL:
    p->valueCodeDelete = sheet->SavedValCodes[1];
    p->valueCodeOffLevel = sheet->SavedValCodeOffLev;
    // This copy and the one at WM_INITDIALOG each take the size of their own destination, so
    // SavedValCodePass and valueCodeAccessText must stay equally large.
    CopyMemory(p->valueCodeAccessText, sheet->SavedValCodePass, sizeof p->valueCodeAccessText);
    EndDialog(dialog, IDCANCEL);
    break;
  case kDefaultsButton:
    RestoreValCodeAccessGroup(sheet, kRestoreModelDefaults);
    RefreshValCodeAccessDialog(dialog, sheet);
    NotifySheetChanged(dialog);
    break;
  case kHelpButton:
    Help(dialog, sheet, 7170);
    break;
  default:
    break;
  }
}

// ---- dialog 3500 ----

const CaptionPair kDeviceCaptions[] = {{3512, 12600}, {3511, 12601}, {3513, 12602}, {IDOK, 2210},
                                       {IDCANCEL, 2211}, {50, 2209}, {20, 2207}, {-1, 0}};

void RefreshDeviceValCodeDialog(HWND dialog, SheetState *sheet) {
  FillAndSelectSettingSet(dialog, sheet);
  Check(dialog, 3512, sheet->devModePrivate->valueCodeAccess);
  SetPicture(dialog, sheet, 3510, 392);
}

} // namespace

INT_PTR CALLBACK ValCodeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    if (auto *sheet = reinterpret_cast<SheetState *>(lParam)) InitValCodeDialog(dialog, sheet);
    return TRUE;
  }
  SheetState *sheet = SheetOf(dialog);
  if (!sheet) return FALSE;
  if (message == WM_HSCROLL) {
    OnDensityScroll(dialog, sheet, wParam, reinterpret_cast<HWND>(lParam));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  // Only the control id is passed on. The notification code is not looked at, so a control handled
  // by id reacts to every notification it sends.
  OnValCodeCommand(dialog, sheet, LOWORD(wParam));
  return TRUE;
}

INT_PTR CALLBACK ValCodeLiteDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto *sheet = reinterpret_cast<SheetState *>(lParam);
    if (!sheet) return TRUE;
    InitDialog(dialog, sheet, 2017, kLiteCaptions);
    // The snapshot covers this one setting. Changes accepted in the nested access dialog therefore
    // remain when this dialog is cancelled.
    sheet->SavedValCodeLite = sheet->devModePrivate->valueCodeLiteDialog;
    RefreshValCodeLiteDialog(dialog, sheet);
    return TRUE;
  }
  SheetState *sheet = SheetOf(dialog);
  if (!sheet) return FALSE;
  if (message == WM_HELP || message == WM_CONTEXTMENU) {
    ShowControlHelp(dialog, message, wParam, lParam, kLiteHelp);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  DevModePrivate *p = sheet->devModePrivate;
  switch (LOWORD(wParam)) {
  case 3321:
    Check(dialog, 3321, Toggle(p->valueCodeLiteDialog));
    break;
  case 3311:
    // The access dialog edits the same sheet and undoes its own changes on cancel, so the setting
    // selection and the change notice are needed only after IDOK.
    if (LangDialogBox(sheet->ownModule, sheet->dialogModule, kValCodeAccessTemplate, dialog, ValCodeAccessDlgProc,
                      reinterpret_cast<LPARAM>(sheet)) == IDOK) {
      SelectCurrentSettingItem(dialog, sheet);
      NotifySheetChanged(dialog);
    }
    break;
  case kDefaultsButton:
    // For a model without defaults the setting keeps its value, though the controls are still
    // redrawn and the sheet is told of a change.
    if (const DefaultSettings *d = FindModelDefaults(p->modelName)) p->valueCodeLiteDialog = d->UDValCode_Lite;
    RefreshValCodeLiteDialog(dialog, sheet);
    NotifySheetChanged(dialog);
    break;
  case kHelpButton:
    Help(dialog, sheet, 7110);
    break;
  case IDOK:
    EndDialog(dialog, IDOK);
    break;
  case IDCANCEL:
    p->valueCodeLiteDialog = sheet->SavedValCodeLite;
    EndDialog(dialog, IDCANCEL);
    break;
  default:
    break;
  }
  return TRUE;
}

INT_PTR CALLBACK ValCodeAccessDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto *sheet = reinterpret_cast<SheetState *>(lParam);
    if (!sheet) return TRUE;
    InitDialog(dialog, sheet, 2018, kAccessCaptions);
    const DevModePrivate *p = sheet->devModePrivate;
    // Slot 1 is also the one dialog 3200 uses for its snapshot, so opening this dialog overwrites
    // that saved value.
    sheet->SavedValCodes[1] = p->valueCodeDelete;
    sheet->SavedValCodeOffLev = p->valueCodeOffLevel;
    CopyMemory(sheet->SavedValCodePass, p->valueCodeAccessText, sizeof sheet->SavedValCodePass);
    SendDlgItemMessageW(dialog, kAccessCode, EM_LIMITTEXT, 10, 0);
    RefreshValCodeAccessDialog(dialog, sheet);
    return TRUE;
  }
  SheetState *sheet = SheetOf(dialog);
  if (!sheet) return FALSE;
  if (message == WM_HELP || message == WM_CONTEXTMENU) {
    ShowControlHelp(dialog, message, wParam, lParam, kAccessHelp);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  OnAccessCommand(dialog, sheet, LOWORD(wParam));
  return TRUE;
}

INT_PTR CALLBACK DeviceValCodeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto *sheet = reinterpret_cast<SheetState *>(lParam);
    if (!sheet) return TRUE;
    InitDialog(dialog, sheet, 2019, kDeviceCaptions);
    // Saved before any click can reach the check box, which writes straight to the devmode;
    // IDCANCEL restores from here.
    sheet->SavedValCodeAccess = sheet->devModePrivate->valueCodeAccess;
    RefreshDeviceValCodeDialog(dialog, sheet);
    return TRUE;
  }
  SheetState *sheet = SheetOf(dialog);
  if (!sheet || message != WM_COMMAND) return FALSE;
  DevModePrivate *p = sheet->devModePrivate;
  switch (LOWORD(wParam)) {
  case 3512:
    Check(dialog, 3512, Toggle(p->valueCodeAccess));
    NotifySheetChanged(dialog);
    break;
  case IDOK:
    EndDialog(dialog, IDOK);
    break;
  case IDCANCEL:
    p->valueCodeAccess = sheet->SavedValCodeAccess;
    EndDialog(dialog, IDCANCEL);
    break;
  default:
    break;
  }
  return TRUE;
}

} // namespace qxpt
