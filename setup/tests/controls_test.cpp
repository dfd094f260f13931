// The installer's controls on a page: font static, bitmap text button,
// collapsible menu list, splash window, and the page base with its row
// layouts. Captions use the platform's fixed-metric test font (at 9 points
// a character is 6 pixels wide and the line 12 high); pictures are small
// bitmap files of flat colours.
#include <gtest/gtest.h>
#include <fstream>
#include <functional>
#include "menu_list_box.h"
#include "page_dlg.h"
#include "setup_fixture.h"
#include "splash_wnd.h"

namespace setuptest {
namespace {

constexpr COLORREF kStripeA = RGB(200, 200, 0), kStripeB = RGB(0, 120, 200);
constexpr LPCWSTR kFont = TEXT("QX Test Fixed");

// A 24-bit BMP file of the root whose pixel (x, y) is colour(x, y).
void WriteBmp(qxtest::MachineRoot &root, const std::string &relative, int w, int h,
              const std::function<COLORREF(int, int)> &colour) {
  int stride = (w * 3 + 3) & ~3;
  std::string bits;
  for (int y = h - 1; y >= 0; --y) {
    std::string row(size_t(stride), '\0');
    for (int x = 0; x < w; ++x) {
      COLORREF c = colour(x, y);
      row[size_t(3 * x)] = char(GetBValue(c));
      row[size_t(3 * x + 1)] = char(GetGValue(c));
      row[size_t(3 * x + 2)] = char(GetRValue(c));
    }
    bits += row;
  }
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char((v >> (8 * i)) & 0xFF);
    return s;
  };
  std::string file = "BM" + le(uint32_t(54 + bits.size()), 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(uint32_t(w), 4) +
                     le(uint32_t(h), 4) + le(1, 2) + le(24, 2) + le(0, 4) + le(uint32_t(bits.size()), 4) +
                     le(2835, 4) + le(2835, 4) + le(0, 4) + le(0, 4) + bits;
  root.writeFile(relative, file);
}

// The menu page's template with the controls under test attached.
class TestPage : public CPageDlg {
public:
  CBmpTextButton m_exit, m_web;
  CFontStatic m_title;
  CMenuListBox m_list;
  INT shared = 0;
  std::vector<UINT> posted;  // messages of the list
  UINT GetTemplateId() const override { return 134; }
  void ShareBackground(CDC *dc) override {
    ++shared;
    m_exit.RefreshBackground(dc);
    m_list.RefreshBackground(dc);
  }

protected:
  void DoDataExchange(CDataExchange *dx) override {
    DDX_Control(dx, 1005, m_exit);
    DDX_Control(dx, 1024, m_web);
    DDX_Control(dx, 1033, m_title);
    DDX_Control(dx, 1032, m_list);
  }
  LRESULT OnListRun(WPARAM, LPARAM) {
    posted.push_back(WM_USER + 1);
    return 0;
  }
  LRESULT OnListEmptyTab(WPARAM, LPARAM) {
    posted.push_back(WM_USER + 2);
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestPage, CPageDlg)
ON_MESSAGE(WM_USER + 1, OnListRun)
ON_MESSAGE(WM_USER + 2, OnListEmptyTab)
END_MESSAGE_MAP()

class Controls : public SetupTest {
protected:
  void SetUp() override {
    SetupTest::SetUp();
    PlatAddTestFont();
    UseEnglish();
    // Page background: vertical stripes 3 pixels wide.
    WriteBmp(root(), "QXSetup/stripes.bmp", 800, 600, [](int x, int) { return (x / 3) % 2 ? kStripeB : kStripeA; });
    for (auto [name, colour] : {std::pair{"normal", RGB(255, 0, 0)}, std::pair{"pushed", RGB(0, 255, 0)},
                                std::pair{"disabled", RGB(0, 0, 255)}, std::pair{"tab", RGB(255, 128, 0)},
                                std::pair{"item", RGB(128, 0, 255)}})
      WriteBmp(root(), std::string("QXSetup/") + name + ".bmp", 32, 32, [c = colour](int, int) { return c; });
    WriteBmp(root(), "QXSetup/small.bmp", 15, 15, [](int, int) { return RGB(0, 128, 0); });
    main.CreateEx(0, AfxRegisterWndClass(0), TEXT("Main"), WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr);
    ASSERT_NE(main.m_hWnd, nullptr);
  }
  void TearDown() override {
    page.DestroyWindow();
    main.DestroyWindow();
    SetupTest::TearDown();
  }
  void Attach() {
    ASSERT_TRUE(page.AttachPage(&main, TEXT("C:\\QXSetup\\stripes.bmp"), &config));
    page.ShowWindow(SW_SHOW);
  }
  // Point in the page of a control's client point.
  CPoint InPage(CWnd &c, int x, int y) {
    CPoint p(x, y);
    c.ClientToScreen(&p);
    page.ScreenToClient(&p);
    return p;
  }
  CWnd main;
  TestPage page;
};

// ---- font static and button styles ------------------------------------------------------------
TEST_F(Controls, StyleBitsSetWeightAndFormatAndOnlySwitchOn) {
  Attach();
  struct Case {
    UINT style;
    LONG weight;
    UINT staticFormat, buttonFormat;
  } cases[] = {{0x81, 700, 0x816, 0x812}, {0xA0, 400, 0x811, 0x811}, {0x20, 400, 0x811, 0x811},
               {0x06, 400, 0x814, 0x810}};
  for (const Case &c : cases) {
    CFontStatic label;
    ASSERT_TRUE(label.SubclassDlgItem(1025, &page));
    CBmpTextButton button;
    ASSERT_TRUE(button.SubclassDlgItem(1039, &page));
    label.SetupFont(kFont, 9, 0, c.style);
    button.SetupFromFiles(kFont, 9, 0, c.style, 0, TEXT("C:\\QXSetup\\normal.bmp"));
    EXPECT_EQ(label.Style().weight, c.weight) << c.style;
    EXPECT_EQ(label.Style().format, c.staticFormat) << c.style;
    EXPECT_EQ(button.Style().format, c.buttonFormat) << c.style;
    EXPECT_EQ(button.Style().italic, (c.style & 2) ? 1 : 0);
    EXPECT_EQ(label.Style().underline, (c.style & 4) ? 1 : 0);
    label.UnsubclassWindow();
    button.UnsubclassWindow();
  }
  // Style 0 after style 1 stays bold; a null face takes the control's own.
  page.m_title.SetupFont(kFont, 20, 0, 1);
  page.m_title.SetupFont(nullptr, 20, 0, 0);
  EXPECT_EQ(page.m_title.Style().weight, 700);
  EXPECT_EQ(Str(page.m_title.Style().face), Str(CurrentFontFace(&page.m_title)));
  EXPECT_FALSE(page.m_title.Style().face.IsEmpty());
  // Attached: the notify style added, the size kept.
  EXPECT_TRUE(page.m_title.GetStyle() & SS_NOTIFY);
  EXPECT_EQ(std::string(page.m_exit.GetRuntimeClass()->m_lpszClassName), "CBmpTextButton");
}

TEST_F(Controls, ButtonSizeToContentPlacesPictureAndCaption) {
  Attach();
  page.m_exit.SetWindowText(TEXT("ABCDEFGHIJ"));
  CSize size = page.m_exit.SetupFromFiles(kFont, 9, 0, 1, 1, TEXT("C:\\QXSetup\\normal.bmp"));
  EXPECT_EQ(size, CSize(102, 32));
  EXPECT_EQ(page.m_exit.PicturePosition(), CPoint(0, 0));
  EXPECT_EQ(page.m_exit.CaptionPosition(), CPoint(37, 10));
  // Larger type: the caption sets the height, the picture is centred.
  size = page.m_exit.SizeToContent(36);
  EXPECT_EQ(size, CSize(240 + 42, 48));
  EXPECT_EQ(page.m_exit.PicturePosition(), CPoint(0, 8));
  EXPECT_EQ(page.m_exit.GetPointSize(), 36);
  // No picture: caption only.
  EXPECT_FALSE(page.m_exit.LoadBitmapFiles(TEXT("C:\\QXSetup\\none.bmp"), TEXT("C:\\QXSetup\\pushed.bmp")));
  EXPECT_EQ(page.m_exit.SizeToContent(9), CSize(70, 12));
  EXPECT_TRUE(page.m_exit.LoadBitmapFiles(TEXT("C:\\QXSetup\\normal.bmp"), TEXT("C:\\QXSetup\\pushed.bmp")));
  EXPECT_FALSE(page.m_exit.LoadBitmapFiles(TEXT("C:\\QXSetup\\normal.bmp"), TEXT("C:\\QXSetup\\none.bmp")));
}

TEST_F(Controls, ButtonDrawsThePictureOfItsState) {
  Attach();
  CBmpTextButton &b = page.m_exit;
  b.SetWindowText(TEXT(""));
  b.SetupFromFiles(kFont, 9, 0, 0, 0, TEXT("C:\\QXSetup\\normal.bmp"));
  struct Case {
    UINT state;
    bool disabledPicture;
    COLORREF picture;
  } cases[] = {{0, true, RGB(255, 0, 0)},
               {ODS_FOCUS, true, RGB(0, 255, 0)},
               {ODS_SELECTED, true, RGB(0, 255, 0)},
               {ODS_DISABLED, true, RGB(0, 0, 255)},
               {ODS_DISABLED, false, RGB(255, 0, 0)}};
  for (const Case &c : cases) {
    b.LoadBitmapFiles(TEXT("C:\\QXSetup\\normal.bmp"), TEXT("C:\\QXSetup\\pushed.bmp"), nullptr,
                      c.disabledPicture ? TEXT("C:\\QXSetup\\disabled.bmp") : nullptr);
    b.SizeToContent();
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap bm;
    bm.CreateBitmap(40, 32, 1, 32, nullptr);
    CBitmap *old = dc.SelectObject(&bm);
    dc.FillSolidRect(0, 0, 40, 32, RGB(255, 255, 255));
    DRAWITEMSTRUCT d{};
    d.CtlType = ODT_BUTTON;
    d.itemAction = ODA_DRAWENTIRE;
    d.itemState = c.state;
    d.hwndItem = b.m_hWnd;
    d.hDC = dc.m_hDC;
    d.rcItem = RECT{0, 0, 40, 32};
    b.DrawItem(&d);
    EXPECT_EQ(dc.GetPixel(16, 16), c.picture) << c.state;
    EXPECT_EQ(dc.GetPixel(36, 16), RGB(255, 255, 255)) << "nothing drawn beyond the picture";
    dc.SelectObject(old);
  }
}

TEST_F(Controls, ButtonShowsThePageBehindItsCaption) {
  Attach();
  CBmpTextButton &b = page.m_exit;
  b.SetWindowText(TEXT("A B"));
  CSize size = b.SetupFromFiles(kFont, 9, RGB(255, 255, 255), 0, 1, TEXT("C:\\QXSetup\\normal.bmp"));
  ASSERT_EQ(size, CSize(32 + 18 + 10, 32));
  b.SetWindowPos(nullptr, 301, 21, 90, size.cy, SWP_NOZORDER);  // clear of the other controls
  ASSERT_TRUE(platui::SavePng(main.m_hWnd, root().host("button.png")));
  EXPECT_EQ(Pixel(b, 5, 5), RGB(255, 0, 0));              // picture
  EXPECT_EQ(Pixel(b, 37 + 2, 10 + 6), RGB(255, 255, 255));  // glyph "A"
  // Between the glyphs (the blank) and right of the caption: the page's
  // stripes, as the page has them at those places.
  for (int x : {37 + 6 + 1, 37 + 6 + 4, 37 + 18 + 3, 85}) {
    CPoint p = InPage(b, x, 16);
    EXPECT_EQ(Pixel(b, x, 16), (p.x / 3) % 2 ? kStripeB : kStripeA) << x;
  }
  // The new caption colour shows at once.
  b.SetCaptionColour(RGB(0, 0, 0));
  EXPECT_EQ(Pixel(b, 37 + 2, 10 + 6), RGB(0, 0, 0));
  EXPECT_GE(page.shared, 1);
  // The hand cursor over the button.
  EXPECT_TRUE(platui::MouseOver(b));
  EXPECT_EQ(GetCursor(), LoadCursorW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(1)));
}

// ---- row layouts -------------------------------------------------------------------------------
TEST_F(Controls, RowLayoutsPlaceControlsInTheirRectangle) {
  Attach();
  WriteBmp(root(), "QXSetup/wide.bmp", 36, 32, [](int, int) { return RGB(255, 0, 0); });
  CBmpTextButton &a = page.m_exit, &b = page.m_web;
  auto rectOf = [&](CWnd &w) {
    CRect r;
    w.GetWindowRect(&r);
    page.ScreenToClient(&r);
    return r;
  };
  // a: 9 characters beside a 36-pixel picture (100), b: 13 beside 32 (120).
  auto setUp = [&](int aChars, int bChars, int size) {
    a.SetWindowText(CString(TEXT('a'), aChars));
    b.SetWindowText(CString(TEXT('b'), bChars));
    a.SetupFromFiles(kFont, size, 0, 0, 0, TEXT("C:\\QXSetup\\wide.bmp"));
    b.SetupFromFiles(kFont, size, 0, 0, 0, TEXT("C:\\QXSetup\\normal.bmp"));
  };
  struct Case {
    const char *name;
    int alignment;
    CRect aRect, bRect;
  } cases[] = {
      // Gap 5 (not 163); centred start left + (710 - 15 - 220) / 2.
      {"centred", 0, CRect(267, 541, 367, 573), CRect(372, 541, 492, 573)},
      {"left", 2, CRect(35, 541, 135, 573), CRect(140, 541, 260, 573)},
      {"right", 1, CRect(505, 541, 605, 573), CRect(610, 541, 730, 573)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    setUp(9, 13, 9);
    ArrangeButtons({&a, &b}, CRect(30, 535, 740, 580), c.alignment);
    EXPECT_EQ(a.GetPointSize(), 9);
    EXPECT_EQ(rectOf(a), c.aRect);
    EXPECT_EQ(rectOf(b), c.bRect);
  }
  // Three controls that fit only at a smaller size: the first size whose
  // total is below the width, one size larger does not fit.
  {
    CBmpTextButton c3;
    ASSERT_TRUE(c3.SubclassDlgItem(1039, &page));
    setUp(10, 10, 14);
    c3.SetWindowText(CString(TEXT('c'), 10));
    c3.SetupFromFiles(kFont, 14, 0, 0, 0, TEXT("C:\\QXSetup\\normal.bmp"));
    ArrangeButtons({&a, &b, &c3}, CRect(0, 0, 330, 60), 0);
    INT size = a.GetPointSize();
    EXPECT_LT(size, 14);
    EXPECT_GT(size, 8);
    EXPECT_EQ(c3.GetPointSize(), size);
    auto total = [&](INT points) {
      return a.SizeToContent(points).cx + b.SizeToContent(points).cx + c3.SizeToContent(points).cx;
    };
    EXPECT_GE(total(size + 1), 330);
    EXPECT_LT(total(size), 330);
    c3.UnsubclassWindow();
  }
  // Not even at 8: the gap is zero or less and the buttons touch or overlap.
  setUp(40, 40, 9);
  ArrangeButtons({&a, &b}, CRect(0, 0, 300, 40), 2);
  EXPECT_EQ(a.GetPointSize(), 8);
  CRect ra = rectOf(a), rb = rectOf(b);
  INT gap = (300 - ra.Width() - rb.Width()) / 3;
  EXPECT_LE(gap, 0);
  EXPECT_EQ(ra.left, gap);
  EXPECT_EQ(ra.top, 4);
  EXPECT_EQ(rb.left - ra.right, gap);
  // The guide's row: gap at most 4 from the left, standing on the bottom.
  setUp(9, 13, 9);
  ArrangeGuideButtons({&a, &b}, CRect(5, 5, 635, 475));
  EXPECT_EQ(rectOf(a), CRect(9, 443, 109, 475));
  EXPECT_EQ(rectOf(b), CRect(113, 443, 233, 475));
  // Statics alike: a title alone, left-aligned, in a rectangle whose bottom
  // is above its top (the vertical start comes out above the rectangle).
  page.m_title.SetWindowText(TEXT("Title"));
  page.m_title.SetupFont(kFont, 20, RGB(255, 255, 255), 1);
  ArrangeStatics({&page.m_title}, CRect(35, 465, 600, 420), 2);
  CSize text = page.m_title.MeasureText();
  EXPECT_EQ(text.cy, 27);
  EXPECT_EQ(rectOf(page.m_title), CRect(CPoint(40, 465 + (420 - 465 - 27) / 2), text));
  EXPECT_EQ(rectOf(page.m_title).top, 429);
}

// ---- menu list ------------------------------------------------------------------------------
class MenuList : public Controls {
protected:
  CMenuListBox &list() { return page.m_list; }
  void ThreeTabs(int items) {
    for (int t = 1; t <= 3; ++t) {
      CString tab;
      tab.Format(TEXT("Tab %d"), t);
      ASSERT_EQ(list().AddTab(tab, DWORD(t)), S_OK);
      for (int i = 0; i < items; ++i) {
        CString item;
        item.Format(TEXT("Item %d.%d"), t, i);
        EXPECT_EQ(list().AddItem(tab, item, 1, DWORD(10 * t + i)), i);
      }
    }
  }
  CPoint RowPoint(int row) {
    CRect r;
    list().GetItemRect(row, &r);
    return r.CenterPoint();
  }
  void ClickRows(int down, int up) {
    platui::MouseDown(list(), RowPoint(down));
    platui::MouseUp(list(), RowPoint(up));
  }
  // Messages the list posted to the page.
  std::vector<UINT> Posted() {
    platui::Pump(0);
    std::vector<UINT> out;
    out.swap(page.posted);
    return out;
  }
};

TEST_F(MenuList, HeadingsOpenCloseAndMoveTheRowsBelow) {
  Attach();
  EXPECT_EQ(list().AddTab(nullptr, 0), E_POINTER);
  EXPECT_EQ(list().AddTab(TEXT(""), 0), E_INVALIDARG);
  ThreeTabs(2);
  EXPECT_EQ(list().AddTab(TEXT("Tab 2"), 9), E_INVALIDARG);
  EXPECT_EQ(list().GetCount(), 3);
  CRect r;
  list().GetWindowRect(&r);
  EXPECT_EQ(r.Height(), 96);
  EXPECT_EQ(r.Width(), 440);
  EXPECT_EQ(list().GetItemHeight(0), 32);
  EXPECT_EQ(list().TabRow(TEXT("Tab 2")), 1);
  EXPECT_EQ(list().SetTabOpen(TEXT("Tab 1"), TRUE), S_OK);
  EXPECT_EQ(list().TabRow(TEXT("Tab 2")), 3);
  EXPECT_EQ(list().TabRow(TEXT("Tab 3")), 4);
  EXPECT_EQ(list().IndexInTab(1), 0);
  EXPECT_EQ(list().IndexInTab(0), -1);
  EXPECT_EQ(list().TabNumber(2), 1);
  EXPECT_EQ(list().ItemNumber(2, 1), 11);
  EXPECT_EQ(Str(list().TabName(2, TRUE)), u"Tab 1");
  EXPECT_EQ(Str(list().TabName(2, FALSE)), u"Tab 3");
  EXPECT_EQ(Str(list().ItemText(TEXT("Tab 3"), 1)), u"Item 3.1");
  EXPECT_EQ(list().SetTabOpen(TEXT("Tab 1"), FALSE), S_OK);
  EXPECT_EQ(list().TabRow(TEXT("Tab 2")), 1);
  EXPECT_EQ(list().TabRow(TEXT("Tab 3")), 2);
  EXPECT_EQ(list().SetTabOpen(TEXT("Tab 9"), TRUE), E_INVALIDARG);
  // A tab of ten items opened: 13 rows, 12 shown, the list scrolls.
  for (int i = 0; i < 8; ++i) list().AddItem(TEXT("Tab 3"), TEXT("More"), 1, 0);
  list().SetTabOpen(TEXT("Tab 3"), TRUE);
  EXPECT_EQ(list().GetCount(), 13);
  list().GetWindowRect(&r);
  EXPECT_EQ(r.Height(), 384);
  EXPECT_TRUE(list().Scrolls());
  list().ResetContent();
  EXPECT_EQ(list().TabCount(), 0);
}

// A heading whose record could not be allocated is refused and leaves the
// list as it was; the next try adds it.
TEST_F(MenuList, HeadingWithoutMemoryLeavesTheListAsItWas) {
  Attach();
  int refused = 0;
  for (DWORD nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    list().ResetContent();
    PlatFailAllocation(nth);
    const HRESULT hr = list().AddTab(TEXT("Setup"), 1);
    const DWORD made = PlatAllocationCount();
    PlatFailAllocation(0);
    if (FAILED(hr)) {
      ++refused;
      EXPECT_EQ(list().TabCount(), 0);
      EXPECT_EQ(list().GetCount(), 0);
      EXPECT_EQ(list().AddTab(TEXT("Setup"), 1), S_OK);
    }
    EXPECT_EQ(list().TabRow(TEXT("Setup")), 0);
    EXPECT_EQ(list().GetCount(), 1);
    if (made < nth || HasFailure()) break;
  }
  EXPECT_GT(refused, 0);
}

TEST_F(MenuList, ClicksOpenTheHeadingAndReportItems) {
  Attach();
  ThreeTabs(2);
  list().AddTab(TEXT("Empty"), 4);
  Posted();
  // Heading 2 while tab 1 is open: tab 1 closes, tab 2 opens.
  list().SetTabOpen(TEXT("Tab 1"), TRUE);
  ClickRows(3, 3);
  EXPECT_FALSE(list().FindTab(TEXT("Tab 1"))->open);
  EXPECT_TRUE(list().FindTab(TEXT("Tab 2"))->open);
  EXPECT_EQ(list().ChosenRow(), 1);
  EXPECT_TRUE(Posted().empty());
  // Pressed on one item, released on another: the second is chosen, nothing run.
  ClickRows(2, 3);
  EXPECT_EQ(list().ChosenRow(), 3);
  EXPECT_EQ(list().GetCurSel(), 3);
  EXPECT_TRUE(Posted().empty());
  // Pressed and released on the same item: run.
  ClickRows(2, 2);
  EXPECT_EQ(Posted(), std::vector<UINT>{WM_USER + 1});
  // The heading again: it closes.
  ClickRows(1, 1);
  EXPECT_FALSE(list().FindTab(TEXT("Tab 2"))->open);
  EXPECT_EQ(list().GetCount(), 4);
  // A tab without items.
  ClickRows(3, 3);
  EXPECT_EQ(Posted(), std::vector<UINT>{WM_USER + 2});
  // OpenOnly toggles the named tab and closes the others.
  list().OpenOnly(TEXT("Tab 3"));
  EXPECT_TRUE(list().FindTab(TEXT("Tab 3"))->open);
  EXPECT_EQ(list().ChosenRow(), 2);
}

TEST_F(MenuList, SortedListInsertsHeadingsAndItemsInOrder) {
  Attach();
  CMenuListBox sorted;
  ASSERT_TRUE(sorted.Create(WS_CHILD | WS_VISIBLE | LBS_SORT | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | WS_VSCROLL,
                            CRect(0, 0, 100, 100), &page, 2000));
  for (LPCWSTR tab : {TEXT("Beta"), TEXT("alpha"), TEXT("Gamma")}) EXPECT_EQ(sorted.AddTab(tab, 0), S_OK);
  CString row;
  sorted.GetText(0, row);
  EXPECT_EQ(Str(row), u"alpha");  // without regard to case
  EXPECT_EQ(sorted.TabRow(TEXT("Beta")), 1);
  EXPECT_EQ(sorted.TabRow(TEXT("Gamma")), 2);
  // The map keeps byte order: upper case first.
  EXPECT_EQ(Str(sorted.TabName(0, FALSE)), u"Beta");
  EXPECT_EQ(Str(sorted.TabName(2, FALSE)), u"alpha");
  EXPECT_EQ(sorted.AddItem(TEXT("Beta"), TEXT("m"), 1, 0), 0);
  EXPECT_EQ(sorted.AddItem(TEXT("Beta"), TEXT("Z"), 1, 0), 1);
  EXPECT_EQ(sorted.AddItem(TEXT("Beta"), TEXT("a"), 1, 0), 0);
  EXPECT_EQ(Str(sorted.ItemText(TEXT("Beta"), 2)), u"Z");
  // An item of a new tab adds the tab with number 0.
  EXPECT_EQ(sorted.AddItem(TEXT("Delta"), TEXT("x"), 1, 7), 0);
  EXPECT_EQ(sorted.TabRow(TEXT("Delta")), 2);
  EXPECT_EQ(sorted.TabRow(TEXT("Gamma")), 3);
  EXPECT_EQ(sorted.AddItem(nullptr, TEXT("x"), 1, 0), -1);
  sorted.DestroyWindow();
}

TEST_F(MenuList, WheelScrollsOnlyBetweenTheEnds) {
  Attach();
  ThreeTabs(0);
  for (int i = 0; i < 11; ++i) list().AddItem(TEXT("Tab 1"), TEXT("Row"), 1, 0);
  list().SetTabOpen(TEXT("Tab 1"), TRUE);
  ASSERT_EQ(list().GetCount(), 14);
  EXPECT_EQ(list().GetTopIndex(), 0);
  platui::Wheel(list(), 1);  // up at the top: not handled
  EXPECT_EQ(list().GetTopIndex(), 0);
  platui::Wheel(list(), -1);
  INT down = list().GetTopIndex();
  EXPECT_GT(down, 0);
  platui::Wheel(list(), -5);
  INT bottom = list().GetTopIndex();
  EXPECT_EQ(bottom, 2);
  platui::Wheel(list(), -1);  // down at the bottom: not handled
  EXPECT_EQ(list().GetTopIndex(), bottom);
}

TEST_F(MenuList, RowsDrawTheirPicturesBackgroundsAndHover) {
  Attach();
  list().SetBitmaps(TEXT("C:\\QXSetup\\tab.bmp"), TEXT("C:\\QXSetup\\tab.bmp"), TEXT("C:\\QXSetup\\item.bmp"),
                    TEXT("C:\\QXSetup\\item.bmp"), TEXT("C:\\QXSetup\\small.bmp"), TEXT("C:\\QXSetup\\small.bmp"));
  const COLORREF heading = RGB(5, 110, 200), item = RGB(80, 150, 237), hover = RGB(255, 255, 0),
                 text = RGB(255, 255, 255);
  list().SetColours(heading, item, item, hover, text);
  list().SetFontFace(kFont);
  list().AddTab(TEXT("Setup"), 0);
  list().AddItem(TEXT("Setup"), TEXT("First"), 1, 0);
  list().AddItem(TEXT("Setup"), TEXT("Details"), 0, 0);
  list().AddItem(TEXT("Setup"), TEXT("Second"), 1, 1);
  list().SetTabOpen(TEXT("Setup"), TRUE);
  platui::MouseMove(list(), RowPoint(3));
  EXPECT_EQ(list().HoverRow(), 3);
  ASSERT_TRUE(platui::SavePng(main.m_hWnd, root().host("list.png")));
  // Heading: its picture at left + 5, its background, 12-point text from 50.
  EXPECT_EQ(Pixel(list(), 5 + 16, 16), RGB(255, 128, 0));
  EXPECT_EQ(Pixel(list(), 2, 16), heading);
  EXPECT_EQ(Pixel(list(), 2, 31), Pixel(page, InPage(list(), 2, 31).x, InPage(list(), 2, 31).y));
  EXPECT_EQ(Pixel(list(), 50 + 3, 16), text);
  // Item: picture at left + 35, text from 80 at 9 points.
  EXPECT_EQ(Pixel(list(), 35 + 16, 32 + 16), RGB(128, 0, 255));
  EXPECT_EQ(Pixel(list(), 20, 32 + 16), item);
  EXPECT_EQ(Pixel(list(), 80 + 2, 32 + 16), text);
  // Secondary line: 15 x 15 at (left + 70, top + 8), text from 95.
  EXPECT_EQ(Pixel(list(), 70, 64 + 8), RGB(0, 128, 0));
  EXPECT_EQ(Pixel(list(), 84, 64 + 22), RGB(0, 128, 0));
  EXPECT_EQ(Pixel(list(), 86, 64 + 24), item);
  EXPECT_EQ(Pixel(list(), 95 + 2, 64 + 16), text);
  // The hover row's text.
  EXPECT_EQ(Pixel(list(), 80 + 2, 96 + 16), hover);
}

// A row's text is drawn as it stands: an '&' is no mnemonic prefix.
TEST_F(MenuList, RowTextKeepsItsAmpersand) {
  Attach();
  list().SetFontFace(kFont);
  list().AddItem(TEXT("Tools & Help"), TEXT("Drivers & Utilities"), 1, 0);
  list().SetTabOpen(TEXT("Tools & Help"), TRUE);
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 440, 64);
  HGDIOBJ old = SelectObject(dc, bitmap);
  std::string record;
  for (UINT row : {0u, 1u}) {
    DRAWITEMSTRUCT item{ODT_LISTBOX, 1032, row, ODA_DRAWENTIRE, 0, list().m_hWnd, dc, {}, 0};
    list().GetItemRect(INT(row), &item.rcItem);
    PlatRecordDC(dc, TRUE);
    list().DrawItem(&item);
    std::string buffer(PlatGetDCRecord(dc, nullptr, 0), '\0');
    PlatGetDCRecord(dc, buffer.data(), DWORD(buffer.size()));
    record += buffer.c_str();
  }
  PlatRecordDC(dc, FALSE);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  EXPECT_NE(record.find("ExtTextOutW(50,"), std::string::npos) << record;
  EXPECT_NE(record.find(",\"Tools & Help\")"), std::string::npos) << record;
  EXPECT_NE(record.find(",\"Drivers & Utilities\")"), std::string::npos) << record;
}

// ---- page base and splash --------------------------------------------------------------------
TEST_F(Controls, PageNeedsItsBackgroundAndSharesIt) {
  TestPage missing;
  EXPECT_FALSE(missing.AttachPage(&main, TEXT("C:\\QXSetup\\none.bmp"), &config));
  EXPECT_EQ(missing.m_hWnd, nullptr);
  EXPECT_EQ(missing.m_pConfig, &config);
  Attach();
  CRect r;
  page.GetClientRect(&r);
  EXPECT_EQ(r, CRect(0, 0, 800, 600));
  EXPECT_EQ(page.m_nMargin, 35);
  EXPECT_EQ(page.GetParent(), &main);
  ASSERT_TRUE(platui::SavePng(main.m_hWnd, root().host("page.png")));
  EXPECT_EQ(Pixel(page, 1, 1), kStripeA);
  EXPECT_EQ(Pixel(page, 4, 1), kStripeB);
  EXPECT_GE(page.shared, 1);
}

TEST_F(Controls, SplashShowsOnceWhenEnabledUntilItsTimer) {
  WriteBmp(root(), "QXSetup/Bin/Splash.bmp", 60, 40, [](int x, int) { return x < 30 ? RGB(9, 99, 199) : RGB(199, 9, 9); });
  LPCWSTR file = TEXT("C:\\QXSetup\\Bin\\Splash.bmp");
  CSplashWnd::EnableSplashScreen(FALSE);
  EXPECT_FALSE(CSplashWnd::ShowSplashScreen(2500, file, &main));
  EXPECT_EQ(CSplashWnd::Current(), nullptr);
  CSplashWnd::EnableSplashScreen(TRUE);
  EXPECT_FALSE(CSplashWnd::ShowSplashScreen(2500, TEXT("C:\\QXSetup\\none.bmp"), &main));
  ASSERT_TRUE(CSplashWnd::ShowSplashScreen(2500, file, &main));
  CSplashWnd *first = CSplashWnd::Current();
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(CSplashWnd::ShowSplashScreen(2500, file, &main));
  EXPECT_EQ(CSplashWnd::Current(), first);
  CRect r, m;
  first->GetWindowRect(&r);
  main.GetWindowRect(&m);
  EXPECT_EQ(r.Size(), CSize(60, 40));
  EXPECT_EQ(r.CenterPoint(), m.CenterPoint());
  EXPECT_EQ(Pixel(*first, 5, 5), RGB(9, 99, 199));
  // Covered and uncovered: painted again.
  HDC dc = GetDC(*first);
  PatBlt(dc, 0, 0, 60, 40, BLACKNESS);
  ReleaseDC(*first, dc);
  first->Invalidate();
  first->UpdateWindow();
  EXPECT_EQ(Pixel(*first, 5, 5), RGB(9, 99, 199));
  EXPECT_EQ(Pixel(*first, 55, 5), RGB(199, 9, 9));
  HWND window = first->m_hWnd;
  platui::Pump(2499);
  EXPECT_TRUE(IsWindow(window));
  platui::Pump(1);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(CSplashWnd::Current(), nullptr);
  EXPECT_TRUE(CSplashWnd::ShowSplashScreen(100, file, nullptr));
  platui::Pump(100);
  EXPECT_EQ(CSplashWnd::Current(), nullptr);
  CSplashWnd::EnableSplashScreen(FALSE);
}

} // namespace
} // namespace setuptest
