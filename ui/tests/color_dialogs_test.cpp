// The colour dialogs opened from the English dialog module (and a scroll-bar
// variant of template 303 from the test module) and driven as a user would.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include "bitmap_control.h"
#include "color_dialogs.h"
#include "lang_modules.h"
#include "model_data.h"
#include "platform_ui.h"
#include "sheet_pages.h"
#include "ui_fixture.h"

namespace {

using namespace qxpt;
using qxtest::Narrow;

// The text object is a temporary that lives until the end of the full expression, so its
// characters stay valid while Narrow reads them. The cast bridges two 16-bit character types.
std::string TextOf(HWND dialog, INT id) {
  return Narrow(reinterpret_cast<const WCHAR *>(platui::Text(GetDlgItem(dialog, id)).c_str()));
}

// IsWindowVisible also looks at the parent chain, so a control reads as visible here only while
// the dialog itself is shown. A control that the template lacks gives a null handle and reads as
// hidden.
bool Visible(HWND dialog, INT id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }
bool Enabled(HWND dialog, INT id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
// An indeterminate check box counts as not checked, because the state is compared with BST_CHECKED
// instead of being tested for nonzero.
bool Checked(HWND dialog, INT id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Reads the position from either kind of slider, so one set of expectations serves both templates:
// a trackbar answers TBM_GETPOS, while a scroll-bar control is asked through GetScrollPos with
// SB_CTL.
INT SliderPosition(HWND dialog, INT id) {
  HWND slider = GetDlgItem(dialog, id);
  return IsTrackbar(slider) ? INT(SendMessageW(slider, TBM_GETPOS, 0, 0)) : GetScrollPos(slider, SB_CTL);
}

// Fixture for the dialog tests. A test prepares the private device-mode fields of s_, passes Run a
// template, its procedure and a step that acts as the user, then checks the result and the same
// fields. Reopening a dialog in one test starts from what the previous run stored, and some tests
// below build on that.
class ColorDialogsTest : public qxtest::UiTest {
protected:
  // UseModel comes last because it copies the module handles and printer_ into the sheet. A failed
  // ASSERT here makes gtest skip the test body, so the tests can use owner_ and s_ without
  // checking them again.
  void SetUp() override {
    UiTest::SetUp();
    LoadEnglishModules();
    // A dialog whose template names an unregistered window class cannot be created, so the control
    // classes have to exist before the first Run.
    ASSERT_TRUE(RegisterControlClasses(GetModuleHandleW(nullptr), nullptr));
    owner_ = OpenChangeCounter();
    ASSERT_NE(owner_, nullptr);
    UseModel(qxtest::kModelA);
  }
  // Builds the sheet for a model and puts it in a known colour mode. Tests that need another mode
  // overwrite these fields after SetUp.
  void UseModel(const WCHAR *model) {
    s_ = MakeSheet(model);
    s_->stringModule = englishStrings_;
    s_->dialogModule = englishDialogs_;
    s_->printer = printer_;
    DevModePrivate *p = s_->devModePrivate;
    p->colourPrintingOn = 1; // manual colour: the black finish decides true black
    p->monochromeKind = 1;
  }
  // Changes one bit of the model flags and leaves the others alone. Call it before Run, so that
  // the dialog finds the flag when it sets up its controls.
  void SetMkk(bool on) {
    if (on) s_->model.flags |= kFlagMKK;
    else s_->model.flags &= ~DWORD(kFlagMKK);
  }
  // Gives the model's own defaults record, not a copy: the tests write to its fields and then
  // expect the dialogs' default buttons to use the new values. The key is the model name stored in
  // the device mode.
  DefaultSettings *Defaults() { return FindModelDefaults(s_->devModePrivate->modelName); }
  // Runs a dialog of the module with one scripted step.
  INT_PTR Run(INT templateId, DLGPROC proc, std::function<void(HWND)> step, HMODULE module = nullptr) {
    // The step must be registered before the dialog opens, because the call below returns only
    // with the dialog's result. Every step in these tests therefore finishes by pressing IDOK or
    // IDCANCEL.
    platui::OnDialog(step);
    // The sheet travels as the creation parameter, which a dialog procedure receives in
    // WM_INITDIALOG. Without an explicit module the English dialogs are used.
    return LangDialogBox(GetModuleHandleW(nullptr), module ? module : englishDialogs_, UINT(templateId), owner_, proc,
                         reinterpret_cast<LPARAM>(s_));
  }
  SheetState *s_ = nullptr;
  HWND owner_ = nullptr;
};

// ---- sliders ----

TEST_F(ColorDialogsTest, SlidersAsTrackbarsAndScrollBars) {
  // The names give the direction of the value, not the key or scroll code: kArrowUp raises it with
  // VK_RIGHT or SB_LINEDOWN, kPageDown lowers it with VK_PRIOR or SB_PAGEUP.
  enum Action { kType, kArrowUp, kPageDown };
  // Sliders run from 0 to 100 for values from -50 to 50, so position = value + 50. Typing 7 gives
  // 57; typing -60 is limited to -50, position 0. The last two rows push against the ends: 50
  // cannot rise, and a page down from -48 stops at -50.
  struct Case {
    SHORT darkness;
    Action action;
    const char *typed;
    const char *shown;
    INT position;
  } cases[] = {
      {0, kType, "-60", "-50", 0},
      {0, kType, "7", "7", 57},
      {50, kArrowUp, nullptr, "50", 100},
      {-48, kPageDown, nullptr, "-50", 0},
  };
  for (bool scrollBars : {false, true}) {
    for (const Case &c : cases) {
      const std::string what = std::string(scrollBars ? "scroll bar " : "trackbar ") + c.shown;
      // Both fields are set again for each case, since the previous OK has stored its darkness.
      // Contrast 3 is the bystander: its slider must stand at 53, and the value must still be 3
      // after OK.
      s_->devModePrivate->darkness = c.darkness;
      s_->devModePrivate->contrast = 3;
      INT_PTR result = Run(
          kGrayScaleTemplate, GrayScaleDlgProc,
          [&](HWND d) {
            HWND slider = GetDlgItem(d, 2610);
            // Makes sure that the chosen module really supplied the kind of slider this pass is
            // meant to cover.
            ASSERT_EQ(IsTrackbar(slider), !scrollBars) << what;
            EXPECT_EQ(SliderPosition(d, 2610), c.darkness + 50) << what;
            EXPECT_EQ(SliderPosition(d, 2614), 53) << what;
            if (c.action == kType) {
              // The edit is emptied first, so that the typed characters make up the whole number
              // and do not mix with the initial value.
              SetDlgItemTextW(d, 2609, TEXT(""));
              // Widens the characters one by one, which is enough for the ASCII digits and minus
              // sign used here. It is reached only for kType, the one action whose typed pointer
              // is not null.
              platui::Type(GetDlgItem(d, 2609), std::u16string(c.typed, c.typed + std::char_traits<char>::length(c.typed)));
            } else if (scrollBars) {
              platui::Scroll(slider, c.action == kArrowUp ? SB_LINEDOWN : SB_PAGEUP);
            } else {
              platui::Key(slider, c.action == kArrowUp ? VK_RIGHT : VK_PRIOR);
            }
            // Edit and slider must agree after the action. For the typed -60 this means the edit
            // itself is rewritten to -50, not just that the slider stops at 0.
            EXPECT_EQ(TextOf(d, 2609), c.shown) << what;
            EXPECT_EQ(SliderPosition(d, 2610), c.position) << what;
            platui::Press(d, IDOK);
          },
          scrollBars ? testModule_ : nullptr);
      EXPECT_EQ(result, IDOK) << what;
      EXPECT_EQ(s_->devModePrivate->darkness, c.position - 50) << what;
      EXPECT_EQ(s_->devModePrivate->contrast, 3) << what;
    }
  }

  // Cancel after a move: the sheet heard of the change, Darkness is kept.
  s_->devModePrivate->darkness = 10;
  // Reset here because the accepted dialogs above may already have counted changes; the check
  // after Cancel must see this dialog's own.
  changes_ = 0;
  EXPECT_EQ(Run(kGrayScaleTemplate, GrayScaleDlgProc,
                [&](HWND d) {
                  // The office part and its all-defaults button stay hidden.
                  EXPECT_FALSE(Visible(d, 353));
                  EXPECT_FALSE(Visible(d, 21));
                  // Position 80 stands for 80 - 50 = 30, which the edit shows at once while the
                  // stored darkness is still 10.
                  platui::MoveTrackbar(GetDlgItem(d, 2610), 80);
                  EXPECT_EQ(TextOf(d, 2609), "30");
                  platui::Press(d, IDCANCEL);
                }),
            IDCANCEL);
  EXPECT_GT(changes_, 0);
  EXPECT_EQ(s_->devModePrivate->darkness, 10);
}

TEST_F(ColorDialogsTest, OfficeSlidersStartAtZeroOutsideTheRange) {
  s_->devModePrivate->colourDarkness = 80; // outside -50..50: shown and used as 0
  s_->devModePrivate->colourContrast = -20;
  EXPECT_EQ(Run(kOfficeTemplate, OfficeDlgProc,
                [&](HWND d) {
                  // The reverse of the grey-scale dialog: 353 and 21, hidden there, are shown
                  // here, and 2610 is hidden.
                  EXPECT_FALSE(Visible(d, 2610));
                  EXPECT_TRUE(Visible(d, 353));
                  EXPECT_TRUE(Visible(d, 21));
                  EXPECT_EQ(TextOf(d, 352), "0");
                  // The rejected 80 becomes 0, position 50, while the valid -20 goes through the
                  // usual shift to 30.
                  EXPECT_EQ(SliderPosition(d, 353), 50);
                  EXPECT_EQ(SliderPosition(d, 358), 30);
                  platui::Press(d, IDOK);
                }),
            IDOK);
  // OK writes the dialog's copies back even when the user moved nothing, so the out-of-range 80 is
  // replaced by 0.
  EXPECT_EQ(s_->devModePrivate->colourDarkness, 0);
  EXPECT_EQ(s_->devModePrivate->colourContrast, -20);
}

// ---- custom colour settings ----

class CustomColorTest : public ColorDialogsTest {
protected:
  void SetUp() override {
    ColorDialogsTest::SetUp();
    AddPrinter(qxtest::kModelA);
    // The base SetUp copied printer_ into the sheet before AddPrinter ran, so it has to be copied
    // again.
    s_->printer = printer_;
  }
  // CB_GETLBTEXT takes no buffer length, so item names must fit in 255 characters. The zeroed
  // buffer turns an invalid index into an empty string.
  std::string ItemText(HWND d, INT index) {
    WCHAR text[256] = {};
    SendDlgItemMessageW(d, 2304, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text));
    return Narrow(text);
  }
};

// The colour section announces five settings but has entries 0, 1 and 3. Reading stops at the
// missing entry 2, so "Lost" must not appear although it is complete. The gamma section has no
// gap.
constexpr char kFiveWithGap[] = "[Color]\nSettingNum=5\nSettingID0=10\nSettingName10=Vivid\nSettingID1=11\n"
                                "SettingName11=Natural\nSettingID3=13\nSettingName13=Lost\n"
                                "[Gamma]\nSettingNum=2\nSettingID0=20\nSettingName20=Gamma 1.8\nSettingID1=21\n"
                                "SettingName21=Gamma 2.2\n";

TEST_F(CustomColorTest, ListEndsAtTheFirstMissingSetting) {
  WriteDriverFile("QXCCM.INI", kFiveWithGap);
  s_->devModePrivate->colourAdjustmentKind = 3;
  s_->devModePrivate->colourMatchingSettingsSection = 1;
  // Section 1 is the gamma section, and 21 is its second setting. The list holds colours first and
  // gammas after them, so this setting must be selected at index 2 + 1 = 3.
  s_->devModePrivate->colourMatchingSettingNumber = 21;
  EXPECT_EQ(Run(kOfficeTemplate, OfficeDlgProc,
                [&](HWND d) {
                  HWND list = GetDlgItem(d, 2304);
                  // Two colours before the gap plus two gammas; going by the announced counts
                  // would give seven.
                  ASSERT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 4);
                  EXPECT_EQ(ItemText(d, 0), "Vivid");
                  EXPECT_EQ(ItemText(d, 1), "Natural");
                  EXPECT_EQ(ItemText(d, 2), "Gamma 1.8");
                  // The item data equals the index, which shows that the list keeps file order. An
                  // index below the colour count is a colour setting; the rest are gammas.
                  for (INT i = 0; i < 4; ++i) EXPECT_EQ(SendMessageW(list, CB_GETITEMDATA, WPARAM(i), 0), i);
                  EXPECT_EQ(CustomColorCount(), 2);
                  EXPECT_EQ(CustomGammaCount(), 2);
                  EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), 3);
                  EXPECT_TRUE(Checked(d, 2303));
                  EXPECT_TRUE(Enabled(d, 2304));
                  EXPECT_FALSE(Enabled(d, 2302));
                  // Index 1 is "Natural" in the colour section, so OK must store section 0 and
                  // number 11 in place of section 1 and number 21.
                  platui::Select(list, 1);
                  platui::Press(d, IDOK);
                }),
            IDOK);
  EXPECT_EQ(s_->devModePrivate->colourMatchingSettingsSection, 0);
  EXPECT_EQ(s_->devModePrivate->colourMatchingSettingNumber, 11);
  // The file as written above has no Config section, and a missing key would come back as "?".
  // Reading "0" therefore shows that the key was added after that.
  WCHAR update[8] = {};
  GetPrivateProfileStringW(TEXT("Config"), TEXT("Update"), TEXT("?"), update, 8,
                           TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXCCM.INI"));
  EXPECT_EQ(Narrow(update), "0");
}

TEST_F(CustomColorTest, StoredSettingGoneTakesTheFirst) {
  WriteDriverFile("QXCCM.INI", kFiveWithGap);
  s_->devModePrivate->colourAdjustmentKind = 3;
  s_->devModePrivate->colourMatchingSettingsSection = 0;
  // No setting has the number 99, so the dialog falls back to index 0, and OK stores that item's
  // number 10 over the stale one.
  s_->devModePrivate->colourMatchingSettingNumber = 99;
  EXPECT_EQ(Run(kOfficeTemplate, OfficeDlgProc,
                [&](HWND d) {
                  EXPECT_EQ(SendDlgItemMessageW(d, 2304, CB_GETCURSEL, 0, 0), 0);
                  platui::Press(d, IDOK);
                }),
            IDOK);
  EXPECT_EQ(s_->devModePrivate->colourMatchingSettingsSection, 0);
  EXPECT_EQ(s_->devModePrivate->colourMatchingSettingNumber, 10);

  // Without colour settings the first gamma setting is taken.
  WriteDriverFile("QXCCM.INI", "[Gamma]\nSettingNum=1\nSettingID0=20\nSettingName20=Gamma 1.8\n");
  // The sheet still holds section 0, number 10 from the first run. The new file has neither, so
  // the first list item is now a gamma, and the stored section must change along with the number.
  EXPECT_EQ(Run(kOfficeTemplate, OfficeDlgProc, [&](HWND d) { platui::Press(d, IDOK); }), IDOK);
  EXPECT_EQ(s_->devModePrivate->colourMatchingSettingsSection, 1);
  EXPECT_EQ(s_->devModePrivate->colourMatchingSettingNumber, 20);
}

TEST_F(CustomColorTest, NoSettingsHidesTheCustomControls) {
  // Two ways to end up with no settings: an entry without a SettingNum count, and a count of 3
  // without any entries.
  for (const char *file : {"[Color]\nSettingID0=1\nSettingName1=Vivid\n", "[Color]\nSettingNum=3\n"}) {
    WriteDriverFile("QXCCM.INI", file);
    EXPECT_EQ(Run(kOfficeTemplate, OfficeDlgProc,
                  [&](HWND d) {
                    EXPECT_FALSE(Visible(d, 2303)) << file;
                    EXPECT_FALSE(Visible(d, 2304)) << file;
                    EXPECT_TRUE(Enabled(d, 2302)) << file;
                    platui::Press(d, IDCANCEL);
                  }),
              IDCANCEL);
  }
}

// ---- black finish ----

TEST_F(ColorDialogsTest, BlackFinishByModelAndDialog) {
  // The low bits of the flag word hold the finish: 1, 2 and 4 belong to radios 371, 372 and 373.
  // Plain models show 2698 for 1 or 2 and 2699 for 4, and check box 2308 is checked for 4. Other
  // bits survive a click: 0x1001 with a click on 373 becomes 0x1004. True black ends as 1 for
  // finishes 1 and 2 and as 0 for 4.
  struct Case {
    bool mkk;
    INT templateId;
    WORD finish;
    SHORT trueBlack;
    INT shown;     // radio or check shown checked
    bool defaults; // model defaults (UDBlackFinish 2) before the click
    INT click;
    WORD finishAfter;
    SHORT trueBlackAfter;
  } cases[] = {
      {true, kOfficeTemplate, 0x1001, 1, 371, false, 373, 0x1004, 0},
      {true, kOfficeTemplate, 0x0002, 1, 372, false, 371, 0x0001, 1},
      {false, kOfficeTemplate, 0x0004, 0, 2699, false, 2698, 0x0002, 1},
      {false, kOfficeTemplate, 0x1002, 1, 2698, false, 2699, 0x1004, 0},
      {false, kOfficeTemplate, 0x0001, 1, 2698, true, 2698, 0x0002, 1},
      {true, kOfficeColorTemplate, 0x0004, 0, 2308, false, 2308, 0x0002, 1},
      {false, kOfficeColorTemplate, 0x0004, 0, 2308, false, 2308, 0x0002, 1},
      {false, kOfficeColorTemplate, 0x0002, 1, 0, false, 2308, 0x0004, 0},
  };
  // Matters only for the row that presses the defaults button: its stored finish 1 must end as 2.
  Defaults()->UDBlackFinish = 2;
  for (const Case &c : cases) {
    const std::string what = std::to_string(c.templateId) + (c.mkk ? " MKK " : " plain ") + std::to_string(c.finish) +
                             " click " + std::to_string(c.click);
    SetMkk(c.mkk);
    s_->devModePrivate->blackFinishFlagWord = c.finish;
    s_->devModePrivate->trueBlackFlag = c.trueBlack;
    // Template and procedure belong together and have to be switched as a pair.
    DLGPROC proc = c.templateId == kOfficeTemplate ? OfficeDlgProc : OfficeColorDlgProc;
    INT_PTR result = Run(c.templateId, proc, [&](HWND d) {
      if (c.templateId == kOfficeTemplate) {
        for (INT id : {371, 372, 373}) EXPECT_EQ(Visible(d, id), c.mkk) << what;
        for (INT id : {2698, 2699}) EXPECT_EQ(Visible(d, id), !c.mkk) << what;
        // All five radios are compared, including the hidden group, so a check mark left on an
        // invisible radio fails as well.
        for (INT id : {371, 372, 373, 2698, 2699}) EXPECT_EQ(Checked(d, id), id == c.shown) << what << " " << id;
      } else {
        EXPECT_EQ(Checked(d, 2308), c.shown == 2308) << what;
      }
      // The defaults go first, so that the click acts on the finish they set and not on the stored
      // one.
      if (c.defaults) platui::Press(d, 20);
      EXPECT_TRUE(platui::ClickId(d, c.click)) << what;
      platui::Press(d, IDOK);
    });
    EXPECT_EQ(result, IDOK) << what;
    EXPECT_EQ(s_->devModePrivate->blackFinishFlagWord, c.finishAfter) << what;
    EXPECT_EQ(s_->devModePrivate->trueBlackFlag, c.trueBlackAfter) << what;
  }
}

// ---- defaults ----

TEST_F(ColorDialogsTest, AllDefaultsActAtOnceAndConfirmationWritesTheCopies) {
  const DefaultSettings *d = Defaults();
  ASSERT_NE(d, nullptr);
  // A precondition of the test: if the model default were 30 too, a value that was kept could not
  // be told from one that was reset.
  ASSERT_NE(d->UDColorDarkness, 30);
  for (INT result : {IDCANCEL, IDOK}) {
    s_->devModePrivate->colourDarkness = 30;
    // Picks 4, or 5 when the default is already 4, so the start value differs from the default.
    // The toner flag below is inverted for the same reason.
    s_->devModePrivate->colourAdjustmentOption = SHORT(d->UDcoloradjustOpt == 4 ? 5 : 4);
    s_->devModePrivate->tonerSave = SHORT(d->UDTonerSave ? 0 : 1);
    changes_ = 0;
    EXPECT_EQ(Run(kOfficeTemplate, OfficeDlgProc,
                  [&](HWND dialog) {
                    // Button 21 writes the model defaults straight into the device mode, unlike
                    // button 20, which changes the dialog's copies. Cancel afterwards does not
                    // take them back.
                    platui::Press(dialog, 21);
                    EXPECT_EQ(TextOf(dialog, 352), "30"); // the dialog keeps its copies
                    platui::Press(dialog, result);
                  }),
              result);
    EXPECT_GT(changes_, 0);
    // Toner saving keeps the default after both results, so confirming this dialog does not write
    // the old value back.
    EXPECT_EQ(s_->devModePrivate->tonerSave, d->UDTonerSave) << result;
    // On OK the copies taken before the button was pressed overwrite the fresh defaults, so
    // darkness returns to 30. On Cancel the defaults stay.
    if (result == IDOK) {
      EXPECT_EQ(s_->devModePrivate->colourDarkness, 30);
      EXPECT_EQ(s_->devModePrivate->colourAdjustmentOption, d->UDcoloradjustOpt == 4 ? 5 : 4);
    } else {
      EXPECT_EQ(s_->devModePrivate->colourDarkness, d->UDColorDarkness);
      EXPECT_EQ(s_->devModePrivate->colourAdjustmentOption, d->UDcoloradjustOpt);
    }
  }
}

// The record gets values unlike the stored 40, so the three places can be told apart: the edit
// shows -20, the contrast slider stands at 15 + 50 = 65, and the device mode still holds 40 while
// the dialog is open and after Cancel.
TEST_F(ColorDialogsTest, ModelDefaultsSetTheCopiesOnly) {
  DefaultSettings *d = Defaults();
  d->UDDarkness = -20;
  d->UDContrast = 15;
  s_->devModePrivate->darkness = 40;
  EXPECT_EQ(Run(kGrayScaleTemplate, GrayScaleDlgProc,
                [&](HWND dialog) {
                  platui::Press(dialog, 20);
                  EXPECT_EQ(TextOf(dialog, 2609), "-20");
                  EXPECT_EQ(SliderPosition(dialog, 2614), 65);
                  EXPECT_EQ(s_->devModePrivate->darkness, 40);
                  platui::Press(dialog, IDCANCEL);
                }),
            IDCANCEL);
  EXPECT_EQ(s_->devModePrivate->darkness, 40);
}

// ---- colour matching ----

TEST_F(ColorDialogsTest, MatchingModesShowTheirDetails) {
  // MKK is needed for the first half, because list 2372 is expected to show up there once mode 0
  // is chosen.
  SetMkk(true);
  DevModePrivate *p = s_->devModePrivate;
  p->colourMatchingChoices[0] = 3; // mode 3: only its hidden radio is checked
  p->colourMatchingChoices[3] = 0; // output profile item 0
  p->colourAdjustmentKind = 2;
  EXPECT_EQ(Run(kColorMatchingTemplate, ColorMatchingDlgProc,
                [&](HWND d) {
                  // Radio 2350 + n stands for mode n. For mode 3 the checked radio is the hidden
                  // 2353, so the user must see no radio that is both visible and checked.
                  for (INT id = 2350; id <= 2354; ++id)
                    EXPECT_FALSE(Visible(d, id) && Checked(d, id)) << id;
                  EXPECT_FALSE(Visible(d, 2353));
                  EXPECT_FALSE(Visible(d, 2357));
                  EXPECT_FALSE(Visible(d, 2378));
                  // Choosing a mode shows its group of details and hides the others: 2376 belongs
                  // to mode 0, while 2358, 2359 and 2375 appear with mode 1.
                  platui::ClickId(d, 2350);
                  EXPECT_TRUE(Checked(d, 2350));
                  EXPECT_TRUE(Visible(d, 2357));
                  EXPECT_TRUE(Visible(d, 2376));
                  EXPECT_FALSE(Visible(d, 2358));
                  EXPECT_FALSE(Visible(d, 2359));
                  EXPECT_TRUE(Visible(d, 2372));
                  EXPECT_FALSE(Enabled(d, 2363));
                  EXPECT_FALSE(Enabled(d, 2364));
                  // Controls 2363 and 2364 depend on the output profile: disabled for item 0,
                  // enabled once item 2 is selected.
                  platui::Select(GetDlgItem(d, 2362), 2);
                  EXPECT_TRUE(Enabled(d, 2363));
                  EXPECT_TRUE(Enabled(d, 2364));
                  platui::ClickId(d, 2351);
                  EXPECT_TRUE(Visible(d, 2358));
                  EXPECT_TRUE(Visible(d, 2359));
                  EXPECT_FALSE(Visible(d, 2376));
                  EXPECT_TRUE(Visible(d, 2375));
                  platui::MoveTrackbar(GetDlgItem(d, 2366), 2);
                  // Mode 2 hides the details again, but the profile and the slider value chosen
                  // under the earlier modes are still stored by OK.
                  platui::ClickId(d, 2352);
                  EXPECT_FALSE(Visible(d, 2357));
                  platui::Press(d, IDOK);
                }),
            IDOK);
  EXPECT_EQ(p->colourMatchingChoices[0], 2);
  EXPECT_EQ(p->colourMatchingChoices[3], 2);
  EXPECT_EQ(p->colourMatchingChoices[5], 2);
  EXPECT_EQ(p->colourAdjustmentKind, 2);

  // Without MKK the black mode stays hidden in every mode.
  SetMkk(false);
  // This run continues from the values stored above, so the adjustment kind starts at 2. Clicking
  // 2350 must leave it at 1.
  p->colourMatchingChoices[0] = 1;
  EXPECT_EQ(Run(kColorMatchingTemplate, ColorMatchingDlgProc,
                [&](HWND d) {
                  EXPECT_TRUE(Visible(d, 2357));
                  EXPECT_FALSE(Visible(d, 2371));
                  EXPECT_FALSE(Visible(d, 2372));
                  platui::ClickId(d, 2350);
                  EXPECT_FALSE(Visible(d, 2372));
                  // Hidden is not enough: the list is disabled too.
                  EXPECT_FALSE(Enabled(d, 2372));
                  platui::Press(d, IDOK);
                }),
            IDOK);
  EXPECT_EQ(p->colourAdjustmentKind, 1);
}

// Pressing the defaults moves the mode from 2 to 0 and checks 2350, but the adjustment kind stays
// 2. In the test above, a click on that same radio ended with 1, so the button must not be treated
// as a click.
TEST_F(ColorDialogsTest, MatchingModelDefaultsKeepTheWorkingAdjustment) {
  Defaults()->UDGProColorMode = 0;
  Defaults()->UDGProPrecision = 1;
  s_->devModePrivate->colourAdjustmentKind = 2;
  s_->devModePrivate->colourMatchingChoices[0] = 2;
  EXPECT_EQ(Run(kColorMatchingTemplate, ColorMatchingDlgProc,
                [&](HWND d) {
                  platui::Press(d, 20);
                  EXPECT_TRUE(Checked(d, 2350));
                  EXPECT_EQ(SendDlgItemMessageW(d, 2366, TBM_GETPOS, 0, 0), 1);
                  platui::Press(d, IDOK);
                }),
            IDOK);
  EXPECT_EQ(s_->devModePrivate->colourMatchingChoices[0], 0);
  EXPECT_EQ(s_->devModePrivate->colourAdjustmentKind, 2);
}

// The list stands for bit 0 of choice 6, and the remaining bits must pass through: 0x03 with item
// 0 becomes 0x02, and 0x12 with item 1 becomes 0x13. Rows that select the current item must leave
// the byte unchanged.
TEST_F(ColorDialogsTest, BlackModeListChangesBitZeroOnly) {
  SetMkk(true);
  struct Case {
    BYTE copy;
    INT selection;
    BYTE after;
  } cases[] = {{0x03, 1, 0x03}, {0x03, 0, 0x02}, {0x12, 0, 0x12}, {0x12, 1, 0x13}};
  for (const Case &c : cases) {
    // Mode 0 together with MKK is the combination in which the matching test above finds this list
    // visible.
    s_->devModePrivate->colourMatchingChoices[0] = 0;
    s_->devModePrivate->colourMatchingChoices[6] = c.copy;
    EXPECT_EQ(Run(kColorMatchingTemplate, ColorMatchingDlgProc,
                  [&](HWND d) {
                    HWND list = GetDlgItem(d, 2372);
                    EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), c.copy & 1);
                    // The notification as the list sends it, also for the item already selected.
                    SendMessageW(list, CB_SETCURSEL, WPARAM(c.selection), 0);
                    // CB_SETCURSEL sends no CBN_SELCHANGE by itself, so without this message the
                    // dialog would not learn of the selection.
                    SendMessageW(d, WM_COMMAND, MAKEWPARAM(2372, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
                    platui::Press(d, IDOK);
                  }),
              IDOK);
    EXPECT_EQ(s_->devModePrivate->colourMatchingChoices[6], c.after) << int(c.copy) << " / " << c.selection;
  }
}

// ---- the preview ----

TEST_F(ColorDialogsTest, GreyPreviewFollowsTheDarkness) {
  // Bitmap 210 holds four bands of 16 pixels: grey 40, 100, 160, 220. The
  // adjustment of brightness b and contrast 0 maps x to x + b, capped at 255.
  struct Case {
    // With darkness 50 the last band would be 220 + 50 = 270 and is capped at 255. In the third
    // row the brightness is 45, so 40 becomes 85 and 220 is still capped.
    SHORT darkness;
    SHORT colourMode;
    BYTE expected[4];
  } cases[] = {
      {0, 0, {40, 100, 160, 220}},
      {50, 0, {90, 150, 210, 255}},
      {50, 1, {85, 145, 205, 255}}, // manual colour without matching: brightness less 5
  };
  s_->devModePrivate->monochromeKind = 1;
  s_->devModePrivate->colourAdjustmentKind = 2;
  for (const Case &c : cases) {
    s_->devModePrivate->darkness = c.darkness;
    s_->devModePrivate->contrast = 0;
    s_->devModePrivate->colourPrintingOn = c.colourMode;
    Run(kGrayScaleTemplate, GrayScaleDlgProc, [&](HWND d) {
      // The picture is taken while the dialog is open, so the preview has to reflect the stored
      // darkness without any user action.
      qxtest::Snapshot shot = qxtest::SnapshotWindow(d, root().host("grey.png"));
      ASSERT_FALSE(shot.pixels.empty());
      HWND preview = GetDlgItem(d, kColorPreview);
      for (int band = 0; band < 4; ++band) {
        const BYTE v = c.expected[band];
        // Samples x = 8, 24, 40 and 56, the middle of each 16-pixel band, to stay clear of the
        // band edges.
        EXPECT_EQ(qxtest::ControlPixel(shot, d, preview, 16 * band + 8, 10), RGB(v, v, v))
            << c.darkness << "," << c.colourMode << " band " << band;
      }
      platui::Press(d, IDCANCEL);
    });
  }
}

} // namespace
