// The conflict dialog driven through the headless user interface: the fixes
// chosen by the kind of change, the rows of the list, the finishing-position
// rule, the fixes applied on OK and Cancel leaving the record unchanged.
#include <gtest/gtest.h>
#include <array>
#include <cstring>
#include <string>
#include <vector>
#include "constraints.h"
#include "sheet_fixture.h"

namespace {

using namespace qxpt;
using qxtest::Narrow;
using Row = std::array<std::string, 3>;

class ConflictDialogTest : public qxtest::SheetFixture {
protected:
  void SetUp() override {
    SheetFixture::SetUp();
    dm().pub.dmPaperSize = 9;
    dm().pub.dmOrientation = 1;
    dm().pub.dmDuplex = 2;
    priv().pagesPerSheet = 1;
    priv().fitToPaperFlags = 0;
    sheet()->model.flags &= ~DWORD(kFlagShortMenu | kFlagEnvMode);
  }
  void Conflict(int kind, DWORD w1, DWORD w2, int value = 0) {
    sheet()->ChangeReason = kind | (value << 16);
    sheet()->ConflictWord1 = INT(w1);
    sheet()->ConflictWord2 = INT(w2);
  }
  // Opens the dialog, keeps its message and rows, and presses the button.
  INT_PTR Run(INT button) {
    rows_.clear();
    platui::OnDialog([&](HWND dialog) {
      title_ = Narrow(reinterpret_cast<const WCHAR *>(platui::Text(dialog).c_str()));
      message_ = Narrow(reinterpret_cast<const WCHAR *>(platui::Text(platui::Item(dialog, 2211)).c_str()));
      HWND list = platui::Item(dialog, 2212);
      RECT rc{};
      GetClientRect(list, &rc);
      inner_ = rc.right - 4;
      for (int c = 0; c < 3; ++c) widths_[c] = INT(SendMessageW(list, LVM_GETCOLUMNWIDTH, c, 0));
      INT count = INT(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
      for (INT i = 0; i < count; ++i) {
        Row row;
        for (int sub = 0; sub < 3; ++sub) {
          WCHAR text[128] = {};
          LVITEMW it{};
          it.iSubItem = sub;
          it.pszText = text;
          it.cchTextMax = 128;
          SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(i), reinterpret_cast<LPARAM>(&it));
          row[size_t(sub)] = Narrow(text);
        }
        rows_.push_back(row);
      }
      platui::Press(dialog, button);
    });
    INT_PTR result = ShowConflictDialog(nullptr, sheet());
    EXPECT_TRUE(platui::TakeFailures().empty());
    return result;
  }
  std::vector<Row> rows_;
  std::string title_, message_;
  int inner_ = 0;
  int widths_[3] = {};
};

TEST_F(ConflictDialogTest, DuplexChosenOnAPaperThatCannotOffersThePaperFix) {
  Conflict(kChangeDuplex, 0x4, 0, 9);
  dm().pub.dmPaperSize = 5;
  EXPECT_EQ(Run(IDOK), IDOK);
  EXPECT_EQ(ConflictFixWord(), 0x1u);
  ASSERT_EQ(rows_.size(), 1u);
  EXPECT_EQ(rows_[0][0], "Paper Size");
  EXPECT_EQ(rows_[0][1], "Legal");
  EXPECT_EQ(title_, "Printer Driver");
  EXPECT_EQ(message_, "2-Sided Printing");
  EXPECT_EQ(widths_[0], inner_ * 2 / 5);
  EXPECT_EQ(widths_[1], inner_ * 3 / 10);
  EXPECT_EQ(widths_[0] + widths_[1] + widths_[2], inner_);
  const ModelRecord &m = sheet()->model;
  EXPECT_EQ(dm().pub.dmPaperSize, GetPaperIdOfRow(&m, m.paper.defaultIndex));
  EXPECT_EQ(dm().pub.dmDuplex, 2);
}

TEST_F(ConflictDialogTest, PaperChangedWithTheSameConflictOffersSimplex) {
  Conflict(kChangePaper, 0x4, 0, 5);
  dm().pub.dmPaperSize = 5;
  EXPECT_EQ(Run(IDOK), IDOK);
  EXPECT_EQ(ConflictFixWord(), 0x20u);
  ASSERT_EQ(rows_.size(), 1u);
  EXPECT_EQ(rows_[0], (Row{"2-Sided Printing", "2-Sided, Long Edge", "1-Sided"}));
  EXPECT_EQ(dm().pub.dmPaperSize, 5);
  EXPECT_EQ(dm().pub.dmDuplex, 1);
}

TEST_F(ConflictDialogTest, CancelLeavesTheRecordUnchanged) {
  Conflict(kChangeOutputBin, 0x8 | 0x40 | 0x8000, 0x2);
  priv().finishingWord = 0x10010;
  priv().staplePosition = 1;
  DriverDevMode before = dm();
  EXPECT_EQ(Run(IDCANCEL), IDCANCEL);
  EXPECT_FALSE(rows_.empty());
  EXPECT_EQ(std::memcmp(&before, &dm(), sizeof before), 0);
}

TEST_F(ConflictDialogTest, FixesAppliedInOrder) {
  // Source cannot feed the paper (change of the source: k = 2), stapling
  // the paper cannot take: paper to the default, stapling off; the punch
  // kind goes by the finishing rule.
  Conflict(kChangeSource, 0x1 | 0x8000, 0);
  dm().pub.dmPaperSize = 5;
  priv().finishingWord = 0x10010;
  priv().staplePosition = 2;
  priv().punchHoles = 2;
  priv().punchUnit = 0;
  EXPECT_EQ(Run(IDOK), IDOK);
  EXPECT_EQ(ConflictFixWord(), 0x1u | 0x1000 | 0x40000);
  ASSERT_EQ(rows_.size(), 3u);
  EXPECT_EQ(rows_[0][0], "Paper Size");
  EXPECT_EQ(rows_[1], (Row{"Staple", "Staple Two", "No Staple"}));
  EXPECT_EQ(rows_[2], (Row{"Punch", "Punch", "No Punch"}));
  EXPECT_EQ(priv().finishingWord, 0u);
  EXPECT_EQ(priv().staplePosition, 0);
  EXPECT_EQ(priv().punchHoles, 0);
}

TEST_F(ConflictDialogTest, FinishingPositionRowHiddenWhenUnchanged) {
  // A4 without staple position on a model other than id-1 short menu: the
  // rule gives position 3 (5054); at position 3 nothing changes.
  Conflict(kChangeOrientation, 0x8000000, 0);
  priv().pageLayoutMode = 0;
  priv().finishingWord = 0x200100;
  priv().finishingPosition = 3;
  priv().staplePosition = 0;
  EXPECT_EQ(Run(IDOK), IDOK);
  EXPECT_TRUE(rows_.empty());
  EXPECT_EQ(ConflictFixWord(), 0u);
  EXPECT_EQ(priv().finishingWord, 0x200100u);

  // At position 1 the row shows 5051 -> 5054 and OK moves staple kind and group.
  priv().finishingPosition = 1;
  EXPECT_EQ(Run(IDOK), IDOK);
  ASSERT_EQ(rows_.size(), 1u);
  EXPECT_EQ(rows_[0], (Row{"Finishing Position", "Position Top", "Position Left"}));
  EXPECT_EQ(priv().finishingPosition, 3);
  EXPECT_EQ(priv().finishingWord, 0x200400u);
}

TEST_F(ConflictDialogTest, DensityAndSuperColourFromTheOfficeModeCheck) {
  priv().colourDensity = 1;
  priv().superColourSetting = 1;
  sheet()->ChangeReason = 0;
  platui::OnDialog([&](HWND dialog) {
    HWND list = platui::Item(dialog, 2212);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 2);
    platui::Press(dialog, IDOK);
  });
  EXPECT_EQ(CheckOfficeModeConflict(nullptr, sheet(), 1, 1), 1);
  EXPECT_EQ(ConflictFixWord(), 0x600000u);
  EXPECT_EQ(priv().colourDensity, 0);
  EXPECT_EQ(priv().superColourSetting, 0);

  // The density just changed: only super colour off is offered.
  priv().colourDensity = 1;
  priv().superColourSetting = 1;
  Conflict(kChangeColourDensity, 0, 0x10);
  EXPECT_EQ(Run(IDOK), IDOK);
  ASSERT_EQ(rows_.size(), 1u);
  EXPECT_EQ(rows_[0], (Row{"Super Colour", "On", "Off"}));
  EXPECT_EQ(priv().colourDensity, 1);
  EXPECT_EQ(priv().superColourSetting, 0);
}

TEST_F(ConflictDialogTest, CoverSourceFixes) {
  // The cover source cannot feed the paper (W2 0x100) after a paper change:
  // a standard paper gives cover source 4 with cover media 0.
  Conflict(kChangePaper, 0, 0x100, 9);
  priv().binIdCoverPage = 259;
  priv().coverPaperMediaType = 6;
  EXPECT_EQ(Run(IDOK), IDOK);
  EXPECT_EQ(ConflictFixWord(), 0x8000000u);
  EXPECT_EQ(priv().binIdCoverPage, 4);
  EXPECT_EQ(priv().coverPaperMediaType, 0);
  // The cover source itself was changed: nothing to offer for it.
  Conflict(kChangeCoverSource, 0, 0x100, 9);
  EXPECT_EQ(Run(IDCANCEL), IDCANCEL);
  EXPECT_EQ(ConflictFixWord(), 0x1u);
}

} // namespace
