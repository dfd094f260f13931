// Item pages of the common property-sheet interface: a page built from a
// COMPROPSHEETUI's option items. Headless: the page has no controls of its
// own; tests act on the items through platui (select an option, press a push
// button, move the focus) and the page calls the caller's callback as the
// common user interface does.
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
  return p->cps.pfnCallBack(&cb);
}

bool Visible(const OPTITEM &it) { return !(it.Flags & (OPTIF_HIDE | OPTIF_DISABLED)); }

POPTITEM ItemAt(ItemPage *p, INT index) {
  if (!p || index < 0 || index >= INT(p->cps.cOptItem) || !p->cps.pOptItem) return nullptr;
  POPTITEM it = &p->cps.pOptItem[index];
  return Visible(*it) ? it : nullptr;
}

INT_PTR CALLBACK ItemPageProc(HWND dlg, UINT msg, WPARAM, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    auto *psp = reinterpret_cast<PROPSHEETPAGEW *>(lp);
    auto *p = reinterpret_cast<ItemPage *>(psp->lParam);
    p->hwnd = dlg;
    SetWindowLongPtrW(dlg, DWLP_USER, LONG_PTR(p));
    return TRUE;
  }
  ItemPage *p = PageOf(dlg);
  if (msg != WM_NOTIFY || !p) return FALSE;
  auto *nm = reinterpret_cast<NMHDR *>(lp);
  switch (nm->code) {
  case PSN_SETACTIVE:
    Callback(p, CPSUICB_REASON_SETACTIVE, nullptr, 0);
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

// An empty child dialog: DLGTEMPLATE with no controls, menu, class or title.
struct EmptyTemplate {
  DLGTEMPLATE t;
  WORD menu = 0, cls = 0, title = 0;
};

} // namespace

HPROPSHEETPAGE CreateItemPage(const COMPROPSHEETUI *cps, std::vector<std::shared_ptr<void>> &keep) {
  if (!cps || cps->cbSize < sizeof(COMPROPSHEETUI) || (cps->cOptItem && !cps->pOptItem)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto page = std::make_shared<ItemPage>();
  page->cps = *cps;
  page->title = Name(cps->hInstCaller, cps->pOptItemName ? cps->pOptItemName : cps->pCallerName);
  auto tmpl = std::make_shared<EmptyTemplate>();
  tmpl->t.style = WS_CHILD | DS_CONTROL;
  tmpl->t.cx = 250;
  tmpl->t.cy = 200;
  PROPSHEETPAGEW psp{};
  psp.dwSize = sizeof psp;
  psp.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
  psp.hInstance = cps->hInstCaller;
  psp.pResource = &tmpl->t;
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
  if (it->Flags & OPTIF_CALLBACK) Callback(p, CPSUICB_REASON_OPTITEM_SETFOCUS, it, it->Sel);
  return true;
}

} // namespace platui
