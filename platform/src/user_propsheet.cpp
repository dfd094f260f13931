// Property sheets: pages, the sheet host (tabs, OK/Cancel/Apply/Help, page
// activation and the PSN_/PSM_ protocol), and the common property-sheet
// interface that printer-driver user-interface libraries build sheets with.
#include "user_internal.h"
#include <algorithm>
#include <set>

// Runs a property sheet as a dialog whose tab control picks among child dialogs, one per page, and
// lets driver UI procedures gather pages for such a sheet through a callback. PropertySheetW sizes
// and creates the host, then attaches a Sheet to the window; after that SheetProc finds it there
// and routes buttons, tab notifications and PSM_ messages to Activate, Apply, Cancel and
// RemovePage. Page windows are created on first activation and only hidden when left.
// CommonPropertySheetUIW first calls the driver procedure, which fills a CpsContext through
// ComPropSheet, then passes the collected pages to PropertySheetW.
struct _PSP {
  std::vector<BYTE> copy;  // the caller's PROPSHEETPAGEW (dwSize bytes, at least the full record)
  // Own the strings that pszTitle and pszTemplate inside copy point to, so the object must stay at
  // one address and these must not be reassigned alone.
  std::u16string title, templ;
  PROPSHEETPAGEW *psp() { return (PROPSHEETPAGEW *)copy.data(); }
};

namespace plat::user {
namespace {

// Owns hp, which is released with DestroyPropertySheetPage; hwnd stays null until CreatePage
// succeeds.
struct SheetPage {
  HPROPSHEETPAGE hp = nullptr;
  HWND hwnd = nullptr;
  // Sticky: once creation has failed, CreatePage refuses at once and does not call the page's
  // callback again.
  bool failed = false;
};

struct Sheet : CtlState {
  std::vector<SheetPage> pages;
  // Index into pages, or -1 when none is current. Inserting or removing a page before it has to
  // shift it, because tab index and page index are the same number.
  INT cur = -1;
  DWORD flags = 0;
  // Page windows with unapplied edits; the Apply button is greyed once PSM_UNCHANGED empties this.
  std::set<HWND> changed;
  // applied stays true after any successful Apply, so pressing Apply and then Cancel still gives
  // result 1.
  bool applied = false, closed = false;
  INT_PTR restart = 0;
  std::u16string caption;
  PFNPROPSHEETCALLBACK callback = nullptr;
  UINT start = 0;
  std::u16string startTitle;
  HWND tab = nullptr;
  RECT area{};  // where pages sit, sheet client coordinates
};

// Gives null when the window is gone or carries no Sheet, which is also the case while the dialog
// is still being created.
Sheet *SheetOf(HWND h) {
  WndPtr w = Peek(h);
  return w ? dynamic_cast<Sheet *>(w->ctl.get()) : nullptr;
}

// Empty unless PSP_USETITLE supplies a title; AddTab then falls back to the caption in the
// template. A title loaded from resources is cut at 255 characters.
std::u16string PageTitle(HPROPSHEETPAGE hp) {
  PROPSHEETPAGEW *p = hp->psp();
  if ((p->dwFlags & PSP_USETITLE) && p->pszTitle) {
    if (!IS_INTRESOURCE(p->pszTitle)) return p->pszTitle;
    WCHAR buf[256] = {};
    LoadStringW(p->hInstance, UINT((ULONG_PTR)p->pszTitle), buf, 256);
    return buf;
  }
  return u"";
}

// The page's template bytes (a copy, so the sheet can make it a child).
std::vector<BYTE> PageTemplate(HPROPSHEETPAGE hp) {
  PROPSHEETPAGEW *p = hp->psp();
  const void *data = nullptr;
  size_t size = 0;
  if (p->dwFlags & PSP_DLGINDIRECT) {
    data = p->pResource;
    // One megabyte is just the ceiling given to the parser; used reports the real length, and only
    // that many bytes are copied.
    size = size_t(1) << 20;
    // The length of an in-memory template is not known: parse to find it.
    size_t used = 0;
    if (!data || !DialogTemplateInfo(data, size, nullptr, nullptr, nullptr, &used)) return {};
    return std::vector<BYTE>((const BYTE *)data, (const BYTE *)data + used);
  }
  HRSRC res = FindResourceW(p->hInstance, p->pszTemplate, RT_DIALOG);
  if (!res) return {};
  HGLOBAL g = LoadResource(p->hInstance, res);
  data = g ? LockResource(g) : nullptr;
  size = data ? SizeofResource(p->hInstance, res) : 0;
  if (!data) return {};
  return std::vector<BYTE>((const BYTE *)data, (const BYTE *)data + size);
}

// Edits the template in place so that it yields a hidden, borderless child at 0,0. Dropping
// WS_VISIBLE matters: Activate shows the page only after PSN_SETACTIVE has been handled.
void MakeChildTemplate(std::vector<BYTE> &t) {
  // 26 bytes is the fixed part of an extended header, the furthest the writes below reach is byte
  // 22.
  if (t.size() < 26) return;
  // A second word of 0xFFFF marks DLGTEMPLATEEX. There the extended style is at 8, the style at 12
  // and x at 18; in a plain DLGTEMPLATE they are at 4, 0 and 10.
  bool ex = ((WORD *)t.data())[1] == 0xFFFF;
  size_t styleAt = ex ? 12 : 0, exAt = ex ? 8 : 4, xAt = ex ? 18 : 10;
  DWORD style, exStyle;
  memcpy(&style, t.data() + styleAt, 4);
  memcpy(&exStyle, t.data() + exAt, 4);
  style &= ~DWORD(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | WS_VISIBLE | WS_DISABLED |
                  DS_CENTER | DS_SYSMODAL);
  // DS_CONTROL and WS_EX_CONTROLPARENT let keyboard navigation pass between the sheet's buttons
  // and the controls inside the page.
  style |= WS_CHILD | DS_CONTROL | DS_3DLOOK;
  exStyle |= WS_EX_CONTROLPARENT;
  memcpy(t.data() + styleAt, &style, 4);
  memcpy(t.data() + exAt, &exStyle, 4);
  memset(t.data() + xAt, 0, 4);  // x, y
}

// Sends synchronously, so the notification record can live on the stack. The meaning of the answer
// depends on the code: nonzero refuses for PSN_KILLACTIVE and PSN_QUERYCANCEL, while PSN_APPLY
// answers with a PSNRET_ value.
LRESULT SendPsn(HWND sheet, HWND page, UINT code, LPARAM lp) {
  PSHNOTIFY nm{};
  nm.hdr.hwndFrom = sheet;
  nm.hdr.idFrom = 0;
  nm.hdr.code = code;
  nm.lParam = lp;
  return SendMessageW(page, WM_NOTIFY, 0, (LPARAM)&nm);
}

// Creates the page's window on first use and reports whether it has one. The index must already be
// in range; Activate checks it.
bool CreatePage(HWND sheet, Sheet &s, INT i) {
  SheetPage &pg = s.pages[size_t(i)];
  if (pg.hwnd) return true;
  if (pg.failed) return false;
  PROPSHEETPAGEW *p = pg.hp->psp();
  // A zero answer to PSPCB_CREATE vetoes the page before its template is even read.
  if ((p->dwFlags & PSP_USECALLBACK) && p->pfnCallback && !p->pfnCallback(nullptr, PSPCB_CREATE, p)) {
    pg.failed = true;
    return false;
  }
  std::vector<BYTE> t = PageTemplate(pg.hp);
  if (t.empty()) {
    pg.failed = true;
    return false;
  }
  MakeChildTemplate(t);
  // The page receives p, the sheet's stored record, which stays valid until
  // DestroyPropertySheetPage; RemovePage therefore destroys the window first.
  HWND h = CreateDialogFromTemplate(p->hInstance, t.data(), t.size(), sheet, p->pfnDlgProc, (LPARAM)p);
  if (!h) {
    pg.failed = true;
    return false;
  }
  pg.hwnd = h;
  SetWindowPos(h, HWND_TOP, s.area.left, s.area.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  return true;
}

// The Help button exists if the sheet or at least one page asked for it, so it has to be greyed
// while a page without help is current, unless PSH_HASHELP covers the whole sheet.
void UpdateHelp(HWND sheet, Sheet &s) {
  HWND help = GetDlgItem(sheet, IDHELP);
  if (!help) return;
  bool has = s.cur >= 0 && (s.pages[size_t(s.cur)].hp->psp()->dwFlags & PSP_HASHELP);
  EnableWindow(help, has || (s.flags & PSH_HASHELP));
}

// Makes page i current. killDone: the current page has already agreed to
// be left (the tab asked it); otherwise it is asked with PSN_KILLACTIVE.
bool Activate(HWND sheet, Sheet &s, INT i, bool killDone) {
  // Callers pass raw message values and the -1 of a failed lookup, so the range is checked here.
  if (i < 0 || size_t(i) >= s.pages.size()) return false;
  if (i == s.cur) return true;
  HWND old = s.cur >= 0 ? s.pages[size_t(s.cur)].hwnd : nullptr;
  // On refusal the tab is set back to the current page. TCM_SETCURSEL sends no TCN_SELCHANGE, so
  // this does not come back into Activate.
  if (old && !killDone && SendPsn(sheet, old, PSN_KILLACTIVE, 0)) {
    if (s.tab) SendMessageW(s.tab, TCM_SETCURSEL, WPARAM(s.cur), 0);
    return false;
  }
  // The new window is created before the old one is hidden or cur changes, so a failure leaves the
  // old page in place.
  if (!CreatePage(sheet, s, i)) {
    if (s.tab) SendMessageW(s.tab, TCM_SETCURSEL, WPARAM(s.cur), 0);
    return false;
  }
  HWND page = s.pages[size_t(i)].hwnd;
  SendPsn(sheet, page, PSN_SETACTIVE, 0);
  // The page's own handler may have destroyed it; leaving here keeps the previous page current and
  // visible.
  if (!IsWindow(page)) return false;
  if (old && IsWindow(old)) ShowWindow(old, SW_HIDE);
  s.cur = i;
  if (s.tab) SendMessageW(s.tab, TCM_SETCURSEL, WPARAM(i), 0);
  // Showing and placing the page sends it WM_CHILDACTIVATE.
  SetWindowPos(page, HWND_TOP, s.area.left, s.area.top, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  UpdateHelp(sheet, s);
  return true;
}

// Asks the current page to validate, then sends PSN_APPLY to the pages in index order. Pages never
// visited have no window and are skipped. A false return means a page refused and the sheet must
// stay open; pages that were asked earlier have already applied their changes.
bool Apply(HWND sheet, Sheet &s, bool closing) {
  if (s.cur >= 0 && s.pages[size_t(s.cur)].hwnd && SendPsn(sheet, s.pages[size_t(s.cur)].hwnd, PSN_KILLACTIVE, 0))
    return false;
  for (size_t i = 0; i < s.pages.size(); ++i) {
    HWND page = s.pages[i].hwnd;
    if (!page) continue;
    LRESULT r = SendPsn(sheet, page, PSN_APPLY, closing);
    if (r == PSNRET_INVALID_NOCHANGEPAGE) return false;
    if (r == PSNRET_INVALID) {
      // Brings the refusing page to the front. The current page agreed to be left at the top of
      // Apply, so it is not asked again.
      Activate(sheet, s, INT(i), true);
      return false;
    }
  }
  s.applied = true;
  s.changed.clear();
  if (HWND apply = GetDlgItem(sheet, IDC_PS_APPLYNOW)) EnableWindow(apply, FALSE);
  return true;
}

// Ends a modal sheet, but only hides a modeless one: its window must outlive this so that the
// caller can still read PSM_GETRESULT before destroying it.
void Close(HWND sheet, Sheet &s) {
  s.closed = true;
  // A restart or reboot request outranks the plain result, even when the sheet was cancelled;
  // otherwise 1 means something was applied and 0 that nothing was.
  INT_PTR result = s.restart ? s.restart : (s.applied ? 1 : 0);
  WndPtr w = Peek(sheet);
  if (w && w->dialog && w->dialog->modal) EndDialog(sheet, result);
  else {
    if (w && w->dialog) w->dialog->result = result;
    ShowWindow(sheet, SW_HIDE);
  }
}

// Only the current page can veto with PSN_QUERYCANCEL; after that, every page with a window gets
// PSN_RESET to drop its edits.
void Cancel(HWND sheet, Sheet &s) {
  if (s.cur >= 0 && s.pages[size_t(s.cur)].hwnd && SendPsn(sheet, s.pages[size_t(s.cur)].hwnd, PSN_QUERYCANCEL, 0))
    return;
  for (auto &pg : s.pages)
    if (pg.hwnd) SendPsn(sheet, pg.hwnd, PSN_RESET, FALSE);
  Close(sheet, s);
}

// Adds only the tab. The caller must have put the page at the same index in s.pages, since tab and
// page indexes are used interchangeably.
void AddTab(Sheet &s, INT at, HPROPSHEETPAGE hp) {
  std::u16string title = PageTitle(hp);
  if (title.empty()) {
    std::vector<BYTE> t = PageTemplate(hp);
    if (!t.empty()) DialogTemplateInfo(t.data(), t.size(), nullptr, &title, nullptr);
  }
  TCITEMW it{};
  it.mask = TCIF_TEXT | TCIF_PARAM;
  it.pszText = title.data();
  it.lParam = (LPARAM)hp;
  SendMessageW(s.tab, TCM_INSERTITEMW, WPARAM(at), (LPARAM)&it);
}

// Takes the entry out of the list and the tab control first, then destroys the window, then the
// page record the window may still refer to. An index out of range is ignored.
void RemovePage(HWND sheet, Sheet &s, INT i) {
  if (i < 0 || size_t(i) >= s.pages.size()) return;
  bool wasCur = i == s.cur;
  SheetPage pg = s.pages[size_t(i)];
  s.pages.erase(s.pages.begin() + i);
  SendMessageW(s.tab, TCM_DELETEITEM, WPARAM(i), 0);
  if (pg.hwnd) {
    s.changed.erase(pg.hwnd);
    DestroyWindow(pg.hwnd);
  }
  DestroyPropertySheetPage(pg.hp);
  if (wasCur) {
    s.cur = -1;
    // Selects the page that moved into the gap, or the new last one. Removing index 2 of three
    // pages gives min(2, 1) = 1; removing index 0 gives 0.
    if (!s.pages.empty()) Activate(sheet, s, std::min<INT>(i, INT(s.pages.size()) - 1), true);
  } else if (s.cur > i) {
    // The current page has moved down one place: with cur 2, removing page 0 makes it 1.
    s.cur--;
  }
}

INT IndexOfPage(Sheet &s, HPROPSHEETPAGE hp) {
  for (size_t i = 0; i < s.pages.size(); ++i)
    if (s.pages[i].hp == hp) return INT(i);
  return -1;
}

// A dialog procedure returns a message's value through DWLP_MSGRESULT; the TRUE only says that the
// message was handled.
INT_PTR Result(HWND sheet, LRESULT v) {
  SetWindowLongPtrW(sheet, DWLP_MSGRESULT, v);
  return TRUE;
}

INT_PTR CALLBACK SheetProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Sheet *sp = SheetOf(h);
  // Messages sent during creation arrive before PropertySheetW attaches the Sheet and get the
  // default handling.
  if (!sp) return FALSE;
  Sheet &s = *sp;
  switch (msg) {
  case WM_INITDIALOG: return FALSE;
  case WM_COMMAND:
    switch (LOWORD(wp)) {
    case IDOK:
      if (Apply(h, s, true)) Close(h, s);
      return TRUE;
    case IDCANCEL: Cancel(h, s); return TRUE;
    case IDC_PS_APPLYNOW: Apply(h, s, false); return TRUE;
    case IDHELP:
      if (s.cur >= 0 && s.pages[size_t(s.cur)].hwnd) SendPsn(h, s.pages[size_t(s.cur)].hwnd, PSN_HELP, 0);
      return TRUE;
    }
    return FALSE;
  case WM_NOTIFY: {
    auto *nm = (NMHDR *)lp;
    if (!nm || nm->hwndFrom != s.tab) return FALSE;
    if (nm->code == TCN_SELCHANGING) {
      HWND page = s.cur >= 0 ? s.pages[size_t(s.cur)].hwnd : nullptr;
      // A nonzero result keeps the tab where it is. If the page agrees, TCN_SELCHANGE follows and
      // calls Activate with killDone set, so the page is asked only once.
      bool refuse = page && SendPsn(h, page, PSN_KILLACTIVE, 0);
      return Result(h, refuse);
    }
    if (nm->code == TCN_SELCHANGE) {
      INT i = INT(SendMessageW(s.tab, TCM_GETCURSEL, 0, 0));
      Activate(h, s, i, true);
      return TRUE;
    }
    return FALSE;
  }
  case PSM_SETCURSEL: {
    // A page handle in lp takes precedence over the index in wp.
    INT i = lp ? IndexOfPage(s, (HPROPSHEETPAGE)lp) : INT(wp);
    return Result(h, Activate(h, s, i, false));
  }
  case PSM_SETCURSELID: {
    // Compares pointer values, not text, which suits integer template ids.
    for (size_t i = 0; i < s.pages.size(); ++i)
      if (s.pages[i].hp->psp()->pszTemplate == (LPCWSTR)lp) return Result(h, Activate(h, s, INT(i), false));
    return Result(h, FALSE);
  }
  case PSM_CHANGED:
    if (wp) s.changed.insert((HWND)wp);
    if (HWND apply = GetDlgItem(h, IDC_PS_APPLYNOW)) EnableWindow(apply, TRUE);
    return Result(h, 0);
  case PSM_UNCHANGED:
    s.changed.erase((HWND)wp);
    // Apply is greyed only when no page has edits left: if two pages reported changes and one
    // withdraws, the button stays enabled.
    if (s.changed.empty())
      if (HWND apply = GetDlgItem(h, IDC_PS_APPLYNOW)) EnableWindow(apply, FALSE);
    return Result(h, 0);
  case PSM_GETCURRENTPAGEHWND:
    // Null after closing is the sign for a modeless caller's message loop to destroy the sheet.
    return Result(h, (LRESULT)((s.closed || s.cur < 0) ? nullptr : s.pages[size_t(s.cur)].hwnd));
  case PSM_HWNDTOINDEX:
    for (size_t i = 0; i < s.pages.size(); ++i)
      if (s.pages[i].hwnd && s.pages[i].hwnd == (HWND)wp) return Result(h, LRESULT(i));
    return Result(h, -1);
  case PSM_INDEXTOHWND:
    return Result(h, wp < s.pages.size() ? (LRESULT)s.pages[wp].hwnd : 0);
  case PSM_PAGETOINDEX: return Result(h, IndexOfPage(s, (HPROPSHEETPAGE)lp));
  case PSM_INDEXTOPAGE: return Result(h, wp < s.pages.size() ? (LRESULT)s.pages[wp].hp : 0);
  case PSM_IDTOINDEX:
    for (size_t i = 0; i < s.pages.size(); ++i)
      if (s.pages[i].hp->psp()->pszTemplate == (LPCWSTR)lp) return Result(h, LRESULT(i));
    return Result(h, -1);
  case PSM_INDEXTOID:
    return Result(h, wp < s.pages.size() ? (LRESULT)s.pages[wp].hp->psp()->pszTemplate : 0);
  case PSM_ADDPAGE:
  case PSM_INSERTPAGE: {
    auto hp = (HPROPSHEETPAGE)lp;
    if (!hp) return Result(h, FALSE);
    INT at = INT(s.pages.size());
    if (msg == PSM_INSERTPAGE) {
      // A small wp is a position, clamped to the end: 10 with three pages becomes 3. A larger one
      // is the handle of the page to insert after; an unknown handle gives -1 + 1 = 0, the front.
      if (IS_INTRESOURCE(wp)) at = std::min<INT>(INT(wp), at);
      else at = IndexOfPage(s, (HPROPSHEETPAGE)wp) + 1;
    }
    s.pages.insert(s.pages.begin() + at, SheetPage{hp, nullptr, false});
    // Keeps the same page current after the shift: inserting at 1 while page 1 is current makes
    // cur 2. With cur at -1 nothing moves, as at is never negative.
    if (s.cur >= at) s.cur++;
    AddTab(s, at, hp);
    if (s.cur >= 0) SendMessageW(s.tab, TCM_SETCURSEL, WPARAM(s.cur), 0);
    return Result(h, TRUE);
  }
  case PSM_REMOVEPAGE: {
    INT i = lp ? IndexOfPage(s, (HPROPSHEETPAGE)lp) : INT(wp);
    RemovePage(h, s, i);
    return Result(h, 0);
  }
  case PSM_APPLY: return Result(h, Apply(h, s, false));
  case PSM_PRESSBUTTON:
    switch (wp) {
    // Goes through WM_COMMAND, so a simulated press takes the same path as a real click.
    case PSBTN_OK: SendMessageW(h, WM_COMMAND, IDOK, 0); break;
    case PSBTN_CANCEL: SendMessageW(h, WM_COMMAND, IDCANCEL, 0); break;
    case PSBTN_APPLYNOW: SendMessageW(h, WM_COMMAND, IDC_PS_APPLYNOW, 0); break;
    case PSBTN_HELP: SendMessageW(h, WM_COMMAND, IDHELP, 0); break;
    }
    return Result(h, 0);
  case PSM_CANCELTOCLOSE:
    SetDlgItemTextW(h, IDOK, u"Close");
    if (HWND c = GetDlgItem(h, IDCANCEL)) EnableWindow(c, FALSE);
    return Result(h, 0);
  case PSM_QUERYSIBLINGS:
    // Stops at the first sibling that answers nonzero; pages not yet created are not asked.
    for (auto &pg : s.pages)
      if (pg.hwnd)
        if (LRESULT r = SendMessageW(pg.hwnd, PSM_QUERYSIBLINGS, wp, lp)) return Result(h, r);
    return Result(h, 0);
  // A later restart request does not downgrade a reboot that was already asked for.
  case PSM_RESTARTWINDOWS: s.restart = s.restart == ID_PSREBOOTSYSTEM ? s.restart : ID_PSRESTARTWINDOWS; return Result(h, 0);
  case PSM_REBOOTSYSTEM: s.restart = ID_PSREBOOTSYSTEM; return Result(h, 0);
  case PSM_SETTITLEW: {
    std::u16string t;
    if (lp && !IS_INTRESOURCE(lp)) t = (LPCWSTR)lp;
    if (wp & PSH_PROPTITLE) t += u" Properties";
    SetWindowTextW(h, t.c_str());
    return Result(h, 0);
  }
  case PSM_GETTABCONTROL: return Result(h, (LRESULT)s.tab);
  case PSM_ISDIALOGMESSAGE: {
    HWND page = s.cur >= 0 ? s.pages[size_t(s.cur)].hwnd : nullptr;
    return Result(h, page && IsDialogMessageW(page, (LPMSG)lp));
  }
  case PSM_GETRESULT: {
    WndPtr w = Peek(h);
    // Gives -1 while the sheet is open; the stored result counts only after Close.
    return Result(h, s.closed && w && w->dialog ? w->dialog->result : -1);
  }
  case PSM_SETWIZBUTTONS: return Result(h, 0);
  case WM_NCDESTROY: {
    // The page windows went with the sheet; now the pages themselves.
    std::vector<SheetPage> pages;
    // Emptying s.pages before the release callbacks run ensures that no page is released twice
    // through it.
    pages.swap(s.pages);
    for (auto &pg : pages) DestroyPropertySheetPage(pg.hp);
    return FALSE;
  }
  }
  return FALSE;
}

// An in-memory DLGTEMPLATEEX for the sheet: tab control and buttons.
std::vector<BYTE> SheetTemplate(SHORT pageCx, SHORT pageCy, bool help, bool apply, WORD *count) {
  // Sizes in dialog units. A 212 by 188 page gives a 220 by 208 tab control and a sheet 220 + 14 =
  // 234 wide and 7 + 208 + 7 + 14 + 7 = 243 high.
  const SHORT m = 7, bw = 50, bh = 14, gap = 4;
  SHORT tabCx = SHORT(pageCx + 8), tabCy = SHORT(pageCy + 20);
  SHORT cx = SHORT(tabCx + 2 * m), cy = SHORT(m + tabCy + m + bh + m);
  TemplateWriter t;
  // Has to match the number of Item calls below: the tab control, OK and Cancel, plus the optional
  // Apply and Help.
  WORD n = WORD(3 + (apply ? 1 : 0) + (help ? 1 : 0));
  t.Head(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK, WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, n,
         cx, cy);
  // WS_CLIPSIBLINGS keeps the tab control from painting over the page, which is its sibling and
  // lies on top of it.
  t.Item(WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS, m, m, tabCx, tabCy, IDC_PS_TABCONTROL, u"SysTabControl32", u"");
  // The rightmost button comes first and each next one is 54 units further left. In a 234-unit
  // sheet with all four, Help is at 177, Apply at 123, Cancel at 69 and OK at 15.
  SHORT y = SHORT(m + tabCy + m), x = SHORT(cx - m - bw);
  std::vector<std::pair<DWORD, std::u16string_view>> buttons;
  if (help) buttons.push_back({IDHELP, u"Help"});
  if (apply) buttons.push_back({IDC_PS_APPLYNOW, u"&Apply"});
  buttons.push_back({IDCANCEL, u"Cancel"});
  buttons.push_back({IDOK, u"OK"});
  // Laid out right to left; written left to right for the tab order.
  std::vector<std::pair<SHORT, std::pair<DWORD, std::u16string_view>>> placed;
  for (auto &b : buttons) {
    placed.push_back({x, b});
    x = SHORT(x - bw - gap);
  }
  std::reverse(placed.begin(), placed.end());
  for (auto &p : placed) {
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (p.second.first == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    // Stays disabled until a page sends PSM_CHANGED.
    if (p.second.first == IDC_PS_APPLYNOW) style |= WS_DISABLED;
    t.Item(style, p.first, y, bw, bh, p.second.first, u"Button", p.second.second);
  }
  *count = n;
  return t.b;
}

} // namespace
} // namespace plat::user

using namespace plat::user;
using plat::View;

extern "C" {

// Makes a private copy of the record, so the caller may free it and its title and template name
// strings afterwards. Other pointers in it, such as an in-memory template, are kept as they are
// and must outlive the page.
HPROPSHEETPAGE WINAPI CreatePropertySheetPageW(LPCPROPSHEETPAGEW p) {
  if (!p || p->dwSize < PROPSHEETPAGEW_V1_SIZE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto *hp = new _PSP;
  // A shorter, older record is widened to full size with zeros, so later fields can be read; a
  // longer one keeps its extra bytes.
  hp->copy.assign(std::max<size_t>(p->dwSize, sizeof(PROPSHEETPAGEW)), 0);
  memcpy(hp->copy.data(), p, p->dwSize);
  PROPSHEETPAGEW *c = hp->psp();
  if (p->dwSize < sizeof(PROPSHEETPAGEW))
    memset(hp->copy.data() + p->dwSize, 0, sizeof(PROPSHEETPAGEW) - p->dwSize);
  if ((c->dwFlags & PSP_USETITLE) && c->pszTitle && !IS_INTRESOURCE(c->pszTitle)) {
    hp->title = c->pszTitle;
    c->pszTitle = hp->title.c_str();
  }
  // With PSP_DLGINDIRECT this union holds a template pointer rather than a name, so it must not be
  // copied as a string.
  if (!(c->dwFlags & PSP_DLGINDIRECT) && c->pszTemplate && !IS_INTRESOURCE(c->pszTemplate)) {
    hp->templ = c->pszTemplate;
    c->pszTemplate = hp->templ.c_str();
  }
  if ((c->dwFlags & PSP_USECALLBACK) && c->pfnCallback) c->pfnCallback(nullptr, PSPCB_ADDREF, c);
  return hp;
}

// The release callback gets the record itself and so has to run before the delete. It balances the
// PSPCB_ADDREF sent at creation.
BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE hp) {
  if (!hp) return FALSE;
  PROPSHEETPAGEW *c = hp->psp();
  if ((c->dwFlags & PSP_USECALLBACK) && c->pfnCallback) c->pfnCallback(nullptr, PSPCB_RELEASE, c);
  delete hp;
  return TRUE;
}

// Once the header is accepted, the sheet owns the pages, including handles given in phpage: they
// are released on WM_NCDESTROY or when creating the window fails. With a rejected header the
// caller keeps them.
INT_PTR WINAPI PropertySheetW(LPCPROPSHEETHEADERW h) {
  RegisterSystemClasses();
  if (!h || h->dwSize < PROPSHEETHEADERW_V1_SIZE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  auto sheet = std::make_unique<Sheet>();
  sheet->flags = h->dwFlags;
  if (h->dwFlags & PSH_PROPSHEETPAGE) {
    const BYTE *at = (const BYTE *)h->ppsp;
    for (UINT i = 0; at && i < h->nPages; ++i) {
      auto *p = (LPCPROPSHEETPAGEW)at;
      HPROPSHEETPAGE hp = CreatePropertySheetPageW(p);
      if (!hp) break;
      sheet->pages.push_back(SheetPage{hp, nullptr, false});
      // Records are stepped by their own dwSize, since they may be longer than the structure known
      // here.
      at += p->dwSize;
    }
  } else {
    for (UINT i = 0; h->phpage && i < h->nPages; ++i)
      if (h->phpage[i]) sheet->pages.push_back(SheetPage{h->phpage[i], nullptr, false});
  }
  // The largest page decides the sheet's size.
  SHORT cx = 212, cy = 188;
  bool anyHelp = h->dwFlags & PSH_HASHELP;
  for (auto &pg : sheet->pages) {
    std::vector<BYTE> t = PageTemplate(pg.hp);
    SIZE dlu{};
    if (!t.empty() && DialogTemplateInfo(t.data(), t.size(), &dlu, nullptr, nullptr)) {
      cx = SHORT(std::max<LONG>(cx, dlu.cx));
      cy = SHORT(std::max<LONG>(cy, dlu.cy));
    }
    if (pg.hp->psp()->dwFlags & PSP_HASHELP) anyHelp = true;
  }
  WORD count = 0;
  bool apply = !(h->dwFlags & PSH_NOAPPLYNOW);
  std::vector<BYTE> tmpl = SheetTemplate(cx, cy, anyHelp, apply, &count);
  // The callback gets the template bytes before the window is made from them, so its edits take
  // effect.
  if (h->dwFlags & PSH_USECALLBACK && h->pfnCallback) h->pfnCallback(nullptr, PSCB_PRECREATE, (LPARAM)tmpl.data());
  HWND owner = h->hwndParent ? GetAncestor(h->hwndParent, GA_ROOT) : nullptr;
  HWND hs = CreateDialogFromTemplate(h->hInstance, tmpl.data(), tmpl.size(), owner, SheetProc, 0);
  if (!hs) {
    // No Sheet is attached to a window yet, so WM_NCDESTROY could not have released these pages.
    for (auto &pg : sheet->pages) DestroyPropertySheetPage(pg.hp);
    return -1;
  }
  WndPtr w = Peek(hs);
  // The reference survives the move below, which hands over ownership but leaves the object at its
  // address.
  Sheet &s = *sheet;
  w->ctl = std::move(sheet);
  s.tab = GetDlgItem(hs, IDC_PS_TABCONTROL);
  // Pages fill the tab's display area.
  RECT tr;
  GetWindowRect(s.tab, &tr);
  MapWindowPoints(nullptr, hs, (LPPOINT)&tr, 2);
  // With FALSE, turns the control's window rectangle into the area inside the tabs, where
  // CreatePage puts the pages.
  SendMessageW(s.tab, TCM_ADJUSTRECT, FALSE, (LPARAM)&tr);
  s.area = tr;
  std::u16string caption;
  if (h->pszCaption) {
    if (IS_INTRESOURCE(h->pszCaption)) {
      WCHAR buf[256] = {};
      LoadStringW(h->hInstance, UINT((ULONG_PTR)h->pszCaption), buf, 256);
      caption = buf;
    } else {
      caption = h->pszCaption;
    }
  }
  if (h->dwFlags & PSH_PROPTITLE) caption += u" Properties";
  SetWindowTextW(hs, caption.c_str());
  for (size_t i = 0; i < s.pages.size(); ++i) AddTab(s, INT(i), s.pages[i].hp);
  INT start = 0;
  if (h->dwFlags & PSH_USEPSTARTPAGE) {
    // If several titles match, the last one wins; with no match the sheet starts on page 0.
    for (size_t i = 0; h->pStartPage && i < s.pages.size(); ++i)
      if (PageTitle(s.pages[i].hp) == View(h->pStartPage)) start = INT(i);
  } else if (h->nStartPage < s.pages.size()) {
    start = INT(h->nStartPage);
  }
  // If the wanted page cannot be shown, the first one that can be is used instead.
  if (!s.pages.empty() && !Activate(hs, s, start, true)) {
    for (INT i = 0; i < INT(s.pages.size()); ++i)
      if (Activate(hs, s, i, true)) break;
  }
  if (h->dwFlags & PSH_USECALLBACK && h->pfnCallback) h->pfnCallback(hs, PSCB_INITIALIZED, 0);
  if (s.cur >= 0 && s.pages[size_t(s.cur)].hwnd) {
    HWND first = GetNextDlgTabItem(s.pages[size_t(s.cur)].hwnd, nullptr, FALSE);
    if (first) SetFocus(first);
  }
  if (h->dwFlags & PSH_MODELESS) {
    ShowWindow(hs, SW_SHOW);
    return (INT_PTR)hs;
  }
  return RunModal(hs, owner, "property sheet");
}

} // extern "C"

// ---- the common property-sheet interface ----------------------------------------
namespace {

// A property-sheet procedure added under the sheet's own: it has its own
// PROPSHEETUI_INFO and learns the sheet's result and end.
struct CpsChild {
  PFNPROPSHEETUI pfn = nullptr;
  // Its address is passed to the procedure on every call. Each child has its own heap allocation,
  // so that address holds while the children list grows.
  PROPSHEETUI_INFO info{};
  LPARAM lParam = 0;
};

// Lives on the stack of CommonPropertySheetUIW; its address is the handle that procedures pass to
// ComPropSheet.
struct CpsContext {
  PFNPROPSHEETUI pfn = nullptr;
  PROPSHEETUI_INFO *info = nullptr;
  std::vector<HPROPSHEETPAGE> pages;
  HPROPSHEETPAGE start = nullptr;
  // Tells an explicitly set result of 0 apart from no result at all.
  bool resultSet = false;
  LRESULT result = 0;
  std::vector<std::unique_ptr<CpsChild>> children;
  std::vector<std::shared_ptr<void>> keep;  // what item pages refer to
};

// Allocated once and never freed, so it stays usable during process shutdown. Access it only under
// Lock().
std::set<CpsContext *> &Live() {
  static std::set<CpsContext *> *s = new std::set<CpsContext *>;
  return *s;
}

// Looks the handle up by address before using it, so a call made after the sheet has ended fails
// with ERROR_INVALID_HANDLE instead of touching a dead context. The lock is released before any
// procedure is called.
LONG_PTR CALLBACK ComPropSheet(HANDLE h, UINT fn, LPARAM l1, LPARAM l2) {
  auto *ctx = (CpsContext *)h;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    if (!Live().count(ctx)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
  }
  switch (fn) {
  case CPSFUNC_ADD_HPROPSHEETPAGE: {
    auto hp = (HPROPSHEETPAGE)l1;
    if (!hp) return 0;
    ctx->pages.push_back(hp);
    return (LONG_PTR)hp;
  }
  case CPSFUNC_ADD_PROPSHEETPAGEW: {
    HPROPSHEETPAGE hp = CreatePropertySheetPageW((LPCPROPSHEETPAGEW)l1);
    if (!hp) return 0;
    ctx->pages.push_back(hp);
    return (LONG_PTR)hp;
  }
  case CPSFUNC_ADD_PCOMPROPSHEETUIW: {
    HPROPSHEETPAGE hp = CreateItemPage((const COMPROPSHEETUI *)l1, ctx->keep);
    if (!hp) return 0;
    ctx->pages.push_back(hp);
    return (LONG_PTR)hp;
  }
  case CPSFUNC_ADD_PFNPROPSHEETUIW: {
    auto pfn = (PFNPROPSHEETUI)l1;
    if (!pfn) return 0;
    auto child = std::make_unique<CpsChild>();
    child->pfn = pfn;
    child->lParam = l2;
    child->info.cbSize = sizeof child->info;
    child->info.Version = PROPSHEETUI_INFO_VERSION;
    child->info.Flags = PSUIINFO_UNICODE;
    child->info.Reason = PROPSHEETUI_REASON_INIT;
    // The child shares its parent's handle, so pages it adds join the same list.
    child->info.hComPropSheet = h;
    child->info.pfnComPropSheet = ComPropSheet;
    child->info.lParamInit = l2;
    CpsChild *c = child.get();
    ctx->children.push_back(std::move(child));
    if (c->pfn(&c->info, l2) <= 0) {
      ctx->children.pop_back();
      return 0;
    }
    return (LONG_PTR)c;
  }
  case CPSFUNC_GET_PAGECOUNT: return LONG_PTR(ctx->pages.size());
  case CPSFUNC_SET_HSTARTPAGE: ctx->start = (HPROPSHEETPAGE)l1; return 1;
  case CPSFUNC_DELETE_HCOMPROPSHEET: {
    // Finds only pages still being collected; once the sheet has taken them over, the list is
    // empty and this returns 0.
    auto it = std::find(ctx->pages.begin(), ctx->pages.end(), (HPROPSHEETPAGE)l1);
    if (it == ctx->pages.end()) return 0;
    DestroyPropertySheetPage(*it);
    ctx->pages.erase(it);
    return 1;
  }
  case CPSFUNC_SET_RESULT: {
    ctx->resultSet = true;
    ctx->result = l2;
    // The sheet's owner (the procedure that built it) learns the result.
    if (ctx->info && ctx->pfn) {
      SETRESULT_INFO sr{sizeof(SETRESULT_INFO), 0, (HANDLE)l1, l2};
      // The record is shared by every call to the procedure, and this can run inside another one
      // such as INIT, so the reason is put back afterwards.
      WORD reason = ctx->info->Reason;
      ctx->info->Reason = PROPSHEETUI_REASON_SET_RESULT;
      ctx->pfn(ctx->info, (LPARAM)&sr);
      ctx->info->Reason = reason;
    }
    return 1;
  }
  }
  SetLastError(ERROR_NOT_SUPPORTED);
  return 0;
}

} // namespace

// Takes the procedure through INIT and GET_INFO_HEADER, shows the sheet, reports the result to the
// children, then sends DESTROY to the children and last to the procedure itself.
extern "C" LONG WINAPI CommonPropertySheetUIW(HWND owner, PFNPROPSHEETUI pfn, LPARAM lParam, LPDWORD pResult) {
  if (pResult) *pResult = CPSUI_CANCEL;
  if (!pfn) return ERR_CPSUI_INVALID_PDATA;
  CpsContext ctx;
  ctx.pfn = pfn;
  PROPSHEETUI_INFO info{};
  info.cbSize = sizeof info;
  info.Version = PROPSHEETUI_INFO_VERSION;
  info.Flags = PSUIINFO_UNICODE;
  info.Reason = PROPSHEETUI_REASON_INIT;
  info.hComPropSheet = (HANDLE)&ctx;
  info.pfnComPropSheet = ComPropSheet;
  info.lParamInit = lParam;
  ctx.info = &info;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    // Has to come before the first call to pfn, which uses the handle at once to add pages.
    Live().insert(&ctx);
  }
  // Releases pages no sheet took over and withdraws the handle before ctx goes out of scope.
  auto finish = [&](LONG r) {
    for (HPROPSHEETPAGE hp : ctx.pages) DestroyPropertySheetPage(hp);
    std::lock_guard<std::recursive_mutex> g(Lock());
    Live().erase(&ctx);
    return r;
  };
  if (pfn(&info, lParam) <= 0) return finish(ERR_CPSUI_GETLASTERROR);
  PROPSHEETUI_INFO_HEADER hdr{};
  hdr.cbSize = sizeof hdr;
  hdr.hWndParent = owner;
  info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
  pfn(&info, (LPARAM)&hdr);
  INT_PTR r = 0;
  if (!ctx.pages.empty()) {
    std::vector<HPROPSHEETPAGE> pages;
    // Leaves ctx.pages empty, so finish does not release the same pages again.
    pages.swap(ctx.pages);  // the sheet owns them from here
    PROPSHEETHEADERW psh{};
    psh.dwSize = sizeof psh;
    psh.dwFlags = PSH_NOCONTEXTHELP;
    if (hdr.Flags & PSUIHDRF_NOAPPLYNOW) psh.dwFlags |= PSH_NOAPPLYNOW;
    if (hdr.Flags & PSUIHDRF_PROPTITLE) psh.dwFlags |= PSH_PROPTITLE;
    psh.hwndParent = hdr.hWndParent ? hdr.hWndParent : owner;
    psh.hInstance = hdr.hInst;
    psh.pszCaption = hdr.pTitle;
    psh.nPages = UINT(pages.size());
    auto st = std::find(pages.begin(), pages.end(), ctx.start);
    // A start page that was never set or is not in the list falls back to the first page.
    psh.nStartPage = st == pages.end() ? 0 : UINT(st - pages.begin());
    psh.phpage = pages.data();
    r = PropertySheetW(&psh);
  }
  // Procedures added under the sheet's own learn its result, then its end.
  for (auto &c : ctx.children) {
    // Any positive sheet result counts as OK, including a restart or reboot request.
    SETRESULT_INFO sr{sizeof(SETRESULT_INFO), 0, (HANDLE)c.get(), r > 0 ? CPSUI_OK : CPSUI_CANCEL};
    c->info.Reason = PROPSHEETUI_REASON_SET_RESULT;
    c->pfn(&c->info, (LPARAM)&sr);
  }
  // Children end in reverse order of being added, before the procedure that added them.
  for (auto it = ctx.children.rbegin(); it != ctx.children.rend(); ++it) {
    (*it)->info.Reason = PROPSHEETUI_REASON_DESTROY;
    (*it)->pfn(&(*it)->info, r > 0);
  }
  info.Reason = PROPSHEETUI_REASON_DESTROY;
  pfn(&info, r > 0);
  // A result set through CPSFUNC_SET_RESULT wins over the one derived from how the sheet closed.
  if (pResult) *pResult = ctx.resultSet ? DWORD(ctx.result) : (r > 0 ? CPSUI_OK : CPSUI_CANCEL);
  return finish(r < 0 ? ERR_CPSUI_GETLASTERROR : LONG(r));
}
