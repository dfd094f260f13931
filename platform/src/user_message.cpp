// Messages: sending, posting, the per-thread queue with timers on the
// platform clock, the default window procedure, system metrics, cursors and
// key state.
#include "user_internal.h"
#include <algorithm>
#include <chrono>
#include <deque>
#include <pthread.h>
#include <thread>

namespace plat::user {
namespace {

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT elapse;
  // Clock tick in milliseconds from which the timer may fire. Only the thread named in the last
  // field gets its WM_TIMER; other threads skip the entry.
  ULONGLONG due;
  TIMERPROC proc;
  unsigned long thread;
};

// One thread's pending input. Quitting is a flag and not a queued message, so TakeMessage can hold
// WM_QUIT back until no matching posted message is left.
struct Queue {
  std::deque<MSG> posted;
  bool quit = false;
  INT quitCode = 0;
  DWORD lastTime = 0;
  POINT lastPos{0, 0};
};

struct State {
  std::map<unsigned long, Queue> queues;
  std::vector<Timer> timers;
  UINT_PTR nextTimerId = 1;
  HCURSOR cursor = nullptr;
  POINT cursorPos{0, 0};
  SHORT keys[256] = {};
  std::vector<std::u16string> registered;
};
State &S() {
  static State *s = new State;
  return *s;
}
unsigned long ThisThread() { return (unsigned long)pthread_self(); }

// The registered message names are left alone, so an id handed out by RegisterWindowMessageW
// before a reset still means the same name after it.
void ResetState() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto &s = S();
  s.queues.clear();
  s.timers.clear();
  s.nextTimerId = 1;
  s.cursor = nullptr;
  std::fill(std::begin(s.keys), std::end(s.keys), SHORT(0));
}
plat::ResetHook g_reset(ResetState);

// Stamps the current clock and cursor position. For posted messages that is the moment of posting;
// paint and timer messages are built on demand, so they carry the moment they were taken.
MSG MakeMsg(HWND h, UINT m, WPARAM w, LPARAM l) {
  MSG msg{};
  msg.hwnd = h;
  msg.message = m;
  msg.wParam = w;
  msg.lParam = l;
  msg.time = DWORD(ClockTickMs());
  msg.pt = S().cursorPos;
  return msg;
}

// A window filter also admits messages for that window's descendants. The range includes both
// ends, and 0 with 0 stands for no range at all.
bool Matches(const MSG &m, HWND filter, UINT lo, UINT hi) {
  if (filter && m.hwnd != filter && !IsChild(filter, m.hwnd)) return false;
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

// A window of this thread waiting for WM_PAINT.
HWND FindPaintable(HWND filter) {
  std::vector<HWND> roots = TopLevels();
  std::function<HWND(HWND)> walk = [&](HWND h) -> HWND {
    WndPtr w = Peek(h);
    // Returning here prunes the whole subtree: children of a hidden window, or of one made by
    // another thread, are not looked at.
    if (!w || !(w->style & WS_VISIBLE) || w->thread != ThisThread()) return nullptr;
    if ((w->needPaint || w->needFrame) && (!filter || filter == h || IsChild(filter, h))) return h;
    std::vector<HWND> kids;
    {
      std::lock_guard<std::recursive_mutex> g(Lock());
      // The child list is copied under the lock and walked after releasing it, so a change to the
      // list cannot upset the iteration.
      kids = w->children;
    }
    for (HWND c : kids)
      if (HWND r = walk(c)) return r;
    return nullptr;
  };
  for (HWND r : roots)
    if (HWND h = walk(r)) return h;
  return nullptr;
}

// Takes the next message without waiting; false when there is none.
bool TakeMessage(MSG *out, HWND filter, UINT lo, UINT hi, bool remove, bool paint = true) {
  std::unique_lock<std::recursive_mutex> g(Lock());
  auto &s = S();
  // Sources are tried in a fixed order: posted messages, the quit flag, painting, then due timers.
  // A steady stream of posted messages therefore delays both painting and timers.
  Queue &q = s.queues[ThisThread()];
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!Matches(*it, filter, lo, hi)) continue;
    *out = *it;
    if (remove) q.posted.erase(it);
    q.lastTime = out->time;
    return true;
  }
  if (q.quit && (lo == 0 || (lo <= WM_QUIT && hi >= WM_QUIT))) {
    *out = MakeMsg(nullptr, WM_QUIT, WPARAM(q.quitCode), 0);
    // Only a removing call clears the flag; a peek leaves WM_QUIT to be found again.
    if (remove) q.quit = false;
    return true;
  }
  // The paint search runs without the lock, which is taken again for the timers. A WM_PAINT is not
  // used up here even when remove is set: the window's own flags must be cleared, or it is found
  // again.
  g.unlock();
  if (paint && (lo == 0 || (lo <= WM_PAINT && hi >= WM_PAINT))) {
    if (HWND h = FindPaintable(filter)) {
      *out = MakeMsg(h, WM_PAINT, 0, 0);
      return true;
    }
  }
  g.lock();
  if (lo == 0 || (lo <= WM_TIMER && hi >= WM_TIMER)) {
    ULONGLONG now = ClockTickMs();
    for (auto &t : s.timers) {
      if (t.thread != ThisThread() || t.due > now) continue;
      if (filter && t.hwnd != filter && !IsChild(filter, t.hwnd)) continue;
      *out = MakeMsg(t.hwnd, WM_TIMER, t.id, (LPARAM)t.proc);
      // The next period counts from now and not from the old due time, so missed periods collapse
      // into one message. A 10 ms timer due at 100 but taken at 135 is next due at 145.
      if (remove) t.due = now + t.elapse;
      return true;
    }
  }
  return false;
}

// The earliest timer of this thread, if any.
bool NextTimerDue(ULONGLONG *due) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  bool any = false;
  for (auto &t : S().timers) {
    if (t.thread != ThisThread()) continue;
    // The caller's variable is written only when a timer is found, so it may be read only after a
    // true result.
    if (!any || t.due < *due) *due = t.due;
    any = true;
  }
  return any;
}

void WaitUntil(ULONGLONG due) {
  if (ClockIsVirtual()) {
    // A virtual clock jumps straight to the due tick without sleeping, which makes the timer due
    // for the next TakeMessage at once.
    ClockAdvanceToTick(due);
    return;
  }
  ULONGLONG now = ClockTickMs();
  if (due > now) std::this_thread::sleep_for(std::chrono::milliseconds(due - now));
}

} // namespace

// Handles at most one message and returns whether it did, so callers can loop until false. With
// paint false, windows waiting to be painted are passed over and stay marked.
bool PumpOnce(bool paint) {
  MSG m;
  if (!TakeMessage(&m, nullptr, 0, 0, true, paint)) return false;
  if (m.message == WM_QUIT) {
    PostQuitMessage(INT(m.wParam));  // keep it for the caller's own loop
    return false;
  }
  DispatchMessageW(&m);
  return true;
}

void KillWindowTimers(HWND h) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto &v = S().timers;
  v.erase(std::remove_if(v.begin(), v.end(), [&](const Timer &t) { return t.hwnd == h; }), v.end());
}

// Reports a control's event as WM_COMMAND, with the control id in the low word, the code in the
// high word and the control's handle in lParam. Windows without WS_CHILD or without a parent
// report nothing.
void NotifyParent(HWND ctl, WORD code) {
  WndPtr w = Peek(ctl);
  if (!w || !(w->style & WS_CHILD) || !w->parent) return;
  SendMessageW(w->parent, WM_COMMAND, MAKEWPARAM(WORD(w->id), code), (LPARAM)ctl);
}

// Fills in the common header, which may be the start of a larger record, and sends it
// synchronously, so nm may live on the caller's stack. The parent's answer is returned; without a
// parent it is 0.
LRESULT SendNotify(HWND ctl, UINT code, NMHDR *nm) {
  WndPtr w = Peek(ctl);
  if (!w || !w->parent) return 0;
  nm->hwndFrom = ctl;
  nm->idFrom = UINT_PTR(w->id);
  nm->code = code;
  return SendMessageW(w->parent, WM_NOTIFY, WPARAM(w->id), (LPARAM)nm);
}

HFONT FontOf(HWND h) {
  HFONT f = (HFONT)SendMessageW(h, WM_GETFONT, 0, 0);
  return f ? f : (HFONT)GetStockObject(DEFAULT_GUI_FONT);
}

} // namespace plat::user

namespace plat {
// The spooler's broadcast of a text message (WM_DEVMODECHANGE) to every
// top-level window.
void BroadcastTextMessage(UINT message, LPCWSTR text) {
  // The list is taken before the first send, and a handler may destroy windows further down it,
  // hence the check on each turn.
  for (HWND h : user::TopLevels())
    if (IsWindow(h)) SendMessageW(h, message, 0, (LPARAM)text);
}
} // namespace plat

using namespace plat::user;
using plat::ClockTickMs;

extern "C" {

LRESULT WINAPI SendMessageW(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (h == HWND_BROADCAST) {
    // A broadcast calls the top-level windows one after another and drops their answers.
    for (HWND top : TopLevels()) SendMessageW(top, msg, wp, lp);
    return 0;
  }
  WndPtr w = Get(h);
  if (!w || !w->proc) return 0;
  // The procedure is called directly on the calling thread, also for a window that belongs to
  // another one; nothing is queued. An unknown window and a result of 0 look the same to the
  // caller.
  return w->proc(h, msg, wp, lp);
}

LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (!proc) return 0;
  return proc(h, msg, wp, lp);
}

BOOL WINAPI PostMessageW(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // A message with no window goes to the caller's own queue; otherwise it goes to the queue of the
  // thread recorded for the window.
  unsigned long thread = ThisThread();
  if (h) {
    WndPtr w = Get(h);
    if (!w) return FALSE;
    thread = w->thread;
  }
  std::lock_guard<std::recursive_mutex> g(Lock());
  S().queues[thread].posted.push_back(MakeMsg(h, msg, wp, lp));
  return TRUE;
}

void WINAPI PostQuitMessage(INT code) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Queue &q = S().queues[ThisThread()];
  q.quit = true;
  q.quitCode = code;
}

BOOL WINAPI PeekMessageW(LPMSG msg, HWND h, UINT lo, UINT hi, UINT remove) {
  if (!msg) return FALSE;
  return TakeMessage(msg, h, lo, hi, remove & PM_REMOVE);
}

BOOL WINAPI GetMessageW(LPMSG msg, HWND h, UINT lo, UINT hi) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  for (;;) {
    // Each round tries to take a message first. If there is none, waiting for this thread's
    // earliest timer makes that timer due, and the next round looks again.
    if (TakeMessage(msg, h, lo, hi, true)) return msg->message != WM_QUIT;
    ULONGLONG due = 0;
    if (NextTimerDue(&due)) {
      WaitUntil(due);
      continue;
    }
    // No input ever arrives here: waiting would never end.
    Fail("GetMessageW would wait forever: no posted message, paint or timer");
    *msg = MakeMsg(nullptr, WM_QUIT, 0, 0);
    return FALSE;
  }
}

DWORD WINAPI MsgWaitForMultipleObjects(DWORD n, const HANDLE *handles, BOOL all, DWORD ms, DWORD mask) {
  if (n > MAXIMUM_WAIT_OBJECTS || (n && !handles)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  ULONGLONG start = ClockTickMs();
  for (;;) {
    if (n) {
      // A poll with zero timeout on each round, so signalled objects win over messages that are
      // also waiting.
      DWORD r = WaitForMultipleObjects(n, handles, all, 0);
      if (r != WAIT_TIMEOUT) return r;
    }
    MSG m;
    // Looks without removing, so the message is still there for the caller's own loop. Painting
    // counts only if QS_PAINT was asked for, and a timer message only with QS_TIMER.
    if ((mask & (QS_ALLINPUT & ~QS_TIMER)) && TakeMessage(&m, nullptr, 0, 0, false, mask & QS_PAINT) &&
        (m.message != WM_TIMER || (mask & QS_TIMER)))
      return WAIT_OBJECT_0 + n;
    ULONGLONG now = ClockTickMs(), due = 0;
    bool timer = (mask & QS_TIMER) && NextTimerDue(&due);
    if (timer && due <= now) return WAIT_OBJECT_0 + n;
    bool finite = ms != INFINITE;
    // The unsigned difference from the start tick measures the whole call, so rounds that end
    // early do not extend the timeout. With ms 0 the first round already returns here.
    if (finite && now - start >= ms) return WAIT_TIMEOUT;
    // The all-ones value stands for no limit. Otherwise the wait ends at the timeout or the next
    // timer, whichever is first: start 1000, ms 500 and a timer due at 1200 give 1200.
    ULONGLONG until = finite ? start + ms : ~0ULL;
    if (timer) until = std::min(until, due);
    if (!n) {
      if (until == ~0ULL) {
        Fail("MsgWaitForMultipleObjects would wait forever: no object, posted message or timer");
        return WAIT_FAILED;
      }
      WaitUntil(until);
      continue;
    }
    // With objects to watch, the wait itself must be on them, cut to the same limit. A slice that
    // times out leads to another round, where the timer or the overall timeout is noticed.
    DWORD slice = until == ~0ULL ? INFINITE : DWORD(until - now);
    DWORD r = WaitForMultipleObjects(n, handles, all, slice);
    if (r != WAIT_TIMEOUT) return r;
  }
}

BOOL WINAPI WaitMessage(void) {
  MSG m;
  if (TakeMessage(&m, nullptr, 0, 0, false)) return TRUE;
  ULONGLONG due = 0;
  if (NextTimerDue(&due)) {
    // Returns once the timer is due without taking its message; the caller fetches it with its
    // next peek or get.
    WaitUntil(due);
    return TRUE;
  }
  Fail("WaitMessage would wait forever");
  return FALSE;
}

LRESULT WINAPI DispatchMessageW(const MSG *m) {
  if (!m) return 0;
  // A timer with a callback bypasses the window procedure, so it also works for timers that have
  // no window.
  if (m->message == WM_TIMER && m->lParam) {
    ((TIMERPROC)m->lParam)(m->hwnd, WM_TIMER, m->wParam, DWORD(ClockTickMs()));
    return 0;
  }
  if (!m->hwnd) return 0;
  LRESULT r = SendMessageW(m->hwnd, m->message, m->wParam, m->lParam);
  if (m->message == WM_PAINT) {
    // BeginPaint clears needPaint but not needFrame, and a handler may skip BeginPaint altogether.
    // With either flag still set, FindPaintable would offer the same window again without end.
    // Peek is needed because the handler may have destroyed it.
    if (WndPtr w = Peek(m->hwnd)) w->needPaint = w->needFrame = false;
  }
  return r;
}

BOOL WINAPI TranslateMessage(const MSG *m) {
  if (!m || m->message != WM_KEYDOWN) return FALSE;
  UINT vk = UINT(m->wParam);
  WCHAR ch = 0;
  if ((vk >= '0' && vk <= '9') || vk == VK_SPACE) ch = WCHAR(vk);
  else if (vk >= 'A' && vk <= 'Z') ch = WCHAR((GetKeyState(VK_SHIFT) < 0) ? vk : vk + 32);
  else if (vk == VK_BACK || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_TAB) ch = WCHAR(vk);
  if (!ch) return FALSE;
  // WM_CHAR is posted and not sent, so it arrives after the WM_KEYDOWN being handled and behind
  // messages already queued.
  PostMessageW(m->hwnd, WM_CHAR, ch, m->lParam);
  return TRUE;
}

UINT_PTR WINAPI SetTimer(HWND h, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  if (h && !Get(h)) return 0;
  if (elapse < 10) elapse = 10;
  if (elapse > 0x7FFFFFFF) elapse = 0x7FFFFFFF;
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto &s = S();
  ULONGLONG due = ClockTickMs() + elapse;
  for (auto &t : s.timers) {
    // The same window and id restart the existing timer instead of adding a second one. A call
    // with neither window nor id does not match, so it makes a new timer.
    if (t.hwnd == h && t.id == id && (h || id)) {
      t.elapse = elapse;
      t.due = due;
      t.proc = proc;
      return h ? 1 : id;
    }
  }
  // Without a window the caller's id is replaced by a fresh one, so KillTimer must be given the
  // returned value.
  if (!h) id = s.nextTimerId++;
  s.timers.push_back(Timer{h, id, elapse, due, proc, ThisThread()});
  return h ? (id ? id : 1) : id;
}

BOOL WINAPI KillTimer(HWND h, UINT_PTR id) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto &v = S().timers;
  auto it = std::find_if(v.begin(), v.end(), [&](const Timer &t) { return t.hwnd == h && t.id == id; });
  if (it == v.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  v.erase(it);
  // Remove its WM_TIMER messages already queued.
  for (auto &kv : S().queues) {
    auto &q = kv.second.posted;
    q.erase(std::remove_if(q.begin(), q.end(),
                           [&](const MSG &m) { return m.message == WM_TIMER && m.hwnd == h && m.wParam == id; }),
            q.end());
  }
  return TRUE;
}

UINT WINAPI RegisterWindowMessageW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto &v = S().registered;
  // The id is the name's position counted from 0xC000: the third distinct name gets 0xC002. A name
  // already known gets its old id back, so entries must not be removed or reordered.
  for (size_t i = 0; i < v.size(); ++i)
    if (SameText(v[i], name)) return UINT(0xC000 + i);
  v.push_back(name);
  return UINT(0xC000 + v.size() - 1);
}

SHORT WINAPI GetKeyState(INT vk) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return vk >= 0 && vk < 256 ? S().keys[vk] : 0;
}
} // extern "C"

namespace plat::user {
void SetKeyHeld(INT vk, bool held) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  // A held key has the top bit set, which makes the SHORT negative; TranslateMessage relies on
  // that with its test for less than 0. Codes outside 0 to 255 are ignored.
  if (vk >= 0 && vk < 256) S().keys[vk] = held ? SHORT(0x8000) : SHORT(0);
}
} // namespace plat::user

extern "C" {
SHORT WINAPI GetAsyncKeyState(INT vk) { return GetKeyState(vk); }

BOOL WINAPI GetCursorPos(LPPOINT p) {
  if (!p) return FALSE;
  std::lock_guard<std::recursive_mutex> g(Lock());
  *p = S().cursorPos;
  return TRUE;
}
BOOL WINAPI SetCursorPos(INT x, INT y) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  S().cursorPos = POINT{x, y};
  return TRUE;
}
DWORD WINAPI GetMessagePos(void) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  POINT p = S().cursorPos;
  // Each coordinate is cut to 16 bits, x low and y high. Negative values survive if the reader
  // takes the halves as signed.
  return DWORD(MAKELONG(WORD(SHORT(p.x)), WORD(SHORT(p.y))));
}
LONG WINAPI GetMessageTime(void) { return LONG(ClockTickMs()); }

HCURSOR WINAPI SetCursor(HCURSOR c) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  HCURSOR old = S().cursor;
  S().cursor = c;
  return old;
}
HCURSOR WINAPI GetCursor(void) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return S().cursor;
}
INT WINAPI ShowCursor(BOOL show) {
  static thread_local INT count = 0;
  count += show ? 1 : -1;
  return count;
}
BOOL WINAPI DestroyCursor(HCURSOR) { return TRUE; }
UINT WINAPI GetDoubleClickTime(void) { return 500; }

INT WINAPI GetSystemMetrics(INT index) {
  switch (index) {
  case SM_CXSCREEN: case SM_CXFULLSCREEN: return 1280;
  case SM_CYSCREEN: return 1024;
  // The screen height less a 22-pixel caption and the 40 pixels that SPI_GETWORKAREA also leaves
  // out at the bottom: 962.
  case SM_CYFULLSCREEN: return 1024 - 22 - 40;
  case SM_CXVSCROLL: case SM_CYHSCROLL: case SM_CYVSCROLL: case SM_CXHSCROLL: return 17;
  case SM_CYCAPTION: return 22;
  case SM_CXBORDER: case SM_CYBORDER: return 1;
  case SM_CXDLGFRAME: case SM_CYDLGFRAME: return 3;
  case SM_CXFRAME: case SM_CYFRAME: return 4;
  case SM_CXEDGE: case SM_CYEDGE: return 2;
  case SM_CXICON: case SM_CYICON: case SM_CXCURSOR: case SM_CYCURSOR: return 32;
  case SM_CXSMICON: case SM_CYSMICON: return 16;
  case SM_CYMENU: return 20;
  case SM_CXMENUCHECK: case SM_CYMENUCHECK: return 13;
  case SM_REMOTESESSION: return 0;
  }
  return 0;
}

BOOL WINAPI SystemParametersInfoW(UINT action, UINT param, PVOID pv, UINT winIni) {
  (void)winIni;
  auto guiFont = [](LOGFONTW &lf, LONG height, LONG weight) {
    lf = LOGFONTW{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    const char16_t face[] = u"Segoe UI";
    std::copy(std::begin(face), std::end(face), lf.lfFaceName);
  };
  switch (action) {
  case SPI_GETICONTITLELOGFONT:
    if (!pv || (param && param != sizeof(LOGFONTW))) break;
    guiFont(*(LOGFONTW *)pv, -12, FW_NORMAL);
    return TRUE;
  case SPI_GETNONCLIENTMETRICS: {
    auto *m = (NONCLIENTMETRICSW *)pv;
    // Two layouts are in use, with and without the trailing iPaddedBorderWidth, so cbSize may lie
    // between the shorter and the full size. Anything else is refused before a byte is written.
    if (!m || m->cbSize < offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth) || m->cbSize > sizeof(NONCLIENTMETRICSW)) break;
    UINT size = m->cbSize;
    // Clears just the size the caller declared and keeps cbSize itself, so a shorter record is not
    // overrun.
    memset((BYTE *)m + sizeof(UINT), 0, size - sizeof(UINT));
    m->iBorderWidth = 1;
    m->iScrollWidth = m->iScrollHeight = 17;
    m->iCaptionWidth = m->iCaptionHeight = 22;
    m->iSmCaptionWidth = m->iSmCaptionHeight = 22;
    m->iMenuWidth = m->iMenuHeight = 19;
    guiFont(m->lfCaptionFont, -12, FW_NORMAL);
    guiFont(m->lfSmCaptionFont, -12, FW_NORMAL);
    guiFont(m->lfMenuFont, -12, FW_NORMAL);
    guiFont(m->lfStatusFont, -12, FW_NORMAL);
    guiFont(m->lfMessageFont, -12, FW_NORMAL);
    return TRUE;
  }
  case SPI_GETWHEELSCROLLLINES:
    if (!pv) break;
    *(UINT *)pv = 3;
    return TRUE;
  case SPI_GETWORKAREA:
    if (!pv) break;
    *(RECT *)pv = RECT{0, 0, 1280, 1024 - 40};
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

LRESULT WINAPI DefWindowProcW(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  WndPtr w = Peek(h);
  if (!w) return 0;
  switch (msg) {
  case WM_NCCREATE: {
    auto *cs = (CREATESTRUCTW *)lp;
    // The name may be a resource number packed into the pointer; reading that as a string would
    // touch an invalid address.
    if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) w->text = cs->lpszName;
    return TRUE;
  }
  case WM_SETTEXT:
    w->text = (lp && !IS_INTRESOURCE(lp)) ? std::u16string((LPCWSTR)lp) : std::u16string();
    if ((w->style & WS_CAPTION) == WS_CAPTION) w->needFrame = true;
    Invalidate(h);
    return TRUE;
  case WM_GETTEXT: {
    if (!wp || !lp) return 0;
    auto *buf = (LPWSTR)lp;
    // wp counts the terminator: with room for 4, "Hello" gives "Hel" and a result of 3. The zero
    // case has returned above, so the subtraction cannot wrap.
    size_t n = std::min(w->text.size(), size_t(wp) - 1);
    std::copy(w->text.begin(), w->text.begin() + long(n), buf);
    buf[n] = 0;
    return LRESULT(n);
  }
  case WM_GETTEXTLENGTH: return LRESULT(w->text.size());
  case WM_CLOSE: DestroyWindow(h); return 0;
  case WM_SYSCOMMAND:
    // The low four bits of a system command are reserved for the system, so they are masked off
    // before comparing.
    if ((wp & 0xFFF0) == SC_CLOSE) SendMessageW(h, WM_CLOSE, 0, 0);
    return 0;
  case WM_PAINT: {
    PAINTSTRUCT ps;
    BeginPaint(h, &ps);
    EndPaint(h, &ps);
    return 0;
  }
  case WM_ERASEBKGND: {
    HBRUSH b = w->cls->background;
    // Answering 0 tells BeginPaint that nothing was erased, and it then reports fErase as TRUE to
    // the painter.
    if (!b) return 0;
    RECT r;
    GetClientRect(h, &r);
    FillRect((HDC)wp, &r, b);
    return 1;
  }
  case WM_NCPAINT: {
    PaintNonClient(h);
    return 0;
  }
  case WM_MOUSEWHEEL:
    // Unhandled turns go to the parent.
    return (w->style & WS_CHILD) && w->parent ? SendMessageW(w->parent, msg, wp, lp) : 0;
  case WM_SETCURSOR:
    // The parent is asked first and can settle the cursor for its children; the class cursor is
    // used only if it declines, and only over the client area.
    if ((w->style & WS_CHILD) && w->parent && SendMessageW(w->parent, WM_SETCURSOR, wp, lp)) return TRUE;
    if (LOWORD(lp) == HTCLIENT && w->cls->cursor) {
      SetCursor(w->cls->cursor);
      return TRUE;
    }
    return FALSE;
  case WM_CTLCOLORMSGBOX:
  case WM_CTLCOLOREDIT:
  case WM_CTLCOLORLISTBOX:
  case WM_CTLCOLORBTN:
  case WM_CTLCOLORDLG:
  case WM_CTLCOLORSCROLLBAR:
  case WM_CTLCOLORSTATIC: {
    HDC dc = (HDC)wp;
    // Edit fields and list boxes get the window colour, other controls the face colour. Text
    // background and returned brush must agree, or text would stand in boxes of another shade.
    bool window = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(window ? COLOR_WINDOW : COLOR_3DFACE));
    return (LRESULT)GetSysColorBrush(window ? COLOR_WINDOW : COLOR_3DFACE);
  }
  case WM_HELP:
  case WM_CONTEXTMENU:
    if ((w->style & WS_CHILD) && w->parent) return SendMessageW(w->parent, msg, wp, lp);
    if (msg == WM_HELP && w->owner) return SendMessageW(w->owner, msg, wp, lp);
    return 0;
  case WM_KEYDOWN:
    if (wp == VK_F1) {
      HELPINFO hi{};
      hi.cbSize = sizeof hi;
      hi.iContextType = HELPINFO_WINDOW;
      hi.iCtrlId = INT(w->id);
      hi.hItemHandle = h;
      GetCursorPos(&hi.MousePos);
      SendMessageW(h, WM_HELP, 0, (LPARAM)&hi);
    }
    return 0;
  case WM_NCHITTEST: return HTCLIENT;
  case WM_MOUSEACTIVATE: return 1;
  case WM_SETICON: {
    HICON old = wp ? w->iconBig : w->iconSmall;
    (wp ? w->iconBig : w->iconSmall) = (HICON)lp;
    return (LRESULT)old;
  }
  case WM_GETICON: return (LRESULT)(wp ? w->iconBig : w->iconSmall);
  case WM_QUERYDRAGICON: return (LRESULT)w->cls->icon;
  case WM_ACTIVATE:
    if (LOWORD(wp) != WA_INACTIVE && !(w->style & WS_CHILD)) {
      HWND f = GetFocus();
      // Focus moves only if it is outside this window, so activating a dialog does not take it
      // away from one of its controls.
      if (!f || (f != h && !IsChild(h, f))) SetFocus(h);
    }
    return 0;
  }
  return 0;
}

} // extern "C"
