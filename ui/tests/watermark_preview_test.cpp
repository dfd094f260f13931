// The watermark preview: its messages, the sheet's geometry, the ink of the
// fixed test font at the base positions, frames, tiling and the palette of
// a palette display.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include "platform_control.h"
#include "platform_ui.h"
#include "sheet_pages.h"
#include "ui_fixture.h"
#include "watermark_preview.h"

namespace {

using namespace qxpt;

// TRUE for WM_INITDIALOG lets the dialog manager set the initial focus; 0 for other messages
// leaves them to its default handling.
INT_PTR CALLBACK WatermarkHostProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

constexpr COLORREF kInk = RGB(200, 0, 0), kWhite = RGB(255, 255, 255);

using Shot = qxtest::ControlPicture;

// Each test gets a fresh 200 x 150 preview as a child of a test dialog. It changes the control's
// stored state with WPM_ messages, then Paint draws that state into a picture whose pixels are
// compared. The expected coordinates follow from this client size and the A4 sheet, so changing
// either means working them out again.
class WatermarkPreviewTest : public qxtest::UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    PlatAddTestFont();
    // The class must be registered before Make can create the control, and the host dialog must
    // exist by then because it is the parent.
    ASSERT_TRUE(RegisterControlClasses(GetModuleHandleW(nullptr), nullptr));
    host_ = platui::OpenDialog(testModule_, MAKEINTRESOURCEW(100), WatermarkHostProc, 0);
    ASSERT_NE(host_, nullptr);
    preview_ = Make(200, 150);
    ASSERT_NE(preview_, nullptr);
  }
  void TearDown() override {
    platui::Reset();
    // The palette test switches the screen to 8 bits per pixel. Restoring 32 here rather than at
    // the end of that test also covers an ASSERT that leaves it early.
    PlatSetScreenBitsPerPixel(32);
    UiTest::TearDown();
  }
  HWND Make(int w, int h) {
    return CreateWindowExW(0, TEXT("QELPAGE_WATERMARK_CTL"), TEXT(""), WS_CHILD | WS_VISIBLE, 0, 0, w, h, host_,
                           reinterpret_cast<HMENU>(INT_PTR(912)), GetModuleHandleW(nullptr), nullptr);
  }
  // The lParam comes before the wParam, because nearly all these messages carry their value there.
  LRESULT Send(UINT m, LPARAM l, WPARAM w = 0) { return SendMessageW(preview_, m, w, l); }
  // A4 with "AB" in the fixed test font at 100 points: 16 x 16 pixels of ink at s = 627.
  void FeedA4(LPCWSTR text = TEXT("AB"), WORD size = 100) {
    // Paper width goes in the low word and height in the high word, in points. The 841 points fill
    // 134 pixels, about 6.27 points a pixel, which is s = 627; 100 points of text are then 100 /
    // 6.27 = 15.9, so 16 pixels.
    Send(WPM_SETPAPERSIZE, MAKELPARAM(595, 841));
    LOGFONTW lf{};
    lf.lfWeight = FW_NORMAL;
    lstrcpynW(lf.lfFaceName, TEXT("QX Test Fixed"), 32);
    Send(WPM_SETFONT, LPARAM(&lf));
    Send(WPM_SETSIZE, size);
    Send(WPM_SETCOLOR, LPARAM(kInk));
    Send(WPM_SETTEXT, LPARAM(text));
  }
  const WatermarkPreviewState &State() {
    // The control keeps a global memory handle in its window bytes at offset 0. The state is
    // copied out under the lock, so a returned reference shows later changes only after State is
    // called again.
    state_ = *static_cast<WatermarkPreviewState *>(GlobalLock(HGLOBAL(GetWindowLongPtrW(preview_, 0))));
    GlobalUnlock(HGLOBAL(GetWindowLongPtrW(preview_, 0)));
    return state_;
  }
  std::unique_ptr<Shot> Paint(const std::string &name = "", HWND control = nullptr) {
    return qxtest::PaintControl(control ? control : preview_, PaintWatermarkPreview,
                                name.empty() ? name : "watermark_preview_" + name);
  }
  // Ink of the box (l, t)-(r, b), one pixel of tolerance at its edges;
  // white beyond it where the page is.
  void ExpectInkBox(const Shot &s, int l, int t, int r, int b, const std::string &what) {
    EXPECT_EQ(s.At(l + 1, t + 1), kInk) << what;
    EXPECT_EQ(s.At(r - 2, b - 2), kInk) << what;
    auto white = [&](int x, int y) {
      // Probes outside the page interior, x 53 to 146 and y 8 to 141, are skipped. Text at the
      // left edge gives l - 2 = 51, which lies beyond the border and is not white.
      if (x >= 53 && x <= 146 && y >= 8 && y <= 141) {
        EXPECT_EQ(s.At(x, y), kWhite) << what << " at " << x << "," << y;
      }
    };
    white(l - 2, (t + b) / 2);
    white(r + 1, (t + b) / 2);
    white((l + r) / 2, t - 2);
    white((l + r) / 2, b + 1);
  }
  HWND host_ = nullptr;
  HWND preview_ = nullptr;
  WatermarkPreviewState state_{};
};

TEST_F(WatermarkPreviewTest, A4SheetGeometry) {
  Send(WPM_SETPAPERSIZE, MAKELPARAM(595, 841));
  // The page is centred: (200 - 94) / 2 = 53 and (150 - 134) / 2 = 8. The black border lies one
  // pixel outside it, at 52 and 53 + 94 = 147, and the shadow one pixel further right and down.
  auto s = Paint("a4");
  // s = 627, pw = 94, ph = 134, x0 = 53, y0 = 8.
  for (int x : {52, 147}) EXPECT_EQ(s->At(x, 75), RGB(0, 0, 0)) << x;
  for (int y : {7, 142}) EXPECT_EQ(s->At(100, y), RGB(0, 0, 0)) << y;
  EXPECT_EQ(s->At(148, 75), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(s->At(100, 143), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(s->At(53, 8), kWhite);
  EXPECT_EQ(s->At(146, 141), kWhite);
  EXPECT_EQ(s->At(0, 75), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(s->At(199, 75), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(s->At(30, 75), GetSysColor(COLOR_BTNFACE));
}

TEST_F(WatermarkPreviewTest, BasePositionsAtAngleZero) {
  struct Case {
    WORD position, margin, edge;  // points
    int left, top;                // ink of the 16 x 16 text
  } cases[] = {
      {0, 0, 0, 53, 8},   {1, 0, 0, 92, 8},   {2, 0, 0, 131, 8},  {3, 0, 0, 92, 67},
      {4, 0, 0, 53, 126}, {5, 0, 0, 92, 126}, {6, 0, 0, 131, 126},
      {0, 20, 60, 62, 17},   // margin 3, edge offset 9 pixels: the larger counts
      {6, 60, 20, 122, 117},
  };
  // Right-aligned ink starts at 53 + 94 - 16 = 131, centred ink at 53 + (94 - 16) / 2 = 92. With
  // an offset of 9 pixels, position 0 moves in to 62, 17 and position 6 back to 131 - 9 = 122 and
  // 126 - 9 = 117.
  for (const Case &c : cases) {
    FeedA4();
    Send(WPM_SETBASEPOS, c.position);
    Send(WPM_SETMARGINS, MAKELPARAM(c.margin, c.margin));
    // Margins and edge offset are sent for each case, zeros included, since FeedA4 does not reset
    // them and the previous case's values would stay.
    Send(WPM_SETEDGEOFFSET, MAKELPARAM(c.edge, c.edge));
    auto s = Paint("position" + std::to_string(c.position));
    ExpectInkBox(*s, c.left, c.top, c.left + 16, c.top + 16, "position " + std::to_string(c.position));
  }
}

TEST_F(WatermarkPreviewTest, RotatedTextStaysCentred) {
  struct Case {
    WORD angle;
    int l, t, r, b;  // the rotated box centred in the page
  } cases[] = {
      {90, 92, 67, 108, 83},
      {180, 92, 67, 108, 83},
  };
  // The ink is square, so a quarter or half turn leaves the same box as position 3 at angle 0.
  for (const Case &c : cases) {
    FeedA4();
    Send(WPM_SETBASEPOS, 3);
    Send(WPM_SETANGLE, c.angle);
    auto s = Paint("angle" + std::to_string(c.angle));
    ExpectInkBox(*s, c.l, c.t, c.r, c.b, "angle " + std::to_string(c.angle));
  }
  // 45 degrees: the rotated box is centred, the ink symmetric about the page centre.
  FeedA4();
  Send(WPM_SETBASEPOS, 3);
  Send(WPM_SETANGLE, 45);
  auto s = Paint("angle45");
  // A diamond reaching 11 pixels along the axes.
  EXPECT_EQ(s->At(100, 75), kInk);
  EXPECT_EQ(s->At(100 - 5, 75 + 5), kInk);
  EXPECT_EQ(s->At(100 + 5, 75 - 5), kInk);
  EXPECT_EQ(s->At(100 - 9, 75 - 9), kWhite);
  EXPECT_EQ(s->At(100 + 9, 75 + 9), kWhite);
}

TEST_F(WatermarkPreviewTest, FramesAndEmptyText) {
  // Box at position 0: e = 23, f = 26 from (53, 8); the text inside from (58, 11).
  FeedA4();
  Send(WPM_SETTRIM, 2);
  auto box = Paint("box");
  // The frame is 26 wide and 23 high, so its right side is at 53 + 26 = 79. The text is centred in
  // it, (26 - 16) / 2 = 5 pixels in, which leaves x = 56 white between frame and text.
  EXPECT_EQ(box->At(53, 20), kInk);
  EXPECT_EQ(box->At(79, 20), kInk);
  EXPECT_EQ(box->At(66, 8), kInk);
  EXPECT_EQ(box->At(56, 20), kWhite);
  EXPECT_EQ(box->At(66, 20), kInk);  // the text
  // A circle of diameter 22 (sqrt(16^2 + 16^2)) round (53, 8).
  Send(WPM_SETTRIM, 1);
  auto circle = Paint("circle");
  // The rightmost point of the circle is at 53 + 22 = 75, on the centre row 8 + 11 = 19; one pixel
  // of rounding is accepted. The corner (53, 8) of its bounding square stays white.
  EXPECT_TRUE(circle->At(75, 19) == kInk || circle->At(76, 19) == kInk);
  EXPECT_EQ(circle->At(78, 19), kWhite);
  EXPECT_EQ(circle->At(53, 8), kWhite);
  // Trim with tiling draws no frame; "!" removes text and frame.
  Send(WPM_SETTRIM, 2);
  Send(WPM_SETTEXT, LPARAM(TEXT("!")));
  EXPECT_EQ(State().Text[0], 0);
  auto empty = Paint("empty");
  for (int x = 53; x < 147; x += 3)
    for (int y = 8; y < 142; y += 3) ASSERT_EQ(empty->At(x, y), kWhite) << x << "," << y;
}

TEST_F(WatermarkPreviewTest, TiledTextCoversThePageOnly) {
  for (WORD angle : {0, 45}) {
    FeedA4(TEXT("AB"), 40);
    Send(WPM_SETBASEPOS, 7);
    Send(WPM_SETTRIM, 3);
    Send(WPM_SETANGLE, angle);
    auto s = Paint("tiled" + std::to_string(angle));
    int inked = 0, cells = 0;
    // The cells are 10 x 10 and end at x = 144 and y = 139, inside the page, so the border cannot
    // count as a gap. One inked pixel is enough for a cell, and the search stops there.
    for (int y = 10; y < 140; y += 10)
      for (int x = 55; x < 145; x += 10) {
        bool any = false;
        for (int dy = 0; dy < 10 && !any; ++dy)
          for (int dx = 0; dx < 10 && !any; ++dx) any = s->At(x + dx, y + dy) == kInk;
        inked += any;
        ++cells;
      }
    EXPECT_EQ(inked, cells) << angle;
    // The border and the face colour beside and above the page must survive, which shows that the
    // tiles are cut at the page edge.
    EXPECT_EQ(s->At(52, 75), RGB(0, 0, 0)) << angle;
    EXPECT_EQ(s->At(30, 75), GetSysColor(COLOR_BTNFACE)) << angle;
    EXPECT_EQ(s->At(100, 5), GetSysColor(COLOR_BTNFACE)) << angle;
  }
}

TEST_F(WatermarkPreviewTest, PaletteOfAPaletteDisplay) {
  PlatSetScreenBitsPerPixel(8);
  FeedA4();
  Send(WPM_SETCOLOR, LPARAM(RGB(201, 13, 77)));
  // Painting creates the palette; the picture itself is not needed.
  Paint();
  HPALETTE first = State().Palette;
  ASSERT_NE(first, nullptr);
  PALETTEENTRY middle{};
  WORD count = 0;
  // For a palette GetObjectW fills in a WORD with the number of entries. The chosen colour is
  // expected in the middle one, at count / 2.
  GetObjectW(first, sizeof count, &count);
  GetPaletteEntries(first, count / 2, 1, &middle);
  EXPECT_EQ(RGB(middle.peRed, middle.peGreen, middle.peBlue), RGB(201, 13, 77));
  EXPECT_EQ(middle.peFlags, PC_RESERVED);
  EXPECT_EQ(Send(WPM_REALIZEPALETTE, 0), LRESULT(RGB(201, 13, 77)));
  Send(WPM_SETCOLOR, LPARAM(RGB(201, 13, 77)));  // the same colour keeps it
  EXPECT_EQ(State().Palette, first);
  Send(WPM_SETCOLOR, LPARAM(RGB(3, 150, 9)));
  // A new colour drops the old palette at once, and the next paint builds its replacement.
  EXPECT_EQ(State().Palette, nullptr);
  Paint();
  ASSERT_NE(State().Palette, nullptr);
  GetPaletteEntries(State().Palette, count / 2, 1, &middle);
  EXPECT_EQ(RGB(middle.peRed, middle.peGreen, middle.peBlue), RGB(3, 150, 9));
}

TEST_F(WatermarkPreviewTest, StoresAndBadInput) {
  std::basic_string<WCHAR> longText(100, TEXT('W'));
  FeedA4(longText.c_str());
  Send(WPM_SETANGLE, 400);
  Send(WPM_SETSTOCKCOLOR, 50);
  const WatermarkPreviewState &s = State();
  // The text is cut to 63 characters and a terminator. Angles wrap round the circle, 400 - 360 =
  // 40, and the stock colour replaces the ink colour set by FeedA4.
  EXPECT_EQ(lstrlenW(s.Text), 63);
  EXPECT_EQ(s.Angle, 40);
  EXPECT_EQ(s.Color, RGB(128, 128, 128));
  Send(WPM_SETBASEPOS, 3);
  Send(WPM_SETTRIM, 3);
  Paint("long_text");
  // The default procedure's numbers; a nonzero wParam invalidates.
  EXPECT_EQ(SendMessageW(preview_, 0x1110, 1, 2), DefWindowProcW(preview_, 0x1110, 1, 2));
  // Clearing the update region first means that a pending area found afterwards can come only from
  // the WPM_SETSIZE with wParam 1.
  ValidateRect(preview_, nullptr);
  Send(WPM_SETSIZE, 20, 1);
  RECT dirty{};
  EXPECT_TRUE(GetUpdateRect(preview_, &dirty, FALSE));
  // Clients of 16 pixels or less draw only the edge.
  for (int size : {16, 5}) {
    HWND small = Make(size, size);
    SendMessageW(small, WPM_SETPAPERSIZE, 0, MAKELPARAM(595, 841));
    SendMessageW(small, WPM_SETTEXT, 0, LPARAM(TEXT("X")));
    auto shot = Paint("", small);
    EXPECT_EQ(shot->At(0, 0), GetSysColor(COLOR_BTNSHADOW));
  }
}

} // namespace
