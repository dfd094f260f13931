// DEVMODE values derived from the model: black finish, poster direction, collation.
#include <gtest/gtest.h>
#include "core_fixture.h"
#include "model_record_queries.h"

using namespace qxpt;

namespace {

// Both queries that take only the record find their model by the name stored in it, so SetUp has
// to load the models before a test runs. A test sets just the fields its query reads; the rest
// stay zero.
class DevModeQueriesTest : public qxtest::CoreTest {
protected:
  void SetUp() override {
    CoreTest::SetUp();
    PlatSetUserLocale(0x0409);
    // Written before the loads, because model B takes its collate style 1, black finish 0 and
    // automatic mode 1 from this file.
    WriteDriverFile("QXR2200.INI", "[PRINTERINFO]\r\nResidentFont=No\r\n[COPIES]\r\nUDCollateStyle=1\r\n"
                                   "[BLACKFINISH]\r\nUDBlackFinish=0\r\nUDAutoColorBkMode=1\r\n");
    LoadModelData(qxtest::kModelA, nullptr, FALSE);
    LoadModelData(qxtest::kModelB, nullptr, FALSE);
  }
  // The braces zero the whole record. The caller owns it and must delete it.
  static DriverDevMode *NewDevMode(const WCHAR *model) {
    auto *dm = new DriverDevMode{};
    CopyText(dm->priv.modelName, 32, model);
    return dm;
  }
};

TEST_F(DevModeQueriesTest, BlackFinishTable) {
  struct Case {
    const WCHAR *model;
    SHORT colour, mono, halftone, tab;
    WORD flags;
    // Expected results; the fields above are inputs. The first two rows differ only in tab, 1
    // against 0, and only automatic follows it.
    SHORT trueBlack, generation, automatic, screen;
  } cases[] = {
      {qxtest::kModelA, 1, 1, 0, 1, 0x1001, 1, 1, 1, 0},
      {qxtest::kModelA, 1, 1, 0, 0, 0x1001, 1, 1, 0, 0},
      {qxtest::kModelA, 1, 1, 0, 0, 0x0004, 0, 3, 0, 0},
      {qxtest::kModelA, 1, 1, 0, 2, 0x0004, 1, 3, 0, 0}, // colour tab mode 2: true black
      {qxtest::kModelA, 1, 1, 0, 0, 0x0002, 1, 0, 0, 0},
      {qxtest::kModelA, 1, 1, 2, 0, 0x0001, 1, 0, 0, 1}, // halftone 2 turns bit 0 into bit 1
      {qxtest::kModelA, 0, 1, 0, 0, 0x0001, 1, 0, 0, 0}, // UDBlackFinish 1 by default
      {qxtest::kModelB, 1, 0, 0, 0, 0x1000, 1, 1, 1, 0}, // other black finish, automatic mode 1
      {qxtest::kModelB, 0, 0, 0, 0, 0x1000, 1, 1, 0, 0},
      {TEXT("Unknown"), 0, 0, 0, 0, 0x0000, 1, 1, 0, 0},
      {qxtest::kModelA, 1, 1, 0, 0, 0x0011, 2, 1, 0, 0},
      {qxtest::kModelA, 1, 1, 0, 0, 0x0021, 0, 1, 0, 0},
  };
  // Zero-based row number, printed when a check fails.
  int n = 0;
  for (const Case &c : cases) {
    DriverDevMode *dm = NewDevMode(c.model);
    DevModePrivate &p = dm->priv;
    p.colourPrintingOn = c.colour;
    p.monochromeKind = c.mono;
    p.halftone = c.halftone;
    p.colourTabMode = c.tab;
    p.blackFinishFlagWord = c.flags;
    // No row expects 7 or 9, so a flag that ResolveBlackFinish leaves unwritten fails its check.
    p.automaticBlackFlag = 7;
    p.trueBlackFlag = p.blackGenerationMode = 9;
    ResolveBlackFinish(&p);
    EXPECT_EQ(p.trueBlackFlag, c.trueBlack) << n;
    EXPECT_EQ(p.blackGenerationMode, c.generation) << n;
    EXPECT_EQ(p.automaticBlackFlag, c.automatic) << n;
    EXPECT_EQ(p.screenValue, c.screen) << n;
    EXPECT_EQ(p.blackFinishFlagWord, c.flags) << n; // read, not written back
    delete dm;
    ++n;
  }
}

TEST_F(DevModeQueriesTest, PosterDirection) {
  const ModelRecord *r = GetModelRecord(qxtest::kModelA);
  DriverDevMode *dm = NewDevMode(qxtest::kModelA);
  // Paper and tiling are still zero here, so 2 and 0 must settle the direction without them.
  dm->priv.posterFlags = 2;
  EXPECT_EQ(ChooseNupOrientation(dm, r), 1);
  dm->priv.posterFlags = 0;
  EXPECT_EQ(ChooseNupOrientation(dm, r), 2);
  // Automatic: A4 tiled 2 x 1 without overlap.
  dm->priv.posterFlags = 1;
  dm->priv.customTilingColumns = 2;
  dm->priv.customTilingRows = 1;
  dm->pub.dmPaperSize = 9;
  dm->pub.dmOrientation = 1;
  EXPECT_EQ(ChooseNupOrientation(dm, r), 1);
  dm->pub.dmOrientation = 2; // a landscape-shaped page: the larger scale is 2
  EXPECT_EQ(ChooseNupOrientation(dm, r), 2);
  // A square custom page tiled 1 x 1: equal scales give 1.
  dm->pub.dmPaperSize = 256;
  dm->pub.dmPaperWidth = dm->pub.dmPaperLength = 1000;
  // Rows are still 1 and the orientation still 2 from the steps above; with equal sides, turning
  // the page changes nothing.
  dm->priv.customTilingColumns = 1;
  EXPECT_EQ(ChooseNupOrientation(dm, r), 1);
  dm->pub.dmPaperWidth = 0; // no size at all: no division by zero
  EXPECT_EQ(ChooseNupOrientation(dm, r), 1);
  delete dm;
}

TEST_F(DevModeQueriesTest, CollateField) {
  DriverDevMode *dm = NewDevMode(qxtest::kModelB);
  // Value and field bit both start set, so the call has to clear them: DM_COLLATE goes, DM_COPIES
  // stays.
  dm->pub.dmCollate = 1;
  dm->pub.dmFields = DM_COLLATE | DM_COPIES;
  dm->priv.detailFlags = 0x10; // printer collation, none in the driver
  UpdateCollateField(dm);
  EXPECT_EQ(dm->pub.dmFields, DWORD(DM_COPIES));
  EXPECT_EQ(dm->pub.dmCollate, 0);
  // With detailFlags unchanged, driver collation alone brings the bit back.
  dm->priv.collateDriver = 1;
  UpdateCollateField(dm);
  EXPECT_EQ(dm->pub.dmFields, DWORD(DM_COPIES | DM_COLLATE));
  CopyText(dm->priv.modelName, 32, qxtest::kModelA); // collate style 0
  // Same collation settings as the first step, so only the model differs. From empty dmFields the
  // call must add DM_COLLATE itself, and nothing else.
  dm->priv.collateDriver = 0;
  dm->pub.dmFields = 0;
  UpdateCollateField(dm);
  EXPECT_EQ(dm->pub.dmFields, DWORD(DM_COLLATE));
  delete dm;
}

} // namespace
