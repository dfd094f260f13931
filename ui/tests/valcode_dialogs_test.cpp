// The value-code dialogs opened from the English dialog module (and the
// scroll-bar variant of 3200 from the test module), driven as a user would;
// the custom texts are checked as the bytes of their files.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include "lang_modules.h"
#include "platform_control.h"
#include "platform_ui.h"
#include "sheet_pages.h"
#include "ui_fixture.h"
#include "valcode_dialogs.h"

namespace {

using namespace qxpt;
using qxtest::Narrow;

bool Enabled(HWND dialog, INT id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
bool Checked(HWND dialog, INT id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Run opens a dialog on the sheet s_, with a step that acts as the user. The tests then look at
// the private DEVMODE, at the bytes of the custom text files and at changes_, which tells whether
// the owner was notified of a change.
class ValCodeDialogsTest : public qxtest::UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    LoadEnglishModules();
    ASSERT_TRUE(RegisterControlClasses(GetModuleHandleW(nullptr), nullptr));
    // The owner of each dialog opened by Run. It is what makes changes_ count.
    owner_ = OpenChangeCounter();
    s_ = MakeSheet();
    s_->stringModule = englishStrings_;
    s_->dialogModule = englishDialogs_;
  }
  // The step is registered before the modal call. Without a module the template comes from the
  // English dialogs. The slider test passes the test module to get the same template with a scroll
  // bar.
  INT_PTR Run(INT templateId, DLGPROC proc, std::function<void(HWND)> step, HMODULE module = nullptr) {
    platui::OnDialog(step);
    return LangDialogBox(GetModuleHandleW(nullptr), module ? module : englishDialogs_, UINT(templateId), owner_, proc,
                         reinterpret_cast<LPARAM>(s_));
  }
  // Returns the raw bytes, so that a test sees the code page in which a text was written.
  std::string CustomFile(int n) { return root().readFile("Windows/System32/QEVCODE" + std::to_string(n) + ".DAT"); }
  void WriteCustomFile(int n, const std::string &bytes) {
    root().writeFile("Windows/System32/QEVCODE" + std::to_string(n) + ".DAT", bytes);
  }
  SheetState *s_ = nullptr;
  HWND owner_ = nullptr;
};

TEST_F(ValCodeDialogsTest, AccessOptionStartsOffAndNeedsACode) {
  DevModePrivate *p = s_->devModePrivate;
  // Switched on beforehand to show that the dialog does not take the option over. It opens
  // unchecked, and even Cancel leaves the setting at 0.
  p->valueCodeDelete = 1;
  EXPECT_EQ(Run(kValCodeTemplate, ValCodeDlgProc,
                [&](HWND d) {
                  EXPECT_FALSE(Checked(d, 3211));
                  EXPECT_FALSE(Enabled(d, 3213));
                  platui::Press(d, IDCANCEL);
                }),
            IDCANCEL);
  EXPECT_EQ(p->valueCodeDelete, 0);

  EXPECT_EQ(Run(kValCodeTemplate, ValCodeDlgProc,
                [&](HWND d) {
                  platui::ClickId(d, 3211);
                  EXPECT_TRUE(Enabled(d, 3213));
                  std::string text;
                  // The first OK comes without a code and is refused with a message, so its answer
                  // is queued before the press. The dialog stays open, and the same step types a
                  // code and presses OK again.
                  platui::OnMessageBox(IDOK, [&](const platui::MessageBoxCall &c) {
                    text = Narrow(reinterpret_cast<const WCHAR *>(c.text.c_str()));
                  });
                  platui::Press(d, IDOK);
                  EXPECT_EQ(text, "Please enter the access code.");
                  EXPECT_TRUE(IsWindow(d));
                  platui::Type(GetDlgItem(d, 3213), u"1234");
                  platui::Press(d, IDOK);
                }),
            IDOK);
  EXPECT_EQ(p->valueCodeDelete, 1);
  EXPECT_NE(p->printTimeAccessCode[0], 0);
}

TEST_F(ValCodeDialogsTest, CustomTextsReachTheirFilesInTheAnsiCodePage) {
  struct Case {
    UINT codePage;
    std::u16string typed;
    std::string bytes;
  } cases[] = {{1252, u"Caf\u00e9", "Caf\xe9"}, {932, u"\u30c6\u30b9\u30c8", "\x83\x65\x83\x58\x83\x67"}};
  // In 1252 the accented letter is the single byte E9. In 932 each of the three characters takes
  // two bytes, six in all.
  for (const Case &c : cases) {
    PlatSetAnsiCodePage(c.codePage);
    WriteCustomFile(1, "old");
    // Leaves the text's check box off, so that the write on OK is shown not to depend on it.
    s_->devModePrivate->valueCodeCustom[0] = 0;
    // Cancel leaves the file as it was.
    Run(kValCodeTemplate, ValCodeDlgProc, [&](HWND d) {
      EXPECT_EQ(Narrow(platui::Text(GetDlgItem(d, 3222)).c_str()), "old");
      SetDlgItemTextW(d, 3222, c.typed.c_str());
      platui::Press(d, IDCANCEL);
    });
    EXPECT_EQ(CustomFile(1), "old");
    // IDOK writes the text although its check is off.
    Run(kValCodeTemplate, ValCodeDlgProc, [&](HWND d) {
      EXPECT_FALSE(Checked(d, 3221));
      SetDlgItemTextW(d, 3222, c.typed.c_str());
      platui::Press(d, IDOK);
    });
    EXPECT_EQ(CustomFile(1), c.bytes) << c.codePage;
    // Shown again in the code page it was written in.
    Run(kValCodeTemplate, ValCodeDlgProc, [&](HWND d) {
      EXPECT_EQ(platui::Text(GetDlgItem(d, 3222)), c.typed);
      platui::Press(d, IDCANCEL);
    });
  }
  // Puts the code page back, so that the 932 of the last case does not reach other tests.
  PlatSetAnsiCodePage(1252);
}

TEST_F(ValCodeDialogsTest, UnwritableTextIsNamedInOneWarning) {
  for (int n = 1; n <= 3; ++n) WriteCustomFile(n, "text " + std::to_string(n));
  // Just the second file is read-only. The first and the third have to be saved all the same.
  ASSERT_TRUE(SetFileAttributesW(TEXT("C:\\Windows\\System32\\QEVCODE2.DAT"), FILE_ATTRIBUTE_READONLY));
  // Unchanged texts are not rewritten: no warning.
  EXPECT_EQ(Run(kValCodeTemplate, ValCodeDlgProc, [&](HWND d) { platui::Press(d, IDOK); }), IDOK);
  // All three texts went through OK unchanged, and the read-only file caused no message. It
  // follows that no write was tried.
  EXPECT_TRUE(platui::MessageBoxes().empty());

  std::string warning;
  UINT type = 0;
  EXPECT_EQ(Run(kValCodeTemplate, ValCodeDlgProc,
                [&](HWND d) {
                  for (INT edit : {3222, 3224, 3226}) SetDlgItemTextW(d, edit, TEXT("new"));
                  platui::OnMessageBox(IDOK, [&](const platui::MessageBoxCall &c) {
                    warning = Narrow(reinterpret_cast<const WCHAR *>(c.text.c_str()));
                    type = c.type;
                  });
                  platui::Press(d, IDOK);
                }),
            IDOK);
  // One message for the whole commit, listing the numbers of the failed files, here just 2.
  EXPECT_EQ(warning, "The value-code custom texts 2 could not be saved.");
  EXPECT_EQ(type, UINT(MB_ICONWARNING));
  EXPECT_EQ(CustomFile(1), "new");
  EXPECT_EQ(CustomFile(2), "text 2");
  EXPECT_EQ(CustomFile(3), "new");
}

TEST_F(ValCodeDialogsTest, BrowseThenCancelPutsThePathBack) {
  WritePrivateProfileStringW(TEXT("VALCODE"), TEXT("PATH"), TEXT("C:\\Codes\\old.csv"), g_iniPath);
  Run(kValCodeTemplate, ValCodeDlgProc, [&](HWND d) {
    platui::OnOpenFileName([&](OPENFILENAMEW *ofn) {
      EXPECT_EQ(Narrow(ofn->lpstrFile), "C:\\Codes\\old.csv");
      EXPECT_EQ(Narrow(ofn->lpstrInitialDir), "C:\\Codes\\");
      EXPECT_NE(ofn->Flags & OFN_NONETWORKBUTTON, 0u);
      return platui::AnswerFileName(ofn, u"C:\\Codes\\new.csv");
    });
    platui::ClickId(d, 3240);
    // The chosen path is in the INI file as soon as the file dialog closes. Cancel therefore has
    // to write the old path back, and could not simply drop the new one.
    EXPECT_EQ(IniValue(TEXT("VALCODE"), TEXT("PATH")), "C:\\Codes\\new.csv");
    EXPECT_EQ(Narrow(platui::Text(GetDlgItem(d, 3241)).c_str()), "C:\\Codes\\new.csv");
    platui::Press(d, IDCANCEL);
  });
  EXPECT_EQ(IniValue(TEXT("VALCODE"), TEXT("PATH")), "C:\\Codes\\old.csv");
}

// The setting counts from 1 and the slider from 0: density 5 shows at position 4, and position 7
// is stored as 8. Both kinds of slider have to agree on this.
TEST_F(ValCodeDialogsTest, DensitySliderAsTrackbarAndScrollBar) {
  for (bool scrollBar : {false, true}) {
    s_->devModePrivate->valueCodeDensity = 5;
    changes_ = 0;
    Run(
        kValCodeTemplate, ValCodeDlgProc,
        [&](HWND d) {
          HWND slider = GetDlgItem(d, 3231);
          if (scrollBar) {
            EXPECT_EQ(GetScrollPos(slider, SB_CTL), 4);
            // SB_THUMBTRACK carries its position in the message, but SB_ENDSCROLL does not. A
            // scroll bar control does not move its own thumb, so the position is set by hand
            // before the closing message.
            SendMessageW(d, WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 7), reinterpret_cast<LPARAM>(slider));
            SetScrollPos(slider, SB_CTL, 7, TRUE);
            SendMessageW(d, WM_HSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(slider));
          } else {
            EXPECT_EQ(SendMessageW(slider, TBM_GETPOS, 0, 0), 4);
            platui::MoveTrackbar(slider, 7);
          }
          platui::Press(d, IDOK);
        },
        scrollBar ? testModule_ : nullptr);
    EXPECT_EQ(s_->devModePrivate->valueCodeDensity, 8) << scrollBar;
    EXPECT_GT(changes_, 0) << scrollBar;
  }
}

TEST_F(ValCodeDialogsTest, AccessLevelsAndTheSimpleDialog) {
  DevModePrivate *p = s_->devModePrivate;
  p->valueCodeDelete = 1;
  // Level 2 checks the button 3418, two after 3416 for level 0. The code field 3414 is disabled at
  // this level, and OK leaves the access code empty.
  p->valueCodeOffLevel = 2;
  EXPECT_EQ(Run(kValCodeAccessTemplate, ValCodeAccessDlgProc,
                [&](HWND d) {
                  EXPECT_TRUE(Checked(d, 3418));
                  EXPECT_FALSE(Enabled(d, 3414));
                  EXPECT_TRUE(Enabled(d, 3416));
                  platui::Press(d, IDOK);
                }),
            IDOK);
  EXPECT_EQ(p->printTimeAccessCode[0], 0);

  // Level 0 needs the code and keeps what was typed, at most 10 characters.
  EXPECT_EQ(Run(kValCodeAccessTemplate, ValCodeAccessDlgProc,
                [&](HWND d) {
                  platui::ClickId(d, 3416);
                  EXPECT_TRUE(Enabled(d, 3414));
                  // Twelve characters are typed, and the field keeps the first ten.
                  platui::Type(GetDlgItem(d, 3414), u"123456789012");
                  platui::Press(d, IDOK);
                }),
            IDOK);
  EXPECT_EQ(p->valueCodeOffLevel, 0);
  EXPECT_EQ(Narrow(p->valueCodeAccessText), "1234567890");
  EXPECT_NE(p->printTimeAccessCode[0], 0);

  // The simple dialog: its check tells the sheet nothing; Cancel puts it back.
  changes_ = 0;
  p->valueCodeLiteDialog = 0;
  EXPECT_EQ(Run(kValCodeLiteTemplate, ValCodeLiteDlgProc,
                [&](HWND d) {
                  platui::ClickId(d, 3321);
                  // The check reaches the setting at once, before OK, so Cancel has to restore the
                  // earlier value.
                  EXPECT_EQ(p->valueCodeLiteDialog, 1);
                  platui::Press(d, IDCANCEL);
                }),
            IDCANCEL);
  EXPECT_EQ(changes_, 0);
  EXPECT_EQ(p->valueCodeLiteDialog, 0);

  // The device dialog.
  p->valueCodeAccess = 0;
  EXPECT_EQ(Run(kDeviceValCodeTemplate, DeviceValCodeDlgProc,
                [&](HWND d) {
                  platui::ClickId(d, 3512);
                  platui::Press(d, IDCANCEL);
                }),
            IDCANCEL);
  EXPECT_EQ(p->valueCodeAccess, 0);
  // Unlike the simple dialog, the device dialog notifies the owner of the click, even though
  // Cancel then puts the value back.
  EXPECT_GT(changes_, 0);
}

} // namespace
