// Item pages of the common property-sheet interface: a page built from a
// COMPROPSHEETUI's option items. The page lists the items in their order in
// a list box, one row each: the item's name and its selected value, indented
// by its level, greyed when disabled. Tests act on the items through platui
// (select an option, press a push button, move the focus) and the page calls
// the caller's callback as the common user interface does; the rows follow
// the items when the callback says they changed and when the page becomes
// active.
#include "user_internal.h"
#include <cstring>
#include <memory>

namespace plat::user {
namespace {

struct ItemPage {
  COMPROPSHEETUI cps{};
  std::u16string title;
  HWND hwnd = nullptr;
};

constexpr INT kListId = 1;
constexpr SHORT kPageCx = 250, kPageCy = 200;
constexpr INT kIndent = 12;    // pixels per item level
constexpr UINT kRowSpace = 3;  // pixels between rows beyond the font's height

ItemPage *PageOf(HWND page) {
  if (!page || !IsWindow(page)) return nullptr;
  return reinterpret_cast<ItemPage *>(GetWindowLongPtrW(page, DWLP_USER));
}

std::u16string Name(HINSTANCE inst, LPCWSTR s) {
  if (!s) return u"";
  if (!IS_INTRESOURCE(s)) return s;
  WCHAR buf[512] = {};
  LoadStringW(inst, UINT((ULONG_PTR)s), buf, 512);
  return buf;
}

// The text a user reads: a single '&' (a mnemonic) left out, "&&" kept as '&'.
std::u16string Shown(const std::u16string &s) {
  std::u16string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'&' && ++i == s.size()) break;
    out += s[i];
  }
  return out;
}

// An item's row: its name and, for an item with a value, ": " and the value
// (the selected option's name, the number with its postfix, or the text).
std::u16string RowText(const ItemPage &p, const OPTITEM &it) {
  std::u16string row = Shown(Name(p.cps.hInstCaller, it.pName));
  const OPTTYPE *t = it.pOptType;
  if (!t || !t->pOptParam || !t->Count) return row;
  std::u16string value;
  switch (t->Type) {
  case TVOT_2STATES: case TVOT_3STATES: case TVOT_LISTBOX: case TVOT_COMBOBOX: case TVOT_NSTATES_EX:
    if (it.Sel < 0 || it.Sel >= t->Count) return row;
    value = Shown(Name(p.cps.hInstCaller, t->pOptParam[it.Sel].pData));
    break;
  case TVOT_UDARROW: case TVOT_TRACKBAR: case TVOT_SCROLLBAR: {
    std::string n = std::to_string(it.Sel);
    value.assign(n.begin(), n.end());
    std::u16string postfix = Name(p.cps.hInstCaller, t->pOptParam[0].pData);
    if (!postfix.empty()) value += u" " + postfix;
    break;
  }
  case TVOT_EDITBOX:
    if (it.pSel) value = it.pSel;
    break;
  case TVOT_PUSHBUTTON:
    return t->Style & OTS_PUSH_NO_DOT_DOT_DOT ? row : row + u"...";
  default: return row;
  }
  return row + u": " + value;
}

HWND ListOf(const ItemPage *p) { return p->hwnd ? GetDlgItem(p->hwnd, kListId) : nullptr; }

// Fills the list with the items' rows, keeping the selected item and the
// scroll position. A collapsed group is shown open: nobody opens it here.
void Fill(ItemPage *p) {
  HWND list = ListOf(p);
  if (!list) return;
  LRESULT cur = SendMessageW(list, LB_GETCURSEL, 0, 0);
  LRESULT curItem = cur >= 0 ? SendMessageW(list, LB_GETITEMDATA, WPARAM(cur), 0) : -1;
  LRESULT top = SendMessageW(list, LB_GETTOPINDEX, 0, 0);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (WORD i = 0; p->cps.pOptItem && i < p->cps.cOptItem; ++i) {
    const OPTITEM &it = p->cps.pOptItem[i];
    if (it.Flags & OPTIF_HIDE) continue;
    std::u16string row = RowText(*p, it);
    LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, LPARAM(row.c_str()));
    if (at < 0) continue;
    SendMessageW(list, LB_SETITEMDATA, WPARAM(at), LPARAM(i));
    if (LRESULT(i) == curItem) SendMessageW(list, LB_SETCURSEL, WPARAM(at), 0);
  }
  SendMessageW(list, LB_SETTOPINDEX, WPARAM(top), 0);
}

LONG Callback(ItemPage *p, WORD reason, POPTITEM cur, LONG oldSel) {
  if (!p->cps.pfnCallBack) return CPSUICB_ACTION_NONE;
  CPSUICBPARAM cb{};
  cb.cbSize = sizeof cb;
  cb.Reason = reason;
  cb.hDlg = p->hwnd;
  cb.pOptItem = p->cps.pOptItem;
  cb.cOptItem = p->cps.cOptItem;
  cb.pCurItem = cur;
  cb.OldSel = oldSel;
  cb.UserData = p->cps.UserData;
  LONG action = p->cps.pfnCallBack(&cb);
  if ((action == CPSUICB_ACTION_OPTIF_CHANGED || action == CPSUICB_ACTION_REINIT_ITEMS) && IsWindow(p->hwnd)) Fill(p);
  return action;
}

bool Visible(const OPTITEM &it) { return !(it.Flags & (OPTIF_HIDE | OPTIF_DISABLED)); }

// The focus moves to an item: its row is selected and the caller told.
void Focus(ItemPage *p, POPTITEM it) {
  INT index = INT(it - p->cps.pOptItem);
  if (HWND list = ListOf(p)) {
    LRESULT row = -1;
    for (LRESULT r = 0, n = SendMessageW(list, LB_GETCOUNT, 0, 0); r < n && row < 0; ++r)
      if (SendMessageW(list, LB_GETITEMDATA, WPARAM(r), 0) == index) row = r;
    SendMessageW(list, LB_SETCURSEL, WPARAM(row), 0);
  }
  if (it->Flags & OPTIF_CALLBACK) Callback(p, CPSUICB_REASON_OPTITEM_SETFOCUS, it, it->Sel);
}

void DrawRow(ItemPage *p, const DRAWITEMSTRUCT &d) {
  if (d.itemID == UINT(-1) || d.itemData >= p->cps.cOptItem) return;
  const OPTITEM &it = p->cps.pOptItem[d.itemData];
  bool selected = d.itemState & ODS_SELECTED;
  RECT r = d.rcItem;
  FillRect(d.hDC, &r, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  SetBkMode(d.hDC, TRANSPARENT);
  SetTextColor(d.hDC, GetSysColor((it.Flags & OPTIF_DISABLED) ? COLOR_GRAYTEXT
                                  : selected                  ? COLOR_HIGHLIGHTTEXT
                                                              : COLOR_WINDOWTEXT));
  r.left += 2 + kIndent * it.Level;
  LRESULT len = SendMessageW(d.hwndItem, LB_GETTEXTLEN, d.itemID, 0);
  std::u16string text(size_t(len > 0 ? len : 0), u'\0');
  if (len > 0) SendMessageW(d.hwndItem, LB_GETTEXT, d.itemID, LPARAM(text.data()));
  DrawTextIn(d.hDC, text, r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

POPTITEM ItemAt(ItemPage *p, INT index) {
  if (!p || index < 0 || index >= INT(p->cps.cOptItem) || !p->cps.pOptItem) return nullptr;
  POPTITEM it = &p->cps.pOptItem[index];
  return Visible(*it) ? it : nullptr;
}

INT_PTR CALLBACK ItemPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    auto *psp = reinterpret_cast<PROPSHEETPAGEW *>(lp);
    auto *p = reinterpret_cast<ItemPage *>(psp->lParam);
    p->hwnd = dlg;
    SetWindowLongPtrW(dlg, DWLP_USER, LONG_PTR(p));
    Fill(p);
    return TRUE;
  }
  if (msg == WM_MEASUREITEM && wp == kListId) {
    reinterpret_cast<MEASUREITEMSTRUCT *>(lp)->itemHeight += kRowSpace;
    return TRUE;
  }
  ItemPage *p = PageOf(dlg);
  if (!p) return FALSE;
  if (msg == WM_DRAWITEM && wp == kListId) {
    DrawRow(p, *reinterpret_cast<DRAWITEMSTRUCT *>(lp));
    return TRUE;
  }
  if (msg == WM_COMMAND && LOWORD(wp) == kListId && HIWORD(wp) == LBN_SELCHANGE) {
    HWND list = ListOf(p);
    LRESULT row = SendMessageW(list, LB_GETCURSEL, 0, 0);
    LRESULT item = row >= 0 ? SendMessageW(list, LB_GETITEMDATA, WPARAM(row), 0) : -1;
    if (item >= 0 && item < p->cps.cOptItem) Focus(p, &p->cps.pOptItem[item]);
    return TRUE;
  }
  if (msg != WM_NOTIFY) return FALSE;
  auto *nm = reinterpret_cast<NMHDR *>(lp);
  switch (nm->code) {
  case PSN_SETACTIVE:
    Callback(p, CPSUICB_REASON_SETACTIVE, nullptr, 0);
    if (IsWindow(dlg)) Fill(p);
    SetWindowLongPtrW(dlg, DWLP_MSGRESULT, 0);
    return TRUE;
  case PSN_KILLACTIVE:
    Callback(p, CPSUICB_REASON_KILLACTIVE, nullptr, 0);
    SetWindowLongPtrW(dlg, DWLP_MSGRESULT, FALSE);
    return TRUE;
  case PSN_APPLY: {
    LONG r = Callback(p, CPSUICB_REASON_APPLYNOW, nullptr, 0);
    SetWindowLongPtrW(dlg, DWLP_MSGRESULT, r == CPSUICB_ACTION_NO_APPLY_EXIT ? PSNRET_INVALID : PSNRET_NOERROR);
    return TRUE;
  }
  }
  return FALSE;
}

// The page's template: the item list over the whole page.
std::vector<BYTE> ItemPageTemplate() {
  TemplateWriter t;
  t.Head(WS_CHILD | DS_CONTROL, 0, 1, kPageCx, kPageCy);
  t.Item(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_OWNERDRAWFIXED |
             LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT,
         4, 4, kPageCx - 8, kPageCy - 8, kListId, u"ListBox", u"");
  return t.b;
}

} // namespace

HPROPSHEETPAGE CreateItemPage(const COMPROPSHEETUI *cps, std::vector<std::shared_ptr<void>> &keep) {
  if (!cps || cps->cbSize < sizeof(COMPROPSHEETUI) || (cps->cOptItem && !cps->pOptItem)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto page = std::make_shared<ItemPage>();
  page->cps = *cps;
  page->title = Name(cps->hInstCaller, cps->pOptItemName ? cps->pOptItemName : cps->pCallerName);
  auto tmpl = std::make_shared<std::vector<BYTE>>(ItemPageTemplate());
  PROPSHEETPAGEW psp{};
  psp.dwSize = sizeof psp;
  psp.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
  psp.hInstance = cps->hInstCaller;
  psp.pResource = reinterpret_cast<LPCDLGTEMPLATEW>(tmpl->data());
  psp.pszTitle = page->title.c_str();
  psp.pfnDlgProc = ItemPageProc;
  psp.lParam = LPARAM(page.get());
  HPROPSHEETPAGE hp = CreatePropertySheetPageW(&psp);
  if (!hp) return nullptr;
  keep.push_back(page);
  keep.push_back(tmpl);
  return hp;
}

} // namespace plat::user

namespace platui {
using namespace plat::user;

std::vector<PageItem> PageItems(HWND page) {
  std::vector<PageItem> out;
  ItemPage *p = PageOf(page);
  if (!p) return out;
  for (WORD i = 0; i < p->cps.cOptItem; ++i) {
    const OPTITEM &it = p->cps.pOptItem[i];
    if (!Visible(it)) continue;
    PageItem pi;
    pi.index = i;
    pi.name = Name(p->cps.hInstCaller, it.pName);
    pi.selection = it.Sel;
    if (it.pOptType)
      for (WORD k = 0; k < it.pOptType->Count; ++k) {
        const OPTPARAM &op = it.pOptType->pOptParam[k];
        if (!(op.Flags & OPTPF_HIDE)) pi.options.push_back(Name(p->cps.hInstCaller, op.pData));
      }
    out.push_back(std::move(pi));
  }
  return out;
}

bool SelectItemOption(HWND page, INT item, LONG option) {
  ItemPage *p = PageOf(page);
  POPTITEM it = ItemAt(p, item);
  if (!it || !it->pOptType || it->pOptType->Type == TVOT_PUSHBUTTON) return false;
  if (option < 0 || option >= it->pOptType->Count) return false;
  if (it->pOptType->pOptParam[option].Flags & (OPTPF_HIDE | OPTPF_DISABLED)) return false;
  LONG old = it->Sel;
  if (old == option) return true;
  it->Sel = option;
  it->Flags |= OPTIF_CHANGED;
  if (it->Flags & OPTIF_CALLBACK) Callback(p, CPSUICB_REASON_SEL_CHANGED, it, old);
  if (!IsWindow(page)) return true;
  Fill(p);
  if (HWND sheet = GetParent(page)) SendMessageW(sheet, PSM_CHANGED, WPARAM(page), 0);
  return true;
}

bool PressItem(HWND page, INT item) {
  ItemPage *p = PageOf(page);
  POPTITEM it = ItemAt(p, item);
  if (!it || !it->pOptType || it->pOptType->Type != TVOT_PUSHBUTTON) return false;
  if (it->Flags & OPTIF_CALLBACK) Callback(p, CPSUICB_REASON_PUSHBUTTON, it, it->Sel);
  return true;
}

bool FocusItem(HWND page, INT item) {
  ItemPage *p = PageOf(page);
  POPTITEM it = ItemAt(p, item);
  if (!it) return false;
  Focus(p, it);
  return true;
}

} // namespace platui
