// The plug-in's shared dialog routines driven through the headless user
// interface: the numeric edit filter typed into, control ranges, and the
// privilege switch.
#include "dialog_utilities.h"
#include "machine_root.h"
#include "platform_ui.h"
#include "test_printer.h"
#include "plugin_files.h"
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr INT kEdit = 1208;
WCHAR g_saved[12] = {};

LRESULT CALLBACK Host(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND && LOWORD(wp) == kEdit)
    psui::NumericEditFilter(hwnd, HIWORD(wp), kEdit, 0, -180, 180, g_saved, TRUE);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

class PsUiDialogs : public qxtest::MachineRootTest {
protected:
  HWND window = nullptr, edit = nullptr;
  void SetUp() override {
    MachineRootTest::SetUp();
    WNDCLASSW wc{};
    wc.lpfnWndProc = Host;
    wc.lpszClassName = TEXT("PsUiDialogHost");
    RegisterClassW(&wc);
    window = CreateWindowExW(0, TEXT("PsUiDialogHost"), TEXT("host"), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    edit = CreateWindowExW(0, TEXT("EDIT"), TEXT(""), WS_CHILD | WS_VISIBLE, 10, 10, 80, 20, window,
                           reinterpret_cast<HMENU>(ULONG_PTR(kEdit)), nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
  }
  void TearDown() override {
    DestroyWindow(window);
    platui::Reset();
    MachineRootTest::TearDown();
  }
  void Clear() {
    SetWindowTextW(edit, TEXT(""));
    g_saved[0] = 0;
  }
};

TEST_F(PsUiDialogs, NumericEditKeepsASignedNumberInRange) {
  struct Case {
    const char16_t *typed, *shown;
    size_t beeps;
  } cases[] = {
      {u"-", u"-", 0},      // a lone minus sign stays
      {u"-5", u"-5", 0},    // minus five stays
      {u"--", u"-", 1},     // a second minus sign is rejected
      {u"05", u"05", 0},    // a zero alone, then a digit after it
      {u"200", u"180", 0},  // clamped to the maximum
      {u"-300", u"-180", 0},
      {u"12a", u"12", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed)));
    Clear();
    platui::Focus(edit);
    size_t before = platui::Beeps().size();
    EXPECT_TRUE(platui::Type(edit, c.typed));
    EXPECT_EQ(platui::Text(edit), std::u16string(c.shown));
    EXPECT_EQ(platui::Beeps().size() - before, c.beeps);
  }
  // A zero typed in front of a digit is rejected and the caret steps back.
  Clear();
  platui::Focus(edit);
  platui::Type(edit, u"5");
  SendMessageW(edit, EM_SETSEL, 0, 0);
  size_t before = platui::Beeps().size();
  platui::Type(edit, u"0");
  EXPECT_EQ(platui::Text(edit), u"5");
  EXPECT_EQ(platui::Beeps().size() - before, 1u);
  // An emptied field takes the default when it loses the focus.
  Clear();
  platui::Focus(edit);
  platui::Focus(window);
  EXPECT_EQ(platui::Text(edit), u"0");
}

TEST_F(PsUiDialogs, ControlRangesOnlyDisableAndShowWithState) {
  HWND a = CreateWindowExW(0, TEXT("BUTTON"), TEXT("a"), WS_CHILD | WS_VISIBLE, 0, 40, 50, 20, window,
                           reinterpret_cast<HMENU>(ULONG_PTR(1500)), nullptr, nullptr);
  HWND b = CreateWindowExW(0, TEXT("BUTTON"), TEXT("b"), WS_CHILD | WS_VISIBLE | WS_DISABLED, 0, 60, 50, 20, window,
                           reinterpret_cast<HMENU>(ULONG_PTR(1502)), nullptr, nullptr);
  psui::EnableControlRange(window, 1500, 1502, TRUE);
  EXPECT_TRUE(IsWindowEnabled(a));
  EXPECT_FALSE(IsWindowEnabled(b));  // never enabled by the range
  psui::EnableControlRange(window, 1500, 1502, FALSE);
  EXPECT_FALSE(IsWindowEnabled(a));
  psui::ShowControlRange(window, 1500, 1502, TRUE);
  EXPECT_TRUE(IsWindowEnabled(a) && IsWindowEnabled(b) && IsWindowVisible(b));
  psui::ShowControlRange(window, 1500, 1500, FALSE);
  EXPECT_FALSE(IsWindowVisible(a) || IsWindowEnabled(a));
  psui::DestroyControlRange(window, 1500, 1501);
  EXPECT_EQ(GetDlgItem(window, 1500), nullptr);
  EXPECT_EQ(GetDlgItem(window, 1502), b);
}

TEST_F(PsUiDialogs, SharedPrinterWarningRunsUntilItsBoxIsLeftUnchecked) {
  fs::path ini = fs::path(root().path()) / "Windows" / "QXTEST.INI";
  fs::create_directories(ini.parent_path());
  std::ofstream(ini) << "[DisplayAllert]\r\nAllertFlag1=0\r\n";
  const WCHAR *path = TEXT("C:\\Windows\\QXTEST.INI");
  auto flag = [&] { return GetPrivateProfileIntW(TEXT("DisplayAllert"), TEXT("AllertFlag1"), 7, path); };
  // OK with the box checked: shown again next time.
  int shown = 0;
  platui::OnDialog([&](HWND d) {
    ++shown;
    EXPECT_EQ(platui::Text(d), u"Warning:");
    EXPECT_EQ(IsDlgButtonChecked(d, 6005), UINT(BST_CHECKED));
    EXPECT_NE(platui::Text(platui::Item(d, 6002)).find(u"suspended"), std::u16string::npos);
    platui::Press(d, IDOK);
  });
  psui::ShowSharedPrinterWarning(window, path);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(flag(), 0u);
  // Escape closes it as an unchecked box does: not shown again.
  platui::OnDialog([&](HWND d) {
    ++shown;
    platui::Press(d, IDCANCEL);
  });
  psui::ShowSharedPrinterWarning(window, path);
  EXPECT_EQ(flag(), 1u);
  psui::ShowSharedPrinterWarning(window, path);
  EXPECT_EQ(shown, 2);
  // A message from the string table.
  platui::OnMessageBox(IDOK, [](const platui::MessageBoxCall &c) { EXPECT_EQ(c.text, u"Job name is invalid"); });
  EXPECT_EQ(psui::ShowResourceMessage(window, 8001, 0, MB_OK | MB_ICONERROR), IDOK);
}

} // namespace
