// The Setup page on the English dialog module, driven as a user would, its
// duplex-unit question and the About dialog.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "custom_size_dialog.h"
#include "datafile.h"
#include "lang_modules.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "page_layout_dialog.h"
#include "platform_ui.h"
#include "region_select.h"
#include "restore_defaults.h"
#include "setup_lists.h"
#include "setup_page.h"
#include "sheet_pages.h"
#include "ui_fixture.h"
#include "user_papers.h"

namespace {

using namespace qxpt;
using qxtest::kModelA;
using qxtest::Narrow;

// HostProc cannot reach the fixture, so the count of PSM_CHANGED messages lives at namespace
// scope. SetUp and the end of Open set it back to zero, so a test counts what happens after the
// page is up.
int g_changed = 0;

// Plays the property sheet: the page is opened as a child of this dialog, so a PSM_CHANGED sent to
// its parent lands here. It returns TRUE for WM_INITDIALOG, which leaves the focus to the dialog
// manager, and FALSE for other messages.
INT_PTR CALLBACK HostProc(HWND, UINT message, WPARAM, LPARAM) {
  if (message == PSM_CHANGED) ++g_changed;
  return message == WM_INITDIALOG;
}



class SetupPageTest : public qxtest::UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    s_ = MakeEnglishSheet();
    p_ = s_->devModePrivate;
    g_changed = 0;
  }
  // Opens the page as a property sheet would: the dialog procedure gets a PROPSHEETPAGEW whose
  // lParam carries the sheet state. psp_ is a member so that this pointer stays valid after Open
  // returns. Set up s_ and p_ before calling, since what the page shows at first comes from them.
  HWND Open() {
    host_ = platui::OpenDialog(testModule_, MAKEINTRESOURCEW(100), HostProc, 0);
    psp_ = {};
    psp_.dwSize = sizeof psp_;
    psp_.lParam = reinterpret_cast<LPARAM>(s_);
    HWND page = platui::OpenDialog(englishDialogs_, MAKEINTRESOURCEW(kSetupTemplate), qxpt::SetupDlgProc,
                                   reinterpret_cast<LPARAM>(&psp_), host_);
    EXPECT_NE(page, nullptr);
    SendMessageW(page, WM_CHILDACTIVATE, 0, 0);
    // Reset last, so that messages caused by opening and activating the page do not count as user
    // changes.
    g_changed = 0;
    return page;
  }
  void TearDown() override {
    // The simulated user's steps run inside callbacks, so their failures are gathered there and
    // turned into test failures here, before the base fixture is taken down.
    for (const std::string &f : platui::TakeFailures()) ADD_FAILURE() << f;
    UiTest::TearDown();
  }
  // The fixture's output bin conflicts with every check: the user accepts.
  static void AcceptConflict() { AnswerConflict(IDOK); }
  std::string Text(UINT id) {
    WCHAR t[256];
    LoadStringW(englishStrings_, id, t, 256);
    return Narrow(t);
  }
  // The next conflict dialog is answered with `answer` (IDCANCEL refuses).
  static void AnswerConflict(INT answer) {
    // The handler runs later, when the dialog appears, so `answer` is captured by value. Queue the
    // answers in the order the dialogs will come up, before the action that opens them.
    platui::OnDialog([answer](HWND conflict) { platui::Press(conflict, answer); });
  }
  // The next message boxes are answered with OK and their texts kept in order.
  void KeepMessages(size_t count) {
    // Queues one handler per expected box, so `count` has to match the number of warnings. The
    // tests clear messages_ first and then compare the whole list, which checks the order as well.
    for (size_t i = 0; i < count; ++i)
      platui::OnMessageBox(IDOK, [this](const platui::MessageBoxCall &m) {
        messages_.push_back(Narrow(reinterpret_cast<const WCHAR *>(m.text.c_str())));
      });
  }
  // The warnings of the long-paper rules: 11950 (copies) comes with 11958.
  std::vector<std::string> LongPaperWarnings(const std::vector<UINT> &ids) {
    std::vector<std::string> texts;
    for (UINT id : ids) texts.push_back(id == 11950 ? Text(11950) + Text(11958) : Text(id));
    return texts;
  }
  static LPARAM Selected(HWND page, INT combo) {
    // Goes from the selected row to that row's item data, because rows shift with the model and
    // its options while the data names the choice. With no selection CB_GETCURSEL gives a negative
    // value and the result is -1.
    const LRESULT item = SendDlgItemMessageW(page, combo, CB_GETCURSEL, 0, 0);
    return item < 0 ? -1 : SendDlgItemMessageW(page, combo, CB_GETITEMDATA, WPARAM(item), 0);
  }
  static void Retype(HWND dialog, INT id, const std::string &text) {
    HWND edit = GetDlgItem(dialog, id);
    SetWindowTextW(edit, TEXT(""));
    // Replacing the text from code leaves an edit control marked as unmodified, so the flag is set
    // by hand to make the change look like the user's. Each char of `text` is then widened by
    // itself, which suits plain ASCII such as "150.0".
    SendMessageW(edit, EM_SETMODIFY, TRUE, 0);
    platui::Type(edit, std::u16string(text.begin(), text.end()));
  }
  void UseModel(const WCHAR *model) {
    // p_ points at the private part of s_, so both have to be replaced together. References into
    // the old sheet, such as a `dm` taken earlier, no longer refer to the job under test; take
    // them after this call.
    s_ = MakeEnglishSheet(model);
    p_ = s_->devModePrivate;
  }
  // Papers from 76.2 x 127 mm to 300 x 450 mm fit the model.
  void WideLimits() {
    // Limits are in tenths of a millimetre, so 762 is 76.2 mm. They are written to the entry of
    // the model named in p_, not to the sheet, so call this after UseModel.
    for (SizeLimitRecord &l : FindModelEntry(p_->modelName)->sizeLimits)
      l.minWidthMm = 762, l.maxWidthMm = 3000, l.minLengthMm = 1270, l.maxLengthMm = 4500;
  }
  SheetState *s_ = nullptr;
  std::vector<std::string> messages_;
  DevModePrivate *p_ = nullptr;
  HWND host_ = nullptr;
  PROPSHEETPAGEW psp_{};
};

// Without the duplex unit one entry above the 4-up item is missing: the list shrinks from 9 to 8
// and the same choice moves from row 4 to row 3. Code that treats the row as the choice would
// break here.
TEST_F(SetupPageTest, LayoutItemsFollowTheDuplexUnit) {
  struct Case {
    bool unit;
    size_t items;
    LRESULT fourUp;
  } cases[] = {{true, 9, 4}, {false, 8, 3}};
  for (const Case &c : cases) {
    // Bit 8 of installedOptions stands for the duplex unit. The casts are needed because | and &
    // yield an int.
    p_->installedOptions = c.unit ? WORD(p_->installedOptions | 8) : WORD(p_->installedOptions & ~8);
    p_->pageLayoutMode = 0;
    p_->nupChoice = 2;  // 4 pages per sheet
    HWND page = Open();
    EXPECT_EQ(qxtest::ComboData(page, 121).size(), c.items);
    EXPECT_EQ(SendDlgItemMessageW(page, 121, CB_GETCURSEL, 0, 0), c.fourUp);
    DestroyWindow(page);
  }
  // Choosing 2 pages per sheet writes the grid.
  HWND page = Open();
  // The last pass left the duplex bit cleared, so this pick runs on the 8-item list. Item data 3
  // becomes nupChoice 1: data and stored choice are numbered differently.
  AcceptConflict();
  ASSERT_TRUE(qxtest::PickComboData(page, 121, 3));
  EXPECT_EQ(p_->nupChoice, 1);
  EXPECT_EQ(p_->pagesPerSheet, 2);
  EXPECT_EQ(p_->nupGridFirst, 1);
  EXPECT_EQ(p_->nupGridSecond, 2);
  EXPECT_GT(g_changed, 0);
}

// Turning duplex to horizontal or vertical may move the binding edge: 19 becomes 18 for
// horizontal, 18 becomes 17 for vertical, and 17 already suits vertical and stays. manualDuplex
// has to survive each change.
TEST_F(SetupPageTest, DuplexMovesTheBindingAndKeepsManualDuplex) {
  p_->installedOptions |= 8;
  s_->devMode->pub.dmDefaultSource = 2;  // no duplex question
  p_->manualDuplex = 1;
  struct Case {
    SHORT from, duplex, to;
  } cases[] = {{19, DMDUP_HORIZONTAL, 18}, {18, DMDUP_VERTICAL, 17}, {17, DMDUP_VERTICAL, 17}};
  for (const Case &c : cases) {
    // Starts from the opposite duplex kind, so that the pick below is a real change and not a
    // repeat of the current value.
    s_->devMode->pub.dmDuplex = c.duplex == DMDUP_VERTICAL ? DMDUP_HORIZONTAL : DMDUP_VERTICAL;
    p_->bindingEdgeUse = p_->bindingEdgeWordNup = c.from;
    HWND page = Open();
    AcceptConflict();
    ASSERT_TRUE(qxtest::PickComboData(page, 131, c.duplex)) << c.from;
    EXPECT_EQ(s_->devMode->pub.dmDuplex, c.duplex);
    EXPECT_EQ(p_->bindingEdgeUse, c.to) << c.from;
    EXPECT_EQ(p_->manualDuplex, 1);
    DestroyWindow(page);
  }
}

// The first click on check box 160 takes the kind from 3 to 1 and turns colour printing off. The
// second has to bring back kind 3 and tab mode 2, the values that the kept fields also hold from
// the start.
TEST_F(SetupPageTest, GreyScaleTwiceRestoresTheColourSettings) {
  p_->monochromeSetUpPrompt = 1;
  p_->colourPrintingOn = 1;
  p_->monochromeKind = 3;
  p_->colourTabMode = 2;
  p_->monochromeKindKept = 3;
  p_->colourTabModeKept = 2;
  HWND page = Open();
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, 160)));
  platui::ClickId(page, 160);
  EXPECT_EQ(s_->devMode->pub.dmColor, DMCOLOR_MONOCHROME);
  EXPECT_EQ(p_->colourPrintingOn, 0);
  EXPECT_EQ(p_->monochromeKind, 1);
  EXPECT_EQ(IsDlgButtonChecked(page, 160), UINT(BST_CHECKED));
  platui::ClickId(page, 160);
  EXPECT_EQ(s_->devMode->pub.dmColor, DMCOLOR_COLOR);
  EXPECT_EQ(p_->monochromeKind, 3);
  EXPECT_EQ(p_->colourTabMode, 2);
}

// The picture reports a click as WM_COMMAND from control 150 with the row of the source combo in
// lParam, where an ordinary control would pass its window handle. At least two sources are needed
// so that there is another one to choose.
TEST_F(SetupPageTest, PrinterPictureRegions) {
  HWND page = Open();
  HWND combo = GetDlgItem(page, kSourceCombo);
  const LRESULT current = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  ASSERT_GE(count, 2);
  const SHORT before = s_->devMode->pub.dmDefaultSource;
  // The selected source's region: nothing changes, no PSM_CHANGED.
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(150, 0), current);
  EXPECT_EQ(g_changed, 0);
  EXPECT_EQ(s_->devMode->pub.dmDefaultSource, before);
  // A region without an item: nothing changes.
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(150, 0), count + 3);
  EXPECT_EQ(s_->devMode->pub.dmDefaultSource, before);
  EXPECT_EQ(g_changed, 0);
  // Another region: the source follows, combo 114 too and takes the focus.
  const LRESULT other = current == 0 ? 1 : 0;
  // The row leads to item data, which is an index into the model's sources, and GetSourceIdAt
  // turns that into the id stored in dmDefaultSource. Comparing the row itself with the job's
  // source would be wrong.
  const INT wanted = GetSourceIdAt(&s_->model, INT(SendMessageW(combo, CB_GETITEMDATA, WPARAM(other), 0)));
  // Queued only now, because the two messages above must not lead to a check.
  AcceptConflict();
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(150, 0), other);
  EXPECT_EQ(s_->devMode->pub.dmDefaultSource, wanted);
  EXPECT_EQ(GetSourceIdAt(&s_->model, INT(SendMessageW(combo, CB_GETITEMDATA,
                                                        WPARAM(SendMessageW(combo, CB_GETCURSEL, 0, 0)), 0))),
            wanted);
  EXPECT_EQ(GetFocus(), combo);
  EXPECT_GT(g_changed, 0);
}

// Papers 256, 263 and 264 go through the custom-size dialog and a second
// check; the one of 256 offers the envelope choice where the model has 264.
TEST_F(SetupPageTest, CustomSizesTakeTheDialogsSizeUnlessTheSecondCheckIsCancelled) {
  // Up to three dialogs follow one pick: the first check's conflict, the size dialog and the
  // second check's conflict. The last row cancels the size dialog, so the second check is not
  // reached and its answer of 0 is not used.
  struct Case {
    const WCHAR *model;
    SHORT paper;
    bool envelopeTemplate;
    INT dialog;  // the custom-size dialog's answer
    INT second;  // the second check's conflict answer
  } cases[] = {
      {qxtest::kModelA, 256, false, IDOK, IDOK},   {qxtest::kModelC, 256, true, IDOK, IDOK},
      {qxtest::kModelC, 263, false, IDOK, IDOK},   {qxtest::kModelC, 256, true, IDOK, IDCANCEL},
      {qxtest::kModelA, 256, false, IDCANCEL, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.paper) + (c.envelopeTemplate ? " envelope" : "") + " " + std::to_string(c.dialog) +
                 " " + std::to_string(c.second));
    UseModel(c.model);
    WideLimits();
    DEVMODEW &dm = s_->devMode->pub;
    // The job starts at 100.0 x 150.0 mm with unit value 1, all different from what is typed
    // below, so both a taken and a refused size can be told apart.
    p_->customPaperWidth = 1000, p_->customPaperLength = 1500, p_->unitCustomSizesShown = 1;
    p_->reserved244 = p_->customSizeEnvelope = 0;
    // A full copy, since `dm` refers to the live job and would show the new values after the pick.
    const DriverDevMode before = *s_->devMode;
    HWND page = Open();
    AcceptConflict();
    bool envelopeTemplate = false;
    platui::OnDialog([&](HWND d) {
      envelopeTemplate = GetDlgItem(d, 1942) != nullptr;
      // The unit is chosen before typing so that the figures are read as millimetres: "150.0" ends
      // up as 1500 tenths, and the stored unit goes from 1 to 0.
      platui::ClickId(d, 1931);  // millimetres
      Retype(d, 1911, "150.0");
      Retype(d, 1913, "200.0");
      if (envelopeTemplate) platui::ClickId(d, 1942);
      platui::Press(d, c.dialog);
    });
    if (c.dialog == IDOK) AnswerConflict(c.second);
    ASSERT_TRUE(qxtest::PickComboData(page, kPaperCombo, c.paper));
    EXPECT_EQ(envelopeTemplate, c.envelopeTemplate);
    if (c.dialog == IDOK && c.second == IDOK) {
      EXPECT_EQ(dm.dmPaperSize, c.paper);
      EXPECT_EQ(dm.dmPaperWidth, 1500);
      EXPECT_EQ(dm.dmPaperLength, 2000);
      EXPECT_EQ(p_->customPaperWidth, 1500);
      EXPECT_EQ(p_->customPaperLength, 2000);
      EXPECT_EQ(p_->unitCustomSizesShown, 0);
      EXPECT_EQ(p_->reserved244, c.envelopeTemplate ? 1 : 0);
      EXPECT_EQ(p_->customSizeEnvelope, c.envelopeTemplate ? 1 : 0);
      const DWORD sizeFields = DM_PAPERWIDTH | DM_PAPERLENGTH;
      // Paper 256 marks its width and length as set in dmFields. Paper 263 fills in the same two
      // sizes but leaves both bits clear.
      EXPECT_EQ(dm.dmFields & sizeFields, c.paper == 256 ? sizeFields : 0u);
      EXPECT_EQ(Selected(page, kPaperCombo), c.paper);
    } else {
      EXPECT_EQ(dm.dmPaperSize, before.pub.dmPaperSize);
      EXPECT_EQ(dm.dmPaperWidth, before.pub.dmPaperWidth);
      EXPECT_EQ(dm.dmPaperLength, before.pub.dmPaperLength);
      // A refusal at the second check comes after the size dialog's OK, so the custom size, the
      // unit and the envelope flag must all go back to their old values, not just the paper.
      EXPECT_EQ(p_->customPaperWidth, 1000);
      EXPECT_EQ(p_->customPaperLength, 1500);
      EXPECT_EQ(p_->unitCustomSizesShown, 1);
      EXPECT_EQ(p_->reserved244, 0);
      EXPECT_EQ(p_->customSizeEnvelope, 0);
      EXPECT_EQ(Selected(page, kPaperCombo), before.pub.dmPaperSize);
    }
    DestroyWindow(page);
  }
}

// Paper 278: the long-paper dialog's values become the job's, and the copies
// and quality give way to the length with a warning each.
TEST_F(SetupPageTest, LongPaperTakesTheDialogsValuesAndAppliesTheCopiesAndQualityRules) {
  struct Case {
    // Copies that break the rule for the length fall to 1: at 100 mm, 7 is no multiple of 5 and
    // gives 1, while 10 stays. A single copy passes without a warning. Qualities -3 and -4 become
    // -2, while -1 and -2 stay. After a cancel neither rule is applied, so 7 and -4 remain.
    SHORT length, copies, quality;
    INT dialog;
    SHORT copiesAfter, qualityAfter;
    std::vector<UINT> messages;
  } cases[] = {
      {400, 40, -2, IDOK, 40, -2, {}},                // a multiple of 20 below 50.8 mm
      {400, 30, -1, IDOK, 1, -1, {11950}},
      {1000, 7, -2, IDOK, 1, -2, {11950}},            // below 127 mm: multiples of 5
      {1000, 10, -4, IDOK, 10, -2, {11957}},
      {2000, 3, -3, IDOK, 1, -2, {11950, 11957}},     // below 254 mm: even numbers
      {2600, 3, -2, IDOK, 3, -2, {}},                 // from 254 mm on: any number
      {1000, 1, -2, IDOK, 1, -2, {}},
      {1000, 7, -4, IDCANCEL, 7, -4, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " mm/10, " + std::to_string(c.copies) + " copies");
    UseModel(qxtest::kModelA);
    DEVMODEW &dm = s_->devMode->pub;
    // Restored before the job's own values are written, as it would overwrite them if it came
    // later.
    RestoreLongPaperGroup(s_, kRestoreModelDefaults);
    // The inch fields hold thousandths of an inch: 2100 * 1000 / 254 is 8267 after truncation. The
    // product is far beyond a SHORT, so it is worked out as an int and only the quotient is cast.
    p_->longPaperWidth = 2100, p_->longPaperWidthInch = SHORT(2100 * 1000 / 254);
    p_->longPaperLength = c.length, p_->longPaperLengthInch = SHORT(c.length * 1000 / 254);
    p_->longPaperStartPosition = p_->startPositionInch = 0;
    p_->longPaperCutLength = 300, p_->cutLengthInch = 500;
    p_->longPaperMargin = p_->marginInch = 0;
    p_->longPaperAdjustmentMode = 1, p_->longPaperPrintMode = 2, p_->longPaperCut = 1, p_->cutOnFly = 1;
    // Set beforehand to show both outcomes: an accepted long paper clears the envelope flag, a
    // cancelled one leaves it.
    p_->customSizeEnvelope = 1;
    dm.dmCopies = c.copies;
    dm.dmPrintQuality = p_->printQualityShown = c.quality;
    const SHORT paper = dm.dmPaperSize;
    HWND page = Open();
    AcceptConflict();
    // The dialog is closed without editing, so the values prepared above are the ones it hands
    // back.
    platui::OnDialog([&](HWND d) { platui::Press(d, c.dialog); });
    messages_.clear();
    KeepMessages(c.messages.size());
    ASSERT_TRUE(qxtest::PickComboData(page, kPaperCombo, 278));
    EXPECT_EQ(messages_, LongPaperWarnings(c.messages));
    EXPECT_EQ(dm.dmCopies, c.copiesAfter);
    EXPECT_EQ(dm.dmPrintQuality, c.qualityAfter);
    EXPECT_EQ(p_->printQualityShown, c.qualityAfter);
    if (c.dialog == IDCANCEL) {
      EXPECT_EQ(dm.dmPaperSize, paper);
      EXPECT_EQ(p_->longPaperFlags & 1, 0u);
      EXPECT_EQ(p_->customSizeEnvelope, 1);
      DestroyWindow(page);
      continue;
    }
    EXPECT_EQ(dm.dmPaperSize, 278);
    EXPECT_EQ(dm.dmPaperWidth, 2100);
    EXPECT_EQ(dm.dmPaperLength, c.length);
    // Bit 0 of longPaperFlags is set while the job uses a long paper; the cancelled case above
    // leaves it clear.
    EXPECT_EQ(p_->longPaperFlags & 1, 1u);
    EXPECT_EQ(p_->customSizeEnvelope, 0);
    EXPECT_EQ(p_->keptPrintMode, 2);
    EXPECT_EQ(p_->keptAdjustmentMode, 1);
    EXPECT_EQ(p_->keptLongPaperCut, p_->longPaperCut);
    // The kept cut length is the metric 300, not the inch figure 500, whereas the kept width and
    // length are compared with the inch fields.
    EXPECT_EQ(p_->keptCutLength, 300);
    EXPECT_EQ(p_->keptLongPaperWidth, p_->longPaperWidthInch);
    EXPECT_EQ(p_->keptLongPaperLength, p_->longPaperLengthInch);
    EXPECT_EQ(p_->keptCutOnFly, 1);
    EXPECT_EQ(Selected(page, kPaperCombo), 278);
    DestroyWindow(page);
  }
}

// The user's own papers: long ones take their entry's job values, plain ones
// their size and envelope flag unless the second check is cancelled.
TEST_F(SetupPageTest, UserPapersTakeTheirEntries) {
  // After the name come width and length in tenths of a millimetre. As the checks for paper 617
  // show, later fields hold print mode 1, adjustment mode 2, cut 0, start 300, cut length 600 and
  // margin 50, and the last three hold the width and length in thousandths of an inch and
  // cut-on-fly.
  WriteIniSection(TEXT("UserDefLong"),
                  "numDefine=2\nPaperEntry=617,618,\n"
                  "Paper617=Roll,2100,4500,0,0,1,2,0,300,600,50,0,0,0,8268,17716,1\n"
                  "Paper618=Strip,2000,1000,0,0,0,1,1,0,400,0,0,0,0,7874,3937,0\nUpdateNo=1");
  // Plain entries hold name, width, length and the envelope flag, which is 1 for paper 357 and 0
  // for 358.
  WriteIniSection(TEXT("UserDefPaper"),
                  "numDefine=2\nPaperEntry=357,358,\nPaper357=Card,1000,1500,1,0\nPaper358=Memo,1200,1800,0,0\n"
                  "UpdateNo=1");
  // Both caches are read again after the sections are written and before a page is opened, so that
  // its paper list can offer the new entries.
  ReloadUserPaperCache();
  ReloadUserLongPaperCache();
  struct Case {
    SHORT paper;
    SHORT copies, quality;
    bool cutDisabled, collated;
    INT second;  // the second check's conflict answer of a plain user paper (0: none)
    SHORT width, length, copiesAfter, cut;
    std::vector<UINT> messages;
  } cases[] = {
      {617, 30, -2, false, true, 0, 2100, 4500, 30, 0, {}},     // 450 mm: any number of copies
      {618, 7, -4, false, true, 0, 2000, 1000, 1, 1, {11950, 11957}},
      {617, 30, -2, true, false, 0, 2100, 4500, 30, 1, {}},     // uncollated on a model that always cuts
      {617, 30, -2, true, true, 0, 2100, 4500, 30, 0, {}},
      {357, 7, -4, false, true, IDOK, 1000, 1500, 7, 0, {}},
      {358, 7, -4, false, true, IDOK, 1200, 1800, 7, 0, {}},
      {357, 7, -4, false, true, IDCANCEL, 0, 0, 7, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.paper) + (c.cutDisabled ? " always cut" : "") + (c.collated ? "" : " uncollated") +
                 " " + std::to_string(c.second));
    UseModel(qxtest::kModelA);
    WideLimits();
    DEVMODEW &dm = s_->devMode->pub;
    // Written in both directions on each pass, because this record is looked up by model name and
    // is not part of the fresh sheet from UseModel. Entry 617 asks for no cut; an always-cutting
    // model overrides that to 1 for an uncollated job only.
    FindModelDefaults(p_->modelName)->UDSLP_Cut_Disabled = c.cutDisabled ? 1 : 0;
    p_->detailFlags &= ~0x10;
    p_->collateDriver = c.collated ? 1 : 0;
    dm.dmCopies = c.copies;
    dm.dmPrintQuality = p_->printQualityShown = c.quality;
    p_->customSizeEnvelope = 0;
    const DEVMODEW before = dm;
    HWND page = Open();
    AcceptConflict();
    // Only plain user papers get a second check. The long ones use just the first conflict answer,
    // followed by any copies or quality warnings.
    if (c.second) AnswerConflict(c.second);
    messages_.clear();
    KeepMessages(c.messages.size());
    ASSERT_TRUE(qxtest::PickComboData(page, kPaperCombo, c.paper));
    EXPECT_EQ(messages_, LongPaperWarnings(c.messages));
    EXPECT_EQ(dm.dmCopies, c.copiesAfter);
    if (c.second == IDCANCEL) {
      EXPECT_EQ(dm.dmPaperSize, before.dmPaperSize);
      EXPECT_EQ(dm.dmPaperWidth, before.dmPaperWidth);
      EXPECT_EQ(dm.dmPaperLength, before.dmPaperLength);
      EXPECT_EQ(p_->customSizeEnvelope, 0);
      EXPECT_EQ(Selected(page, kPaperCombo), before.dmPaperSize);
      DestroyWindow(page);
      continue;
    }
    EXPECT_EQ(dm.dmPaperSize, c.paper);
    EXPECT_EQ(dm.dmPaperWidth, c.width);
    EXPECT_EQ(dm.dmPaperLength, c.length);
    EXPECT_EQ(Selected(page, kPaperCombo), c.paper);
    // Ids below 617 are the plain user papers here. The long-paper rules do not touch them: 7
    // copies and quality -4 stay, although the equally short paper 618 turns them into 1 and -2.
    if (c.paper < 617) {
      EXPECT_EQ(p_->customSizeEnvelope, c.paper == 357 ? 1 : 0);
      EXPECT_EQ(dm.dmPrintQuality, c.quality);
      EXPECT_EQ(p_->longPaperFlags & 1, 0u);
    } else {
      EXPECT_EQ(p_->customSizeEnvelope, 0);
      EXPECT_EQ(dm.dmPrintQuality, -2);
      EXPECT_EQ(p_->longPaperFlags & 1, 1u);
      EXPECT_EQ(p_->keptLongPaperCut, c.cut);
    }
    if (c.paper == 617) {
      EXPECT_EQ(p_->keptPrintMode, 1);
      EXPECT_EQ(p_->keptAdjustmentMode, 2);
      EXPECT_EQ(p_->keptStartPosition, 300);
      EXPECT_EQ(p_->keptCutLength, 600);
      EXPECT_EQ(p_->keptMargin, 50);
      EXPECT_EQ(p_->keptLongPaperWidth, 8268);
      EXPECT_EQ(p_->keptLongPaperLength, 17716);
      EXPECT_EQ(p_->keptCutOnFly, 1);
    }
    DestroyWindow(page);
  }
}

// Source and media type: taken when the check passes, the old choice shown
// again when the user cancels the conflict.
TEST_F(SetupPageTest, SourceAndMediaFollowTheCheck) {
  struct Case {
    INT combo, answer;
  } cases[] = {{kSourceCombo, IDOK}, {kSourceCombo, IDCANCEL}, {kMediaCombo, IDOK}, {kMediaCombo, IDCANCEL}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.combo) + " " + std::to_string(c.answer));
    UseModel(qxtest::kModelA);
    DEVMODEW &dm = s_->devMode->pub;
    HWND page = Open();
    const LPARAM old = Selected(page, c.combo);
    LPARAM other = -1;
    for (LPARAM data : qxtest::ComboData(page, c.combo))
      if (data != old && other < 0) other = data;
    ASSERT_GE(other, 0);
    const SHORT source = dm.dmDefaultSource, media = p_->mediaTypeCode;
    // Item data means different things in the two lists: for sources it is the index in the model,
    // for media it is a row of MediaRows, which holds the model's index. The expected code is
    // worked out before the pick.
    const INT wanted = c.combo == kSourceCombo ? GetSourceIdAt(&s_->model, INT(other))
                                               : GetMediaTypeCodeAt(&s_->model, s_->MediaRows[other]);
    AnswerConflict(c.answer);
    ASSERT_TRUE(qxtest::PickComboData(page, c.combo, other));
    const bool taken = c.answer == IDOK;
    EXPECT_EQ(Selected(page, c.combo), taken ? other : old);
    if (c.combo == kSourceCombo) {
      EXPECT_EQ(dm.dmDefaultSource, taken ? wanted : source);
      EXPECT_EQ(p_->mediaTypeCode, media);
      // A refused source sends no PSM_CHANGED, whereas a media pick sends it even when the user
      // cancels.
      EXPECT_EQ(g_changed > 0, taken);
    } else {
      EXPECT_EQ(p_->mediaTypeCode, taken ? wanted : media);
      if (!taken) {
        EXPECT_EQ(dm.dmDefaultSource, source);
      }
      EXPECT_GT(g_changed, 0);
    }
    DestroyWindow(page);
  }
}

// Booklet and poster on a printer that spools directly or takes RAW only:
// refused with a message before any check.
TEST_F(SetupPageTest, BookletAndPosterRefusedOnADirectOrRawPrinter) {
  s_->printer = AddPrinter(qxtest::kModelA);
  p_->installedOptions |= 8;
  s_->devMode->pub.dmDefaultSource = 2;  // no duplex question
  // The first GetPrinterW call only fetches the size. The strings of PRINTER_INFO_2W lie in the
  // same buffer, so it has to live until SetPrinterW is done. A failed ASSERT leaves the lambda,
  // not the test.
  auto setAttributes = [&](DWORD attributes) {
    DWORD needed = 0;
    GetPrinterW(printer_, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(GetPrinterW(printer_, 2, buffer.data(), needed, &needed));
    auto *info = reinterpret_cast<PRINTER_INFO_2W *>(buffer.data());
    // Both bits are cleared before the wanted one is set, so no attribute carries over from the
    // row before; the last two rows run with neither.
    info->Attributes = (info->Attributes & ~DWORD(PRINTER_ATTRIBUTE_DIRECT | PRINTER_ATTRIBUTE_RAW_ONLY)) | attributes;
    ASSERT_TRUE(SetPrinterW(printer_, 2, buffer.data(), 0));
  };
  struct Case {
    INT layout;
    DWORD attributes;
  } cases[] = {{1, PRINTER_ATTRIBUTE_DIRECT}, {2, PRINTER_ATTRIBUTE_DIRECT}, {1, PRINTER_ATTRIBUTE_RAW_ONLY},
               {2, PRINTER_ATTRIBUTE_RAW_ONLY}, {1, 0}, {2, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.layout) + " " + std::to_string(c.attributes));
    setAttributes(c.attributes);
    p_->pageLayoutMode = 0, p_->nupChoice = 0, p_->finishingPosition = 5;
    HWND page = Open();
    messages_.clear();
    if (c.attributes) KeepMessages(1);
    else AcceptConflict();
    ASSERT_TRUE(qxtest::PickComboData(page, 121, c.layout));
    EXPECT_EQ(messages_, c.attributes ? std::vector<std::string>{Text(4117)} : std::vector<std::string>{});
    EXPECT_EQ(p_->pageLayoutMode, c.attributes ? 0 : c.layout);
    EXPECT_EQ(Selected(page, 121), c.attributes ? 0 : c.layout);
    // A poster drops the finisher's booklet.
    EXPECT_EQ(p_->finishingPosition, !c.attributes && c.layout == 2 ? 0 : 5);
    DestroyWindow(page);
  }
}

// Buttons 117 and 122 act on their dialog's OK only; 20 puts the model's
// paper settings back once the check passes.
TEST_F(SetupPageTest, PaperFeedPageLayoutAndDefaultButtons) {
  p_->installedOptions |= 8;
  const SHORT defaultPaper = SHORT(GetPaperIdOfRow(&s_->model, s_->model.paper.defaultIndex));
  SHORT otherPaper = -1;
  // Looks for another paper below id 256, as the custom, long and user papers used in these tests
  // start there and come with dialogs or rules of their own.
  for (int row = 0; row < s_->model.paper.count && otherPaper < 0; ++row) {
    const INT id = GetPaperIdOfRow(&s_->model, row);
    if (id != defaultPaper && id < 256) otherPaper = SHORT(id);
  }
  ASSERT_GT(otherPaper, 0);
  DEVMODEW &dm = s_->devMode->pub;

  // 117: what the paper feed dialog changed shows after its OK.
  for (INT answer : {IDOK, IDCANCEL}) {
    dm.dmPaperSize = defaultPaper;
    HWND page = Open();
    platui::OnDialog([&](HWND d) {
      // The handler stands in for the user's work in the dialog by writing the job's paper
      // directly; the page then has to show it again after OK.
      if (answer == IDOK) dm.dmPaperSize = otherPaper;
      platui::Press(d, answer);
    });
    platui::ClickId(page, 117);
    EXPECT_EQ(Selected(page, kPaperCombo), answer == IDOK ? otherPaper : defaultPaper) << answer;
    EXPECT_EQ(g_changed > 0, answer == IDOK) << answer;
    DestroyWindow(page);
  }

  // 122: the layout combo follows the N-up choice, a signature drops the staple.
  struct LayoutCase {
    bool unit;
    INT answer;
    LRESULT position;
  } layouts[] = {{true, IDOK, 4}, {false, IDOK, 3}, {true, IDCANCEL, 0}};
  for (const LayoutCase &c : layouts) {
    SCOPED_TRACE(std::to_string(c.unit) + " " + std::to_string(c.answer));
    dm.dmPaperSize = defaultPaper;
    p_->installedOptions = c.unit ? WORD(p_->installedOptions | 8) : WORD(p_->installedOptions & ~8);
    p_->pageLayoutMode = 0, p_->nupChoice = 0, p_->pagesPerSheet = 1;
    // Gives the job a signature and a staple, bit 0 of finishingWord with position 3. OK must
    // clear both staple values, while Cancel keeps them and also discards the N-up choice made in
    // the dialog.
    p_->bookletSignature = 2, p_->finishingWord = 1, p_->staplePosition = 3;
    HWND page = Open();
    platui::OnDialog([&](HWND d) {
      EXPECT_TRUE(qxtest::PickComboData(d, kNupCombo, 2));  // 4 pages per sheet
      platui::Press(d, c.answer);
    });
    platui::ClickId(page, 122);
    const bool ok = c.answer == IDOK;
    EXPECT_EQ(SendDlgItemMessageW(page, 121, CB_GETCURSEL, 0, 0), c.position);
    EXPECT_EQ(p_->nupChoice, ok ? 2 : 0);
    EXPECT_EQ(p_->finishingWord & 1, ok ? 0u : 1u);
    EXPECT_EQ(p_->staplePosition, ok ? 0 : 3);
    EXPECT_EQ(g_changed > 0, ok);
    DestroyWindow(page);
  }

  // 20: refused, nothing changes; accepted, the model's paper comes back.
  p_->installedOptions |= 8;
  // The last layout pass was cancelled and left the signature and staple in place, so they are
  // cleared before button 20 is tried.
  p_->bookletSignature = -1, p_->finishingWord = 0;
  for (INT answer : {IDCANCEL, IDOK}) {
    dm.dmPaperSize = otherPaper;
    HWND page = Open();
    AnswerConflict(answer);
    platui::ClickId(page, 20);
    EXPECT_EQ(dm.dmPaperSize, answer == IDOK ? defaultPaper : otherPaper) << answer;
    EXPECT_EQ(Selected(page, kPaperCombo), dm.dmPaperSize) << answer;
    EXPECT_EQ(g_changed > 0, answer == IDOK) << answer;
    DestroyWindow(page);
  }
}

// Opening the page is enough to clean up the word: 0x210011 has 0x21 in its upper 16 bits and 0x11
// in the lower, and only the lower part remains when punchUnit is 0.
TEST_F(SetupPageTest, PunchUnitKindZeroClearsTheUpperHalf) {
  p_->punchUnit = 0;
  p_->punchHoles = 1;
  p_->finishingWord = 0x210011;
  Open();
  EXPECT_EQ(p_->finishingWord, 0x11u);
}

TEST_F(SetupPageTest, DuplexQuestion) {
  s_->printer = AddPrinter(kModelA);
  CopyText(s_->PrinterName, 260, TEXT("UI Printer"));
  p_->installedOptions |= 8;
  // With source 1 the question comes up; the tests that want to avoid it choose source 2.
  s_->devMode->pub.dmDefaultSource = 1;
  // Reads the answer from the printer's own data. -1 means that no value could be read, which
  // keeps this apart from a stored 0.
  auto stored = [&]() -> INT {
    DWORD type = 0, value = 0, needed = 0;
    if (GetPrinterDataW(printer_, const_cast<LPWSTR>(TEXT("DuplexTray")), &type, reinterpret_cast<BYTE *>(&value),
                        sizeof value, &needed) != ERROR_SUCCESS)
      return -1;
    return INT(value);
  };
  struct Case {
    bool check;
    INT answer;
  } cases[] = {{false, 0}, {true, 1}};
  // The order matters: OK without the check stores 0, so the second pass is asked again; OK with
  // the check stores 1, which silences the question for the pick after the loop.
  for (const Case &c : cases) {
    s_->devMode->pub.dmDuplex = DMDUP_SIMPLEX;
    HWND page = Open();
    int asked = 0;
    AcceptConflict();
    platui::OnDialog([&](HWND q) {
      ++asked;
      EXPECT_EQ(Narrow(reinterpret_cast<const WCHAR *>(platui::Text(GetDlgItem(q, 3910)).c_str())), Text(4243));
      if (c.check) platui::ClickId(q, 3911);
      platui::Press(q, IDOK);
    });
    ASSERT_TRUE(qxtest::PickComboData(page, 131, DMDUP_VERTICAL));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(stored(), c.answer);
    DestroyWindow(page);
  }
  // Answered with the check set: not asked again.
  s_->devMode->pub.dmDuplex = DMDUP_SIMPLEX;
  HWND page = Open();
  AcceptConflict();
  ASSERT_TRUE(qxtest::PickComboData(page, 131, DMDUP_VERTICAL));
  // Only the conflict answer was queued for this last pick. No step left over means that the
  // conflict came up and used it.
  EXPECT_EQ(platui::PendingSteps(), 0u);
}

class AboutTest : public SetupPageTest {
protected:
  std::string Run() {
    std::string line;
    // Queued before the call because LangDialogBox is modal and returns only once this handler has
    // pressed OK. The texts are read inside the handler, while the controls still exist.
    platui::OnDialog([&](HWND d) {
      line = Narrow(reinterpret_cast<const WCHAR *>(platui::Text(GetDlgItem(d, 1814)).c_str()));
      logoShown_ = IsWindowVisible(GetDlgItem(d, 1810)) != FALSE;
      model_ = Narrow(reinterpret_cast<const WCHAR *>(platui::Text(GetDlgItem(d, 1811)).c_str()));
      version_ = Narrow(reinterpret_cast<const WCHAR *>(platui::Text(GetDlgItem(d, 1812)).c_str()));
      platui::Press(d, IDOK);
    });
    EXPECT_EQ(LangDialogBox(GetModuleHandleW(nullptr), englishDialogs_, kAboutTemplate, nullptr, AboutDlgProc,
                            reinterpret_cast<LPARAM>(s_)),
              IDOK);
    return line;
  }
  void SetVersion(LPCWSTR section, LPCWSTR key, LPCWSTR ver) {
    WCHAR path[kPathChars];
    ASSERT_GT(ReadDriverDat(section, key, path, kPathChars, TRUE), 0);
    // ReadDriverDat supplies the path of the data file named by the section and key, and the
    // version is written into that file. A null `ver` deletes the key, which is how a file without
    // a version is made.
    WritePrivateProfileStringW(TEXT("VERSION"), TEXT("Ver"), ver, path);
  }
  bool logoShown_ = false;
  std::string model_, version_;
};

// The line joins the version of the model's default file and that of the common InitDataFile3 with
// " - ". A missing version leaves its side empty but keeps the separator, and a logo id of -1
// hides the picture.
TEST_F(AboutTest, VersionsModelAndLogo) {
  EXPECT_EQ(Run(), "5 - 2");
  EXPECT_EQ(version_, "1.0.7");
  EXPECT_EQ(logoShown_, s_->model.logoBitmapId != -1);
  SetVersion(kModelA, TEXT("DefaultFile"), TEXT("1.10"));
  SetVersion(TEXT("Common"), TEXT("InitDataFile3"), TEXT("2.01"));
  EXPECT_EQ(Run(), "1.10 - 2.01");
  SetVersion(kModelA, TEXT("DefaultFile"), nullptr);
  EXPECT_EQ(Run(), " - 2.01");
  s_->model.logoBitmapId = -1;
  Run();
  EXPECT_FALSE(logoShown_);
  // Only the one "%s" of string 2001 is filled.
  s_->stringModule = testModule_;
  Run();
  EXPECT_EQ(model_, "Model " + Narrow(kModelA) + " %d");
}

TEST_F(SetupPageTest, ReadOnlySheetDisablesTheListedControls) {
  // Set before Open, as the controls are checked right after the page comes up.
  s_->editable = 0;
  HWND page = Open();
  for (INT id : {112, 114, 116, 117, 121, 122, 131, 141, 150, 20})
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, id))) << id;
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, 442)));  // About stays
}

TEST_F(SetupPageTest, LibraryExportsThePageAndAbout) {
  InstallFile(QX_QXPT_UI_FILE, "QXPT_UI.DLL");
  // The full path makes sure that the installed copy is loaded and not another file found on the
  // search path. GetProcAddress is case-sensitive, so both procedures must be exported under
  // exactly these undecorated names.
  HMODULE library = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT_UI.DLL"));
  ASSERT_NE(library, nullptr);
  EXPECT_NE(GetProcAddress(library, "SetupDlgProc"), nullptr);
  EXPECT_NE(GetProcAddress(library, "AboutDlgProc"), nullptr);
  FreeLibrary(library);
}

} // namespace
