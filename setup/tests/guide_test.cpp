// The fade-in picture and animated text, the guide slideshow and the About
// box. Timers run on the virtual clock through the driver's pump; texts use
// the fixed-metric test font (at 9 points a character is a 6 x 12 box).
#include <gtest/gtest.h>
#include <set>
#include "guide_dlg.h"
#include "setup_fixture.h"

namespace setuptest {
namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255), kBlue = 0x00FF0000;
constexpr COLORREF kGuide1 = RGB(255, 200, 0), kGuide2 = RGB(0, 200, 255), kFallback6900 = RGB(128, 128, 0);

class Fade : public SetupTest {
protected:
  void SetUp() override {
    SetupTest::SetUp();
    PlatAddTestFont();
    main.CreateEx(0, AfxRegisterWndClass(0), TEXT("Host"), WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr);
    ASSERT_NE(main.m_hWnd, nullptr);
  }
  void TearDown() override {
    main.DestroyWindow();
    SetupTest::TearDown();
  }
  // The English library beside the program, where the pictures fall back to.
  void PlaceFallback() { PlaceLibrary(QX_SETUPENU_FILE, "../setupENU.dll"); }
  CWnd main;
};

TEST(FadeColour, MovesInAStraightLineFromWhite) {
  struct Case {
    COLORREF target;
    ULONGLONG elapsed;
    COLORREF colour;
  } cases[] = {{kBlue, 250, 0x00FF8080}, {kBlue, 0, kWhite},       {kBlue, 500, kBlue},
               {kBlue, 9999, kBlue},     {0, 100, RGB(204, 204, 204)}, {0, 259, RGB(128, 128, 128)}};
  for (const Case &c : cases)
    EXPECT_EQ(CFadeTextStatic::FadeColour(c.target, c.elapsed, 50), c.colour) << c.elapsed;
}

TEST_F(Fade, PictureDissolvesThroughTheEightMasks) {
  UseEnglish();
  CFadePicture picture;
  ASSERT_TRUE(picture.Create(TEXT(""), WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 150), &main, 1030));
  picture.ShowPicture(3000, 0);  // a flat picture of 200 x 150 with a mark in its corner
  // Picture pixels of the 8 x 8 cell at (64, 64), clear of the mark.
  auto cell = [&] {
    std::set<int> shown;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        if (Pixel(picture, 64 + x, 64 + y) == kGuide1) shown.insert(8 * y + x);
        else EXPECT_EQ(Pixel(picture, 64 + x, 64 + y), kWhite);
    return shown;
  };
  std::set<int> last;
  for (int k = 1; k <= 8; ++k) {
    platui::Pump(100);
    picture.UpdateWindow();
    std::set<int> now = cell();
    EXPECT_EQ(now.size(), size_t(8 * k)) << k;
    EXPECT_TRUE(std::includes(now.begin(), now.end(), last.begin(), last.end())) << k;
    if (k == 1) {
      // Mask 9: row 0 lets the picture through only in its sixth pixel.
      for (int x = 0; x < 8; ++x) EXPECT_EQ(now.count(x), x == 5 ? 1u : 0u) << x;
    }
    last = now;
  }
  platui::Pump(100);
  EXPECT_EQ(picture.Step(), -1);
  picture.Invalidate();
  picture.UpdateWindow();
  EXPECT_EQ(cell().size(), 64u);
  EXPECT_EQ(Pixel(picture, 2, 2), RGB(0, 0, 0));  // the corner mark, copied
}

TEST_F(Fade, PictureLooksInTheLanguageThenTheFallbackLibrary) {
  struct Case {
    const char *name;
    const char *current;  // the library made the resource module
    bool fallback, fallbackInBin;
    UINT first;
    INT n;
    COLORREF shown;
  } cases[] = {
      {"current library", QX_SETUPENU_FILE, true, false, 3000, 1, kGuide2},
      {"only in the fallback", QX_SETUPDEU_FILE, true, false, 3000, 1, kGuide2},
      {"only bitmap 6900", QX_SETUPDEU_FILE, true, false, 4000, 1, kFallback6900},
      {"lower id of the current library", QX_SETUPDEU_FILE, false, false, 3000, 1, RGB(255, 160, 0)},
      {"none", QX_SETUPDEU_FILE, false, false, 4000, 1, kWhite},
      {"fallback only in Bin", QX_SETUPDEU_FILE, false, true, 4000, 1, kWhite},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(root().host("QXSetup/setupENU.dll"));
    std::filesystem::remove(root().host("QXSetup/Bin/setupENU.dll"));
    if (c.fallback) PlaceFallback();
    if (c.fallbackInBin) PlaceLibrary(QX_SETUPENU_FILE, "setupENU.dll");
    PlaceLibrary(c.current, "current.dll");
    HINSTANCE current = LoadLibraryW(TEXT("C:\\QXSetup\\Bin\\current.dll"));
    ASSERT_NE(current, nullptr);
    AfxSetResourceHandle(current);
    {
      CFadePicture picture;
      EXPECT_EQ(picture.FallbackLibrary() != nullptr, c.fallback);
      ASSERT_TRUE(picture.Create(TEXT(""), WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 150), &main, 1030));
      picture.ShowPicture(c.first, c.n);
      for (int tick = 0; tick < 9; ++tick) {
        platui::Pump(100);
        picture.UpdateWindow();
      }
      EXPECT_EQ(picture.Step(), -1);
      picture.Invalidate();
      picture.UpdateWindow();
      EXPECT_EQ(Pixel(picture, 100, 100), c.shown);
    }
    AfxSetResourceHandle(nullptr);
    FreeLibrary(current);
  }
}

class FadeText : public Fade {
protected:
  void Make(int width, int height) {
    UseEnglish();
    ASSERT_TRUE(text.Create(TEXT(""), WS_CHILD | WS_VISIBLE, CRect(0, 0, width, height), &main, 1029));
    text.SetTextFont(TEXT("QX Test Fixed"), 9, FW_NORMAL, FALSE, FALSE);
  }
  void Paint() {
    text.Invalidate();
    text.UpdateWindow();
  }
  CFadeTextStatic text;
};

TEST_F(FadeText, PagesContinueOrStandAloneAndJoinAfterASecond) {
  Make(600, 200);
  // Page 2 begins with a line feed: page 1 stays above it.
  text.ShowPage(3000, 1);
  EXPECT_EQ(Str(text.ShownText()), u"Connect the printer to the computer with the USB cable.");
  EXPECT_EQ(Str(text.NewText()).substr(0, 22), u"Switch the printer on.");
  // Page 3 does not: it stands alone.
  text.ShowPage(3000, 2);
  EXPECT_EQ(Str(text.ShownText()), u"");
  EXPECT_EQ(Str(text.NewText()), u"Insert the medium and choose Add the printer in the menu.");
  // A new page during a fade restarts it; the new text joins after 1000 ms.
  platui::Pump(600);
  text.ShowPage(3000, 1);
  platui::Pump(1000);
  EXPECT_FALSE(text.NewText().IsEmpty());
  platui::Pump(10);
  EXPECT_TRUE(text.NewText().IsEmpty());
  EXPECT_EQ(Str(text.ShownText()).substr(0, 57), u"Connect the printer to the computer with the USB cable.\nS");
}

TEST_F(FadeText, MarkedPassageDrawsThreeLinesAndFadesIn) {
  Make(600, 200);
  text.ShowPage(3000, 1);
  // 250 ms into the fade: the new text halfway from white.
  platui::Pump(250);
  Paint();
  EXPECT_EQ(Pixel(text, 2, 6), RGB(0, 0, 0));          // page 1, line 1
  EXPECT_EQ(Pixel(text, 2, 18), RGB(128, 128, 128));   // "Switch", line 2
  EXPECT_EQ(Pixel(text, 2, 30), RGB(128, 128, 255));   // "Wait", bold blue, line 3
  platui::Pump(800);
  Paint();
  // Plain black, bold blue (11 points: 15 pixels high), plain black.
  EXPECT_EQ(Pixel(text, 2, 18), RGB(0, 0, 0));
  EXPECT_EQ(Pixel(text, 2, 25), kBlue);
  EXPECT_EQ(Pixel(text, 2, 37), kBlue);
  EXPECT_EQ(Pixel(text, 2, 45), kWhite);  // " Then go on." begins with a blank
  EXPECT_EQ(Pixel(text, 8, 45), RGB(0, 0, 0));
  EXPECT_EQ(Pixel(text, 599, 6), kWhite);  // the client less one pixel on the right
}

TEST_F(FadeText, PassageWithoutItsEndIsNotDrawn) {
  Make(600, 100);
  text.ShowPage(3100, 0);
  platui::Pump(1010);
  Paint();
  EXPECT_EQ(Pixel(text, 2, 6), RGB(0, 0, 0));   // "Shown"
  EXPECT_EQ(Pixel(text, 38, 6), kWhite);        // "<Blue>" not drawn
  for (int y = 12; y < 40; ++y) EXPECT_EQ(Pixel(text, 2, y), kWhite) << y;
}

// ---- guide ---------------------------------------------------------------------------------------
struct GuideState {
  BOOL backEnabled, nextEnabled;
  COLORREF backColour, nextColour;
  INT index;
  HWND focus;
};

GuideState State(CGuideDlg &g) {
  return {g.m_back.IsWindowEnabled(), g.m_next.IsWindowEnabled(), g.m_back.Style().colour, g.m_next.Style().colour,
          g.m_nIndex, ::GetFocus()};
}

TEST_F(Fade, GuideOfOnePageAndOfNone) {
  UseEnglish();
  platui::OnDialog([](HWND dlg) {
    auto *g = dynamic_cast<CGuideDlg *>(CWnd::FromHandlePermanent(dlg));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->m_nCount, 1);
    GuideState s = State(*g);
    EXPECT_FALSE(s.backEnabled);
    EXPECT_EQ(s.backColour, COLORREF(0x808080));
    EXPECT_TRUE(s.nextEnabled);
    EXPECT_EQ(s.nextColour, COLORREF(0));
    EXPECT_EQ(s.focus, g->m_next.m_hWnd);
    platui::Click(g->m_next);  // no effect
    EXPECT_EQ(g->m_nIndex, 0);
    EXPECT_TRUE(g->m_next.IsWindowEnabled());
    platui::Keystroke(g->m_next, VK_RETURN);
    EXPECT_EQ(g->m_nIndex, 0);
    EXPECT_TRUE(IsWindow(dlg));
    platui::Click(g->m_close);
  });
  CGuideDlg one(3100, TEXT("One page"));
  EXPECT_EQ(one.DoModal(), IDCANCEL);

  platui::OnDialog([](HWND dlg) {
    auto *g = dynamic_cast<CGuideDlg *>(CWnd::FromHandlePermanent(dlg));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->m_nCount, 0);
    GuideState s = State(*g);
    EXPECT_TRUE(s.backEnabled);
    EXPECT_FALSE(s.nextEnabled);
    EXPECT_EQ(s.nextColour, COLORREF(0x808080));
    EXPECT_EQ(s.focus, g->m_close.m_hWnd);
    platui::Keystroke(g->m_close, VK_RETURN);
  });
  CGuideDlg none(3200, TEXT("No page"));
  EXPECT_EQ(none.DoModal(), IDCANCEL);
}

TEST_F(Fade, GuidePagesToTheEndAndBack) {
  UseEnglish();
  platui::OnDialog([](HWND dlg) {
    auto *g = dynamic_cast<CGuideDlg *>(CWnd::FromHandlePermanent(dlg));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->m_nCount, 3);
    // The dialog is the background picture's size; the title is centred
    // between 20 and 600 at the top.
    CRect client, title, text, picture, close;
    g->GetClientRect(&client);
    EXPECT_EQ(client.Size(), CSize(640, 480));
    auto rectOf = [&](CWnd &w, CRect &r) {
      w.GetWindowRect(&r);
      g->ScreenToClient(&r);
    };
    rectOf(g->m_title, title);
    // Centred as the row layout centres: the gaps on both sides, the start
    // without the first one.
    EXPECT_LE(std::abs((title.left - 20 + 5) - (600 - title.right - 5)), 1);
    // Text left and picture right, halves of the page area.
    rectOf(g->m_text, text);
    rectOf(g->m_picture, picture);
    rectOf(g->m_close, close);
    EXPECT_EQ(text.top, 60);
    EXPECT_EQ(text.bottom, close.top - 4);
    EXPECT_EQ(text.left, 4);
    EXPECT_EQ(picture.right, 636);
    EXPECT_EQ(text.Width(), picture.Width());
    EXPECT_EQ(text.Width(), (632 - 4) / 2);
    EXPECT_EQ(close.bottom, 475);

    platui::Click(g->m_next);
    GuideState s = State(*g);
    EXPECT_EQ(s.index, 1);
    EXPECT_TRUE(s.backEnabled && s.nextEnabled);
    EXPECT_EQ(s.backColour, COLORREF(0));
    platui::Keystroke(g->m_next, VK_RETURN);
    s = State(*g);
    EXPECT_EQ(s.index, 2);
    EXPECT_FALSE(s.nextEnabled);
    EXPECT_EQ(s.nextColour, COLORREF(0x808080));
    EXPECT_EQ(s.focus, g->m_close.m_hWnd);
    EXPECT_EQ(Str(g->m_text.NewText()).substr(0, 6), u"Insert");
    platui::Click(g->m_back);
    platui::Click(g->m_back);
    s = State(*g);
    EXPECT_EQ(s.index, 0);
    EXPECT_FALSE(s.backEnabled);
    EXPECT_EQ(Str(g->m_text.NewText()).substr(0, 7), u"Connect");
    EXPECT_EQ(Str(g->m_text.Face()), Str(CurrentFontFace(g)));
    EXPECT_GT(g->m_text.Size(), 0);
    platui::Press(dlg, IDCANCEL);
  });
  CGuideDlg guide(3000, TEXT("Installation guide"));
  EXPECT_EQ(guide.DoModal(), IDCANCEL);
  EXPECT_EQ(Str(guide.m_strTitle), u"Installation guide");
}

// ---- About box ----------------------------------------------------------------------------------
TEST_F(Fade, AboutShowsTheVersionLegalLineAndComment) {
  UseEnglish();
  SetupComment() = TEXT("Fixture medium");
  struct Case {
    const char *program;
    std::u16string version, legal;
  } cases[] = {{QX_SETUP_PROGRAM, u"Setup Version 2, 0, 1", u"Copyright (C) 2026 Varnoth"}};
  for (const Case &c : cases) {
    std::filesystem::copy_file(c.program, root().host("QXSetup/SETUP.EXE"),
                               std::filesystem::copy_options::overwrite_existing);
    platui::OnDialog([&](HWND dlg) {
      EXPECT_EQ(platui::Text(platui::Item(dlg, 100)), c.version);
      EXPECT_EQ(platui::Text(platui::Item(dlg, 101)), c.legal);
      EXPECT_EQ(platui::Text(platui::Item(dlg, 1040)), u"Fixture medium");
      platui::Press(dlg, IDOK);
    });
    CAboutDlg about;
    EXPECT_EQ(about.DoModal(), IDOK);
    EXPECT_EQ(Str(about.m_strVersion), c.version);
  }
  SetupComment().Empty();
  // A translation with more inserts than the one version: shown as written.
  EXPECT_EQ(Str(FormatOneString(TEXT("Version %s %s %d"), TEXT("2, 0, 1"))), u"Version 2, 0, 1 %s %d");
  EXPECT_EQ(Str(FormatOneString(TEXT("%d %x"), TEXT("2"))), u"%d %x");
}

} // namespace
} // namespace setuptest
