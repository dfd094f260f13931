// The print-time job and value-code dialogs driven through the headless user
// interface: what the user types and presses, the messages that refuse bad
// input, and what travels back into the device context's settings.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "platform_ui.h"
#include "print_time.h"
#include "sheet_pages.h"
#include "sheet_fixture.h"

namespace {

using namespace qxpt;
using qxtest::Narrow;

std::string TextOf(HWND window) { return Narrow(reinterpret_cast<const WCHAR *>(platui::Text(window).c_str())); }
std::string Item(HWND dialog, int id) { return TextOf(platui::Item(dialog, id)); }
// Takes exactly 20 characters, so the comparison does not depend on a terminator in the field.
std::string Code(const DevModePrivate &p) { return std::string(p.printTimeAccessCode, 20); }

class PrintTimeDialogTest : public qxtest::SheetFixture {
protected:
  void SetUp() override {
    SheetFixture::SetUp();
    // The dialogs write into this copy, so what they change stays apart from the settings that the
    // sheet fixture holds.
    job_ = dm();
  }
  // A message box that the dialog raises, answered OK; its text and caption kept.
  void ExpectMessage(std::string *text, std::string *caption, UINT *type) {
    // Answers are used up in the order in which they were registered, so two calls before a dialog
    // serve its first and second message. The lambda keeps only the pointers, and the strings
    // behind them must outlive the dialog.
    platui::OnMessageBox(IDOK, [=](const platui::MessageBoxCall &call) {
      *text = Narrow(reinterpret_cast<const WCHAR *>(call.text.c_str()));
      *caption = Narrow(reinterpret_cast<const WCHAR *>(call.caption.c_str()));
      *type = call.type;
    });
  }
  DriverDevMode job_;  // the device context's settings
};

TEST_F(PrintTimeDialogTest, EmptyNameAndShortNumberAreRefusedThenLeadingZerosAreKeptAsTheValue) {
  // Asked at print time, no number yet: the name may have been left empty.
  job_.priv.printTimePrompt = 0x1 | 0x2;
  std::memset(job_.priv.jobNameEnteredPrint, 0, sizeof job_.priv.jobNameEnteredPrint);
  job_.priv.jobNumberEnteredPrint = 7;
  std::string title, shownNumber, nameLabel, noName, noNameCaption, shortNumber;
  UINT noNameType = 0, shortType = 0;
  bool askShown = true, stayedAfterName = false, stayedAfterNumber = false;
  // The script is only stored here; it runs when ShowPrintTimeJobDialog opens the dialog further
  // down. That is why the messages can still be registered after it.
  platui::OnDialog([&](HWND d) {
    title = TextOf(d);
    nameLabel = Item(d, 1111);
    shownNumber = Item(d, 1121);
    askShown = IsDlgButtonChecked(d, 1113) == BST_CHECKED;
    platui::Press(d, IDOK);  // empty name: 7600
    // A refused OK must leave the dialog open and put the focus on the field at fault.
    stayedAfterName = IsWindow(d) && GetFocus() == platui::Item(d, 1112);
    platui::Type(platui::Item(d, 1112), u"Week \"12\"");  // the quotes are refused
    platui::Type(platui::Item(d, 1121), u"004");
    platui::Press(d, IDOK);  // three digits: 7601
    stayedAfterNumber = IsWindow(d) && GetFocus() == platui::Item(d, 1121);
    // Typing adds to what is there: "004" and the 2 make "0042", the x is refused, and the number
    // stored is 42.
    platui::Type(platui::Item(d, 1121), u"2x");
    platui::Press(d, IDOK);
  });
  ExpectMessage(&noName, &noNameCaption, &noNameType);
  std::string shortCaption;
  ExpectMessage(&shortNumber, &shortCaption, &shortType);
  ShowPrintTimeJobDialog(nullptr, &job_, 0);

  EXPECT_EQ(title, "Job Name and Number");
  EXPECT_EQ(nameLabel, "Job name:");
  // The stored 7 must not be offered, as this prompt counts as having no number yet.
  EXPECT_EQ(shownNumber, "");
  EXPECT_FALSE(askShown);  // the question is not asked again
  EXPECT_TRUE(stayedAfterName);
  EXPECT_EQ(noName, "Please enter a job name.");
  EXPECT_EQ(noNameCaption, "Printer Driver");
  EXPECT_EQ(noNameType & MB_ICONMASK, UINT(MB_ICONWARNING));
  EXPECT_TRUE(stayedAfterNumber);
  EXPECT_EQ(shortNumber, "Please enter a four-digit job number.");
  EXPECT_EQ(shortType & MB_ICONMASK, UINT(MB_ICONWARNING));
  EXPECT_EQ(Narrow(job_.priv.jobNameEnteredPrint), "Week 12");
  EXPECT_EQ(job_.priv.jobNumberEnteredPrint, 42);
  EXPECT_EQ(job_.priv.printTimePrompt, 0u);
  EXPECT_EQ(Narrow(job_.priv.jobNameSavedFirst), "");

  // Shown again zero-padded; a letter in the number is refused as it is typed.
  job_.priv.printTimePrompt = 0x4;
  std::string again, afterLetter;
  bool keepShown = false;
  platui::OnDialog([&](HWND d) {
    again = Item(d, 1121);
    keepShown = IsDlgButtonChecked(d, 2808) == BST_CHECKED;
    // The box starts checked because of bit 0x4, so the click clears it and the bit must be gone
    // after OK.
    platui::Click(platui::Item(d, 2808));
    platui::Press(d, IDOK);
  });
  ShowPrintTimeJobDialog(nullptr, &job_, 0);
  EXPECT_EQ(again, "0042");
  EXPECT_TRUE(keepShown);
  EXPECT_EQ(job_.priv.jobNumberEnteredPrint, 42);
  EXPECT_EQ(job_.priv.printTimePrompt, 0u);  // keep-job unchecked
  // The first run left this field empty although a name was typed. This run, which opened with
  // that name in place, fills it.
  EXPECT_EQ(Narrow(job_.priv.jobNameSavedFirst), "Week 12");
}

TEST_F(PrintTimeDialogTest, NameIsFilteredAndLimitedAsItIsTyped) {
  job_.priv.printTimePrompt = 0;
  job_.priv.jobNumberEnteredPrint = 1234;
  std::memset(job_.priv.jobNameEnteredPrint, 0, sizeof job_.priv.jobNameEnteredPrint);
  std::string number;
  platui::OnDialog([&](HWND d) {
    // The accented letter is dropped and the rest is cut at 16 characters: "AB " and the 13 from 0
    // to C.
    platui::Type(platui::Item(d, 1112), u"A\u00e9B 0123456789ABCDEFG");
    // With the prompt at 0 the field opens with the stored 1234, so the 9 would be its fifth
    // digit.
    platui::Type(platui::Item(d, 1121), u"9");  // a fifth digit is refused
    number = Item(d, 1121);
    platui::Press(d, IDOK);
  });
  ShowPrintTimeJobDialog(nullptr, &job_, 0);
  EXPECT_EQ(number, "1234");
  EXPECT_EQ(Narrow(job_.priv.jobNameEnteredPrint), "AB 0123456789ABC");
  EXPECT_EQ(job_.priv.jobNumberEnteredPrint, 1234);
  EXPECT_FALSE(platui::Beeps().empty());
}

TEST_F(PrintTimeDialogTest, RepeatedPromptStartsFromTheFirstNameAndCancelKeepsTheNumber) {
  CopyText(job_.priv.jobNameSavedFirst, 20, TEXT("First"));
  CopyText(job_.priv.jobNameEnteredPrint, 20, TEXT("Changed"));
  job_.priv.jobNumberEnteredPrint = 5;
  job_.priv.printTimePrompt = 0x1;
  std::string shown;
  platui::OnDialog([&](HWND d) {
    shown = Item(d, 1112);
    platui::Type(platui::Item(d, 1121), u"9999");
    platui::Press(d, IDCANCEL);
  });
  // The last argument marks a repeated prompt: the name saved first replaces "Changed" before the
  // dialog is shown and stays even after Cancel. The typed 9999 is dropped, but the prompt bits
  // are cleared all the same.
  ShowPrintTimeJobDialog(nullptr, &job_, 1);
  EXPECT_EQ(shown, "First");
  EXPECT_EQ(Narrow(job_.priv.jobNameEnteredPrint), "First");
  EXPECT_EQ(Narrow(job_.priv.jobNameSavedFirst), "First");
  EXPECT_EQ(job_.priv.jobNumberEnteredPrint, 5);
  EXPECT_EQ(job_.priv.printTimePrompt, 0u);
}

TEST_F(PrintTimeDialogTest, NotShownInTheSpoolerOrWithoutTheTemplate) {
  CopyText(job_.priv.jobNameEnteredPrint, 20, TEXT("Kept"));
  CopyText(job_.priv.jobNameSavedFirst, 20, TEXT("Other"));
  job_.priv.valueCodeOffLevel = 2;
  job_.priv.printTimePrompt = 1;
  // Session 0 is where Windows runs its services, the spooler among them, and has no user to ask.
  // The functions return before they touch any setting, so the prompt keeps its 1.
  PlatSetSessionId(0);
  ShowPrintTimeJobDialog(nullptr, &job_, 1);
  EXPECT_EQ(ShowPrintTimeValCodeDialog(nullptr, &job_), 0);
  EXPECT_EQ(job_.priv.printTimePrompt, 1u);
  // Back to a user's session, or the second half would stop at the session check and never get as
  // far as the missing template.
  PlatSetSessionId(1);
  // No dialog module: the string module has no templates.
  ASSERT_TRUE(DeleteFileW((std::basic_string<WCHAR>(qxtest::kDriverFolder) + TEXT("QXPTRENU.DLL")).c_str()));
  ShowPrintTimeJobDialog(nullptr, &job_, 1);
  EXPECT_EQ(ShowPrintTimeValCodeDialog(nullptr, &job_), 0);
  EXPECT_EQ(Narrow(job_.priv.jobNameEnteredPrint), "Kept");
  // Unlike in session 0, the prompt is cleared here although no dialog appeared. The name stays
  // "Kept", so the saved "Other" was not put in its place either.
  EXPECT_EQ(job_.priv.printTimePrompt, 0u);
  EXPECT_EQ(platui::MessageBoxes().size(), 0u);
}

TEST_F(PrintTimeDialogTest, ConfirmationAnswersWithItsCheckBox) {
  // Level 1 brings up the plain confirmation, while level 2 in the next test asks for an access
  // code.
  job_.priv.valueCodeOffLevel = 1;
  struct Case {
    bool check;
    INT button;
    INT result;
    // The check box counts only together with OK: checked and cancelled still gives 0. The
    // function's own result is the button pressed.
    SHORT confirmed;
  } cases[] = {{true, IDOK, IDOK, 1}, {false, IDOK, IDOK, 0}, {true, IDCANCEL, IDCANCEL, 0}};
  for (const Case &c : cases) {
    // Reset for each case, so that the 1 from the first cannot carry over into the next.
    job_.priv.printTimeConfirmed = 0;
    std::string title, button;
    platui::OnDialog([&](HWND d) {
      title = TextOf(d);
      button = Item(d, IDCANCEL);
      if (c.check) platui::Click(platui::Item(d, 3612));
      platui::Press(d, c.button);
    });
    EXPECT_EQ(ShowPrintTimeValCodeDialog(nullptr, &job_), c.result);
    EXPECT_EQ(job_.priv.printTimeConfirmed, c.confirmed);
    EXPECT_EQ(title, "Print Confirmation");
    EXPECT_EQ(button, "Cancel Printing");
  }
}

TEST_F(PrintTimeDialogTest, CodeEntryStoresThePrinterFormAndCancelLeavesTheCode) {
  job_.priv.valueCodeOffLevel = 2;
  job_.priv.printTimeConfirmed = 0;
  std::memcpy(job_.priv.printTimeAccessCode, "00000000000000000000", 20);
  std::string message, caption;
  UINT type = 0;
  bool stayed = false;
  platui::OnDialog([&](HWND d) {
    platui::Click(platui::Item(d, 3712));
    // OK is refused although the settings hold a code of twenty zeros, so the stored code does not
    // count as input. The box ticked just before does not help either.
    platui::Press(d, IDOK);  // no code: 4318
    stayed = IsWindow(d) && GetFocus() == platui::Item(d, 3714);
    platui::Type(platui::Item(d, 3714), u"123");
    platui::Press(d, IDOK);
  });
  ExpectMessage(&message, &caption, &type);
  EXPECT_EQ(ShowPrintTimeValCodeDialog(nullptr, &job_), IDOK);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(message, "Please enter the access code.");
  EXPECT_EQ(caption, "");
  EXPECT_EQ(type & MB_ICONMASK, UINT(MB_ICONASTERISK));
  // '1' 0x31 -> rotated 0x89 -> ^0xA5 0x2C; '2' -> 0x34; '3' -> 0x3C; filler 0xFF -> 0x5A.
  EXPECT_EQ(Code(job_.priv), "2C343C5A5A5A5A5A5A5A");
  EXPECT_EQ(job_.priv.printTimeConfirmed, 1);

  // Cancel: the code stays, the confirmation comes back as it was.
  job_.priv.printTimeConfirmed = 0;
  // The box is ticked and a code typed before Cancel, so both have something to lose and the
  // checks below show that neither got through.
  platui::OnDialog([&](HWND d) {
    platui::Click(platui::Item(d, 3712));
    platui::Type(platui::Item(d, 3714), u"999");
    platui::Press(d, IDCANCEL);
  });
  EXPECT_EQ(ShowPrintTimeValCodeDialog(nullptr, &job_), IDCANCEL);
  EXPECT_EQ(Code(job_.priv), "2C343C5A5A5A5A5A5A5A");
  EXPECT_EQ(job_.priv.printTimeConfirmed, 0);
}

TEST_F(PrintTimeDialogTest, AccessCodeEncodingOfTheLetterAndOfTenCharacters) {
  // 'Q' stands as 0x1F -> 0xF8 ^ 0xA5 = 0x5D; 'q' 0x71 -> 0x8B ^ 0xA5 = 0x2E;
  // '9' 0x39 -> 0xC9 ^ 0xA5 = 0x6C. The edit takes at most ten characters.
  struct Case {
    const char16_t *typed;
    const char *stored;
  } cases[] = {{u"Qq9", "5D2E6C5A5A5A5A5A5A5A"}, {u"Q9Q9Q9Q9Q9Q9", "5D6C5D6C5D6C5D6C5D6C"}};
  // The dialog is opened directly here, not through ShowPrintTimeValCodeDialog, so the test
  // registers the control classes itself before the template is used.
  RegisterControlClasses(g_instance, sheet()->dialogModule);
  for (const Case &c : cases) {
    // Twenty digits and a terminating zero. The second case fills all of them, since ten of its
    // twelve characters are kept and no filler is needed.
    char stored[21] = {};
    HWND d = platui::OpenDialog(sheet()->dialogModule, MAKEINTRESOURCEW(3700), PrintCodeDlgProc,
                                reinterpret_cast<LPARAM>(sheet()));
    ASSERT_NE(d, nullptr);
    platui::Type(platui::Item(d, 3714), c.typed);
    EXPECT_EQ(StoreAccessCode(d, sheet(), stored, 3714), 1);
    EXPECT_STREQ(stored, c.stored);
    // No button ends this dialog, so it is destroyed by hand before the next case opens its own.
    DestroyWindow(d);
  }
}

} // namespace
