// The library's exports and entry table, the guard's event-log report and the
// dispatch rules that act before any body.
#include <gtest/gtest.h>

#include <cstring>

#include "entries.h"
#include "event_log.h"
#include "renderer_fixture.h"

namespace {

class EntriesTest : public qxtest::RendererTest {
protected:
  // The built library, installed in the driver folder.
  void SetUp() override {
    RendererTest::SetUp();
    module_ = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT_UM.DLL"));
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
    RendererTest::TearDown();
  }
  template <class F> F Export(const char *name) {
    return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(module_, name)));
  }
  HMODULE module_ = nullptr;
};

TEST_F(EntriesTest, EnableDriverGivesTheThirtyEntriesInTheirOrder) {
  auto enable = Export<PFN_DrvEnableDriver>("DrvEnableDriver");
  ASSERT_NE(Export<PFN_DrvDisableDriver>("DrvDisableDriver"), nullptr);
  ASSERT_NE(enable, nullptr);
  DRVENABLEDATA data{};
  data.c = 77;
  EXPECT_FALSE(enable(0x1FFFF, sizeof data, &data));
  EXPECT_EQ(data.c, 77u);
  EXPECT_EQ(data.pdrvfn, nullptr);
  EXPECT_FALSE(enable(0x20000, 15, &data));
  EXPECT_EQ(data.pdrvfn, nullptr);

  ASSERT_TRUE(enable(0x20000, 16, &data));
  EXPECT_EQ(data.iDriverVersion, 0x20000u);
  ASSERT_EQ(data.c, 30u);
  const ULONG expected[30] = {0, 7, 1, 2, 3, 4, 13, 33, 35, 32, 34, 57, 58, 18, 20,
                              69, 12, 19, 14, 15, 16, 23, 26, 27, 28, 24, 25, 17, 37, 53};
  for (ULONG i = 0; i < 30; ++i) EXPECT_EQ(data.pdrvfn[i].iFunc, expected[i]) << i;
  for (ULONG i = 0; i < 30; ++i) EXPECT_NE(data.pdrvfn[i].pfn, nullptr) << i;
  EXPECT_TRUE(enable(0x30100, sizeof data, &data));
  // The engine disables a driver before it unloads it.
  Export<PFN_DrvDisableDriver>("DrvDisableDriver")();
  // The glyph set of code points 0..255 for the device fonts.
  DRVENABLEDATA mine{};
  ASSERT_TRUE(DrvEnableDriver(0x20000, sizeof mine, &mine));
  ASSERT_NE(DefaultGlyphSet(), nullptr);
  EXPECT_EQ(DefaultGlyphSet()->cGlyphsSupported, 256u);
  DrvDisableDriver();
  EXPECT_EQ(DefaultGlyphSet(), nullptr);
}

TEST_F(EntriesTest, QueryDriverInfoAnswersOnlyUserMode) {
  auto query = Export<PFN_DrvQueryDriverInfo>("DrvQueryDriverInfo");
  ASSERT_NE(query, nullptr);
  BYTE small[3] = {0xAA, 0xAA, 0xAA};
  DWORD needed = 0;
  EXPECT_FALSE(query(DRVQUERY_USERMODE, small, sizeof small, &needed));
  EXPECT_EQ(needed, 4u);
  EXPECT_EQ(small[0], 0xAA);
  EXPECT_EQ(small[2], 0xAA);
  needed = 99;
  DWORD answer = 0;
  EXPECT_FALSE(query(2, &answer, sizeof answer, &needed));
  EXPECT_EQ(needed, 99u);
  EXPECT_FALSE(query(DRVQUERY_USERMODE, nullptr, 4, &needed));
  EXPECT_EQ(needed, 4u);
  EXPECT_TRUE(query(DRVQUERY_USERMODE, &answer, sizeof answer, &needed));
  EXPECT_EQ(answer, 1u);
}

TEST_F(EntriesTest, GuardReportsUnderTheRenderersSourceAndReturnsTheFailure) {
  BOOL r = RunRendererGuarded(24, SHORT(114), BOOL(TRUE), []() -> BOOL {
    PlatRaiseException(EXCEPTION_ACCESS_VIOLATION, 0);
    return FALSE;
  });
  EXPECT_EQ(r, TRUE);  // the failure value handed in
  auto events = qxtest::ReadEventLog(root());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].source, "QXPT_UM");
  EXPECT_EQ(events[0].type, "Error");
  EXPECT_EQ(events[0].category, 24u);
  EXPECT_EQ(events[0].eventId, EXCEPTION_ACCESS_VIOLATION);
  ASSERT_EQ(events[0].strings.size(), 1u);
  const std::string &text = events[0].strings[0];
  EXPECT_EQ(text.substr(text.size() - 7), "/ID 114") << text;
  // A C++ exception is caught as well.
  EXPECT_EQ(RunRendererGuarded(36, SHORT(106), 0, []() -> int { throw 1; }), 0);
  events = qxtest::ReadEventLog(root());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].category, 36u);
}

TEST_F(EntriesTest, FillPathRefusesComplexWindingFillsBeforeAnyBody) {
  WriteCaches(qxtest::kModelB);
  PDEV *raster = Enable(qxtest::kModelB, nullptr);
  ASSERT_NE(raster, nullptr);
  SURFOBJ so{};
  so.dhpdev = reinterpret_cast<DHPDEV>(raster);
  CLIPOBJ clip{};
  clip.iFComplexity = FC_COMPLEX;
  // No path is given: any body reached would fail differently or crash.
  EXPECT_FALSE(DrvFillPath(&so, nullptr, &clip, nullptr, nullptr, 0, FP_WINDINGMODE));
  EXPECT_TRUE(qxtest::ReadEventLog(root()).empty());
  Disable(raster);
}

TEST_F(EntriesTest, VectorGateAnswersTrueWithoutADriverSurface) {
  WriteCaches(qxtest::kModelA);
  qxpt::DriverDevMode in = DefaultRecord(qxtest::kModelA);
  PDEV *pdev = Enable(qxtest::kModelA, &in.pub);
  ASSERT_NE(pdev, nullptr);
  SURFOBJ so{};
  so.dhpdev = reinterpret_cast<DHPDEV>(pdev);
  pdev->flags |= kPdevAbort;  // a body would fail
  EXPECT_TRUE(DrvStartPage(&so));
  EXPECT_TRUE(DrvSendPage(&so));
  so.dhsurf = reinterpret_cast<DHSURF>(pdev);
  EXPECT_FALSE(DrvSendPage(&so));
  // Banding entries answer TRUE in vector mode.
  POINTL origin{};
  EXPECT_TRUE(DrvStartBanding(&so, &origin));
  EXPECT_TRUE(DrvNextBand(&so, &origin));
  Disable(pdev);
}

} // namespace
