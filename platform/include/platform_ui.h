// Test driver of the headless user interface (C++ only; deliverables never
// call it). Tests open dialogs and sheets, act on controls as a user would
// (each action sends the messages the user's input would), and answer modal
// dialogs, message boxes and common dialogs from a script.
//
// Modal dialogs never wait: DialogBox*, PropertySheetW (modal), MessageBoxW
// and the common dialogs take the next step of the script. A dialog step
// runs with the dialog's window and must end it (press OK, Cancel, ...); a
// modal dialog with no matching step, or a step that leaves its dialog open,
// is recorded as a failure and the dialog ends with IDCANCEL. The test
// fixture reports failures and steps left unused at the end of each test.
#pragma once
#include "winapi.h"
#include <functional>
#include <string>
#include <vector>

namespace platui {

// ---- script ----------------------------------------------------------------
// The next modal dialog or property sheet runs fn with its window.
void OnDialog(std::function<void(HWND dialog)> fn);
// The next message box answers `answer`; check, when given, sees the call.
struct MessageBoxCall {
  HWND owner;
  std::u16string text;
  std::u16string caption;  // as passed (empty for NULL)
  UINT type;
  INT answer;
};
void OnMessageBox(INT answer, std::function<void(const MessageBoxCall &)> check = nullptr);
// The next ChooseColorW / ChooseFontW / GetOpenFileNameW / GetSaveFileNameW:
// fn edits the caller's record as the user would and returns TRUE (OK) or
// FALSE (Cancel).
void OnChooseColor(std::function<BOOL(CHOOSECOLORW *)> fn);
void OnChooseFont(std::function<BOOL(CHOOSEFONTW *)> fn);
void OnOpenFileName(std::function<BOOL(OPENFILENAMEW *)> fn);
void OnSaveFileName(std::function<BOOL(OPENFILENAMEW *)> fn);
// The next pop-up menu (TrackPopupMenu): fn sees the menu and answers the
// command chosen, or 0 to dismiss it. A menu with no step is a failure.
void OnPopupMenu(std::function<UINT(HMENU menu)> fn);
// The next PrintUIEntryW runs fn with its window and command text; without
// such a step the call is only recorded.
void OnPrintUI(std::function<void(HWND window, const std::u16string &command)> fn);
// The program the shell associates with a file extension (".pdf"); an
// empty program removes the association. Cleared by Reset.
void SetAssociation(std::u16string_view extension, std::u16string_view program);
size_t PendingSteps();
// For file-dialog steps: puts a path into the caller's buffer as the dialog
// would (offsets, title); FALSE with FNERR_BUFFERTOOSMALL when it does not fit.
BOOL AnswerFileName(OPENFILENAMEW *ofn, std::u16string_view path);

// What happened: every message box, every help or shell call, beeps.
const std::vector<MessageBoxCall> &MessageBoxes();
struct ShellCall {
  std::string api;  // "ShellExecuteW", "HtmlHelpW", "WinHelpW", "PrintUIEntryW"
  HWND window;
  std::u16string file;       // file, help file
  std::u16string operation;  // verb (ShellExecuteW)
  std::u16string parameters;  // parameters (ShellExecuteW), command text (PrintUIEntryW)
  UINT command;              // help command
  ULONG_PTR data;            // help data (context id)
  INT show;
  std::u16string directory;  // working folder (ShellExecuteW)
};
const std::vector<ShellCall> &ShellCalls();
// MessageBeep calls with their sound types.
const std::vector<UINT> &Beeps();
// Failures recorded since the last call (unanswered modals, script steps of
// the wrong kind, leftover steps are not included); clears them.
std::vector<std::string> TakeFailures();
// While set, CreateWindowExW of windows of the class (by name, any case)
// fails with ERROR_CANNOT_FIND_WND_CLASS, as where the class is not
// registered. PlatResetState clears it.
void FailWindowClass(std::u16string_view className, bool fail);
// Clears the script, the records and the failures; destroys every window.
void Reset();

// ---- driving ---------------------------------------------------------------
// A modeless dialog from a template in a module's resources (visible).
HWND OpenDialog(HINSTANCE module, LPCWSTR templateName, DLGPROC proc, LPARAM param, HWND owner = nullptr);
// A modeless property sheet over the pages given; the driver's OK/Cancel
// close it as PropertySheetW would (the window then reports no current page).
HWND OpenSheet(const std::vector<HPROPSHEETPAGE> &pages, LPCWSTR caption, HWND owner = nullptr, DWORD flags = 0);
HWND Item(HWND dialog, INT id);  // GetDlgItem, failure recorded when missing
std::u16string Text(HWND window);
// Actions. Each returns FALSE (doing nothing) when the window is missing,
// hidden or disabled, as a user could not act on it.
bool Click(HWND control);                    // button, static with SS_NOTIFY
bool ClickId(HWND dialog, INT id);
bool Press(HWND dialog, INT id);             // a command button (IDOK, IDCANCEL...) or the command itself
bool Focus(HWND control);                    // as the user tabbing or clicking into it
bool Type(HWND edit, std::u16string_view text);  // character by character as WM_CHAR
bool Key(HWND control, UINT virtualKey);     // WM_KEYDOWN then WM_KEYUP
// A key as a modal dialog's message loop delivers it: WM_KEYDOWN and WM_KEYUP
// posted to the control each go to the thread's message filter
// (MSGF_DIALOGBOX), then, unless the filter took them, to the dialog
// manager (Enter, Esc, Tab) of the control's dialog, then to the control.
bool Keystroke(HWND control, UINT virtualKey);
// The mouse at a client point of a window, delivered as a loop does
// (message filter first): button press, release, move, wheel turns
// (WHEEL_DELTA each, positive away from the user) over the window.
bool MouseDown(HWND window, POINT client);
bool MouseUp(HWND window, POINT client);
bool MouseMove(HWND window, POINT client);
bool Wheel(HWND window, INT turns);
bool Select(HWND comboOrList, INT index);    // as a user picking the item
bool DoubleClick(HWND listBox, INT index);
bool MoveTrackbar(HWND trackbar, INT position);
bool Spin(HWND upDown, bool up);             // one click on an arrow
bool Scroll(HWND scrollBar, INT code);       // SB_LINEUP, SB_PAGEDOWN...
bool ClickItem(HWND listView, INT item, bool doubleClick = false, bool control = false);
bool SetDateTime(HWND picker, const SYSTEMTIME &st);
bool SelectTab(HWND sheetOrTab, INT index);  // tab of a property sheet or a tab control
bool MouseOver(HWND control);                // WM_SETCURSOR as the mouse moves over it
bool Help(HWND control);                     // F1 on a control: WM_HELP to its dialog
bool ContextMenu(HWND control);              // right click: WM_CONTEXTMENU
// A left click at a client point with Ctrl and/or Shift held: GetKeyState
// reports the keys while the button goes down and up, and wParam carries
// MK_CONTROL and MK_SHIFT.
bool ClickAt(HWND window, POINT point, bool control = false, bool shift = false);
// Holds a key down (GetKeyState and GetAsyncKeyState report it down) until
// it is released here; Reset releases every key.
void HoldKey(INT virtualKey, bool held);
// Advances the virtual clock and delivers due timers and posted messages.
void Pump(ULONGLONG milliseconds = 0);
// Paints the window (frame, background, controls: parent before children)
// and writes it as a PNG file.
bool SavePng(HWND window, const std::string &hostPath);

// ---- item pages of the common property-sheet interface ------------------------
// The items a page built from option items lets a user act on (hidden and
// disabled items left out; hidden options left out of `options`), by index
// in its item array. The page's window lists its rows in a list box.
struct PageItem {
  INT index;
  std::u16string name;
  std::vector<std::u16string> options;
  LONG selection;
};
std::vector<PageItem> PageItems(HWND page);
// As a user would: pick option `option` of item `item` (an index into the
// page's item list), press a push-button item, move the focus to an item.
// FALSE, doing nothing, for an item or option the page does not show.
bool SelectItemOption(HWND page, INT item, LONG option);
bool PressItem(HWND page, INT item);
bool FocusItem(HWND page, INT item);

} // namespace platui
