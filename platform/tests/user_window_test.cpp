// Windows, messages and dialogs of the headless user interface.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "machine_root.h"
#include "platform_ui.h"
#include "run_program.h"
#include "winapi.h"

namespace {

constexpr INT IDD_UITEST = 500, IDD_UINESTED = 501, IDD_UIBROKEN = 504;

std::vector<std::string> g_log;

void Log(const std::string &s) { g_log.push_back(s); }

LRESULT CALLBACK LoggingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto who = [h] {
    std::u16string t = platui::Text(h);
    return std::string(t.begin(), t.end());
  };
  switch (msg) {
  case WM_NCCREATE: Log("NCCREATE"); break;
  case WM_CREATE: Log("CREATE " + std::to_string(((CREATESTRUCTW *)lp)->cx)); break;
  case WM_DESTROY: Log("DESTROY " + who()); break;
  case WM_NCDESTROY: Log("NCDESTROY " + who()); break;
  case WM_TIMER: Log("TIMER " + std::to_string(wp) + " at " + std::to_string(GetTickCount())); return 0;
  case WM_USER + 1: Log("USER+1 " + std::to_string(wp)); return 7;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

class UserWindow : public qxtest::MachineRootTest {
protected:
  void SetUp() override {
    MachineRootTest::SetUp();
    g_log.clear();
  }
  ATOM Register(LPCWSTR name, UINT style = 0, HINSTANCE inst = nullptr, INT extra = 0) {
    WNDCLASSW wc{};
    wc.style = style;
    wc.lpfnWndProc = LoggingProc;
    wc.hInstance = inst;
    wc.cbWndExtra = extra;
    wc.lpszClassName = name;
    return RegisterClassW(&wc);
  }
};

TEST_F(UserWindow, CreationAndDestructionMessagesInOrder) {
  ASSERT_NE(Register(TEXT("QxFrame")), 0);
  HWND top = CreateWindowExW(0, TEXT("QxFrame"), TEXT("top"), WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(top);
  HWND kid = CreateWindowExW(0, TEXT("QxFrame"), TEXT("kid"), WS_CHILD, 0, 0, 50, 20, top, (HMENU)7, nullptr, nullptr);
  ASSERT_TRUE(kid);
  EXPECT_EQ(g_log, (std::vector<std::string>{"NCCREATE", "CREATE 300", "NCCREATE", "CREATE 50"}));
  EXPECT_EQ(GetDlgCtrlID(kid), 7);
  EXPECT_EQ(GetDlgItem(top, 7), kid);
  g_log.clear();
  EXPECT_TRUE(DestroyWindow(top));
  // The window is told first, its children go before it is finally gone.
  EXPECT_EQ(g_log, (std::vector<std::string>{"DESTROY top", "DESTROY kid", "NCDESTROY kid", "NCDESTROY top"}));
  EXPECT_FALSE(IsWindow(kid));
  EXPECT_FALSE(IsWindow(top));
  EXPECT_FALSE(DestroyWindow(top));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(UserWindow, ClassesLocalGlobalAndErrors) {
  HINSTANCE modA = (HINSTANCE)0x1000, modB = (HINSTANCE)0x2000;
  ASSERT_NE(Register(TEXT("QxLocal"), 0, modA), 0);
  ASSERT_NE(Register(TEXT("QxShared"), CS_GLOBALCLASS, modA), 0);
  // Class names compare without case; a local class is per module.
  EXPECT_EQ(Register(TEXT("qxlocal"), 0, modA), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));
  EXPECT_NE(Register(TEXT("QxLocal"), 0, modB), 0);
  WNDCLASSW wc{};
  EXPECT_TRUE(GetClassInfoW(modB, TEXT("QXSHARED"), &wc));  // a global class is found from any module
  EXPECT_EQ(wc.lpfnWndProc, LoggingProc);
  EXPECT_FALSE(CreateWindowExW(0, TEXT("QxMissing"), nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, modA, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CANNOT_FIND_WND_CLASS));
  EXPECT_TRUE(CreateWindowExW(0, TEXT("QxShared"), nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, modB, nullptr));
  EXPECT_FALSE(UnregisterClassW(TEXT("QxShared"), modA));  // it still has a window
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_HAS_WINDOWS));
  EXPECT_TRUE(GetClassInfoW(nullptr, TEXT("button"), &wc));  // system classes
  EXPECT_FALSE(CreateWindowExW(0, TEXT("QxLocal"), nullptr, WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, modA, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_TLW_WITH_WSCHILD));
}

// A class made to fail is refused as an unregistered one, system classes
// included, until it is cleared.
TEST_F(UserWindow, ClassMadeToFailIsRefusedUntilCleared) {
  HWND parent = CreateWindowExW(0, TEXT("STATIC"), nullptr, WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                                nullptr);
  ASSERT_NE(parent, nullptr);
  auto make = [&](LPCWSTR cls) {
    return CreateWindowExW(0, cls, nullptr, WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
  };
  platui::FailWindowClass(u"SysDateTimePick32", true);
  SetLastError(0);
  EXPECT_EQ(make(TEXT("sysdatetimepick32")), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CANNOT_FIND_WND_CLASS));
  EXPECT_NE(make(TEXT("EDIT")), nullptr);  // other classes are made
  platui::FailWindowClass(u"SYSDATETIMEPICK32", false);
  EXPECT_NE(make(TEXT("SysDateTimePick32")), nullptr);
}

TEST_F(UserWindow, ParentsOwnersDataAndSubclassing) {
  ASSERT_NE(Register(TEXT("QxData"), 0, nullptr, 16), 0);
  HWND frame = CreateWindowExW(0, TEXT("QxData"), TEXT("frame"), WS_OVERLAPPED, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  HWND kid = CreateWindowExW(0, TEXT("QxData"), TEXT("kid"), WS_CHILD, 0, 0, 10, 10, frame, nullptr, nullptr, nullptr);
  HWND popup = CreateWindowExW(0, TEXT("QxData"), TEXT("popup"), WS_POPUP, 0, 0, 10, 10, kid, nullptr, nullptr, nullptr);
  HWND owned = CreateWindowExW(0, TEXT("QxData"), TEXT("owned"), WS_OVERLAPPED, 0, 0, 10, 10, frame, nullptr, nullptr, nullptr);
  EXPECT_EQ(GetParent(kid), frame);
  EXPECT_EQ(GetParent(popup), frame);  // an owned popup answers its owner: the top-level window of the one given
  EXPECT_EQ(GetWindow(popup, GW_OWNER), frame);
  EXPECT_EQ(GetParent(owned), nullptr);  // an owned overlapped window has no parent
  EXPECT_EQ(GetParent(frame), nullptr);
  EXPECT_TRUE(IsChild(frame, kid));
  EXPECT_FALSE(IsChild(frame, popup));

  EXPECT_EQ(SetWindowLongPtrW(kid, GWLP_USERDATA, 0x1234), 0);
  EXPECT_EQ(GetWindowLongPtrW(kid, GWLP_USERDATA), 0x1234);
  EXPECT_EQ(SetWindowLongPtrW(kid, 8, 0x55), 0);
  EXPECT_EQ(GetWindowLongPtrW(kid, 8), 0x55);
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrW(kid, 16), 0);  // past the extra bytes
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_INDEX));

  static WNDPROC old;
  old = (WNDPROC)SetWindowLongPtrW(kid, GWLP_WNDPROC, (LONG_PTR)+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER + 1) return CallWindowProcW(old, h, m, w * 10, l) + 1;
    return CallWindowProcW(old, h, m, w, l);
  });
  EXPECT_EQ(old, LoggingProc);
  EXPECT_EQ(SendMessageW(kid, WM_USER + 1, 4, 0), 8);
  EXPECT_EQ(g_log.back(), "USER+1 40");
  EXPECT_EQ(SendDlgItemMessageW(frame, 0, WM_USER + 1, 1, 0), 8);
}

TEST_F(UserWindow, GeometryAndMapping) {
  ASSERT_NE(Register(TEXT("QxGeo")), 0);
  HWND top = CreateWindowExW(0, TEXT("QxGeo"), TEXT("t"), WS_POPUP | WS_CAPTION, 100, 50, 300, 200, nullptr, nullptr, nullptr, nullptr);
  HWND kid = CreateWindowExW(WS_EX_CLIENTEDGE, TEXT("QxGeo"), nullptr, WS_CHILD, 10, 20, 60, 30, top, nullptr, nullptr, nullptr);
  RECT r;
  GetClientRect(top, &r);
  RECT adj{0, 0, r.right, r.bottom};
  AdjustWindowRectEx(&adj, WS_POPUP | WS_CAPTION, FALSE, 0);
  EXPECT_EQ(adj.right - adj.left, 300);
  EXPECT_EQ(adj.bottom - adj.top, 200);
  GetWindowRect(kid, &r);
  POINT p{0, 0};
  ClientToScreen(top, &p);
  EXPECT_EQ(r.left, p.x + 10);
  EXPECT_EQ(r.top, p.y + 20);
  GetClientRect(kid, &r);
  EXPECT_EQ(r.right, 60 - 4);  // the client edge takes two pixels each side
  POINT q{5, 5};
  MapWindowPoints(kid, top, &q, 1);
  EXPECT_EQ(q.x, 10 + 2 + 5);
  EXPECT_EQ(q.y, 20 + 2 + 5);
  ScreenToClient(top, &p);
  EXPECT_EQ(p.x, 0);
  MoveWindow(kid, 1, 2, 30, 40, TRUE);
  GetWindowRect(kid, &r);
  MapWindowPoints(nullptr, top, (LPPOINT)&r, 2);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.bottom, 42);
}

TEST_F(UserWindow, ZOrderTopmostFocusAndEnumeration) {
  ASSERT_NE(Register(TEXT("QxZ")), 0);
  HWND a = CreateWindowExW(0, TEXT("QxZ"), TEXT("a"), WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND b = CreateWindowExW(0, TEXT("QxZ"), TEXT("b"), WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND c = CreateWindowExW(0, TEXT("QxZ"), TEXT("c"), WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  auto order = [] {
    std::vector<HWND> v;
    EnumWindows([](HWND h, LPARAM lp) { ((std::vector<HWND> *)lp)->push_back(h); return TRUE; }, (LPARAM)&v);
    return v;
  };
  EXPECT_EQ(order(), (std::vector<HWND>{c, b, a}));
  SetWindowPos(a, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(order(), (std::vector<HWND>{a, c, b}));  // a topmost window stays in front
  EXPECT_TRUE(GetWindowLongW(a, GWL_EXSTYLE) & WS_EX_TOPMOST);
  SetWindowPos(a, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(order(), (std::vector<HWND>{c, b, a}));
  EXPECT_TRUE(SetForegroundWindow(b));
  EXPECT_EQ(GetForegroundWindow(), b);
  EXPECT_EQ(GetActiveWindow(), b);

  HWND k1 = CreateWindowExW(0, TEXT("QxZ"), TEXT("k1"), WS_CHILD, 0, 0, 1, 1, a, nullptr, nullptr, nullptr);
  HWND k11 = CreateWindowExW(0, TEXT("QxZ"), TEXT("k11"), WS_CHILD, 0, 0, 1, 1, k1, nullptr, nullptr, nullptr);
  HWND k2 = CreateWindowExW(0, TEXT("QxZ"), TEXT("k2"), WS_CHILD, 0, 0, 1, 1, a, nullptr, nullptr, nullptr);
  std::vector<HWND> kids;
  EnumChildWindows(a, [](HWND h, LPARAM lp) { ((std::vector<HWND> *)lp)->push_back(h); return TRUE; }, (LPARAM)&kids);
  EXPECT_EQ(kids, (std::vector<HWND>{k1, k11, k2}));
  EXPECT_EQ(SetFocus(k2), b);  // activating b gave it the focus
  EXPECT_EQ(GetFocus(), k2);
  EXPECT_EQ(GetActiveWindow(), a);  // focus activates the window's top-level window
  EnableWindow(k2, FALSE);
  EXPECT_FALSE(IsWindowEnabled(k2));
  EXPECT_EQ(GetFocus(), nullptr);  // a disabled window loses the focus
  EXPECT_EQ(SetCapture(k1), nullptr);
  EXPECT_EQ(GetCapture(), k1);
  ReleaseCapture();
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(UserWindow, QueueTimersOnTheVirtualClock) {
  ASSERT_NE(Register(TEXT("QxQ")), 0);
  HWND h = CreateWindowExW(0, TEXT("QxQ"), TEXT("q"), WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  g_log.clear();
  PostMessageW(h, WM_USER + 1, 1, 0);
  PostMessageW(h, WM_USER + 1, 2, 0);
  DWORD start = GetTickCount();
  EXPECT_EQ(SetTimer(h, 5, 45000, nullptr), UINT_PTR(5));
  MSG m;
  int timers = 0;
  while (timers < 2 && GetMessageW(&m, nullptr, 0, 0)) {
    DispatchMessageW(&m);
    if (m.message == WM_TIMER) ++timers;
  }
  ASSERT_EQ(g_log.size(), 4u);
  EXPECT_EQ(g_log[0], "USER+1 1");
  EXPECT_EQ(g_log[1], "USER+1 2");
  EXPECT_EQ(g_log[2], "TIMER 5 at " + std::to_string(start + 45000));  // the clock moved, nobody waited
  EXPECT_EQ(g_log[3], "TIMER 5 at " + std::to_string(start + 90000));
  EXPECT_TRUE(KillTimer(h, 5));
  EXPECT_FALSE(KillTimer(h, 5));
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  // Nothing can arrive any more: GetMessageW reports it instead of hanging.
  EXPECT_FALSE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(platui::TakeFailures().size(), 1u);
  PostQuitMessage(3);
  EXPECT_FALSE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, UINT(WM_QUIT));
  EXPECT_EQ(m.wParam, 3u);
}

// ---- dialogs ---------------------------------------------------------------------

struct DlgLog {
  LPARAM initParam = 0;
  std::vector<std::string> events;
  INT nestedResult = 0;
};

INT_PTR CALLBACK TestDlgProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto *log = (DlgLog *)GetWindowLongPtrW(h, DWLP_USER);
  switch (msg) {
  case WM_INITDIALOG:
    SetWindowLongPtrW(h, DWLP_USER, lp);
    ((DlgLog *)lp)->initParam = lp;
    ((DlgLog *)lp)->events.push_back("INITDIALOG");
    return TRUE;
  case WM_COMMAND:
    if (!log) return FALSE;
    if (LOWORD(wp) == 112) {
      INT_PTR r = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_UINESTED), h, TestDlgProc, (LPARAM)log);
      log->events.push_back("nested returned " + std::to_string(r));
      return TRUE;
    }
    if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
      log->events.push_back("end " + std::to_string(LOWORD(wp)));
      EndDialog(h, LOWORD(wp) == IDOK ? 40 + INT(log->events.size()) : IDCANCEL);
      return TRUE;
    }
    return FALSE;
  }
  return FALSE;
}

TEST_F(UserWindow, DialogFromTemplateRunsModalFromTheScript) {
  DlgLog log;
  HWND seen = nullptr;
  platui::OnDialog([&](HWND dlg) {
    seen = dlg;
    EXPECT_EQ(platui::Text(dlg), u"Settings");
    HWND edit = platui::Item(dlg, 101);
    WCHAR cls[32];
    GetClassNameW(edit, cls, 32);
    EXPECT_EQ(std::u16string(cls), u"Edit");
    GetClassNameW(platui::Item(dlg, 110), cls, 32);
    EXPECT_EQ(std::u16string(cls), u"SysListView32");
    // The template's font went to the dialog and to every control.
    HFONT f = (HFONT)SendMessageW(dlg, WM_GETFONT, 0, 0);
    EXPECT_TRUE(f);
    EXPECT_EQ((HFONT)SendMessageW(edit, WM_GETFONT, 0, 0), f);
    // Controls sit where the template puts them, in dialog units.
    RECT r{50, 7, 130, 19};
    MapDialogRect(dlg, &r);
    RECT er;
    GetWindowRect(edit, &er);
    MapWindowPoints(nullptr, dlg, (LPPOINT)&er, 2);
    EXPECT_EQ(er.left, r.left);
    EXPECT_EQ(er.right, r.right);
    EXPECT_FALSE(IsWindowEnabled(GetParent(dlg)) && GetParent(dlg));
    EXPECT_EQ(GetFocus(), edit);  // WM_INITDIALOG answered TRUE: the first tab stop has the focus
    EXPECT_TRUE(platui::Press(dlg, IDOK));
  });
  INT_PTR r = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_UITEST), nullptr, TestDlgProc, (LPARAM)&log);
  EXPECT_EQ(r, 42);
  EXPECT_EQ(log.initParam, (LPARAM)&log);
  EXPECT_EQ(log.events, (std::vector<std::string>{"INITDIALOG", "end 1"}));
  EXPECT_FALSE(IsWindow(seen));  // a modal dialog is gone when DialogBox returns
}

TEST_F(UserWindow, NestedModalDialogsReturnTheirResultsInOrder) {
  DlgLog log;
  std::vector<std::string> order;
  platui::OnDialog([&](HWND outer) {
    order.push_back("outer");
    platui::Press(outer, 112);  // opens the nested dialog, which runs the next step
    order.push_back("outer again");
    platui::Press(outer, IDCANCEL);
  });
  platui::OnDialog([&](HWND inner) {
    order.push_back("inner");
    EXPECT_EQ(platui::Text(inner), u"More");
    EXPECT_TRUE(IsWindowEnabled(inner));
    EXPECT_FALSE(IsWindowEnabled(GetParent(inner)));  // its owner is disabled while it runs
    platui::Press(inner, 112);                        // and a third level
    platui::Press(inner, IDOK);
  });
  platui::OnDialog([&](HWND third) {
    order.push_back("third");
    EndDialog(third, 99);
  });
  INT_PTR r = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_UITEST), nullptr, TestDlgProc, (LPARAM)&log);
  EXPECT_EQ(r, IDCANCEL);
  EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner", "third", "outer again"}));
  EXPECT_EQ(log.events, (std::vector<std::string>{"INITDIALOG", "INITDIALOG", "INITDIALOG", "nested returned 99", "end 1",
                                                  "nested returned 45", "end 2"}));
}

TEST_F(UserWindow, UnansweredModalIsAFailureNotAHang) {
  DlgLog log;
  INT_PTR r = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_UITEST), nullptr, TestDlgProc, (LPARAM)&log);
  EXPECT_EQ(r, IDCANCEL);
  auto f = platui::TakeFailures();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_NE(f[0].find("no script step"), std::string::npos);
  // A step that leaves its dialog open is reported too.
  platui::OnDialog([](HWND) {});
  r = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_UITEST), nullptr, TestDlgProc, (LPARAM)&log);
  EXPECT_EQ(r, IDCANCEL);
  f = platui::TakeFailures();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_NE(f[0].find("left the modal"), std::string::npos);
}

TEST_F(UserWindow, TemplateWithUnknownControlClassFails) {
  SetLastError(0);
  EXPECT_EQ(DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_UIBROKEN), nullptr, TestDlgProc, 0), -1);
  EXPECT_EQ(CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_UIBROKEN), nullptr, TestDlgProc, 0), nullptr);
  EXPECT_EQ(DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(9999), nullptr, TestDlgProc, 0), -1);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_TRUE(platui::TakeFailures().empty());  // nothing was shown, nothing to answer
}

TEST_F(UserWindow, DialogItemHelpers) {
  DlgLog log;
  HWND dlg = platui::OpenDialog(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_UITEST), TestDlgProc, (LPARAM)&log);
  ASSERT_TRUE(dlg);
  struct Case {
    const char16_t *text;
    BOOL isSigned;
    BOOL ok;
    UINT value;
  } cases[] = {
      {u"42", FALSE, TRUE, 42},          {u"  -17", TRUE, TRUE, UINT(-17)}, {u"-17", FALSE, FALSE, 0},
      {u"12ab", TRUE, FALSE, 0},         {u"", TRUE, FALSE, 0},             {u"4294967295", FALSE, TRUE, 4294967295u},
      {u"4294967296", FALSE, FALSE, 0},  {u"2147483648", TRUE, FALSE, 0},   {u"+8 ", TRUE, TRUE, 8},
  };
  for (const Case &c : cases) {
    SetDlgItemTextW(dlg, 101, c.text);
    BOOL ok = 2;
    UINT v = GetDlgItemInt(dlg, 101, &ok, c.isSigned);
    EXPECT_EQ(ok, c.ok) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(v, c.value);
  }
  SetDlgItemInt(dlg, 101, UINT(-5), TRUE);
  WCHAR buf[16];
  EXPECT_EQ(GetDlgItemTextW(dlg, 101, buf, 16), 2u);
  EXPECT_EQ(std::u16string(buf), u"-5");
  EXPECT_EQ(GetDlgItemTextW(dlg, 101, buf, 2), 1u);  // cut to the buffer
  SetDlgItemInt(dlg, 101, UINT(-5), FALSE);
  EXPECT_EQ(platui::Text(GetDlgItem(dlg, 101)), u"4294967291");

  CheckDlgButton(dlg, 102, BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 102), UINT(BST_CHECKED));
  CheckRadioButton(dlg, 103, 104, 104);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 103), 0u);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 104), 1u);
  EXPECT_EQ(GetDlgItem(dlg, 4242), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CONTROL_ID_NOT_FOUND));
  EXPECT_EQ(LOWORD(SendMessageW(dlg, DM_GETDEFID, 0, 0)), IDOK);
  // Tab order follows the template; disabled controls are skipped.
  HWND edit = GetDlgItem(dlg, 101);
  EXPECT_EQ(GetNextDlgTabItem(dlg, edit, FALSE), GetDlgItem(dlg, 102));
  EnableWindow(GetDlgItem(dlg, 102), FALSE);
  EXPECT_EQ(GetNextDlgTabItem(dlg, edit, FALSE), GetDlgItem(dlg, 103));
  EXPECT_EQ(GetNextDlgTabItem(dlg, edit, TRUE), GetDlgItem(dlg, IDCANCEL));
  EXPECT_EQ(GetNextDlgGroupItem(dlg, GetDlgItem(dlg, 103), FALSE), GetDlgItem(dlg, 104));
  EXPECT_EQ(GetNextDlgGroupItem(dlg, GetDlgItem(dlg, 104), FALSE), GetDlgItem(dlg, 103));
  DestroyWindow(dlg);
}

TEST_F(UserWindow, MessageBoxesAreAnsweredAndRecorded) {
  platui::OnMessageBox(IDNO, [](const platui::MessageBoxCall &c) { EXPECT_EQ(c.text, u"Replace it?"); });
  platui::OnMessageBox(IDOK);
  EXPECT_EQ(MessageBoxW(nullptr, TEXT("Replace it?"), TEXT("Job"), MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "Number Error\n 1 -- 9", nullptr, MB_ICONWARNING), IDOK);
  // Unscripted: the default button, and a failure.
  EXPECT_EQ(MessageBoxW(nullptr, TEXT("Stop?"), nullptr, MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
  auto &calls = platui::MessageBoxes();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].caption, u"Job");
  EXPECT_EQ(calls[0].type, UINT(MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(calls[1].text, u"Number Error\n 1 -- 9");
  EXPECT_EQ(calls[1].caption, u"");
  EXPECT_EQ(platui::TakeFailures().size(), 1u);
  // An answer the box does not offer is a script error.
  platui::OnMessageBox(IDYES);
  MessageBoxW(nullptr, TEXT("x"), nullptr, MB_OK);
  EXPECT_EQ(platui::TakeFailures().size(), 1u);
}

// A program run on its own has no script: the message box it shows is
// reported on standard error with its title, text and the answer taken.
TEST(UnscriptedProgram, ReportsItsMessageBoxOnStandardError) {
  qxtest::ProgramRun run = qxtest::RunProgram(qxtest::BuildDir() + "/bin/plat_test_child", {"message-box"});
  EXPECT_EQ(run.status, IDNO);
  EXPECT_EQ(run.err, "message box \"Child title\" answered No (no user interface)\n"
                     "  Replace the file?\n"
                     "  It was changed.\n");
}

TEST_F(UserWindow, ScriptStepOfAnotherKindStaysForItsDialog) {
  platui::OnDialog([](HWND d) { EndDialog(d, 5); });
  EXPECT_EQ(MessageBoxW(nullptr, TEXT("early"), nullptr, MB_OK), IDOK);
  EXPECT_EQ(platui::TakeFailures().size(), 2u);  // wrong kind, and unanswered
  EXPECT_EQ(platui::PendingSteps(), 1u);
  DlgLog log;
  EXPECT_EQ(DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_UINESTED), nullptr, TestDlgProc, (LPARAM)&log), 5);
}

} // namespace
