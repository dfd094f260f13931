// Shared internals of the headless window manager: the window and class
// tables, dialog state, control helpers and the test script.
#pragma once
#include "internal.h"
#include "gdi_internal.h"
#include "platform_ui.h"
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat::user {

struct WndClass {
  std::u16string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  INT clsExtra = 0, wndExtra = 0;
  HINSTANCE inst = nullptr;
  HICON icon = nullptr, iconSm = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::u16string menu;
  std::vector<uint8_t> extra;
  bool system = false;
};
using ClassPtr = std::shared_ptr<WndClass>;

// Private state of a built-in control, owned by its window.
struct CtlState {
  virtual ~CtlState() = default;
};

struct DialogInfo {
  HFONT font = nullptr;
  bool ownsFont = false;
  SIZE baseUnits{8, 16};
  bool ended = false;
  INT_PTR result = 0;
  bool modal = false;
  INT defId = IDOK;
};

struct ScrollState {
  INT min = 0, max = 100, pos = 0;
  UINT page = 0;
};

struct Wnd {
  HWND handle = nullptr;
  ClassPtr cls;
  WNDPROC proc = nullptr;
  DWORD style = 0, exStyle = 0;
  LONG_PTR id = 0;
  std::u16string text;
  HWND parent = nullptr;  // children only
  HWND owner = nullptr;   // top-level only
  RECT rect{};            // window rectangle: parent's client coordinates (children) or screen
  std::vector<uint8_t> extra;
  LONG_PTR userData = 0;
  HINSTANCE inst = nullptr;
  std::vector<HWND> children;  // z-order, front first
  unsigned long thread = 0;
  bool destroying = false;
  bool needPaint = false, needErase = false, needFrame = false;
  RECT update{};
  HICON iconBig = nullptr, iconSmall = nullptr;
  HIMC imc = nullptr;
  ScrollState hscroll, vscroll;
  std::unique_ptr<DialogInfo> dialog;
  std::unique_ptr<CtlState> ctl;
  gdi::BitmapPtr surface;  // top-level windows: what they and their children show
};
using WndPtr = std::shared_ptr<Wnd>;

std::recursive_mutex &Lock();
WndPtr Get(HWND h);             // null and ERROR_INVALID_WINDOW_HANDLE when unknown
// Test control: CreateWindowExW fails for the class while set.
void SetClassFailing(std::u16string_view className, bool fail);
WndPtr Peek(HWND h);            // null, last error untouched
std::vector<HWND> TopLevels();  // z-order, front first

// Non-client insets (left, top, right, bottom) of a style.
RECT NcInsets(DWORD style, DWORD exStyle);
// Origin of a window's client area and of its window rectangle on the screen.
POINT ClientOrigin(const Wnd &w);
POINT WindowOrigin(const Wnd &w);
SIZE ClientSize(const Wnd &w);
HWND RootOf(HWND h);

// A built-in control's private state (made on first use), style and parent.
template <class T> T &StateOf(HWND h) {
  WndPtr w = Peek(h);
  static T dummy;
  if (!w) return dummy;
  if (!w->ctl) w->ctl = std::make_unique<T>();
  return static_cast<T &>(*w->ctl);
}
inline DWORD StyleOf(HWND h) {
  WndPtr w = Peek(h);
  return w ? w->style : 0;
}
inline HWND ParentOf(HWND h) {
  WndPtr w = Peek(h);
  return w && (w->style & WS_CHILD) ? w->parent : nullptr;
}

// Sends WM_COMMAND with a notification code to a control's parent.
void NotifyParent(HWND ctl, WORD code);
// Sends WM_NOTIFY from a control to its parent; nm starts with an NMHDR
// whose fields are filled here.
LRESULT SendNotify(HWND ctl, UINT code, NMHDR *nm);
// The control's font (WM_GETFONT), else the default GUI font.
HFONT FontOf(HWND h);
// Paint helpers shared by the controls.
void Draw3DRect(HDC hdc, RECT r, bool raised);
HBRUSH CtlColor(HWND ctl, HDC hdc, UINT msg);
void DrawTextIn(HDC hdc, const std::u16string &text, RECT r, UINT format);
std::u16string TextOf(HWND h);
void Invalidate(HWND h);
// Draws a window's frame, caption and scroll bars (DefWindowProc's WM_NCPAINT).
void PaintNonClient(HWND h);
// Repaints a window's whole top-level tree (frames, backgrounds, controls).
void RedrawAll(HWND h);

// Case-insensitive comparison of window texts and class names.
bool SameText(std::u16string_view a, std::u16string_view b);
bool StartsWithText(std::u16string_view s, std::u16string_view prefix);

// Built-in classes (registered on first use of the window manager).
void RegisterSystemClasses();
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ScrollBarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK TrackbarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK UpDownProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK DateTimeProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK TabProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ProgressProc(HWND, UINT, WPARAM, LPARAM);

// Modal loop of dialogs, sheets and message boxes: runs the next script
// step for the window, then pumps posted messages until the dialog ends.
INT_PTR RunModal(HWND dlg, HWND owner, const char *what);
// Pumps posted messages, paint and due timers of the calling thread without
// waiting; returns whether anything was done.
bool PumpOnce(bool paint = true);
void KillWindowTimers(HWND h);
// Registers a built-in class (global, no module).
void RegisterSystemClass(LPCWSTR name, WNDPROC proc, UINT style, INT wndExtra, HBRUSH bg, LPCWSTR cursor);
ATOM SystemClassAtom(LPCWSTR name);

// A dialog from a template of known size (property-sheet pages).
HWND CreateDialogFromTemplate(HINSTANCE inst, const void *data, size_t size, HWND owner, DLGPROC proc, LPARAM param);
// Size (dialog units), caption and layout (DLGTEMPLATEEX or not) of a template.
bool DialogTemplateInfo(const void *data, size_t size, SIZE *dlu, std::u16string *caption, bool *ex,
                        size_t *used = nullptr);

// User input on controls, for the test driver: what a click, a pick or a
// drag on the control does, with the notifications the user's input causes.
bool UserSelect(HWND comboOrList, INT index, bool doubleClick);
bool TrackbarUserMove(HWND h, INT pos);
bool UpDownUserClick(HWND h, bool up);
bool ScrollBarUserScroll(HWND h, INT code);
bool ListViewUserClick(HWND h, INT item, bool doubleClick, bool control);
bool DateTimeUserSet(HWND h, const SYSTEMTIME &st);
bool TabUserSelect(HWND tab, INT index);
void DrawScrollBar(HDC dc, RECT r, bool vertical, const ScrollState &s);

// Test script (user_script.cpp): runs the next dialog step; false when none.
bool RunDialogStep(HWND dlg, const char *what);
void Fail(const std::string &what);
// In a process without a script (a program run outside the tests), a modal
// window no step answered is reported on standard error: what it was, its
// title, its text (one line each) and the button it was answered with.
void ReportUnanswered(const char *what, std::u16string_view title, std::u16string_view text, INT answer);
// Held keys as GetKeyState reports them.
void SetKeyHeld(INT vk, bool held);
// Pop-up menu steps not yet taken.
size_t PendingMenuSteps();
// Forgets the system menu of a window being destroyed.
void DropSystemMenu(HWND h);
std::string Describe(HWND h);

// An in-memory DLGTEMPLATEEX: the header (no menu, the dialog class, no
// title, the 8-point shell font), then the controls.
class TemplateWriter {
public:
  std::vector<BYTE> b;
  void W(WORD v) { b.insert(b.end(), (BYTE *)&v, (BYTE *)&v + 2); }
  void D(DWORD v) { b.insert(b.end(), (BYTE *)&v, (BYTE *)&v + 4); }
  void S(std::u16string_view s) {
    for (char16_t c : s) W(WORD(c));
    W(0);
  }
  void Align() {
    while (b.size() % 4) b.push_back(0);
  }
  void Head(DWORD style, DWORD exStyle, WORD controls, SHORT cx, SHORT cy) {
    W(1);
    W(0xFFFF);
    D(0);
    D(exStyle);
    D(style | DS_SETFONT);
    W(controls);
    W(0);
    W(0);
    W(WORD(cx));
    W(WORD(cy));
    W(0);  // no menu
    W(0);  // the dialog class
    W(0);  // no title
    W(8);
    W(FW_NORMAL);
    b.push_back(0);
    b.push_back(DEFAULT_CHARSET);
    S(u"MS Shell Dlg");
  }
  void Item(DWORD style, SHORT x, SHORT y, SHORT cx, SHORT cy, DWORD id, std::u16string_view cls, std::u16string_view text) {
    Align();
    D(0);
    D(0);
    D(style);
    W(WORD(x));
    W(WORD(y));
    W(WORD(cx));
    W(WORD(cy));
    D(id);
    S(cls);
    S(text);
    W(0);
  }
};

// A page of option items for the common property-sheet interface; `keep`
// holds what the page refers to until the sheet is gone.
HPROPSHEETPAGE CreateItemPage(const COMPROPSHEETUI *cps, std::vector<std::shared_ptr<void>> &keep);

} // namespace plat::user
