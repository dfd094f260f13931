// The Job Options finisher controls on template 200 of the English dialog
// module, hosted by a small dialog procedure that fills the combos and routes
// their selection changes to the handlers.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include "bitmap_control.h"
#include "constraints.h"
#include "job_options_page.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "platform_ui.h"
#include "setup_lists.h"
#include "sheet_pages.h"
#include "ui_fixture.h"

namespace {

using namespace qxpt;

// The host fills the combos in the order below while the dialog is created. Of the filled combos,
// output bin, staple, position and punch pass their selection changes on to a handler. Layout and
// duplex are filled but not routed, so a test reads those two after a handler has updated them.
INT_PTR CALLBACK HostProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto *sheet = reinterpret_cast<SheetState *>(lParam);
    // The sheet pointer arrives with WM_INITDIALOG alone; for WM_COMMAND lParam carries the
    // control's window. Without this store, the handlers below would have no sheet to work on.
    SetWindowLongPtrW(page, DWLP_USER, lParam);
    const DWORD capability = PaperCapability(sheet);
    FillLayoutCombo(page, sheet);
    FillOutputBinCombo(page, sheet);
    FillStapleCombo(page, sheet, capability);
    RefillPositionAndPunch(page, sheet, capability);
    SendDlgItemMessageW(page, kDuplexCombo, CB_SETCURSEL, WPARAM(FillDuplexCombo(page, sheet)), 0);
    return TRUE;
  }
  // Messages such as WM_SETFONT arrive before WM_INITDIALOG, so everything else must leave before
  // the sheet pointer is read. CB_SETCURSEL does not send CBN_SELCHANGE, so filling the combos
  // does not run the handlers; a test has to select as a user does.
  if (message != WM_COMMAND || HIWORD(wParam) != CBN_SELCHANGE) return FALSE;
  auto *sheet = reinterpret_cast<SheetState *>(GetWindowLongPtrW(page, DWLP_USER));
  switch (LOWORD(wParam)) {
  case kOutputBinCombo: OnOutputBinChange(page, sheet); return TRUE;
  case kStapleCombo: OnStapleChange(page, sheet); return TRUE;
  case kPositionCombo: OnPositionChange(page, sheet); return TRUE;
  case kPunchCombo: OnPunchChange(page, sheet); return TRUE;
  }
  return FALSE;
}

// Returns the item data in list order, so a comparison checks the order as well as the contents. A
// missing control gives a count of 0 and so an empty list.
std::vector<DWORD> Items(HWND page, INT id) {
  std::vector<DWORD> out;
  HWND combo = GetDlgItem(page, id);
  const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) out.push_back(DWORD(SendMessageW(combo, CB_GETITEMDATA, WPARAM(i), 0)));
  return out;
}

// Yields 0xFFFFFFFF when nothing is selected. Item data 0 is a real choice, such as no stapling,
// so 0 could not stand for an empty selection.
DWORD Selected(HWND page, INT id) {
  HWND combo = GetDlgItem(page, id);
  const LRESULT at = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  return at < 0 ? 0xFFFFFFFF : DWORD(SendMessageW(combo, CB_GETITEMDATA, WPARAM(at), 0));
}

// Picks the item whose data is value, as the user would.
bool Pick(HWND page, INT id, DWORD value) {
  // The list is read afresh because handlers refill combos. An absent value gives false, so
  // ASSERT_TRUE around a pick also proves that the choice was on offer.
  const std::vector<DWORD> items = Items(page, id);
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == value) return platui::Select(GetDlgItem(page, id), INT(i));
  return false;
}

constexpr DWORD kAllBins = 0x2000 | 0x1000 | 0x4000 | 0x8000;
constexpr DWORD kFullCapability = 0xFFFFFFFF;

// Each test starts from one sheet on which finisher and duplex unit are installed and the
// capability is unrestricted, then narrows what it needs. Settings are written to the sheet first
// and the page is opened afterwards, because the lists are built in WM_INITDIALOG.
class FinisherTest : public qxtest::UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    LoadEnglishModules();
    // The control classes must be registered before a page opens: Windows does not create a dialog
    // whose template names an unknown window class.
    ASSERT_TRUE(RegisterControlClasses(GetModuleHandleW(nullptr), nullptr));
    s_ = MakeSheet();
    s_->stringModule = englishStrings_;
    s_->dialogModule = englishDialogs_;
    s_->model.flags |= kFlagA3Printer;
    s_->model.modelId = 2;
    DriverDevMode *dm = s_->devMode;
    // In the Windows numbering this is A4, portrait, duplex on the long edge and automatic paper
    // source.
    dm->pub.dmPaperSize = 9;
    dm->pub.dmOrientation = 1;
    dm->pub.dmDuplex = 2;
    dm->pub.dmDefaultSource = 7;
    DevModePrivate *p = s_->devModePrivate;
    // Bit 0 is the finisher and bit 3 the duplex unit. Tests clear both with 0, or keep the duplex
    // unit alone with 0x8.
    p->installedOptions = 0x1 | 0x8;
    p->pagesPerSheet = p->nupGridSecond = p->nupGridFirst = 1;
    p->bookletSignature = -1;
    p->punchUnit = 1;
    // Both low bits set keep the notices quiet, so a pick in the other tests is not held up by a
    // modal dialog nobody answers. NoticesFollowTheirBits clears them on purpose.
    p->noticeSuppression = 3;
    p->driverSettingChoice = 1;
    SetCapability(kFullCapability);
  }
  // Changes the cached model entry in place, so the new mask counts for the next fill or check,
  // while the lists of an open page stay as they are. The media masks are kept fully open, leaving
  // the paper masks as the ones a test narrows.
  void SetCapability(DWORD capability) {
    ModelCacheEntry *entry = FindModelEntry(s_->devModePrivate->modelName);
    ASSERT_NE(entry, nullptr);
    for (DWORD &m : entry->paperTrayMasks) m = capability;
    for (MediaTypeRecord &m : entry->mediaTypes) m.trayMask = 0xFFFFFFFF;
  }
  HWND Open() {
    return platui::OpenDialog(englishDialogs_, MAKEINTRESOURCEW(200), HostProc, reinterpret_cast<LPARAM>(s_));
  }
  SheetState *s_ = nullptr;
};

// The expected words follow one pattern: staple AND position, plus bit 0 of the staple value, plus
// the punch kind, plus the position's 0x700000 bits when there is a punch. For 0xF1, 0x400240 and
// 0x40000 that is 0x40 + 0x1 + 0x40000 + 0x400000 = 0x440041. Without a punch the edge bits stay
// out: 0xF1 with 0x200410 gives just 0x11.
TEST_F(FinisherTest, CombinedWordFromStaplePositionAndPunch) {
  struct Case {
    DWORD staple, position, punch, word;
  } cases[] = {
      {0, 0x100100, 0, 0},
      {0xF1, 0x100100, 0, 0x1},
      {0xF1, 0x100020, 0, 0x21},
      {0xF1, 0x200410, 0, 0x11},
      {0xF1, 0x400240, 0, 0x41},
      {0x1701, 0x1000, 0, 0x1001},
      {0x1701, 0x200410, 0, 0x401},
      {0, 0x100100, 0x10000, 0x110000},
      {0, 0x200410, 0x20000, 0x220000},
      {0, 0x1000, 0x40000, 0x40000},
      {0xF1, 0x400240, 0x40000, 0x440041},
      {0x1701, 0x100080, 0x10000, 0x110001},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CombineFinishingMasks(c.staple, c.position, c.punch), c.word) << std::hex << c.staple << " " << c.position;

  // From the combos: the three indexes are stored too.
  DevModePrivate *p = s_->devModePrivate;
  p->staplePosition = 1;
  p->finishingPosition = 4;
  p->punchHoles = 1;
  // The stored word names punch kind 0x40000, but the installed unit offers 0x10000. The result
  // 0x410041 therefore shows that the word is built from the combos and not carried over.
  p->finishingWord = 0x440041;
  HWND page = Open();
  // Zeroed after the page has taken its selections from them, so the values checked below can only
  // come from the call.
  p->staplePosition = p->finishingPosition = p->punchHoles = 0;
  EXPECT_EQ(CombineFinishingSelections(page, s_), 0x410041u);
  EXPECT_EQ(p->staplePosition, 1);
  EXPECT_EQ(p->finishingPosition, 4);
  EXPECT_EQ(p->punchHoles, 1);
}

// Every change of options, capability or layout is followed by a new page, since the lists are
// compared as they stand after WM_INITDIALOG. The sheet carries over from one step to the next, so
// each block sets back what the following one must not inherit.
TEST_F(FinisherTest, ListsFollowFinisherCapabilityAndLayout) {
  DevModePrivate *p = s_->devModePrivate;
  HWND page = Open();
  EXPECT_EQ(Items(page, kOutputBinCombo), (std::vector<DWORD>{0, 17, 18}));
  EXPECT_EQ(Items(page, kStapleCombo), (std::vector<DWORD>{0, 0xF1, 0x1701}));
  EXPECT_EQ(Items(page, kPunchCombo), (std::vector<DWORD>{0, 0x10000}));
  EXPECT_EQ(Items(page, kLayoutCombo), (std::vector<DWORD>{0, 1, 2}));
  DestroyWindow(page);

  // Without the finisher and the duplex unit.
  p->installedOptions = 0;
  page = Open();
  EXPECT_EQ(Items(page, kOutputBinCombo), (std::vector<DWORD>{0, 1}));
  EXPECT_EQ(Items(page, kLayoutCombo), (std::vector<DWORD>{0, 2}));
  DestroyWindow(page);

  // A capability without bit 29 offers no stapling; a two-kind punch unit
  // offers both kinds only with the punch capability.
  p->installedOptions = 0x9;
  p->punchUnit = 2;
  // Clears bit 29 alone, leaving 0xDFFFFFFF, so the punch list must stay complete while the staple
  // list shrinks to its first item.
  SetCapability(kFullCapability & ~DWORD(0x20000000));
  page = Open();
  EXPECT_EQ(Items(page, kStapleCombo), (std::vector<DWORD>{0}));
  EXPECT_EQ(Items(page, kPunchCombo), (std::vector<DWORD>{0, 0x10000, 0x20000}));
  DestroyWindow(page);
  // The mask becomes 0xA000F000: the four bin bits with bits 31 and 29. The same two-kind unit now
  // offers the single kind 0x40000.
  SetCapability(kAllBins | 0xA0000000);
  page = Open();
  EXPECT_EQ(Items(page, kPunchCombo), (std::vector<DWORD>{0, 0x40000}));
  DestroyWindow(page);

  // Booklet: only the saddle positions and no punching.
  SetCapability(kFullCapability);
  p->pageLayoutMode = 1;
  // A punch is stored before the page opens so that its removal can be seen. Filling the lists is
  // not read-only: for a booklet it also clears the upper half of the stored word.
  p->punchHoles = 1;
  p->finishingWord = 0x10000;
  page = Open();
  EXPECT_EQ(Items(page, kPositionCombo), (std::vector<DWORD>{0x1000}));
  EXPECT_EQ(Items(page, kPunchCombo), (std::vector<DWORD>{0}));
  EXPECT_EQ(p->finishingWord & 0xFFFF0000, 0u); // the punch half cleared
  // Stapling in a booklet: only saddle stitching, and only with all sheets in one signature.
  EXPECT_EQ(Items(page, kStapleCombo), (std::vector<DWORD>{0, 0x1701}));
  DestroyWindow(page);
  p->bookletSignature = 2;
  page = Open();
  EXPECT_EQ(Items(page, kStapleCombo), (std::vector<DWORD>{0}));
  DestroyWindow(page);
  p->bookletSignature = -1;

  // Values outside their tables match nothing; a disabled position combo
  // shows its single item with an empty text.
  p->pageLayoutMode = 0;
  // All three indexes lie past the end of their lists. The staple and position combos fall back to
  // their first item, yet the stored staple and position numbers stay as they were: showing the
  // page does not rewrite them.
  p->finishingPosition = 9;
  p->staplePosition = 7;
  p->punchHoles = 5;
  page = Open();
  EXPECT_EQ(SendDlgItemMessageW(page, kStapleCombo, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(SendDlgItemMessageW(page, kPositionCombo, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(p->staplePosition, 7);
  EXPECT_EQ(p->finishingPosition, 9);
  // The combo is disabled before the refill because its enabled state decides what the fill puts
  // in: one item with empty text instead of the named positions.
  EnableWindow(GetDlgItem(page, kPositionCombo), FALSE);
  EXPECT_EQ(FillPositionCombo(page, s_, kFullCapability), 0);
  EXPECT_EQ(Items(page, kPositionCombo).size(), 1u);
  EXPECT_EQ(qxtest::Narrow(reinterpret_cast<const WCHAR *>(platui::Text(GetDlgItem(page, kPositionCombo)).c_str())), "");
}

// One pick has to pull several settings along. The sheet starts with four pages on a sheet and a
// punch, both of which must give way to the saddle position.
TEST_F(FinisherTest, SaddlePositionResetsLayoutStapleBinAndPunch) {
  DevModePrivate *p = s_->devModePrivate;
  p->pagesPerSheet = 4;
  p->nupGridSecond = p->nupGridFirst = 2;
  p->nupChoice = 2;
  p->punchHoles = 1;
  p->finishingWord = 0x110000;
  HWND page = Open();
  // Makes sure the punch was really selected at the start; otherwise the check for 0 at the end
  // would prove nothing.
  ASSERT_EQ(Selected(page, kPunchCombo), 0x10000u);
  ASSERT_TRUE(Pick(page, kPositionCombo, 0x1000));
  EXPECT_EQ(s_->ConflictWord1, 0) << std::hex << s_->ConflictWord1 << " " << s_->ConflictWord2;
  EXPECT_EQ(p->finishingPosition, 5);
  // Saddle stitching 0x1701 AND position 0x1000 gives 0x1000, and bit 0 of the staple value makes
  // it 0x1001. The old punch bits 0x110000 are gone.
  EXPECT_EQ(p->finishingWord, 0x1001u);
  EXPECT_EQ(p->staplePosition, 2);
  EXPECT_EQ(p->outputBin, 18);
  EXPECT_EQ(p->punchHoles, 0);
  EXPECT_EQ(p->pagesPerSheet, 1);
  EXPECT_EQ(p->nupGridSecond, 1);
  EXPECT_EQ(p->nupGridFirst, 1);
  EXPECT_EQ(p->nupChoice, 0);
  EXPECT_EQ(p->pageLayoutMode, 0);
  EXPECT_EQ(SendDlgItemMessageW(page, kLayoutCombo, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(Selected(page, kOutputBinCombo), 18u);
  EXPECT_EQ(Selected(page, kPunchCombo), 0u);
  // The handler also changes the other combos, but the focus must stay on the one the user is
  // working with.
  EXPECT_EQ(GetFocus(), GetDlgItem(page, kPositionCombo));
}

// Starts at the saddle position without a punch, then picks a punch. The position must move to
// index 0 or 3, depending on paper, orientation and, for papers 9 and 1, on the orientations each
// model setup is run with.
TEST_F(FinisherTest, PunchWithSaddleMovesThePosition) {
  struct Case {
    SHORT paper;
    SHORT orientation;
    bool idOne;
    BYTE position;
  } cases[] = {
      // A4 and Letter landscape at position 3 conflict with the punch edge, so
      // the check refuses those; the fixture model has no JIS B5.
      {9, 1, false, 3}, {1, 1, false, 3}, {9, 2, true, 0}, {1, 2, true, 0},
      {5, 1, false, 0}, {5, 2, false, 3}, {5, 1, true, 0}, {5, 2, true, 3},
  };
  for (const Case &c : cases) {
    const std::string what = std::to_string(c.paper) + "/" + std::to_string(c.orientation) + (c.idOne ? " id1" : "");
    // Both branches write flag and model id, because the sheet is shared by all cases and would
    // otherwise keep the previous case's model.
    if (c.idOne) {
      s_->model.flags |= kFlagShortMenu;
      s_->model.modelId = 1;
    } else {
      s_->model.flags &= ~DWORD(kFlagShortMenu);
      s_->model.modelId = 2;
    }
    s_->devMode->pub.dmPaperSize = c.paper;
    s_->devMode->pub.dmOrientation = c.orientation;
    // Checks that the model really has a row for this paper, so the expected position is not
    // compared against some other paper's row.
    ASSERT_EQ(GetPaperIdOfRow(&s_->model, PaperToModelRow(s_, c.paper, 0)), c.paper) << what;
    DevModePrivate *p = s_->devModePrivate;
    p->finishingPosition = 5;
    p->staplePosition = 0;
    p->punchHoles = 0;
    p->finishingWord = 0;
    HWND page = Open();
    ASSERT_EQ(Selected(page, kPositionCombo), 0x1000u) << what;
    ASSERT_TRUE(Pick(page, kPunchCombo, 0x10000)) << what;
    EXPECT_EQ(p->finishingPosition, c.position) << what;
    EXPECT_EQ(Selected(page, kPositionCombo), kPositionMasks[c.position]) << what;
    // The punch kind is joined by the edge bits of the new position: a mask of 0x100100 would give
    // 0x110000.
    EXPECT_EQ(p->finishingWord, 0x10000 | (kPositionMasks[c.position] & 0x700000)) << what;
    EXPECT_EQ(GetFocus(), GetDlgItem(page, kPunchCombo)) << what;
    DestroyWindow(page);
  }
}

TEST_F(FinisherTest, RefusedOutputBinRestoresItsValues) {
  DevModePrivate *p = s_->devModePrivate;
  p->installedOptions = 0x8; // no finisher: bins 0 and 1
  p->outputBin = 0;
  p->staplePosition = 0;
  p->finishingWord = 0;
  SetCapability(kFullCapability & ~DWORD(0x1000)); // the paper cannot go to bin 1
  HWND page = Open();
  // Copied after the page has opened, so anything the opening itself adjusts is part of the
  // baseline and only the refused pick is measured.
  const DevModePrivate before = *p;
  // The answer is queued before the pick, because the conflict dialog is modal and the pick does
  // not return until it is closed. PendingSteps being 0 afterwards proves that the dialog did
  // appear.
  platui::OnDialog([](HWND conflict) { platui::Press(conflict, IDCANCEL); });
  ASSERT_TRUE(Pick(page, kOutputBinCombo, 1));
  EXPECT_EQ(platui::PendingSteps(), 0u);
  EXPECT_EQ(p->outputBin, before.outputBin);
  EXPECT_EQ(p->finishingWord, before.finishingWord);
  EXPECT_EQ(p->finishingPosition, before.finishingPosition);
  EXPECT_EQ(p->staplePosition, before.staplePosition);
  EXPECT_EQ(p->punchHoles, before.punchHoles);
  EXPECT_EQ(Selected(page, kOutputBinCombo), 0u);

  // Accepted: stored, and the group follows the enable rule.
  SetCapability(kFullCapability);
  ASSERT_TRUE(Pick(page, kOutputBinCombo, 1));
  EXPECT_EQ(p->outputBin, 1);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kStapleCombo))); // no finisher installed
}

// Bit 0x200000 leads to binding 17 with duplex 2, and 0x100000 to binding 18 with duplex 3. With
// both bits set the first wins, and with neither nothing moves. The rows that already have the
// right binding show that the duplex edge is corrected on its own.
TEST_F(FinisherTest, BindingRuleMovesBindingAndDuplexEdge) {
  struct Case {
    DWORD finishing;
    SHORT area, duplex;
    SHORT areaAfter, duplexAfter;
  } cases[] = {
      {0x200000, 18, 3, 17, 2}, {0x200000, 19, 2, 17, 2}, {0x200000, 20, 3, 17, 2}, {0x200000, 17, 3, 17, 2},
      {0x100000, 17, 2, 18, 3}, {0x100000, 19, 3, 18, 3}, {0x100000, 20, 2, 18, 3}, {0x100000, 18, 2, 18, 3},
      {0x300000, 20, 3, 17, 2}, {0, 20, 2, 20, 2},
  };
  HWND page = Open();
  for (const Case &c : cases) {
    DevModePrivate *p = s_->devModePrivate;
    p->finishingWord = c.finishing;
    p->bindingEdgeUse = p->bindingEdgeWordNup = c.area;
    s_->devMode->pub.dmDuplex = c.duplex;
    // Takes the picture away first, so a bitmap found afterwards was set by the rule, also in the
    // row where binding and duplex stay the same.
    SendDlgItemMessageW(page, kDuplexPicture, BMM_SETBITMAP, 0, 0);
    ApplyBindingRule(page, s_);
    EXPECT_EQ(p->bindingEdgeUse, c.areaAfter) << std::hex << c.finishing << " " << c.area;
    EXPECT_EQ(p->bindingEdgeWordNup, c.areaAfter);
    EXPECT_EQ(s_->devMode->pub.dmDuplex, c.duplexAfter);
    EXPECT_EQ(Selected(page, kDuplexCombo), DWORD(s_->devMode->pub.dmDuplex));
    EXPECT_NE(SendDlgItemMessageW(page, kDuplexPicture, BMM_GETBITMAP, 0, 0), 0);
  }
}

// Bit 1 silences the finishing notice and bit 0 the saddle notice. Suppression 0x81 leaves bit 1
// clear, so the finishing notice still comes, and the stored value is cut to its two low bits,
// giving 1.
TEST_F(FinisherTest, NoticesFollowTheirBits) {
  DevModePrivate *p = s_->devModePrivate;
  struct Case {
    DWORD suppression;
    bool finishing;  // 2400 expected
  } cases[] = {{0, true}, {2, false}, {0x81, true}};
  for (const Case &c : cases) {
    p->noticeSuppression = c.suppression;
    p->staplePosition = 0;
    p->finishingPosition = 1; // staple 1 at position 0 is a conflict of its own
    p->finishingWord = 0;
    HWND page = Open();
    std::string seen;
    if (c.finishing) {
      // Queued only when a notice is due. The lambda may hold references to locals because it runs
      // inside the pick below, before they go out of scope.
      platui::OnDialog([&](HWND notice) {
        seen = "2400";
        EXPECT_TRUE(IsWindow(GetDlgItem(notice, 2410)));
        platui::Press(notice, IDOK);
      });
    }
    ASSERT_TRUE(Pick(page, kStapleCombo, 0xF1));
    EXPECT_EQ(s_->ConflictWord1, 0) << std::hex << s_->ConflictWord1 << " " << s_->ConflictWord2;
    EXPECT_EQ(seen, c.finishing ? "2400" : "");
    EXPECT_EQ(p->noticeSuppression, c.suppression & 3);
    EXPECT_EQ(p->finishingWord & 1, 1u);
    DestroyWindow(page);
  }

  // The saddle position with saddle stitching outside a booklet shows 2430
  // unless bit 0 is set.
  for (DWORD suppression : {DWORD(2), DWORD(3)}) {
    // Bit 1 is set in both values, which keeps the finishing notice out of the way and leaves bit
    // 0 as the only difference between the rounds.
    p->noticeSuppression = suppression;
    p->finishingPosition = 0;
    p->staplePosition = 0;
    p->finishingWord = 0;
    HWND page = Open();
    bool shown = false;
    if (!(suppression & 1)) {
      platui::OnDialog([&](HWND notice) {
        shown = IsWindow(GetDlgItem(notice, 2434)) != 0;
        platui::Press(notice, IDOK);
      });
    }
    ASSERT_TRUE(Pick(page, kPositionCombo, 0x1000));
    EXPECT_EQ(shown, !(suppression & 1));
    EXPECT_EQ(platui::PendingSteps(), 0u);
    DestroyWindow(page);
  }
}

} // namespace
