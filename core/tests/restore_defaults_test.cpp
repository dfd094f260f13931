// Restoring a sheet's working record from the model defaults or from a
// loaded saved set, group by group, and the number readers of comma lists.
#include <gtest/gtest.h>
#include <cstring>
#include "restore_defaults.h"
#include "sheet_fixture.h"

namespace {

using namespace qxpt;

class RestoreTest : public qxtest::SheetFixture {
protected:
  DefaultSettings *Defaults() { return FindModelDefaults(qxtest::kModelA); }
  // Scrambles the fields the groups restore.
  void Scramble() {
    DriverDevMode &d = dm();
    d.pub.dmPaperSize = 5;
    d.pub.dmCopies = 42;
    d.pub.dmOrientation = 2;
    d.pub.dmDefaultSource = 259;
    d.pub.dmColor = 1;
    d.pub.dmDuplex = 3;
    priv().pageLayoutMode = 2;
    priv().posterSheetCount = 9;
    priv().finishingWord = 0x10;
    priv().outputBin = 17;
    priv().coverPagePrinting = 1;
    priv().fitToPaperOutput = 5;
    priv().colourTabMode = 2;
    priv().darkness = 33;
    priv().valueCodeOn = 7;
    priv().jobType = 9;
  }
};

TEST_F(RestoreTest, DefaultsGiveTheModelsDefaultRecord) {
  DriverDevMode fresh = dm();
  Scramble();
  RestoreDefaults(sheet());
  const DriverDevMode &d = dm();
  EXPECT_EQ(d.pub.dmPaperSize, fresh.pub.dmPaperSize);
  EXPECT_EQ(d.pub.dmPaperWidth, fresh.pub.dmPaperWidth);
  EXPECT_EQ(d.pub.dmPaperLength, fresh.pub.dmPaperLength);
  EXPECT_EQ(d.pub.dmCopies, fresh.pub.dmCopies);
  EXPECT_EQ(d.pub.dmOrientation, fresh.pub.dmOrientation);
  EXPECT_EQ(d.pub.dmDefaultSource, fresh.pub.dmDefaultSource);
  EXPECT_EQ(d.pub.dmColor, fresh.pub.dmColor);
  EXPECT_EQ(d.pub.dmDuplex, fresh.pub.dmDuplex);
  EXPECT_EQ(d.priv.pageLayoutMode, fresh.priv.pageLayoutMode);
  EXPECT_EQ(d.priv.posterSheetCount, fresh.priv.posterSheetCount);
  EXPECT_EQ(d.priv.finishingWord, DWORD(Defaults()->reserved404));
  EXPECT_EQ(d.priv.outputBin, fresh.priv.outputBin);
  EXPECT_EQ(d.priv.coverPagePrinting, fresh.priv.coverPagePrinting);
  EXPECT_EQ(d.priv.colourTabMode, 1); // position 0 of the defaults: 0 in a fresh record, 1 restored
  EXPECT_EQ(d.priv.darkness, fresh.priv.darkness);
  EXPECT_EQ(d.priv.valueCodeOn, fresh.priv.valueCodeOn);
  EXPECT_EQ(d.priv.jobType, fresh.priv.jobType);
  EXPECT_EQ(d.priv.mediaTypeCode, fresh.priv.mediaTypeCode);
  EXPECT_EQ(d.priv.nupPageOrder, fresh.priv.nupPageOrder);
  EXPECT_EQ(d.priv.longPaperWidthInch, fresh.priv.longPaperWidthInch);
}

TEST_F(RestoreTest, EnlargementThreeGivesCustomTiling) {
  Defaults()->UDEnlarge = 3;
  RestorePaperGroup(sheet(), kRestoreModelDefaults);
  EXPECT_EQ(priv().posterSheetCount, -1);
  EXPECT_EQ(priv().posterEnlargement, 3);
  Defaults()->UDEnlarge = 2;
  RestorePaperGroup(sheet(), kRestoreModelDefaults);
  EXPECT_EQ(priv().posterSheetCount, 9);
}

TEST_F(RestoreTest, ColourTabOutsideTheListGivesTabModeOne) {
  Defaults()->UDColorTabPosition = 9;
  priv().colourTabMode = 0;
  RestoreColorGroup(sheet(), kRestoreModelDefaults);
  EXPECT_EQ(priv().colourTabMode, 1);
  EXPECT_EQ(priv().monochromeKind, 0);
  EXPECT_EQ(priv().colourTabModeKept, 1);
  // Position 4 of a model without the short menu: colour off.
  Defaults()->UDColorTabPosition = 4;
  sheet()->model.flags &= ~DWORD(kFlagShortMenu | kFlagMonochrome);
  RestoreColorGroup(sheet(), kRestoreModelDefaults);
  EXPECT_EQ(dm().pub.dmColor, 1);
  EXPECT_EQ(priv().colourPrintingOn, 0);
  SHORT c = 0;
  std::memcpy(&c, Defaults()->pad416, 2);
  EXPECT_EQ(c, 2);
}

TEST_F(RestoreTest, BookletOnlyWithTheDuplexUnit) {
  Defaults()->UDdwFinishingMode = 1;
  priv().installedOptions = 8;
  RestorePaperGroup(sheet(), kRestoreModelDefaults);
  EXPECT_EQ(priv().pageLayoutMode, 1);
  EXPECT_EQ(priv().bindingEdgeUse, Defaults()->UDBandArea_BookLet);
  priv().installedOptions = 0;
  RestorePaperGroup(sheet(), kRestoreModelDefaults);
  EXPECT_EQ(priv().pageLayoutMode, 0);
  EXPECT_EQ(dm().pub.dmDuplex, 1);
}

TEST_F(RestoreTest, SavedSetWithoutPaperSettingsKeepsPaperAndFinishing) {
  ModelCacheEntry *e = entry();
  e->savedRecord = e->record;
  e->savedDefaults = e->defaults;
  e->savedDefaults.UDDriverSetting_Pinfof = 0;
  e->savedDefaults.UDCopies = 7;
  e->savedDefaults.UDOrientation = 2;
  e->savedDefaults.UDOutputBin = 1;
  e->savedDefaults.UDDarkness = -12;
  Scramble();
  RestoreAllGroups(sheet(), kRestoreSavedSet);
  EXPECT_EQ(dm().pub.dmCopies, 7);
  EXPECT_EQ(priv().darkness, -12);
  EXPECT_EQ(priv().savedSetCarriesPaper, 0);
  // Left as they were.
  EXPECT_EQ(dm().pub.dmPaperSize, 5);
  EXPECT_EQ(dm().pub.dmDefaultSource, 259);
  EXPECT_EQ(dm().pub.dmOrientation, 2);
  EXPECT_EQ(priv().fitToPaperOutput, 5);
  EXPECT_EQ(priv().coverPagePrinting, 1);
  EXPECT_EQ(priv().finishingWord, 0x10u);
  EXPECT_EQ(priv().outputBin, 17);

  // With paper settings the set's own values come back.
  e->savedDefaults.UDDriverSetting_Pinfof = 1;
  RestoreAllGroups(sheet(), kRestoreSavedSet);
  EXPECT_EQ(dm().pub.dmPaperSize, GetPaperIdOfRow(&e->savedRecord, e->savedRecord.paper.defaultIndex));
  EXPECT_EQ(priv().outputBin, 1);
  EXPECT_EQ(priv().coverPagePrinting, e->savedDefaults.UDCoverPrint);
}

TEST_F(RestoreTest, CustomPaperTakesTheDefaultSize) {
  ModelCacheEntry *e = entry();
  e->savedRecord = e->record;
  e->savedDefaults = e->defaults;
  e->savedDefaults.UDDriverSetting_Pinfof = 1;
  int row = FindPaperRow(&e->savedRecord, 256);
  ASSERT_GE(row, 0);
  e->savedRecord.paper.defaultIndex = row;
  e->savedDefaults.defaultPaperWidth = 1500;
  e->savedDefaults.defaultPaperLength = 2500;
  RestorePaperGroup(sheet(), kRestoreSavedSet);
  EXPECT_EQ(dm().pub.dmPaperSize, 256);
  EXPECT_EQ(dm().pub.dmPaperWidth, 1500);
  EXPECT_EQ(dm().pub.dmPaperLength, 2500);
  EXPECT_EQ(priv().customPaperWidth, 1500);
  EXPECT_TRUE(dm().pub.dmFields & DM_PAPERWIDTH);
}

TEST(NumberItems, ReadDigitsUpToTheComma) {
  struct {
    const WCHAR *text;
    int uCount;
    WORD u;
    int sCount;
    INT s;
  } cases[] = {
      {TEXT("123,4"), 3, 123, 3, 123},
      {TEXT("-12,"), 0, 0, 3, -12},
      {TEXT("1-2"), 1, 1, 3, 12},
      {TEXT("70000"), 5, WORD(70000), 5, 70000},
      {TEXT(""), 0, 0, 0, 0},
      {TEXT("x9"), 0, 0, 0, 0},
  };
  for (const auto &c : cases) {
    WORD u = 99;
    INT s = 99;
    EXPECT_EQ(ParseUIntItem(c.text, &u), c.uCount);
    EXPECT_EQ(u, c.u);
    EXPECT_EQ(ParseIntItem(c.text, &s), c.sCount);
    EXPECT_EQ(s, c.s);
  }
}

} // namespace
