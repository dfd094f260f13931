// The Job Options sub-dialogs (Advanced, job-information texts, user and
// password, finishing notices), opened from the English dialog module and
// driven as a user would.
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <string>
#include "bitmap_control.h"
#include "devmode.h"
#include "lang_modules.h"
#include "model_data.h"
#include "platform_control.h"
#include "platform_ui.h"
#include "sheet_pages.h"
#include "sub_dialogs.h"
#include "ui_fixture.h"

namespace {

using namespace qxpt;
using qxtest::Narrow;

// Returns the control's current text narrowed, for comparison with plain literals.
std::string TextOf(HWND dialog, INT id) {
  return Narrow(reinterpret_cast<const WCHAR *>(platui::Text(GetDlgItem(dialog, id)).c_str()));
}

// The old text is removed by program and the new one typed, so an edit's length limit applies to
// the new text.
void Retype(HWND dialog, INT id, const std::string &text) {
  HWND edit = GetDlgItem(dialog, id);
  SetWindowTextW(edit, TEXT(""));
  platui::Type(edit, std::u16string(text.begin(), text.end()));
}

// Also false when the dialog has no control with this id, because the lookup then yields null. A
// false result therefore covers both hidden and absent controls.
bool Visible(HWND dialog, INT id) { return IsWindowVisible(GetDlgItem(dialog, id)) != 0; }
bool Enabled(HWND dialog, INT id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != 0; }
// Only the fully checked state counts; an indeterminate box reads as not checked.
bool Checked(HWND dialog, INT id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Window rectangles come in screen coordinates. They are mapped to the dialog's client area as two
// points, so that positions from two separate runs can be compared.
RECT RectIn(HWND dialog, INT id) {
  RECT r{};
  GetWindowRect(GetDlgItem(dialog, id), &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&r), 2);
  return r;
}

class SubDialogsTest : public qxtest::UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    LoadEnglishModules();
    // The templates contain custom controls such as the bitmap in the notices, so their classes
    // must exist before a dialog is created.
    ASSERT_TRUE(RegisterControlClasses(GetModuleHandleW(nullptr), nullptr));
    Use(qxtest::kModelA);
  }
  // Builds a new sheet for the model. Pointers taken from the previous sheet no longer refer to
  // the one the dialogs edit, so tests fetch them again after each call.
  void Use(const WCHAR *model) {
    s_ = MakeSheet(model);
    s_->stringModule = englishStrings_;
    s_->dialogModule = englishDialogs_;
    defaults_ = FindModelDefaults(model);
    ASSERT_NE(defaults_, nullptr);
    DevModePrivate *p = s_->devModePrivate;
    // 50 percent corresponds to slider position 1, which the slider test relies on.
    p->imageThinOutPercentage = 50;
    p->advancedNumber = 2;
    p->driverSettingChoice = 1;
  }
  std::string Text(UINT id) {
    WCHAR t[256];
    LoadStringW(englishStrings_, id, t, 256);
    return Narrow(t);
  }
  INT_PTR Run(UINT templateId, DLGPROC proc, std::function<void(HWND)> step) {
    // Registered before the modal call, which returns only after the step has closed the dialog.
    platui::OnDialog(step);
    return LangDialogBox(GetModuleHandleW(nullptr), englishDialogs_, templateId, nullptr, proc,
                         reinterpret_cast<LPARAM>(s_));
  }
  INT_PTR RunAdvanced(std::function<void(HWND)> step) { return Run(kAdvancedTemplate, AdvancedDlgProc, step); }
  // Presses OK expecting a warning whose text contains the string given and
  // the focus on the control.
  void ExpectRefused(HWND dialog, UINT message, INT focus, const std::string &what) {
    std::string text;
    platui::OnMessageBox(IDOK, [&](const platui::MessageBoxCall &c) {
      text = Narrow(reinterpret_cast<const WCHAR *>(c.text.c_str()));
      EXPECT_EQ(c.type, UINT(MB_ICONWARNING)) << what;
    });
    platui::Press(dialog, IDOK);
    // Searches instead of comparing, as the box may put more text around the message. If no box
    // appears the text stays empty and the search fails.
    EXPECT_NE(text.find(Text(message)), std::string::npos) << what << ": " << text;
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, focus)) << what;
    EXPECT_TRUE(IsWindow(dialog)) << what;
  }
  SheetState *s_ = nullptr;
  DefaultSettings *defaults_ = nullptr;
};

// ---- Advanced ----

TEST_F(SubDialogsTest, AdvancedChecksWriteTheirBitsOnOk) {
  // Names the settings word that holds a row's bit; the selection after the run maps it to the
  // field.
  enum Field { kDetail, kBlack, kOver, kAP };
  // Each row clicks one check box on one model. A visible box must set its bit on OK; a hidden one
  // must ignore the click and leave the bit clear.
  struct Case {
    const WCHAR *model;
    INT check;
    bool shown;
    Field field;
    WORD bit;
  } cases[] = {
      {qxtest::kModelA, 1221, true, kDetail, 0x1},   {qxtest::kModelA, 1225, true, kDetail, 0x8},
      {qxtest::kModelA, 1227, true, kDetail, 0x10},  {qxtest::kModelA, 1228, true, kDetail, 0x20},
      {qxtest::kModelA, 416, true, kDetail, 0x40},   {qxtest::kModelA, 2796, true, kDetail, 0x80},
      {qxtest::kModelA, 1226, true, kDetail, 0x8000}, {qxtest::kModelA, 1222, true, kBlack, 0x100},
      {qxtest::kModelA, 1270, true, kBlack, 0x1000}, {qxtest::kModelA, 1224, true, kOver, 0x1},
      {qxtest::kModelA, 1223, false, kBlack, 0x20},  {qxtest::kModelA, 1260, true, kAP, 0x1},
      // The short-menu model with MKK.
      {qxtest::kModelC, 1223, false, kBlack, 0x20},  {qxtest::kModelC, 1222, false, kBlack, 0x100},
      {qxtest::kModelC, 1224, false, kOver, 0x1},    {qxtest::kModelC, 1225, false, kDetail, 0x8},
      {qxtest::kModelC, 416, false, kDetail, 0x40},  {qxtest::kModelC, 1270, true, kBlack, 0x1000},
      {qxtest::kModelC, 1221, true, kDetail, 0x1},   {qxtest::kModelC, 1226, true, kDetail, 0x8000},
  };
  for (const Case &c : cases) {
    // A new sheet for each row keeps the bits of one row from reaching the next.
    Use(c.model);
    // Offers box 1260, the row that ends in the printer-chosen quality. It is set after the model
    // is chosen, because that call fetches the defaults anew.
    defaults_->UDShowAPQuality = 1;
    DevModePrivate *p = s_->devModePrivate;
    p->detailFlags = 0;
    p->blackFinishFlagWord = 0x1;
    p->overprint = 0;
    p->printerChosenQuality = 0;
    // Bit 0x2 stands for the hard disk, without which box 416 would be disabled.
    p->installedOptions = 0x2;
    const std::string what = Narrow(c.model) + " " + std::to_string(c.check);
    EXPECT_EQ(RunAdvanced([&](HWND d) {
                EXPECT_EQ(Visible(d, c.check), c.shown) << what;
                EXPECT_EQ(Checked(d, c.check), c.check == 1226) << what; // 1226 shows a clear bit
                platui::ClickId(d, c.check);
                // A click checks a visible box, except 1226, which starts checked and is cleared
                // by it. Hidden boxes stay unchecked.
                EXPECT_EQ(Checked(d, c.check), c.shown && c.check != 1226) << what;
                platui::Press(d, IDOK);
              }),
              IDOK)
        << what;
    // Picks the word the row names, so a single bit test below serves all four fields.
    const WORD word = c.field == kDetail  ? p->detailFlags
                      : c.field == kBlack ? p->blackFinishFlagWord
                      : c.field == kOver  ? p->overprint
                                          : WORD(p->printerChosenQuality);
    // For 1226 the bit is set by unchecking, so the same rule holds: a visible box that was
    // clicked leaves its bit set.
    EXPECT_EQ((word & c.bit) != 0, c.shown) << what;
    if (c.check == 1222 && c.shown) {
      EXPECT_EQ(p->overprint & 1, 1) << what; // black over colours forces overprint
    }
    if (c.field == kAP) {
      // When the printer chooses the quality, the public part must no longer declare a print
      // quality as set.
      EXPECT_EQ(s_->devMode->pub.dmFields & DM_PRINTQUALITY, 0u) << what;
    }
  }

  // Without the hard disk 416 is disabled; the short-menu model drops JobSpool.
  Use(qxtest::kModelC);
  // The bit is set beforehand, so the zero after OK shows that it was removed and not simply never
  // set.
  s_->devModePrivate->detailFlags = 0x40;
  s_->devModePrivate->installedOptions = 0;
  RunAdvanced([&](HWND d) {
    EXPECT_FALSE(Enabled(d, 416));
    platui::Press(d, IDOK);
  });
  EXPECT_EQ(s_->devModePrivate->detailFlags & 0x40, 0);

  // Cancel drops every working copy.
  Use(qxtest::kModelA);
  const DevModePrivate before = *s_->devModePrivate;
  EXPECT_EQ(RunAdvanced([&](HWND d) {
              platui::ClickId(d, 1221);
              platui::ClickId(d, 1222);
              // Together with the two boxes this changes three separate settings, none of which
              // may reach the private part after Cancel.
              platui::MoveTrackbar(GetDlgItem(d, 1211), 0);
              platui::Press(d, IDCANCEL);
            }),
            IDCANCEL);
  EXPECT_EQ(std::memcmp(&before, s_->devModePrivate, sizeof before), 0);
}

TEST_F(SubDialogsTest, AdvancedHiddenCheckNeedsThreeKeysAndDefaultClearsIt) {
  // The bit is set while its box is hidden. OK must carry it through unchanged, since the user had
  // no way to see it.
  s_->devModePrivate->detailFlags = 0x2;
  RunAdvanced([&](HWND d) {
    EXPECT_FALSE(Visible(d, 2794));
    platui::Press(d, IDOK);
  });
  EXPECT_EQ(s_->devModePrivate->detailFlags & 0x2, 0x2);

  // Held keys stay down for the later runs as well, so Alt alone completes the combination.
  platui::HoldKey(VK_CONTROL, true);
  platui::HoldKey(VK_SHIFT, true);
  RunAdvanced([&](HWND d) {
    EXPECT_FALSE(Visible(d, 2794)); // Alt is not held
    platui::Press(d, IDCANCEL);
  });
  platui::HoldKey(VK_MENU, true);
  // Cleared first, so that only the click on 2794 can set the bit again.
  s_->devModePrivate->detailFlags = 0;
  RunAdvanced([&](HWND d) {
    EXPECT_TRUE(Visible(d, 2794));
    platui::ClickId(d, 2794);
    EXPECT_TRUE(Checked(d, 2794));
    platui::Press(d, IDOK);
  });
  EXPECT_EQ(s_->devModePrivate->detailFlags & 0x2, 0x2);

  // Default restores the model's settings and clears 2794 with its bit.
  defaults_->UDfDriverExpand = 1;
  // Differs from the sheet's 50, so the slider text shows whether the button really took the
  // model's value.
  defaults_->UDImageThinOut = 66;
  RunAdvanced([&](HWND d) {
    EXPECT_TRUE(Checked(d, 2794));
    // The three keys are still held, so 2794 is visible and its clearing can be observed directly.
    platui::ClickId(d, 20);
    EXPECT_FALSE(Checked(d, 2794));
    EXPECT_TRUE(Checked(d, 1221));
    EXPECT_EQ(TextOf(d, 2703), "66");
    platui::Press(d, IDOK);
  });
  // The button changed only the dialog; OK then writes the cleared bit and the 66 percent.
  EXPECT_EQ(s_->devModePrivate->detailFlags & 0x2, 0);
  EXPECT_EQ(s_->devModePrivate->imageThinOutPercentage, 66);
}

TEST_F(SubDialogsTest, AdvancedSliderComboAndHighestQuality) {
  DevModePrivate *p = s_->devModePrivate;
  // The combo index is the density less 16: 17 selects entry 1, and entry 2 is stored as 18.
  p->cmyDensity = 17;
  // With this quality, choosing combo entry 2 checks and locks 1222 and 1224.
  p->printQualityShown = -4;
  // Bit 0x100 and the overprint start clear, so both checks seen later are forced by the combo
  // choice.
  p->blackFinishFlagWord = 0x1;
  p->overprint = 0;
  RunAdvanced([&](HWND d) {
    HWND slider = GetDlgItem(d, 1211);
    EXPECT_EQ(SendMessageW(slider, TBM_GETPOS, 0, 0), 1); // 50 percent
    EXPECT_EQ(TextOf(d, 2703), "50");
    // Position 3 is the 100 percent end; the text beside the slider has to follow without OK.
    platui::MoveTrackbar(slider, 3);
    EXPECT_EQ(TextOf(d, 2703), "100");
    EXPECT_TRUE(Visible(d, 1232));
    EXPECT_EQ(SendDlgItemMessageW(d, 1232, CB_GETCURSEL, 0, 0), 1);
    platui::Select(GetDlgItem(d, 1232), 2);
    EXPECT_FALSE(Enabled(d, 1222));
    EXPECT_FALSE(Enabled(d, 1224));
    EXPECT_TRUE(Checked(d, 1222));
    EXPECT_TRUE(Checked(d, 1224));
    platui::Press(d, IDOK);
  });
  EXPECT_EQ(p->imageThinOutPercentage, 100);
  EXPECT_EQ(p->cmyDensity, 18);
  // The forced checks are stored like ones the user made.
  EXPECT_EQ(p->blackFinishFlagWord & 0x100, 0x100);
  EXPECT_EQ(p->overprint, 1);

  // Without a CMY density the combo is not offered.
  p->cmyDensity = 0;
  RunAdvanced([&](HWND d) {
    EXPECT_FALSE(Visible(d, 1232));
    // 1231 disappears together with the combo, so it does not stay behind alone.
    EXPECT_FALSE(Visible(d, 1231));
    platui::Press(d, IDCANCEL);
  });
}

TEST_F(SubDialogsTest, AdvancedOffsetsAreCheckedBeforeAnythingIsWritten) {
  // Without this model setting the offset controls are hidden and the offsets are stored as 0.
  defaults_->UDUseOffset = 1;
  // Offsets are stored in tenths of a millimetre, up to 300. In inches, 1.18 * 254 is 299.7 and
  // rounds to 300, which passes; 1.19 gives 302 and is refused. Text that is no number gets the
  // same message as one out of range.
  struct Case {
    INT measure;
    INT edit;
    const char *typed;
    UINT message;  // 0: accepted
    // Stays 0 for refused rows, the value each row starts with.
    SHORT stored;
  } cases[] = {
      {0, 1254, "30.0", 0, 300},    {0, 1254, "30.1", 9427, 0}, {1, 1254, "1.18", 0, 300},
      {1, 1254, "1.19", 9427, 0},   {0, 1256, "12.5", 0, 125},  {0, 1256, "30.1", 9428, 0},
      {0, 1254, "abc", 9427, 0},    {1, 1256, "0.50", 0, 127},
  };
  for (const Case &c : cases) {
    // This dialog takes its unit from the sheet: 0 is millimetres and 1 is inches.
    s_->measure = c.measure;
    s_->devModePrivate->imageOffsetX = s_->devModePrivate->imageOffsetY = 0;
    const INT_PTR result = RunAdvanced([&](HWND d) {
      // The label next to the edits has to name the unit in which the typed value is read.
      EXPECT_EQ(TextOf(d, 1258), Text(c.measure ? 9426 : 9425));
      Retype(d, c.edit, c.typed);
      if (c.message) {
        ExpectRefused(d, c.message, c.edit, c.typed);
        platui::Press(d, IDCANCEL);
      } else {
        platui::Press(d, IDOK);
      }
    });
    EXPECT_EQ(result, c.message ? IDCANCEL : IDOK) << c.typed;
    const SHORT got = c.edit == 1254 ? s_->devModePrivate->imageOffsetX : s_->devModePrivate->imageOffsetY;
    EXPECT_EQ(got, c.stored) << c.typed;
  }

  // 45.0 mm is clamped into the working copy, refused at OK; Cancel then
  // leaves the whole private part as it was, changed checks included.
  s_->measure = 0;
  DevModePrivate *p = s_->devModePrivate;
  // 20 tenths are shown as 2.0.
  p->imageOffsetX = 20;
  const DevModePrivate before = *p;
  RunAdvanced([&](HWND d) {
    EXPECT_EQ(TextOf(d, 1254), "2.0");
    platui::ClickId(d, 1221);
    platui::ClickId(d, 1228);
    Retype(d, 1254, "45.0");
    // The working copy follows the edit at once: 450 tenths are clamped to 300 while the text
    // still says 45.0.
    EXPECT_EQ(s_->AdvOffsetX, 300);
    // OK must therefore judge the text and not the working copy, which already lies within the
    // limit.
    ExpectRefused(d, 9427, 1254, "45.0");
    // The two boxes clicked before are not written either: the offsets are checked ahead of the
    // first write.
    EXPECT_EQ(std::memcmp(&before, p, sizeof before), 0);
    // A long text set by a program is cut to the edit's bound.
    std::basic_string<WCHAR> longText(200, '7');
    SetWindowTextW(GetDlgItem(d, 1254), longText.c_str());
    // Two hundred digits have to end at the limit as well, without overflowing into some smaller
    // value.
    EXPECT_EQ(s_->AdvOffsetX, 300);
    ExpectRefused(d, 9427, 1254, "long");
    // The first offset is made valid again, so that the next refusal can come only from the second
    // edit.
    Retype(d, 1254, "2.0");
    SetWindowTextW(GetDlgItem(d, 1256), longText.c_str());
    ExpectRefused(d, 9428, 1256, "long");
    platui::Press(d, IDCANCEL);
  });
  EXPECT_EQ(std::memcmp(&before, p, sizeof before), 0);

  // The spin rows step the value with wrap-around and the edit keeps the working copy.
  RunAdvanced([&](HWND d) {
    // One step is 0.1 mm, taking 2.0 to 2.1.
    platui::Spin(GetDlgItem(d, 1255), true);
    EXPECT_EQ(TextOf(d, 1254), "2.1");
    SetDlgItemTextW(d, 1256, TEXT("0.0"));
    // One step down from 0.0 wraps round to the upper limit of 30.0.
    platui::Spin(GetDlgItem(d, 1257), false);
    EXPECT_EQ(TextOf(d, 1256), "30.0");
    platui::Press(d, IDOK);
  });
  EXPECT_EQ(p->imageOffsetX, 21);
  EXPECT_EQ(p->imageOffsetY, 300);
}

TEST_F(SubDialogsTest, AdvancedWithoutOffsetsMovesTheButtons) {
  // Button and group rectangles are relative to the dialog. The frame is in screen coordinates, so
  // only its width and height are used.
  struct Layout {
    RECT buttons[4];
    RECT group, above, frame;
  };
  const INT buttons[4] = {IDOK, IDCANCEL, 50, 20};
  // Opens one template with or without the offset group, records its layout, and closes it with OK
  // so that the stored offsets can be checked as well.
  auto measure = [&](UINT templateId, DLGPROC proc, INT aboveId, bool useOffset) {
    defaults_->UDUseOffset = useOffset ? 1 : 0;
    // Starts from 50 so that the zero stored without the group can be told from a value that was
    // simply kept.
    s_->devModePrivate->imageOffsetX = s_->devModePrivate->imageOffsetY = 50;
    Layout l{};
    Run(templateId, proc, [&](HWND d) {
      for (int i = 0; i < 4; ++i) l.buttons[i] = RectIn(d, buttons[i]);
      l.group = RectIn(d, 1251);
      l.above = RectIn(d, aboveId);
      GetWindowRect(d, &l.frame);
      // All nine offset controls have to appear or vanish together.
      for (INT id : {1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 1259}) EXPECT_EQ(Visible(d, id), useOffset) << id;
      // Only the alternative template has this combo; its entry 3 is stored as compression value
      // 9.
      if (templateId == kAdvancedAltTemplate) platui::Select(GetDlgItem(d, 1241), 3);
      platui::Press(d, IDOK);
    });
    return l;
  };
  for (bool alt : {false, true}) {
    const UINT templateId = alt ? kAdvancedAltTemplate : kAdvancedTemplate;
    const DLGPROC proc = alt ? AdvancedAltDlgProc : AdvancedDlgProc;
    const INT aboveId = alt ? 1240 : 1220;
    const Layout on = measure(templateId, proc, aboveId, true);
    EXPECT_EQ(s_->devModePrivate->imageOffsetX, 50);
    const Layout off = measure(templateId, proc, aboveId, false);
    EXPECT_EQ(s_->devModePrivate->imageOffsetX, 0);
    EXPECT_EQ(s_->devModePrivate->imageOffsetY, 0);
    // The space the group takes up below the control above it. If the group ended at 200 and that
    // control at 150, the buttons would have to move up by 50.
    const LONG moved = on.group.bottom - on.above.bottom;
    // Were this zero, the position checks below would pass without any button having moved.
    ASSERT_GT(moved, 0);
    for (int i = 0; i < 4; ++i) {
      // IDOK is 1, so the index is 0, the OK button. All four buttons are expected on its row,
      // moved up by the same amount, with their horizontal positions unchanged.
      EXPECT_EQ(off.buttons[i].top, on.buttons[IDOK - 1].top - moved) << buttons[i];
      EXPECT_EQ(off.buttons[i].left, on.buttons[i].left) << buttons[i];
      EXPECT_EQ(off.buttons[i].right - off.buttons[i].left, on.buttons[i].right - on.buttons[i].left);
    }
    EXPECT_EQ(off.frame.right - off.frame.left, on.frame.right - on.frame.left);
    // The frame loses the height from the top of the group to the top of button 20; its width
    // stays the same.
    EXPECT_EQ((on.frame.bottom - on.frame.top) - (off.frame.bottom - off.frame.top), on.buttons[3].top - on.group.top);
    if (alt) {
      EXPECT_EQ(s_->devModePrivate->secondCompressionValue, 9);
    }
  }
}

TEST_F(SubDialogsTest, LibraryExportsTheAdvancedDialog) {
  InstallFile(QX_QXPT_UI_FILE, "QXPT_UI.DLL");
  HMODULE library = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT_UI.DLL"));
  ASSERT_NE(library, nullptr);
  // The lookup is by plain name, so it succeeds only if the installed library exports the
  // procedure undecorated.
  EXPECT_NE(GetProcAddress(library, "AdvancedDlgProc"), nullptr);
  FreeLibrary(library);
}

// ---- job-information texts ----

TEST_F(SubDialogsTest, JobInfoTextsAreWrittenOnlyWhenAllFourPass) {
  DevModePrivate *p = s_->devModePrivate;
  // Puts known texts back before each row, because the accepted row overwrites all four. The sizes
  // are the fields' capacities in characters.
  auto setStored = [&] {
    CopyText(p->jobInformationText1, 128, TEXT("old one"));
    CopyText(p->jobInformationText2, 32, TEXT("old two"));
    CopyText(p->jobInformationText3, 32, TEXT("OLD3"));
    CopyText(p->jobInformationText4, 128, TEXT("old four"));
  };
  // A double quote is refused in the first, second and fourth texts. The third also refuses a
  // hyphen and a space, while AB12cd passes. Each refusal has its own message and puts the focus
  // in the edit at fault.
  struct Case {
    const char *texts[4];
    UINT message;
    INT focus;
  } cases[] = {
      {{"Quarterly report", "Dept 7", "AB12cd", "Room 4, floor 2"}, 0, 0},
      {{"first", "ab\"c", "X1", "four"}, 11707, 2424},
      {{"first", "second", "AB-12", "four"}, 11708, 2426},
      {{"first", "second", "AB 12", "four"}, 11708, 2426},
      {{"a\"b", "second", "X", "four"}, 11706, 2422},
      {{"first", "second", "X", "say \"hi\""}, 11709, 2428},
  };
  for (const Case &c : cases) {
    setStored();
    const DevModePrivate before = *p;
    const INT_PTR result = Run(kJobInfoTextTemplate, JobInfoTextDlgProc, [&](HWND d) {
      EXPECT_EQ(TextOf(d, 2422), "old one");
      EXPECT_EQ(TextOf(d, 2426), "OLD3");
      const INT edits[4] = {2422, 2424, 2426, 2428};
      // All four edits are changed although at most one is wrong, so the byte comparison also
      // shows that the valid texts are held back.
      for (int i = 0; i < 4; ++i) Retype(d, edits[i], c.texts[i]);
      if (!c.message) {
        platui::Press(d, IDOK);
        // OK has already closed the dialog, so the checks for a refusal must not run on it.
        return;
      }
      ExpectRefused(d, c.message, c.focus, c.texts[1]);
      EXPECT_EQ(std::memcmp(&before, p, sizeof before), 0);
      platui::Press(d, IDCANCEL);
    });
    EXPECT_EQ(result, c.message ? IDCANCEL : IDOK);
    if (c.message) {
      EXPECT_EQ(std::memcmp(&before, p, sizeof before), 0) << c.message;
      continue;
    }
    // The first text is 16 characters long, so the zero check further down starts at index 16.
    EXPECT_EQ(Narrow(p->jobInformationText1), c.texts[0]);
    EXPECT_EQ(Narrow(p->jobInformationText2), c.texts[1]);
    EXPECT_EQ(Narrow(p->jobInformationText3), c.texts[2]);
    EXPECT_EQ(Narrow(p->jobInformationText4), c.texts[3]);
    // Zero-filled behind the text.
    for (int i = 16; i < 128; ++i) EXPECT_EQ(p->jobInformationText1[i], 0);
  }

  // The edits' limits, and button 20 empties them without touching the fields.
  setStored();
  const DevModePrivate before = *p;
  Run(kJobInfoTextTemplate, JobInfoTextDlgProc, [&](HWND d) {
    Retype(d, 2424, std::string(40, 'x'));
    // The field holds 32 characters including the terminator, so 31 of the 40 typed ones remain.
    EXPECT_EQ(TextOf(d, 2424).size(), 31u);
    platui::ClickId(d, 20);
    for (INT id : {2422, 2424, 2426, 2428}) EXPECT_EQ(TextOf(d, id), "");
    platui::Press(d, IDCANCEL);
  });
  EXPECT_EQ(std::memcmp(&before, p, sizeof before), 0);
}

// ---- the user dialog ----

class UserDialogTest : public SubDialogsTest {
protected:
  // Changes the user while keeping the machine: the present identity is read, the names are
  // replaced, and the result is set. A user without a DNS domain gets no domain name at all.
  void SetIdentity(const char *user, const char *display, const char *dnsDomain) {
    PlatIdentity id{};
    PlatGetIdentity(&id);
    // Copied into the fixture, so the pointer handed back below refers to memory that lasts as
    // long as the test.
    computer_ = id.computerName ? id.computerName : "";
    id.userName = user;
    id.displayName = display;
    id.dnsDomain = dnsDomain;
    id.domain = dnsDomain ? "CORP" : nullptr;
    id.computerName = computer_.c_str();
    PlatSetIdentity(&id);
  }
  INT_PTR RunUser(std::function<void(HWND)> step) { return Run(kUserPasswordTemplate, UserPasswordDlgProc, step); }
  // Reads the password back through the accessor, under whichever identity is current at the time.
  std::string StoredPassword() {
    WCHAR out[64];
    GetDevModePassword(s_->devModePrivate, out, 64);
    return Narrow(out);
  }
  // Looks for the clear text as 16-bit characters at each byte offset, odd ones included. The
  // bound keeps the comparison inside the 512 bytes of the field.
  bool FieldHolds(const char *clear) {
    std::basic_string<WCHAR> w = qxtest::W(clear);
    const BYTE *field = s_->devModePrivate->authPassword;
    const size_t n = w.size() * sizeof(WCHAR);
    for (size_t i = 0; i + n <= 512; ++i)
      if (std::memcmp(field + i, w.data(), n) == 0) return true;
    return false;
  }
  // No stored password means that every byte of the field is zero.
  bool FieldEmpty() {
    for (BYTE b : s_->devModePrivate->authPassword)
      if (b) return false;
    return true;
  }
  std::string computer_;
};

TEST_F(UserDialogTest, NamesAndControlsFollowTheIdentityAndChecks) {
  struct Case {
    const char *display;
    const char *dns;
    SHORT winLogon, guest, save;
    const char *name;  // shown in 3832
    bool logonShown, logonEnabled, fieldsEnabled, guestEnabled;
    const char *password;  // shown in 3834
  } cases[] = {
      {"Ann Smith", "corp.example", 0, 0, 0, "corp.example\\ann", true, true, true, true, ""},
      {"Ann Smith", "corp.example", 1, 0, 0, "corp.example\\ann", true, true, false, false, "**********"},
      {"Ann Smith", "corp.example", 0, 1, 0, "Guest", true, false, false, true, ""},
      {"Ann Smith", nullptr, 0, 0, 0, "Ann Smith", false, false, true, true, ""},
      {"Ann Smith", nullptr, 1, 0, 0, "Ann Smith", false, false, true, true, ""},
      {nullptr, nullptr, 0, 0, 0, "ann", false, false, true, true, ""},
      {nullptr, nullptr, 0, 1, 0, "Guest", false, false, false, true, ""},
      {nullptr, nullptr, 0, 0, 1, "saved name", false, false, true, true, ""},
  };
  for (const Case &c : cases) {
    SetIdentity("ann", c.display, c.dns);
    DevModePrivate *p = s_->devModePrivate;
    p->useWindowsLogonName = c.winLogon;
    p->authenticateGuest = c.guest;
    p->keepUserInformation = c.save;
    // Stored for every row, though only the row that keeps user information may show it.
    CopyText(p->authUserName, 256, TEXT("saved name"));
    // Neither 0 nor 1, so the check after the run can tell a written value from the old one.
    p->noDnsDomain = 7;
    const std::string what = std::string(c.name) + " " + std::to_string(c.winLogon) + std::to_string(c.guest);
    RunUser([&](HWND d) {
      EXPECT_EQ(TextOf(d, 3832), c.name) << what;
      EXPECT_EQ(TextOf(d, 3834), c.password) << what;
      EXPECT_EQ(Visible(d, 3830), c.logonShown) << what;
      EXPECT_EQ(Enabled(d, 3830), c.logonEnabled) << what;
      for (INT id : {3831, 3832, 3833, 3834}) EXPECT_EQ(Enabled(d, id), c.fieldsEnabled) << what << " " << id;
      EXPECT_EQ(Enabled(d, 3840), c.guestEnabled) << what;
      platui::Press(d, IDCANCEL);
    });
    // Written at every fill, also when cancelled.
    EXPECT_EQ(p->noDnsDomain, c.dns ? 0 : 1) << what;
    EXPECT_EQ(Narrow(p->authUserName), "saved name") << what;
  }

  // Checking guest shows the guest name and stores it with no password.
  SetIdentity("ann", "Ann Smith", nullptr);
  // The identity has to be set before this, because a stored password can be read only by the user
  // who protected it.
  ASSERT_TRUE(SetDevModePassword(s_->devModePrivate, TEXT("old")));
  s_->devModePrivate->authenticateGuest = 0;
  s_->devModePrivate->keepUserInformation = 1;
  EXPECT_EQ(RunUser([&](HWND d) {
              EXPECT_EQ(TextOf(d, 3834), "**********");
              platui::ClickId(d, 3840);
              EXPECT_EQ(TextOf(d, 3832), "Guest");
              EXPECT_FALSE(Enabled(d, 3834));
              platui::Press(d, IDOK);
            }),
            IDOK);
  EXPECT_EQ(Narrow(s_->devModePrivate->authUserName), "Guest");
  EXPECT_EQ(s_->devModePrivate->authenticateGuest, 1);
  EXPECT_TRUE(FieldEmpty());
}

TEST_F(UserDialogTest, PasswordIsStoredOnlyProtected) {
  SetIdentity("ann", "Ann Smith", nullptr);
  DevModePrivate *p = s_->devModePrivate;
  // Needed for the reopened dialog to show the saved name instead of the display name.
  p->keepUserInformation = 1;
  EXPECT_EQ(RunUser([&](HWND d) {
              Retype(d, 3832, "ann.s");
              Retype(d, 3834, "Pa55word");
              platui::Press(d, IDOK);
            }),
            IDOK);
  EXPECT_EQ(Narrow(p->authUserName), "ann.s");
  // The clear text must be nowhere in the field, yet the field is not empty and still reads back
  // as the same password.
  EXPECT_FALSE(FieldHolds("Pa55word"));
  EXPECT_FALSE(FieldEmpty());
  EXPECT_EQ(StoredPassword(), "Pa55word");
  for (WCHAR c : s_->UserDlgPassword) EXPECT_EQ(c, 0); // the clear copy is wiped

  // Reopening shows the placeholder; OK untouched keeps the bytes.
  BYTE kept[512];
  // The bytes themselves are kept, so protecting the same password anew would count as a change if
  // the bytes differed.
  std::memcpy(kept, p->authPassword, 512);
  RunUser([&](HWND d) {
    EXPECT_EQ(TextOf(d, 3832), "ann.s");
    EXPECT_EQ(TextOf(d, 3834), "**********");
    platui::Press(d, IDOK);
  });
  EXPECT_EQ(std::memcmp(kept, p->authPassword, 512), 0);

  // Typing replaces it; Cancel wipes the clear copy too.
  RunUser([&](HWND d) {
    Retype(d, 3834, "n3w");
    platui::Press(d, IDCANCEL);
  });
  // The password typed before Cancel has not reached the field, which still holds the earlier
  // bytes.
  EXPECT_EQ(std::memcmp(kept, p->authPassword, 512), 0);
  for (WCHAR c : s_->UserDlgPassword) EXPECT_EQ(c, 0);
  RunUser([&](HWND d) {
    Retype(d, 3834, "n3w");
    platui::Press(d, IDOK);
  });
  EXPECT_EQ(StoredPassword(), "n3w");

  // Protection that fails stores nothing and keeps the dialog open.
  std::memcpy(kept, p->authPassword, 512);
  // Makes protection fail from here until it is reset, to exercise the path where the password
  // cannot be stored.
  PlatSetProtectDataFailure(NTE_BAD_KEY_STATE);
  RunUser([&](HWND d) {
    Retype(d, 3832, "someone");
    Retype(d, 3834, "other");
    // Counted just before OK, so the check sees exactly the one warning sound that this press
    // adds.
    const size_t beeps = platui::Beeps().size();
    platui::Press(d, IDOK);
    EXPECT_TRUE(IsWindow(d));
    ASSERT_EQ(platui::Beeps().size(), beeps + 1);
    EXPECT_EQ(platui::Beeps().back(), UINT(MB_ICONWARNING));
    platui::Press(d, IDCANCEL);
  });
  // Must be switched off again, as the later runs need protection to work.
  PlatSetProtectDataFailure(0);
  EXPECT_EQ(std::memcmp(kept, p->authPassword, 512), 0);
  // The new user name is not stored either: a failure leaves the name and the password as the
  // matching pair they were.
  EXPECT_EQ(Narrow(p->authUserName), "ann.s");
  EXPECT_FALSE(FieldHolds("other"));

  // Another user cannot read it: no placeholder, and OK stores that user's own choice.
  SetIdentity("bob", "Bob Jones", nullptr);
  RunUser([&](HWND d) {
    // The field still holds ann's password, but bob cannot read it, so the dialog must not suggest
    // that he has one.
    EXPECT_EQ(TextOf(d, 3834), "");
    platui::Press(d, IDCANCEL);
  });

  // The Windows logon name goes with no password.
  SetIdentity("ann", "Ann Smith", "corp.example");
  p->useWindowsLogonName = 1;
  RunUser([&](HWND d) {
    // The placeholder shows although OK will empty the field: it stands for the logon and not for
    // a stored password.
    EXPECT_EQ(TextOf(d, 3834), "**********");
    platui::Press(d, IDOK);
  });
  EXPECT_TRUE(FieldEmpty());
}

// ---- notices ----

TEST_F(SubDialogsTest, NoticeChecksToggleTheirBits) {
  // Pairs each notice's template and procedure with its check box and the bit that suppresses it.
  struct Case {
    UINT templateId;
    DLGPROC proc;
    INT check;
    DWORD bit;
  } cases[] = {{kFinishingNoticeTemplate, FinishingNoticeDlgProc, 2410, 0x2},
               {kFinisherNoticeTemplate, FinisherNoticeDlgProc, 2434, 0x1}};
  for (const Case &c : cases) {
    DevModePrivate *p = s_->devModePrivate;
    p->noticeSuppression = 0;
    EXPECT_EQ(Run(c.templateId, c.proc, [&](HWND d) {
                // The box is the inverse of the bit: checked means the notice is still shown, so a
                // cleared word starts checked.
                EXPECT_TRUE(Checked(d, c.check));
                // Both templates carry a picture in 2411, and it has to be loaded by the time the
                // dialog is up.
                EXPECT_EQ(SendDlgItemMessageW(d, 2411, BMM_GETBITMAP, 0, 0) != 0, true);
                platui::ClickId(d, c.check);
                EXPECT_FALSE(Checked(d, c.check));
                platui::Press(d, IDOK);
              }),
              IDOK);
    // Compares the whole word, so a notice that touched the other one's bit would fail.
    EXPECT_EQ(p->noticeSuppression, c.bit);
    Run(c.templateId, c.proc, [&](HWND d) {
      EXPECT_FALSE(Checked(d, c.check));
      platui::ClickId(d, c.check);
      EXPECT_TRUE(Checked(d, c.check));
      platui::ClickId(d, c.check);
      platui::ClickId(d, c.check);
      platui::Press(d, IDCANCEL);
    });
    // Three clicks take the bit from set to clear, set and clear again. Cancel keeps that result,
    // unlike in the Advanced dialog, where it drops the changes.
    EXPECT_EQ(p->noticeSuppression, 0u);
  }
}

} // namespace
