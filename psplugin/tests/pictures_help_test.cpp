// The plug-in's bitmap painters read back from PNG snapshots, the one-time
// visit of the driver's page, the context help and the operating-system
// probe.
#include "context_help.h"
#include "dialog_utilities.h"
#include "ghostscript.h"
#include "machine_root.h"
#include "pictures.h"
#include "platform_ui.h"
#include "plugin_object.h"
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Given to the placeholder as its child id in SetUp and handed to both painters, so the two must
// stay the same value.
constexpr INT kSpot = 500;                       // the control the pictures are drawn over
constexpr COLORREF kGround = RGB(0, 128, 0);     // the window's own background
// Canvas reads this at every WM_PAINT. A test sets it before taking its snapshot, and TearDown
// puts it back to 0 so that the next window starts with plain ground.
INT g_picture = 0;                               // 1 keyed, 2 framed

LRESULT CALLBACK Canvas(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    HBRUSH ground = CreateSolidBrush(kGround);
    RECT all{};
    GetClientRect(hwnd, &all);
    FillRect(dc, &all, ground);
    DeleteObject(ground);
    EndPaint(hwnd, &ps);
    // The painters take the window instead of a DC, so they run after EndPaint, on top of the
    // finished ground. Called before FillRect, their output would be covered.
    if (g_picture == 1) psui::DrawKeyedBitmap(hwnd, GetModuleHandleW(nullptr), kSpot, 6052);
    if (g_picture == 2) psui::DrawFramedPaletteBitmap(hwnd, GetModuleHandleW(nullptr), 6053, kSpot);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// A snapshot pixel (0xRRGGBB) as a COLORREF.
COLORREF Colour(unsigned rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

class PsUiPictures : public qxtest::MachineRootTest {
protected:
  HWND window = nullptr, spot = nullptr;
  // The class is registered again for each test and the result is not checked. If no such class
  // existed, CreateWindowExW would return null and the assertion after it would stop the test.
  void SetUp() override {
    MachineRootTest::SetUp();
    WNDCLASSW wc{};
    wc.lpfnWndProc = Canvas;
    wc.lpszClassName = TEXT("PsUiCanvas");
    RegisterClassW(&wc);
    // A bare WS_POPUP has no caption or border, so client coordinates equal window coordinates and
    // the placeholder's (30, 20) is also pixel (30, 20) of a snapshot of the window.
    window = CreateWindowExW(0, TEXT("PsUiCanvas"), TEXT("canvas"), WS_POPUP | WS_VISIBLE, 0, 0, 120, 80, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // An invisible placeholder: only its position counts.
    spot = CreateWindowExW(0, TEXT("STATIC"), TEXT(""), WS_CHILD, 30, 20, 40, 30, window,
                           reinterpret_cast<HMENU>(ULONG_PTR(kSpot)), nullptr, nullptr);
    ASSERT_NE(spot, nullptr);
  }
  void TearDown() override {
    g_picture = 0;
    // Destroying the parent destroys the placeholder and any other child control, so these need no
    // cleanup of their own.
    DestroyWindow(window);
    platui::Reset();
    MachineRootTest::TearDown();
  }
  // The window saved as PNG and read back as 0xRRGGBB pixels.
  qxtest::GhostscriptRun::Page Shot() {
    qxtest::GhostscriptRun::Page page;
    std::string path = root().host("canvas.png");
    // EXPECT is used because gtest's ASSERT macros cannot leave a function that returns a value.
    // The callers therefore assert the height before they read pixels.
    EXPECT_TRUE(platui::SavePng(window, path));
    EXPECT_TRUE(qxtest::ReadPng(path, page));
    return page;
  }
};

TEST_F(PsUiPictures, KeyedBitmapShowsTheBackgroundThroughMagenta) {
  g_picture = 1;
  auto shot = Shot();
  ASSERT_GE(shot.height, 80);
  // The 16x12 link picture at the control's corner (30, 20): magenta border,
  // blue square from (4, 2), white centre from (6, 4).
  const struct {
    // Snapshot coordinates, so subtract (30, 20) for the place in the picture: (45, 31) is its
    // last pixel (15, 11), and (34, 22) is (4, 2), the first blue one. The last two points, (46,
    // 20) and (29, 19), lie just outside and prove that nothing is drawn there.
    int x, y;
    COLORREF colour;
  } points[] = {{30, 20, kGround}, {45, 31, kGround}, {33, 25, kGround}, {34, 22, RGB(0, 0, 255)},
                {41, 29, RGB(0, 0, 255)}, {36, 24, RGB(255, 255, 255)}, {39, 27, RGB(255, 255, 255)},
                {46, 20, kGround}, {29, 19, kGround}};
  for (const auto &p : points) EXPECT_EQ(Colour(shot.At(p.x, p.y)), p.colour) << p.x << "," << p.y;
}

TEST_F(PsUiPictures, FramedPaletteBitmapWithItsSunkenFrame) {
  g_picture = 2;
  auto shot = Shot();
  ASSERT_GE(shot.height, 80);
  // The 24x16 quality picture at (32, 22): four palette quadrants.
  const int x = 32, y = 22, w = 24, h = 16;
  // The edge colours are read from the system at run time, so the check does not depend on a
  // particular colour scheme.
  const COLORREF black = RGB(0, 0, 0), shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT);
  const struct {
    int x, y;
    COLORREF colour;
  } points[] = {{x, y, RGB(200, 0, 0)},         {x + w - 1, y, RGB(0, 160, 0)},
                {x, y + h - 1, RGB(0, 0, 220)}, {x + w - 1, y + h - 1, RGB(250, 250, 250)},
                {x - 1, y + 5, black},          {x + 5, y - 1, black},
                {x - 2, y + 5, shadow},         {x + 5, y - 2, shadow},
                {x + w + 1, y + 5, light},      {x + 5, y + h + 1, light},
                {x + w, y + 5, kGround},        {x + 5, y + h, kGround},
                {x - 3, y + 5, kGround},        {x + w + 2, y + 5, kGround}};
  // A failure prints the offset from the picture's corner, so -2 points to the shadow line.
  for (const auto &p : points) EXPECT_EQ(Colour(shot.At(p.x, p.y)), p.colour) << p.x - x << "," << p.y - y;
}

// ---- the one-time visit of the driver's page ----

std::vector<int> g_activated;

// Shared by the four test pages. Each page keeps its index from lParam in DWLP_USER, and each
// PSN_SETACTIVE appends that index to g_activated, so the vector gives the order in which pages
// were shown.
INT_PTR CALLBACK PageProc(HWND page, UINT msg, WPARAM, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<const PROPSHEETPAGEW *>(lp)->lParam);
    return TRUE;
  }
  if (msg == WM_NOTIFY && reinterpret_cast<NMHDR *>(lp)->code == PSN_SETACTIVE)
    g_activated.push_back(int(GetWindowLongPtrW(page, DWLP_USER)));
  // For PSN_SETACTIVE a zero result accepts the activation, so the page being shown is never
  // refused.
  return FALSE;
}

// Four pages stand in for a printer sheet: index 1 plays the plug-in's page and index 2 the
// driver's page. Bit 1 in sheetFlags marks a visit already made, so only flags 2 without the right
// to change printer data leads to the trip 2, 1 and leaves 3.
TEST_F(PsUiPictures, DriverPageVisitedOnceAfterAPluginPage) {
  std::vector<HPROPSHEETPAGE> pages;
  for (int i = 0; i < 4; ++i) {
    PROPSHEETPAGEW p{};
    p.dwSize = sizeof p;
    p.hInstance = GetModuleHandleW(nullptr);
    p.pszTemplate = MAKEINTRESOURCEW(301);
    p.pfnDlgProc = PageProc;
    p.lParam = i;
    pages.push_back(CreatePropertySheetPageW(&p));
  }
  HWND sheet = platui::OpenSheet(pages, TEXT("Printer"));
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(platui::SelectTab(sheet, 1));
  HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
  psui::ProcessState &state = psui::Process();
  // A copy, since state refers to process-wide data. The loop uses only EXPECT, so a failed case
  // still reaches the line that restores it.
  const psui::ProcessState saved = state;
  struct Case {
    BOOL rights;
    DWORD flags;
    std::vector<int> activated;
    DWORD flagsAfter;
  } cases[] = {
      {FALSE, 0, {}, 0},            // no page of the plug-in was set up yet
      {TRUE, 2, {}, 2},             // the user may change printer data
      {FALSE, 3, {}, 3},            // already visited
      {FALSE, 2, {2, 1}, 3},        // the driver's page, then back
  };
  for (const Case &c : cases) {
    state.rightsToChangePrinterData = c.rights;
    state.sheetFlags = c.flags;
    // Drops activations recorded before this call, such as those of the previous case.
    g_activated.clear();
    psui::VisitDriverPageOnce(page);
    EXPECT_EQ(g_activated, c.activated) << c.flags;
    EXPECT_EQ(state.sheetFlags, c.flagsAfter);
    // Whatever the case, the user must end up on the page they were on, index 1.
    EXPECT_EQ(SendMessageW(sheet, PSM_HWNDTOINDEX, SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0), 0), 1);
  }
  state = saved;
  DestroyWindow(sheet);
}

// ---- context help and the operating-system probe ----

// The probe run again on the given Windows major version.
void Probe(DWORD major) {
  PlatSetWindowsVersion(major, 1, 7600, TEXT(""));
  // Clearing probed lets the probe run again in the same process. The two results start at the
  // values opposite to Vista with a version 6 help program, so a change in either must come from
  // the probe.
  psui::Process().probed = false;
  psui::Process().isVistaOrLater = FALSE;
  psui::Process().winHelpUsable = TRUE;
  psui::ProbeSystem();
}

class PsUiHelp : public PsUiPictures {
protected:
  // Copied when gtest constructs the fixture, before SetUp and any probe, so TearDown can undo
  // whatever the test changed.
  psui::ProcessState saved = psui::Process();
  void TearDown() override {
    psui::Process() = saved;
    PsUiPictures::TearDown();
  }
  void InstallWinHelp(const char *module) {
    // copy_file throws if the target exists, so the old program goes first. Removing a missing
    // file is no error, and a null module leaves no help program at all.
    std::filesystem::remove(root().host("Windows/WINHLP32.EXE"));
    if (module) std::filesystem::copy_file(module, root().host("Windows/WINHLP32.EXE"));
  }
};

TEST_F(PsUiHelp, ProbeTurnsWinHelpOffOnlyForAVersion6HelpProgramOnVista) {
  const struct {
    DWORD major;
    const char *winhelp;
    BOOL vista, winHelp;
  } cases[] = {
      {5, QX_WINHLP6_FILE, FALSE, TRUE},  // before Vista the program is not asked
      {6, nullptr, TRUE, TRUE},           // no help program
      {6, QX_WINHLP5_FILE, TRUE, TRUE},   // an older help program
      {6, QX_WINHLP6_FILE, TRUE, FALSE},
      {10, QX_WINHLP6_FILE, TRUE, FALSE},
  };
  for (const auto &c : cases) {
    // The program has to be in place before the probe looks for it.
    InstallWinHelp(c.winhelp);
    Probe(c.major);
    EXPECT_EQ(psui::Process().isVistaOrLater, c.vista) << c.major;
    EXPECT_EQ(psui::Process().winHelpUsable, c.winHelp) << c.major << (c.winhelp ? c.winhelp : "");
  }
}

TEST_F(PsUiHelp, HelpRequestsOpenTheHelpFileWithTheTable) {
  InstallWinHelp(nullptr);
  Probe(6);
  lstrcpyW(psui::Process().helpFile, TEXT("C:\\drivers\\3\\QXPSHELP.HLP"));
  HWND edit = CreateWindowExW(0, TEXT("EDIT"), TEXT(""), WS_CHILD | WS_VISIBLE, 5, 5, 20, 10, window,
                              reinterpret_cast<HMENU>(ULONG_PTR(1512)), nullptr, nullptr);
  HELPINFO info{};
  info.cbSize = sizeof info;
  info.iContextType = HELPINFO_WINDOW;
  info.iCtrlId = 1512;
  info.hItemHandle = edit;
  EXPECT_TRUE(psui::HandleContextHelp(WM_HELP, 0, reinterpret_cast<LPARAM>(&info)));
  EXPECT_TRUE(psui::HandleContextHelp(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(edit), 0));
  // Taken like the others but not passed on: of the three accepted requests only two reach the
  // shell, as the count below shows.
  EXPECT_TRUE(psui::HandleContextHelp(WM_HELP, 0, reinterpret_cast<LPARAM>(&info), TRUE));  // the Font dialog
  EXPECT_FALSE(psui::HandleContextHelp(WM_COMMAND, 0, 0));
  const auto &calls = platui::ShellCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].command, UINT(HELP_WM_HELP));
  EXPECT_EQ(calls[0].window, edit);
  EXPECT_EQ(calls[0].file, u"C:\\drivers\\3\\QXPSHELP.HLP");
  EXPECT_EQ(calls[1].command, UINT(HELP_CONTEXTMENU));
  // The table pairs the listed control ids with their topics and ends in a zero pair.
  const DWORD *table = reinterpret_cast<const DWORD *>(calls[0].data);
  ASSERT_EQ(table, psui::kHelpTable);
  auto topic = [&](DWORD id) {
    // Entries are id then topic, hence the step of two. The walk stops at the zero id, so an
    // unlisted control gives 0; topic(1510) finds the pair 1510, 834 and returns 834.
    for (const DWORD *p = table; p[0]; p += 2)
      if (p[0] == id) return p[1];
    return DWORD(0);
  };
  const DWORD pairs[][2] = {{1, 3},       {10000, 1},   {1510, 834}, {1514, 806},  {1533, 810},
                            {1550, 836},  {1607, 1756}, {1609, 1758}, {1450, 1051}, {1008, 903}};
  for (const auto &p : pairs) EXPECT_EQ(topic(p[0]), p[1]) << p[0];

  // With WinHelp unusable the requests are taken and dropped.
  psui::Process().winHelpUsable = FALSE;
  EXPECT_TRUE(psui::HandleContextHelp(WM_HELP, 0, reinterpret_cast<LPARAM>(&info)));
  EXPECT_EQ(platui::ShellCalls().size(), 2u);
}

TEST_F(PsUiHelp, DialogsCarryTheHelpButtonOnlyBeforeVista) {
  for (DWORD major : {5u, 6u}) {
    Probe(major);
    // The style starts as the opposite of what is expected, so for version 5 the call has to add
    // the button and for version 6 remove it. A call that did nothing would fail both rounds.
    SetWindowLongPtrW(window, GWL_EXSTYLE, major == 5 ? 0 : WS_EX_CONTEXTHELP);
    psui::SetContextHelpStyle(window);
    EXPECT_EQ((GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_CONTEXTHELP) != 0, major == 5) << major;
  }
}

} // namespace
