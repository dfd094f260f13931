// The menu page's list of tabs and items: an owner-drawn list box that works
// like an accordion. Each tab is a heading row; opening a tab inserts its
// item rows below the heading, closing it removes them. Rows carry their
// tab's record as item data.
#pragma once
#include "bmp_text_button.h"
#include <list>
#include <map>
#include <memory>

#define WM_MENULIST_RUN (WM_USER + 1)       // an item row pressed and released
#define WM_MENULIST_EMPTYTAB (WM_USER + 2)  // released over a row of a tab without items

struct MenuItemRecord {
  CString text;
  DWORD flag = 0;      // non-zero: an item line; 0: a secondary line of the item above
  DWORD reserved = 0;
  INT index = 0;       // its index in the tab when it was added
  DWORD number = 0;    // the caller's item number
};

struct MenuTabRecord {
  CString name;
  BOOL open = FALSE;
  BOOL pending = FALSE;
  INT headingRow = -1;
  DWORD number = 0;
  std::list<MenuItemRecord> items;  // in display order
  DWORD count = 0;
};

class CMenuListBox : public CListBox {
public:
  CMenuListBox();
  ~CMenuListBox() override;

  HRESULT AddTab(LPCWSTR name, DWORD number);
  INT AddItem(LPCWSTR tabName, LPCWSTR text, DWORD flag, DWORD number);
  void ResetContent();
  HRESULT SetTabOpen(LPCWSTR name, BOOL open);
  void OpenOnly(LPCWSTR name);
  void SetBitmaps(LPCWSTR heading, LPCWSTR headingChosen, LPCWSTR item, LPCWSTR itemChosen, LPCWSTR secondary,
                  LPCWSTR secondaryChosen);
  void SetColours(COLORREF heading, COLORREF item, COLORREF spare, COLORREF hoverText, COLORREF text);
  void SetFontFace(LPCWSTR face);
  void SetHandCursor(UINT cursorId);
  void RefreshBackground(CDC *parentDc) { m_background.Take(this, parentDc); }

  MenuTabRecord *FindTab(LPCWSTR name) const;
  BOOL TabExists(LPCWSTR name) const { return TabRow(name) >= 0; }
  INT TabRow(LPCWSTR name) const;
  INT TabCount() const { return INT(m_tabs.size()); }
  // By row: the name of the tab of row n; otherwise of the n-th tab in name
  // order; empty when out of range.
  CString TabName(INT n, BOOL byRow) const;
  BOOL IsTabHeading(INT row) const;
  INT IndexInTab(INT row) const;
  INT TabNumber(INT row) const;
  INT ItemNumber(INT row, INT index) const;
  CString ItemText(LPCWSTR tabName, INT index) const;
  INT ChosenRow() const { return m_nChosenRow; }
  INT HoverRow() const { return m_nHoverRow; }
  BOOL Scrolls() const { return m_bScrolls; }

  void DrawItem(LPDRAWITEMSTRUCT item) override;
  void MeasureItem(LPMEASUREITEMSTRUCT item) override;

protected:
  void PreSubclassWindow() override;
  BOOL OnEraseBkgnd(CDC *dc);
  void OnVScroll(UINT code, UINT pos, CScrollBar *bar);
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnLButtonDown(UINT flags, CPoint point);
  BOOL OnSetCursor(CWnd *wnd, UINT hitTest, UINT message);
  DECLARE_MESSAGE_MAP()

private:
  // Names in byte order of their multi-byte form.
  struct ByteOrder {
    bool operator()(const CString &a, const CString &b) const;
  };
  MenuTabRecord *TabOfRow(INT row) const;
  // The first visible row whose rectangle holds the point, or -1.
  INT RowAt(CPoint point) const;
  void FitHeight();
  void MoveHeadingsBelow(INT row, INT by);

  std::map<CString, std::unique_ptr<MenuTabRecord>, ByteOrder> m_tabs;
  INT m_nChosenRow = 0;
  CString m_strChosenText;
  BOOL m_bDrawing = TRUE;
  BOOL m_bScrolls = FALSE;
  CBackgroundCopy m_background;
  CString m_strFace = TEXT("MS Sans Serif");
  HCURSOR m_hCursor = nullptr;
  INT m_nHeight = 0;
  CString m_strPictures[6];
  COLORREF m_crHeading = 0x00FFFF00, m_crItem = 0x00FF00FF, m_crSpare = 0x0000FFFF, m_crHoverText = 0x0064FFFF,
           m_crText = 0x00FFFFFF;
  CPoint m_ptPress;
  INT m_nPressedRow = 0;
  INT m_nHoverRow = 0;
};
