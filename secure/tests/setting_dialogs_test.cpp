// The settings and password dialogs through the library's exports, with the
// resource library beside it, driven as a user would through the headless
// user interface.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commctrl.h"
#include "platform_ui.h"
#include "secdat_module.h"

namespace {

// Plays a user in the library's modal dialogs and compares the caller's data afterwards. A script
// given to platui::OnDialog runs while the dialog is open, inside the exported call, so scripts
// and message box answers must be queued before that call. The settings tests pass a CryptoSetting
// record, the password tests a bare character buffer. Scripts use control ids: 1001 password, 1002
// ask box, 1011 time field, 1012 time picker, 1021 to 1023 modes 0 to 2, 1030 help text. Ascii
// narrows unit by unit, so it suits ASCII text only.
std::string Ascii(const std::u16string &text) { return std::string(text.begin(), text.end()); }
std::string TextOf(HWND window) { return Ascii(platui::Text(window)); }

const char kLengthMessage[] = "The password must have 4 to 12 characters.";
const char kCharacterMessage[] = "The password may hold only the digits 0-9 and the lower-case letters a-z.";
const char kTimeMessage[] = "Enter the keeping time as hours:minutes from 0:05 to 23:59.";

class SettingDialogTest : public qxsectest::SecDatTest {
protected:
  CryptoSetting Record() {
    CryptoSetting s;
    // Clears any padding as well, since later checks compare whole records with memcmp.
    std::memset(&s, 0, sizeof s);
    defaults(&s, 1);
    std::strcpy(s.Password, "keep1234");
    s.Mode = 1;
    return s;
  }
  // The next message box answered OK, its text kept in order.
  void ExpectMessage() {
    // One call stands for one message box, so a test that expects two has to call this twice.
    platui::OnMessageBox(IDOK, [this](const platui::MessageBoxCall &call) {
      messages_.push_back(Ascii(call.text));
      EXPECT_TRUE(call.caption.empty());
      EXPECT_EQ(call.type & MB_ICONMASK, UINT(MB_ICONWARNING));
      EXPECT_EQ(call.type & MB_SYSTEMMODAL, UINT(MB_SYSTEMMODAL));
    });
  }
  static void Retype(HWND dialog, INT id, std::u16string_view text) {
    HWND field = platui::Item(dialog, id);
    // The old text is removed directly, but the new one is typed as key input so that the field's
    // length limit applies.
    SetWindowTextW(field, TEXT(""));
    platui::Type(field, text);
  }
  std::vector<std::string> messages_;
};

TEST_F(SettingDialogTest, PasswordIsCheckedBeforeTheRecordIsWritten) {
  struct Case {
    const char16_t *typed;
    bool askBox;
    const char *message;  // null: accepted
    const char *stored;
  };
  // The limits are tried at 3, 4, 12 and 13 characters. An empty password is accepted only
  // together with the ask box.
  const Case cases[] = {
      {u"abc", false, kLengthMessage, nullptr},
      {u"abcd", false, nullptr, "abcd"},
      {u"abCd", false, kCharacterMessage, nullptr},
      {u"a1b2c3d4e5f6", false, nullptr, "a1b2c3d4e5f6"},
      {u"a1b2c3d4e5f6g", false, nullptr, "a1b2c3d4e5f6"},  // the 13th is not typed
      {u"", true, nullptr, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Ascii(c.typed));
    messages_.clear();
    CryptoSetting s = Record(), before = s;
    bool focusOnField = false;
    platui::OnDialog([&](HWND d) {
      Retype(d, 1001, c.typed);
      if (c.askBox) platui::ClickId(d, 1002);
      // Selects mode 2 where the record has 1, so acceptance shows as a changed mode and a refusal
      // as an unchanged one.
      platui::ClickId(d, 1023);
      platui::Press(d, IDOK);
      // After a refusal the dialog is still open and the script goes on; it has to cancel, or the
      // modal call would not return.
      if (c.message) {
        focusOnField = GetFocus() == platui::Item(d, 1001);
        platui::Press(d, IDCANCEL);
      }
    });
    // Queued only where a message is due, and before the call, because the box opens inside it.
    if (c.message) ExpectMessage();
    INT result = cryptoUi(nullptr, &s);
    if (c.message) {
      EXPECT_EQ(result, 0);
      ASSERT_EQ(messages_.size(), 1u);
      EXPECT_EQ(messages_[0], c.message);
      EXPECT_TRUE(focusOnField);
      EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_STREQ(s.Password, c.stored);
      EXPECT_EQ(s.AskPassword, c.askBox ? 1 : 0);
      EXPECT_EQ(s.Mode, 2u);
      EXPECT_EQ(s.KeepingTime, 0x00020000u);
      EXPECT_EQ(s.Algorithm, before.Algorithm);
    }
  }
}

TEST_F(SettingDialogTest, TimeFieldWithoutPickerTakesHoursAndMinutes) {
  // Makes the picker's window class unavailable before the dialog opens, so the dialog has to fall
  // back to its plain edit field.
  platui::FailWindowClass(u"SysDateTimePick32", true);
  // Packed time has hours in the upper 16 bits and minutes in the lower: 23:59 is 0x0017003B.
  // Missing minutes count as 0, so 7 means 7:00, and 12:3 means 12:03. A packed 0 can mark refusal
  // because 0:00 lies below the smallest time allowed.
  struct Case {
    const char16_t *typed;
    DWORD packed;  // 0: refused with the time message
  };
  // 65541 and 65559 hours would pack into 32 bits as 5:00 and 23:00.
  const Case cases[] = {{u"0:04", 0},  {u"24:00", 0},      {u"7:60", 0},         {u"1:2:3", 0}, {u":", 0},
                        {u"65541", 0}, {u"65559", 0},      {u"24", 0},
                        {u"0:05", 5},  {u"23:59", 0x0017003B}, {u"7", 0x00070000}, {u"12:3", 0x000C0003}};
  for (const Case &c : cases) {
    SCOPED_TRACE(Ascii(c.typed));
    messages_.clear();
    CryptoSetting s = Record(), before = s;
    std::string shown;
    bool fallback = false, focusOnField = false;
    platui::OnDialog([&](HWND d) {
      HWND edit = platui::Item(d, 1011);
      // Read before retyping, to see how the record's 2:00 was filled in.
      shown = TextOf(edit);
      fallback = !GetDlgItem(d, 1012) && IsWindowVisible(edit) && IsWindowEnabled(edit);
      Retype(d, 1011, c.typed);
      platui::Press(d, IDOK);
      if (!c.packed) {
        focusOnField = GetFocus() == edit;
        platui::Press(d, IDCANCEL);
      }
    });
    if (!c.packed) ExpectMessage();
    INT result = cryptoUiEx(nullptr, &s, 0);
    EXPECT_EQ(shown, "02:00");
    EXPECT_TRUE(fallback);
    if (c.packed) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(s.KeepingTime, c.packed);
      EXPECT_STREQ(s.Password, "keep1234");
    } else {
      EXPECT_EQ(result, 0);
      ASSERT_EQ(messages_.size(), 1u);
      EXPECT_EQ(messages_[0], kTimeMessage);
      EXPECT_TRUE(focusOnField);
      EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    }
  }
}

TEST_F(SettingDialogTest, TimePickerTakesThePlaceOfTheEditField) {
  CryptoSetting s = Record();
  s.KeepingTime = 0x0003001E;  // 3:30
  HWND owner = CreateWindowExW(0, TEXT("STATIC"), TEXT("owner"), WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  SYSTEMTIME shown{}, range[2]{};
  DWORD rangeFlags = 0;
  bool editGone = false, afterLabel = false, focusOnPicker = false;
  HWND dialogOwner = nullptr;
  std::string help;
  platui::OnDialog([&](HWND d) {
    dialogOwner = GetWindow(d, GW_OWNER);
    HWND picker = platui::Item(d, 1012);
    HWND edit = platui::Item(d, 1011);
    editGone = !IsWindowVisible(edit) && !IsWindowEnabled(edit);
    // The next window in the sibling order is also the next in tab order, so the picker must
    // directly follow its label to take the edit field's place for the keyboard.
    afterLabel = GetWindow(platui::Item(d, 1010), GW_HWNDNEXT) == picker;
    DateTime_GetSystemtime(picker, &shown);
    // The returned flags say which ends of the range are set; both are expected.
    rangeFlags = DWORD(SendMessageW(picker, DTM_GETRANGE, 0, reinterpret_cast<LPARAM>(range)));
    platui::Focus(picker);
    help = TextOf(platui::Item(d, 1030));
    // A value the range does not hold (it is set on the day the dialog opened).
    SYSTEMTIME early = shown;
    early.wHour = 0;
    early.wMinute = 4;
    // Flags of 0 lift the picker's limits, so that it accepts 0:04 and the dialog's own check on
    // OK is what refuses it.
    SendMessageW(picker, DTM_SETRANGE, 0, reinterpret_cast<LPARAM>(range));
    platui::SetDateTime(picker, early);
    platui::Press(d, IDOK);
    focusOnPicker = GetFocus() == picker;
    // Starts from the shown value so that the date stays the same and only the time changes.
    SYSTEMTIME half = shown;
    half.wHour = 12;
    half.wMinute = 30;
    platui::SetDateTime(picker, half);
    platui::Press(d, IDOK);
  });
  // A single answer is queued: 0:04 is refused once, and 12:30 must pass without a message.
  ExpectMessage();
  EXPECT_EQ(cryptoUi(owner, &s), 1);
  EXPECT_EQ(dialogOwner, owner);
  EXPECT_TRUE(editGone);
  EXPECT_TRUE(afterLabel);
  EXPECT_EQ(shown.wHour, 3);
  EXPECT_EQ(shown.wMinute, 30);
  EXPECT_EQ(rangeFlags, DWORD(GDTR_MIN | GDTR_MAX));
  // As minutes of the day the range runs from 5 to 1439.
  EXPECT_EQ(range[0].wHour * 60 + range[0].wMinute, 5);
  EXPECT_EQ(range[1].wHour * 60 + range[1].wMinute, 23 * 60 + 59);
  EXPECT_EQ(help, "How long the printer keeps the job.");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], kTimeMessage);
  EXPECT_TRUE(focusOnPicker);
  EXPECT_EQ(s.KeepingTime, 0x000C001Eu);
  DestroyWindow(owner);
}

TEST_F(SettingDialogTest, FlagsDisableTheAskBoxOrTheWholePasswordGroup) {
  // Bit 0: the ask box is disabled and AskPassword cleared, even on Cancel.
  CryptoSetting s = Record();
  s.AskPassword = 1;
  // Starts as true, so the expectation of false cannot be met unless the script really ran.
  bool askDisabled = false, askChecked = true;
  platui::OnDialog([&](HWND d) {
    askDisabled = !IsWindowEnabled(platui::Item(d, 1002));
    askChecked = IsDlgButtonChecked(d, 1002) == BST_CHECKED;
    platui::Press(d, IDCANCEL);
  });
  EXPECT_EQ(cryptoUiEx(nullptr, &s, 1), 0);
  EXPECT_TRUE(askDisabled);
  EXPECT_FALSE(askChecked);
  EXPECT_EQ(s.AskPassword, 0);
  // The flags argument is stored in the record even though the dialog was cancelled.
  EXPECT_EQ(s.UiFlags, 1u);

  // Bit 1: the group is neither filled nor read; accepting keeps the
  // caller's password and ask value and takes the rest.
  s = Record();
  s.AskPassword = 1;
  // A start value the dialog would not show, so that an empty result proves the field was read and
  // found empty.
  std::string field = "?";
  bool groupDisabled = false;
  platui::OnDialog([&](HWND d) {
    groupDisabled = !IsWindowEnabled(platui::Item(d, 1000)) && !IsWindowEnabled(platui::Item(d, 1001)) &&
                    !IsWindowEnabled(platui::Item(d, 1002));
    field = TextOf(platui::Item(d, 1001));
    // Mode 0 differs from the record's 1 and shows that settings outside the disabled group are
    // still taken over.
    platui::ClickId(d, 1021);
    platui::Press(d, IDOK);
  });
  EXPECT_EQ(cryptoUiEx(nullptr, &s, 2), 1);
  EXPECT_TRUE(groupDisabled);
  EXPECT_EQ(field, "");
  EXPECT_EQ(s.AskPassword, 1);
  EXPECT_STREQ(s.Password, "keep1234");
  EXPECT_EQ(s.Mode, 0u);
  EXPECT_EQ(s.UiFlags, 2u);
}

TEST_F(SettingDialogTest, CancelKeepsTheRecordAndHelpFollowsTheFocus) {
  CryptoSetting s = Record();
  s.AskPassword = 1;
  s.Mode = 2;
  s.UiFlags = 7;
  CryptoSetting before = s;
  // Opening through cryptoUi sets the flags to 0, and that is the one change a cancelled dialog
  // may leave.
  before.UiFlags = 0;
  std::string shownPassword, modeHelp, passwordHelp;
  bool askChecked = false, modeChecked = false;
  platui::OnDialog([&](HWND d) {
    shownPassword = TextOf(platui::Item(d, 1001));
    askChecked = IsDlgButtonChecked(d, 1002) == BST_CHECKED;
    modeChecked = IsDlgButtonChecked(d, 1023) == BST_CHECKED;
    // The click selects another mode and moves the focus, so it changes the help text; Cancel must
    // discard the selection.
    platui::ClickId(d, 1021);
    modeHelp = TextOf(platui::Item(d, 1030));
    platui::Focus(platui::Item(d, 1001));
    passwordHelp = TextOf(platui::Item(d, 1030));
    Retype(d, 1001, u"other1");
    platui::Press(d, IDCANCEL);
  });
  EXPECT_EQ(cryptoUi(nullptr, &s), 0);
  EXPECT_EQ(shownPassword, "keep1234");
  EXPECT_TRUE(askChecked);
  EXPECT_TRUE(modeChecked);
  EXPECT_EQ(modeHelp, "Job mode 0.");
  EXPECT_EQ(passwordHelp, "Password of 4 to 12 characters (0-9, a-z) that the printer asks for before it prints the job.");
  EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
}

TEST_F(SettingDialogTest, MissingResourceLibraryShowsNothing) {
  PlatSetModuleMissing(TEXT("qxsecres.dll"), TRUE);
  CryptoSetting s = Record(), before = s;
  // The flags are written before the resource library is needed, so they change even when no
  // dialog can be shown. The result -1 sets this case apart from Cancel, which gives 0.
  before.UiFlags = 1;
  EXPECT_EQ(cryptoUiEx(nullptr, &s, 1), -1);
  EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
  EXPECT_EQ(cryptoUi(nullptr, &s), -1);
  EXPECT_EQ(s.UiFlags, 0u);
}

// ---------------------------------------------------------------- password dialog

using PasswordDialogTest = SettingDialogTest;

TEST_F(PasswordDialogTest, RefusesInvalidPasswordsUntilAValidOne) {
  char buffer[16];
  // The fill behind the short password lets the end of the test see any write past the new
  // terminator.
  std::memset(buffer, 'x', sizeof buffer);
  std::memcpy(buffer, "abcd", 5);
  std::string prefilled, help;
  bool ownerless = false, topmost = false, foreground = false, centred = false;
  std::vector<bool> stayed;
  platui::OnDialog([&](HWND d) {
    prefilled = TextOf(platui::Item(d, 1001));
    help = TextOf(platui::Item(d, 1030));
    ownerless = GetWindow(d, GW_OWNER) == nullptr;
    topmost = (GetWindowLongW(d, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    foreground = GetForegroundWindow() == d;
    RECT own{}, desk{};
    GetWindowRect(d, &own);
    GetWindowRect(GetDesktopWindow(), &desk);
    // Opposite margins may differ by one pixel, because an odd amount of free space does not halve
    // evenly.
    centred = std::abs((own.left - desk.left) - (desk.right - own.right)) <= 1 &&
              std::abs((own.top - desk.top) - (desk.bottom - own.bottom)) <= 1;
    Retype(d, 1001, u"ab");
    platui::Press(d, IDOK);
    stayed.push_back(GetFocus() == platui::Item(d, 1001));
    Retype(d, 1001, u"abc-12");
    platui::Press(d, IDOK);
    stayed.push_back(GetFocus() == platui::Item(d, 1001));
    Retype(d, 1001, u"abc123");
    platui::Press(d, IDOK);
  });
  // Two refusals are scripted, too short and then a wrong character, so two answers are queued.
  ExpectMessage();
  ExpectMessage();
  passwordUi(buffer);
  EXPECT_EQ(prefilled, "abcd");
  EXPECT_EQ(help, "Password of 4 to 12 characters (0-9, a-z) that the printer asks for before it prints the job.");
  EXPECT_TRUE(ownerless);
  EXPECT_TRUE(topmost);
  EXPECT_TRUE(foreground);
  EXPECT_TRUE(centred);
  EXPECT_EQ(messages_, (std::vector<std::string>{kLengthMessage, kCharacterMessage}));
  EXPECT_EQ(stayed, (std::vector<bool>{true, true}));
  // Six characters and the terminator; the other 9 of the 16 bytes must still hold the fill.
  EXPECT_EQ(std::string(buffer, 7), std::string("abc123\0", 7));
  EXPECT_EQ(std::string(buffer + 7, 9), std::string(9, 'x'));  // nothing written behind the terminator
}

// Whenever no password is given the buffer holds an empty one, so a job
// cannot be encrypted with a password nobody entered.
TEST_F(PasswordDialogTest, LeavingWithoutAPasswordEmptiesTheBuffer) {
  enum Way { Escape, CloseBox, NoResources };
  // The case without resources comes last because the missing module is not restored inside the
  // loop.
  for (Way way : {Escape, CloseBox, NoResources}) {
    SCOPED_TRACE(int(way));
    // Room for 12 characters and a terminator. All 13 bytes must end up zero, not just the first.
    char buffer[13] = "abcd1234";
    if (way == NoResources) {
      PlatSetModuleMissing(TEXT("qxsecres.dll"), TRUE);
    } else {
      platui::OnDialog([way](HWND d) {
        HWND field = platui::Item(d, 1001);
        platui::Type(field, u"99");
        if (way == Escape) {
          // Escape is sent as a key through IsDialogMessageW, which turns it into the dialog's
          // cancel command, so the keyboard path itself is exercised.
          MSG m{};
          m.hwnd = field;
          m.message = WM_KEYDOWN;
          m.wParam = VK_ESCAPE;
          m.lParam = 1;
          IsDialogMessageW(d, &m);
        } else {
          // The system command that a click on the title bar's close box sends.
          SendMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
      });
    }
    passwordUi(buffer);
    EXPECT_EQ(std::string(buffer, 13), std::string(13, '\0'));
  }
}

TEST_F(PasswordDialogTest, ServiceProcessAsksNothingAndTheJobCannotStart) {
  // Session 0 is where Windows services run, with no user there to answer a dialog.
  PlatSetSessionId(0);
  for (DWORD algorithm : {1u, 2u, 3u}) {
    SCOPED_TRACE(algorithm);
    CryptoSetting s = Record();
    s.Algorithm = algorithm;
    passwordUi(s.Password);  // no script step: a dialog would be a failure
    EXPECT_EQ(std::string(s.Password, 13), std::string(13, '\0'));
    void *job = create();
    ASSERT_NE(job, nullptr);
    BYTE *out = nullptr;
    DWORD count = 0;
    // The emptied password reaches init as a key of length 0, and every algorithm has to refuse
    // it.
    EXPECT_NE(init(job, &s, &out, &count), 0);
    destroy(job);
  }
}

} // namespace
