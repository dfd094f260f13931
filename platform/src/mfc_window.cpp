// Class library windows: the handle map, the window procedure that routes
// messages through message maps, subclassing, creation, the message filter
// that gives PreTranslateMessage its turn in modal loops, and the window
// calls.
#include "internal.h"
#include "mfc_internal.h"
#include <list>
#include <map>
#include <memory>
#include <mutex>

// Ties window handles to CWnd objects and carries window messages to their handlers. CreateEx
// leaves the object pending for its thread, and the first message to reach AfxWndProc attaches it
// through SubclassWindow. From then on a message goes from AfxWndProc to WindowProc and OnWndMsg,
// which searches the message maps from the derived class to its bases; what no handler takes goes
// to the earlier window procedure or the system's default. WM_NCDESTROY ends the pairing. The
// handle maps share one lock, while the current message, pending object and filter hook belong to
// a thread.
IMPLEMENT_DYNAMIC(CCmdTarget, CObject)
IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

namespace {

// Recursive because FromHandle holds it while it calls FromHandlePermanent.
std::recursive_mutex &MapLock() {
  static std::recursive_mutex m;
  return m;
}
std::map<HWND, CWnd *> &Owners() {
  static auto *m = new std::map<HWND, CWnd *>;
  return *m;
}
std::map<HWND, std::unique_ptr<CWnd>> &Temps() {
  static auto *m = new std::map<HWND, std::unique_ptr<CWnd>>;
  return *m;
}

// The CWnd destructor destroys a window it still holds, so the handle must be cleared before the
// erase. Pointers to the temporary and the iterator are invalid afterwards.
void DropTemp(std::map<HWND, std::unique_ptr<CWnd>>::iterator it) {
  it->second->m_hWnd = nullptr;  // a temporary never destroys its window
  Temps().erase(it);
}

// The message being handled on this thread (for Default) and the object
// that a window being created on this thread is to be attached to.
thread_local MSG t_current{};
thread_local HHOOK t_filter = nullptr;

// A modal dialog loop calls this before it dispatches a message; answering 1 tells the loop that
// the message has been dealt with.
LRESULT CALLBACK MsgFilter(INT code, WPARAM wp, LPARAM lp) {
  MSG *m = reinterpret_cast<MSG *>(lp);
  if (code == MSGF_DIALOGBOX && m && m->hwnd) {
    HWND top = ::GetAncestor(m->hwnd, GA_ROOT);
    if (CWnd::WalkPreTranslateTree(top, m)) return 1;
  }
  return CallNextHookEx(t_filter, code, wp, lp);
}

// The hook covers one thread, so each thread that attaches a window needs its own. If the hook
// fails, t_filter stays null and the next Attach on the thread tries again.
void EnsureFilter() {
  if (!t_filter) t_filter = SetWindowsHookExW(WH_MSGFILTER, MsgFilter, nullptr, GetCurrentThreadId());
}

// Map entries store their handlers under one common pointer type. The cast must restore the
// handler's real signature, so nSig has to match the function it stands beside.
template <class F> F As(AFX_PMSG p) { return AfxPmsgCast<F>(p); }

// Calls a map entry's handler for a window message.
LRESULT CallHandler(CWnd *w, const AFX_MSGMAP_ENTRY &e, UINT msg, WPARAM wp, LPARAM lp) {
  switch (e.nSig) {
  case AfxSig_vv: (w->*e.pfn)(); return 0;
  case AfxSig_bD: return (w->*As<BOOL (CWnd::*)(CDC *)>(e.pfn))(CDC::FromHandle((HDC)wp));
  case AfxSig_vw: (w->*As<void (CWnd::*)(UINT_PTR)>(e.pfn))(UINT_PTR(wp)); return 0;
  case AfxSig_bWww:
    return (w->*As<BOOL (CWnd::*)(CWnd *, UINT, UINT)>(e.pfn))(CWnd::FromHandle((HWND)wp), LOWORD(lp), HIWORD(lp));
  case AfxSig_vbw: (w->*As<void (CWnd::*)(BOOL, UINT)>(e.pfn))(BOOL(wp), UINT(lp)); return 0;
  case AfxSig_vwl: (w->*As<void (CWnd::*)(UINT, LPARAM)>(e.pfn))(UINT(wp), lp); return 0;
  case AfxSig_hv: return (LRESULT)(w->*As<HCURSOR (CWnd::*)()>(e.pfn))();
  case AfxSig_hDWw:
    // The difference gives the kind of control as a small index: WM_CTLCOLORMSGBOX gives 0 and
    // WM_CTLCOLORSTATIC, 0x138 - 0x132, gives 6.
    return (LRESULT)(w->*As<HBRUSH (CWnd::*)(CDC *, CWnd *, UINT)>(e.pfn))(
        CDC::FromHandle((HDC)wp), CWnd::FromHandle((HWND)lp), msg - WM_CTLCOLORMSGBOX);
  case AfxSig_vwp: (w->*As<void (CWnd::*)(UINT, CPoint)>(e.pfn))(UINT(wp), CPoint(lp)); return 0;
  case AfxSig_bwsp:
    // The cast to short keeps the sign of the high word: 0xFF88 arrives as -120, not 65416.
    return (w->*As<BOOL (CWnd::*)(UINT, short, CPoint)>(e.pfn))(LOWORD(wp), short(HIWORD(wp)), CPoint(lp));
  case AfxSig_vwwW: {
    // Null when the window's own scroll bar sent the message, as lp is then 0, or when no
    // CScrollBar is attached to the control. A temporary wrapper would be a plain CWnd, so the
    // permanent map is enough.
    auto *bar = dynamic_cast<CScrollBar *>(CWnd::FromHandlePermanent((HWND)lp));
    (w->*As<void (CWnd::*)(UINT, UINT, CScrollBar *)>(e.pfn))(LOWORD(wp), HIWORD(wp), bar);
    return 0;
  }
  case AfxSig_lwl: return (w->*As<LRESULT (CWnd::*)(WPARAM, LPARAM)>(e.pfn))(wp, lp);
  }
  return 0;
}

bool IsCtlColor(UINT msg) { return msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC; }

} // namespace

// ---- the handle map ----------------------------------------------------------
CWnd *CWnd::FromHandlePermanent(HWND h) {
  // Finds attached objects and makes no temporary, so null means the window has no object.
  std::lock_guard<std::recursive_mutex> g(MapLock());
  auto it = Owners().find(h);
  return it == Owners().end() ? nullptr : it->second;
}

CWnd *CWnd::FromHandle(HWND h) {
  if (!h) return nullptr;
  std::lock_guard<std::recursive_mutex> g(MapLock());
  if (CWnd *w = FromHandlePermanent(h)) return w;
  auto &temps = Temps();
  // Clears out temporaries whose windows have gone. The next position is taken first because
  // DropTemp erases the current one.
  for (auto it = temps.begin(); it != temps.end();) {
    auto next = std::next(it);
    if (!::IsWindow(it->first)) DropTemp(it);
    it = next;
  }
  auto &w = temps[h];
  if (!w) {
    w = std::make_unique<CWnd>();
    w->m_hWnd = h;
  }
  return w.get();
}

BOOL CWnd::Attach(HWND h) {
  // Keeps the pairing one to one: an object holding a window takes no second one, and a window
  // with an owner below is refused too.
  if (!h || m_hWnd) return FALSE;
  std::lock_guard<std::recursive_mutex> g(MapLock());
  if (Owners().count(h)) return FALSE;
  Owners()[h] = this;
  m_hWnd = h;
  auto t = Temps().find(h);
  if (t != Temps().end()) DropTemp(t);
  EnsureFilter();
  return TRUE;
}

HWND CWnd::Detach() {
  std::lock_guard<std::recursive_mutex> g(MapLock());
  HWND h = m_hWnd;
  if (h) {
    auto it = Owners().find(h);
    // The entry goes if it still names this object. The window itself is left as it is.
    if (it != Owners().end() && it->second == this) Owners().erase(it);
  }
  m_hWnd = nullptr;
  return h;
}

BOOL CWnd::SubclassWindow(HWND h) {
  if (!Attach(h)) return FALSE;
  // Runs with m_hWnd already set but before the procedure is replaced, so an override can use the
  // window while messages still take the old route.
  PreSubclassWindow();
  auto old = (WNDPROC)::SetWindowLongPtrW(h, GWLP_WNDPROC, (LONG_PTR)AfxWndProc);
  // Windows of classes registered by AfxRegisterWndClass already run AfxWndProc. Storing it as the
  // earlier procedure would make DefWindowProc call back into AfxWndProc without end.
  if (old != AfxWndProc) m_pfnSuper = old;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd *parent) {
  HWND c = parent ? ::GetDlgItem(parent->m_hWnd, INT(id)) : nullptr;
  return c ? SubclassWindow(c) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
  // Puts the earlier procedure back while m_hWnd is still known, as Detach clears it.
  if (m_pfnSuper && m_hWnd) ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, (LONG_PTR)m_pfnSuper);
  m_pfnSuper = nullptr;
  return Detach();
}

CWnd::~CWnd() {
  if (m_hWnd && ::IsWindow(m_hWnd)) {
    // Kept in a local because UnsubclassWindow clears m_hWnd. Messages sent during destruction
    // then no longer reach this half-destroyed object, and PostNcDestroy is not called on this
    // path.
    HWND h = m_hWnd;
    // The window goes without this object: its own procedure takes over.
    UnsubclassWindow();
    ::DestroyWindow(h);
  }
  // Covers a window that had already gone: its map entry must not keep pointing at this object.
  Detach();
}

void CWnd::PreSubclassWindow() {}
void CWnd::PostNcDestroy() {}

// ---- messages ---------------------------------------------------------------------
namespace plat::mfc {

CWnd *&Creating() {
  thread_local CWnd *creating = nullptr;
  return creating;
}

CWnd *AttachCreating(HWND h) {
  CWnd *w = Creating();
  if (!w) return nullptr;
  // Cleared before subclassing, so a window created from PreSubclassWindow is not attached to this
  // object by mistake. CreateEx also reads the change as a sign that the attachment was tried.
  Creating() = nullptr;
  if (!w->SubclassWindow(h)) return nullptr;
  return w;
}

} // namespace plat::mfc

LRESULT CALLBACK AfxWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  CWnd *w = CWnd::FromHandlePermanent(h);
  if (!w) w = plat::mfc::AttachCreating(h);
  if (!w) return ::DefWindowProcW(h, msg, wp, lp);
  // Messages nest when a handler sends another one. Saving the outer message lets Default work
  // again after the inner one returns.
  MSG saved = t_current;
  t_current = MSG{};
  t_current.hwnd = h;
  t_current.message = msg;
  t_current.wParam = wp;
  t_current.lParam = lp;
  LRESULT r = w->WindowProc(msg, wp, lp);
  t_current = saved;
  // The last message of a window. The map is asked again because a handler may have detached the
  // object meanwhile. PostNcDestroy comes last, since an override may delete the object; w is not
  // used after it.
  if (msg == WM_NCDESTROY && CWnd::FromHandlePermanent(h) == w) {
    w->m_pfnSuper = nullptr;
    w->Detach();
    w->PostNcDestroy();
  }
  return r;
}

LRESULT CWnd::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT r = 0;
  if (!OnWndMsg(msg, wp, lp, &r)) r = DefWindowProc(msg, wp, lp);
  return r;
}

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (m_pfnSuper) return ::CallWindowProcW(m_pfnSuper, m_hWnd, msg, wp, lp);
  return ::DefWindowProcW(m_hWnd, msg, wp, lp);
}

// Lets a handler pass on the message it is handling with the original parameters, even though it
// received them unpacked. Answers 0 when the thread's current message belongs to another window.
LRESULT CWnd::Default() {
  if (t_current.hwnd != m_hWnd) return 0;
  return DefWindowProc(t_current.message, t_current.wParam, t_current.lParam);
}

// The root of the map chain: no base and just the end marker, so searches stop here.
const AFX_MSGMAP *CWnd::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
  static const AFX_MSGMAP map = {nullptr, entries};
  return &map;
}
const AFX_MSGMAP *CWnd::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CWnd::OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT *result) {
  LRESULT r = 0;
  if (msg == WM_COMMAND) {
    // Commands are matched by control id and notification code, which the general search below
    // does not look at.
    if (!OnCommand(wp, lp)) return FALSE;
    if (result) *result = 0;
    return TRUE;
  }
  // One map entry serves the whole range of color messages. CallHandler still gets the real
  // message, from which it works out the kind of control.
  UINT key = IsCtlColor(msg) ? UINT(WM_CTLCOLORMSGBOX) : msg;
  // The most derived class comes first and the first match ends the search, so a derived handler
  // hides one in a base.
  for (const AFX_MSGMAP *map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY *e = map->lpEntries; e->nSig != AfxSig_end; ++e) {
      if (e->nMessage != key || e->nMessage == WM_COMMAND) continue;
      r = CallHandler(this, *e, msg, wp, lp);
      if (result) *result = r;
      return TRUE;
    }
  }
  // Owner-draw messages about a control go to the control's own object.
  if (msg == WM_DRAWITEM || msg == WM_MEASUREITEM) {
    HWND ctl = nullptr;
    // WM_DRAWITEM names the control's window, while WM_MEASUREITEM carries just its id, hence the
    // lookup below. Menu items have no control window and are left out.
    if (msg == WM_DRAWITEM && lp && ((LPDRAWITEMSTRUCT)lp)->CtlType != ODT_MENU) ctl = ((LPDRAWITEMSTRUCT)lp)->hwndItem;
    if (msg == WM_MEASUREITEM && lp && ((LPMEASUREITEMSTRUCT)lp)->CtlType != ODT_MENU)
      ctl = ::GetDlgItem(m_hWnd, INT(((LPMEASUREITEMSTRUCT)lp)->CtlID));
    CWnd *child = ctl ? FromHandlePermanent(ctl) : nullptr;
    if (child && child->OnChildNotify(msg, wp, lp, &r)) {
      if (result) *result = r;
      return TRUE;
    }
  }
  return FALSE;
}

BOOL CWnd::OnCommand(WPARAM wp, LPARAM) {
  // For a wp of 0x00010064 the id is 100 and the code 1; an entry matches when its code is 1 and
  // 100 lies within nID to nLastID, both included.
  UINT id = LOWORD(wp), code = HIWORD(wp);
  for (const AFX_MSGMAP *map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY *e = map->lpEntries; e->nSig != AfxSig_end; ++e) {
      if (e->nMessage != WM_COMMAND || e->nCode != code || id < e->nID || id > e->nLastID) continue;
      (this->*e->pfn)();
      return TRUE;
    }
  }
  return FALSE;
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT *) { return FALSE; }
BOOL CWnd::PreTranslateMessage(MSG *) { return FALSE; }

BOOL CWnd::WalkPreTranslateTree(HWND stop, MSG *msg) {
  for (HWND h = msg->hwnd; h;) {
    if (CWnd *w = FromHandlePermanent(h); w && w->PreTranslateMessage(msg)) return TRUE;
    // Stops after the given window or the first one that is not a child. For a popup GetParent may
    // answer the owner, which must not see the popup's messages.
    if (h == stop || !(::GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) break;
    h = ::GetParent(h);
  }
  return FALSE;
}

// ---- creation ----------------------------------------------------------------------
BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, INT x, INT y, INT cx, INT cy,
                    HWND parent, HMENU idOrMenu, LPVOID param) {
  if (m_hWnd) return FALSE;
  CWnd *&creating = plat::mfc::Creating();
  // Creations can nest, as a handler may create further windows while this one is being made, so
  // the outer pending object is put back afterwards.
  CWnd *saved = creating;
  creating = this;
  HWND h = ::CreateWindowExW(exStyle, className, windowName, style, x, y, cx, cy, parent, idOrMenu,
                             AfxGetInstanceHandle(), param);
  // AttachCreating clears the pending pointer, so a changed value shows that AfxWndProc took the
  // object during creation.
  bool attached = creating != this;
  creating = saved;
  if (!h) {
    // The window failed after the object was attached; an entry for the dead handle must not
    // remain.
    if (attached) Detach();
    return FALSE;
  }
  // A class of the system: its procedure saw the creation; routing starts now.
  if (!attached) return SubclassWindow(h);
  return TRUE;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT &r, CWnd *parent,
                    UINT id, LPVOID param) {
  return CreateEx(exStyle, className, windowName, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                  parent ? parent->m_hWnd : nullptr, (HMENU)(UINT_PTR)id, param);
}

BOOL CWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT &r, CWnd *parent, UINT id,
                  LPVOID param) {
  return CreateEx(0, className, windowName, style | WS_CHILD, r, parent, id, param);
}

BOOL CWnd::DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }

LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
  // A list keeps its strings in place as it grows and is not freed, so the returned pointers stay
  // valid.
  static auto *names = new std::list<std::u16string>;
  HINSTANCE inst = AfxGetInstanceHandle();
  WCHAR name[128];
  // The name is built from the class settings, so equal settings lead to the same name and share
  // one class.
  wsprintfW(name, TEXT("Afx:%p:%x:%p:%p:%p"), (void *)inst, classStyle, (void *)cursor, (void *)background,
            (void *)icon);
  std::lock_guard<std::recursive_mutex> g(MapLock());
  const std::u16string *known = nullptr;
  for (auto &n : *names)
    if (n == name) known = &n;
  WNDCLASSW wc{};
  wc.style = classStyle;
  wc.lpfnWndProc = AfxWndProc;
  wc.hInstance = inst;
  wc.hCursor = cursor;
  wc.hbrBackground = background;
  wc.hIcon = icon;
  wc.lpszClassName = name;
  // A name handed out before is registered again when its class has gone
  // (the window manager was reset).
  WNDCLASSW existing{};
  if (!::GetClassInfoW(inst, name, &existing) && !::RegisterClassW(&wc)) return nullptr;
  if (known) return known->c_str();
  names->push_back(name);
  return names->back().c_str();
}

// ---- window calls -------------------------------------------------------------------
namespace {
// Changes a style word; with flags, SetWindowPos applies the frame change.
BOOL ModifyLong(HWND h, INT index, DWORD remove, DWORD add, UINT flags) {
  DWORD style = DWORD(::GetWindowLongW(h, index)), changed = (style & ~remove) | add;
  if (changed == style) return FALSE;
  ::SetWindowLongW(h, index, LONG(changed));
  if (flags) ::SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
  return TRUE;
}
} // namespace

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) { return ModifyLong(m_hWnd, GWL_STYLE, remove, add, flags); }
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
  return ModifyLong(m_hWnd, GWL_EXSTYLE, remove, add, flags);
}

BOOL CWnd::SetWindowPos(const CWnd *after, INT x, INT y, INT cx, INT cy, UINT flags) {
  return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
}

// Centers a child over its parent or the given window, in the parent's client coordinates. A
// top-level window is centered over its owner in screen coordinates, or in the work area when the
// owner is absent, hidden or minimized.
void CWnd::CenterWindow(CWnd *alternateOwner) {
  CRect rc;
  GetWindowRect(&rc);
  bool child = GetStyle() & WS_CHILD;
  HWND center = alternateOwner ? alternateOwner->m_hWnd
                               : (child ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER));
  CRect work, area;
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  if (child) {
    HWND parent = ::GetParent(m_hWnd);
    ::GetClientRect(parent, &area);
    if (center && center != parent) {
      ::GetWindowRect(center, &area);
      ::MapWindowPoints(nullptr, parent, (LPPOINT)&area, 2);
    }
  } else if (center && ::IsWindowVisible(center) && !::IsIconic(center)) {
    ::GetWindowRect(center, &area);
  } else {
    area = work;
  }
  // An area from 0 to 800 and a window 200 wide give x = 0 + (800 - 200) / 2 = 300.
  INT x = area.left + (area.Width() - rc.Width()) / 2, y = area.top + (area.Height() - rc.Height()) / 2;
  // The lower bound is applied last, so a window larger than the work area keeps its top left
  // corner visible: with a work area 0 to 1000 and a width of 1200, min gives -200 and max brings
  // it back to 0.
  if (!child) {
    // A popup stays on the work area.
    x = std::max<INT>(work.left, std::min<INT>(x, work.right - rc.Width()));
    y = std::max<INT>(work.top, std::min<INT>(y, work.bottom - rc.Height()));
  }
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::GetWindowText(CString &s) const {
  // The reported length may exceed the real text, so ReleaseBuffer cuts at the ending zero. The n
  // + 1 counts that zero, which lands on the string's own terminator.
  INT n = ::GetWindowTextLengthW(m_hWnd);
  ::GetWindowTextW(m_hWnd, s.GetBufferSetLength(n), n + 1);
  s.ReleaseBuffer();
}

INT CWnd::GetDlgItemText(INT id, CString &s) const {
  // Emptied first, so a missing control leaves an empty text along with the 0.
  s.Empty();
  HWND c = ::GetDlgItem(m_hWnd, id);
  if (!c) return 0;
  CWnd::FromHandle(c)->GetWindowText(s);
  return s.GetLength();
}

CFont *CWnd::GetFont() const { return CFont::FromHandle((HFONT)SendMessage(WM_GETFONT)); }

// The context is borrowed from the window and has to go back through ReleaseDC.
CDC *CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
INT CWnd::ReleaseDC(CDC *dc) { return dc ? ::ReleaseDC(m_hWnd, dc->m_hDC) : 0; }
