// The renderer's model cache read from the cache files the UI library writes:
// growth that keeps record pointers valid, refused files, the halftone slot
// choice, paper queries and the renderer's own DEVMODE merge.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "renderer_fixture.h"

namespace {

using qxtest::kModelA;
using qxtest::kModelB;

class RendererModelTest : public qxtest::RendererTest {
protected:
  std::string ReadCache(const std::string &base) {
    std::ifstream in(CachePath(base), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void WriteCache(const std::string &base, const std::string &bytes) {
    std::ofstream(CachePath(base), std::ios::binary | std::ios::trunc) << bytes;
  }
};

TEST_F(RendererModelTest, SecondModelGrowsTheCacheAndTheFirstRecordStaysValid) {
  WriteCaches(kModelA);
  WriteCaches(kModelB);
  RefreshRendererModelCache(kModelA);
  ModelRecord *first = FindModelRecord(kModelA);
  ASSERT_NE(first, nullptr);
  RendererCacheHeader *before = RendererModelCache();
  ASSERT_EQ(before->count, 1);

  RefreshRendererModelCache(kModelB);
  RendererCacheHeader *after = RendererModelCache();
  ASSERT_NE(after, before);
  EXPECT_EQ(after->count, 2);
  EXPECT_EQ(GlobalSize(after), 16u + 2 * sizeof(ModelCacheEntry));
  // The record handed out before the growth is still readable (ASan checks it).
  EXPECT_TRUE(CompareNoCase(first->modelName, kModelA));
  EXPECT_GT(first->paper.count, 0);
  ModelRecord *second = FindModelRecord(kModelB);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(CompareNoCase(second->modelName, kModelB));
  // Refreshing a known model does not grow the cache.
  RefreshRendererModelCache(kModelA);
  EXPECT_EQ(RendererModelCache(), after);
}

TEST_F(RendererModelTest, WithoutCacheFilesNoRecordAndNoPdev) {
  RefreshRendererModelCache(kModelA);
  EXPECT_EQ(FindModelRecord(kModelA), nullptr);
  EXPECT_EQ(Enable(kModelA, nullptr), nullptr);
  // A failed model does not make the cache grow on every try.
  RefreshRendererModelCache(kModelA);
  EXPECT_EQ(RendererModelCache()->count, 1);
}

TEST_F(RendererModelTest, RefusedCacheFilesFailThePdev) {
  WriteCaches(kModelA);
  WriteCaches(kModelB);
  const std::string good = ReadCache("QXC3500.cah");
  ASSERT_EQ(good.size(), qxpt::kModelCacheFileSize);
  struct Case {
    const char *name;
    std::string bytes;
  };
  std::string count = good;
  // Working paper count 65 (the list holds 64).
  SHORT bad = 65;
  std::memcpy(&count[4 + offsetof(ModelCacheEntry, record) + offsetof(ModelRecord, paper) + 256], &bad, 2);
  const Case cases[] = {
      {"one byte short", good.substr(0, good.size() - 1)},
      {"one byte long", good + "x"},
      {"another model's file", ReadCache("QXR2200.cah")},
      {"paper count out of range", count},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FreeRendererModelCache();
    WriteCache("QXC3500.cah", c.bytes);
    EXPECT_EQ(Enable(kModelA, nullptr), nullptr);
  }
  FreeRendererModelCache();
  WriteCache("QXC3500.cah", good);
  PDEV *pdev = Enable(kModelA, nullptr);
  EXPECT_NE(pdev, nullptr);
  Disable(pdev);
}

TEST_F(RendererModelTest, WrongSizeGlobalCacheLeavesTheTablesUnloaded) {
  WriteCaches(kModelA);
  std::string global = ReadCache("QXHTONE.cah");
  ASSERT_EQ(global.size(), qxpt::kGlobalCacheFileSize);
  WriteCache("QXHTONE.cah", global.substr(0, 100));
  RefreshRendererModelCache(kModelA);
  EXPECT_EQ(RendererModelCache()->globalLoaded, 0);
  WriteCache("QXHTONE.cah", global);
  RefreshRendererModelCache(kModelA);
  EXPECT_EQ(RendererModelCache()->globalLoaded, 1);
  EXPECT_EQ(std::memcmp(g_rendererHalftone, global.data() + 11784, sizeof g_rendererHalftone), 0);
}

// Global tables that cannot be loaded, because their file is refused or an
// allocation fails, fail the PDEV: none is made to print with zero paper
// rows and halftones.
TEST_F(RendererModelTest, GlobalTablesThatCannotBeLoadedFailThePdev) {
  WriteCaches(kModelA);
  const std::string global = ReadCache("QXHTONE.cah");
  WriteCache("QXHTONE.cah", global.substr(0, 100));
  EXPECT_EQ(Enable(kModelA, nullptr), nullptr);
  WriteCache("QXHTONE.cah", global);
  // Each allocation of the first PDEV of a process failed in turn, up to
  // the first that comes after the tables are loaded.
  for (DWORD nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    FreeRendererModelCache();
    PlatFailAllocation(nth);
    PDEV *pdev = Enable(kModelA, nullptr);
    const DWORD made = PlatAllocationCount();
    PlatFailAllocation(0);
    const bool loaded = RendererModelCache() && RendererModelCache()->globalLoaded;
    if (pdev) {
      EXPECT_TRUE(loaded);
      EXPECT_EQ(std::memcmp(g_rendererHalftone, global.data() + 11784, sizeof g_rendererHalftone), 0);
      Disable(pdev);
    }
    if (loaded || made < nth) break;
  }
}

TEST_F(RendererModelTest, SelectDitherBlockByResolutionAndSelectionWord) {
  // Slot i names block (i mod 3) + 1; slots from 15 on name none.
  AppendDriverFile("QXR2200.INI", "\n[DITHER]\nUDlpgrayEntryMesh=1,2,3,1,2,3,1,2,3,1,2,3,1,2,3\n");
  WriteCaches(kModelB);
  RefreshRendererModelCache(kModelB);
  ASSERT_NE(FindModelRecord(kModelB), nullptr);
  struct Case {
    int dpi;
    WORD word;
    int slot;  // -1: no block
  } const cases[] = {
      {300, 1, 3},       {600, 1, 7},       {1200, 1, 8},      {600, 0x00FF, 7},  {1200, 0x0201, 5},
      {300, 0x0201, 3},  {600, 0x0201, 4},  {300, 0x0101, 0},  {300, 0xFD01, 0},  {600, 0xFD01, 7},
      {300, 0xFE01, 3},  {1200, 0xFE01, 11}, {300, 0xFF01, 6}, {600, 0xFF01, 13}, {1200, 0x0501, 14},
      {600, 0x0601, -1}, {1200, 0x4001, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.dpi << " dpi, word 0x" << std::hex << c.word);
    const BYTE *block = SelectDitherBlock(kModelB, c.dpi, c.word);
    if (c.slot < 0) EXPECT_EQ(block, nullptr);
    else EXPECT_EQ(block, g_rendererHalftone[c.slot % 3]);
  }
  // The slot now holds this process's address of its block.
  const qxpt::HalftoneSlot &s = FindModelRecord(kModelB)->meshSlots[7];
  EXPECT_EQ(ULONGLONG(s.low) | (ULONGLONG(s.high) << 32), ULONGLONG(ULONG_PTR(g_rendererHalftone[1])));
}

TEST_F(RendererModelTest, PaperQueriesKnowOnlyTheModelsPapers) {
  WriteCaches(kModelA);
  RefreshRendererModelCache(kModelA);
  ModelRecord *r = FindModelRecord(kModelA);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(FindPaperRow(r, 0), -1);
  EXPECT_EQ(FindPaperRow(r, 400), -2);
  EXPECT_EQ(FindPaperRow(r, 357), -2);
  const PaperRow *first = RendererPaperRowAt(r, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(FindPaperRow(r, first->paperId), 0);
  // User papers of the UI library become the default paper (or 256 when listed).
  int id = NormalizePaperId(r, 640);
  EXPECT_GE(FindPaperRow(r, id), 0);
}

class RendererMergeTest : public RendererModelTest {};

TEST_F(RendererMergeTest, UnlistedPapersBelowAndAbove356) {
  WriteCaches(kModelA);
  qxpt::DriverDevMode base = DefaultRecord(kModelA);
  ModelRecord *r = FindModelRecord(kModelA);
  const PaperRow *def = RendererPaperRowAt(r, r->paper.defaultIndex);
  ASSERT_NE(def, nullptr);

  DEVMODEW in{};
  in.dmSize = sizeof in;
  in.dmSpecVersion = 0x401;
  in.dmFields = DM_PAPERSIZE;
  in.dmPaperWidth = 2000;
  in.dmPaperLength = 1500;

  qxpt::DriverDevMode t = base;
  in.dmPaperSize = 300;
  MergeRendererDevMode(&t, &in);
  EXPECT_EQ(t.pub.dmPaperSize, def->paperId);
  EXPECT_EQ(t.pub.dmPaperWidth, base.pub.dmPaperWidth);

  t = base;
  in.dmPaperSize = 400;
  MergeRendererDevMode(&t, &in);
  EXPECT_EQ(t.pub.dmPaperSize, 400);
  // Length below width: exchanged unless the model has WideUserDefinePaper.
  bool wide = r->flags & qxpt::kFlagWideUserDefinePaper;
  EXPECT_EQ(t.pub.dmPaperWidth, wide ? 2000 : 1500);
  EXPECT_EQ(t.pub.dmPaperLength, wide ? 1500 : 2000);
  EXPECT_EQ(t.priv.outputMode, 0);
}

TEST_F(RendererMergeTest, LongPageAt1200DpiPrintsAt600) {
  // Slot -4 is the 1200-dpi type; free sizes reach 600 mm; the 1200-dpi
  // length limit is 457.2 mm.
  InsertInSection("QXC3500C.INI", "PRINTERINFO", "QualityType=5,3,2,1\n");
  AppendDriverFile("QXC3500C.INI",
                   "\n[USERFREESIZE]\n"
                   "UDFreeSize_Portrait=2159,6000,2550,7087,762,1270,900,1500\n"
                   "UDDPIChange_Portrait=2970,4572,3508,5400,900,1270,1063,1500\n");
  WriteCaches(kModelA);
  qxpt::DriverDevMode base = DefaultRecord(kModelA);
  ModelRecord *r = FindModelRecord(kModelA);
  ASSERT_EQ(FindPaperRow(r, 256) >= 0, true) << "the model lists the custom size";
  for (int length : {4572, 5000}) {
    SCOPED_TRACE(length);
    qxpt::DriverDevMode in = base;
    in.pub.dmFields = DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH | DM_PRINTQUALITY;
    in.pub.dmPaperSize = 256;
    in.pub.dmPaperWidth = 2000;
    in.pub.dmPaperLength = SHORT(length);
    in.pub.dmPrintQuality = -4;
    in.priv.printQualityShown = -4;
    in.priv.fitToPaperFlags = 0;
    in.priv.pageLayoutMode = 0;
    qxpt::DriverDevMode t = base;
    MergeRendererDevMode(&t, &in.pub);
    EXPECT_EQ(t.pub.dmPaperLength, length);
    int q = t.pub.dmPrintQuality;
    EXPECT_EQ(ResolveResolution(r, &q), length > 4572 ? 600 : 1200);
    EXPECT_EQ(t.priv.printQualityShown, length > 4572 ? -3 : -4);
  }
}

TEST_F(RendererMergeTest, ForeignPrivatePartIsIgnoredAndShortRecordsAreReadOnlyAsFarAsTheyReach) {
  WriteCaches(kModelA);
  qxpt::DriverDevMode base = DefaultRecord(kModelA);
  // A record of another model: its private part is not taken.
  qxpt::DriverDevMode other = base;
  lstrcpyW(other.priv.modelName, TEXT("Someone Else PCL"));
  other.priv.pageLayoutMode = 2;
  qxpt::DriverDevMode t = base;
  MergeRendererDevMode(&t, &other.pub);
  EXPECT_EQ(t.priv.pageLayoutMode, base.priv.pageLayoutMode);
  // A bare public record in a buffer of exactly its size.
  auto *bare = static_cast<DEVMODEW *>(GlobalAlloc(GPTR, sizeof(DEVMODEW)));
  bare->dmSize = sizeof(DEVMODEW);
  bare->dmFields = DM_ORIENTATION;
  bare->dmOrientation = 2;
  t = base;
  MergeRendererDevMode(&t, bare);
  EXPECT_EQ(t.pub.dmOrientation, 2);
  GlobalFree(bare);
}

TEST_F(RendererMergeTest, OutOfRangePrivateValuesAreRepairedButColourBlocksAndKeptValuesStay) {
  WriteCaches(kModelA);
  const qxpt::DriverDevMode base = DefaultRecord(kModelA);
  qxpt::DriverDevMode in = base;
  qxpt::DevModePrivate &b = in.priv;
  b.imageOffsetX = 5000;
  b.bookletSignature = 9;
  b.valueCodeDensity = 99;
  b.secondCompressionValue = 42;
  b.imageThinOutPercentage = 7;
  b.finishingWord = 0xFF000000u;
  b.overlayMode = 9;
  b.darkness = 80;
  b.nupChoice = 12;
  b.keptStartPosition = 40000;
  b.colourAdjustmentKind = 0;
  b.colourBlock1Length = 12;
  qxpt::DriverDevMode t = base;
  MergeRendererDevMode(&t, &in.pub);
  const qxpt::DevModePrivate &p = t.priv;
  EXPECT_EQ(p.imageOffsetX, 0);
  EXPECT_EQ(p.bookletSignature, -1);
  EXPECT_EQ(p.valueCodeDensity, 8);
  EXPECT_EQ(p.secondCompressionValue, 6);
  EXPECT_EQ(p.imageThinOutPercentage, 100);
  EXPECT_EQ(p.finishingWord, 0u);
  EXPECT_EQ(p.overlayMode, 0);
  EXPECT_EQ(p.darkness, 0);
  EXPECT_EQ(p.nupChoice, 0);
  EXPECT_EQ(p.pagesPerSheet, 1);
  EXPECT_EQ(p.keptStartPosition, 0);
  // The colour-matching blocks are not reloaded on this side.
  EXPECT_EQ(p.colourBlock1Length, 12);
  EXPECT_EQ(p.outputMode, 0);
}

} // namespace

namespace {

class RendererQualityTest : public RendererModelTest {};

TEST_F(RendererQualityTest, PrintQualitySlotsAndResolutionsOfTheCaller) {
  // Slots -4, -3, -2 give 1200, 600 and 300 dpi; -1 is not defined. The
  // model's default is slot -4 and its shown choice -3.
  InsertInSection("QXC3500C.INI", "PRINTERINFO", "QualityType=5,3,0,-1\n");
  WriteCaches(kModelA);
  qxpt::DriverDevMode base = DefaultRecord(kModelA);
  ModelRecord *r = FindModelRecord(kModelA);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(base.pub.dmPrintQuality, -4);
  struct Case {
    SHORT quality;
    SHORT dmPrintQuality;
    SHORT choice;
  } const cases[] = {
      {-1, -2, -2},  // the next defined slot below
      {-3, -3, -3},  {-4, -4, -4},
      {-7, -4, -4},  // outside the slots: the model's default
      {300, -2, -2}, // a reachable resolution: its slot
      {1200, -4, -4}, {600, -3, -3},
      {450, -4, -4},  // unreachable: the default
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.quality);
    qxpt::DriverDevMode in = base;
    in.pub.dmFields |= DM_PRINTQUALITY;
    in.pub.dmPrintQuality = c.quality;
    in.priv.printQualityShown = -3;
    qxpt::DriverDevMode t = base;
    MergeRendererDevMode(&t, &in.pub);
    EXPECT_EQ(t.pub.dmPrintQuality, c.dmPrintQuality);
    EXPECT_EQ(t.priv.printQualityShown, c.choice);
  }
}

} // namespace
