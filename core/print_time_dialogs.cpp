// The print-time dialogs: the job name and number dialog (template 1101 at
// print time, 1100 from the Job Options page) and the value-code
// confirmation (3600) and code entry (3700). Each runs over a temporary sheet
// that holds a copy of the device context's settings; only the answers go
// back into them. The access code the user types is held only as long as it
// takes to encode it, and every buffer that held it is wiped.
#include <cstring>
#include "bitmap_control.h"
#include "document_events.h"
#include "lang_modules.h"
#include "page_framework.h"
#include "print_time.h"
#include "sheet_entries.h"
#include "sheet_pages.h"

namespace qxpt {
namespace {

constexpr UINT kJobDialog = 1101;
constexpr UINT kConfirmDialog = 3600;
constexpr UINT kCodeDialog = 3700;

// Job dialog controls.
constexpr int kJobNameEdit = 1112, kAskCheck = 1113, kJobNumberEdit = 1121, kKeepCheck = 2808;
// The edit buffers below are sized from these limits plus a terminator, and the filters and the
// checks on OK use them too.
constexpr int kJobNameChars = 16, kJobNumberDigits = 4;
// Value-code dialog controls.
constexpr int kConfirmCheck = 3612, kConfirmPicture = 3613;
constexpr int kCodeCheck = 3712, kCodeEdit = 3714, kCodePicture = 3716;
constexpr int kAccessCodeChars = 10;
constexpr UINT kValCodeBitmap = 295;

// Strings.
constexpr UINT kIdsJobTitle = 7900, kIdsConfirmTitle = 2020, kIdsCodeTitle = 2021;
constexpr UINT kIdsMessageCaption = 3801, kIdsNoJobName = 7600, kIdsShortJobNumber = 7601, kIdsNoAccessCode = 4318;

// Prompt word bits (+804).
constexpr DWORD kAskAtPrintTime = 0x1, kNoNumberYet = 0x2, kKeepJob = 0x4;

// Each pair is a control id and the id of the string it shows; the pair starting with -1 ends the
// list, so new pairs go before it.
const CaptionPair kJobTexts[] = {{1120, 7901}, {1111, 7902}, {kAskCheck, 7903}, {1122, 7904}, {1110, 7905},
                                 {kKeepCheck, 7906}, {IDCANCEL, 2211}, {IDOK, 2210}, {-1, 0}};
const CaptionPair kConfirmTexts[] = {{3610, 12700}, {3611, 12701}, {kConfirmCheck, 12702}, {3620, 12703},
                                     {3621, 12704}, {IDOK, 2210}, {IDCANCEL, 2212}, {-1, 0}};
const CaptionPair kCodeTexts[] = {{3710, 12800}, {3711, 12801}, {kCodeCheck, 12802}, {3713, 12803}, {3715, 12804},
                                  {3720, 12805}, {3721, 12806}, {IDOK, 2210}, {IDCANCEL, 2212}, {-1, 0}};

// The job dialog's edit texts and its copy of the prompt word, process-wide
// while it is open (rewritten at every WM_INITDIALOG). The edit texts are
// also the last accepted texts of the input filters.
WCHAR g_jobName[kJobNameChars + 1];
WCHAR g_jobNumber[kJobNumberDigits + 1];
// Holds the check box choices while the dialog is open. They reach the sheet's printTimePrompt
// only when AcceptJobDialog succeeds, so Cancel drops them.
DWORD g_jobOption;

// ---- the access code's printer form ----
// The printer reads the code as ten bytes, each written as two hexadecimal
// digits: the letter 'Q' stands as 0x1F, a shorter code is filled up with
// 0xFF, and every byte is rotated left by three bits and masked with 0xA5.
constexpr char kSubstitutedLetter = 'Q';
constexpr BYTE kSubstitute = 0x1F;
constexpr BYTE kFiller = 0xFF;
constexpr BYTE kCodeMask = 0xA5;

// The shift promotes b to int, so the inner cast drops the bits pushed above the low eight before
// the exclusive or. For 'A', 0x41 rotates to 0x0A and becomes 0xAF.
BYTE TransformCodeByte(BYTE b) { return BYTE(BYTE(b << 3 | b >> 5) ^ kCodeMask); }

// Writes exactly 20 characters and no terminator, whatever the length. The code "AQ" gives "AF5D"
// followed by eight times "5A", since 0x1F turns into 0x5D and the filler 0xFF into 0x5A.
void EncodeAccessCode(const char *code, int length, char *out) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < kAccessCodeChars; ++i) {
    // Past the end of the code the filler is taken without reading code[i]. A negative or zero
    // length would therefore give ten fillers.
    BYTE b = i < length ? BYTE(code[i]) : kFiller;
    if (i < length && code[i] == kSubstitutedLetter) b = kSubstitute;
    b = TransformCodeByte(b);
    out[2 * i] = kHex[b >> 4];
    out[2 * i + 1] = kHex[b & 15];
  }
}

// ---- the temporary sheet of both launchers ----

struct PrintTimeSession {
  SheetState *sheet = nullptr;
  HDC hdc = nullptr;
  // Stays null when no font was selected, which tells CloseSession that there is nothing to select
  // back.
  HGDIOBJ previousFont = nullptr;
};

// On true the caller must end with CloseSession, which frees the sheet, both modules and the font.
// On false nothing is left to release and s is unchanged.
bool OpenSession(PrintTimeSession &s, HDC hdc, const DriverDevMode *devMode) {
  SheetState *sheet = AllocSheet();
  if (!sheet) return false;
  WCHAR model[33];
  CopyText(model, 33, devMode->priv.modelName);
  sheet->stringModule = LoadSheetLangModule(11, model);
  HMODULE dialogs = LoadSheetLangModule(12, model);
  sheet->committedDevMode = *devMode;
  // Both pointers lead into the sheet's own copy, so the dialogs can write through them without
  // touching the caller's settings. The launchers copy the answers back field by field.
  sheet->devMode = &sheet->committedDevMode;
  sheet->devModePrivate = &sheet->committedDevMode.priv;
  sheet->editable = 0;
  sheet->ownModule = g_instance;
  // Without a dialog module the string module serves both purposes. CloseSession compares the two
  // handles so that a shared one is released once.
  sheet->dialogModule = dialogs ? dialogs : sheet->stringModule;
  LOGFONTW iconFont{};
  if (SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof iconFont, &iconFont, 0))
    sheet->dialogFont = CreateFontIndirectW(&iconFont);
  if (sheet->dialogFont && hdc) s.previousFont = SelectObject(hdc, sheet->dialogFont);
  s.sheet = sheet;
  s.hdc = hdc;
  return true;
}

void CloseSession(PrintTimeSession &s) {
  SheetState *sheet = s.sheet;
  if (!sheet) return;
  // The old font goes back first, because GDI does not delete a font that is still selected into a
  // device context.
  if (s.previousFont) SelectObject(s.hdc, s.previousFont);
  if (sheet->dialogFont) DeleteObject(sheet->dialogFont);
  if (sheet->dialogModule && sheet->dialogModule != sheet->stringModule) FreeLangModule(sheet->dialogModule);
  if (sheet->stringModule) FreeLangModule(sheet->stringModule);
  // The copy may hold an access code.
  SecureZeroMemory(sheet, sizeof *sheet);
  // The sheet is a locked global block known here only by its address, so its handle is looked up
  // before unlocking. The handles kept in the sheet were released above, before the wipe cleared
  // them.
  HGLOBAL h = GlobalHandle(sheet);
  GlobalUnlock(h);
  GlobalFree(h);
  s.sheet = nullptr;
}

// A captionId of 0 passes a null caption, for which MessageBoxW shows its own default title. A
// string that fails to load leaves the zeroed buffer as an empty text.
void ShowMessage(HWND dialog, const SheetState *sheet, UINT textId, UINT captionId, UINT type) {
  WCHAR text[256] = {}, caption[256] = {};
  LoadLangString(sheet->stringModule, textId, text, 256);
  if (captionId) LoadLangString(sheet->stringModule, captionId, caption, 256);
  MessageBoxW(dialog, text, captionId ? caption : nullptr, type);
}

void SetTitle(HWND dialog, const SheetState *sheet, UINT id) {
  WCHAR title[256] = {};
  LoadLangString(sheet->stringModule, id, title, 256);
  SetWindowTextW(dialog, title);
}

void CentreTopmost(HWND dialog) {
  RECT box{}, desk{};
  GetWindowRect(dialog, &box);
  GetWindowRect(GetDesktopWindow(), &desk);
  // Half of the space left over goes on each side: a dialog 400 wide on a desktop 1920 wide starts
  // at 760.
  int x = desk.left + ((desk.right - desk.left) - (box.right - box.left)) / 2;
  int y = desk.top + ((desk.bottom - desk.top) - (box.bottom - box.top)) / 2;
  SetWindowPos(dialog, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE);
}

// The third state of a check box counts as not checked.
bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Digits only; false for an empty text.
bool ParseJobNumber(LPCWSTR text, INT *value) {
  INT v = 0;
  if (!text[0]) return false;
  // The value is not checked for overflow. AcceptJobDialog passes at most five characters, so it
  // stays at or below 99999; leading zeros are fine, "0042" gives 42.
  for (LPCWSTR c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    v = v * 10 + (*c - '0');
  }
  *value = v;
  return true;
}

void InitJobDialog(HWND dialog, SheetState *sheet) {
  InitSubDialog(dialog, sheet, kJobTexts);
  SetTitle(dialog, sheet, kIdsJobTitle);
  const DevModePrivate *p = sheet->devModePrivate;
  // The globals are filled before the controls, because setting an edit's text sends a change
  // notice that runs the filters in JobPinDlgProc, and these work with the globals.
  g_jobOption = p->printTimePrompt;
  g_jobNumber[0] = 0;
  // The remainder keeps the text at four digits so that it fits the buffer: 42 shows as "0042" and
  // 12345 as "2345". With no number entered yet the field stays empty.
  if (!(g_jobOption & kNoNumberYet)) wsprintfW(g_jobNumber, TEXT("%04u"), DWORD(p->jobNumberEnteredPrint) % 10000);
  CopyText(g_jobName, kJobNameChars + 1, p->jobNameEnteredPrint);
  SetDlgItemTextW(dialog, kJobNumberEdit, g_jobNumber);
  SetDlgItemTextW(dialog, kJobNameEdit, g_jobName);
  CheckDlgButton(dialog, kAskCheck, (g_jobOption & kAskAtPrintTime) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, kKeepCheck, (g_jobOption & kKeepJob) ? BST_CHECKED : BST_UNCHECKED);
  // Takes the input method away from the name field, whose filter is given the character range 32
  // to 126.
  if (HWND name = GetDlgItem(dialog, kJobNameEdit)) ImmAssociateContext(name, nullptr);
  CentreTopmost(dialog);
}

// OK of the job dialog: false while the input is refused.
bool AcceptJobDialog(HWND dialog, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  WCHAR name[kJobNameChars + 1] = {};
  GetDlgItemTextW(dialog, kJobNameEdit, name, kJobNameChars + 1);
  // An empty name passes only while the ask-at-print-time bit is set. ShowPrintTimeJobDialog
  // clears that bit before the dialog opens, so at print time a name is required unless the bit is
  // switched on again.
  if (!name[0] && !(g_jobOption & kAskAtPrintTime)) {
    ShowMessage(dialog, sheet, kIdsNoJobName, kIdsMessageCaption, MB_OK | MB_ICONWARNING);
    SetFocus(GetDlgItem(dialog, kJobNameEdit));
    return false;
  }
  // Clears the whole field first, so that nothing of a longer earlier name remains behind the new
  // terminator.
  std::memset(p->jobNameEnteredPrint, 0, sizeof p->jobNameEnteredPrint);
  CopyText(p->jobNameEnteredPrint, kJobNameChars + 1, name);
  WCHAR number[kJobNumberDigits + 2] = {};
  GetDlgItemTextW(dialog, kJobNumberEdit, number, kJobNumberDigits + 2);
  // All four digits must be typed: 7 has to be entered as "0007".
  if (lstrlenW(number) < kJobNumberDigits) {
    ShowMessage(dialog, sheet, kIdsShortJobNumber, kIdsMessageCaption, MB_OK | MB_ICONWARNING);
    SetFocus(GetDlgItem(dialog, kJobNumberEdit));
    return false;
  }
  INT value = 0;
  if (!ParseJobNumber(number, &value)) {
    MessageBeep(MB_ICONASTERISK);
    return false;
  }
  p->jobNumberEnteredPrint = value;
  // A number now exists, so the next InitJobDialog shows it instead of an empty field.
  g_jobOption &= ~kNoNumberYet;
  p->printTimePrompt = g_jobOption;
  return true;
}

// The picture of a value-code dialog and its texts.
void InitValCodeDialog(HWND dialog, SheetState *sheet, const CaptionPair *texts, UINT titleId, int picture) {
  InitSubDialog(dialog, sheet, texts);
  SetTitle(dialog, sheet, titleId);
  // A template without the picture control simply goes without the picture. The bitmap is named by
  // module and resource number, so the dialog module must stay loaded while the dialog is open.
  if (HWND control = GetDlgItem(dialog, picture)) {
    SendMessageW(control, BMM_SETLATCH, 1, 0);
    SendMessageW(control, BMM_SETBITMAP, reinterpret_cast<WPARAM>(sheet->dialogModule), kValCodeBitmap);
  }
}

// Sheet of a dialog whose WM_INITDIALOG had none: the dialog ends at once.
SheetState *StartDialog(HWND dialog, LPARAM lParam) {
  auto *sheet = reinterpret_cast<SheetState *>(lParam);
  if (!sheet) EndDialog(dialog, IDCANCEL);
  return sheet;
}

} // namespace

// Reads the field as wide text, converts it to the ANSI code page and encodes the bytes. The
// destination needs room for 20 characters and is not touched when 0 is returned.
int StoreAccessCode(HWND dialog, SheetState *sheet, char *destination, int control) {
  WCHAR wide[kAccessCodeChars + 1] = {};
  GetDlgItemTextW(dialog, control, wide, kAccessCodeChars + 1);
  // Leaves two bytes for each character, as double-byte code pages need, and room for the
  // terminator.
  char code[2 * (kAccessCodeChars + 1)] = {};
  // With a length of -1 the conversion counts the terminator, which is taken off again. A failed
  // conversion returns 0, so length becomes -1 and is handled like an empty field.
  int length = wide[0] ? WideCharToMultiByte(CP_ACP, 0, wide, -1, code, sizeof code, nullptr, nullptr) - 1 : 0;
  SecureZeroMemory(wide, sizeof wide);
  if (length <= 0) {
    SecureZeroMemory(code, sizeof code);
    if (sheet) ShowMessage(dialog, sheet, kIdsNoAccessCode, 0, MB_OK | MB_ICONASTERISK);
    SetFocus(GetDlgItem(dialog, control));
    return 0;
  }
  // The limit is in bytes here: ten double-byte characters make 20 bytes, of which the first ten
  // are encoded.
  if (length > kAccessCodeChars) length = kAccessCodeChars;
  EncodeAccessCode(code, length, destination);
  SecureZeroMemory(code, sizeof code);
  return 1;
}

INT_PTR CALLBACK JobPinDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    if (SheetState *sheet = StartDialog(dialog, lParam)) InitJobDialog(dialog, sheet);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  SheetState *sheet = PageSheet(dialog);
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  switch (id) {
  case kJobNameEdit:
    // The filter gets g_jobName as its buffer of the last accepted text, so its size must match
    // that array.
    FilterTextEdit(dialog, code, id, TEXT(""), 32, 126, kJobNameChars, g_jobName, kJobNameChars + 1,
                   kTextFilterNoQuote);
    return TRUE;
  case kJobNumberEdit:
    FilterTextEdit(dialog, code, id, TEXT(""), '0', '9', kJobNumberDigits, g_jobNumber, kJobNumberDigits + 1, 0);
    return TRUE;
  case kAskCheck:
  case kKeepCheck:
    if (code != BN_CLICKED) return FALSE;
    // Flipping the bit on each click follows the box, because InitJobDialog set both from the same
    // word. Other notices must not get here, or the two would drift apart.
    g_jobOption ^= id == kAskCheck ? kAskAtPrintTime : kKeepJob;
    NotifySheetChanged(dialog);
    return TRUE;
  }
  // Other commands, OK and Cancel among them, end up here. AcceptJobDialog decides whether OK may
  // close the dialog.
  return EndSubDialog(dialog, wParam, sheet, AcceptJobDialog);
}

INT_PTR CALLBACK PrintConfirmDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    if (SheetState *sheet = StartDialog(dialog, lParam))
      InitValCodeDialog(dialog, sheet, kConfirmTexts, kIdsConfirmTitle, kConfirmPicture);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  return EndSubDialog(dialog, wParam, PageSheet(dialog), [](HWND d, SheetState *sheet) {
    // OK without the tick still closes the dialog but leaves printTimeConfirmed as it was copied
    // from the caller.
    if (Checked(d, kConfirmCheck)) sheet->devModePrivate->printTimeConfirmed = 1;
    return true;
  });
}

INT_PTR CALLBACK PrintCodeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    if (SheetState *sheet = StartDialog(dialog, lParam)) {
      InitValCodeDialog(dialog, sheet, kCodeTexts, kIdsCodeTitle, kCodePicture);
      SendDlgItemMessageW(dialog, kCodeEdit, EM_LIMITTEXT, kAccessCodeChars, 0);
    }
    return TRUE;
  }
  // The typed code leaves with the dialog.
  if (message == WM_DESTROY) SetDlgItemTextW(dialog, kCodeEdit, TEXT(""));
  // WM_DESTROY also leaves here with FALSE after the field is emptied, so the default handling
  // still takes place.
  if (message != WM_COMMAND) return FALSE;
  return EndSubDialog(dialog, wParam, PageSheet(dialog), [](HWND d, SheetState *sheet) {
    // Without the tick the code field is not read, and the dialog closes with both the code and
    // printTimeConfirmed unchanged.
    if (!Checked(d, kCodeCheck)) return true;
    // Returning false refuses OK so that the user can type a code. The confirmation is set only
    // after a code has been stored.
    if (!StoreAccessCode(d, sheet, sheet->devModePrivate->printTimeAccessCode, kCodeEdit)) return false;
    sheet->devModePrivate->printTimeConfirmed = 1;
    return true;
  });
}

void ShowPrintTimeJobDialog(HDC hdc, DriverDevMode *devMode, int promptShown) {
  if (!devMode || !IsInteractiveProcess()) return;
  DevModePrivate &p = devMode->priv;
  // Cleared in the caller's settings before OpenSession copies them, so the dialog starts without
  // the bit, and it stays cleared even if no sheet can be made.
  p.printTimePrompt &= ~kAskAtPrintTime;
  PrintTimeSession s;
  if (!OpenSession(s, hdc, devMode)) return;
  DevModePrivate &q = *s.sheet->devModePrivate;
  // With promptShown at 1 the dialog starts from the name saved by an earlier call, not from what
  // was typed since. Otherwise the current name is saved for such a later call.
  if (promptShown == 1) std::memcpy(q.jobNameEnteredPrint, p.jobNameSavedFirst, sizeof q.jobNameEnteredPrint);
  else std::memcpy(p.jobNameSavedFirst, p.jobNameEnteredPrint, sizeof p.jobNameSavedFirst);
  InitCommonControls();
  INT_PTR result = LangDialogBox(g_instance, s.sheet->dialogModule, kJobDialog, GetActiveWindow(), JobPinDlgProc,
                                 reinterpret_cast<LPARAM>(s.sheet));
  // A dialog that never showed leaves the name as it was.
  if (result == IDOK || result == IDCANCEL)
    std::memcpy(p.jobNameEnteredPrint, q.jobNameEnteredPrint, sizeof p.jobNameEnteredPrint);
  // The number and the keep-job choice go to the printer with the name.
  if (result == IDOK) {
    p.jobNumberEnteredPrint = q.jobNumberEnteredPrint;
    // Takes over just these two bits and leaves the caller's others alone: 0x2 here and 0x5 from
    // the dialog give 0x4.
    p.printTimePrompt = (p.printTimePrompt & ~(kNoNumberYet | kKeepJob)) | (q.printTimePrompt & (kNoNumberYet | kKeepJob));
  }
  // Must follow the last use of q, which lives inside the sheet freed here.
  CloseSession(s);
}

int ShowPrintTimeValCodeDialog(HDC hdc, DriverDevMode *devMode) {
  if (!devMode || !IsInteractiveProcess()) return 0;
  DevModePrivate &p = devMode->priv;
  // Level 1 asks for a confirmation and level 2 for the code; other levels show no dialog and
  // return 0.
  if (p.valueCodeOffLevel != 1 && p.valueCodeOffLevel != 2) return 0;
  PrintTimeSession s;
  if (!OpenSession(s, hdc, devMode)) return 0;
  SheetState *sheet = s.sheet;
  // A dialog can only be created once the window classes in its template are registered, so this
  // comes before LangDialogBox.
  RegisterControlClasses(g_instance, sheet->dialogModule);
  InitCommonControls();
  const bool entry = p.valueCodeOffLevel == 2;
  INT_PTR result = LangDialogBox(g_instance, sheet->dialogModule, entry ? kCodeDialog : kConfirmDialog,
                                 GetActiveWindow(), entry ? PrintCodeDlgProc : PrintConfirmDlgProc,
                                 reinterpret_cast<LPARAM>(sheet));
  const DevModePrivate &q = *sheet->devModePrivate;
  if (entry) {
    // Needs no check of the result: q began as a copy of p, and the flag changes only when OK is
    // accepted, so Cancel writes back the old value.
    p.printTimeConfirmed = q.printTimeConfirmed;
    if (result == IDOK && q.printTimeConfirmed)
      std::memcpy(p.printTimeAccessCode, q.printTimeAccessCode, sizeof p.printTimeAccessCode);
  } else if (result == IDOK) {
    p.printTimeConfirmed = q.printTimeConfirmed;
  }
  CloseSession(s);
  // A failed dialog gives a result other than these two, and callers see it as 0.
  return result == IDOK || result == IDCANCEL ? int(result) : 0;
}

} // namespace qxpt
