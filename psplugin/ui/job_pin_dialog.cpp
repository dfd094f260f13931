// The JOB PIN dialog: the job name and four-digit password of secure print
// and store-to-disk jobs, or the request for a job name at every print.
#include "context_help.h"
#include "dialog_utilities.h"
#include "job_options.h"
#include "plugin_files.h"
#include "plugin_object.h"

namespace psui {
namespace {

// Fills the dialog from the job's private DEVMODE, filters both fields while the user types, and
// writes name, password and ask flag back on OK. The dialog procedure keeps the sheet context in
// DWLP_USER and hands it to the other functions. InitJobNamePin must set the two globals below
// before ShowJobNamePin and the check box handler read them. With a context, OK closes the dialog
// only once StorePin accepts the input.
constexpr INT kName = 1006, kAsk = 1007, kPassword = 1008;
constexpr INT kNameChars = 16, kPasswordChars = 4;

BOOL g_localPrinter = TRUE;
BOOL g_xpOr2003 = FALSE;

// Keeps only the characters `keep` accepts; the first removal beeps and the
// caret moves back by the number removed.
void FilterEdit(HWND dialog, INT id, INT chars, bool (*keep)(WCHAR)) {
  // Both buffers hold 32 characters, so `chars` may be at most 31: the read asks for chars + 1 to
  // leave room for the terminator.
  WCHAR text[32] = {}, kept[32] = {};
  GetDlgItemTextW(dialog, id, text, chars + 1);
  INT n = 0, removed = 0;
  for (const WCHAR *p = text; *p; ++p) {
    if (keep(*p)) kept[n++] = *p;
    else ++removed;
  }
  if (!removed) return;
  MessageBeep(UINT(-1));
  HWND edit = GetDlgItem(dialog, id);
  DWORD start = 0, end = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  // Setting the text can raise EN_UPDATE and enter this function again; that pass finds nothing to
  // remove and returns early. Example: an "a" typed after "12" in "123" gives "12a3" with the
  // caret at 3, and one removal puts it back at 2.
  SetWindowTextW(edit, kept);
  INT caret = INT(end) - removed;
  if (caret < 0) caret = 0;
  SendMessageW(edit, EM_SETSEL, WPARAM(caret), LPARAM(caret));
}

bool NameCharacter(WCHAR ch) { return ch < 0x80 && ch != '"'; }
bool Digit(WCHAR ch) { return ch >= '0' && ch <= '9'; }

// The password must have exactly four characters, while the name may stay empty if the ask box is
// checked. Refused input leaves the dialog open, and a short password is reported before a missing
// name.
void StorePin(HWND dialog, DocumentSheetContext &c) {
  WCHAR name[kNameChars + 1] = {}, password[kPasswordChars + 1] = {};
  GetDlgItemTextW(dialog, kName, name, kNameChars + 1);
  GetDlgItemTextW(dialog, kPassword, password, kPasswordChars + 1);
  bool ask = IsDlgButtonChecked(dialog, kAsk) == BST_CHECKED;
  bool fourDigits = lstrlenW(password) == kPasswordChars;
  if (fourDigits && (ask || name[0])) {
    if (OemPrivateDevMode *dm = SheetPrivateDevMode(c)) {
      lstrcpynW(dm->JobName, name, kNameChars + 1);
      lstrcpynW(dm->JobPassword, password, kPasswordChars + 1);
      dm->AskJobName = ask ? 1 : 0;
    }
    // The stack copy is wiped on both ways out. A plain memset on a buffer that is about to die
    // could be optimized away.
    SecureZeroMemory(password, sizeof password);
    EndDialog(dialog, IDOK);
    return;
  }
  SecureZeroMemory(password, sizeof password);
  ShowResourceMessage(dialog, fourDigits ? 8001 : 8000, 0, MB_OK | MB_ICONERROR);
}

} // namespace

void InitJobNamePin(HWND dialog, DocumentSheetContext &c) {
  SetContextHelpStyle(dialog);
  SendDlgItemMessageW(dialog, kName, EM_LIMITTEXT, kNameChars, 0);
  SendDlgItemMessageW(dialog, kPassword, EM_LIMITTEXT, kPasswordChars, 0);
  HANDLE printer = SheetPrinter(c);
  // A missing printer handle counts as local. The flag has to be set before ShowJobNamePin runs.
  g_localPrinter = !(printer && IsPrinterSharedOrNetwork(printer));
  g_xpOr2003 = IsXpOr2003();
  ShowJobNamePin(dialog, c);
}

void ShowJobNamePin(HWND dialog, DocumentSheetContext &c) {
  if (const OemPrivateDevMode *dm = SheetPrivateDevMode(c)) {
    WCHAR name[kNameChars + 1] = {}, password[kPasswordChars + 1] = {};
    lstrcpynW(name, dm->JobName, kNameChars + 1);
    lstrcpynW(password, dm->JobPassword, kPasswordChars + 1);
    SetDlgItemTextW(dialog, kName, name);
    SetDlgItemTextW(dialog, kPassword, password);
    SecureZeroMemory(password, sizeof password);
    CheckDlgButton(dialog, kAsk, dm->AskJobName ? BST_CHECKED : BST_UNCHECKED);
  }
  ProbeSystem();
  if (Process().isVistaOrLater) EnableWindow(GetDlgItem(dialog, kAsk), FALSE);
  if (!g_localPrinter) {
    // With the box cleared, StorePin insists on a job name.
    CheckDlgButton(dialog, kAsk, BST_UNCHECKED);
    EnableWindow(GetDlgItem(dialog, kAsk), FALSE);
  }
}

INT_PTR CALLBACK JobNamePinDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  auto *c = reinterpret_cast<DocumentSheetContext *>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (msg) {
  case WM_INITDIALOG:
    SetWindowLongPtrW(dialog, DWLP_USER, lp);
    if (lp) InitJobNamePin(dialog, *reinterpret_cast<DocumentSheetContext *>(lp));
    return TRUE;
  case WM_HELP:
  case WM_CONTEXTMENU: return HandleContextHelp(msg, wp, lp);
  case WM_COMMAND:
    switch (LOWORD(wp)) {
    case kName:
      // Detaching the input context keeps IME composition out of the field, which the filter would
      // otherwise have to undo.
      ImmAssociateContext(GetDlgItem(dialog, kName), nullptr);
      if (HIWORD(wp) == EN_UPDATE) FilterEdit(dialog, kName, kNameChars, NameCharacter);
      return TRUE;
    case kPassword:
      ImmAssociateContext(GetDlgItem(dialog, kPassword), nullptr);
      if (HIWORD(wp) == EN_UPDATE) FilterEdit(dialog, kPassword, kPasswordChars, Digit);
      return TRUE;
    case kAsk:
      if (IsDlgButtonChecked(dialog, kAsk) == BST_CHECKED && g_xpOr2003 && c)
        ShowSharedPrinterWarning(dialog, c->pluginIni);
      return TRUE;
    case IDOK:
      if (c) StorePin(dialog, *c);
      else EndDialog(dialog, 0);
      return TRUE;
    case IDCANCEL: EndDialog(dialog, 0); return TRUE;
    default: return FALSE;
    }
  default: return FALSE;
  }
}

} // namespace psui
