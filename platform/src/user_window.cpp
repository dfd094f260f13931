// The headless window manager: classes, the window table, creation and
// destruction, window data, the parent/owner tree, z-order, geometry, focus,
// activation and capture.
#include "user_internal.h"
#include <algorithm>
#include <atomic>
#include <pthread.h>

namespace plat::user {
namespace {

// Process-wide window state. It is reached through T() with Lock() held. The Wnd records
// themselves are shared pointers, so a record can outlive its entry here.
struct Tables {
  std::vector<ClassPtr> classes;
  // An entry appears in CreateWindowExW before the first message is sent and goes away at the very
  // end of DestroyWindow, so a handle still resolves while its window is being built or torn down.
  std::map<HWND, WndPtr> windows;
  // Windows without WS_CHILD. InsertTopLevelLocked keeps the WS_EX_TOPMOST ones in a block at the
  // front; children are listed in their parent's own vector instead.
  std::vector<HWND> topLevels;  // front first
  // Handles run 0x10010, 0x10014, 0x10018 and so on. ResetAll does not rewind the counter, so a
  // handle kept from before a reset does not come to name a newer window.
  ULONG_PTR nextHandle = 0x10010;
  ATOM nextAtom = 0xC000;
  HWND focus = nullptr, active = nullptr, foreground = nullptr, capture = nullptr;
  std::vector<std::u16string> failingClasses;  // test control: creation of these fails
};
// Allocated on first use and not freed, so it works during static initialisation and at exit,
// whatever order other static objects are built and destroyed in.
Tables &T() {
  static Tables *t = new Tables;
  return *t;
}

unsigned long ThisThread() { return (unsigned long)pthread_self(); }

// A class argument may be an atom in the low 16 bits instead of a string pointer. This must be
// tested before the argument is read as text. Null also passes the test and counts as atom 0.
bool IsAtomName(LPCWSTR name) { return IS_INTRESOURCE(name); }

// Expects the caller to hold Lock(). Three passes give the precedence, so a module's own class
// hides a global or system class of the same name. With anyModule false, a local class matches
// only when inst is equal to the one it was registered with.
ClassPtr FindClass(LPCWSTR name, HINSTANCE inst, bool anyModule) {
  auto &t = T();
  auto matches = [&](const ClassPtr &c) {
    if (IsAtomName(name)) return c->atom == (ATOM)(ULONG_PTR)name;
    return SameText(c->name, View(name));
  };
  // The module's own classes, then global classes, then the system's.
  for (auto &c : t.classes)
    if (!c->system && !(c->style & CS_GLOBALCLASS) && matches(c) && (anyModule || c->inst == inst)) return c;
  // System classes carry CS_GLOBALCLASS too, so the system flag must be tested here to leave them
  // for the last pass.
  for (auto &c : t.classes)
    if (!c->system && (c->style & CS_GLOBALCLASS) && matches(c)) return c;
  for (auto &c : t.classes)
    if (c->system && matches(c)) return c;
  return nullptr;
}

// Declared ahead because g_reset takes its address before the definition below.
void ResetAll();
plat::ResetHook g_reset(ResetAll);

} // namespace

// Recursive because code that holds it calls helpers such as Peek, which lock again. The functions
// here let go of it before SendMessageW; keep it so, or a window procedure that waits on another
// thread could deadlock.
std::recursive_mutex &Lock() {
  static std::recursive_mutex *m = new std::recursive_mutex;
  return *m;
}

// Removes the name before adding it, so repeated calls leave one entry at most and fail == false
// clears it. Names are compared without regard to case. CreateWindowExW then answers as if the
// class did not exist.
void SetClassFailing(std::u16string_view className, bool fail) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto &v = T().failingClasses;
  v.erase(std::remove_if(v.begin(), v.end(), [&](const std::u16string &n) { return SameText(n, className); }),
          v.end());
  if (fail) v.emplace_back(className);
}

// Looks a handle up without touching the last error. The result keeps the record alive but does
// not prove that the window still exists later, so code that has sent a message must call Peek
// again before going on.
WndPtr Peek(HWND h) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto it = T().windows.find(h);
  return it == T().windows.end() ? nullptr : it->second;
}

// The variant for API entry points: a failed lookup also sets ERROR_INVALID_WINDOW_HANDLE.
WndPtr Get(HWND h) {
  WndPtr w = Peek(h);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// Returns a copy, so callers can walk it while callbacks create, destroy or reorder windows.
// Handles in the copy may have died by the time they are reached.
std::vector<HWND> TopLevels() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return T().topLevels;
}

// Compares without regard to case, one UTF-16 unit at a time. ASCII letters are folded by
// arithmetic ('a' is 97, minus 32 gives 65, 'A'); CharUpperW is called only for units that still
// differ.
bool SameText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = char16_t(x - 32);
    if (y >= u'a' && y <= u'z') y = char16_t(y - 32);
    if (x != y) {
      WCHAR bx[2] = {x, 0}, by[2] = {y, 0};
      CharUpperW(bx);
      CharUpperW(by);
      if (bx[0] != by[0]) return false;
    }
  }
  return true;
}

// The size test comes first so that substr yields exactly as many units as the prefix has. An
// empty prefix matches any text.
bool StartsWithText(std::u16string_view s, std::u16string_view prefix) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

// Works out how far the frame eats into each side. The frame styles exclude one another in the
// order tested, while the edge styles add to the result. A thick frame with a client edge gives 4
// + 2 = 6 on all sides, and a caption adds its height to the top only.
RECT NcInsets(DWORD style, DWORD exStyle) {
  int b = 0;
  if (style & WS_THICKFRAME) b = 4;
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) b = 3;
  else if (style & WS_BORDER) b = 1;
  if (exStyle & WS_EX_CLIENTEDGE) b += 2;
  if (exStyle & WS_EX_STATICEDGE) b += 1;
  RECT r{b, b, b, b};
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so the whole mask must match. Testing for
  // any bit would give a merely bordered window a title bar.
  if ((style & WS_CAPTION) == WS_CAPTION) r.top += GetSystemMetrics(SM_CYCAPTION);
  if (style & WS_VSCROLL) r.right += GetSystemMetrics(SM_CXVSCROLL);
  if (style & WS_HSCROLL) r.bottom += GetSystemMetrics(SM_CYHSCROLL);
  return r;
}

// A child's rect is relative to its parent's client area, a top-level rect to the screen. This and
// ClientOrigin call each other up the parent chain. For a parent at (100,50) with a 1-pixel
// border, a child at (10,20) starts at 100+1+10 = 111 and 50+1+20 = 71.
POINT WindowOrigin(const Wnd &w) {
  if ((w.style & WS_CHILD) && w.parent) {
    if (auto p = Peek(w.parent)) {
      POINT o = ClientOrigin(*p);
      return POINT{o.x + w.rect.left, o.y + w.rect.top};
    }
  }
  return POINT{w.rect.left, w.rect.top};
}

POINT ClientOrigin(const Wnd &w) {
  POINT o = WindowOrigin(w);
  RECT in = NcInsets(w.style, w.exStyle);
  return POINT{o.x + in.left, o.y + in.top};
}

// Clamped at zero, since a window can be smaller than its frame: a width of 5 with 3-pixel borders
// would give 5 - 6 = -1.
SIZE ClientSize(const Wnd &w) {
  RECT in = NcInsets(w.style, w.exStyle);
  return SIZE{std::max<LONG>(0, w.rect.right - w.rect.left - in.left - in.right),
              std::max<LONG>(0, w.rect.bottom - w.rect.top - in.top - in.bottom)};
}

// Climbs parent links but not owner links, so an owned popup is its own root. An unknown handle
// gives null; if a parent is no longer in the table, the last window found is the answer.
HWND RootOf(HWND h) {
  WndPtr w = Peek(h);
  while (w && (w->style & WS_CHILD) && w->parent) {
    WndPtr p = Peek(w->parent);
    if (!p) break;
    w = p;
  }
  return w ? w->handle : nullptr;
}

// Asks for the text by message, so it runs the window's procedure. The extra unit makes room for
// the terminator, and the string is then cut to the count really returned, which may be smaller
// than the length announced.
std::u16string TextOf(HWND h) {
  INT n = GetWindowTextLengthW(h);
  std::u16string s(size_t(n) + 1, u'\0');
  n = GetWindowTextW(h, s.data(), n + 1);
  s.resize(size_t(std::max(n, 0)));
  return s;
}

void Invalidate(HWND h) { InvalidateRect(h, nullptr, TRUE); }

// Reads the stored text directly and sends no message, so it can be used without running a window
// procedure. The result looks like "OK" (class Button), quotes included.
std::string Describe(HWND h) {
  WndPtr w = Peek(h);
  if (!w) return "(no window)";
  std::string out(1, '"');
  out += ToUtf8(w->text);
  out += "\" (class ";
  out += ToUtf8(w->cls ? w->cls->name : u"?");
  out += ')';
  return out;
}

namespace {

// Expects Lock() to be held. The list to clean is chosen from the current style and parent, so
// call this before changing either; otherwise the handle stays behind in the old list. Focus,
// activation, foreground and capture are dropped without any message.
void UnlinkLocked(Wnd &w) {
  auto &t = T();
  auto drop = [&](std::vector<HWND> &v) { v.erase(std::remove(v.begin(), v.end(), w.handle), v.end()); };
  if ((w.style & WS_CHILD) && w.parent) {
    if (auto it = t.windows.find(w.parent); it != t.windows.end()) drop(it->second->children);
  } else {
    drop(t.topLevels);
  }
  if (t.focus == w.handle) t.focus = nullptr;
  if (t.active == w.handle) t.active = nullptr;
  if (t.foreground == w.handle) t.foreground = nullptr;
  if (t.capture == w.handle) t.capture = nullptr;
}

// Places a top-level window in the z-order: topmost windows before the others.
void InsertTopLevelLocked(HWND h, bool topmost, bool atTop) {
  auto &v = T().topLevels;
  // Takes h out first, so that a window being moved is not listed twice and does not count towards
  // firstPlain.
  v.erase(std::remove(v.begin(), v.end(), h), v.end());
  // Index of the first window that is not topmost. With two topmost windows A and B ahead of a
  // plain C it is 2: a topmost window goes to index 0 at the top or 2 otherwise, and a plain one
  // to 2 at the top or to the end.
  size_t firstPlain = 0;
  while (firstPlain < v.size()) {
    auto it = T().windows.find(v[firstPlain]);
    if (it == T().windows.end() || !(it->second->exStyle & WS_EX_TOPMOST)) break;
    ++firstPlain;
  }
  if (topmost) v.insert(atTop ? v.begin() : v.begin() + long(firstPlain), h);
  else v.insert(atTop ? v.begin() + long(firstPlain) : v.end(), h);
}

// Windows are destroyed from a copy and without the lock, because DestroyWindow sends messages and
// edits the list. Some handles may already be gone with their owner, in which case the call just
// returns FALSE. The tables are cleared afterwards to catch whatever is left.
void ResetAll() {
  std::vector<HWND> tops;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    tops = T().topLevels;
  }
  for (HWND h : tops) DestroyWindow(h);
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto &t = T();
  t.windows.clear();
  t.topLevels.clear();
  t.focus = t.active = t.foreground = t.capture = nullptr;
  t.failingClasses.clear();
  // System classes stay registered and so keep their atoms across a reset.
  t.classes.erase(std::remove_if(t.classes.begin(), t.classes.end(), [](const ClassPtr &c) { return !c->system; }),
                  t.classes.end());
}

// The common end of both register calls. Bad input is refused before the table is touched; each
// extra size may be 0 to 40000 bytes.
ATOM AddClass(const WNDCLASSEXW &wc) {
  if (!wc.lpszClassName || !wc.lpfnWndProc || wc.cbClsExtra < 0 || wc.cbWndExtra < 0 || wc.cbClsExtra > 40000 ||
      wc.cbWndExtra > 40000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto &t = T();
  LPCWSTR name = wc.lpszClassName;
  for (auto &c : t.classes) {
    // System classes do not block a name, so a program may register its own class under a system
    // name; FindClass then prefers the program's.
    if (c->system) continue;
    bool same = IsAtomName(name) ? c->atom == (ATOM)(ULONG_PTR)name : SameText(c->name, View(name));
    // A local class is per module; a global class name is taken for all.
    if (same && (c->inst == wc.hInstance || ((c->style | wc.style) & CS_GLOBALCLASS))) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  }
  auto c = std::make_shared<WndClass>();
  c->name = IsAtomName(name) ? std::u16string() : std::u16string(View(name));
  c->atom = t.nextAtom++;
  c->style = wc.style;
  c->proc = wc.lpfnWndProc;
  c->clsExtra = wc.cbClsExtra;
  c->wndExtra = wc.cbWndExtra;
  c->inst = wc.hInstance;
  c->icon = wc.hIcon;
  c->iconSm = wc.hIconSm;
  c->cursor = wc.hCursor;
  c->background = wc.hbrBackground;
  if (wc.lpszMenuName && !IS_INTRESOURCE(wc.lpszMenuName)) c->menu = wc.lpszMenuName;
  // Zero-filled and sized once. The class-long functions check their offsets against this size.
  c->extra.assign(size_t(wc.cbClsExtra), 0);
  t.classes.push_back(c);
  return c->atom;
}

} // namespace

// Registering the same system name again changes nothing, so the first atom, procedure and brush
// stay in force.
void RegisterSystemClass(LPCWSTR name, WNDPROC proc, UINT style, INT wndExtra, HBRUSH bg, LPCWSTR cursor) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  for (auto &c : T().classes)
    if (c->system && SameText(c->name, View(name))) return;
  auto c = std::make_shared<WndClass>();
  c->name = name;
  c->atom = T().nextAtom++;
  c->style = style | CS_GLOBALCLASS;
  c->proc = proc;
  c->wndExtra = wndExtra;
  c->background = bg;
  c->cursor = LoadCursorW(nullptr, cursor);
  c->system = true;
  T().classes.push_back(c);
}

// Makes sure the system classes exist before looking, and skips program classes of the same name.
// Returns 0 if there is no such system class.
ATOM SystemClassAtom(LPCWSTR name) {
  RegisterSystemClasses();
  std::lock_guard<std::recursive_mutex> g(Lock());
  for (auto &c : T().classes)
    if (c->system && SameText(c->name, View(name))) return c->atom;
  return 0;
}

} // namespace plat::user

using namespace plat::user;
using plat::View;

extern "C" {

// Copies the older structure into the extended one, whose zero initialisation leaves the small
// icon null, and then takes the same path as RegisterClassExW.
ATOM WINAPI RegisterClassW(const WNDCLASSW *wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  RegisterSystemClasses();
  WNDCLASSEXW x{};
  x.cbSize = sizeof x;
  x.style = wc->style;
  x.lpfnWndProc = wc->lpfnWndProc;
  x.cbClsExtra = wc->cbClsExtra;
  x.cbWndExtra = wc->cbWndExtra;
  x.hInstance = wc->hInstance;
  x.hIcon = wc->hIcon;
  x.hCursor = wc->hCursor;
  x.hbrBackground = wc->hbrBackground;
  x.lpszMenuName = wc->lpszMenuName;
  x.lpszClassName = wc->lpszClassName;
  return AddClass(x);
}

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW *wc) {
  // The size must match exactly; it is how a caller proves which structure layout it passes.
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  RegisterSystemClasses();
  return AddClass(*wc);
}

// A local class can be removed only with the instance that registered it, a global one with any
// instance. System classes are passed over, so asking for one ends in ERROR_CLASS_DOES_NOT_EXIST.
BOOL WINAPI UnregisterClassW(LPCWSTR name, HINSTANCE inst) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto &t = T();
  for (auto it = t.classes.begin(); it != t.classes.end(); ++it) {
    ClassPtr c = *it;
    if (c->system) continue;
    bool same = IsAtomName(name) ? c->atom == (ATOM)(ULONG_PTR)name : SameText(c->name, View(name));
    if (!same || (c->inst != inst && !(c->style & CS_GLOBALCLASS))) continue;
    // A class stays as long as a single window uses it, including one that is still being
    // destroyed, since that is in the table until the end.
    for (auto &kv : t.windows)
      if (kv.second->cls == c) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
      }
    t.classes.erase(it);
    return TRUE;
  }
  SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
  return FALSE;
}

// Uses the same lookup as window creation, so it reports the class that CreateWindowExW would find
// for this instance. On success the BOOL is the class atom.
BOOL WINAPI GetClassInfoExW(HINSTANCE inst, LPCWSTR name, LPWNDCLASSEXW out) {
  RegisterSystemClasses();
  if (!name || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ClassPtr c;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    c = FindClass(name, inst, false);
  }
  if (!c) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  out->style = c->style;
  out->lpfnWndProc = c->proc;
  out->cbClsExtra = c->clsExtra;
  out->cbWndExtra = c->wndExtra;
  out->hInstance = c->system ? nullptr : c->inst;
  out->hIcon = c->icon;
  out->hIconSm = c->iconSm;
  out->hCursor = c->cursor;
  out->hbrBackground = c->background;
  out->lpszMenuName = nullptr;
  // Hands back the caller's own pointer or atom, so it is valid only as long as the caller's
  // string is.
  out->lpszClassName = name;
  return c->atom;
}

// Goes through the extended call and copies the shared fields; a null name is rejected there.
BOOL WINAPI GetClassInfoW(HINSTANCE inst, LPCWSTR name, LPWNDCLASSW out) {
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  WNDCLASSEXW x{};
  x.cbSize = sizeof x;
  BOOL r = GetClassInfoExW(inst, name, &x);
  if (!r) return FALSE;
  out->style = x.style;
  out->lpfnWndProc = x.lpfnWndProc;
  out->cbClsExtra = x.cbClsExtra;
  out->cbWndExtra = x.cbWndExtra;
  out->hInstance = x.hInstance;
  out->hIcon = x.hIcon;
  out->hCursor = x.hCursor;
  out->hbrBackground = x.hbrBackground;
  out->lpszMenuName = x.lpszMenuName;
  out->lpszClassName = x.lpszClassName;
  return r;
}

// Cuts the name to fit and still terminates it. For "Button" and max 4, len is min(6, 3) = 3, so
// the buffer holds "But" and 3 is returned.
INT WINAPI GetClassNameW(HWND h, LPWSTR buf, INT max) {
  WndPtr w = Get(h);
  if (!w || !buf || max <= 0) return 0;
  std::u16string n = w->cls->name;
  INT len = std::min<INT>(INT(n.size()), max - 1);
  std::copy(n.begin(), n.begin() + len, buf);
  buf[len] = 0;
  return len;
}

// Named fields have negative indexes; zero and up are byte offsets into the class's extra bytes. A
// whole LONG_PTR must fit: with 16 extra bytes and 8-byte values, offset 8 is the last valid one,
// as 9 + 8 = 17 is too far.
ULONG_PTR WINAPI GetClassLongPtrW(HWND h, INT index) {
  WndPtr w = Get(h);
  if (!w) return 0;
  WndClass &c = *w->cls;
  switch (index) {
  case GCLP_HBRBACKGROUND: return (ULONG_PTR)c.background;
  case GCLP_HCURSOR: return (ULONG_PTR)c.cursor;
  case GCLP_HICON: return (ULONG_PTR)c.icon;
  case GCLP_WNDPROC: return (ULONG_PTR)c.proc;
  case GCL_STYLE: return c.style;
  case GCL_CBWNDEXTRA: return ULONG_PTR(c.wndExtra);
  default:
    if (index >= 0 && size_t(index) + sizeof(LONG_PTR) <= c.extra.size()) {
      LONG_PTR v;
      // Copied with memcpy because the offset need not be aligned for a LONG_PTR.
      memcpy(&v, c.extra.data() + index, sizeof v);
      return ULONG_PTR(v);
    }
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

// Writes to the class record, which all windows of the class share. The old value is read first
// because it is the return value.
ULONG_PTR WINAPI SetClassLongPtrW(HWND h, INT index, LONG_PTR v) {
  WndPtr w = Get(h);
  if (!w) return 0;
  WndClass &c = *w->cls;
  ULONG_PTR old = GetClassLongPtrW(h, index);
  switch (index) {
  case GCLP_HBRBACKGROUND: c.background = (HBRUSH)v; break;
  case GCLP_HCURSOR: c.cursor = (HCURSOR)v; break;
  case GCLP_HICON: c.icon = (HICON)v; break;
  // Affects windows created from now on; existing ones keep the procedure copied into them at
  // creation.
  case GCLP_WNDPROC: c.proc = (WNDPROC)v; break;
  case GCL_STYLE: c.style = UINT(v); break;
  default:
    if (index >= 0 && size_t(index) + sizeof(LONG_PTR) <= c.extra.size()) {
      memcpy(c.extra.data() + index, &v, sizeof v);
      break;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  return old;
}

// Resolves the class and parent, enters the window in the table, then sends WM_NCCREATE,
// WM_CREATE, WM_SIZE and WM_MOVE before showing it. The procedure may destroy the window in its
// creation messages, so the handle is looked up again after each of those two.
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, INT x, INT y, INT cx,
                            INT cy, HWND parent, HMENU menu, HINSTANCE inst, LPVOID param) {
  RegisterSystemClasses();
  if (!className) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  ClassPtr cls;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    cls = FindClass(className, inst, false);
    // Classes switched off through SetClassFailing are treated as not found. The empty name of a
    // class registered by atom is not compared.
    if (cls && !cls->name.empty())
      for (const auto &name : T().failingClasses)
        if (SameText(name, cls->name)) cls = nullptr;
  }
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  // A message-only window is kept as an ordinary top-level window without an owner.
  if (parent == HWND_MESSAGE) parent = nullptr;
  WndPtr parentWnd = parent ? Get(parent) : nullptr;
  if (parent && !parentWnd) return nullptr;
  if ((style & WS_CHILD) && !parentWnd) {
    SetLastError(ERROR_TLW_WITH_WSCHILD);
    return nullptr;
  }
  auto w = std::make_shared<Wnd>();
  w->cls = cls;
  w->proc = cls->proc;
  w->style = style;
  w->exStyle = exStyle;
  w->inst = inst;
  w->thread = ThisThread();
  w->extra.assign(size_t(cls->wndExtra), 0);
  if (style & WS_CHILD) {
    w->parent = parent;
    // For a child the menu argument carries the control id, not a menu.
    w->id = (LONG_PTR)menu;
  } else {
    // The owner of a popup is the top-level window of the window given.
    w->owner = parent ? RootOf(parent) : nullptr;
    // With neither WS_CHILD nor WS_POPUP the window is overlapped and gets a caption even if none
    // was asked for, which also enlarges the insets that NcInsets reports.
    if (!(style & WS_POPUP)) w->style |= WS_CAPTION | WS_CLIPSIBLINGS;
    // A default x replaces y as well, whatever y was; likewise a default width replaces the
    // height.
    if (x == CW_USEDEFAULT) x = y = 32;
    if (cx == CW_USEDEFAULT) cx = 480, cy = 360;
  }
  w->rect = RECT{x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    auto &t = T();
    w->handle = (HWND)(t.nextHandle);
    t.nextHandle += 4;
    // Must happen before the first message, as the procedure will use the handle in calls that
    // look it up here.
    t.windows[w->handle] = w;
    // A new child goes behind its existing siblings, while a new top-level window goes to the
    // front of its topmost or plain group.
    if (style & WS_CHILD) parentWnd->children.push_back(w->handle);
    else InsertTopLevelLocked(w->handle, exStyle & WS_EX_TOPMOST, true);
  }
  HWND h = w->handle;
  // The visible bit is held back so that ShowWindow at the end sees a real change and sends
  // WM_SHOWWINDOW. The local style still remembers the request.
  w->style &= ~WS_VISIBLE;
  CREATESTRUCTW cs{};
  cs.lpCreateParams = param;
  cs.hInstance = inst;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.x = x;
  cs.y = y;
  cs.cx = cx;
  cs.cy = cy;
  cs.style = LONG(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  if (!SendMessageW(h, WM_NCCREATE, 0, (LPARAM)&cs)) {
    if (Peek(h)) DestroyWindow(h);
    // Set after the cleanup, because the calls made during destruction may overwrite the last
    // error.
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!Peek(h)) return nullptr;
  if (SendMessageW(h, WM_CREATE, 0, (LPARAM)&cs) == -1) {
    if (Peek(h)) DestroyWindow(h);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!Peek(h)) return nullptr;
  // Measured only now, so that a resize done by the procedure during WM_CREATE is reflected in
  // WM_SIZE.
  SIZE cl = ClientSize(*w);
  SendMessageW(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cl.cx, cl.cy));
  SendMessageW(h, WM_MOVE, 0, MAKELPARAM(w->rect.left, w->rect.top));
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return h;
}

// Answers FALSE as soon as destruction has begun, although Peek still finds the record until it
// ends.
BOOL WINAPI IsWindow(HWND h) {
  WndPtr w = Peek(h);
  return w && !w->destroying;
}

// Tears down in a fixed order: owned windows, hiding, timers, WM_DESTROY, children, WM_NCDESTROY,
// system menu, table entry. A parent therefore gets WM_DESTROY before its children and
// WM_NCDESTROY after them.
BOOL WINAPI DestroyWindow(HWND h) {
  WndPtr w = Get(h);
  if (!w) return FALSE;
  if (w->destroying) return TRUE;
  // Set before any message goes out, so a procedure that calls DestroyWindow again gets TRUE at
  // once instead of recursing.
  w->destroying = true;
  // Owned windows go first.
  for (HWND top : TopLevels()) {
    WndPtr o = Peek(top);
    if (o && o->owner == h && !o->destroying) DestroyWindow(top);
  }
  if (w->style & WS_VISIBLE) {
    w->style &= ~WS_VISIBLE;
    SendMessageW(h, WM_SHOWWINDOW, FALSE, 0);
  }
  KillWindowTimers(h);
  SendMessageW(h, WM_DESTROY, 0, 0);
  std::vector<HWND> kids;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    // Copied after WM_DESTROY, so children that the procedure added or removed in that message are
    // taken into account.
    kids = w->children;
  }
  for (HWND c : kids) DestroyWindow(c);
  SendMessageW(h, WM_NCDESTROY, 0, 0);
  DropSystemMenu(h);
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    // Last, since the procedure still needs its handle in WM_NCDESTROY. The local w keeps the
    // record alive beyond the erase.
    UnlinkLocked(*w);
    T().windows.erase(h);
  }
  return TRUE;
}

// True at any depth, but not for the window itself. The walk ends at the first window that is not
// a child, so ownership does not count.
BOOL WINAPI IsChild(HWND parent, HWND h) {
  WndPtr w = Peek(h);
  while (w && (w->style & WS_CHILD) && w->parent) {
    if (w->parent == parent) return TRUE;
    w = Peek(w->parent);
  }
  return FALSE;
}

// Uses the same index scheme as the class longs, with the bounds taken from this window's extra
// bytes.
LONG_PTR WINAPI GetWindowLongPtrW(HWND h, INT index) {
  WndPtr w = Get(h);
  if (!w) return 0;
  switch (index) {
  case GWLP_WNDPROC: return (LONG_PTR)w->proc;
  case GWLP_HINSTANCE: return (LONG_PTR)w->inst;
  case GWLP_HWNDPARENT: return (LONG_PTR)((w->style & WS_CHILD) ? w->parent : w->owner);
  case GWLP_ID: return w->id;
  case GWLP_USERDATA: return w->userData;
  // Goes through LONG so that the top bit is sign-extended: a style of 0x80000000 comes back
  // negative, as the 32-bit call would give it.
  case GWL_STYLE: return LONG_PTR(LONG(w->style));
  case GWL_EXSTYLE: return LONG_PTR(LONG(w->exStyle));
  default:
    if (index >= 0 && size_t(index) + sizeof(LONG_PTR) <= w->extra.size()) {
      LONG_PTR v;
      memcpy(&v, w->extra.data() + index, sizeof v);
      return v;
    }
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

LONG_PTR WINAPI SetWindowLongPtrW(HWND h, INT index, LONG_PTR v) {
  WndPtr w = Get(h);
  if (!w) return 0;
  LONG_PTR old;
  switch (index) {
  case GWLP_WNDPROC:
    // A null procedure is refused, so the window keeps one that can be called.
    if (!v) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    old = (LONG_PTR)w->proc;
    w->proc = (WNDPROC)v;
    return old;
  case GWLP_HINSTANCE: old = (LONG_PTR)w->inst; w->inst = (HINSTANCE)v; return old;
  case GWLP_HWNDPARENT:
    // For a child this is a real move in the tree and has to update both child lists; for the
    // others only the owner field changes.
    if (w->style & WS_CHILD) return (LONG_PTR)SetParent(h, (HWND)v);
    old = (LONG_PTR)w->owner;
    w->owner = (HWND)v;
    return old;
  case GWLP_ID: old = w->id; w->id = v; return old;
  case GWLP_USERDATA: old = w->userData; w->userData = v; return old;
  case GWL_STYLE: {
    old = LONG(w->style);
    // The visible bit cannot be changed through the style. ShowWindow has to do it, so that the
    // messages and repainting go with it.
    DWORD keepVisible = w->style & WS_VISIBLE;
    w->style = (DWORD(v) & ~WS_VISIBLE) | keepVisible;
    return old;
  }
  case GWL_EXSTYLE: old = LONG(w->exStyle); w->exStyle = DWORD(v); return old;
  default:
    if (index >= 0 && size_t(index) + sizeof(LONG_PTR) <= w->extra.size()) {
      memcpy(&old, w->extra.data() + index, sizeof old);
      memcpy(w->extra.data() + index, &v, sizeof v);
      return old;
    }
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

// Extra bytes are checked for four bytes here, not for a whole LONG_PTR. A window with 4 extra
// bytes can be read at offset 0, where GetWindowLongPtrW would refuse because 0 + 8 exceeds 4.
LONG WINAPI GetWindowLongW(HWND h, INT index) {
  WndPtr w = Get(h);
  if (!w) return 0;
  if (index >= 0 && size_t(index) + sizeof(LONG) <= w->extra.size()) {
    LONG v;
    memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
  }
  return LONG(GetWindowLongPtrW(h, index));
}

LONG WINAPI SetWindowLongW(HWND h, INT index, LONG v) {
  WndPtr w = Get(h);
  if (!w) return 0;
  if (index >= 0 && size_t(index) + sizeof(LONG) <= w->extra.size()) {
    LONG old;
    memcpy(&old, w->extra.data() + index, sizeof old);
    // Writes four bytes only, so a neighbouring 32-bit value survives; passing this on to the
    // pointer-sized call would overwrite it.
    memcpy(w->extra.data() + index, &v, sizeof v);
    return old;
  }
  return LONG(SetWindowLongPtrW(h, index, v));
}

HWND WINAPI GetParent(HWND h) {
  WndPtr w = Get(h);
  if (!w) return nullptr;
  if (w->style & WS_CHILD) return w->parent;
  // A popup answers its owner; an overlapped window has none.
  if (w->style & WS_POPUP) return w->owner;
  return nullptr;
}

// Moves the window between the child lists and the top-level list under one lock, so no other
// thread sees it in neither. Returns the old parent, or null if it was top-level.
HWND WINAPI SetParent(HWND child, HWND parent) {
  WndPtr w = Get(child);
  if (!w) return nullptr;
  WndPtr p = parent ? Get(parent) : nullptr;
  if (parent && !p) return nullptr;
  std::lock_guard<std::recursive_mutex> g(Lock());
  HWND old = (w->style & WS_CHILD) ? w->parent : nullptr;
  // Has to run while the style and parent still describe the old place.
  UnlinkLocked(*w);
  if (p) {
    w->style = (w->style & ~WS_POPUP) | WS_CHILD;
    w->parent = parent;
    // A window moved to a new parent goes in front of its siblings, unlike a newly created child.
    p->children.insert(p->children.begin(), child);
  } else {
    w->style &= ~WS_CHILD;
    w->parent = nullptr;
    InsertTopLevelLocked(child, w->exStyle & WS_EX_TOPMOST, true);
  }
  return old;
}

HWND WINAPI GetAncestor(HWND h, UINT flags) {
  WndPtr w = Get(h);
  if (!w) return nullptr;
  switch (flags) {
  case GA_PARENT: return (w->style & WS_CHILD) ? w->parent : GetDesktopWindow();
  case GA_ROOT: return RootOf(h);
  case GA_ROOTOWNER: {
    HWND r = RootOf(h);
    // Climbs owner links from the root until a window has no owner, so a dialog owned by a popup
    // of the main window leads to the main window.
    for (WndPtr o = Peek(r); o && o->owner; o = Peek(o->owner)) r = o->owner;
    return r;
  }
  }
  return nullptr;
}

// The lock is held throughout, because sib points into the live list and not at a copy. Siblings
// are the parent's children, or all top-level windows if h is not a child.
HWND WINAPI GetWindow(HWND h, UINT cmd) {
  WndPtr w = Get(h);
  if (!w) return nullptr;
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (cmd == GW_OWNER) return (w->style & WS_CHILD) ? nullptr : w->owner;
  std::vector<HWND> *sib = &T().topLevels;
  if ((w->style & WS_CHILD) && w->parent) {
    WndPtr p = Peek(w->parent);
    if (!p) return nullptr;
    sib = &p->children;
  }
  auto it = std::find(sib->begin(), sib->end(), h);
  if (it == sib->end()) return nullptr;
  switch (cmd) {
  case GW_HWNDFIRST: return sib->front();
  case GW_HWNDLAST: return sib->back();
  // Next means further back: in the order A, B, C the next of B is C and the previous is A. Either
  // end gives null.
  case GW_HWNDNEXT: return it + 1 == sib->end() ? nullptr : *(it + 1);
  case GW_HWNDPREV: return it == sib->begin() ? nullptr : *(it - 1);
  }
  return nullptr;
}

// Null stands for the desktop, whose front child is the front top-level window.
HWND WINAPI GetTopWindow(HWND h) {
  if (!h) {
    auto v = TopLevels();
    return v.empty() ? nullptr : v.front();
  }
  return GetWindow(h, GW_CHILD);
}

// A value below the first handle given out and without an entry in the table, so Get fails on it.
// Code that accepts the desktop has to compare against it first, as MapWindowPoints does.
HWND WINAPI GetDesktopWindow(void) { return (HWND)(ULONG_PTR)0x10010 - 0x10; }

// Searches front to back, so the frontmost match wins. A null argument matches anything; class
// names ignore case, but the title must match exactly.
HWND WINAPI FindWindowW(LPCWSTR cls, LPCWSTR name) {
  for (HWND h : TopLevels()) {
    WndPtr w = Peek(h);
    if (!w) continue;
    if (cls && (IS_INTRESOURCE(cls) ? w->cls->atom != (ATOM)(ULONG_PTR)cls : !SameText(w->cls->name, View(cls))))
      continue;
    if (name && w->text != View(name)) continue;
    return h;
  }
  return nullptr;
}

// Visits a window before its descendants. It works on a copy and skips handles that have died,
// because the callback may change the tree. False means that the callback asked to stop, and it is
// passed up to end the whole walk.
static bool EnumTree(HWND parent, WNDENUMPROC fn, LPARAM lp) {
  WndPtr p = Peek(parent);
  if (!p) return true;
  std::vector<HWND> kids;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    kids = p->children;
  }
  for (HWND c : kids) {
    if (!Peek(c)) continue;
    if (!fn(c, lp)) return false;
    if (!EnumTree(c, fn, lp)) return false;
  }
  return true;
}

BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC fn, LPARAM lp) {
  if (!fn) return FALSE;
  if (!parent) return EnumWindows(fn, lp);
  // The result is dropped, so a walk stopped early by the callback still answers TRUE, unlike
  // EnumWindows.
  EnumTree(parent, fn, lp);
  return TRUE;
}

BOOL WINAPI EnumWindows(WNDENUMPROC fn, LPARAM lp) {
  if (!fn) return FALSE;
  for (HWND h : TopLevels())
    if (Peek(h) && !fn(h, lp)) return FALSE;
  return TRUE;
}

DWORD WINAPI GetWindowThreadProcessId(HWND h, LPDWORD pid) {
  WndPtr w = Get(h);
  if (!w) return 0;
  if (pid) *pid = GetCurrentProcessId();
  return GetCurrentThreadId();
}

// One hidden ancestor is enough to make a child invisible. The walk stops at the top-level window,
// so a hidden owner makes no difference.
BOOL WINAPI IsWindowVisible(HWND h) {
  for (WndPtr w = Peek(h); w; w = (w->style & WS_CHILD) ? Peek(w->parent) : nullptr)
    if (!(w->style & WS_VISIBLE)) return FALSE;
  // The loop body does not run for an unknown handle, so existence is checked here.
  return Peek(h) != nullptr;
}

// Returns whether the window was visible before. Messages and repainting happen only on a change,
// but the minimise state and activation are handled even when it was already visible.
BOOL WINAPI ShowWindow(HWND h, INT cmd) {
  WndPtr w = Get(h);
  if (!w) return FALSE;
  bool was = w->style & WS_VISIBLE;
  bool show = cmd != SW_HIDE;
  if (show != was) {
    SendMessageW(h, WM_SHOWWINDOW, show, 0);
    // The procedure may have destroyed the window in WM_SHOWWINDOW.
    if (!Peek(h)) return was;
    if (show) w->style |= WS_VISIBLE;
    else w->style &= ~WS_VISIBLE;
    Invalidate(show ? h : ((w->style & WS_CHILD) ? w->parent : nullptr));
    // A hidden child must not keep the keyboard focus, whether it holds the focus itself or one of
    // its descendants does.
    if (!show && (w->style & WS_CHILD)) {
      HWND f = GetFocus();
      if (f && (f == h || IsChild(h, f))) SetFocus(nullptr);
    }
  }
  // Minimised and restored states (IsIconic).
  switch (cmd) {
  case SW_SHOWMINIMIZED:
  case SW_MINIMIZE:
  case SW_SHOWMINNOACTIVE: w->style |= WS_MINIMIZE; break;
  case SW_SHOWNORMAL:
  case SW_SHOWMAXIMIZED:
  case SW_RESTORE: w->style &= ~WS_MINIMIZE; break;
  default: break;
  }
  // The commands listed here show a window without taking activation from the current one;
  // children are not activated at all.
  if (show && !(w->style & WS_CHILD) && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWMINNOACTIVE &&
      cmd != SW_MINIMIZE)
    SetActiveWindow(h);
  return was;
}

BOOL WINAPI EnableWindow(HWND h, BOOL enable) {
  WndPtr w = Get(h);
  if (!w) return FALSE;
  bool wasDisabled = w->style & WS_DISABLED;
  // Equality means a change, since one flag says enabled and the other disabled: enable true with
  // wasDisabled true is a window being switched on. Without a change no message is sent.
  if (bool(enable) == wasDisabled) {
    if (enable) w->style &= ~WS_DISABLED;
    else {
      w->style |= WS_DISABLED;
      HWND f = GetFocus();
      if (f == h) SetFocus(nullptr);
    }
    SendMessageW(h, WM_ENABLE, enable, 0);
    Invalidate(h);
  }
  return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND h) {
  WndPtr w = Get(h);
  return w && !(w->style & WS_DISABLED);
}

BOOL WINAPI IsIconic(HWND h) {
  WndPtr w = Peek(h);
  return w && (w->style & WS_MINIMIZE);
}
BOOL WINAPI IsZoomed(HWND h) {
  WndPtr w = Peek(h);
  return w && (w->style & WS_MAXIMIZE);
}

// The new focus is stored before any message, so GetFocus inside WM_KILLFOCUS already names the
// new window. Returns the previous focus, or null if h is not a window.
HWND WINAPI SetFocus(HWND h) {
  HWND old;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    old = T().focus;
  }
  if (h && !Get(h)) return nullptr;
  if (old == h) return old;
  if (h) {
    HWND root = RootOf(h);
    // Focus pulls activation along: the root of h becomes the active window, without WM_ACTIVATE
    // and without a change in z-order.
    if (root != GetActiveWindow()) {
      std::lock_guard<std::recursive_mutex> g(Lock());
      T().active = root;
    }
  }
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    T().focus = h;
  }
  if (old && Peek(old)) SendMessageW(old, WM_KILLFOCUS, (WPARAM)h, 0);
  // The focus may have moved on inside WM_KILLFOCUS.
  if (GetFocus() == h && h) SendMessageW(h, WM_SETFOCUS, (WPARAM)old, 0);
  return old;
}

HWND WINAPI GetFocus(void) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return T().focus;
}

HWND WINAPI GetActiveWindow(void) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return T().active;
}

// Stores the new state and raises the window before sending messages, the loser first and the
// winner second. Pass a top-level window or null, because InsertTopLevelLocked files h in the
// top-level list.
HWND WINAPI SetActiveWindow(HWND h) {
  WndPtr w = h ? Get(h) : nullptr;
  if (h && !w) return nullptr;
  HWND old = GetActiveWindow();
  if (h == old) return old;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    T().active = h;
    if (h) InsertTopLevelLocked(h, w->exStyle & WS_EX_TOPMOST, true);
  }
  if (old && Peek(old)) SendMessageW(old, WM_ACTIVATE, WA_INACTIVE, (LPARAM)h);
  if (h) SendMessageW(h, WM_ACTIVATE, WA_ACTIVE, (LPARAM)old);
  return old;
}

HWND WINAPI GetForegroundWindow(void) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return T().foreground;
}

BOOL WINAPI SetForegroundWindow(HWND h) {
  WndPtr w = Get(h);
  if (!w) return FALSE;
  HWND root = RootOf(h);
  // Called before the lock is taken, since it sends WM_ACTIVATE.
  SetActiveWindow(root);
  std::lock_guard<std::recursive_mutex> g(Lock());
  T().foreground = root;
  return TRUE;
}

// The zeros are ignored because of the flags; only the z-order changes.
BOOL WINAPI BringWindowToTop(HWND h) { return SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

HWND WINAPI SetCapture(HWND h) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  HWND old = T().capture;
  T().capture = h;
  return old;
}
HWND WINAPI GetCapture(void) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return T().capture;
}
// Capture is cleared before the message goes out, so a handler that calls ReleaseCapture again
// finds nothing to release and the recursion ends.
BOOL WINAPI ReleaseCapture(void) {
  HWND old = SetCapture(nullptr);
  if (old && Peek(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

// Text is set and read by message, so a procedure that keeps its own text stays in charge of it.
BOOL WINAPI SetWindowTextW(HWND h, LPCWSTR s) {
  if (!Get(h)) return FALSE;
  return SendMessageW(h, WM_SETTEXT, 0, (LPARAM)s) != 0;
}

INT WINAPI GetWindowTextW(HWND h, LPWSTR buf, INT max) {
  if (!buf || max <= 0) return 0;
  // Terminated in advance, so the buffer is an empty string if the handle is bad or the procedure
  // writes nothing. max includes the terminator.
  buf[0] = 0;
  if (!Get(h)) return 0;
  return INT(SendMessageW(h, WM_GETTEXT, WPARAM(max), (LPARAM)buf));
}

INT WINAPI GetWindowTextLengthW(HWND h) {
  if (!Get(h)) return 0;
  return INT(SendMessageW(h, WM_GETTEXTLENGTH, 0, 0));
}

BOOL WINAPI MoveWindow(HWND h, INT x, INT y, INT cx, INT cy, BOOL repaint) {
  return SetWindowPos(h, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Lets the procedure adjust the request, applies the rectangle and z-order, then shows or hides,
// and finally reports what changed. The old rectangle is kept to decide which of WM_SIZE, WM_MOVE
// and repainting are due.
BOOL WINAPI SetWindowPos(HWND h, HWND after, INT x, INT y, INT cx, INT cy, UINT flags) {
  WndPtr w = Get(h);
  if (!w) return FALSE;
  RECT old = w->rect;
  WINDOWPOS wp{h, after, x, y, cx, cy, flags};
  // Ignored arguments are replaced by the current values, so that the handler of
  // WM_WINDOWPOSCHANGING sees a true position and size.
  if (flags & SWP_NOMOVE) wp.x = old.left, wp.y = old.top;
  if (flags & SWP_NOSIZE) wp.cx = old.right - old.left, wp.cy = old.bottom - old.top;
  if (!(flags & SWP_NOSENDCHANGING)) SendMessageW(h, WM_WINDOWPOSCHANGING, 0, (LPARAM)&wp);
  if (!Peek(h)) return FALSE;
  // Taken from wp and not from the arguments, because the handler may have altered it. Negative
  // sizes become 0.
  w->rect = RECT{wp.x, wp.y, wp.x + std::max(wp.cx, 0), wp.y + std::max(wp.cy, 0)};
  if (!(flags & SWP_NOZORDER)) {
    std::lock_guard<std::recursive_mutex> g(Lock());
    if (w->style & WS_CHILD) {
      if (WndPtr p = Peek(w->parent)) {
        auto &v = p->children;
        v.erase(std::remove(v.begin(), v.end(), h), v.end());
        if (after == HWND_BOTTOM) v.push_back(h);
        else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST || !after) v.insert(v.begin(), h);
        else {
          // The window goes directly behind the given sibling: in A, B, C, moving C after A gives
          // A, C, B. If that sibling is not in the list, it goes to the end.
          auto it = std::find(v.begin(), v.end(), after);
          v.insert(it == v.end() ? v.end() : it + 1, h);
        }
      }
    } else {
      // The bit must be updated before InsertTopLevelLocked is called below, as it decides the
      // group.
      if (after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
      else if (after == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
      auto &v = T().topLevels;
      if (after == HWND_BOTTOM) {
        // A window sent to the bottom loses its topmost state; otherwise a topmost window would
        // sit behind the plain ones.
        w->exStyle &= ~WS_EX_TOPMOST;
        v.erase(std::remove(v.begin(), v.end(), h), v.end());
        v.push_back(h);
      } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST || !after) {
        InsertTopLevelLocked(h, w->exStyle & WS_EX_TOPMOST, true);
      } else {
        v.erase(std::remove(v.begin(), v.end(), h), v.end());
        auto it = std::find(v.begin(), v.end(), after);
        v.insert(it == v.end() ? v.end() : it + 1, h);
      }
    }
  }
  // SW_SHOWNA shows without activating.
  if (flags & SWP_SHOWWINDOW) ShowWindow(h, SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowWindow(h, SW_HIDE);
  if (!Peek(h)) return TRUE;
  SendMessageW(h, WM_WINDOWPOSCHANGED, 0, (LPARAM)&wp);
  // Compared with the rectangle as it is now, so further moves made by the handlers are counted.
  bool moved = old.left != w->rect.left || old.top != w->rect.top;
  bool sized = (old.right - old.left) != (w->rect.right - w->rect.left) ||
               (old.bottom - old.top) != (w->rect.bottom - w->rect.top);
  if (sized) {
    SIZE cl = ClientSize(*w);
    SendMessageW(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cl.cx, cl.cy));
  }
  if (moved) SendMessageW(h, WM_MOVE, 0, MAKELPARAM(w->rect.left, w->rect.top));
  if ((w->style & WS_CHILD) && !(flags & SWP_NOACTIVATE)) SendMessageW(h, WM_CHILDACTIVATE, 0, 0);
  if (!(flags & SWP_NOREDRAW) && (moved || sized)) {
    Invalidate(h);
    // The parent is repainted too, because the child may have uncovered part of it.
    if (w->style & WS_CHILD) Invalidate(w->parent);
  }
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND h, LPRECT r) {
  WndPtr w = Get(h);
  if (!w || !r) return FALSE;
  SIZE s = ClientSize(*w);
  *r = RECT{0, 0, s.cx, s.cy};
  return TRUE;
}

// Converts to screen coordinates, which matters for a child, whose stored rectangle is relative to
// its parent.
BOOL WINAPI GetWindowRect(HWND h, LPRECT r) {
  WndPtr w = Get(h);
  if (!w || !r) return FALSE;
  POINT o = WindowOrigin(*w);
  *r = RECT{o.x, o.y, o.x + w->rect.right - w->rect.left, o.y + w->rect.bottom - w->rect.top};
  return TRUE;
}

BOOL WINAPI AdjustWindowRectEx(LPRECT r, DWORD style, BOOL menu, DWORD exStyle) {
  if (!r) return FALSE;
  // The scroll bar styles are masked out because this call, by its Windows contract, does not
  // allow for them. A window with scroll bars ends up with a smaller client area than was asked
  // for.
  RECT in = NcInsets(style & ~(WS_VSCROLL | WS_HSCROLL), exStyle);
  r->left -= in.left;
  r->top -= in.top + (menu ? GetSystemMetrics(SM_CYMENU) : 0);
  r->right += in.right;
  r->bottom += in.bottom;
  return TRUE;
}

// Null and the desktop both stand for the screen, with origin (0,0). From a client origin of
// (100,50) to one of (30,20) the shift is (70,30), so the point (5,5) becomes (75,35).
INT WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT n) {
  POINT a{0, 0}, b{0, 0};
  if (from && from != GetDesktopWindow()) {
    WndPtr w = Get(from);
    if (!w) return 0;
    a = ClientOrigin(*w);
  }
  if (to && to != GetDesktopWindow()) {
    WndPtr w = Get(to);
    if (!w) return 0;
    b = ClientOrigin(*w);
  }
  LONG dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; pts && i < n; ++i) pts[i].x += dx, pts[i].y += dy;
  // A shift of zero is a valid result and looks the same as failure, so the last error is cleared
  // to let callers tell them apart.
  SetLastError(0);
  return MAKELONG(WORD(SHORT(dx)), WORD(SHORT(dy)));
}

BOOL WINAPI ScreenToClient(HWND h, LPPOINT p) {
  WndPtr w = Get(h);
  if (!w || !p) return FALSE;
  POINT o = ClientOrigin(*w);
  p->x -= o.x;
  p->y -= o.y;
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND h, LPPOINT p) {
  WndPtr w = Get(h);
  if (!w || !p) return FALSE;
  POINT o = ClientOrigin(*w);
  p->x += o.x;
  p->y += o.y;
  return TRUE;
}

// Looks one level deep, front to back, and includes hidden children. pt is in client coordinates,
// as are the child rectangles. A point outside the client area gives null; one that hits no child
// gives the parent.
HWND WINAPI ChildWindowFromPoint(HWND parent, POINT pt) {
  WndPtr p = Get(parent);
  if (!p) return nullptr;
  SIZE s = ClientSize(*p);
  if (pt.x < 0 || pt.y < 0 || pt.x >= s.cx || pt.y >= s.cy) return nullptr;
  std::vector<HWND> kids;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    kids = p->children;
  }
  for (HWND c : kids) {
    WndPtr w = Peek(c);
    if (w && PtInRect(&w->rect, pt)) return c;
  }
  return parent;
}

// Takes the frontmost visible top-level window under the point, then goes down through visible
// children until none contains it. The original screen point is converted afresh at each level,
// because child rectangles are relative to the window being searched.
HWND WINAPI WindowFromPoint(POINT pt) {
  for (HWND top : TopLevels()) {
    WndPtr w = Peek(top);
    if (!w || !(w->style & WS_VISIBLE) || !PtInRect(&w->rect, pt)) continue;
    HWND cur = top;
    for (;;) {
      POINT local = pt;
      ScreenToClient(cur, &local);
      HWND next = nullptr;
      WndPtr cw = Peek(cur);
      std::vector<HWND> kids;
      {
        std::lock_guard<std::recursive_mutex> g(Lock());
        kids = cw->children;
      }
      for (HWND c : kids) {
        WndPtr k = Peek(c);
        if (k && (k->style & WS_VISIBLE) && PtInRect(&k->rect, local)) {
          next = c;
          break;
        }
      }
      if (!next) return cur;
      cur = next;
    }
  }
  return nullptr;
}


} // extern "C"
