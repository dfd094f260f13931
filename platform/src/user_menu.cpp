// Pop-up menus (string and separator items), their script step, clicks with
// modifier keys and the count of live GDI objects.
#include "user_internal.h"
#include <deque>
#include <map>
#include <set>

namespace plat::user {
namespace {

struct MenuItem {
  // Stored exactly as AppendMenuW received them. MF_SEPARATOR hides the item from lookups by
  // command id, and TrackPopupMenu reads MF_GRAYED and MF_DISABLED from here to reject a choice.
  UINT flags;
  UINT_PTR id;
  std::u16string text;
};
struct Menu {
  std::vector<MenuItem> items;
};

struct Menus {
  // Owns the menus made by CreatePopupMenu and GetSystemMenu. An HMENU is simply the address of
  // such an object, and membership in this set is what makes a handle valid.
  std::set<Menu *> live;
  std::map<HWND, Menu *> system;  // the windows' system menus, made on first use
  std::deque<std::function<UINT(HMENU)>> steps;
};
Menus &M() {
  // Allocated once and not deleted, so the tables can still be used while other static objects are
  // being destroyed.
  static Menus *m = new Menus;
  return *m;
}

void ResetMenus() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  for (Menu *m : M().live) delete m;
  M().live.clear();
  M().system.clear();
  M().steps.clear();
}
plat::ResetHook g_reset(ResetMenus);

// Looks the handle up as a bare pointer value and does not dereference it before it is found, so a
// stale or foreign handle gives null. Callers hold Lock(), and the result may be used only while
// they do.
Menu *Find(HMENU h) {
  auto *m = reinterpret_cast<Menu *>(h);
  return M().live.count(m) ? m : nullptr;
}

// The item of a command id or a position; null when there is none.
const MenuItem *ItemOf(Menu *m, UINT item, UINT flags) {
  if (flags & MF_BYPOSITION) return item < m->items.size() ? &m->items[item] : nullptr;
  // Separators are passed over because their id is no command: without the test, command 0 would
  // match the separator of a system menu. Of several items with the same id the first wins.
  for (const MenuItem &i : m->items)
    if (!(i.flags & MF_SEPARATOR) && i.id == item) return &i;
  return nullptr;
}

} // namespace

void DropSystemMenu(HWND h) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto it = M().system.find(h);
  if (it == M().system.end()) return;
  M().live.erase(it->second);
  delete it->second;
  M().system.erase(it);
}

size_t PendingMenuSteps() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return M().steps.size();
}

} // namespace plat::user

using namespace plat::user;

extern "C" {

HMENU WINAPI CreatePopupMenu(void) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Menu *m = new Menu;
  M().live.insert(m);
  return reinterpret_cast<HMENU>(m);
}

BOOL WINAPI DestroyMenu(HMENU h) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Menu *m = Find(h);
  if (!m) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  M().live.erase(m);
  delete m;
  return TRUE;
}

// A window's system menu: made with the standard commands on first use;
// revert puts it back to them (and answers null).
HMENU WINAPI GetSystemMenu(HWND h, BOOL revert) {
  if (!IsWindow(h)) return nullptr;
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto it = M().system.find(h);
  if (revert) {
    // DropSystemMenu takes Lock() a second time, which works because the mutex is recursive. It
    // also erases the entry, so the iterator must not be used afterwards.
    if (it != M().system.end()) DropSystemMenu(h);
    return nullptr;
  }
  if (it != M().system.end()) return reinterpret_cast<HMENU>(it->second);
  Menu *m = new Menu;
  m->items = {{MF_STRING, SC_RESTORE, u"&Restore"},    {MF_STRING, SC_MOVE, u"&Move"},
              {MF_STRING, SC_SIZE, u"&Size"},          {MF_STRING, SC_MINIMIZE, u"Mi&nimize"},
              {MF_STRING, SC_MAXIMIZE, u"Ma&ximize"},  {MF_SEPARATOR, 0, u""},
              {MF_STRING, SC_CLOSE, u"&Close\tAlt+F4"}};
  M().live.insert(m);
  M().system[h] = m;
  return reinterpret_cast<HMENU>(m);
}

BOOL WINAPI DeleteMenu(HMENU h, UINT item, UINT flags) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Menu *m = Find(h);
  if (!m) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  const MenuItem *i = ItemOf(m, item, flags);
  if (!i) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  // ItemOf returns a pointer into the vector's storage; subtracting data() turns it back into an
  // index. The pointer is dead once the erase has run.
  m->items.erase(m->items.begin() + (i - m->items.data()));
  return TRUE;
}

BOOL WINAPI AppendMenuW(HMENU h, UINT flags, UINT_PTR id, LPCWSTR text) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Menu *m = Find(h);
  if (!m) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  MenuItem item{flags, id, {}};
  // A separator's text argument is ignored, and a null text leaves the item with an empty string.
  if (!(flags & MF_SEPARATOR) && text) item.text = text;
  m->items.push_back(std::move(item));
  return TRUE;
}

INT WINAPI GetMenuItemCount(HMENU h) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Menu *m = Find(h);
  if (!m) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return -1;
  }
  return INT(m->items.size());
}

UINT WINAPI GetMenuItemID(HMENU h, INT pos) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Menu *m = Find(h);
  if (!m || pos < 0 || size_t(pos) >= m->items.size()) return UINT(-1);
  const MenuItem &i = m->items[pos];
  return (i.flags & MF_SEPARATOR) ? 0 : UINT(i.id);
}

INT WINAPI GetMenuStringW(HMENU h, UINT item, LPWSTR out, INT cch, UINT flags) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Menu *m = Find(h);
  const MenuItem *i = m ? ItemOf(m, item, flags) : nullptr;
  if (!i) return 0;
  INT len = INT(i->text.size());
  if (!out || cch <= 0) return len;
  // One place is reserved for the terminator: with cch 5, "&Restore" is cut to "&Res" and 4 is
  // returned. With cch 1 just the terminator is written.
  INT n = len < cch - 1 ? len : cch - 1;
  for (INT k = 0; k < n; ++k) out[k] = i->text[k];
  out[n] = 0;
  return n;
}

BOOL WINAPI TrackPopupMenu(HMENU h, UINT flags, INT, INT, INT, HWND owner, const RECT *) {
  std::function<UINT(HMENU)> step;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    if (!Find(h) || !IsWindow(owner)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (M().steps.empty()) {
      Fail("a pop-up menu opened with no script step to answer it");
      return FALSE;
    }
    // Steps are used up in the order OnPopupMenu queued them, one for each menu opened. A call
    // refused by the checks above leaves the queue as it was.
    step = std::move(M().steps.front());
    M().steps.pop_front();
  }
  // Runs with the lock released, so a step may take its time or use windows without blocking other
  // threads. An empty function or a result of 0 means the menu was dismissed.
  UINT chosen = step ? step(h) : 0;
  if (chosen) {
    std::lock_guard<std::recursive_mutex> g(Lock());
    // The step may have destroyed or changed the menu, so the handle is looked up again before the
    // choice is checked.
    Menu *m = Find(h);
    const MenuItem *i = m ? ItemOf(m, chosen, MF_BYCOMMAND) : nullptr;
    if (!i || (i->flags & (MF_GRAYED | MF_DISABLED))) {
      Fail("the pop-up menu step chose a command the menu does not offer");
      chosen = 0;
    }
  }
  // With TPM_RETURNCMD the result is the command itself, 0 for none, and no WM_COMMAND is sent.
  // Otherwise TRUE says only that the menu was shown, even when nothing was chosen.
  if (flags & TPM_RETURNCMD) return BOOL(chosen);
  if (chosen && !(flags & TPM_NONOTIFY)) SendMessageW(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  return TRUE;
}

DWORD WINAPI GetGuiResources(HANDLE, DWORD what) {
  return what == GR_GDIOBJECTS ? DWORD(plat::gdi::LiveObjectCount()) : 0;
}

} // extern "C"

namespace platui {

void OnPopupMenu(std::function<UINT(HMENU)> fn) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  M().steps.push_back(std::move(fn));
}

bool ClickAt(HWND h, POINT p, bool control, bool shift) {
  if (!IsWindow(h) || !IsWindowVisible(h) || !IsWindowEnabled(h)) return false;
  // The modifiers go both into the key table and into wParam, so a handler sees the same state
  // whether it asks GetKeyState or tests the MK_ flags.
  SetKeyHeld(VK_CONTROL, control);
  SetKeyHeld(VK_SHIFT, shift);
  WPARAM keys = (control ? MK_CONTROL : 0) | (shift ? MK_SHIFT : 0);
  SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(p.x, p.y));
  // The button-down handler may have destroyed the window. The click still counts as delivered,
  // and both modifiers are released below either way.
  if (IsWindow(h)) SendMessageW(h, WM_LBUTTONUP, keys, MAKELPARAM(p.x, p.y));
  SetKeyHeld(VK_CONTROL, false);
  SetKeyHeld(VK_SHIFT, false);
  return true;
}

void HoldKey(INT vk, bool held) { SetKeyHeld(vk, held); }

} // namespace platui
