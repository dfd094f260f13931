// The region-select control and the class registration: the printer
// pictures and regions of the Setup page, mouse and key choice, pixels of
// the double-buffered picture, and the four classes.
#include <gtest/gtest.h>
#include <vector>
#include "bitmap_control.h"
#include "layout_preview.h"
#include "model_data.h"
#include "platform_ui.h"
#include "region_select.h"
#include "sheet_pages.h"
#include "ui_fixture.h"
#include "watermark_preview.h"

namespace {

using namespace qxpt;

// Filled by RegionHostProc in order of arrival as (wParam, lParam) pairs. It is global because a
// dialog procedure has no access to the test object, so SetUp has to empty it before each test.
std::vector<std::pair<WPARAM, LPARAM>> g_commands;

INT_PTR CALLBACK RegionHostProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) g_commands.emplace_back(wParam, lParam);
  // TRUE for WM_INITDIALOG lets the dialog manager set the first focus. FALSE for the rest,
  // WM_COMMAND included, leaves default handling in place after the command was logged.
  return message == WM_INITDIALOG;
}

// Control 150 stand-in that records what SetPrinterPictureRegions sends and
// keeps the regions.
struct Recorded {
  WPARAM module = 0;
  LPARAM picture = 0;
  std::vector<HRGN> regions;
};
Recorded g_recorded;
// Stands in for the region control as a plain window class. The handles are copied out of the
// sender's array, since that array need not outlive the message; from then on the test has to
// delete the regions.
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == RSM_SETBITMAP) g_recorded.module = wParam, g_recorded.picture = lParam;
  if (message == RSM_SETREGIONS) {
    const HRGN *list = reinterpret_cast<const HRGN *>(lParam);
    g_recorded.regions.assign(list, list + wParam);
    return TRUE;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

class RegionSelectTest : public qxtest::UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    g_commands.clear();
    InstallFile(QX_QXPTRENU_FILE, "QXPTRENU.DLL");
    dialogs_ = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPTRENU.DLL"));
    ASSERT_NE(dialogs_, nullptr);
    // Make creates windows of a class registered here, so this must come before the first control.
    ASSERT_TRUE(RegisterControlClasses(GetModuleHandleW(nullptr), nullptr));
    host_ = platui::OpenDialog(testModule_, MAKEINTRESOURCEW(100), RegionHostProc, 0);
    ASSERT_NE(host_, nullptr);
  }
  void TearDown() override {
    // Regions are still held here when a test stopped early at a failed ASSERT. The normal path
    // has deleted them and reset g_recorded already, so nothing is deleted twice.
    for (HRGN r : g_recorded.regions) DeleteObject(r);
    g_recorded = Recorded{};
    platui::Reset();
    // TearDown also runs after a failed SetUp, when the library may not have been loaded.
    if (dialogs_) FreeLibrary(dialogs_);
    UiTest::TearDown();
  }
  // The child's id goes in the menu parameter. It is the id that comes back in the WM_COMMAND the
  // host logs, and the one by which SetPrinterPictureRegions reaches the control.
  HWND Make(DWORD style = 0, int w = 176, int h = 125) {
    return CreateWindowExW(0, TEXT("QELPAGE_REGION_CTL"), TEXT(""), WS_CHILD | WS_VISIBLE | style, 0, 0, w, h, host_,
                           reinterpret_cast<HMENU>(INT_PTR(kPrinterPictureControl)), GetModuleHandleW(nullptr),
                           nullptr);
  }
  // Five rectangles side by side, 20 pixels wide, from x = 10.
  void FiveRegions(HWND control, int count = 5) {
    std::vector<HRGN> regions;
    // The right and bottom edges are excluded. For i = 1 the rectangle is 40,20 to 60,60 and
    // covers x 40-59 and y 20-59, with a gap of 10 pixels before the next one at x 70.
    for (int i = 0; i < count; ++i) regions.push_back(CreateRectRgn(10 + 30 * i, 20, 30 + 30 * i, 60));
    EXPECT_EQ(SendMessageW(control, RSM_SETREGIONS, WPARAM(count), LPARAM(regions.data())), TRUE);
  }
  // The model's source list as the bins given (rows of the family table).
  void SetBins(SheetState *sheet, std::initializer_list<int> bins) {
    sheet->model.sourceCount = 0;
    for (int bin : bins)
      for (int row = 0; row < kSourceRows; ++row)
        if (g_sourceTable[row].id == bin) {
          // The model stores the row in g_sourceTable, not the bin id. The break takes the first
          // matching row, so a bin adds at most one source; a bin missing from the table is
          // skipped without a failure.
          sheet->model.sources[sheet->model.sourceCount++] = row;
          break;
        }
  }
  COLORREF Pixel(HWND control, int x, int y) {
    // Invalidating and then updating makes the control paint before UpdateWindow returns, so
    // GetPixel reads the state left by the last message and not an earlier picture.
    InvalidateRect(control, nullptr, TRUE);
    UpdateWindow(control);
    HDC dc = GetDC(control);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(control, dc);
    return c;
  }
  HMODULE dialogs_ = nullptr;
  HWND host_ = nullptr;
};

TEST_F(RegionSelectTest, PrinterPicturesAndRegions) {
  WNDCLASSW rec{};
  rec.lpfnWndProc = RecordingProc;
  rec.hInstance = GetModuleHandleW(nullptr);
  rec.lpszClassName = TEXT("QXRECORD150");
  ASSERT_NE(RegisterClassW(&rec), 0) << GetLastError();
  struct Case {
    SHORT modelId;
    INT code;
    bool finisher;
    std::initializer_list<int> bins;
    LPARAM picture;
    std::vector<POINT> inside;  // a point inside each region, in order ({-1,-1}: a single point)
  } cases[] = {
      {2, 9, false, {7, 1, 2}, 386, {{-1, -1}, {45, 32}, {60, 68}, {60, 79}}},
      {5, 3, true, {7, 1, 2, 3}, 418, {{-1, -1}, {150, 35}, {100, 68}, {100, 78}, {100, 89}}},
      {5, 2, false, {7, 4, 1, 2}, 413, {{-1, -1}, {150, 35}, {100, 68}, {100, 78}, {100, 89}}},
      {7, 5, false, {1}, 300, {{150, 35}, {100, 68}}},
      {0, 1, false, {7, 1, 2}, 322, {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}}},
  };
  for (const Case &c : cases) {
    SheetState *sheet = MakeSheet();
    sheet->dialogModule = dialogs_;
    sheet->model.modelId = c.modelId;
    sheet->devModePrivate->installedOptions = c.finisher ? 1 : 0;
    SetBins(sheet, c.bins);
    HWND control = CreateWindowExW(0, TEXT("QXRECORD150"), TEXT(""), WS_CHILD, 0, 0, 176, 125, host_,
                                   reinterpret_cast<HMENU>(INT_PTR(150)), GetModuleHandleW(nullptr), nullptr);
    // Confirms that the host finds the recorder under id 150; with a second control of that id the
    // message could go to the wrong window.
    ASSERT_EQ(GetDlgItem(host_, 150), control);
    SetPrinterPictureRegions(host_, c.code, sheet);
    EXPECT_EQ(g_recorded.module, WPARAM(dialogs_));
    EXPECT_EQ(g_recorded.picture, c.picture) << c.modelId << "/" << c.code;
    // The expected lists hold one region more than the case has bins: bins {7, 1, 2} give four.
    // The ASSERT guards the indexing in the loop below.
    ASSERT_EQ(g_recorded.regions.size(), c.inside.size()) << c.modelId << "/" << c.code;
    for (size_t i = 0; i < c.inside.size(); ++i) {
      const POINT p = c.inside[i];
      // A negative x is a marker and not a coordinate. Such a region is probed at (0, 0) and must
      // not contain it.
      if (p.x < 0) {
        EXPECT_FALSE(PtInRegion(g_recorded.regions[i], 0, 0)) << "a point region takes no click";
        continue;
      }
      EXPECT_TRUE(PtInRegion(g_recorded.regions[i], p.x, p.y)) << c.modelId << " region " << i;
      // The sample point must lie in its own region and in none of the other marked ones, so
      // swapped or overlapping regions fail as well as misplaced ones.
      for (size_t j = 0; j < c.inside.size(); ++j)
        if (j != i && c.inside[j].x >= 0) {
          EXPECT_FALSE(PtInRegion(g_recorded.regions[j], p.x, p.y)) << i << "," << j;
        }
    }
    for (HRGN r : g_recorded.regions) DeleteObject(r);
    // Resetting the record keeps a case that sends nothing from passing on the values of the case
    // before it.
    g_recorded = Recorded{};
    // The window must go before the next case creates another with id 150, and before the class is
    // unregistered, which fails while a window of it exists.
    DestroyWindow(control);
  }
  UnregisterClassW(TEXT("QXRECORD150"), GetModuleHandleW(nullptr));
}

TEST_F(RegionSelectTest, MouseChoosesTheRegionReleasedIn) {
  HWND control = Make();
  FiveRegions(control);
  SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(45, 30));  // region 2
  EXPECT_EQ(GetCapture(), control);
  EXPECT_EQ(GetFocus(), control);
  // The pointer leaves the region and comes back before the button is released. What counts is the
  // region at press and at release, not the path between them.
  SendMessageW(control, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageW(control, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(46, 31));
  SendMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(46, 31));
  ASSERT_EQ(g_commands.size(), 1u);
  // The lParam is the zero-based region index, so x 46 in the second rectangle gives 1. The wParam
  // equals the bare control id, so its high word, the notification code, is 0.
  EXPECT_EQ(g_commands[0], std::make_pair(WPARAM(kPrinterPictureControl), LPARAM(1)));
  EXPECT_NE(GetCapture(), control);
  // Released outside: nothing chosen. A click outside every region does nothing.
  SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(75, 30));
  SendMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(5, 100));
  SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 100));
  SendMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(5, 100));
  EXPECT_EQ(g_commands.size(), 1u);
}

TEST_F(RegionSelectTest, KeysWrapAndMessagesAnswer) {
  HWND control = Make();
  FiveRegions(control);
  // Without DLGC_WANTARROWS the dialog manager would use the arrow keys to move between controls,
  // and the key handling tested below would not see them.
  EXPECT_EQ(SendMessageW(control, WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS);
  EXPECT_EQ(SendMessageW(control, RSM_SETCURSEL, 0, 0), TRUE);
  // Left from index 0 wraps to 4, the last of five, and down from 4 wraps to 0. The letter key
  // adds no command, which leaves exactly two.
  SendMessageW(control, WM_KEYUP, VK_LEFT, 0);
  SendMessageW(control, RSM_SETCURSEL, 4, 0);
  SendMessageW(control, WM_KEYUP, VK_DOWN, 0);
  SendMessageW(control, WM_KEYUP, 'A', 0);
  ASSERT_EQ(g_commands.size(), 2u);
  EXPECT_EQ(g_commands[0].second, 4);
  EXPECT_EQ(g_commands[1].second, 0);
  // An index beyond the table selects the first region: VK_RIGHT then gives the second.
  SendMessageW(control, RSM_SETCURSEL, 9, 0);
  SendMessageW(control, WM_KEYUP, VK_RIGHT, 0);
  EXPECT_EQ(g_commands.back().second, 1);
  // With wParam 0 the message is refused with -1. With wParam 1 it is accepted, but an lParam of 0
  // leaves the window style as it was.
  EXPECT_EQ(SendMessageW(control, RSM_SETSTYLE, 0, RSS_NATURALSIZE), -1);
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  EXPECT_EQ(SendMessageW(control, RSM_SETSTYLE, 1, 0), TRUE);
  EXPECT_EQ(GetWindowLongW(control, GWL_STYLE), style);
  EXPECT_EQ(SendMessageW(control, RSM_SETSTYLE, 1, RSS_NATURALSIZE), TRUE);
  // The mask keeps the two lowest style bits, because the window style also carries WS_CHILD and
  // WS_VISIBLE.
  EXPECT_EQ(GetWindowLongW(control, GWL_STYLE) & 3, LONG(RSS_NATURALSIZE));
  // No regions: keys read none and notify nothing.
  HWND empty = Make();
  g_commands.clear();
  SendMessageW(empty, WM_KEYUP, VK_RIGHT, 0);
  EXPECT_TRUE(g_commands.empty());
}

TEST_F(RegionSelectTest, PointRegionsTakeNoClickButKeysStillNotify) {
  SheetState *sheet = MakeSheet();
  sheet->dialogModule = dialogs_;
  sheet->model.modelId = 0;
  SetBins(sheet, {7, 1});
  HWND control = Make();
  // Here the real control receives the regions. For this model they are point regions, so the
  // press at (0, 0) hits nothing.
  SetPrinterPictureRegions(host_, 0, sheet);
  SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(0, 0));
  SendMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(0, 0));
  EXPECT_TRUE(g_commands.empty());
  SendMessageW(control, RSM_SETCURSEL, 0, 0);
  SendMessageW(control, WM_KEYUP, VK_RIGHT, 0);
  ASSERT_EQ(g_commands.size(), 1u);
  // Keys step through the table by index and don't look at a region's shape, so right from 0 still
  // reports 1.
  EXPECT_EQ(g_commands[0].second, 1);
}

TEST_F(RegionSelectTest, PicturePixels) {
  HWND control = Make();
  SendMessageW(control, RSM_SETBITMAP, WPARAM(dialogs_), 413);
  SendMessageW(control, RSM_SETBKCOLOR, 0, RGB(10, 200, 30));
  FiveRegions(control);
  SendMessageW(control, RSM_SETCURSEL, 1, 0);  // region 2: x 40-59, y 20-59
  const COLORREF grey = RGB(192, 192, 192);
  EXPECT_EQ(Pixel(control, 5, 5), RGB(10, 200, 30));  // magenta shows the background colour
  EXPECT_EQ(Pixel(control, 100, 100), grey);
  // The selected region: every other pixel black, the picture between.
  EXPECT_NE(Pixel(control, 45, 30) == RGB(0, 0, 0), Pixel(control, 46, 30) == RGB(0, 0, 0));
  // Each side of the comparison is a yes or no for black, and the two must differ. Testing the
  // neighbour to the right and the one below tells a checkerboard from stripes.
  EXPECT_NE(Pixel(control, 45, 30) == RGB(0, 0, 0), Pixel(control, 45, 31) == RGB(0, 0, 0));
  // x 35 lies in the gap between the first two rectangles, so the pattern must not spill over the
  // edge of the selected region.
  EXPECT_EQ(Pixel(control, 35, 30), grey);
  // Pressed in region 4 (x 100-119): a 2-pixel black frame inside its edge.
  SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(110, 40));
  EXPECT_EQ(Pixel(control, 100, 40), RGB(0, 0, 0));
  EXPECT_EQ(Pixel(control, 101, 40), RGB(0, 0, 0));
  EXPECT_EQ(Pixel(control, 102, 40), grey);
  EXPECT_EQ(Pixel(control, 99, 40), grey);
  // Releasing outside the regions ends the press without a new choice, so no frame is left for the
  // checks that follow.
  SendMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(5, 100));
  // 0 is the face colour; natural size draws the 176 x 125 picture 1:1 in a larger client.
  SendMessageW(control, RSM_SETBKCOLOR, 0, 0);
  EXPECT_EQ(Pixel(control, 5, 5), GetSysColor(COLOR_3DFACE));
  HWND natural = Make(RSS_NATURALSIZE, 300, 200);
  SendMessageW(natural, RSM_SETBITMAP, WPARAM(dialogs_), 413);
  // The grey part begins at x 30, as it does in the unscaled picture. Stretched to the client
  // width of 300 that edge would move to about x 51 (30 * 300 / 176).
  EXPECT_EQ(Pixel(natural, 30, 15), grey);
  EXPECT_EQ(Pixel(natural, 29, 15), GetSysColor(COLOR_3DFACE));
  EXPECT_EQ(Pixel(natural, 170, 122), grey);
  EXPECT_EQ(Pixel(natural, 171, 100), GetSysColor(COLOR_3DFACE));
}

TEST_F(RegionSelectTest, FewerRegionsThanTheSelectionDrawNoSelection) {
  HWND control = Make();
  SendMessageW(control, RSM_SETBITMAP, WPARAM(dialogs_), 413);
  FiveRegions(control);
  SendMessageW(control, RSM_SETCURSEL, 4, 0);
  FiveRegions(control, 3);
  // x 135 was inside the fifth rectangle (130-149). Index 4 is now beyond the three regions, so
  // the plain picture shows there.
  EXPECT_EQ(Pixel(control, 135, 30), RGB(192, 192, 192));
  // The keys start again from a selection inside the table.
  SendMessageW(control, WM_KEYUP, VK_RIGHT, 0);
  EXPECT_EQ(g_commands.back().second, 0);
  // A short or missing picture resource gives no picture.
  EXPECT_EQ(SendMessageW(control, RSM_SETBITMAP, WPARAM(dialogs_), 9999), TRUE);
  // This spot was grey with picture 413. The face colour shows that the old picture was dropped,
  // although the message still answered TRUE.
  EXPECT_EQ(Pixel(control, 100, 100), GetSysColor(COLOR_3DFACE));
}

TEST_F(RegionSelectTest, ClassRegistration) {
  const HINSTANCE self = GetModuleHandleW(nullptr);
  struct Name {
    LPCWSTR fallback, fromModule;
    WNDPROC proc;
    HBRUSH brush;
  } names[] = {
      {TEXT("QELBITMAP_CTL"), TEXT("QXTESTBITMAP"), MemBmpWndProc, nullptr},
      {TEXT("QELPAGE_REGION_CTL"), TEXT("QXTESTREGION"), RgnSelectWndProc, nullptr},
      {TEXT("QELPAGE_WATERMARK_CTL"), TEXT("QXTESTWATERMARK"), WatermarkProc, HBRUSH(COLOR_BTNFACE + 1)},
      {TEXT("QELLAYOUTPREVIEW_CTL"), TEXT("QXTESTLAYOUT"), LayoutPreviewProc, HBRUSH(COLOR_BTNFACE + 1)},
  };
  ASSERT_TRUE(RegisterControlClasses(self, testModule_));
  EXPECT_TRUE(RegisterControlClasses(self, testModule_));  // a second call changes nothing
  for (const Name &n : names)
    for (LPCWSTR name : {n.fallback, n.fromModule}) {
      WNDCLASSW wc{};
      ASSERT_TRUE(GetClassInfoW(self, name, &wc));
      EXPECT_EQ(wc.lpfnWndProc, n.proc);
      EXPECT_EQ(wc.hbrBackground, n.brush);
      // Eight extra bytes per window are enough for one 64-bit pointer.
      EXPECT_EQ(wc.cbWndExtra, 8);
    }
  // Removes the module's names so that the failing call below has to register them anew; the
  // fallback names stay registered.
  for (const Name &n : names) UnregisterClassW(n.fromModule, self);
  // A global class of the watermark name held by another module: the call
  // fails and the names it registered are gone again.
  WNDCLASSW other{};
  other.style = CS_GLOBALCLASS;
  other.lpfnWndProc = DefWindowProcW;
  other.hInstance = testModule_;
  other.lpszClassName = TEXT("QXTESTWATERMARK");
  ASSERT_TRUE(RegisterClassW(&other));
  // An open window keeps the foreign class from being unregistered while the call under test runs.
  HWND held = CreateWindowExW(0, TEXT("QXTESTWATERMARK"), TEXT(""), WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                              testModule_, nullptr);
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(RegisterControlClasses(self, testModule_));
  WNDCLASSW wc{};
  // These two names don't clash with the foreign class, so finding them absent shows that a
  // partial registration was undone.
  EXPECT_FALSE(GetClassInfoW(self, TEXT("QXTESTBITMAP"), &wc));
  EXPECT_FALSE(GetClassInfoW(self, TEXT("QXTESTREGION"), &wc));
  DestroyWindow(held);
  UnregisterClassW(TEXT("QXTESTWATERMARK"), testModule_);
}

} // namespace
