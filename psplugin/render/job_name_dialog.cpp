// The job-name dialog of "Secure Print" and "Store to HDD" jobs: the name
// the job line carries, printable ASCII without double quotes, never empty.
#include "job_header.h"
#include <algorithm>

namespace psrender {
namespace {

// Asks the user for a job name and stores it in the caller's private section. AskJobName passes
// the section's address to the dialog, which keeps it in DWLP_USER for the later OK message.
// FilterEdit cleans the text on each change, and OK copies it back only when it is not empty.
constexpr int kDialog = 103;
constexpr int kEdit = 1006;
constexpr UINT kEmptyNameText = 8001;
constexpr int kNameChars = 16;

bool Allowed(WCHAR c) { return c >= 0x20 && c <= 0x7E && c != '"'; }

// Removes what a job name cannot hold, with one beep, keeping the caret.
void FilterEdit(HWND edit) {
  static thread_local bool busy = false;
  if (busy) return;
  WCHAR text[64] = {};
  GetWindowTextW(edit, text, 64);
  String kept;
  int removed = 0;
  for (WCHAR *c = text; *c; ++c) {
    if (Allowed(*c))
      kept.push_back(*c);
    else
      ++removed;
  }
  if (!removed) return;
  MessageBeep(MB_OK);
  DWORD caret = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&caret), 0);
  // Setting the text can raise EN_CHANGE again from inside this call; the flag turns that nested
  // call away.
  busy = true;
  SetWindowTextW(edit, kept.c_str());
  busy = false;
  // Setting the text moves the caret, so it is put back less the removed characters: 5 with one
  // removed gives 4, and never below 0.
  int at = std::max(0, int(caret) - removed);
  SendMessageW(edit, EM_SETSEL, WPARAM(at), LPARAM(at));
}

void CentreTopmost(HWND dialog) {
  RECT r{}, desk{};
  GetWindowRect(dialog, &r);
  GetWindowRect(GetDesktopWindow(), &desk);
  int x = desk.left + ((desk.right - desk.left) - (r.right - r.left)) / 2;
  int y = desk.top + ((desk.bottom - desk.top) - (r.bottom - r.top)) / 2;
  SetWindowPos(dialog, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE);
}

INT_PTR CALLBACK JobNameDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_INITDIALOG: {
    SetWindowLongPtrW(dialog, DWLP_USER, lp);
    auto *dm = reinterpret_cast<OemPrivateDevMode *>(lp);
    HWND edit = GetDlgItem(dialog, kEdit);
    // The limit binds what the user enters, not text set by the program; the 17-element buffer
    // read at OK cuts a longer name to 16.
    SendMessageW(edit, EM_LIMITTEXT, kNameChars, 0);
    if (dm) SetWindowTextW(edit, dm->JobName);
    CentreTopmost(dialog);
    return TRUE;
  }
  case WM_COMMAND: {
    HWND edit = GetDlgItem(dialog, kEdit);
    if (LOWORD(wp) == kEdit) {
      ImmAssociateContext(edit, nullptr);
      if (HIWORD(wp) == EN_CHANGE) FilterEdit(edit);
      return TRUE;
    }
    if (LOWORD(wp) != IDOK) return FALSE;
    WCHAR text[kNameChars + 1] = {};
    GetWindowTextW(edit, text, kNameChars + 1);
    if (!text[0]) {
      WCHAR message[128] = {};
      LoadStringW(PluginModule(), kEmptyNameText, message, 128);
      MessageBoxW(dialog, message, nullptr, MB_OK | MB_ICONERROR);
      SetFocus(edit);
      return TRUE;
    }
    if (auto *dm = reinterpret_cast<OemPrivateDevMode *>(GetWindowLongPtrW(dialog, DWLP_USER))) {
      // Clears the rest of a longer old name; the loop below copies no terminating zero itself.
      std::fill(std::begin(dm->JobName), std::end(dm->JobName), WCHAR(0));
      for (int i = 0; i < kNameChars && text[i]; ++i) dm->JobName[i] = text[i];
    }
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  default: return FALSE;
  }
}

} // namespace

void AskJobName(OemPrivateDevMode &dm) {
  DialogBoxParamW(PluginModule(), MAKEINTRESOURCEW(kDialog), nullptr, JobNameDlgProc, reinterpret_cast<LPARAM>(&dm));
}

} // namespace psrender
