// The bitmap control: colour arithmetic, layout, transparency, the colour
// table rule and the push-button click rules.
#include <gtest/gtest.h>
#include <cstdio>
#include <vector>
#include "bitmap_control.h"
#include "platform_ui.h"
#include "sheet_pages.h"
#include "ui_fixture.h"

namespace {

using namespace qxpt;

// ---- colour arithmetic ------------------------------------------------------

TEST(BitmapColour, ContrastToLinearTable) {
  struct Case {
    INT contrast, brightness;
    SHORT mul, add;
  } cases[] = {
      {0, 0, 100, 0},          // no change
      {-128, 0, 0, 12800},     // every channel 128
      {128, 0, 0, 12800},      // the same from the other end
      {-64, 10, 50, 7400},     // (k + 128) x 100 / 128; -100 k + 100 b
      {50, 0, 164, -8200},     // 12800 / (128 - k); -(Mul k)
      {50, -55, 164, -13700},
      {-200, -300, 0, -12700}, // clamped to -128 and -255
  };
  for (const Case &c : cases) {
    SHORT mul = -1, add = -1;
    ContrastToLinear(c.contrast, c.brightness, &mul, &add);
    EXPECT_EQ(mul, c.mul) << c.contrast << "," << c.brightness;
    EXPECT_EQ(add, c.add) << c.contrast << "," << c.brightness;
  }
}

TEST(BitmapColour, RgbHsvTables) {
  struct Case {
    INT r, g, b, h, s, v;
  } toHsv[] = {
      {255, 0, 0, 0, 100, 255},   {0, 255, 0, 120, 100, 255}, {0, 0, 255, 240, 100, 255},
      {128, 128, 128, 0, 0, 128}, {0, 0, 0, 0, 0, 0},         {255, 128, 0, 30, 100, 255},
      {255, 0, 128, 330, 100, 255}, {200, 100, 50, 20, 75, 200},
  };
  for (const Case &c : toHsv) {
    INT h, s, v;
    RgbToHsv(c.r, c.g, c.b, &h, &s, &v);
    EXPECT_EQ((std::vector<INT>{h, s, v}), (std::vector<INT>{c.h, c.s, c.v})) << c.r << "," << c.g << "," << c.b;
  }
  Case toRgb[] = {
      {255, 0, 0, 0, 100, 255},  {0, 255, 0, 120, 100, 255}, {255, 127, 0, 30, 100, 255},
      {200, 100, 100, 360, 50, 200}, {200, 66, 0, 20, 100, 200}, {100, 60, 60, 0, 40, 100},
  };
  for (const Case &c : toRgb) {
    INT r, g, b;
    HsvToRgb(c.h, c.s, c.v, &r, &g, &b);
    EXPECT_EQ((std::vector<INT>{r, g, b}), (std::vector<INT>{c.r, c.g, c.b})) << c.h << "," << c.s << "," << c.v;
  }
}

RGBQUAD Quad(BYTE r, BYTE g, BYTE b, BYTE reserved = 0) { return RGBQUAD{b, g, r, reserved}; }
std::vector<INT> Rgb(const RGBQUAD &q) { return {q.rgbRed, q.rgbGreen, q.rgbBlue}; }

TEST(BitmapColour, AdjustedPaletteEntries) {
  const RGBQUAD source[3] = {Quad(200, 100, 50, 7), Quad(100, 100, 100), Quad(10, 250, 128)};
  RGBQUAD out[3];
  ColorAdjustSettings settings{};

  AdjustPaletteColors(source, out, 3, BuildAdjustParams(settings));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Rgb(out[i]), Rgb(source[i]));
  EXPECT_EQ(out[0].rgbReserved, 7);

  settings.Saturation = -100; // grey at the value
  AdjustPaletteColors(source, out, 3, BuildAdjustParams(settings));
  EXPECT_EQ(Rgb(out[0]), (std::vector<INT>{200, 200, 200}));
  EXPECT_EQ(Rgb(out[2]), (std::vector<INT>{250, 250, 250}));

  settings.Saturation = 100; // full saturation
  AdjustPaletteColors(source, out, 3, BuildAdjustParams(settings));
  EXPECT_EQ(Rgb(out[0]), (std::vector<INT>{200, 66, 0}));

  settings.Saturation = 40; // a grey entry has hue 0 and turns reddish
  AdjustPaletteColors(source, out, 3, BuildAdjustParams(settings));
  EXPECT_EQ(Rgb(out[1]), (std::vector<INT>{100, 60, 60}));

  settings = ColorAdjustSettings{20, 0, -300, -128, -128, 0, 0};
  AdjustPaletteColors(source, out, 3, BuildAdjustParams(settings));
  EXPECT_EQ(Rgb(out[0]), (std::vector<INT>{148, 128, 0})); // 128 + 20; 128; 50 - 255 floored at 0
  settings = ColorAdjustSettings{255, 0, 0, 0, 0, 0, 0};
  AdjustPaletteColors(source, out, 3, BuildAdjustParams(settings));
  EXPECT_EQ(out[0].rgbRed, 255); // capped
}

// ---- the control in a dialog -------------------------------------------------

std::vector<std::pair<WPARAM, LPARAM>> g_commands;

INT_PTR CALLBACK HostProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) g_commands.emplace_back(wParam, lParam);
  return message == WM_INITDIALOG;
}

using qxtest::Snapshot;

class BitmapControlTest : public qxtest::UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    g_commands.clear();
    ASSERT_TRUE(RegisterControlClasses(GetModuleHandleW(nullptr), nullptr));
    host_ = platui::OpenDialog(testModule_, MAKEINTRESOURCEW(100), HostProc, 0);
    ASSERT_NE(host_, nullptr);
  }
  HWND Make(DWORD style, int x, int y, int w, int h, UINT picture, int id = 60) {
    HWND c = CreateWindowExW(0, TEXT("QELBITMAP_CTL"), TEXT(""), WS_CHILD | WS_VISIBLE | style, x, y, w, h, host_,
                             reinterpret_cast<HMENU>(INT_PTR(id)), GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(c, nullptr);
    if (c && picture) SendMessageW(c, BMM_SETBITMAP, reinterpret_cast<WPARAM>(testModule_), picture);
    return c;
  }
  // The host dialog as a PNG, read back; pixel (x, y) of a control.
  Snapshot Take() {
    Snapshot shot = qxtest::SnapshotWindow(host_, root().host("host.png"));
    EXPECT_FALSE(shot.pixels.empty());
    return shot;
  }
  COLORREF ControlPixel(const Snapshot &shot, HWND control, int x, int y) {
    return qxtest::ControlPixel(shot, host_, control, x, y);
  }
  HWND host_ = nullptr;
};

constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255),
                   kYellow = RGB(255, 255, 0), kMagenta = RGB(255, 0, 255);

TEST_F(BitmapControlTest, ClassNamesFromTheModuleAndReRegistration) {
  WNDCLASSW wc{};
  ASSERT_TRUE(GetClassInfoW(GetModuleHandleW(nullptr), TEXT("QELBITMAP_CTL"), &wc));
  EXPECT_EQ(wc.lpfnWndProc, MemBmpWndProc);
  EXPECT_EQ(wc.cbWndExtra, 8);
  EXPECT_EQ(wc.style, UINT(CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW));
  EXPECT_TRUE(RegisterControlClasses(GetModuleHandleW(nullptr), nullptr)); // already there
  // The dialog module's string 5 names the class.
  ASSERT_TRUE(RegisterControlClasses(GetModuleHandleW(nullptr), testModule_));
  ASSERT_TRUE(GetClassInfoW(GetModuleHandleW(nullptr), TEXT("QXTESTBITMAP"), &wc));
  EXPECT_EQ(wc.lpfnWndProc, MemBmpWndProc);
  // A class of that name with another procedure is replaced.
  UnregisterClassW(TEXT("QXTESTBITMAP"), GetModuleHandleW(nullptr));
  WNDCLASSW other{};
  other.lpfnWndProc = DefWindowProcW;
  other.hInstance = GetModuleHandleW(nullptr);
  other.lpszClassName = TEXT("QXTESTBITMAP");
  ASSERT_TRUE(RegisterClassW(&other));
  ASSERT_TRUE(RegisterControlClasses(GetModuleHandleW(nullptr), testModule_));
  ASSERT_TRUE(GetClassInfoW(GetModuleHandleW(nullptr), TEXT("QXTESTBITMAP"), &wc));
  EXPECT_EQ(wc.lpfnWndProc, MemBmpWndProc);
  UnregisterClassW(TEXT("QXTESTBITMAP"), GetModuleHandleW(nullptr));
}

TEST_F(BitmapControlTest, MagentaIsTransparent) {
  HWND plain = Make(BMS_HCENTER | BMS_VCENTER, 10, 10, 30, 30, 10);
  HWND opaque = Make(BMS_HCENTER | BMS_VCENTER | BMS_NOTRANSPARENT, 50, 10, 30, 30, 10);
  EXPECT_EQ(SendMessageW(plain, BMM_IDENTIFY, 0, 0), 1);
  Snapshot shot = Take();
  ASSERT_FALSE(shot.pixels.empty());
  const COLORREF face = GetSysColor(COLOR_3DFACE);
  // The 12 x 12 picture sits at 9..20: a 3-pixel magenta ring round red.
  EXPECT_EQ(ControlPixel(shot, plain, 15, 15), kRed);
  EXPECT_EQ(ControlPixel(shot, plain, 9, 9), face);
  EXPECT_EQ(ControlPixel(shot, plain, 11, 15), face);
  EXPECT_EQ(ControlPixel(shot, plain, 2, 2), face);
  EXPECT_EQ(ControlPixel(shot, opaque, 15, 15), kRed);
  EXPECT_EQ(ControlPixel(shot, opaque, 9, 9), kMagenta);
  EXPECT_EQ(ControlPixel(shot, opaque, 11, 15), kMagenta);
}

TEST_F(BitmapControlTest, ClippedCentreShowsTheMiddle) {
  // A 40 x 40 picture of four 20 x 20 quadrants in a 20 x 20 control.
  HWND centred = Make(BMS_HCENTER | BMS_VCENTER, 10, 10, 20, 20, 11);
  HWND filled = Make(0, 50, 10, 20, 20, 11);
  Snapshot shot = Take();
  ASSERT_FALSE(shot.pixels.empty());
  EXPECT_EQ(ControlPixel(shot, centred, 5, 5), kRed);
  EXPECT_EQ(ControlPixel(shot, centred, 15, 5), kGreen);
  EXPECT_EQ(ControlPixel(shot, centred, 5, 15), kBlue);
  EXPECT_EQ(ControlPixel(shot, centred, 15, 15), kYellow);
  // Without a placement the picture is drawn from its corner.
  EXPECT_EQ(ControlPixel(shot, filled, 15, 15), kRed);
}

TEST_F(BitmapControlTest, DeepBitmapsHaveNoPalette) {
  // 32 bits per pixel with a two-entry table before the bits: drawn from
  // the bits after the table, and no palette is made from that table.
  HWND deep = Make(0, 10, 10, 8, 4, 12);
  HWND ring = Make(0, 30, 10, 12, 12, 10);
  EXPECT_EQ(SendMessageW(deep, WM_QUERYNEWPALETTE, 0, 0), 0);
  EXPECT_NE(SendMessageW(deep, BMM_GETBITMAP, 0, 0), 0);
  Snapshot shot = Take();
  ASSERT_FALSE(shot.pixels.empty());
  EXPECT_EQ(ControlPixel(shot, deep, 0, 0), RGB(0, 255, 255));
  EXPECT_EQ(ControlPixel(shot, deep, 3, 3), RGB(0, 255, 255));
  EXPECT_EQ(ControlPixel(shot, deep, 5, 1), GetSysColor(COLOR_3DFACE));
  EXPECT_EQ(ControlPixel(shot, ring, 5, 5), kRed);
  // A picture the module lacks leaves the control empty.
  SendMessageW(ring, BMM_SETBITMAP, reinterpret_cast<WPARAM>(testModule_), 999);
  EXPECT_EQ(SendMessageW(ring, BMM_GETBITMAP, 0, 0), 0);
}

TEST_F(BitmapControlTest, InertPictureIsEmbossed) {
  HWND c = Make(BMS_PUSHBUTTON, 10, 10, 12, 12, 10);
  SendMessageW(c, BMM_SETINERT, 1, 0);
  Snapshot shot = Take();
  ASSERT_FALSE(shot.pixels.empty());
  EXPECT_EQ(ControlPixel(shot, c, 5, 5), GetSysColor(COLOR_GRAYTEXT));
  EXPECT_EQ(ControlPixel(shot, c, 1, 1), GetSysColor(COLOR_3DFACE));
}

TEST_F(BitmapControlTest, CaptionAboveMovesThePictureDown) {
  // The parent's font decides the caption height.
  HWND c = Make(BMS_TOP | BMS_LEFT | BMS_TEXTABOVE | BMS_TEXTRIGHT, 10, 10, 280, 60, 0);
  std::u16string caption(70, u'l');
  SetWindowTextW(c, caption.c_str());
  SendMessageW(c, BMM_SETBITMAP, reinterpret_cast<WPARAM>(testModule_), 10);
  HDC dc = GetDC(c);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(host_, WM_GETFONT, 0, 0)));
  SIZE text{}, full{};
  GetTextExtentPoint32W(dc, caption.c_str(), 63, &text);
  GetTextExtentPoint32W(dc, caption.c_str(), 70, &full);
  SelectObject(dc, old);
  ReleaseDC(c, dc);
  ASSERT_GT(text.cy, 0);
  ASSERT_LT(text.cx + 13, 280);
  Snapshot shot = Take();
  ASSERT_FALSE(shot.pixels.empty());
  const int top = text.cy + 1; // the picture below the caption
  EXPECT_EQ(ControlPixel(shot, c, 5, top + 5), kRed);
  EXPECT_EQ(ControlPixel(shot, c, 5, top + 1), GetSysColor(COLOR_3DFACE)); // magenta ring
  // The caption right of the picture at the top, black on white, at most
  // 63 characters.
  int inked = 0, beyond = 0;
  for (int x = 13; x < 13 + text.cx; ++x)
    for (int y = 0; y < text.cy; ++y) inked += ControlPixel(shot, c, x, y) == RGB(0, 0, 0);
  for (int x = 13 + text.cx + 1; x < 13 + full.cx && x < 280; ++x)
    for (int y = 0; y < text.cy; ++y) beyond += ControlPixel(shot, c, x, y) == RGB(0, 0, 0);
  EXPECT_GT(inked, 20);
  EXPECT_EQ(beyond, 0);
}

TEST_F(BitmapControlTest, ColourAdjustedPalette) {
  HWND c = Make(BMS_COLORADJUST | BMS_HCENTER | BMS_VCENTER, 10, 10, 30, 30, 0);
  HWND plain = Make(BMS_HCENTER | BMS_VCENTER, 50, 10, 30, 30, 0);
  // Full contrast reduction: every entry becomes grey 128 plus the brightness.
  ColorAdjustSettings adjust{10, 0, 0, -128, -128, -128, 0};
  for (HWND h : {c, plain}) {
    SendMessageW(h, BMM_SETCOLORADJUST, 0, reinterpret_cast<LPARAM>(&adjust));
    SendMessageW(h, BMM_SETBITMAP, reinterpret_cast<WPARAM>(testModule_), 10);
  }
  EXPECT_EQ(SendMessageW(plain, WM_QUERYNEWPALETTE, 0, 0) >= 0, true);
  Snapshot shot = Take();
  ASSERT_FALSE(shot.pixels.empty());
  EXPECT_EQ(ControlPixel(shot, c, 15, 15), RGB(138, 128, 128));
  // The magenta ring is no longer magenta, so it is drawn too.
  EXPECT_EQ(ControlPixel(shot, c, 9, 9), RGB(138, 128, 128));
  EXPECT_EQ(ControlPixel(shot, plain, 15, 15), kRed);
}

TEST_F(BitmapControlTest, ClassicFaceRaisedAndSunken) {
  // 12 x 12 picture centred in 30 x 30: box 9..20, face 7..22.
  HWND raised = Make(BMS_FACE | BMS_HCENTER | BMS_VCENTER, 10, 10, 30, 30, 10);
  HWND sunken = Make(BMS_FACE | BMS_HCENTER | BMS_VCENTER, 50, 10, 30, 30, 10);
  SendMessageW(sunken, BMM_SETLATCH, 1, 0);
  Snapshot shot = Take();
  ASSERT_FALSE(shot.pixels.empty());
  const COLORREF face = GetSysColor(COLOR_BTNFACE), light = GetSysColor(COLOR_BTNHIGHLIGHT),
                 shadow = GetSysColor(COLOR_BTNSHADOW), frame = GetSysColor(COLOR_WINDOWFRAME);
  EXPECT_EQ(ControlPixel(shot, raised, 7, 12), face);   // outer left
  EXPECT_EQ(ControlPixel(shot, raised, 8, 12), light);  // inner left
  EXPECT_EQ(ControlPixel(shot, raised, 22, 12), frame); // outer right
  EXPECT_EQ(ControlPixel(shot, raised, 21, 12), shadow);
  EXPECT_EQ(ControlPixel(shot, sunken, 7, 12), shadow);
  EXPECT_EQ(ControlPixel(shot, sunken, 8, 12), frame);
  EXPECT_EQ(ControlPixel(shot, sunken, 22, 12), light);
  // Latched: the face is checkered with the highlight colour; the picture
  // of a latched push button moves by one pixel, this one does not.
  COLORREF a = ControlPixel(shot, sunken, 9, 9), b = ControlPixel(shot, sunken, 10, 9);
  EXPECT_TRUE((a == face && b == light) || (a == light && b == face));
  EXPECT_EQ(ControlPixel(shot, raised, 9, 9), face);
  EXPECT_EQ(ControlPixel(shot, raised, 10, 9), face);
  EXPECT_EQ(ControlPixel(shot, sunken, 12, 12), kRed);
}

TEST_F(BitmapControlTest, ClickRules) {
  // 12 x 12 picture centred in 40 x 40: the hit box is 14..25.
  HWND c = Make(BMS_PUSHBUTTON | BMS_HCENTER | BMS_VCENTER, 10, 10, 40, 40, 10, 77);
  auto press = [&](int x0, int y0, int x1, int y1) {
    SendMessageW(c, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0, y0));
    SendMessageW(c, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x1, y1));
    SendMessageW(c, WM_LBUTTONUP, 0, MAKELPARAM(x1, y1));
  };
  press(20, 20, 22, 22);
  ASSERT_EQ(g_commands.size(), 1u);
  EXPECT_EQ(g_commands[0].first, WPARAM(77));
  EXPECT_EQ(g_commands[0].second, 2);
  EXPECT_EQ(GetFocus(), c);
  press(20, 20, 35, 35); // released outside
  press(5, 5, 20, 20);   // pressed outside
  EXPECT_EQ(g_commands.size(), 1u);
  SendMessageW(c, WM_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(g_commands.size(), 2u);
  SendMessageW(c, WM_KEYUP, VK_RETURN, 0);
  EXPECT_EQ(g_commands.size(), 2u);
  // Inert: no clicks, no keys.
  SendMessageW(c, BMM_SETINERT, 1, 1);
  press(20, 20, 20, 20);
  SendMessageW(c, WM_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(g_commands.size(), 2u);
  // Without the push-button style the control sends nothing.
  HWND still = Make(BMS_HCENTER | BMS_VCENTER, 60, 10, 40, 40, 10, 78);
  SendMessageW(still, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
  SendMessageW(still, WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
  SendMessageW(still, WM_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(g_commands.size(), 2u);
  // The latch is kept and reported.
  SendMessageW(c, BMM_SETLATCH, 1, 0);
  EXPECT_EQ(SendMessageW(c, BMM_GETLATCH, 0, 0), 1);
}

} // namespace
