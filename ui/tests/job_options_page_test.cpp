// The Job Options page on template 200 of the English dialog module, inside
// a property sheet, driven as a user would.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "devmode.h"
#include "lang_modules.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "page_framework.h"
#include "platform_control.h"
#include "platform_ui.h"
#include "test_printer.h"
#include "sheet_pages.h"
#include "ui_fixture.h"

namespace {

using namespace qxpt;
using qxtest::kModelA;
using qxtest::kModelC;

// Runs the page in a property sheet with real controls, then compares what the page shows with
// what it stored. Sheet builds the working record in s_, a test adjusts it, and Open hands the
// same pointer to the page. From then on the test and the page share that record, so a test may
// also change it between two actions. Sheet must run before Open, and a page opened earlier keeps
// the record it was given. Controls are addressed by their template ids, and answers to message
// boxes and dialogs are queued before the action that opens them.
class JobOptionsPageTest : public qxtest::UiTest {
protected:
  // A failed assertion here keeps the test body from running. The classes are registered before
  // Open, because a dialog whose template names an unregistered window class cannot be created.
  void SetUp() override {
    UiTest::SetUp();
    LoadEnglishModules();
    ASSERT_TRUE(RegisterControlClasses(GetModuleHandleW(nullptr), nullptr));
  }
  // Replaces s_ with a fresh record filled with the defaults of the model. Changes made to the
  // former record do not carry over, so a test calls this first and adjusts afterwards.
  SheetState *Sheet(const WCHAR *model = kModelA) {
    s_ = MakeSheet(model);
    FillDefaultDevMode(s_->devMode, GetModelRecord(model), TEXT("Office Printer"), model);
    // Set after the defaults so that this value stands. The stored job radios depend on it:
    // StoredJobRulesOfShortMenuAndHardDisk puts 0 here and finds them disabled on the same model.
    s_->devModePrivate->installedOptions = 0x2;
    s_->stringModule = englishStrings_;
    s_->dialogModule = englishDialogs_;
    return s_;
  }
  // Returns the page, not the sheet. The sheet is the parent of the page, which is why tests close
  // it with DestroyWindow(GetParent(page)).
  HWND Open() {
    PROPSHEETPAGEW psp{};
    psp.dwSize = sizeof psp;
    psp.hInstance = englishDialogs_;
    psp.pszTemplate = MAKEINTRESOURCEW(200);
    psp.pfnDlgProc = JobOptionDlgProc;
    // The page procedure gets this structure with WM_INITDIALOG and finds the record through
    // lParam, so s_ has to be set by now.
    psp.lParam = reinterpret_cast<LPARAM>(s_);
    HWND sheet = platui::OpenSheet({CreatePropertySheetPageW(&psp)}, TEXT("Preferences"));
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    // ASSERT_NE would need a function returning void, so a missing page is reported here and null
    // is returned.
    EXPECT_NE(page, nullptr);
    return page;
  }
  // PSN_KILLACTIVE as the sheet sends it: TRUE when the page refuses.
  LONG_PTR Leave(HWND page) {
    NMHDR header{GetParent(page), 0, UINT(PSN_KILLACTIVE)};
    // Cleared first, so that an answer left by an earlier notification cannot be taken for the
    // answer to this one.
    SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
    SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
    return GetWindowLongPtrW(page, DWLP_MSGRESULT);
  }
  // The buffer starts zeroed, so an id for which nothing is written gives an empty string.
  std::u16string String(UINT id) {
    WCHAR text[512] = {};
    LoadLangString(englishStrings_, id, text, 512);
    return text;
  }
  // GetDlgItem gives null for an id the page lacks, and these helpers then answer false. A hidden,
  // disabled or unchecked result therefore does not prove that the control exists.
  static bool Visible(HWND page, INT id) { return IsWindowVisible(GetDlgItem(page, id)) != FALSE; }
  static bool Enabled(HWND page, INT id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }
  static bool Checked(HWND page, INT id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
  static void SetText(HWND page, INT id, const WCHAR *text) { SetDlgItemTextW(page, id, text); }
  SheetState *s_ = nullptr;
};

// Copies are stored before the scale is checked: "7" with scale "0" is refused, yet dmCopies
// becomes 7 while dmScale stays 100. Bad copies leave both fields alone. The table pins 1 and 999
// as accepted copies, with 0 and 1000 refused, and 400 as an accepted scale with 401 refused.
TEST_F(JobOptionsPageTest, LeavingChecksCopiesThenScale) {
  Sheet();
  // DEVMODE marks its valid members in dmFields, so dmScale counts as set only with this bit.
  s_->devMode->pub.dmFields |= DM_SCALE;
  HWND page = Open();
  struct Case {
    const WCHAR *copies, *scale;
    bool refused;
    SHORT dmCopies, dmScale, preset;
  } cases[] = {
      {TEXT("0"), TEXT("100"), true, 1, 100, 0},     {TEXT("1000"), TEXT("100"), true, 1, 100, 0},
      {TEXT("abc"), TEXT("100"), true, 1, 100, 0},   {TEXT("7"), TEXT("0"), true, 7, 100, 0},
      {TEXT("8"), TEXT("401"), true, 8, 100, 0},     {TEXT("9"), TEXT("100"), false, 9, 100, -1},
      {TEXT("999"), TEXT("150"), false, 999, 150, 0}, {TEXT("1"), TEXT("400"), false, 1, 400, 0},
  };
  for (const Case &c : cases) {
    // One page serves the whole table, so the fields return to known values before each case.
    // zoomChoice starts at 0 and becomes -1 only in the case that accepts a scale of exactly 100.
    s_->devMode->pub.dmCopies = 1;
    s_->devMode->pub.dmScale = 100;
    s_->devModePrivate->zoomChoice = 0;
    SetText(page, 227, c.copies);
    SetText(page, 252, c.scale);
    // The list of boxes grows through the test, so the count is compared with its value just
    // before this case.
    const size_t boxes = platui::MessageBoxes().size();
    // Queued before Leave because the box opens while the notification is being handled. An
    // accepted case queues nothing, as an unused answer would stay for a later box.
    if (c.refused) platui::OnMessageBox(IDOK);
    EXPECT_EQ(Leave(page), c.refused ? TRUE : FALSE) << c.dmCopies;
    EXPECT_EQ(platui::MessageBoxes().size(), boxes + (c.refused ? 1 : 0));
    EXPECT_EQ(s_->devMode->pub.dmCopies, c.dmCopies);
    EXPECT_EQ(s_->devMode->pub.dmScale, c.dmScale);
    EXPECT_EQ(s_->devModePrivate->zoomChoice, c.preset);
  }
}

// The check is not a plain upper limit on copies: at length 500 the page refuses 30 but takes 40,
// and at 2000 it refuses 3 but takes 4. A single copy passes at 500 and at 1269.
TEST_F(JobOptionsPageTest, LongPaperCopiesMustSuitTheLength) {
  Sheet();
  s_->devMode->pub.dmPaperSize = 278;
  // Guards the premise. If paper 278 were not a long paper for this model, the refusals below
  // would fail for an unrelated reason.
  ASSERT_EQ(IsLongPaper(&s_->model, 278), 1);
  HWND page = Open();
  struct Case {
    SHORT length;
    UINT copies;
    bool refused;
  } cases[] = {{500, 30, true},  {500, 40, false}, {1000, 12, true}, {1000, 15, false}, {2000, 3, true},
               {2000, 4, false}, {2540, 3, false}, {500, 1, false},  {1269, 1, false}};
  for (const Case &c : cases) {
    // Changed while the page is open, so the check at leaving has to read the current length from
    // the record.
    s_->devMode->pub.dmPaperLength = c.length;
    SetDlgItemInt(page, 227, c.copies, FALSE);
    // A scale the page accepts, so a refusal can come only from the copies.
    SetText(page, 252, TEXT("100"));
    if (c.refused) {
      platui::OnMessageBox(IDOK, [this](const platui::MessageBoxCall &call) {
        // The text is two strings of the module joined without a separator. These expectations run
        // while the box is open, inside the call to Leave.
        EXPECT_EQ(call.text, String(11956) + String(11958));
        EXPECT_EQ(call.caption, String(3801));
      });
    }
    EXPECT_EQ(Leave(page), c.refused ? TRUE : FALSE) << c.length << " " << c.copies;
    if (!c.refused) {
      EXPECT_EQ(UINT(s_->devMode->pub.dmCopies), c.copies);
    }
  }
}

// Follows the three radios 221, 223 and 224 through a cancelled dialog, an accepted one and the
// return to normal printing. jobType, the 0x4 bit of printTimePrompt and the enabled state of the
// copies field have to move together.
TEST_F(JobOptionsPageTest, StoredJobRadios) {
  Sheet();
  s_->devModePrivate->printTimePrompt = 0x2; // ask for the job name and number
  s_->devMode->pub.dmCopies = 5;
  HWND page = Open();
  ASSERT_TRUE(Checked(page, 221));
  EXPECT_FALSE(Enabled(page, 236));

  // More than one copy: the message, then the job dialog; cancelled, the page goes back to normal printing.
  platui::OnMessageBox(IDOK, [this](const platui::MessageBoxCall &call) { EXPECT_EQ(call.text, String(8911)); });
  // Second of two queued steps, in the order they open: the message about copies, then the job
  // dialog.
  platui::OnDialog([](HWND dialog) { platui::Press(dialog, IDCANCEL); });
  ASSERT_TRUE(platui::ClickId(page, 223));
  // The copies drop from 5 to 1 and stay there, although the dialog was cancelled.
  EXPECT_EQ(platui::Text(GetDlgItem(page, 227)), u"1");
  EXPECT_TRUE(Checked(page, 221));
  EXPECT_FALSE(Checked(page, 223));
  EXPECT_TRUE(Enabled(page, 227));
  EXPECT_TRUE(Enabled(page, 229));
  EXPECT_EQ(s_->devModePrivate->jobType, 0);

  // Accepted: a stored job of the second kind.
  platui::OnDialog([](HWND dialog) {
    // The prompt bit set at the start makes the dialog ask for these two entries, so both are
    // filled before OK.
    SetDlgItemTextW(dialog, 1112, TEXT("Report"));
    SetDlgItemTextW(dialog, 1121, TEXT("1234"));
    platui::Press(dialog, IDOK);
  });
  // No message box is queued this time, because the cancelled attempt left the copies at 1.
  ASSERT_TRUE(platui::ClickId(page, 224));
  EXPECT_EQ(s_->devModePrivate->jobType, 2);
  // Masked because the word also carries the 0x2 prompt bit set at the start.
  EXPECT_EQ(s_->devModePrivate->printTimePrompt & 0x4, 0x4u);
  EXPECT_TRUE(Enabled(page, 236));
  EXPECT_FALSE(Enabled(page, 227));
  ASSERT_TRUE(platui::ClickId(page, 221));
  EXPECT_EQ(s_->devModePrivate->jobType, 0);
  EXPECT_EQ(s_->devModePrivate->printTimePrompt & 0x4, 0u);
  EXPECT_TRUE(Enabled(page, 227));
}

// A saved jobType of 2 has to fall back to 0 as the page opens when the stored job cannot be
// offered. The first half uses a model whose short menu hides radio 224, the second a printer with
// no installed options, where the three radios are disabled.
TEST_F(JobOptionsPageTest, StoredJobRulesOfShortMenuAndHardDisk) {
  Sheet(kModelC);
  ASSERT_TRUE(s_->model.flags & kFlagShortMenu);
  s_->devModePrivate->jobType = 2;
  s_->devModePrivate->printTimePrompt = 0x4;
  HWND page = Open();
  EXPECT_TRUE(Checked(page, 221));
  EXPECT_FALSE(Visible(page, 224));
  EXPECT_EQ(s_->devModePrivate->jobType, 0);
  // The first sheet is closed before Sheet replaces s_, so that just one page is open in the
  // second half.
  DestroyWindow(GetParent(page));

  Sheet(kModelA);
  s_->devModePrivate->installedOptions = 0;
  s_->devModePrivate->jobType = 2;
  page = Open();
  EXPECT_TRUE(Checked(page, 221));
  EXPECT_FALSE(Checked(page, 223));
  for (INT id : {221, 223, 224}) EXPECT_FALSE(Enabled(page, id)) << id;
  EXPECT_EQ(s_->devModePrivate->jobType, 0);
}

// Quality -4 is lowered while the page opens when the paper is long. How far depends on the model:
// kModelA goes to -3 with 212 disabled, kModelC to -2 with both 215 and 216 disabled.
TEST_F(JobOptionsPageTest, HighestQualityLoweredOnALongPaper) {
  struct Case {
    const WCHAR *model;
    std::initializer_list<INT> disabled;
    SHORT lowered;
  } cases[] = {{kModelA, {212}, -3}, {kModelC, {215, 216}, -2}};
  for (const Case &c : cases) {
    Sheet(c.model);
    s_->devMode->pub.dmPaperSize = 278;
    ASSERT_EQ(IsLongPaper(&s_->model, 278), 1);
    // Stored before Open, as the lowering is part of filling the page and not an answer to a
    // click.
    s_->devMode->pub.dmPrintQuality = -4;
    HWND page = Open();
    for (INT id : c.disabled) EXPECT_FALSE(Enabled(page, id)) << id;
    EXPECT_EQ(s_->devMode->pub.dmPrintQuality, c.lowered);
    EXPECT_FALSE(Enabled(page, 271));
    DestroyWindow(GetParent(page));
  }
  // On an ordinary paper the trapping combo follows the highest quality.
  Sheet(kModelA);
  // The expectations below hold for a model with this entry, so a change in the model data stops
  // the test here.
  ASSERT_EQ(s_->model.qualityTypes[3], -1);
  s_->devMode->pub.dmPaperSize = 9;
  HWND page = Open();
  EXPECT_TRUE(Visible(page, 212));
  EXPECT_FALSE(Visible(page, 215));
  ASSERT_TRUE(platui::ClickId(page, 212));
  EXPECT_EQ(s_->devModePrivate->printQualityShown, -4);
  EXPECT_EQ(s_->devMode->pub.dmBitsPerPel, 5u);
  // The click asks for -4, but the stored quality may resolve to another value. The combo has to
  // follow the stored value, so the two are compared instead of assuming an enabled combo.
  EXPECT_EQ(Enabled(page, 271), s_->devMode->pub.dmPrintQuality == -4);
  ASSERT_TRUE(platui::ClickId(page, 214));
  EXPECT_EQ(s_->devMode->pub.dmBitsPerPel, 1u);
  EXPECT_FALSE(Enabled(page, 271));
}

// Stepping up from 999 gives 1, stepping down from 1 gives 999, and a further step down gives 998.
// The spin thus stays within the range accepted when the page is left.
TEST_F(JobOptionsPageTest, CopiesSpinWrapsAround) {
  Sheet();
  s_->devMode->pub.dmCopies = 999;
  HWND page = Open();
  ASSERT_TRUE(platui::Spin(GetDlgItem(page, 228), true));
  EXPECT_EQ(GetDlgItemInt(page, 227, nullptr, FALSE), 1u);
  ASSERT_TRUE(platui::Spin(GetDlgItem(page, 228), false));
  EXPECT_EQ(GetDlgItemInt(page, 227, nullptr, FALSE), 999u);
  ASSERT_TRUE(platui::Spin(GetDlgItem(page, 228), false));
  EXPECT_EQ(GetDlgItemInt(page, 227, nullptr, FALSE), 998u);
}

// The click changes the radios before the conflict is known, so a cancelled dialog must restore
// the stored orientation and both radios.
TEST_F(JobOptionsPageTest, OrientationRefusedInTheConflictDialogIsPutBack) {
  Sheet();
  s_->model.flags |= kFlagA3Printer;
  s_->devMode->pub.dmOrientation = DMORIENT_PORTRAIT;
  s_->devModePrivate->installedOptions = 0x8;
  // The masks are changed in the cache entry found by model name, not in s_->model, and before the
  // page opens.
  ModelCacheEntry *entry = FindModelEntry(s_->devModePrivate->modelName);
  ASSERT_NE(entry, nullptr);
  for (DWORD &m : entry->paperTrayMasks) m = ~DWORD(0x1000); // no paper may go to bin 1
  HWND page = Open();
  // Set after Open so that the conflict arises from the click on the orientation and not while the
  // page is being filled.
  s_->devModePrivate->outputBin = 1;
  bool asked = false;
  platui::OnDialog([&asked](HWND conflict) {
    asked = true;
    platui::Press(conflict, IDCANCEL);
  });
  ASSERT_TRUE(platui::ClickId(page, 232));
  EXPECT_TRUE(asked);
  EXPECT_EQ(s_->devMode->pub.dmOrientation, DMORIENT_PORTRAIT);
  EXPECT_TRUE(Checked(page, 231));
  EXPECT_FALSE(Checked(page, 232));

  // With the fixes accepted the new orientation stays.
  platui::OnDialog([](HWND conflict) { platui::Press(conflict, IDOK); });
  // Cancelling restored portrait and left bin 1 selected, so the same click meets the same
  // conflict again and a dialog answer is queued for it.
  ASSERT_TRUE(platui::ClickId(page, 232));
  EXPECT_EQ(s_->devMode->pub.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_TRUE(Checked(page, 232));
}

TEST_F(JobOptionsPageTest, SuperColourConflictCancelledKeepsTheValue) {
  Sheet();
  // With these three values, ticking the check box raises the conflict dialog, and asked confirms
  // that it opened. Otherwise an ignored click would also leave the value at 0.
  s_->devModePrivate->colourDensity = 1;
  s_->devModePrivate->superColourSetting = 0;
  s_->devModePrivate->colourPrintingOn = 1;
  s_->printer = AddPrinter(kModelA); // its capability file offers super colour
  HWND page = Open();
  HWND check = GetDlgItem(page, 270);
  ASSERT_TRUE(IsWindowVisible(check));
  bool asked = false;
  platui::OnDialog([&asked](HWND dialog) {
    asked = true;
    platui::Press(dialog, IDCANCEL);
  });
  ASSERT_TRUE(platui::Click(check));
  EXPECT_TRUE(asked);
  EXPECT_EQ(s_->devModePrivate->superColourSetting, 0);
  EXPECT_FALSE(Checked(page, 270));
}

// driverSettingChoice is the change mark: OK in a sub-dialog sets it to 1 and Cancel leaves it at
// 0. It is reset for each case because the page stays open.
TEST_F(JobOptionsPageTest, SubDialogButtonsMarkChangesOnlyOnOk) {
  struct Case {
    INT button;
    INT answer;
  } cases[] = {{262, IDOK}, {262, IDCANCEL}, {260, IDOK}, {260, IDCANCEL}, {261, IDOK}, {261, IDCANCEL}};
  Sheet();
  HWND page = Open();
  for (const Case &c : cases) {
    s_->devModePrivate->driverSettingChoice = 0;
    const INT answer = c.answer;
    platui::OnDialog([answer](HWND dialog) { platui::Press(dialog, answer); });
    ASSERT_TRUE(platui::ClickId(page, c.button)) << c.button;
    EXPECT_EQ(s_->devModePrivate->driverSettingChoice, c.answer == IDOK ? 1 : 0) << c.button << " " << c.answer;
    // A queued answer that is still pending would mean that the button opened no dialog, which the
    // Cancel cases could not show otherwise.
    EXPECT_EQ(platui::PendingSteps(), 0u);
  }
}

// The item index is the stored value, so trapping 2 selects the third item. The items are strings
// 6553, 6554 and 6555 in that order.
TEST_F(JobOptionsPageTest, TrappingItemsFromTheStringModule) {
  Sheet();
  s_->devModePrivate->trapping = 2;
  HWND page = Open();
  HWND combo = GetDlgItem(page, 271);
  ASSERT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
  for (int i = 0; i < 3; ++i) {
    WCHAR text[128] = {};
    // CB_GETLBTEXT takes no buffer size, so the buffer has to be longer than the longest item.
    SendMessageW(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(std::u16string(text), String(6553 + i));
  }
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
}

// A printer whose capability file gives the model the keys of a test.
class JobOptionsLibrariesTest : public JobOptionsPageTest {
protected:
  // keys: {key, value} pairs of the model's section.
  void UseCapFile(std::initializer_list<std::pair<const WCHAR *, const WCHAR *>> keys) {
    const std::basic_string<WCHAR> path = std::basic_string<WCHAR>(qxtest::kDriverFolder) + TEXT("QXTEST.CAP");
    // The file is read in two steps: the Capability section maps the model name to a section, and
    // that section holds the keys. Keys from the test therefore go to QXC3500.
    WritePrivateProfileStringW(TEXT("Capability"), kModelA, TEXT("QXC3500"), path.c_str());
    WritePrivateProfileStringW(TEXT("QXC3500"), TEXT("JobInfoDll"), TEXT("yrjobinf.dll"), path.c_str());
    for (const auto &[key, value] : keys) WritePrivateProfileStringW(TEXT("QXC3500"), key, value, path.c_str());
    // Builds a new record, so a test calls UseCapFile first and changes s_ afterwards.
    Sheet();
    s_->printer = AddPrinter(kModelA, "QXTEST.CAP");
    CopyText(s_->PrinterName, 260, TEXT("UI Printer"));
  }
  // Reads back the text under which a test library recorded its latest call. Without the key or
  // the value the zeroed buffer gives an empty string, which tests use as proof that no call was
  // made.
  std::string LastCall(const char *library) {
    HKEY key = nullptr;
    char value[512] = {};
    // One byte is held back because registry text need not end in a zero; the last byte of the
    // buffer remains the terminator.
    DWORD size = sizeof value - 1;
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string("SOFTWARE\\Varnoth\\") + library).c_str(), 0, KEY_READ, &key);
    if (key) RegQueryValueExA(key, "LastCall", nullptr, nullptr, reinterpret_cast<BYTE *>(value), &size);
    if (key) RegCloseKey(key);
    return value;
  }
  // Prepares a value that steers a test library, such as its answer in Result. RegCreateKeyExA
  // opens an existing key or makes a new one, so it works before and after the first call.
  void SetDword(const char *library, const char *name, DWORD value) {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string("SOFTWARE\\Varnoth\\") + library).c_str(), 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
    RegCloseKey(key);
  }
};

TEST_F(JobOptionsLibrariesTest, JobInfoWatermarkButtonHelpAndSettings) {
  UseCapFile({{TEXT("JobInfoWMK"), TEXT("QXJIWMK.DLL")}});
  HWND page = Open();
  EXPECT_FALSE(Visible(page, 266)); // the library is not installed yet
  DestroyWindow(GetParent(page));
  InstallFile(QX_QXJIWMK_FILE, "QXJIWMK.DLL");
  // The page looks for the library while opening, so the button appears only after the page is
  // opened again.
  page = Open();
  ASSERT_TRUE(Visible(page, 266));
  ASSERT_TRUE(platui::ClickId(page, 266));
  EXPECT_EQ(LastCall("qxjiwmk"), "SettingW window UI Printer");

  // F1 and a right click open the help file beside the library's own module.
  for (int rightClick = 0; rightClick < 2; ++rightClick) {
    const size_t calls = platui::ShellCalls().size();
    HWND button = GetDlgItem(page, 266);
    ASSERT_TRUE(rightClick ? platui::ContextMenu(button) : platui::Help(button));
    ASSERT_EQ(platui::ShellCalls().size(), calls + 1);
    const platui::ShellCall &call = platui::ShellCalls().back();
    EXPECT_EQ(call.api, "WinHelpW");
    EXPECT_EQ(call.command, UINT(HELP_CONTENTS));
    EXPECT_EQ(call.window, button);
    WCHAR own[520] = {};
    GetModuleFileNameW(g_instance, own, 520);
    std::u16string folder(own);
    // Keeps the folder with its final backslash: "C:\A\B.DLL" becomes "C:\A\", to which the help
    // file name is added.
    folder = folder.substr(0, folder.rfind(u'\\') + 1);
    EXPECT_EQ(call.file, folder + u"QXJOBWMK.HLP");
  }
}

TEST_F(JobOptionsLibrariesTest, ReadOnlySheetLeavesOnlyTheWatermarkProtectionButton) {
  UseCapFile({{TEXT("JobInfoWMK"), TEXT("QXJIWMK.DLL")}});
  InstallFile(QX_QXJIWMK_FILE, "QXJIWMK.DLL");
  // Has to follow UseCapFile, which replaces the record.
  s_->editable = 0;
  HWND page = Open();
  for (INT id : {212, 213, 221, 227, 229, 231, 233, 252, 254, 260, 261, 262, 20})
    EXPECT_FALSE(Enabled(page, id)) << id;
  EXPECT_TRUE(Enabled(page, 266));
  EXPECT_TRUE(platui::ClickId(page, 266));
  EXPECT_EQ(LastCall("qxjiwmk"), "SettingW window UI Printer");
}

// The fourth part of the recorded call is the account text the library saw: "guest" after an empty
// block was filled, "kept" when text was already there.
TEST_F(JobOptionsLibrariesTest, UserAuthenticationFillsAnEmptyBlockFirst) {
  UseCapFile({{TEXT("UA_DLL"), TEXT("QXUASET.DLL")}});
  InstallFile(QX_QXUASETUP_FILE, "QXUASET.DLL");
  HWND page = Open();
  DevModePrivate *p = s_->devModePrivate;
  std::memset(&p->userAuthBlock, 0, 328);
  s_->devModePrivate->driverSettingChoice = 0;
  // Sent straight to the page, so the result does not depend on whether button 268 can be clicked.
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(268, BN_CLICKED), 0);
  const std::string cap = "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXTEST.CAP";
  // The empty block was filled before the dialog saw it; answer 0 changes nothing.
  EXPECT_EQ(LastCall("qxuasetup"), "dialog|" + cap + "|UI Printer|guest");
  EXPECT_EQ(p->driverSettingChoice, 0);

  // A filled block goes to the dialog as it is; a nonzero answer marks the change.
  SetDword("qxuasetup", "Result", 1);
  // The five bytes are the four letters and the terminating zero.
  std::memcpy(p->accountText, "kept", 5);
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(268, BN_CLICKED), 0);
  EXPECT_EQ(LastCall("qxuasetup"), "dialog|" + cap + "|UI Printer|kept");
  // The text written by the library has to reach the record, not just a temporary copy.
  EXPECT_EQ(std::string(p->accountText), "edited");
  EXPECT_EQ(p->driverSettingChoice, 1);
}

// The capability file names a library that is not installed. The command then ends without a call,
// a dialog or a change mark.
TEST_F(JobOptionsLibrariesTest, UserAuthenticationWithoutTheLibraryShowsNothing) {
  UseCapFile({{TEXT("UA_DLL"), TEXT("QXNONE.DLL")}});
  HWND page = Open();
  s_->devModePrivate->driverSettingChoice = 0;
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(268, BN_CLICKED), 0);
  EXPECT_EQ(LastCall("qxuasetup"), "");
  EXPECT_EQ(s_->devModePrivate->driverSettingChoice, 0);
}

TEST_F(JobOptionsLibrariesTest, ValueCodeNeedsAdministerRightsOnTheSheetsOwnPrinter) {
  UseCapFile({});
  s_->model.flags |= kFlagValCode;
  s_->devModePrivate->valueCodeAccess = 1;
  HWND page = Open();
  EXPECT_TRUE(Enabled(page, 265));
  DestroyWindow(GetParent(page));
  PlatIdentity id;
  PlatGetIdentity(&id);
  // The identity is read, changed in this one member and written back, so its other members stay
  // as they were.
  id.isAdministrator = FALSE;
  PlatSetIdentity(&id);
  // The right is checked while the page opens. Without it the button stays visible but is
  // disabled.
  page = Open();
  EXPECT_TRUE(Visible(page, 265));
  EXPECT_FALSE(Enabled(page, 265));
}

TEST_F(JobOptionsPageTest, TrappingItemsInTheUsersLanguageOfAnIdOffsetModule) {
  InstallFile(QX_QXPTSLG_FILE, "QXPTSLG.DLL");
  PlatSetUserLocale(1031);
  HMODULE offsets = LoadLangModule(TEXT("QXPTSLG.DLL"));
  ASSERT_NE(offsets, nullptr);
  Sheet();
  // Replaces the English module before Open, as the combo is filled while the page opens.
  s_->stringModule = offsets;
  HWND page = Open();
  HWND combo = GetDlgItem(page, 271);
  std::u16string items;
  for (int i = 0; i < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i) {
    WCHAR text[64] = {};
    SendMessageW(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
    items += std::u16string(text) + u"|";
  }
  // Joined with separators, so one comparison checks the texts, their order and their number.
  EXPECT_EQ(items, u"Aus|Schmal|Breit|");
  // The page goes before its string module is freed, because the record still refers to that
  // module.
  DestroyWindow(GetParent(page));
  FreeLangModule(offsets);
}

// The caption comes from a module and may hold further percent signs. Handing it whole to a printf
// function would make %s read an argument that was not passed, so %s and the last percent sign
// must come through unchanged.
TEST_F(JobOptionsPageTest, MediumQualityCaptionFillsOnlyItsNumber) {
  Sheet(kModelC);
  s_->stringModule = testModule_; // format "Fine %d dpi, %s at 100%"
  HWND page = Open();
  // Passed by address, so the call may replace it. The value -3 asks for the medium quality.
  int row = -3;
  const int dpi = ResolveResolution(&s_->model, &row);
  ASSERT_GT(dpi, 0);
  EXPECT_EQ(platui::Text(GetDlgItem(page, 216)), u"Fine " + qxtest::W(std::to_string(dpi)) + u" dpi, %s at 100%");
}

// The page procedure has to be found under its plain name. A C++ decorated export would make
// GetProcAddress return null.
TEST_F(JobOptionsPageTest, ExportedByName) {
  InstallFile(QX_QXPT_UI_FILE, "QXPT_UI.DLL");
  HMODULE library = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT_UI.DLL"));
  ASSERT_NE(library, nullptr);
  EXPECT_NE(GetProcAddress(library, "JobOptionDlgProc"), nullptr);
  FreeLibrary(library);
}

} // namespace
