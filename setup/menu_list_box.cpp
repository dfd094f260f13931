// Collapsible menu list box.
#include "menu_list_box.h"
#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace {

// Shows a menu of tabs whose items have list rows only while their tab is open. AddTab and AddItem
// fill the records in m_tabs, and SetTabOpen inserts or deletes the item rows. The item data of
// each row points to its tab's record, and a row is a heading when that record's headingRow equals
// it, so whatever inserts or deletes rows must keep headingRow in step. OnLButtonDown notes the
// pressed row, and OnLButtonUp then runs an item or opens and closes tabs. While m_bDrawing is
// off, DrawItem paints nothing.
constexpr INT kRowHeight = 32;
constexpr INT kVisibleRows = 12;

std::string Ansi(const CString &s) {
  INT n = WideCharToMultiByte(CP_ACP, 0, s, s.GetLength(), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, s, s.GetLength(), out.data(), n, nullptr, nullptr);
  return out;
}

// Case-insensitive comparison of the multi-byte forms.
INT CompareNoCaseAnsi(const CString &a, const CString &b) {
  // Only a to z are folded and other characters count by byte value, so "tools" equals "TOOLS" but
  // an accented letter differs from its capital.
  std::string x = Ansi(a), y = Ansi(b);
  for (auto *s : {&x, &y})
    for (char &c : *s)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return x.compare(y);
}

} // namespace

bool CMenuListBox::ByteOrder::operator()(const CString &a, const CString &b) const { return Ansi(a) < Ansi(b); }

BEGIN_MESSAGE_MAP(CMenuListBox, CListBox)
ON_WM_ERASEBKGND()
ON_WM_VSCROLL()
ON_WM_MOUSEWHEEL()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDOWN()
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

CMenuListBox::CMenuListBox() = default;

CMenuListBox::~CMenuListBox() {
  if (m_hCursor) DestroyCursor(m_hCursor);
}

void CMenuListBox::PreSubclassWindow() {
  // The template's list may have been measured before it was attached.
  SetItemHeight(0, kRowHeight);
  CListBox::PreSubclassWindow();
}

void CMenuListBox::MeasureItem(LPMEASUREITEMSTRUCT item) { item->itemHeight = kRowHeight; }

// ---- building the list --------------------------------------------------------------
MenuTabRecord *CMenuListBox::FindTab(LPCWSTR name) const {
  if (!name) return nullptr;
  auto it = m_tabs.find(CString(name));
  return it == m_tabs.end() ? nullptr : it->second.get();
}

HRESULT CMenuListBox::AddTab(LPCWSTR name, DWORD number) {
  if (!name) return E_POINTER;
  if (!*name || FindTab(name)) return E_INVALIDARG;
  std::unique_ptr<MenuTabRecord> tab(new (std::nothrow) MenuTabRecord);
  if (!tab) return E_FAIL;
  tab->name = name;
  tab->number = number;
  INT row = GetCount();
  // With LBS_SORT the new heading takes the topmost row among the tabs that sort after it, and
  // their headings move down by one. With A at 0 and C at 1, adding B takes row 1 and moves C to
  // 2. When no tab sorts after it, the row stays at the end of the list.
  if (GetStyle() & LBS_SORT) {
    bool found = false;
    for (auto &[other, record] : m_tabs) {
      if (CompareNoCaseAnsi(other, tab->name) <= 0) continue;
      row = found ? std::min(row, record->headingRow) : record->headingRow;
      found = true;
      ++record->headingRow;
    }
  }
  MenuTabRecord *record = tab.get();
  m_tabs.emplace(record->name, std::move(tab));
  m_bDrawing = FALSE;
  row = InsertString(row, name);
  // The record lives on the heap, so this pointer stays valid while the map grows, until
  // ResetContent or the destructor frees it.
  SetItemData(row, DWORD_PTR(record));
  record->headingRow = row;
  m_bDrawing = TRUE;
  FitHeight();
  Invalidate();
  return S_OK;
}

// Only records the item; its row appears when SetTabOpen next opens the tab. An unknown tab is
// created with number 0, while an empty tab name is refused by AddTab and gives -1. The result is
// the item's place within its tab.
INT CMenuListBox::AddItem(LPCWSTR tabName, LPCWSTR text, DWORD flag, DWORD number) {
  if (!tabName) return -1;
  MenuTabRecord *tab = FindTab(tabName);
  if (!tab && (FAILED(AddTab(tabName, 0)) || !(tab = FindTab(tabName)))) return -1;
  CString itemText(text);
  auto at = tab->items.end();
  INT position = INT(tab->count);
  if (GetStyle() & LBS_SORT) {
    position = 0;
    for (at = tab->items.begin(); at != tab->items.end() && CompareNoCaseAnsi(at->text, itemText) <= 0; ++at) ++position;
  }
  MenuItemRecord item;
  item.text = itemText;
  item.flag = flag;
  item.index = position;
  item.number = number;
  tab->items.insert(at, item);
  ++tab->count;
  return position;
}

void CMenuListBox::ResetContent() {
  // The rows go first, since their item data points to the records that the next line frees.
  CListBox::ResetContent();
  m_tabs.clear();
}

void CMenuListBox::MoveHeadingsBelow(INT row, INT by) {
  for (auto &entry : m_tabs)
    if (entry.second->headingRow > row) entry.second->headingRow += by;
}

HRESULT CMenuListBox::SetTabOpen(LPCWSTR name, BOOL open) {
  MenuTabRecord *tab = FindTab(name);
  if (!tab) return E_INVALIDARG;
  // Both sides are negated so that any non-zero BOOL counts as open. A tab already in the wanted
  // state has to stop here, or opening it again would insert its rows twice.
  if (!open == !tab->open) return S_OK;
  INT heading = tab->headingRow;
  if (open) {
    INT row = heading;
    for (const MenuItemRecord &item : tab->items) {
      row = row + 1 >= GetCount() ? InsertString(-1, item.text) : InsertString(row + 1, item.text);
      SetItemData(row, DWORD_PTR(tab));
    }
    // Only headings strictly below move, so the tab's own row stays: opening a tab at row 2 with 3
    // items fills rows 3 to 5 and moves the next heading from 3 to 6.
    MoveHeadingsBelow(heading, INT(tab->count));
  } else {
    while (heading + 1 < GetCount() && GetItemData(heading + 1) == DWORD_PTR(tab)) DeleteString(UINT(heading + 1));
    MoveHeadingsBelow(heading, -INT(tab->count));
  }
  tab->open = open;
  FitHeight();
  return S_OK;
}

void CMenuListBox::OpenOnly(LPCWSTR name) {
  CString wanted(name);
  // The count is read afresh on each pass because SetTabOpen inserts and deletes rows while the
  // loop runs.
  for (INT row = 0; row < GetCount(); ++row) {
    CString text;
    GetText(row, text);
    MenuTabRecord *tab = FindTab(text);
    if (!tab) continue;
    SetTabOpen(text, tab->name == wanted && !tab->open);
  }
  if (MenuTabRecord *tab = FindTab(name)) {
    m_nChosenRow = tab->headingRow;
    SetCurSel(m_nChosenRow);
  }
}

void CMenuListBox::SetBitmaps(LPCWSTR heading, LPCWSTR headingChosen, LPCWSTR item, LPCWSTR itemChosen,
                              LPCWSTR secondary, LPCWSTR secondaryChosen) {
  LPCWSTR files[6] = {heading, headingChosen, item, itemChosen, secondary, secondaryChosen};
  for (INT i = 0; i < 6; ++i) m_strPictures[i] = files[i];
}

void CMenuListBox::SetColours(COLORREF heading, COLORREF item, COLORREF spare, COLORREF hoverText, COLORREF text) {
  m_crHeading = heading;
  m_crItem = item;
  m_crSpare = spare;
  m_crHoverText = hoverText;
  m_crText = text;
}

void CMenuListBox::SetFontFace(LPCWSTR face) { m_strFace = face && *face ? CString(face) : CurrentFontFace(this); }

void CMenuListBox::SetHandCursor(UINT cursorId) {
  if (m_hCursor) DestroyCursor(m_hCursor);
  m_hCursor = cursorId ? ::LoadCursorW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(cursorId)) : nullptr;
}

// Fits the box to its rows, at most 12: 5 rows give a height of 160, while 20 give 384 and set
// m_bScrolls. An unchanged height returns early, which matters because DrawItem calls this for
// each row it draws.
void CMenuListBox::FitHeight() {
  INT rows = GetCount();
  m_bScrolls = rows > kVisibleRows;
  INT height = kRowHeight * std::min(rows, kVisibleRows);
  if (height == m_nHeight) return;
  m_nHeight = height;
  SetWindowPos(nullptr, 30, 190, 440, height, SWP_NOZORDER | SWP_SHOWWINDOW);
}

// ---- queries ---------------------------------------------------------------------------
MenuTabRecord *CMenuListBox::TabOfRow(INT row) const {
  if (row < 0 || row >= GetCount()) return nullptr;
  DWORD_PTR data = GetItemData(row);
  return data == DWORD_PTR(LB_ERR) ? nullptr : reinterpret_cast<MenuTabRecord *>(data);
}

INT CMenuListBox::TabRow(LPCWSTR name) const {
  MenuTabRecord *tab = FindTab(name);
  return tab ? tab->headingRow : -1;
}

// With byRow, n is a list row; otherwise it is a place in the map's order of names, which need not
// be the order on screen.
CString CMenuListBox::TabName(INT n, BOOL byRow) const {
  if (byRow) {
    MenuTabRecord *tab = TabOfRow(n);
    return tab ? tab->name : CString();
  }
  if (n < 0 || n >= INT(m_tabs.size())) return CString();
  return std::next(m_tabs.begin(), n)->first;
}

BOOL CMenuListBox::IsTabHeading(INT row) const {
  MenuTabRecord *tab = TabOfRow(row);
  return tab && tab->headingRow == row;
}

INT CMenuListBox::IndexInTab(INT row) const {
  MenuTabRecord *tab = TabOfRow(row);
  if (!tab || row <= tab->headingRow) return -1;
  return row - tab->headingRow - 1;
}

INT CMenuListBox::TabNumber(INT row) const {
  MenuTabRecord *tab = TabOfRow(row);
  return tab ? INT(tab->number) : -1;
}

// The row only picks the tab and may be its heading or one of its items; index picks the item,
// even while the tab is closed.
INT CMenuListBox::ItemNumber(INT row, INT index) const {
  MenuTabRecord *tab = TabOfRow(row);
  if (!tab || index < 0 || index >= INT(tab->items.size())) return -1;
  return INT(std::next(tab->items.begin(), index)->number);
}

CString CMenuListBox::ItemText(LPCWSTR tabName, INT index) const {
  MenuTabRecord *tab = FindTab(tabName);
  if (!tab || index < 0 || index >= INT(tab->items.size())) return CString();
  return std::next(tab->items.begin(), index)->text;
}

// Rows are tested from the top visible one until one starts below the client area; -1 means that
// no row lies under the point.
INT CMenuListBox::RowAt(CPoint point) const {
  CRect client;
  GetClientRect(&client);
  for (INT row = GetTopIndex(); row >= 0 && row < GetCount(); ++row) {
    CRect r;
    if (GetItemRect(row, &r) == LB_ERR || r.top >= client.bottom) break;
    if (r.PtInRect(point)) return row;
  }
  return -1;
}

// ---- drawing ---------------------------------------------------------------------------
void CMenuListBox::DrawItem(LPDRAWITEMSTRUCT item) {
  INT row = INT(item->itemID);
  MenuTabRecord *tab = TabOfRow(row);
  // Drawing is off while rows are being changed, when headingRow may not yet match the list; the
  // methods that switch it off invalidate the list afterwards.
  if (!m_bDrawing || !tab) return;
  CDC *dc = CDC::FromHandle(item->hDC);
  BOOL chosen = (item->itemState & ODS_SELECTED) && (item->itemState & ODS_FOCUS) && !(GetStyle() & LBS_NOSEL) &&
                !(item->itemState & ODS_DISABLED);
  FitHeight();
  CRect r(item->rcItem);
  CString text;
  GetText(row, text);
  COLORREF background;
  CPoint picture;
  INT side, textLeft, points;
  const CString *file;
  if (tab->headingRow == row) {
    // Leaves one pixel line under the heading unfilled, so the background separates it from the
    // next row.
    r.bottom -= 1;
    background = m_crHeading;
    picture = CPoint(r.left + 5, r.top);
    side = 32;
    file = &m_strPictures[chosen ? 1 : 0];
    textLeft = r.left + 50;
    points = 12;
  } else {
    background = m_crItem;
    points = 9;
    // A secondary line: the first open tab from the top visible row down
    // has an item of exactly this text with flag 0.
    bool secondary = false;
    for (INT i = GetTopIndex(); i >= 0 && i < GetCount(); ++i) {
      MenuTabRecord *open = TabOfRow(i);
      if (!open || !open->open) continue;
      for (const MenuItemRecord &it : open->items) secondary = secondary || (it.text == text && it.flag == 0);
      break;
    }
    if (secondary) {
      picture = CPoint(r.left + 70, r.top + 8);
      side = 15;
      file = &m_strPictures[chosen ? 5 : 4];
      textLeft = r.left + 95;
    } else {
      picture = CPoint(r.left + 35, r.top);
      side = 32;
      file = &m_strPictures[chosen ? 3 : 2];
      textLeft = r.left + 80;
    }
  }
  dc->FillSolidRect(&r, background);
  if (HBITMAP bitmap = LoadBitmapFile(*file)) {
    CDC memory;
    memory.CreateCompatibleDC(dc);
    HGDIOBJ old = ::SelectObject(memory.m_hDC, bitmap);
    dc->BitBlt(picture.x, picture.y, side, side, &memory, 0, 0, SRCCOPY);
    ::SelectObject(memory.m_hDC, old);
    ::DeleteObject(bitmap);
  }
  COLORREF oldColour = dc->SetTextColor(row == m_nHoverRow ? m_crHoverText : m_crText);
  INT oldMode = dc->SetBkMode(TRANSPARENT);
  CFont font;
  if (CreatePointFontFor(font, dc, points, FW_BOLD, 0, 0, m_strFace)) {
    CFont *oldFont = dc->SelectObject(&font);
    CRect textRect(textLeft, r.top, r.right, r.bottom);
    // Tabs expanded, not DT_TABSTOP: its tab length takes the byte of
    // DT_NOPREFIX, and an '&' of a row's text would become a mnemonic.
    dc->DrawText(text, &textRect, DT_NOPREFIX | DT_EXPANDTABS | DT_SINGLELINE | DT_WORDBREAK | DT_VCENTER);
    dc->SelectObject(oldFont);
  }
  dc->SetBkMode(oldMode);
  dc->SetTextColor(oldColour);
}

BOOL CMenuListBox::OnEraseBkgnd(CDC *dc) {
  if (!m_background.IsTaken()) {
    if (CWnd *parent = GetParent()) {
      CClientDC parentDc(parent);
      m_background.Take(this, &parentDc);
    }
  }
  m_background.Draw(this, dc);
  return TRUE;
}

// ---- mouse and scrolling -----------------------------------------------------------------
void CMenuListBox::OnLButtonDown(UINT, CPoint point) {
  m_ptPress = point;
  SetFocus();
  INT row = RowAt(point);
  if (row >= 0) {
    SetCurSel(row);
    m_nPressedRow = row;
  }
}

// An item runs, and a heading toggles, only when press and release hit the same row. The parent is
// told by posted messages, so it acts after this handler has finished with the rows.
void CMenuListBox::OnLButtonUp(UINT, CPoint point) {
  m_bDrawing = FALSE;
  CWnd *parent = GetParent();
  bool itemFound = false;
  CString chosenText;
  INT under = RowAt(point);
  // An item row under the point.
  if (under >= 0 && !IsTabHeading(under)) {
    m_nChosenRow = under;
    GetText(under, chosenText);
    if (under == m_nPressedRow && parent) parent->PostMessage(WM_MENULIST_RUN);
    itemFound = true;
  }
  if (MenuTabRecord *tab = TabOfRow(under); tab && tab->count == 0 && parent) parent->PostMessage(WM_MENULIST_EMPTYTAB);
  if (!itemFound) {
    // Headings among the visible rows decide the tabs' states.
    CRect client;
    GetClientRect(&client);
    for (INT row = GetTopIndex(); row >= 0 && row < GetCount(); ++row) {
      CRect r;
      if (GetItemRect(row, &r) == LB_ERR || r.top >= client.bottom) break;
      if (!IsTabHeading(row)) continue;
      MenuTabRecord *tab = TabOfRow(row);
      if (r.PtInRect(point)) {
        tab->pending = row == m_nPressedRow ? !tab->open : tab->open;
        m_nChosenRow = row;
        chosenText = tab->name;
      } else {
        // Every visible heading that is not under the point gets closed, so opening one tab closes
        // the others in view.
        tab->pending = FALSE;
      }
    }
    std::vector<MenuTabRecord *> order;
    for (auto &entry : m_tabs) order.push_back(entry.second.get());
    std::sort(order.begin(), order.end(), [](auto *a, auto *b) { return a->headingRow < b->headingRow; });
    for (MenuTabRecord *tab : order) SetTabOpen(tab->name, tab->pending);
  }
  m_strChosenText = chosenText;
  // The heading may have moved meanwhile: with A open at row 0 with 3 items and B at row 4, a
  // click on B first closes A, which brings B up to row 1.
  if (MenuTabRecord *tab = FindTab(chosenText)) m_nChosenRow = tab->headingRow;
  SetCurSel(m_nChosenRow);
  m_bDrawing = TRUE;
  Invalidate(FALSE);
}

void CMenuListBox::OnMouseMove(UINT, CPoint point) {
  INT row = RowAt(point);
  if (row == m_nHoverRow) return;
  m_nHoverRow = row;
  Invalidate(FALSE);
}

BOOL CMenuListBox::OnMouseWheel(UINT, short delta, CPoint) {
  if (!m_bScrolls) return FALSE;
  INT position = GetScrollPos(m_hWnd, SB_VERT), low = 0, high = 0;
  GetScrollRange(m_hWnd, SB_VERT, &low, &high);
  // At either end the message is left unhandled. The list is at its end when the last visible row
  // is the last of the range: with a range of 0 to 19, position 8 gives 8 + 12 - 1 = 19.
  if ((delta > 0 && position == low) || (delta < 0 && high == position + kVisibleRows - 1)) return FALSE;
  m_bDrawing = FALSE;
  // Default passes the current message to the list box's own scrolling. With drawing off, the rows
  // it asks for are skipped, and Invalidate then has the visible ones drawn together.
  Default();
  m_bDrawing = TRUE;
  Invalidate();
  return TRUE;
}

void CMenuListBox::OnVScroll(UINT, UINT, CScrollBar *) {
  m_bDrawing = FALSE;
  Default();
  m_bDrawing = TRUE;
  Invalidate();
}

BOOL CMenuListBox::OnSetCursor(CWnd *wnd, UINT hitTest, UINT message) {
  // The scroll bar is left to the base class, which sets its usual cursor; elsewhere TRUE ends the
  // handling, so the hand is not replaced.
  if (m_hCursor && hitTest != HTVSCROLL) {
    ::SetCursor(m_hCursor);
    return TRUE;
  }
  return CListBox::OnSetCursor(wnd, hitTest, message);
}
