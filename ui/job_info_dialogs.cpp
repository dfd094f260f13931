// The job-information texts dialog and the user dialog of the Job Options
// page. The texts are written only when all four pass their checks; the
// password is kept only in protected form, and its clear working copy is
// wiped whenever the user dialog ends.
#include "devmode.h"
#include "lang_modules.h"
#include "number_text.h"
#include "page_framework.h"
#include "printer_queries.h"
#include "sub_dialogs.h"
#include "bitmap_control.h"

namespace qxpt {
namespace {

// Runs two modal dialogs that edit the private driver settings through the shared SheetState. The
// texts dialog works from one table: InitTexts fills the edits by it, and AcceptTexts reads,
// checks and stores by the same rows. The user dialog edits working copies in the sheet:
// LoadUserDialog fills them, OnUserCommand keeps them in step with the controls, and StoreUser
// writes them back on OK. FillUserFields must run before EnableUserFields, because it records
// whether a DNS logon name exists and the other reads that.
constexpr INT kHelpButton = 50, kDefaultButton = 20;

// ---- job-information texts ----

const CaptionPair kTextCaptions[] = {{2421, 11701}, {2423, 11702}, {2425, 11703}, {2427, 11704}, {IDOK, 2210},
                                     {IDCANCEL, 2211}, {50, 2209},  {20, 2207},    {-1, 0}};
const HelpPair kTextHelp[] = {{2421, 6460}, {2422, 6460}, {2423, 6460}, {2424, 6460}, {2425, 6460}, {2426, 6460},
                              {2427, 6460}, {2428, 6460}, {50, 5640},   {0, 0}};

struct JobText {
  INT edit;
  INT limit;
  UINT message;
  bool codeOnly;  // ASCII letters and digits only
  WCHAR *(*field)(DevModePrivate *p);
  int fieldChars;
};
// Row order ties the two loops of AcceptTexts together: texts[i] belongs to kTexts[i]. Each limit
// is one less than its field size, 127 of 128 and 31 of 32, which leaves room for the terminator.
// No field may be longer than kTextChars, the size of the local buffers.
const JobText kTexts[] = {
    {2422, 127, 11706, false, [](DevModePrivate *p) { return p->jobInformationText1; }, 128},
    {2424, 31, 11707, false, [](DevModePrivate *p) { return p->jobInformationText2; }, 32},
    {2426, 31, 11708, true, [](DevModePrivate *p) { return p->jobInformationText3; }, 32},
    {2428, 127, 11709, false, [](DevModePrivate *p) { return p->jobInformationText4; }, 128},
};
constexpr int kTextChars = 128;

// An empty text passes, since the loop body does not run. In a code-only row "AB12" passes and
// "AB-1" fails at the hyphen; the other rows refuse just the double quote.
bool TextAllowed(const JobText &t, LPCWSTR text) {
  for (const WCHAR *c = text; *c; ++c) {
    if (!t.codeOnly) {
      if (*c == '"') return false;
      continue;
    }
    const bool letter = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z');
    if (!letter && !(*c >= '0' && *c <= '9')) return false;
  }
  return true;
}

void Warn(HWND dialog, const SheetState *sheet, UINT captionId, UINT textId) {
  WCHAR caption[256], text[256];
  LoadLangString(sheet->stringModule, captionId, caption, 256);
  LoadLangString(sheet->stringModule, textId, text, 256);
  MessageBoxW(dialog, text, caption, MB_ICONWARNING);
}

// Reads into local buffers first. The first text that fails gets a warning and the focus, and the
// return skips the storing loop.
void AcceptTexts(HWND dialog, SheetState *sheet) {
  WCHAR texts[4][kTextChars];
  for (int i = 0; i < 4; ++i) {
    const JobText &t = kTexts[i];
    texts[i][0] = 0;
    // Reading is capped at the field size, terminator included, so a text longer than the edit's
    // typing limit is cut here.
    GetDlgItemTextW(dialog, t.edit, texts[i], t.fieldChars);
    if (TextAllowed(t, texts[i])) continue;
    Warn(dialog, sheet, 11705, t.message);
    SetFocus(GetDlgItem(dialog, t.edit));
    return;
  }
  for (int i = 0; i < 4; ++i) {
    WCHAR *field = kTexts[i].field(sheet->devModePrivate);
    // Clearing the whole field first leaves no tail of a longer old text behind the new
    // terminator, as when "AB" replaces "ABCDEF".
    ZeroMemory(field, sizeof(WCHAR) * size_t(kTexts[i].fieldChars));
    CopyText(field, kTexts[i].fieldChars, texts[i]);
  }
  EndDialog(dialog, IDOK);
}

void InitTexts(HWND dialog, SheetState *sheet) {
  InitSubDialog(dialog, sheet, kTextCaptions);
  SetDialogTitle(dialog, sheet, 11700);
  for (const JobText &t : kTexts) {
    SendDlgItemMessageW(dialog, t.edit, EM_LIMITTEXT, WPARAM(t.limit), 0);
    WCHAR text[kTextChars];
    CopyText(text, t.fieldChars, t.field(sheet->devModePrivate));
    SetDlgItemTextW(dialog, t.edit, text);
  }
}

// ---- the user dialog ----

constexpr INT kWinLogonCheck = 3830, kNameEdit = 3832, kPasswordEdit = 3834, kGuestCheck = 3840;
constexpr INT kSaveCheck = 3841, kPicture = 3820;
constexpr int kNameChars = 256;
constexpr WCHAR kPlaceholder[] = TEXT("**********");

const CaptionPair kUserCaptions[] = {{3810, 12901}, {3821, 12902}, {3830, 12903}, {3831, 12904},
                                     {3833, 12905}, {3840, 12906}, {3841, 12907}, {IDOK, 2210},
                                     {IDCANCEL, 2211}, {50, 2209},  {20, 2207},    {-1, 0}};
const HelpPair kUserHelp[] = {{3810, 7320}, {3820, 7320}, {3821, 7320}, {3830, 7330}, {3831, 7340}, {3832, 7340},
                              {3833, 7350}, {3834, 7350}, {3840, 7360}, {3841, 7370}, {50, 5640},   {0, 0}};

// Whether the stored password is kept as it is (the user has not typed a
// new one). One user dialog is open at a time, on the sheet's thread.
bool g_keptPassword = false;
// Set while the dialog itself writes the password edit.
bool g_fillingPassword = false;

// SetDlgItemTextW makes the edit send EN_UPDATE and EN_CHANGE before it returns, and OnUserCommand
// takes those as typing unless the flag is up. The password edit must be written through here, or
// showing the placeholder would drop the stored password.
void SetPasswordText(HWND dialog, LPCWSTR text) {
  g_fillingPassword = true;
  SetDlgItemTextW(dialog, kPasswordEdit, text);
  g_fillingPassword = false;
}

void WipePassword(SheetState *sheet) {
  SecureZeroMemory(sheet->UserDlgPassword, sizeof sheet->UserDlgPassword);
}

// The logon names; true when the DNS-domain form exists.
bool LogonNames(LPWSTR dns, LPWSTR display, LPWSTR user) {
  ULONG size = kNameChars;
  dns[0] = display[0] = user[0] = 0;
  const bool haveDns = GetUserNameExW(NameDnsDomain, dns, &size) != 0;
  if (!haveDns) dns[0] = 0;
  // The first call may have replaced size with a length, so it is reset to the buffer's capacity
  // before the next one.
  size = kNameChars;
  const bool haveDisplay = GetUserNameExW(NameDisplay, display, &size) != 0;
  if (!haveDisplay) display[0] = 0;
  // The plain account name is the last resort, asked for when neither longer form is available.
  if (!haveDns && !haveDisplay) {
    DWORD userSize = kNameChars;
    if (!GetUserNameW(user, &userSize)) user[0] = 0;
  }
  return haveDns;
}

void SetCheck(HWND dialog, INT control, bool on) { CheckDlgButton(dialog, control, on ? BST_CHECKED : BST_UNCHECKED); }

// Takes an inclusive run of control ids. The callers pass 3831 to 3834 for the name and password
// edits with their captions, so those ids must stay adjacent.
void Enable(HWND dialog, INT first, INT last, bool on) {
  for (INT id = first; id <= last; ++id) EnableItem(dialog, id, on);
}

void StoreUser(HWND dialog, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  // With a kept password the short-circuit skips SetDevModePassword, so the stored form stays
  // untouched. The call has to come before the other fields are written, or a failure would leave
  // them half changed.
  if (!g_keptPassword && !SetDevModePassword(p, sheet->UserDlgPassword)) {
    // The password cannot be protected: nothing is stored, the dialog stays.
    MessageBeep(MB_ICONWARNING);
    return;
  }
  p->useWindowsLogonName = sheet->UserDlgUseWinLogin;
  p->authenticateGuest = sheet->UserDlgGuest;
  p->keepUserInformation = sheet->UserDlgSaveInfo;
  ZeroMemory(p->authUserName, sizeof p->authUserName);
  CopyText(p->authUserName, kNameChars, sheet->UserDlgName);
  WipePassword(sheet);
  EndDialog(dialog, IDOK);
}

INT_PTR OnUserCommand(HWND dialog, SheetState *sheet, WPARAM wParam) {
  const INT id = LOWORD(wParam), code = HIWORD(wParam);
  switch (id) {
  case kNameEdit:
  case kPasswordEdit:
    if (code != EN_KILLFOCUS && code != EN_CHANGE && code != EN_UPDATE) return FALSE;
    if (id == kNameEdit) {
      GetDlgItemTextW(dialog, id, sheet->UserDlgName, kNameChars);
    } else {
      GetDlgItemTextW(dialog, id, sheet->UserDlgPassword, kNameChars);
      // Losing the focus does not count as typing, so tabbing through the edit keeps the stored
      // password; a typed or deleted character sends EN_UPDATE and ends that.
      if (code != EN_KILLFOCUS && !g_fillingPassword) g_keptPassword = false;
    }
    return TRUE;
  case kWinLogonCheck:
  case kGuestCheck:
    if (id == kWinLogonCheck) sheet->UserDlgUseWinLogin = sheet->UserDlgUseWinLogin ? 0 : 1;
    else sheet->UserDlgGuest = sheet->UserDlgGuest ? 0 : 1;
    SetCheck(dialog, id, id == kWinLogonCheck ? sheet->UserDlgUseWinLogin : sheet->UserDlgGuest);
    // Both checks change where the name and password come from, so the fields are refilled before
    // the enabling is worked out again.
    FillUserFields(dialog, sheet);
    EnableUserFields(dialog, sheet);
    return TRUE;
  case kSaveCheck:
    sheet->UserDlgSaveInfo = sheet->UserDlgSaveInfo ? 0 : 1;
    SetCheck(dialog, id, sheet->UserDlgSaveInfo);
    return TRUE;
  case kHelpButton:
    HtmlHelpW(dialog, GetDriverHelpFile(sheet->printer), HH_HELP_CONTEXT, 7300);
    return TRUE;
  case IDOK:
    StoreUser(dialog, sheet);
    return TRUE;
  case IDCANCEL:
    WipePassword(sheet);
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

} // namespace

INT_PTR CALLBACK JobInfoTextDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto *sheet = reinterpret_cast<SheetState *>(lParam);
    if (!sheet) return FALSE;
    InitTexts(dialog, sheet);
    return FALSE;
  }
  // Messages can arrive before WM_INITDIALOG has handed over the sheet, so a null result is
  // expected here.
  SheetState *sheet = PageSheet(dialog);
  if (!sheet) return FALSE;
  if (message == WM_HELP || message == WM_CONTEXTMENU) return ShowControlHelp(dialog, message, wParam, lParam, kTextHelp);
  if (message != WM_COMMAND) return FALSE;
  const INT id = LOWORD(wParam);
  // Detaching the input context keeps an IME from composing in the edit whose row accepts ASCII
  // letters and digits. TextAllowed still checks the result on OK.
  if (id == 2426) ImmAssociateContext(GetDlgItem(dialog, 2426), nullptr);
  switch (id) {
  case IDOK:
    AcceptTexts(dialog, sheet);
    return TRUE;
  case IDCANCEL:
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  case kDefaultButton:
    // Empties the edits alone; the stored texts stay until OK.
    for (const JobText &t : kTexts) SetDlgItemTextW(dialog, t.edit, TEXT(""));
    return TRUE;
  case kHelpButton:
    HtmlHelpW(dialog, GetDriverHelpFile(sheet->printer), HH_HELP_CONTEXT, 6460);
    return TRUE;
  }
  return FALSE;
}

// Picks the source by rank: guest first, then the DNS logon name if it exists and is chosen, then
// the saved name, then the best logon name found. With guest and logon both set, the guest text
// wins.
void FillUserFields(HWND dialog, SheetState *sheet) {
  WCHAR dns[kNameChars], display[kNameChars], user[kNameChars];
  const bool haveDns = LogonNames(dns, display, user);
  sheet->devModePrivate->noDnsDomain = haveDns ? 0 : 1;
  if (sheet->UserDlgGuest) {
    WCHAR guest[kNameChars];
    LoadLangString(sheet->stringModule, 12908, guest, kNameChars);
    SetDlgItemTextW(dialog, kNameEdit, guest);
    SetPasswordText(dialog, TEXT(""));
    CopyText(sheet->UserDlgName, kNameChars, guest);
    WipePassword(sheet);
    g_keptPassword = false;
  } else if (haveDns && sheet->UserDlgUseWinLogin) {
    SetDlgItemTextW(dialog, kNameEdit, dns);
    SetPasswordText(dialog, kPlaceholder);
    // The wipe has to follow SetPasswordText: the edit's notification copies the asterisks into
    // UserDlgPassword, and StoreUser would otherwise take them for the password.
    WipePassword(sheet);
    g_keptPassword = false;
  } else if (sheet->UserDlgSaveInfo) {
    WCHAR name[kNameChars];
    // Writing the edit triggers a read back into UserDlgName, so a copy is passed instead of the
    // buffer being refilled.
    CopyText(name, kNameChars, sheet->UserDlgName);
    SetDlgItemTextW(dialog, kNameEdit, name);
    SetPasswordText(dialog, g_keptPassword ? kPlaceholder : TEXT(""));
  } else {
    SetDlgItemTextW(dialog, kNameEdit, haveDns ? dns : display[0] ? display : user);
    SetPasswordText(dialog, TEXT(""));
  }
}

// With a DNS name, logon and guest shut each other out: logon 1 and guest 0 leaves 3830 usable and
// disables 3831 to 3834 and 3840. If both are set, 3830 stays enabled so that the user can clear
// it. Without a DNS name the logon check is hidden, and the guest choice alone closes the name and
// password.
void EnableUserFields(HWND dialog, SheetState *sheet) {
  const bool guest = sheet->UserDlgGuest != 0;
  HWND winLogon = GetDlgItem(dialog, kWinLogonCheck);
  if (sheet->devModePrivate->noDnsDomain == 0) {
    if (winLogon) ShowWindow(winLogon, SW_SHOW);
    const bool useLogon = sheet->UserDlgUseWinLogin != 0;
    Enable(dialog, kWinLogonCheck, kWinLogonCheck, useLogon || !guest);
    Enable(dialog, 3831, 3834, !useLogon && !guest);
    Enable(dialog, kGuestCheck, kGuestCheck, !useLogon);
  } else {
    if (winLogon) {
      ShowWindow(winLogon, SW_HIDE);
      EnableWindow(winLogon, FALSE);
    }
    Enable(dialog, 3831, 3834, !guest);
    Enable(dialog, kGuestCheck, kGuestCheck, true);
  }
}

void LoadUserDialog(HWND dialog, SheetState *sheet) {
  const DevModePrivate *p = sheet->devModePrivate;
  sheet->UserDlgUseWinLogin = p->useWindowsLogonName;
  sheet->UserDlgGuest = p->authenticateGuest;
  sheet->UserDlgSaveInfo = p->keepUserInformation;
  CopyText(sheet->UserDlgName, kNameChars, p->authUserName);
  WipePassword(sheet);
  // A password this user cannot unprotect counts as none.
  WCHAR stored[kNameChars];
  // The clear text is fetched just to learn whether the result is above zero, so the copy is wiped
  // at once. The flag must be set before FillUserFields, which decides on the placeholder by it.
  g_keptPassword = GetDevModePassword(p, stored, kNameChars) > 0;
  SecureZeroMemory(stored, sizeof stored);
  SetCheck(dialog, kWinLogonCheck, sheet->UserDlgUseWinLogin);
  SetCheck(dialog, kGuestCheck, sheet->UserDlgGuest);
  SetCheck(dialog, kSaveCheck, sheet->UserDlgSaveInfo);
  FillUserFields(dialog, sheet);
  EnableUserFields(dialog, sheet);
  if (HWND picture = GetDlgItem(dialog, kPicture)) {
    SendMessageW(picture, BMM_SETLATCH, 1, 0);
    SendMessageW(picture, BMM_SETBITMAP, reinterpret_cast<WPARAM>(sheet->dialogModule), 430);
  }
}

INT_PTR CALLBACK UserPasswordDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto *sheet = reinterpret_cast<SheetState *>(lParam);
    if (!sheet) return FALSE;
    InitSubDialog(dialog, sheet, kUserCaptions);
    SetDialogTitle(dialog, sheet, 12900, 64);
    // These limits bind typing, not text set by the program, so a longer logon name can still be
    // shown.
    SendDlgItemMessageW(dialog, kNameEdit, EM_LIMITTEXT, 64, 0);
    SendDlgItemMessageW(dialog, kPasswordEdit, EM_LIMITTEXT, 31, 0);
    LoadUserDialog(dialog, sheet);
    return FALSE;
  }
  SheetState *sheet = PageSheet(dialog);
  if (!sheet) return FALSE;
  switch (message) {
  case WM_COMMAND: return OnUserCommand(dialog, sheet, wParam);
  case WM_HELP:
  case WM_CONTEXTMENU: return ShowControlHelp(dialog, message, wParam, lParam, kUserHelp);
  case WM_DESTROY:
    WipePassword(sheet);
    g_keptPassword = false;
    return FALSE;
  }
  return FALSE;
}

} // namespace qxpt
