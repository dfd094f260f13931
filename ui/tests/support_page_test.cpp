// The support page over the test library's template 800, its 8-bit DIB 1100
// and its magenta-keyed bitmap 1003.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "page_framework.h"
#include "platform_control.h"
#include "platform_ui.h"
#include "sheet_pages.h"
#include "ui_fixture.h"

namespace {

using namespace qxpt;

// The address test writes its keys straight into this file, in section QXC3500.
constexpr WCHAR kCapPath[] = TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT.CAP");

// SetUp builds the sheet, a test adjusts it through s_, and OpenPage then shows the page on it.
class SupportPageTest : public qxtest::UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    s_ = MakeSheet();
    // MakeSheet leaves supportModule null, and without it the page has no pictures to paint.
    s_->supportModule = testModule_;
  }
  // Opens a one-page property sheet on template 800 and returns the page, not the sheet. A null
  // page is reported with EXPECT because ASSERT cannot be used in a function that returns a value.
  HWND OpenPage() {
    PROPSHEETPAGEW psp{};
    psp.dwSize = sizeof psp;
    psp.hInstance = testModule_;
    psp.pszTemplate = MAKEINTRESOURCEW(800);
    psp.pfnDlgProc = AskPageDlgProc;
    // The page works on s_ itself, so a test can still change the sheet while the page is open.
    psp.lParam = reinterpret_cast<LPARAM>(s_);
    sheetWindow_ = platui::OpenSheet({CreatePropertySheetPageW(&psp)}, TEXT("Preferences"));
    HWND page = PropSheet_GetCurrentPageHwnd(sheetWindow_);
    EXPECT_NE(page, nullptr);
    return page;
  }
  // A control's origin relative to the page.
  POINT Origin(HWND page, INT id) {
    // Both rectangles are in screen coordinates. The difference also serves as client coordinates
    // for GetPixel as long as the page has no border of its own.
    RECT p{}, c{};
    GetWindowRect(page, &p);
    GetWindowRect(GetDlgItem(page, id), &c);
    return {c.left - p.left, c.top - p.top};
  }
  // Borrowed from sheet_, which the base TearDown frees.
  SheetState *s_ = nullptr;
  HWND sheetWindow_ = nullptr;
};

TEST_F(SupportPageTest, FramedDibInItsOwnColoursOnAPaletteScreen) {
  // Set before the page opens, so that everything it paints is painted for an 8-bit screen.
  PlatSetScreenBitsPerPixel(8);
  HWND page = OpenPage();
  const POINT at = Origin(page, 1001);
  HDC dc = GetDC(page);
  // The frame is two pixels wide on each side of the 16 by 12 picture. The picture fills columns x
  // + 2 to x + 17, so e and b are the first column and row past it.
  const LONG x = at.x, y = at.y, e = x + 16 + 2, b = y + 12 + 2;
  // Palette entry i is (red i, green 255 - i, blue i / 2); row 0 holds indexes 0..15.
  EXPECT_EQ(GetPixel(dc, x + 2, y + 2), RGB(0, 255, 0));
  // Index 5 gives red 5, green 255 - 5 = 250 and blue 5 / 2 = 2, rounded down.
  EXPECT_EQ(GetPixel(dc, x + 2 + 5, y + 2), RGB(5, 250, 2));
  EXPECT_EQ(GetPixel(dc, x + 2 + 15, y + 2 + 11), RGB(191, 64, 95)); // index 11 * 16 + 15
  // The inner ring is black and touches the picture; the outer ring has shadow above and highlight
  // below.
  EXPECT_EQ(GetPixel(dc, x + 1, y + 1), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, x + 1, b - 1), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, x, y), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(GetPixel(dc, e, y), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(GetPixel(dc, e + 1, b + 1), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(GetPixel(dc, x + 1, b + 1), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_NE(GetPixel(dc, x, b + 1), GetSysColor(COLOR_BTNHIGHLIGHT)); // the end point is not drawn
  ReleaseDC(page, dc);
}

TEST_F(SupportPageTest, MaskedBitmapKeepsThePageAndLeaksNothing) {
  HWND page = OpenPage();
  const POINT at = Origin(page, 1101);
  HDC dc = GetDC(page);
  // Neither picture nor page would have this colour by chance, so it survives only if the magenta
  // corner is skipped.
  SetPixel(dc, at.x, at.y, RGB(10, 20, 30));
  DrawMaskedBitmap(page);
  EXPECT_EQ(GetPixel(dc, at.x, at.y), RGB(10, 20, 30));  // magenta shows the page
  EXPECT_EQ(GetPixel(dc, at.x + 3, at.y + 3), RGB(0, 0, 255));
  ReleaseDC(page, dc);

  // Counted after the page has opened and painted once, so objects created once and kept are not
  // taken for leaks.
  const DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  // Each round sends both messages, so even one object left behind per round would raise the count
  // by 300.
  for (int i = 0; i < 300; ++i) {
    SendMessageW(page, WM_ACTIVATE, WA_ACTIVE, 0);
    DRAWITEMSTRUCT item{};
    item.CtlID = 1101;
    SendMessageW(page, WM_DRAWITEM, 1101, reinterpret_cast<LPARAM>(&item));
  }
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before);

  // Without pictures nothing is painted and nothing fails.
  s_->supportModule = nullptr;
  DrawFramedDib(page);
  DrawMaskedBitmap(page);
}

// A packed DIB built by hand: header, colour table, bits.
std::vector<BYTE> Dib(LONG width, LONG height, WORD bpp, DWORD clrUsed, size_t tableEntries, size_t bitBytes) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bpp;
  h.biCompression = BI_RGB;
  h.biClrUsed = clrUsed;
  // The real sizes come from tableEntries and bitBytes, not from the header, so a case can promise
  // more than the buffer holds. A colour table entry takes 4 bytes.
  std::vector<BYTE> out(sizeof h + tableEntries * 4 + bitBytes, 0x55);
  std::memcpy(out.data(), &h, sizeof h);
  return out;
}

// Rows are padded to 4 bytes: two 24-bit pixels take 6 bytes, stored as 8. With no colour count
// given, an 8-bit picture needs all 256 entries, so 200 are too few. The huge width times 24 bits
// does not fit in 32 bits and must not wrap to a small size.
TEST(SupportPictureTest, MalformedDibsAreNotPainted) {
  struct Case {
    const char *what;
    std::vector<BYTE> dib;
    bool paintable;
  } cases[] = {
      {"8-bit, full table", Dib(16, 12, 8, 0, 256, 16 * 12), true},
      {"8-bit, 16 colours used", Dib(16, 12, 8, 16, 16, 16 * 12), true},
      {"top-down 4-bit", Dib(3, -2, 4, 0, 16, 4 * 2), true},
      {"24-bit, no table", Dib(2, 2, 24, 0, 0, 8 * 2), true},
      {"32-bit, no 2^32 table", Dib(2, 2, 32, 0, 0, 8 * 2), true},
      {"bits cut short", Dib(16, 12, 8, 0, 256, 16 * 12 - 1), false},
      {"table cut short", Dib(16, 12, 8, 0, 200, 0), false},
      {"more colours than 8 bits hold", Dib(4, 4, 8, 300, 300, 16), false},
      {"huge width", Dib(0x7FFFFFFF, 1, 24, 0, 0, 16), false},
      {"no width", Dib(0, 1, 24, 0, 0, 16), false},
      {"odd depth", Dib(4, 4, 7, 0, 0, 64), false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(IsPaintableDib(c.dib.data(), DWORD(c.dib.size())) != 0, c.paintable) << c.what;
  std::vector<BYTE> header = Dib(1, 1, 24, 0, 0, 4);
  EXPECT_FALSE(IsPaintableDib(header.data(), 20));      // shorter than its header
  // This header is otherwise valid, but it now claims 4000 bytes in a buffer of 44.
  reinterpret_cast<BITMAPINFOHEADER *>(header.data())->biSize = 4000;
  EXPECT_FALSE(IsPaintableDib(header.data(), DWORD(header.size())));
  EXPECT_FALSE(IsPaintableDib(nullptr, 100));
}

TEST_F(SupportPageTest, ReadOnlySheetAndApplyFlag) {
  // Control 1001 has to be disabled on a read-only sheet, while the link button 1002 stays usable.
  s_->editable = 0;
  HWND page = OpenPage();
  SendMessageW(page, WM_CHILDACTIVATE, 0, 0);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1001)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, 1002)));
  NMHDR apply{sheetWindow_, 0, UINT(PSN_APPLY)};
  SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&apply));
  EXPECT_EQ(s_->sheetFlags & kSheetApplied, kSheetApplied);
  // A reset has to take back the flag that the apply before it set.
  NMHDR reset{sheetWindow_, 0, UINT(PSN_RESET)};
  SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&reset));
  EXPECT_EQ(s_->sheetFlags & kSheetApplied, 0);
}

// The scheme is matched without regard to case and needs both slashes, so "http:/x" is refused.
// The empty string is written as an empty value; a null pointer would delete the key.
TEST_F(SupportPageTest, OnlyWebAddressesOpen) {
  s_->printer = AddPrinter(qxtest::kModelA);
  HWND page = OpenPage();
  struct Case {
    const char *address;
    bool opens;
  } cases[] = {
      {"https://support.example/qx", true}, {"HTTP://SUPPORT.EXAMPLE/", true}, {"C:\\Windows\\notepad.exe", false},
      {"file:///x", false},                 {"", false},                       {"http:/x", false},
  };
  for (const Case &c : cases) {
    const std::basic_string<WCHAR> address = qxtest::W(c.address);
    // Both keys get the same address, so the button and the model link are judged on the same
    // input.
    ASSERT_TRUE(WritePrivateProfileStringW(TEXT("QXC3500"), TEXT("AskQelURL"), address.c_str(), kCapPath));
    ASSERT_TRUE(WritePrivateProfileStringW(TEXT("QXC3500"), TEXT("TabURL"), address.c_str(), kCapPath));
    // The list of shell calls grows over the loop, so each case compares with the count just
    // before its click.
    const size_t calls = platui::ShellCalls().size();
    platui::ClickId(page, 1002);
    EXPECT_EQ(platui::ShellCalls().size(), calls + (c.opens ? 1 : 0)) << c.address;
    // A missing call has already been reported above; the check for empty keeps back() from
    // running on an empty list.
    if (c.opens && !platui::ShellCalls().empty()) {
      EXPECT_EQ(platui::ShellCalls().back().file, std::u16string(address.begin(), address.end()));
    }
    // The model link of the pages follows the same rule.
    EXPECT_EQ(OpenModelLink(page, s_, 60) != 0, c.opens) << c.address;
  }
}

} // namespace
