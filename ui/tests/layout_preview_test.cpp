// The layout preview control: its messages, the sender UpdateLayoutPreview,
// the painters' geometry at chosen pixels and in the DC record, the test
// menu and the GDI objects of a paint.
#include <gtest/gtest.h>
#include <string>
#include "layout_preview.h"
#include "model_record_queries.h"
#include "platform_control.h"
#include "platform_ui.h"
#include "sheet_pages.h"
#include "ui_fixture.h"

namespace {

using namespace qxpt;

// Returning TRUE for WM_INITDIALOG accepts the default focus, and FALSE for other messages leaves
// them to the dialog manager. The host thus adds no behaviour of its own to the tests.
INT_PTR CALLBACK PreviewHostProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

using Picture = qxtest::ControlPicture;

// Sends layout values to a preview control and inspects the state it keeps and the picture it
// paints. Messages fill a LayoutPreviewState block whose handle lies in the window's extra bytes;
// State copies that block and Paint runs the painter on it. The resulting picture offers both
// pixels and a text record of the GDI calls. The exact coordinates in the tests hold for the 200
// by 150 control made in SetUp.
class LayoutPreviewTest : public qxtest::UiTest {
protected:
  // The steps depend on each other: the module is installed before it is loaded, the class is
  // registered before a control is made, and the host exists before its child.
  void SetUp() override {
    UiTest::SetUp();
    InstallFile(QX_QXPTRENU_FILE, "QXPTRENU.DLL");
    dialogs_ = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPTRENU.DLL"));
    ASSERT_NE(dialogs_, nullptr);
    ASSERT_TRUE(RegisterControlClasses(GetModuleHandleW(nullptr), nullptr));
    host_ = platui::OpenDialog(testModule_, MAKEINTRESOURCEW(100), PreviewHostProc, 0);
    ASSERT_NE(host_, nullptr);
    preview_ = MakePreview(200, 150);
    ASSERT_NE(preview_, nullptr);
  }
  void TearDown() override {
    // The module is freed after the reset, since controls hold its handle as the source of their
    // bitmaps. TearDown also runs when SetUp failed, so dialogs_ may still be null.
    platui::Reset();
    if (dialogs_) FreeLibrary(dialogs_);
    UiTest::TearDown();
  }
  // For a child window the menu argument is its control id, here 30 for each preview.
  HWND MakePreview(int w, int h) {
    return CreateWindowExW(0, TEXT("QELLAYOUTPREVIEW_CTL"), TEXT(""), WS_CHILD | WS_VISIBLE, 0, 0, w, h, host_,
                           reinterpret_cast<HMENU>(INT_PTR(30)), GetModuleHandleW(nullptr), nullptr);
  }
  // Gives a copy, so a test has to call it again after sending more messages. If the block cannot
  // be locked, the result is a zeroed state.
  LayoutPreviewState State(HWND control = nullptr) {
    HGLOBAL block = HGLOBAL(GetWindowLongPtrW(control ? control : preview_, 0));
    LayoutPreviewState s{};
    if (auto *p = static_cast<LayoutPreviewState *>(GlobalLock(block))) {
      s = *p;
      GlobalUnlock(block);
    }
    return s;
  }
public:
  // Public because the case tables call it through a LayoutPreviewTest pointer. C++ denies a
  // derived test class access to a protected member through a pointer to its base.
  void Send(UINT m, WPARAM w, LPARAM l) { SendMessageW(preview_, m, w, l); }

protected:
  // A4 portrait colour output, one page per sheet, largest custom size given.
  void FeedA4(WORD maxWidth = 2970, WORD maxLength = 4200) {
    Send(LPM_SETLAYOUT, 0, 0);
    Send(LPM_SETORIENTATION, 0, 1);
    Send(LPM_SETPAPERSIZE, 0, MAKELPARAM(2100, 2970));
    Send(LPM_SETOUTPUTSIZE, 0, MAKELPARAM(2100, 2970));
    // The largest size sets the scale, not the paper itself: the same A4 sheet is drawn smaller
    // when this size grows.
    Send(LPM_SETMAXSIZE, 0, MAKELPARAM(maxWidth, maxLength));
    Send(LPM_SETNUP, 0, MAKELPARAM(1, 1));
    Send(LPM_SETCELLFRAME, 0, 1);
    Send(LPM_SETBITMAPMODULE, WPARAM(dialogs_), 0);
    Send(LPM_SETCOLORMODE, 1, 0);
  }
  // Paints the control as WM_PAINT does; the picture goes to the gallery.
  std::unique_ptr<Picture> Paint(const std::string &name = "", HWND control = nullptr) {
    // The prefix is added only to a name that was given; an empty name is passed on as it is.
    return qxtest::PaintControl(control ? control : preview_, PaintLayoutPreview,
                                name.empty() ? name : "layout_preview_" + name);
  }
  // The solid colour of a page picture of the dialog module.
  COLORREF PictureColor(int id) {
    HBITMAP b = LoadBitmapW(dialogs_, MAKEINTRESOURCEW(id));
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, b);
    COLORREF c = GetPixel(dc, 0, 0);
    // A bitmap cannot be deleted while it is selected into a DC, so the former object goes back in
    // before both are deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(b);
    return c;
  }
  HMODULE dialogs_ = nullptr;
  HWND host_ = nullptr;
  HWND preview_ = nullptr;
};

const COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);

// Pins how values are packed into the two message parameters. Punch 0x15 is kept shifted as
// 0x150000, colour 0x12345 is cut to its low word 0x2345, and the finisher flag 0x10001 is kept
// whole.
TEST_F(LayoutPreviewTest, MessagesStoreTheirFields) {
  Send(LPM_SETPAPERSIZE, 0, MAKELPARAM(2100, 2970));
  // The low word is the grid, with columns in its high byte and rows in its low byte, so 0x0402 is
  // four columns of two rows. The high word is the page order.
  Send(LPM_SETNUP, 0, MAKELPARAM(0x0402, 3));
  Send(LPM_SETFINISHING, 0x15, MAKELPARAM(64, 7));
  Send(LPM_SETCOLORMODE, 0x12345, 0);
  Send(LPM_SETDUPLEX, 0x10002, 0);
  Send(LPM_SETLAYOUT, 1, 0x10001);
  // Must come back as -1, not as 65535, since -1 stands for one signature of all sheets in the
  // booklet cases.
  Send(LPM_SETSIGNATURE, 0, -1);
  Send(LPM_SETPOSTER, 0xFFFF, MAKELPARAM(3, 4));
  Send(LPM_SETCELLFRAME, 0, MAKELPARAM(0, 1));  // the high word is not the flag
  LayoutPreviewState s = State();
  EXPECT_EQ(s.PaperWidth, 2100);
  EXPECT_EQ(s.PaperLength, 2970);
  EXPECT_EQ(s.NupGrid, 0x0402);
  EXPECT_EQ(s.NupOrder, 3);
  EXPECT_EQ(s.PunchCode, 0x150000u);
  EXPECT_EQ(s.StapleCode, 64);
  EXPECT_EQ(s.ColorMode, 0x2345u);
  EXPECT_EQ(s.Duplex, 2);
  EXPECT_EQ(s.FinisherBooklet, 0x10001u);
  EXPECT_EQ(s.Signature, -1);
  EXPECT_EQ(s.Enlarge, 0xFFFF);
  EXPECT_EQ(s.PosterColumns, 3);
  EXPECT_EQ(s.PosterRows, 4);
  EXPECT_EQ(s.CellFrame, 0u);
  // 0x1123-0x1125 and 0x1127 are the default procedure's; a private message answers 0.
  EXPECT_EQ(SendMessageW(preview_, 0x1123, 7, 7), DefWindowProcW(preview_, 0x1123, 7, 7));
  EXPECT_EQ(SendMessageW(preview_, LPM_SETORIENTATION, 0, 2), 0);
}

TEST_F(LayoutPreviewTest, FailedAllocationClosesTheControlAndMessagesChangeNothing) {
  // Sixteen bytes are too few for the state block, so creation fails inside the control. The limit
  // is lifted at once, before another window is made.
  PlatSetMemoryLimit(16);
  HWND lost = MakePreview(50, 50);
  PlatSetMemoryLimit(0);
  // Both outcomes are accepted: creation returns null, or it returns a handle whose window is
  // already gone.
  EXPECT_FALSE(lost && IsWindow(lost));
  // A control whose state is gone answers 0 and paints nothing but survives.
  HWND bare = MakePreview(60, 60);
  ASSERT_NE(bare, nullptr);
  HGLOBAL block = HGLOBAL(GetWindowLongPtrW(bare, 0));
  // The handle is cleared before the block is freed, so the control cannot reach or free the block
  // again.
  SetWindowLongPtrW(bare, 0, 0);
  GlobalFree(block);
  EXPECT_EQ(SendMessageW(bare, LPM_SETNUP, 0, MAKELPARAM(4, 1)), 0);
  EXPECT_EQ(Paint("", bare)->record.find("Rectangle"), std::string::npos);
}

// The scale fits the largest length into the height less 24 pixels: 4200 x 100 / 126 = 3333. A4
// then becomes 2100 x 100 / 3333 = 63 by 2970 x 100 / 3333 = 89 pixels, centred at (68, 30). The
// right and bottom coordinates are exclusive, so 130 is the last border column and 131 already
// belongs to the shadow.
TEST_F(LayoutPreviewTest, OnePageA4Geometry) {
  FeedA4();
  auto p = Paint("a4_one_page");
  const COLORREF first = PictureColor(340);
  // S = 3333: sheet (68, 30)-(131, 119), page (71, 34)-(128, 114), picture one pixel in.
  EXPECT_EQ(p->At(68, 75), kBlack);
  EXPECT_EQ(p->At(130, 75), kBlack);
  EXPECT_EQ(p->At(100, 30), kBlack);
  EXPECT_EQ(p->At(131, 75), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(p->At(100, 119), GetSysColor(COLOR_BTNSHADOW));
  // Columns 69 and 70 are the margin, while 71 and 127 are the edges of the page, which stay white
  // because a single page gets no frame.
  for (int x : {69, 70, 71, 127}) EXPECT_EQ(p->At(x, 75), kWhite) << x;
  EXPECT_EQ(p->At(100, 34), kWhite);
  EXPECT_EQ(p->At(100, 113), kWhite);
  EXPECT_EQ(p->At(72, 35), first);
  EXPECT_EQ(p->At(126, 112), first);
  EXPECT_EQ(p->At(100, 75), first);
  EXPECT_EQ(p->At(60, 75), GetSysColor(COLOR_BTNFACE));
  // Shadow on the left and highlight on the right give the control its sunken edge.
  EXPECT_EQ(p->At(0, 75), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(p->At(199, 75), GetSysColor(COLOR_BTNHIGHLIGHT));
  // One page per sheet: no frames, numbers or arrow.
  EXPECT_FALSE(p->Has("ExtTextOutW"));
  EXPECT_FALSE(p->Has("Ellipse"));
  EXPECT_EQ(p->Count("StretchBlt"), 1u);
}

// With two pages the portrait A4 sheet is drawn turned, 89 by 63 pixels. Order 1 puts page 1 on
// the left and order 3 on the right; the picture colours, the numbers and the start of the arrow
// have to agree. The dot surrounds the centre of page 1: for the left page that is x = (58 + 98) /
// 2 = 78, drawn from 73 to 84.
TEST_F(LayoutPreviewTest, TwoPagesPerSheetOrderAndArrow) {
  const COLORREF first = PictureColor(340), other = PictureColor(360);
  struct Case {
    WORD order;
    COLORREF left, right;
    const char *dot;       // the arrow starts at page 1
    const char *numbers[2];
  } cases[] = {
      {1, first, other, "Ellipse(73,69,84,80)", {"ExtTextOutW(59,47,0004,\"1\")", "ExtTextOutW(102,47,0004,\"2\")"}},
      {3, other, first, "Ellipse(116,69,127,80)", {"ExtTextOutW(59,47,0004,\"2\")", "ExtTextOutW(102,47,0004,\"1\")"}},
  };
  for (const Case &c : cases) {
    FeedA4();
    Send(LPM_SETNUP, 0, MAKELPARAM(2, c.order));
    auto p = Paint("two_up_order" + std::to_string(c.order));
    // The landscape sheet (55, 43)-(144, 106) with pages (58, 46)-(98, 102) and (101, 46)-(141, 102).
    EXPECT_EQ(p->At(55, 75), kBlack) << c.order;
    EXPECT_EQ(p->At(143, 75), kBlack) << c.order;
    EXPECT_EQ(p->At(100, 43), kBlack) << c.order;
    EXPECT_EQ(p->At(100, 105), kBlack) << c.order;
    // The picture lies one pixel inside its page: (58, 46) becomes (59, 47), and 40 by 56 becomes
    // 38 by 54.
    EXPECT_TRUE(p->Has("StretchBlt(59,47,38,54 ")) << p->record;
    EXPECT_TRUE(p->Has("StretchBlt(102,47,38,54 ")) << p->record;
    EXPECT_EQ(p->At(62, 95), c.left) << c.order;
    EXPECT_EQ(p->At(137, 95), c.right) << c.order;
    EXPECT_TRUE(p->Has(c.dot)) << p->record;
    EXPECT_TRUE(p->Has(c.numbers[0])) << p->record;
    EXPECT_TRUE(p->Has(c.numbers[1])) << p->record;
    // The arrow is masked onto the picture.
    EXPECT_NE(p->At(100 - 10, 74), c.left);
  }
}

// The taller limit changes the scale to 3556 x 100 / 126 = 2822. The poster is one picture cut by
// tile bars, so the checks look at the bars and at a single picture colour, not at separate pages.
TEST_F(LayoutPreviewTest, PosterTwoByTwo) {
  FeedA4(2159, 3556);
  Send(LPM_SETLAYOUT, 2, 0);
  // The first parameter is the enlargement; the second holds the columns in its low word and the
  // rows in its high word.
  Send(LPM_SETPOSTER, 4, MAKELPARAM(2, 2));
  auto p = Paint("poster_2x2");
  // k = 167, S = 2822, E = 70: poster 62 x 88 at (69, 31)-(131, 119).
  EXPECT_EQ(p->At(69, 50), kBlack);
  EXPECT_EQ(p->At(130, 50), kBlack);
  EXPECT_EQ(p->At(131, 50), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(p->At(80, 119), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(p->At(68, 50), GetSysColor(COLOR_BTNFACE));
  // Black tile bars crossing at the middle (100, 75) with a face-coloured line in each.
  EXPECT_EQ(p->At(99, 40), kBlack);
  EXPECT_EQ(p->At(101, 40), kBlack);
  EXPECT_EQ(p->At(100, 40), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(p->At(80, 74), kBlack);
  EXPECT_EQ(p->At(80, 75), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(p->At(75, 45), PictureColor(340));
  // Red frame one pixel inside the picture; a Z arrow starting in the first tile.
  EXPECT_EQ(p->At(70, 60), RGB(255, 0, 0));
  // The first tile spans x from 69 to 100 and y from 31 to 75, so its centre is about (84, 53), in
  // the middle of this circle.
  EXPECT_TRUE(p->Has("Ellipse(79,48,90,59)")) << p->record;
}

// Every case starts from FeedA4 and then sends what differs. The expected texts are looked up in
// the record of drawing calls, so they check that an element was drawn or left out and, for the
// rectangles, where.
TEST_F(LayoutPreviewTest, EdgeCasesOfTheLayouts) {
  struct Case {
    const char *name;
    // A plain function pointer, to which the lambdas convert because they capture nothing; the
    // fixture comes in as t.
    void (*feed)(LayoutPreviewTest *t);
    std::vector<std::string> present, absent;
  } cases[] = {
      {"eight_up_rotated",
       [](LayoutPreviewTest *t) { t->Send(LPM_SETNUP, 0, MAKELPARAM(0x0402, 1)); },
       {"Rectangle(55,43,144,106)", "ExtTextOutW", "Ellipse"}, {}},
      {"order0_no_numbers",
       [](LayoutPreviewTest *t) { t->Send(LPM_SETNUP, 0, MAKELPARAM(4, 0)); }, {"Rectangle(68,30,131,119)"},
       {"ExtTextOutW", "Ellipse"}},
      {"longer_than_420mm",  // 300 x 600 mm drawn 900 mm long in a 300 x 900 mm frame: S = 7142
       [](LayoutPreviewTest *t) {
         // The result is 63 by 126 pixels, which keeps the 1:2 shape: when 6000 is drawn as 9000,
         // the width of 3000 grows to 4500, and 4500 x 100 / 7142 = 63.
         t->Send(LPM_SETOUTPUTSIZE, 0, MAKELPARAM(3000, 6000));
         t->Send(LPM_SETMAXSIZE, 0, MAKELPARAM(3000, 9000));
       },
       {"Rectangle(68,12,131,138)"}, {}},
      {"booklet_signature_all",
       [](LayoutPreviewTest *t) {
         t->Send(LPM_SETLAYOUT, 1, 0);
         // Two A4 pages side by side: the width is twice 2100 and the length stays 2970.
         t->Send(LPM_SETOUTPUTSIZE, 0, MAKELPARAM(4200, 2970));
         t->Send(LPM_SETSIGNATURE, 0, -1);
       },
       {"Ellipse"}, {}},
      {"booklet_finisher",
       [](LayoutPreviewTest *t) {
         // The last parameter marks a finisher booklet. The pictures are still drawn, but the page
         // arrow is left out.
         t->Send(LPM_SETLAYOUT, 1, 1);
         t->Send(LPM_SETOUTPUTSIZE, 0, MAKELPARAM(4200, 2970));
         t->Send(LPM_SETSIGNATURE, 0, 2);
       },
       {"StretchBlt"}, {"Ellipse"}},
      {"poster_one_tile",
       [](LayoutPreviewTest *t) {
         t->Send(LPM_SETLAYOUT, 2, 0);
         // A single tile has no next tile to point at, so no arrow is expected.
         t->Send(LPM_SETPOSTER, 0xFFFF, MAKELPARAM(1, 1));
         t->Send(LPM_SETTILEORIENTATION, 1, 0);
       },
       {"StretchBlt"}, {"Ellipse"}},
      {"poster_five_across",
       [](LayoutPreviewTest *t) {
         t->Send(LPM_SETLAYOUT, 2, 0);
         // Five columns in one row: the arrow has to cope with a poster that never starts a second
         // row.
         t->Send(LPM_SETPOSTER, 0xFFFF, MAKELPARAM(5, 1));
         t->Send(LPM_SETTILEORIENTATION, 1, 0);
         t->Send(LPM_SETOVERLAP, 1, 0);
         t->Send(LPM_SETREGISTMARKS, 1, 0);
       },
       {"Ellipse"}, {}},
  };
  for (const Case &c : cases) {
    FeedA4();
    c.feed(this);
    auto p = Paint(c.name);
    for (const std::string &s : c.present) EXPECT_TRUE(p->Has(s)) << c.name << ": " << s << "\n" << p->record;
    for (const std::string &s : c.absent) EXPECT_FALSE(p->Has(s)) << c.name << ": " << s << "\n" << p->record;
  }
}

// Eight pictures and the numbers at the row ends show the grid. With columns and rows exchanged,
// page 4 would no longer end the first row.
TEST_F(LayoutPreviewTest, EightUpDrawsFourColumnsOfTwoRows) {
  FeedA4();
  Send(LPM_SETNUP, 0, MAKELPARAM(0x0402, 1));
  auto p = Paint();
  EXPECT_EQ(p->Count("StretchBlt"), 8u);
  // The quotation marks are part of the search text, so a digit inside a coordinate does not
  // match.
  for (const char *n : {"\"1\"", "\"4\"", "\"5\"", "\"8\""}) EXPECT_TRUE(p->Has(n)) << n;
  // Page 4 ends the first row, page 5 starts the second.
  size_t four = p->record.find("\"4\""), five = p->record.find("\"5\"");
  EXPECT_LT(four, five);
}

// The corner is folded away from the bound edge: binding 1 is left and cuts the bottom right, 3 is
// right and cuts the bottom left, 4 is bottom and cuts the top right. The sampled pixels lie in
// the white margin, so a cut corner shows the face colour behind the sheet.
TEST_F(LayoutPreviewTest, DuplexFoldCornerFollowsTheBinding) {
  struct Case {
    WORD edge;
    POINT cut, kept;  // a pixel of the cut-off corner and of the opposite white corner
  } cases[] = {
      {1, {129, 117}, {70, 117}},  // bottom right
      {3, {70, 117}, {129, 117}},  // bottom left
      {4, {129, 32}, {129, 117}},  // top right
  };
  for (const Case &c : cases) {
    FeedA4();
    // FeedA4 does not send duplex or binding, so both are set anew for each edge.
    Send(LPM_SETDUPLEX, 1, 0);
    Send(LPM_SETBINDING, c.edge, 0);
    auto p = Paint("duplex_edge" + std::to_string(c.edge));
    EXPECT_EQ(p->At(c.cut.x, c.cut.y), GetSysColor(COLOR_BTNFACE)) << c.edge;
    EXPECT_EQ(p->At(c.kept.x, c.kept.y), kWhite) << c.edge;
  }
}

// Sheets of the stack are polygons with seven points, which makes them countable in the record.
// The same control goes through three booklets and then a poster, so values left from the booklets
// must not disturb the poster.
TEST_F(LayoutPreviewTest, BookletStacksAndPosterTileMarks) {
  auto polygons = [](const Picture &p) { return p.Count("Polygon(1 polygons, 7 points)"); };
  FeedA4();
  Send(LPM_SETLAYOUT, 1, 0);
  Send(LPM_SETOUTPUTSIZE, 0, MAKELPARAM(4200, 2970));
  Send(LPM_SETSIGNATURE, 0, -1);
  EXPECT_EQ(polygons(*Paint()), 8u + 1u);  // eight sheets and the shadow of the backmost
  // A given signature size limits the stack: 3 draws three sheets and one shadow, where -1 drew
  // eight and one.
  Send(LPM_SETSIGNATURE, 0, 3);
  auto three = Paint("booklet_signature3");
  EXPECT_EQ(polygons(*three), 3u + 1u);
  Send(LPM_SETBOOKLET2UP, 1, 0);
  Send(LPM_SETBINDING, 1, 100);
  Send(LPM_SETFINISHING, 0, 4096);
  auto twoUp = Paint("booklet_two_up");
  EXPECT_EQ(twoUp->Count("StretchBlt"), 3u);
  EXPECT_EQ(polygons(*twoUp), 3u + 1u + 1u);  // and the binding band

  FeedA4(2159, 3556);
  Send(LPM_SETLAYOUT, 2, 0);
  // Four tiles in one direction have three inner boundaries, hence three bars each way.
  Send(LPM_SETPOSTER, 0xFFFF, MAKELPARAM(4, 4));
  Send(LPM_SETTILEORIENTATION, 1, 0);
  Send(LPM_SETOVERLAP, 1, 0);
  Send(LPM_SETOVERLAPWIDTH, 100, 0);
  Send(LPM_SETREGISTMARKS, 1, 0);
  auto poster = Paint("poster_4x4");
  // Three bars each way, three overlap bands each way and 2 x 3 x 5 marks.
  EXPECT_EQ(poster->Count("Rectangle("), 1u + 6u + 6u + 30u + 1u) << poster->record;
}

// Four layouts, one of them unknown, meet eleven odd values, which makes 44 paints. Zero sizes,
// empty grids and tiny limits would end up as divisors if they were used unchecked. The shadow
// pixel at the left edge shows that the control still gets its border.
TEST_F(LayoutPreviewTest, DegenerateStatesPaintWithoutFault) {
  struct Case {
    UINT message;
    WPARAM w;
    LPARAM l;
  } cases[] = {
      {LPM_SETOUTPUTSIZE, 0, 0},
      {LPM_SETMAXSIZE, 0, 0},
      {LPM_SETNUP, 0, MAKELPARAM(0x0500, 1)},
      {LPM_SETNUP, 0, MAKELPARAM(0x0005, 1)},
      {LPM_SETNUP, 0, MAKELPARAM(7, 1)},
      {LPM_SETNUP, 0, MAKELPARAM(4, 9)},
      {LPM_SETFINISHING, 0x77, MAKELPARAM(0x2000, 0)},
      {LPM_SETOUTPUTSIZE, 0, MAKELPARAM(0xFFFF, 0xFFFF)},
      {LPM_SETMAXSIZE, 0, MAKELPARAM(1, 1)},
      {LPM_SETSIGNATURE, 0, 0},
      {LPM_SETORIENTATION, 0, 7},
  };
  for (WORD layout : {0, 1, 2, 9}) {
    for (const Case &c : cases) {
      FeedA4();
      Send(LPM_SETLAYOUT, layout, 0);
      // No columns but three rows, so the poster layout has a zero count in each of these cases.
      Send(LPM_SETPOSTER, 0xFFFF, MAKELPARAM(0, 3));
      // Sent last, so that it replaces the value FeedA4 gave for the same message.
      Send(c.message, c.w, c.l);
      auto p = Paint();
      EXPECT_EQ(p->At(0, 75), GetSysColor(COLOR_BTNSHADOW)) << layout << " " << std::hex << c.message;
    }
  }
  // The all-zero state before the first update, and clients of 24 pixels or less.
  Paint();
  // The scale leaves 24 pixels free, so these clients have nothing or less than nothing to draw
  // in: 24 leaves 0 and 10 leaves -14.
  for (int size : {24, 10, 1}) {
    HWND small = MakePreview(size, size);
    SendMessageW(small, LPM_SETOUTPUTSIZE, 0, MAKELPARAM(2100, 2970));
    SendMessageW(small, LPM_SETNUP, 0, MAKELPARAM(4, 1));
    for (WORD layout : {0, 1, 2}) {
      SendMessageW(small, LPM_SETLAYOUT, layout, 0);
      Paint("", small);
    }
  }
}

// The count must match exactly after 200 paints. An object lost in one layout alone would show as
// 66 or 67 extra, as the three layouts take turns.
TEST_F(LayoutPreviewTest, PaintsLeaveNoGdiObjects) {
  FeedA4();
  Send(LPM_SETDUPLEX, 1, 0);
  Send(LPM_SETBINDING, 2, 100);
  Send(LPM_SETFINISHING, 0x11, MAKELPARAM(16, 0));
  Send(LPM_SETNUP, 0, MAKELPARAM(4, 1));
  // One paint before counting, so that objects created on first use belong to the starting value.
  Paint();
  const DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  for (int i = 0; i < 200; ++i) {
    Send(LPM_SETLAYOUT, WPARAM(i % 3), 0);
    Send(LPM_SETPOSTER, 0xFFFF, MAKELPARAM(3, 2));
    // The returned picture is dropped at the end of the statement, so its own GDI objects are gone
    // before the final count.
    Paint();
  }
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before);
}

// The handler runs while the menu is open: it lists the items and returns the id to choose.
// Separators are read as id 0 with empty text, so the comparison also fixes the grouping.
TEST_F(LayoutPreviewTest, TestMenuOnCtrlShiftClick) {
  FeedA4();
  std::vector<std::pair<UINT, std::u16string>> items;
  platui::OnPopupMenu([&](HMENU menu) {
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      WCHAR text[64] = {};
      GetMenuStringW(menu, UINT(i), text, 64, MF_BYPOSITION);
      items.emplace_back(GetMenuItemID(menu, i), text);
    }
    return 67u;  // "4x2"
  });
  // Empties the update region first, so a dirty region afterwards can only come from the chosen
  // command.
  ValidateRect(preview_, nullptr);
  ASSERT_TRUE(platui::ClickAt(preview_, POINT{20, 20}, true, true));
  const std::vector<std::pair<UINT, std::u16string>> expected = {
      {60, u"1-UP"}, {61, u"2-UP"}, {62, u"4-UP"}, {63, u"6-UP"}, {64, u"9-UP"}, {65, u"16-UP"}, {0, u""},
      {66, u"1x2"}, {67, u"4x2"}, {68, u"2x4"}, {69, u"3x4"}, {70, u"4x3"}, {71, u"5x5"}, {0, u""},
      {10, u"N-UP DEFAULT"}, {11, u"N-UP LRLR"}, {12, u"N-UP LLRR"}, {13, u"N-UP RLRL"}, {14, u"N-UP RRLL"},
      {0, u""}, {20, u"Border"}, {0, u""}, {30, u"Duplex None"}, {31, u"Duplex Vert."}, {32, u"Duplex Hori."},
      {0, u""}, {40, u"Bainding none"}, {41, u"Bainding Left"}, {42, u"Bainding Top"}, {43, u"Bainding Right"},
      {44, u"Bainding Bottom"}};
  EXPECT_EQ(items, expected);
  // Command 67 is "4x2", four columns of two rows, and is stored in the form LPM_SETNUP uses.
  EXPECT_EQ(State().NupGrid, 0x0402);
  RECT dirty{};
  EXPECT_TRUE(GetUpdateRect(preview_, &dirty, FALSE));
  // More commands: the border toggles, duplex and binding are set.
  for (UINT id : {20u, 32u, 43u, 13u}) {
    platui::OnPopupMenu([id](HMENU) { return id; });
    platui::ClickAt(preview_, POINT{5, 5}, true, true);
  }
  LayoutPreviewState s = State();
  EXPECT_EQ(s.CellFrame, 0u);
  EXPECT_EQ(s.Duplex, 2);
  EXPECT_EQ(s.BindingEdge, 3);
  EXPECT_EQ(s.NupOrder, 3);
  // A plain or Ctrl-only click opens no menu.
  platui::ClickAt(preview_, POINT{20, 20});
  // No menu answer is queued for these clicks, so a menu opened by mistake would be reported as a
  // failure.
  platui::ClickAt(preview_, POINT{20, 20}, true, false);
  EXPECT_EQ(platui::PendingSteps(), 0u);
  EXPECT_TRUE(platui::TakeFailures().empty());
}

// ---- UpdateLayoutPreview over working records ----

class UpdateLayoutPreviewTest : public LayoutPreviewTest {
protected:
  void SetUp() override {
    // The base comes first, as it loads dialogs_ and makes the preview the sheet is shown in.
    LayoutPreviewTest::SetUp();
    sheet_ = MakeSheet();
    sheet_->dialogModule = dialogs_;
    DriverDevMode &dm = *sheet_->devMode;
    dm.pub.dmOrientation = DMORIENT_PORTRAIT;
    dm.pub.dmPaperSize = 9;
    dm.pub.dmPaperWidth = 2100;
    dm.pub.dmPaperLength = 2970;
    dm.pub.dmDuplex = DMDUP_SIMPLEX;
    dm.priv.pagesPerSheet = 1;
    dm.priv.nupGridFirst = dm.priv.nupGridSecond = 1;
    dm.priv.posterSheetCount = 2;
  }
  // The N-up grid of pages in a portrait document: rows, then columns.
  void SetNup(int pages, int first, int second, DWORD order) {
    // The count and the two grid numbers have to agree, as with 8 pages in 2 rows of 4 columns.
    sheet_->devMode->priv.pagesPerSheet = pages;
    sheet_->devMode->priv.nupGridFirst = first;
    sheet_->devMode->priv.nupGridSecond = second;
    sheet_->devMode->priv.nupPageOrder = order;
  }
  SheetState *sheet_ = nullptr;
};

// The record holds rows first, while the control wants columns in the high byte: 2 rows and 4
// columns become 0x0402. Landscape exchanges them to 0x0204, and the same stored order 0x80004 is
// sent as 3 in portrait but as 4 in landscape.
TEST_F(UpdateLayoutPreviewTest, NupGridOrderAndOrientation) {
  SetNup(8, 2, 4, 0x80004);
  UpdateLayoutPreview(host_, sheet_);
  LayoutPreviewState s = State();
  EXPECT_EQ(s.NupGrid, 0x0402);
  EXPECT_EQ(s.NupOrder, 3);
  EXPECT_EQ(s.Orientation, 1);
  EXPECT_EQ(s.CellFrame, 1u);
  EXPECT_EQ(s.BitmapModule, dialogs_);
  sheet_->devMode->pub.dmOrientation = DMORIENT_LANDSCAPE;
  UpdateLayoutPreview(host_, sheet_);
  s = State();
  EXPECT_EQ(s.NupGrid, 0x0204);
  EXPECT_EQ(s.NupOrder, 4);
  // The record still says 2100 by 2970; the sender exchanges the two for landscape.
  EXPECT_EQ(s.OutputWidth, 2970);  // as oriented
  EXPECT_EQ(s.OutputLength, 2100);
  // Two pages per sheet in landscape take order 2 whatever the stored order.
  SetNup(2, 1, 2, 0x10001);
  UpdateLayoutPreview(host_, sheet_);
  EXPECT_EQ(State().NupOrder, 2);
}

TEST_F(UpdateLayoutPreviewTest, FinisherBookletDuplexAndFinishing) {
  DevModePrivate &p = sheet_->devMode->priv;
  p.finishingPosition = 5;
  // One word carries several settings. From 0x121011 the punch code keeps 0x120000 and the staple
  // code 0x1010, so the lowest bit reaches neither.
  p.finishingWord = 0x1000 | 0x120000 | 0x11;
  sheet_->devMode->pub.dmDuplex = DMDUP_HORIZONTAL;
  UpdateLayoutPreview(host_, sheet_);
  LayoutPreviewState s = State();
  EXPECT_EQ(s.LayoutMode, 1);
  EXPECT_EQ(s.FinisherBooklet, 1u);
  // The sent value is one less than the DEVMODE constant: DMDUP_HORIZONTAL is 3 and gives 2,
  // DMDUP_VERTICAL is 2 and gives 1.
  EXPECT_EQ(s.Duplex, 2);
  EXPECT_EQ(s.PunchCode, 0x120000u);
  EXPECT_EQ(s.StapleCode, 0x1010);
  // Two pages per sheet is no finisher booklet.
  p.pagesPerSheet = 2;
  sheet_->devMode->pub.dmDuplex = DMDUP_VERTICAL;
  UpdateLayoutPreview(host_, sheet_);
  s = State();
  EXPECT_EQ(s.LayoutMode, 0);
  EXPECT_EQ(s.FinisherBooklet, 0u);
  EXPECT_EQ(s.Duplex, 1);
}

// Paper 82 is wider than long in portrait, 2000 by 1480, and is sent as landscape with the sides
// exchanged. The orientation in the record is changed just for the sending and must be back
// afterwards.
TEST_F(UpdateLayoutPreviewTest, DoublePostcardIsSentTurned) {
  DriverDevMode &dm = *sheet_->devMode;
  dm.pub.dmPaperSize = 82;
  dm.pub.dmPaperWidth = 2000;
  dm.pub.dmPaperLength = 1480;
  UpdateLayoutPreview(host_, sheet_);
  LayoutPreviewState s = State();
  EXPECT_EQ(s.Orientation, 2);
  EXPECT_EQ(s.OutputWidth, 1480);
  EXPECT_EQ(s.OutputLength, 2000);
  EXPECT_EQ(dm.pub.dmOrientation, DMORIENT_PORTRAIT);
  // Restored on the way out even when the dialog has no preview.
  HWND empty = platui::OpenDialog(testModule_, MAKEINTRESOURCEW(100), PreviewHostProc, 0);
  dm.pub.dmOrientation = DMORIENT_LANDSCAPE;
  // A dialog without the control gives 0. The landscape value set just before must survive this
  // early way out as well.
  EXPECT_EQ(UpdateLayoutPreview(empty, sheet_), 0);
  EXPECT_EQ(dm.pub.dmOrientation, DMORIENT_LANDSCAPE);
}

// The binding word 18 names an edge that turns with the feed direction, so it gives edge 4 in
// portrait and 3 in landscape. Each orientation has its own direction flag; the portrait one stays
// set during the landscape part.
TEST_F(UpdateLayoutPreviewTest, BindingEdgeByFeedDirection) {
  DevModePrivate &p = sheet_->devMode->priv;
  p.bindingEdgeWordNup = 18;
  p.bindingWidthNupNormal = 120;
  p.portraitDirectionFlag = 1;
  UpdateLayoutPreview(host_, sheet_);
  EXPECT_EQ(State().BindingEdge, 4);
  EXPECT_EQ(State().BindingMargin, 120);
  sheet_->devMode->pub.dmOrientation = DMORIENT_LANDSCAPE;
  p.landscapeDirectionFlag = 1;
  UpdateLayoutPreview(host_, sheet_);
  EXPECT_EQ(State().BindingEdge, 3);
  p.bindingEdgeWordNup = 5;  // no binding code
  UpdateLayoutPreview(host_, sheet_);
  EXPECT_EQ(State().BindingEdge, 0);
}

TEST_F(UpdateLayoutPreviewTest, TileOrientationRadiosFollow) {
  // The radios are made by hand, so that the same dialog can be tested with them and, after they
  // are destroyed, without them.
  HWND port = CreateWindowExW(0, TEXT("BUTTON"), TEXT("P"), WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 0, 10,
                              10, host_, reinterpret_cast<HMENU>(INT_PTR(812)), nullptr, nullptr);
  HWND land = CreateWindowExW(0, TEXT("BUTTON"), TEXT("L"), WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 0, 10,
                              10, host_, reinterpret_cast<HMENU>(INT_PTR(813)), nullptr, nullptr);
  DevModePrivate &p = sheet_->devMode->priv;
  p.posterFlags = 0x2;  // tiles portrait, not automatic: t = 1
  UpdateLayoutPreview(host_, sheet_);
  EXPECT_EQ(State().TileOrientation, 1);
  EXPECT_EQ(p.posterFlags & 2, 2u);
  p.posterFlags = 0x0;  // t = 2 with bit 1 clear: nothing to change
  UpdateLayoutPreview(host_, sheet_);
  EXPECT_EQ(State().TileOrientation, 2);
  // The flag already agreed with the orientation, so the sender left the radios alone and neither
  // was checked for it.
  EXPECT_EQ(SendMessageW(land, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // The flag and the radios follow t.
  p.posterFlags = 0x1;  // automatic
  // Asks the same chooser for the automatic answer, so the test does not depend on which way the
  // model data decides.
  const int t = ChooseNupOrientation(sheet_->devMode, &sheet_->model);
  // Bit 1 is set to the opposite of what t needs. For t = 1 the value is 0x1 and must gain the
  // bit; for t = 2 it is 0x3 and must lose it.
  p.posterFlags = 0x1 | (t == 1 ? 0 : 2);
  UpdateLayoutPreview(host_, sheet_);
  EXPECT_EQ(State().TileOrientation, t);
  EXPECT_EQ((p.posterFlags & 2) != 0, t == 1);
  EXPECT_EQ(SendMessageW(t == 1 ? port : land, BM_GETCHECK, 0, 0), BST_CHECKED);
  // Without the radios only the flag changes.
  DestroyWindow(port);
  DestroyWindow(land);
  p.posterFlags = 0x1 | (t == 1 ? 0 : 2);
  UpdateLayoutPreview(host_, sheet_);
  EXPECT_EQ((p.posterFlags & 2) != 0, t == 1);
}

// A sheet count of -1 selects the custom tiling, is sent as 0xFFFF and takes columns and rows from
// the custom fields. Paper 256 is the user-defined size, so its measures come from the record
// itself.
TEST_F(UpdateLayoutPreviewTest, PaperAndPosterSizes) {
  DriverDevMode &dm = *sheet_->devMode;
  dm.priv.posterSheetCount = -1;
  dm.priv.customTilingColumns = 3;
  dm.priv.customTilingRows = 5;
  dm.pub.dmPaperSize = 256;
  dm.pub.dmPaperWidth = 1234;
  dm.pub.dmPaperLength = 2345;
  UpdateLayoutPreview(host_, sheet_);
  LayoutPreviewState s = State();
  EXPECT_EQ(s.PaperWidth, 1234);
  EXPECT_EQ(s.PaperLength, 2345);
  EXPECT_EQ(s.Enlarge, 0xFFFF);
  EXPECT_EQ(s.PosterColumns, 3);
  EXPECT_EQ(s.PosterRows, 5);
  // A model paper is sent from the paper table (1/300 inch x 254 / 300, truncated).
  dm.pub.dmPaperSize = 9;
  dm.priv.posterSheetCount = 2;
  dm.pub.dmOrientation = DMORIENT_LANDSCAPE;
  UpdateLayoutPreview(host_, sheet_);
  s = State();
  // 3507 x 254 / 300 = 2969.26 and 2480 x 254 / 300 = 2099.73; rounding would give 2100 for the
  // second. The 1234 and 2345 still in the record are not used for a model paper.
  EXPECT_EQ(s.PaperWidth, 2969);  // 3507 and 2480, truncated
  EXPECT_EQ(s.PaperLength, 2099);
  EXPECT_EQ(s.PosterColumns, 2);
  EXPECT_EQ(s.PosterRows, 1);
}

} // namespace
