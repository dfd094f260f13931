// The test script behind modal dialogs, message boxes and common dialogs,
// the records of shell and help calls, and the test driver that acts on
// controls as a user would.
#include "user_internal.h"
#include "commdlg.h"
#include "textfold.h"
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>

namespace plat::user {
namespace {

// The kind decides which of a step's callbacks is read. Open and Save share one callback field, so
// only the kind tells them apart.
enum class Kind { Dialog, MessageBox, Color, Font, Open, Save, PrintUI };
const char *KindName(Kind k) {
  switch (k) {
  case Kind::Dialog: return "dialog";
  case Kind::MessageBox: return "message box";
  case Kind::Color: return "ChooseColorW";
  case Kind::Font: return "ChooseFontW";
  case Kind::Open: return "GetOpenFileNameW";
  case Kind::Save: return "GetSaveFileNameW";
  case Kind::PrintUI: return "PrintUIEntryW";
  }
  return "?";
}

// Only the fields that belong to the kind are filled in; the others keep their defaults. A
// callback may be empty, so it is tested before it is called.
struct Step {
  Kind kind = Kind::Dialog;
  std::function<void(HWND)> dialog;
  // The button ID that MessageBoxExW returns. The default 0 is in none of the button sets, so it
  // would be recorded as a failure.
  INT answer = 0;
  std::function<void(const platui::MessageBoxCall &)> check;
  std::function<BOOL(CHOOSECOLORW *)> color;
  std::function<BOOL(CHOOSEFONTW *)> font;
  std::function<BOOL(OPENFILENAMEW *)> file;
  std::function<void(HWND, const std::u16string &)> printUI;
};

// Script state, replaced as a whole by ResetScript. Code that changes it holds Lock().
struct Script {
  std::deque<Step> steps;
  std::vector<platui::MessageBoxCall> boxes;
  std::vector<platui::ShellCall> shell;
  std::vector<UINT> beeps;
  std::vector<std::string> failures;
  // Cleared when a common dialog opens, then set by the structure checks or by AnswerFileName.
  // Reading it does not clear it.
  DWORD commDlgError = 0;
  std::map<std::u16string, std::u16string> associations;  // upper-case extension with its dot
};
// Created on first use and never deleted, so it can be used from static initializers and during
// exit, whatever the order.
Script &Sc() {
  static Script *s = new Script;
  return *s;
}
// Whether the process has a script: a step was given or the state was reset,
// as the tests do; a program run on its own has none.
std::atomic<bool> g_scripted{false};

// Drops steps, records, failures, associations and the dialog error together. It also marks the
// process as scripted, which silences ReportUnanswered from then on.
void ResetScript() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Sc() = Script{};
  g_scripted = true;
}
plat::ResetHook g_reset(ResetScript);

// The next step when it is of the kind asked for; a step of another kind
// stays for the dialog it was meant for.
bool Take(Kind kind, Step &out) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto &s = Sc();
  if (s.steps.empty()) return false;
  if (s.steps.front().kind != kind) {
    // The caller adds a failure of its own, so one mismatch gives two entries. If a message box
    // opens while a color step is next, this line names both kinds and MessageBoxExW then reports
    // a box with no step to answer it.
    s.failures.push_back(std::string("a ") + KindName(kind) + " opened while the script's next step answers a " +
                         KindName(s.steps.front().kind));
    return false;
  }
  // The step leaves the queue before its callback runs, so a callback that opens another dialog
  // gets the following step.
  out = std::move(s.steps.front());
  s.steps.pop_front();
  return true;
}

// The next step only when it is of the kind asked for (optional steps).
bool TakeIf(Kind kind, Step &out) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto &s = Sc();
  // Unlike Take, a missing or different step is no failure here.
  if (s.steps.empty() || s.steps.front().kind != kind) return false;
  out = std::move(s.steps.front());
  s.steps.pop_front();
  return true;
}

// Steps of all kinds share one queue, so they must be given in the order in which the program will
// open its dialogs.
void Push(Step st) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  g_scripted = true;
  Sc().steps.push_back(std::move(st));
}

const char *ButtonName(INT id) {
  switch (id) {
  case IDOK: return "OK";
  case IDCANCEL: return "Cancel";
  case IDABORT: return "Abort";
  case IDRETRY: return "Retry";
  case IDIGNORE: return "Ignore";
  case IDYES: return "Yes";
  case IDNO: return "No";
  case IDTRYAGAIN: return "Try Again";
  case IDCONTINUE: return "Continue";
  }
  return "?";
}

// Buttons in the order the default-button index counts them. MB_OK and unknown types fall to the
// last case, so the list is never empty and size() - 1 in MessageBoxExW cannot wrap.
std::vector<INT> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
  case MB_OKCANCEL: return {IDOK, IDCANCEL};
  case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
  case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
  case MB_YESNO: return {IDYES, IDNO};
  case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
  case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
  default: return {IDOK};
  }
}

// A user cannot act on a hidden or disabled window, so driver functions test this before they send
// anything.
bool Usable(HWND h) { return IsWindow(h) && IsWindowVisible(h) && IsWindowEnabled(h); }

// Client coordinates start at 0,0, so half of right and bottom is the middle: a client area of 81
// by 21 gives 40,10.
POINT Center(HWND h) {
  RECT r{};
  GetClientRect(h, &r);
  return POINT{r.right / 2, r.bottom / 2};
}

// The window a mouse over h talks to: statics without SS_NOTIFY let the
// mouse through to their parent.
HWND HitWindow(HWND h) {
  // The test is sent with the point 0,0, so the window must not make its answer depend on the
  // position. Only one step to the parent is taken, and a window without a parent keeps the
  // message.
  if (SendMessageW(h, WM_NCHITTEST, 0, 0) == HTTRANSPARENT) {
    HWND p = GetParent(h);
    if (p) return p;
  }
  return h;
}

bool IsWebAddress(const std::u16string &f) {
  if (StartsWithText(f, u"mailto:")) return true;
  size_t colon = f.find(u"://");
  if (colon == std::u16string::npos || colon < 2) return false;
  return std::all_of(f.begin(), f.begin() + colon, [](char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+' ||
           c == u'-' || c == u'.';
  });
}

// A relative file name taken in the folder given (else the current folder).
std::u16string InDirectory(const std::u16string &f, LPCWSTR dir) {
  // A drive letter with a colon, or a leading slash of either kind, counts as absolute, and the
  // name is then returned unchanged.
  bool absolute = (f.size() > 1 && f[1] == u':') || (!f.empty() && (f[0] == u'\\' || f[0] == u'/'));
  if (absolute || !dir || !*dir) return f;
  std::u16string d = dir;
  if (d.back() != u'\\') d += u'\\';
  return d + f;
}

std::u16string Extension(const std::u16string &path) {
  size_t dot = path.find_last_of(u"."), slash = path.find_last_of(u"\\/");
  // A dot in a folder name is no extension: in "C:\v1.2\readme" the last dot is at 5 and the last
  // slash at 7, so the result is empty.
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return u"";
  std::u16string e = path.substr(dot);
  // Only a to z are folded, exactly as SetAssociation folds its keys. The two must stay alike or
  // lookups will miss.
  for (auto &c : e)
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
  return e;
}

bool IsProgram(const std::u16string &path) {
  std::u16string e = Extension(path);
  return e == u".EXE" || e == u".COM" || e == u".BAT";
}

// An empty result means no association. SetAssociation erases the entry when given an empty
// program, so an empty value is never stored.
std::u16string Association(const std::u16string &path) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto &a = Sc().associations;
  auto it = a.find(Extension(path));
  return it == a.end() ? std::u16string() : it->second;
}

} // namespace

void Fail(const std::string &what) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Sc().failures.push_back(what);
}

void ReportUnanswered(const char *what, std::u16string_view title, std::u16string_view text, INT answer) {
  // In a scripted process the failure list already tells the test, so nothing is printed.
  if (g_scripted) return;
  std::string out = std::string(what) + " \"" + ToUtf8(title) + "\" answered " + ButtonName(answer) + " (no user interface)";
  std::string body = ToUtf8(text);
  size_t from = 0;
  // Prints each line of the text indented under the heading, without its carriage return. "a\r\nb"
  // gives "a" and "b", and a newline at the very end adds no empty line.
  while (from < body.size()) {
    size_t end = body.find('\n', from);
    std::string line = body.substr(from, end == std::string::npos ? std::string::npos : end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out += "\n  " + line;
    from = end == std::string::npos ? body.size() : end + 1;
  }
  std::fprintf(stderr, "%s\n", out.c_str());
  std::fflush(stderr);
}

// False means that no dialog step was next and nothing was run. A step with an empty callback is
// still used up and gives true.
bool RunDialogStep(HWND dlg, const char *what) {
  (void)what;
  Step st;
  if (!Take(Kind::Dialog, st)) return false;
  if (st.dialog) st.dialog(dlg);
  return true;
}

} // namespace plat::user

using namespace plat::user;
using plat::ToUtf8;

namespace platui {

void OnDialog(std::function<void(HWND)> fn) {
  Step s;
  s.kind = Kind::Dialog;
  s.dialog = std::move(fn);
  Push(std::move(s));
}
// The check runs after the box has been recorded and just before the answer is returned to the
// program.
void OnMessageBox(INT answer, std::function<void(const MessageBoxCall &)> check) {
  Step s;
  s.kind = Kind::MessageBox;
  s.answer = answer;
  s.check = std::move(check);
  Push(std::move(s));
}
void OnChooseColor(std::function<BOOL(CHOOSECOLORW *)> fn) {
  Step s;
  s.kind = Kind::Color;
  s.color = std::move(fn);
  Push(std::move(s));
}
void OnChooseFont(std::function<BOOL(CHOOSEFONTW *)> fn) {
  Step s;
  s.kind = Kind::Font;
  s.font = std::move(fn);
  Push(std::move(s));
}
void OnOpenFileName(std::function<BOOL(OPENFILENAMEW *)> fn) {
  Step s;
  s.kind = Kind::Open;
  s.file = std::move(fn);
  Push(std::move(s));
}
void OnSaveFileName(std::function<BOOL(OPENFILENAMEW *)> fn) {
  Step s;
  s.kind = Kind::Save;
  s.file = std::move(fn);
  Push(std::move(s));
}
// Menu steps are counted separately from this queue, so both counts are needed to tell whether a
// script was used up.
size_t PendingSteps() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return Sc().steps.size() + PendingMenuSteps();
}
// This and the next two return the live record, not a copy. It grows as the program runs, which
// can move its elements, and a reset empties it.
const std::vector<MessageBoxCall> &MessageBoxes() { return Sc().boxes; }
const std::vector<ShellCall> &ShellCalls() { return Sc().shell; }
const std::vector<UINT> &Beeps() { return Sc().beeps; }
// The swap empties the list, so each failure is handed out once.
std::vector<std::string> TakeFailures() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  std::vector<std::string> f;
  f.swap(Sc().failures);
  return f;
}
void FailWindowClass(std::u16string_view className, bool fail) { SetClassFailing(className, fail); }

void Reset() {
  // Windows go first, because their destroy handlers may still add records or failures;
  // ResetScript then clears those too.
  for (HWND h : TopLevels()) DestroyWindow(h);
  ResetScript();
  for (INT vk = 0; vk < 256; ++vk) SetKeyHeld(vk, false);
}

// For use inside a file dialog callback: fills the structure as the real dialog would and gives
// the value the callback should return.
BOOL AnswerFileName(OPENFILENAMEW *ofn, std::u16string_view path) {
  if (!ofn || !ofn->lpstrFile) return FALSE;
  // nMaxFile counts the terminator, so a path of 10 characters needs 11. With nMaxFile at 10 the
  // call fails and the first WORD of the buffer receives 11, the size needed, capped at 0xFFFF.
  if (path.size() + 1 > ofn->nMaxFile) {
    if (ofn->nMaxFile >= 2) *(WORD *)ofn->lpstrFile = WORD(std::min<size_t>(path.size() + 1, 0xFFFF));
    std::lock_guard<std::recursive_mutex> g(Lock());
    // CommonDialog clears the error before it runs the step, so this value is still there when the
    // program asks for it.
    Sc().commDlgError = FNERR_BUFFERTOOSMALL;
    return FALSE;
  }
  std::copy(path.begin(), path.end(), ofn->lpstrFile);
  ofn->lpstrFile[path.size()] = 0;
  size_t slash = path.find_last_of(u"\\/");
  size_t name = slash == std::u16string_view::npos ? 0 : slash + 1;
  size_t dot = path.find_last_of(u'.');
  // Both offsets count characters from the start of the path. "C:\a\b.txt" has its last slash at 4
  // and its dot at 6, giving 5 for the name and 7 for the extension. Without an extension, the
  // second offset points at the terminator.
  ofn->nFileOffset = WORD(name);
  ofn->nFileExtension = WORD(dot == std::u16string_view::npos || dot < name ? path.size() : dot + 1);
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle) {
    std::u16string_view title = path.substr(name);
    // A title that does not fit is cut to leave room for the terminator; this is not an error.
    size_t n = std::min<size_t>(title.size(), ofn->nMaxFileTitle - 1);
    std::copy(title.begin(), title.begin() + long(n), ofn->lpstrFileTitle);
    ofn->lpstrFileTitle[n] = 0;
  }
  return TRUE;
}

// The dialog is modeless, so the test gets its handle back at once and can drive it directly.
HWND OpenDialog(HINSTANCE module, LPCWSTR name, DLGPROC proc, LPARAM param, HWND owner) {
  HWND h = CreateDialogParamW(module, name, owner, proc, param);
  if (!h) {
    Fail("OpenDialog: the dialog could not be created");
    return nullptr;
  }
  // A template without WS_VISIBLE leaves the dialog hidden, and Usable would then refuse to act on
  // its controls.
  if (!IsWindowVisible(h)) ShowWindow(h, SW_SHOW);
  return h;
}

HWND OpenSheet(const std::vector<HPROPSHEETPAGE> &pages, LPCWSTR caption, HWND owner, DWORD flags) {
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof h;
  // PSH_MODELESS makes PropertySheetW return the sheet's window instead of running a loop until it
  // closes. The caller's flags must not include PSH_PROPSHEETPAGE, since the pages are passed as
  // handles.
  h.dwFlags = flags | PSH_MODELESS;
  h.hwndParent = owner;
  h.pszCaption = caption;
  h.nPages = UINT(pages.size());
  h.phpage = const_cast<HPROPSHEETPAGE *>(pages.data());
  HWND sheet = (HWND)PropertySheetW(&h);
  if (!sheet || sheet == (HWND)(INT_PTR)-1) {
    Fail("OpenSheet: the property sheet could not be created");
    return nullptr;
  }
  return sheet;
}

// A missing control is recorded as a failure and gives null, which Click then refuses, so ClickId
// needs no test of its own.
HWND Item(HWND dialog, INT id) {
  HWND h = GetDlgItem(dialog, id);
  if (!h) Fail("no control " + std::to_string(id) + " in " + Describe(dialog));
  return h;
}

std::u16string Text(HWND h) { return TextOf(h); }

bool Click(HWND h) {
  if (!Usable(h)) return false;
  POINT c = Center(h);
  SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, c.y));
  // The button-down handler may have destroyed the window, so it is tested again before the
  // release is sent.
  if (IsWindow(h)) SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(c.x, c.y));
  return true;
}

bool ClickId(HWND dlg, INT id) { return Click(Item(dlg, id)); }

// When the dialog has no such control, the command is sent with no control handle, as for Escape
// in a dialog without a Cancel button. A control that exists but is hidden or disabled gives
// false, and no command is sent.
bool Press(HWND dlg, INT id) {
  HWND b = GetDlgItem(dlg, id);
  if (b) return Click(b);
  if (!IsWindow(dlg)) return false;
  SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
  return true;
}

bool Focus(HWND h) {
  if (!Usable(h)) return false;
  SetFocus(h);
  return true;
}

bool Type(HWND h, std::u16string_view text) {
  if (!Usable(h)) return false;
  // Focus is set only when it is elsewhere, so typing in steps does not cause extra focus changes.
  if (GetFocus() != h) SetFocus(h);
  for (char16_t ch : text) {
    // A character may close the window; false then means that the rest of the text was not
    // delivered. Each UTF-16 unit is one message, so a surrogate pair arrives as two.
    if (!IsWindow(h)) return false;
    SendMessageW(h, WM_CHAR, ch, 1);
  }
  return true;
}

// Sent straight to the window, past the message loop, so no dialog navigation takes place and no
// WM_CHAR is translated. Keystroke goes through the loop.
bool Key(HWND h, UINT vk) {
  if (!Usable(h)) return false;
  SendMessageW(h, WM_KEYDOWN, vk, 1);
  // The top two bits say that the key was down and is now released; the low word is a repeat count
  // of 1.
  if (IsWindow(h)) SendMessageW(h, WM_KEYUP, vk, 0xC0000001);
  return true;
}

bool Select(HWND h, INT index) {
  if (!Usable(h)) return false;
  return UserSelect(h, index, false);
}

bool DoubleClick(HWND h, INT index) {
  if (!Usable(h)) return false;
  return UserSelect(h, index, true);
}

bool MoveTrackbar(HWND h, INT pos) { return Usable(h) && TrackbarUserMove(h, pos); }
bool Spin(HWND h, bool up) { return Usable(h) && UpDownUserClick(h, up); }
bool Scroll(HWND h, INT code) { return Usable(h) && ScrollBarUserScroll(h, code); }
bool ClickItem(HWND h, INT item, bool dbl, bool control) { return Usable(h) && ListViewUserClick(h, item, dbl, control); }
bool SetDateTime(HWND h, const SYSTEMTIME &st) { return Usable(h) && DateTimeUserSet(h, st); }

bool SelectTab(HWND h, INT index) {
  if (!IsWindow(h)) return false;
  // h may be a property sheet or the tab control itself: without a child of this ID, h is used.
  HWND tab = GetDlgItem(h, IDC_PS_TABCONTROL);
  if (!tab) tab = h;
  return Usable(tab) && TabUserSelect(tab, index);
}

namespace {

// Runs the thread's posted messages as a modal dialog's loop does: the
// message filter first, then the dialog manager of the target's dialog.
void RunLoopMessages() {
  MSG m;
  auto next = [&] {
    // The two ranges cover everything but WM_PAINT, so a pending repaint stays queued and cannot
    // keep this loop going. Messages numbered below WM_PAINT are taken before those above it.
    return PeekMessageW(&m, nullptr, 0, WM_PAINT - 1, PM_REMOVE) ||
           PeekMessageW(&m, nullptr, WM_PAINT + 1, 0xFFFFFFFF, PM_REMOVE);
  };
  while (next()) {
    if (m.message == WM_QUIT) {
      // The quit message has been removed from the queue, so it is posted again for the program's
      // own loop. Returning at once keeps this loop from taking it a second time.
      PostQuitMessage(INT(m.wParam));
      return;
    }
    if (CallMsgFilterW(&m, MSGF_DIALOGBOX)) continue;
    HWND root = m.hwnd ? GetAncestor(m.hwnd, GA_ROOT) : nullptr;
    WndPtr r = Peek(root);
    if (r && r->dialog) {
      // This call also dispatches what it handles, so the message must not be dispatched again.
      IsDialogMessageW(root, &m);
    } else {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
}

// Where mouse input at a client point of h goes: the capture window when
// there is one, with the point in its client coordinates.
HWND MouseTarget(HWND h, POINT &pt) {
  HWND cap = GetCapture();
  if (cap && cap != h && IsWindow(cap)) {
    MapWindowPoints(h, cap, &pt, 1);
    return cap;
  }
  return h;
}

bool PostMouse(HWND h, UINT msg, WPARAM wp, POINT pt) {
  if (!IsWindow(h) || !IsWindowVisible(h)) return false;
  POINT screen = pt;
  ClientToScreen(h, &screen);
  // The cursor is moved before the point is mapped to the capture window, so a handler that calls
  // GetCursorPos sees the same place as the message.
  SetCursorPos(screen.x, screen.y);
  HWND target = MouseTarget(h, pt);
  // As with a real mouse, the window is asked for its cursor before a move, but not while the
  // mouse is captured.
  if (msg == WM_MOUSEMOVE && !GetCapture())
    SendMessageW(target, WM_SETCURSOR, (WPARAM)target, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  // Only a press is refused by a disabled target; moves and releases still go through. The cursor
  // has moved by then in either case.
  if (msg == WM_LBUTTONDOWN && !IsWindowEnabled(target)) return false;
  PostMessageW(target, msg, wp, MAKELPARAM(pt.x, pt.y));
  RunLoopMessages();
  return true;
}

} // namespace

bool Keystroke(HWND h, UINT vk) {
  if (!Usable(h)) return false;
  if (GetFocus() != h) SetFocus(h);
  PostMessageW(h, WM_KEYDOWN, vk, 1);
  RunLoopMessages();
  // The key may have closed the window, as Escape or Enter can, and then there is nothing left to
  // receive the release.
  if (IsWindow(h)) {
    PostMessageW(h, WM_KEYUP, vk, 0xC0000001);
    RunLoopMessages();
  }
  return true;
}

bool MouseDown(HWND h, POINT pt) { return PostMouse(h, WM_LBUTTONDOWN, MK_LBUTTON, pt); }
bool MouseUp(HWND h, POINT pt) { return PostMouse(h, WM_LBUTTONUP, 0, pt); }
bool MouseMove(HWND h, POINT pt) { return PostMouse(h, WM_MOUSEMOVE, 0, pt); }

bool Wheel(HWND h, INT turns) {
  if (!IsWindow(h) || !IsWindowVisible(h)) return false;
  POINT c = Center(h);
  ClientToScreen(h, &c);
  // One message is sent for each turn, with the point in screen coordinates. For -3, three
  // messages each carry -120, stored as the WORD 0xFF88 that the receiver reads back as signed.
  for (INT i = 0; i < (turns < 0 ? -turns : turns) && IsWindow(h); ++i) {
    PostMessageW(h, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(SHORT(turns < 0 ? -WHEEL_DELTA : WHEEL_DELTA))),
                 MAKELPARAM(c.x, c.y));
    RunLoopMessages();
  }
  return true;
}

void OnPrintUI(std::function<void(HWND, const std::u16string &)> fn) {
  Step s;
  s.kind = Kind::PrintUI;
  s.printUI = std::move(fn);
  Push(std::move(s));
}

void SetAssociation(std::u16string_view extension, std::u16string_view program) {
  std::u16string e(extension);
  for (auto &c : e)
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
  // The key gets its dot here if it has none, so "txt" and ".txt" both end up as ".TXT".
  if (!e.empty() && e[0] != u'.') e.insert(e.begin(), u'.');
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (program.empty()) Sc().associations.erase(e);
  else Sc().associations[e] = std::u16string(program);
}

// Only asks for the cursor shape; the cursor position does not change and no WM_MOUSEMOVE is sent.
bool MouseOver(HWND h) {
  if (!IsWindow(h) || !IsWindowVisible(h)) return false;
  HWND target = HitWindow(h);
  SendMessageW(target, WM_SETCURSOR, (WPARAM)target, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  return true;
}

bool Help(HWND h) {
  if (!IsWindow(h)) return false;
  HELPINFO hi{};
  hi.cbSize = sizeof hi;
  hi.iContextType = HELPINFO_WINDOW;
  hi.iCtrlId = GetDlgCtrlID(h);
  hi.hItemHandle = h;
  GetCursorPos(&hi.MousePos);
  SendMessageW(h, WM_HELP, 0, (LPARAM)&hi);
  return true;
}

bool ContextMenu(HWND h) {
  if (!IsWindow(h) || !IsWindowVisible(h)) return false;
  HWND target = HitWindow(h);
  // The point is the middle of h in screen coordinates, even when the message goes to its parent.
  POINT c = Center(h);
  ClientToScreen(h, &c);
  SendMessageW(target, WM_CONTEXTMENU, (WPARAM)target, MAKELPARAM(c.x, c.y));
  return true;
}

void Pump(ULONGLONG ms) {
  if (ms) {
    // With a virtual clock the time passes without waiting. With 0 the clock is left alone and
    // only waiting messages are run.
    if (plat::ClockIsVirtual()) plat::ClockAdvanceMs(ms);
    else Sleep(DWORD(ms));
  }
  while (PumpOnce(false)) {
  }
}

bool SavePng(HWND h, const std::string &path) {
  if (!IsWindow(h)) return false;
  // Repaints first, so that changes not yet drawn are in the picture. The window DC takes in the
  // frame as well as the client area.
  RedrawAll(h);
  HDC dc = GetWindowDC(h);
  if (!dc) return false;
  BOOL ok = PlatSaveSnapshotPng(dc, path.c_str());
  ReleaseDC(h, dc);
  return ok;
}

} // namespace platui

extern "C" {

INT WINAPI MessageBoxExW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, WORD) {
  platui::MessageBoxCall call{owner, text ? std::u16string(text) : std::u16string(),
                              caption ? std::u16string(caption) : std::u16string(), type, 0};
  std::vector<INT> buttons = ButtonsOf(type);
  // Bits 8 and 9 hold the index of the default button. MB_YESNO with MB_DEFBUTTON2 is 0x104, which
  // gives 1 and so IDNO. An index past the last button is cut to the last one.
  size_t def = std::min<size_t>((type >> 8) & 3, buttons.size() - 1);
  Step st;
  if (Take(Kind::MessageBox, st)) {
    call.answer = st.answer;
    // A wrong answer is recorded as a failure but still returned to the program.
    if (std::find(buttons.begin(), buttons.end(), st.answer) == buttons.end())
      Fail("message box \"" + ToUtf8(call.text) + "\" answered " + std::to_string(st.answer) + ", a button it does not have");
  } else {
    Fail("message box \"" + ToUtf8(call.text) + "\" opened with no script step to answer it");
    call.answer = buttons[def];
    // "Error" stands in for an empty caption in the printed report only; the recorded call keeps
    // the caption as given.
    ReportUnanswered("message box", call.caption.empty() ? u"Error" : call.caption, call.text, call.answer);
  }
  {
    // The lock is held only while recording, not while the check runs, so the check may open boxes
    // or use the script itself.
    std::lock_guard<std::recursive_mutex> g(Lock());
    Sc().boxes.push_back(call);
  }
  if (st.check) st.check(call);
  return call.answer;
}

INT WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  return MessageBoxExW(owner, text, caption, type, 0);
}

INT WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  plat::WideArg t(text), c(caption);
  return MessageBoxExW(owner, t.get(), c.get(), type, 0);
}

BOOL WINAPI MessageBeep(UINT type) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Sc().beeps.push_back(type);
  return TRUE;
}

DWORD WINAPI CommDlgExtendedError(void) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return Sc().commDlgError;
}

// Shared path of the common dialogs: clear the last error, check the structure size, take the step
// and run it. An unanswered dialog returns FALSE with the error at 0, which a program reads as
// Cancel.
static BOOL CommonDialog(Kind kind, DWORD size, DWORD expected, DWORD minimum, const std::function<BOOL(Step &)> &run) {
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    Sc().commDlgError = 0;
  }
  // Any size from the minimum up is accepted. For the file dialogs the minimum ends before
  // pvReserved, so the shorter, older form of the structure passes.
  if (size != expected && size < minimum) {
    std::lock_guard<std::recursive_mutex> g(Lock());
    Sc().commDlgError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  Step st;
  if (!Take(kind, st)) {
    Fail(std::string(KindName(kind)) + " opened with no script step to answer it");
    ReportUnanswered(KindName(kind), u"", u"", IDCANCEL);
    return FALSE;
  }
  return run(st);
}

BOOL WINAPI ChooseColorW(LPCHOOSECOLORW cc) {
  if (!cc) return FALSE;
  return CommonDialog(Kind::Color, cc->lStructSize, sizeof(CHOOSECOLORW), sizeof(CHOOSECOLORW),
                      [&](Step &s) { return s.color ? s.color(cc) : FALSE; });
}

BOOL WINAPI ChooseFontW(LPCHOOSEFONTW cf) {
  if (!cf) return FALSE;
  // Tested before the script is touched, so the font step stays queued. With a wrong size the call
  // goes on to CommonDialog, which reports the size instead.
  if (cf->lStructSize == sizeof(CHOOSEFONTW) && !cf->lpLogFont) {
    std::lock_guard<std::recursive_mutex> g(Lock());
    Sc().commDlgError = CDERR_INITIALIZATION;
    return FALSE;
  }
  return CommonDialog(Kind::Font, cf->lStructSize, sizeof(CHOOSEFONTW), sizeof(CHOOSEFONTW),
                      [&](Step &s) { return s.font ? s.font(cf) : FALSE; });
}

BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW ofn) {
  if (!ofn) return FALSE;
  return CommonDialog(Kind::Open, ofn->lStructSize, sizeof(OPENFILENAMEW), offsetof(OPENFILENAMEW, pvReserved),
                      [&](Step &s) { return s.file ? s.file(ofn) : FALSE; });
}

BOOL WINAPI GetSaveFileNameW(LPOPENFILENAMEW ofn) {
  if (!ofn) return FALSE;
  return CommonDialog(Kind::Save, ofn->lStructSize, sizeof(OPENFILENAMEW), offsetof(OPENFILENAMEW, pvReserved),
                      [&](Step &s) { return s.file ? s.file(ofn) : FALSE; });
}

HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR op, LPCWSTR file, LPCWSTR params, LPCWSTR dir, INT show) {
  platui::ShellCall c{"ShellExecuteW", hwnd, file ? file : u"", op ? op : u"", params ? params : u"", 0, 0, show,
                      dir ? dir : u""};
  {
    // Recorded before any test, so calls that fail are in the list too.
    std::lock_guard<std::recursive_mutex> g(Lock());
    Sc().shell.push_back(c);
  }
  if (!file || !*file) return (HINSTANCE)(ULONG_PTR)SE_ERR_FNF;
  std::u16string f = file;
  // Nothing is opened for a web address; the record is all that remains. Values above 32 mean
  // success to callers of this function, and the error codes lie below that.
  if (IsWebAddress(f)) return (HINSTANCE)(ULONG_PTR)42;
  std::u16string path = InDirectory(f, dir);
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return (HINSTANCE)(ULONG_PTR)SE_ERR_FNF;
  bool open = !op || SameText(op, u"open");
  // A program with another verb, such as "print", is not started and goes on to the association
  // test like a document.
  if (IsProgram(path) && open) {
    // Programs are really started, through the kernel's processes.
    std::u16string cmd = u"\"" + path + u"\"";
    // The path is quoted above so that one with spaces stays a single argument. The command line
    // is a local string because CreateProcessW may write to its buffer.
    if (params && *params) cmd += u" " + std::u16string(params);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(path.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, dir, &si, &pi))
      return (HINSTANCE)(ULONG_PTR)SE_ERR_FNF;
    // Closing the handles does not end the process; it runs on by itself.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return (HINSTANCE)(ULONG_PTR)42;
  }
  // A document opens in the program associated with its extension.
  if (Association(path).empty()) return (HINSTANCE)(ULONG_PTR)SE_ERR_NOASSOC;
  // The associated program is not started; only its existence is tested.
  return (HINSTANCE)(ULONG_PTR)42;
}

HINSTANCE WINAPI FindExecutableW(LPCWSTR file, LPCWSTR dir, LPWSTR result) {
  if (!file || !result) return (HINSTANCE)(ULONG_PTR)SE_ERR_FNF;
  // Emptied first, so the error returns that follow leave an empty string behind.
  result[0] = 0;
  std::u16string path = InDirectory(file, dir);
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return (HINSTANCE)(ULONG_PTR)SE_ERR_FNF;
  std::u16string exe = IsProgram(path) ? path : Association(path);
  if (exe.empty()) return (HINSTANCE)(ULONG_PTR)SE_ERR_NOASSOC;
  // The caller's buffer must hold MAX_PATH characters: a longer name is cut to 259 and the
  // terminator takes the last place.
  if (exe.size() >= MAX_PATH) exe.resize(MAX_PATH - 1);
  std::copy(exe.begin(), exe.end(), result);
  result[exe.size()] = 0;
  return (HINSTANCE)(ULONG_PTR)42;
}

void WINAPI PrintUIEntryW(HWND hwnd, HINSTANCE, LPCWSTR cmdLine, INT show) {
  platui::ShellCall c{"PrintUIEntryW", hwnd, u"", u"", cmdLine ? cmdLine : u"", 0, 0, show, u""};
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    Sc().shell.push_back(c);
  }
  Step st;
  // The step is optional, so a call without one is only recorded.
  if (TakeIf(Kind::PrintUI, st) && st.printUI) st.printUI(hwnd, c.parameters);
}

HWND WINAPI HtmlHelpW(HWND caller, LPCWSTR file, UINT cmd, DWORD_PTR data) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Sc().shell.push_back(platui::ShellCall{"HtmlHelpW", caller, file ? file : u"", u"", u"", cmd, data, 0, u""});
  // No help window is made, so there is no handle to return.
  return nullptr;
}

BOOL WINAPI WinHelpW(HWND h, LPCWSTR file, UINT cmd, ULONG_PTR data) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Sc().shell.push_back(platui::ShellCall{"WinHelpW", h, file ? file : u"", u"", u"", cmd, data, 0, u""});
  return TRUE;
}

// Keeps the handle in the window's own record and returns the previous one, so that the caller can
// put it back later.
HIMC WINAPI ImmAssociateContext(HWND h, HIMC imc) {
  WndPtr w = Peek(h);
  if (!w) return nullptr;
  HIMC old = w->imc;
  w->imc = imc;
  return old;
}
HIMC WINAPI ImmGetContext(HWND h) {
  WndPtr w = Peek(h);
  return w ? w->imc : nullptr;
}
// ImmGetContext takes no reference and no lock on the context, so there is nothing to undo here.
BOOL WINAPI ImmReleaseContext(HWND, HIMC) { return TRUE; }

} // extern "C"
