// The class library under the headless window manager: a dialog class with
// owner-drawn controls of its own classes, driven by the test script.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include "afxwin.h"
#include "machine_root.h"
#include "platform_control.h"
#include "platform_ui.h"

namespace {

// The template that TestDialog opens; its controls 201 to 204 are bound to members in
// DoDataExchange.
constexpr UINT IDD_MFCTEST = 505;
// Three distinct flat colours, so that a pixel read back shows which class painted it.
constexpr COLORREF kPicture = RGB(200, 0, 0);
constexpr COLORREF kEvenRow = RGB(0, 0, 180);
constexpr COLORREF kStatic = RGB(0, 160, 0);

// Events in the order they happened, written by the control and dialog classes. It is global and
// outlives a test, so the fixture clears it in SetUp.
std::vector<std::string> g_log;

class PictureButton : public CButton {
public:
  // A picture (flat colour) on the left half, the caption on the right.
  void DrawItem(LPDRAWITEMSTRUCT d) override {
    CDC *dc = CDC::FromHandle(d->hDC);
    CRect r(d->rcItem);
    dc->FillSolidRect(r.left, r.top, r.Width() / 2, r.Height(), kPicture);
    CString caption;
    GetWindowText(caption);
    CRect text(r.left + r.Width() / 2, r.top, r.right, r.bottom);
    dc->FillSolidRect(&text, RGB(255, 255, 255));
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(0, 0, 0));
    dc->DrawText(caption, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    g_log.push_back("button draw");
  }

protected:
  // Runs when DDX_Control attaches the object to its window, so this entry comes before the
  // dialog's "init".
  void PreSubclassWindow() override { g_log.push_back("button subclassed"); }
};

// Paints even rows blue and odd rows white without any text, and records the index of each row it
// was asked to draw.
class RowList : public CListBox {
public:
  void DrawItem(LPDRAWITEMSTRUCT d) override {
    CDC *dc = CDC::FromHandle(d->hDC);
    CBrush brush(d->itemID % 2 ? RGB(255, 255, 255) : kEvenRow);
    dc->FillRect(&d->rcItem, &brush);
    drawn.push_back(INT(d->itemID));
  }
  void MeasureItem(LPMEASUREITEMSTRUCT m) override { m->itemHeight = 16; }
  std::vector<INT> drawn;
};

class MarkStatic : public CStatic {
public:
  void DrawItem(LPDRAWITEMSTRUCT d) override {
    CBrush brush(kStatic);
    CDC::FromHandle(d->hDC)->FillRect(&d->rcItem, &brush);
    g_log.push_back("static draw");
  }
};

// The dialog under test: data exchange binds its controls and edit text, and the handlers log
// their calls for the tests to count.
class TestDialog : public CDialog {
public:
  TestDialog() : CDialog(IDD_MFCTEST) {}
  CString m_name = TEXT("start");
  PictureButton m_button;
  RowList m_list;
  MarkStatic m_static;
  INT ticks = 0;

protected:
  // Serves both directions: on opening it attaches the three control objects and puts m_name into
  // the edit, and on OK it reads the edit back into m_name.
  void DoDataExchange(CDataExchange *dx) override {
    DDX_Control(dx, 201, m_button);
    DDX_Control(dx, 202, m_list);
    DDX_Control(dx, 203, m_static);
    DDX_Text(dx, 204, m_name);
  }
  BOOL OnInitDialog() override {
    // The base call comes first because it runs the data exchange that attaches m_list; before
    // that, AddString would have no window to work on.
    CDialog::OnInitDialog();
    for (int i = 0; i < 20; ++i) {
      CString s;
      s.Format(TEXT("Row %d"), i);
      m_list.AddString(s);
    }
    SetTimer(7, 100);
    g_log.push_back("init");
    return TRUE;
  }
  BOOL PreTranslateMessage(MSG *msg) override {
    // Returning TRUE marks the message as handled, so Enter never reaches the dialog manager,
    // which would otherwise press a button.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
      g_log.push_back("pretranslate enter");
      return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
  }
  void OnCancel() override {
    g_log.push_back("cancel");
    CDialog::OnCancel();
  }
  void OnTimer(UINT_PTR id) {
    g_log.push_back("timer " + std::to_string(id));
    // The timer stops itself, so it logs a single entry however long the test goes on pumping.
    KillTimer(id);
  }
  void OnGo() { g_log.push_back("go"); }
  void OnSelChange() { g_log.push_back("selchange " + std::to_string(m_list.GetCurSel())); }
  LRESULT OnPing(WPARAM wp, LPARAM) { return LRESULT(wp * 2); }
  void OnDestroy() {
    g_log.push_back("destroy");
    CDialog::OnDestroy();
  }
  DECLARE_MESSAGE_MAP()
};

// OnTimer, OnDestroy and the command handlers are not virtual overrides; these entries are what
// connects them to their messages. A handler without an entry would compile but not be called.
BEGIN_MESSAGE_MAP(TestDialog, CDialog)
ON_WM_TIMER()
ON_WM_DESTROY()
ON_BN_CLICKED(201, OnGo)
ON_LBN_SELCHANGE(202, OnSelChange)
ON_MESSAGE(WM_APP + 1, OnPing)
END_MESSAGE_MAP()

class TestApp : public CWinApp {};

class Mfc : public qxtest::MachineRootTest {
protected:
  void SetUp() override {
    MachineRootTest::SetUp();
    g_log.clear();
    // CWinApp registers itself as the current application when constructed, so it is created after
    // the machine is set up and destroyed before the machine is torn down.
    app = std::make_unique<TestApp>();
  }
  void TearDown() override {
    app.reset();
    MachineRootTest::TearDown();
  }
  // The dialog opened modelessly and shown, with its control objects attached.
  std::unique_ptr<TestDialog> OpenDialog() {
    auto d = std::make_unique<TestDialog>();
    EXPECT_TRUE(d->Create(IDD_MFCTEST));
    d->ShowWindow(SW_SHOW);
    return d;
  }
  std::unique_ptr<TestApp> app;
};

// Reads one pixel in client coordinates; the device context is released before returning, so
// repeated calls do not pile up.
COLORREF Pixel(HWND h, int x, int y) {
  HDC dc = GetDC(h);
  COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(h, dc);
  return c;
}

TEST_F(Mfc, ModalRunDrivenByKeysMouseAndTimer) {
  // The script is registered before DoModal, which does not return until the dialog closes; the
  // steps run while the dialog is open.
  platui::OnDialog([](HWND dlg) {
    auto *d = dynamic_cast<TestDialog *>(CWnd::FromHandlePermanent(dlg));
    ASSERT_TRUE(d);
    // DDX moved the member into the edit; the control objects are attached.
    EXPECT_EQ(platui::Text(platui::Item(dlg, 204)), u"start");
    EXPECT_EQ(CWnd::FromHandlePermanent(platui::Item(dlg, 201)), &d->m_button);
    // The timer fires after 100 virtual milliseconds, through the pump.
    platui::Pump(99);
    // 99 milliseconds are one short of the interval, so nothing may have fired; the next one
    // completes the 100.
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "timer 7"), 0);
    platui::Pump(1);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "timer 7"), 1);
    // Enter on the button: PreTranslateMessage takes it before the dialog
    // manager would press the button.
    EXPECT_TRUE(platui::Keystroke(platui::Item(dlg, 201), VK_RETURN));
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "pretranslate enter"), 1);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "go"), 0);
    // A click reaches the map's BN_CLICKED handler; a message ON_MESSAGE's.
    platui::Click(platui::Item(dlg, 201));
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "go"), 1);
    // OnPing doubles its wParam, so 21 comes back as 42 through the map and SendMessageW.
    EXPECT_EQ(SendMessageW(dlg, WM_APP + 1, 21, 0), 42);
    // Esc goes through the dialog manager to OnCancel.
    EXPECT_TRUE(platui::Keystroke(platui::Item(dlg, 204), VK_ESCAPE));
  });
  TestDialog d;
  EXPECT_EQ(d.DoModal(), IDCANCEL);
  EXPECT_EQ(d.m_hWnd, nullptr);  // detached when its window went
  EXPECT_EQ(d.m_button.m_hWnd, nullptr);
  // The button is first in DoDataExchange, so its attachment is the earliest event logged.
  EXPECT_EQ(g_log.front(), "button subclassed");
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "cancel"), 1);
  EXPECT_EQ(g_log.back(), "destroy");
}

TEST_F(Mfc, OkMovesTypedTextBackIntoTheMember) {
  platui::OnDialog([](HWND dlg) {
    HWND edit = platui::Item(dlg, 204);
    // Empties the "start" that m_name put there, so that the typed text stands alone.
    SetWindowTextW(edit, TEXT(""));
    platui::Type(edit, u"Quarterly");
    platui::Press(dlg, IDOK);
  });
  TestDialog d;
  EXPECT_EQ(d.DoModal(), IDOK);
  // OK runs the data exchange in the saving direction, which Cancel does not.
  EXPECT_EQ(d.m_name, CString(TEXT("Quarterly")));
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "cancel"), 0);
}

TEST_F(Mfc, OwnerDrawnControlsDrawThroughTheirClasses) {
  auto d = OpenDialog();
  std::string png = root().host("mfc.png");
  ASSERT_TRUE(platui::SavePng(d->m_hWnd, png));
  // A PNG file begins with a non-letter byte followed by the letters P, N and G, hence the offset
  // of 1.
  EXPECT_EQ(root().readFile("mfc.png").substr(1, 3), "PNG");
  CRect r;
  d->m_button.GetClientRect(&r);
  EXPECT_EQ(Pixel(d->m_button, 2, r.Height() / 2), kPicture);
  // The last column of the picture half, which checks where the two halves meet.
  EXPECT_EQ(Pixel(d->m_button, r.Width() / 2 - 1, 2), kPicture);
  EXPECT_EQ(Pixel(d->m_button, r.Width() - 2, 1), RGB(255, 255, 255));
  // Counts pixels in the right half whose red is below 100. The white ground has 255 there, so
  // just the black letters of the caption count.
  int dark = 0;
  for (int y = 0; y < r.Height(); ++y)
    for (int x = r.Width() / 2; x < r.Width(); ++x) dark += GetRValue(Pixel(d->m_button, x, y)) < 100;
  EXPECT_GT(dark, 5);  // the caption
  d->m_static.GetClientRect(&r);
  EXPECT_EQ(Pixel(d->m_static, r.Width() / 2, r.Height() / 2), kStatic);
  // List rows drawn by the list's class from the top row on.
  ASSERT_FALSE(d->m_list.drawn.empty());
  EXPECT_EQ(d->m_list.drawn.front(), 0);
  CRect row;
  d->m_list.GetItemRect(0, &row);
  EXPECT_EQ(Pixel(d->m_list, 3, row.top + 1), kEvenRow);
  d->m_list.GetItemRect(1, &row);
  EXPECT_EQ(Pixel(d->m_list, 3, row.top + 1), RGB(255, 255, 255));
}

TEST_F(Mfc, ListBoxScrollsByWheelAndScrollBar) {
  auto d = OpenDialog();
  RowList &list = d->m_list;
  // The positions computed below assume rows of 16 pixels, so the height is fixed here.
  list.SetItemHeight(0, 16);
  // Twelve whole rows visible (and a part of a thirteenth).
  CRect wr, cr;
  list.GetWindowRect(&wr);
  list.GetClientRect(&cr);
  // The client area has to be 12 * 16 + 5 = 197 pixels high. SetWindowPos takes the outer size, so
  // the height of the borders is added.
  list.SetWindowPos(nullptr, 0, 0, wr.Width(), 12 * 16 + 5 + (wr.Height() - cr.Height()), SWP_NOMOVE | SWP_NOZORDER);
  list.SetTopIndex(0);
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &si));
  EXPECT_EQ(si.nMin, 0);
  // The range runs over row indices, so 20 rows end at 19. With a page of 12 the highest top row
  // is 20 - 12 = 8.
  EXPECT_EQ(si.nMax, 19);
  EXPECT_EQ(si.nPage, 12u);
  EXPECT_EQ(si.nPos, 0);
  // Wheel towards the user: three rows a turn, stopping where the last row
  // is at the bottom.
  struct Case {
    // Each case starts from the top row the one before left. From 3, two turns down would give 9
    // but stop at 8; one turn up gives 5, and two more would give -1 but stop at 0.
    INT turns, top;
  } cases[] = {{-1, 3}, {-2, 8}, {-1, 8}, {+1, 5}, {+2, 0}, {+1, 0}};
  for (const Case &c : cases) {
    platui::Wheel(list, c.turns);
    EXPECT_EQ(list.GetTopIndex(), c.top) << c.turns;
    EXPECT_EQ(GetScrollPos(list, SB_VERT), c.top);
  }
  // The thumb position travels in the high word of wParam, the scroll code in the low word.
  list.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 6));
  EXPECT_EQ(list.GetTopIndex(), 6);
  // A page down from 6 is cut to the highest top row, 8.
  list.SendMessage(WM_VSCROLL, SB_PAGEDOWN);
  EXPECT_EQ(list.GetTopIndex(), 8);
  list.SendMessage(WM_VSCROLL, SB_LINEUP);
  EXPECT_EQ(list.GetTopIndex(), 7);
  // Points to rows: inside, below the client area.
  BOOL outside = TRUE;
  // y = 36 lies in the third visible row, and with row 7 at the top that is row 9.
  EXPECT_EQ(list.ItemFromPoint(CPoint(3, 16 * 2 + 4), outside), 9u);
  EXPECT_FALSE(outside);
  EXPECT_EQ(list.ItemFromPoint(CPoint(3, 1000), outside), 19u);
  EXPECT_TRUE(outside);
  // Press on one row, release on another: the press chooses.
  list.SetTopIndex(0);
  // Drops the entries from opening and scrolling, so that what follows is the log of this one
  // click.
  g_log.clear();
  platui::MouseDown(list, CPoint(3, 16 * 4 + 2));
  platui::MouseUp(list, CPoint(3, 16 * 6 + 2));
  EXPECT_EQ(list.GetCurSel(), 4);
  std::vector<std::string> picks;
  // Keeps the entries that begin with "sel", leaving out anything else the click may have logged.
  std::copy_if(g_log.begin(), g_log.end(), std::back_inserter(picks), [](auto &e) { return e.rfind("sel", 0) == 0; });
  EXPECT_EQ(picks, (std::vector<std::string>{"selchange 4"}));
}

// The resource module answers strings and templates once set.
TEST_F(Mfc, LoadStringFollowsTheResourceModule) {
  // Puts the module into the test machine's system directory, where LoadLibraryW finds it by its
  // bare name.
  std::filesystem::copy_file(QX_RESMOD_FILE, root().host("Windows/System32/qxresmod.dll"),
                             std::filesystem::copy_options::overwrite_existing);
  CString s;
  EXPECT_TRUE(s.LoadString(600));  // the program's own
  EXPECT_EQ(s, CString(TEXT("Second page")));
  // The program has no string 17, so the load fails and also empties s, which held the text of
  // string 600.
  EXPECT_FALSE(s.LoadString(17));
  EXPECT_TRUE(s.IsEmpty());
  HMODULE lib = LoadLibraryW(TEXT("qxresmod.dll"));
  ASSERT_TRUE(lib);
  AfxSetResourceHandle(lib);
  EXPECT_EQ(AfxGetResourceHandle(), lib);
  EXPECT_TRUE(s.LoadString(17));
  EXPECT_EQ(s, CString(TEXT("Seventeen")));
  // Format with a number takes its format string from the resources, here the same string 17.
  s.Format(17u);
  EXPECT_EQ(s, CString(TEXT("Seventeen")));
  // A template the module lacks: DoModal cannot make the dialog.
  TestDialog d;
  EXPECT_EQ(d.DoModal(), -1);
  FreeLibrary(lib);
  app.reset();  // the application's end forgets the resource module
  EXPECT_EQ(AfxGetResourceHandle(), GetModuleHandleW(nullptr));
}

TEST_F(Mfc, ParseCommandLineHandsSwitchesWithoutTheirMark) {
  struct Info : CCommandLineInfo {
    std::vector<std::string> seen;
    void ParseParam(LPCWSTR p, BOOL flag, BOOL last) override {
      std::string s;
      // Narrowing character by character is enough because the command lines below are plain
      // ASCII.
      for (; *p; ++p) s += char(*p);
      seen.push_back((flag ? "flag " : "") + s + (last ? " last" : ""));
    }
  };
  // Quotes keep "/M 1" together as one switch, and a backslash before a quote makes it a literal
  // character. A lone dash or slash is a switch with an empty name, so "flag  last" has two
  // spaces.
  struct Case {
    const char16_t *line;
    std::vector<std::string> want;
  } cases[] = {
      {u"\"C:\\QX Setup\\setup.exe\" /lenu -P0 file.txt", {"flag lenu", "flag P0", "file.txt last"}},
      {u"setup.exe", {}},
      {u"\"\" /N2", {"flag N2 last"}},  // an empty program name
      {u"setup.exe \"/M 1\" x\\\"y -", {"flag M 1", "x\"y", "flag  last"}},
      {u"setup.exe   /", {"flag  last"}},
  };
  for (const Case &c : cases) {
    // AfxSkipProgramName gets a writable pointer into this copy, and m_lpCmdLine keeps pointing
    // into it, so the copy has to live until parsing is done.
    std::u16string line = c.line;
    app->m_lpCmdLine = AfxSkipProgramName(line.data());
    Info info;
    app->ParseCommandLine(info);
    EXPECT_EQ(info.seen, c.want) << std::string(line.begin(), line.end());
  }
}

TEST_F(Mfc, ProfileFunctionsReadTheApplicationsIniFile) {
  root().writeFile("QXSetup/setup.ini", "[Language]\r\nL1=ENU\r\nSelectable=1\r\n");
  // The application owns this name as a heap string, so the old one is freed and the new one is
  // made with _tcsdup.
  std::free(const_cast<LPWSTR>(app->m_pszProfileName));
  app->m_pszProfileName = _tcsdup(TEXT("C:\\QXSetup\\setup.ini"));
  EXPECT_EQ(app->GetProfileString(TEXT("Language"), TEXT("L1")), CString(TEXT("ENU")));
  EXPECT_EQ(app->GetProfileString(TEXT("Language"), TEXT("L9"), TEXT("none")), CString(TEXT("none")));
  EXPECT_EQ(app->GetProfileInt(TEXT("Language"), TEXT("Selectable"), 0), 1u);
  EXPECT_EQ(app->GetProfileInt(TEXT("Language"), TEXT("Missing"), 7), 7u);
}

TEST_F(Mfc, StringPartsAtTheEnds) {
  CString s(TEXT("setupENU.dll"));
  struct Case {
    CString got;
    // The string has 12 characters. Counts past the end are cut, as in Mid(9, 10) giving "dll",
    // and negative ones give nothing; a negative start counts as 0, so Mid(-2, 3) gives "set".
    const char16_t *want;
  } cases[] = {
      {s.Left(0), u""},         {s.Left(5), u"setup"},      {s.Left(99), u"setupENU.dll"}, {s.Left(-1), u""},
      {s.Right(3), u"dll"},     {s.Right(12), u"setupENU.dll"}, {s.Right(13), u"setupENU.dll"}, {s.Right(0), u""},
      {s.Mid(5, 3), u"ENU"},    {s.Mid(11), u"l"},          {s.Mid(12), u""},              {s.Mid(-2, 3), u"set"},
      {s.Mid(9, 10), u"dll"},   {s.Mid(3, 0), u""},
  };
  for (const Case &c : cases) EXPECT_EQ(std::u16string(c.got), std::u16string(c.want));
  EXPECT_EQ(s.Find(TEXT('.')), 8);
  EXPECT_EQ(s.Find(TEXT("ENU")), 5);
  // The only "s" is at index 0, and the search starts at 1.
  EXPECT_EQ(s.Find(TEXT('s'), 1), -1);
  EXPECT_EQ(s.ReverseFind(TEXT('l')), 11);
  EXPECT_EQ(s.ReverseFind(TEXT('\\')), -1);
  EXPECT_EQ(CString(TEXT("")).ReverseFind(TEXT('x')), -1);
  CString up = s;
  up.MakeUpper();
  EXPECT_EQ(up, CString(TEXT("SETUPENU.DLL")));
  EXPECT_EQ(up.CompareNoCase(s), 0);
  EXPECT_NE(up.Compare(s), 0);
  EXPECT_LT(CString(TEXT("abc")).Compare(TEXT("abd")), 0);
  CString f;
  f.Format(TEXT("[%5d|%-4s|%03d|%s]"), 42, TEXT("ab"), 7, TEXT("wide"));
  EXPECT_EQ(f, CString(TEXT("[   42|ab  |007|wide]")));
  CString b;
  LPWSTR p = b.GetBuffer(10);
  // The terminator is needed: ReleaseBuffer without a length finds the new length, 2, by looking
  // for it.
  p[0] = u'h', p[1] = u'i', p[2] = 0;
  b.ReleaseBuffer();
  EXPECT_EQ(b.GetLength(), 2);
  EXPECT_EQ(b + TEXT("!") + CString(TEXT("?")), CString(TEXT("hi!?")));
}

TEST_F(Mfc, RuntimeClassesAndTheApplicationRegistration) {
  TestDialog d;
  EXPECT_TRUE(d.IsKindOf(RUNTIME_CLASS(CDialog)));
  EXPECT_TRUE(d.IsKindOf(RUNTIME_CLASS(CWnd)));
  EXPECT_FALSE(d.m_list.IsKindOf(RUNTIME_CLASS(CButton)));
  // RowList declares no runtime class of its own, so the name reported is that of its base.
  EXPECT_STREQ(d.m_list.GetRuntimeClass()->m_lpszClassName, "CListBox");
  EXPECT_EQ(AfxGetApp(), app.get());
  // InitInstance's FALSE ends the program without a message loop.
  struct Quick : CWinApp {
    BOOL InitInstance() override {
      ran = true;
      return FALSE;
    }
    INT ExitInstance() override { return 3; }
    bool ran = false;
  };
  // The fixture's application has to go first, so that Quick is the one registered when AfxWinMain
  // looks for it.
  app.reset();
  EXPECT_EQ(AfxGetApp(), nullptr);
  {
    Quick q;
    WCHAR line[] = TEXT("/x");
    // After InitInstance returns FALSE, the value from ExitInstance becomes the program's result.
    EXPECT_EQ(AfxWinMain(nullptr, nullptr, line, SW_SHOW), 3);
    EXPECT_TRUE(q.ran);
  }
  EXPECT_EQ(AfxGetApp(), nullptr);
}

} // namespace
