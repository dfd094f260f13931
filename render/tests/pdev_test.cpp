// The PDEV through the driver entries: output mode, InitPdev's normalisation,
// page geometry and device capabilities, band memory under memory pressure,
// job buffers at disable and reset.
#include <gtest/gtest.h>

#include <cstring>

#include "entries.h"
#include "renderer_fixture.h"

namespace {

using qxtest::kModelA;
using qxtest::kModelB;

class PdevTest : public qxtest::RendererTest {
protected:
  void SetUp() override {
    RendererTest::SetUp();
    WriteCaches(kModelA);
    WriteCaches(kModelB);
  }
  void TearDown() override {
    PlatSetMemoryLimit(0);
    RendererTest::TearDown();
  }
};

TEST_F(PdevTest, CallersRecordGivesVectorModeAndNoRecordGivesTheDefaultMode) {
  PDEV *raster = Enable(kModelB, nullptr);
  ASSERT_NE(raster, nullptr);
  EXPECT_NE(raster->devmode.priv.outputMode, 0);
  EXPECT_NE(raster->threshold.levels, nullptr);
  qxpt::DriverDevMode caller = raster->devmode;
  PDEV *vector = Enable(kModelB, &caller.pub);
  ASSERT_NE(vector, nullptr);
  EXPECT_EQ(vector->devmode.priv.outputMode, 0);
  EXPECT_NE(vector->selfModule, nullptr);
  // Detail flag bit 1 is never kept by a merge.
  EXPECT_EQ(vector->devmode.priv.detailFlags & 2, 0);
  Disable(raster);
  Disable(vector);
}

TEST_F(PdevTest, InitPdevNormalisesTheCallersSettings) {
  qxpt::DriverDevMode base = DefaultRecord(kModelA);
  struct Case {
    const char *name;
    void (*edit)(qxpt::DriverDevMode &);
    void (*check)(const PDEV &, const qxpt::DriverDevMode &);
  } const cases[] = {
      {"colour mode 0 becomes 8",
       [](qxpt::DriverDevMode &d) {
         d.priv.colourPrintingOn = 0;
         d.pub.dmColor = 1;
       },
       [](const PDEV &p, const qxpt::DriverDevMode &) { EXPECT_EQ(p.devmode.priv.colourPrintingOn, 8); }},
      {"colour mode 1 stays", [](qxpt::DriverDevMode &d) { d.priv.colourPrintingOn = 1; },
       [](const PDEV &p, const qxpt::DriverDevMode &) { EXPECT_EQ(p.devmode.priv.colourPrintingOn, 1); }},
      {"user long paper 640 is the long paper",
       [](qxpt::DriverDevMode &d) {
         d.pub.dmPaperSize = 640;
         d.pub.dmPaperWidth = 2100;
         d.pub.dmPaperLength = 9000;
       },
       [](const PDEV &p, const qxpt::DriverDevMode &) {
         EXPECT_EQ(p.devmode.pub.dmPaperSize, 278);
         EXPECT_EQ(p.longPaperJob, 1u);
       }},
      {"user paper 400 is 263", [](qxpt::DriverDevMode &d) { d.pub.dmPaperSize = 400; },
       [](const PDEV &p, const qxpt::DriverDevMode &) { EXPECT_EQ(p.devmode.pub.dmPaperSize, 263); }},
      {"user paper 400 as an envelope on a model without paper 264 is 263",
       [](qxpt::DriverDevMode &d) {
         d.pub.dmPaperSize = 400;
         d.priv.customSizeEnvelope = 1;
       },
       [](const PDEV &p, const qxpt::DriverDevMode &) { EXPECT_EQ(p.devmode.pub.dmPaperSize, 263); }},
      {"poster",
       [](qxpt::DriverDevMode &d) {
         d.priv.pageLayoutMode = 2;
         d.priv.fitToPaperFlags = 0;
         d.priv.nupChoice = 2;
       },
       [](const PDEV &p, const qxpt::DriverDevMode &in) {
         const auto &q = p.devmode.priv;
         EXPECT_EQ(q.nupGridFirst, 1);
         EXPECT_EQ(q.nupGridSecond, 1);
         EXPECT_EQ(q.detailFlags & 1, 1);
         EXPECT_EQ(q.fitToPaperFlags & 1, 1u);
         EXPECT_EQ(q.fitToPaperOutput, in.pub.dmPaperSize);
         EXPECT_EQ(q.fitToPaperLength, in.pub.dmPaperLength);
         EXPECT_EQ(p.nupState, 0u);
       }},
      {"two-up booklet",
       [](qxpt::DriverDevMode &d) {
         d.priv.pageLayoutMode = 1;
         d.priv.bookletNupFlags = 0x20;
       },
       [](const PDEV &p, const qxpt::DriverDevMode &) {
         const auto &q = p.devmode.priv;
         EXPECT_EQ(q.pagesPerSheet, 4);
         EXPECT_EQ(q.nupGridFirst, 2);
         EXPECT_EQ(q.nupGridSecond, 2);
         EXPECT_EQ(p.devmode.pub.dmDuplex, 2);
         EXPECT_EQ(q.nupPageOrder, 0x10001u);
       }},
      {"booklet right to left",
       [](qxpt::DriverDevMode &d) {
         d.priv.pageLayoutMode = 1;
         d.priv.bookletNupFlags = 0x02;
         d.pub.dmOrientation = 2;
       },
       [](const PDEV &p, const qxpt::DriverDevMode &) {
         const auto &q = p.devmode.priv;
         EXPECT_EQ(q.pagesPerSheet, 2);
         EXPECT_EQ(q.nupGridFirst, 1);
         EXPECT_EQ(q.landscapeDirectionFlag, 1);
         EXPECT_EQ(q.nupPageOrder, 0x80004u);
       }},
      {"proof job of one copy is a normal job",
       [](qxpt::DriverDevMode &d) {
         d.priv.jobType = 1;
         d.pub.dmCopies = 1;
       },
       [](const PDEV &p, const qxpt::DriverDevMode &) { EXPECT_EQ(p.devmode.priv.jobType, 0); }},
      {"proof job of two copies stays",
       [](qxpt::DriverDevMode &d) {
         d.priv.jobType = 1;
         d.pub.dmCopies = 2;
       },
       [](const PDEV &p, const qxpt::DriverDevMode &) {
         EXPECT_EQ(p.devmode.priv.jobType, 1);
         EXPECT_EQ(p.copies, 2u);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    qxpt::DriverDevMode in = base;
    in.pub.dmFields |= DM_PAPERSIZE | DM_COPIES | DM_ORIENTATION;
    c.edit(in);
    PDEV *pdev = Enable(kModelA, &in.pub);
    ASSERT_NE(pdev, nullptr);
    EXPECT_EQ(pdev->devmode.pub.dmYResolution, pdev->resolution);
    c.check(*pdev, in);
    Disable(pdev);
  }
}

TEST_F(PdevTest, RendererScalingKeptInRasterAndRecomputedInVector) {
  PDEV *raster = Enable(kModelB, nullptr);
  ASSERT_NE(raster, nullptr);
  // Raster mode keeps InitPdev's per-mille scale (no caller record: 1000).
  EXPECT_EQ(raster->scale, 1000);
  qxpt::DriverDevMode in = raster->devmode;
  Disable(raster);
  in.pub.dmFields |= DM_SCALE;
  in.pub.dmScale = 50;
  in.priv.rendererScaling = 1;
  PDEV *vector = Enable(kModelB, &in.pub);
  ASSERT_NE(vector, nullptr);
  EXPECT_EQ(vector->devmode.pub.dmScale, 100);
  // Vector mode: the smaller ratio of unscaled to engine size, 1000 when equal.
  EXPECT_EQ(vector->scale, 1000);
  Disable(vector);
}

TEST_F(PdevTest, Paper82TurnsTheOrientationAndLeavesTheCallersRecord) {
  qxpt::DriverDevMode in = DefaultRecord(kModelA);
  in.pub.dmFields |= DM_PAPERSIZE | DM_ORIENTATION;
  in.pub.dmPaperSize = 82;
  in.pub.dmOrientation = 1;
  qxpt::DriverDevMode copy = in;
  PDEV *pdev = Enable(kModelA, &in.pub);
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(pdev->devmode.pub.dmOrientation, 2);
  EXPECT_EQ(std::memcmp(&in, &copy, sizeof in), 0);
  Disable(pdev);
}

TEST_F(PdevTest, MissingEngineArgumentsFail) {
  GDIINFO g{};
  DEVINFO d{};
  WCHAR device[] = TEXT("Printer");
  HANDLE printer = Printer(kModelA);
  EXPECT_EQ(DrvEnablePDEV(nullptr, device, 0, nullptr, sizeof g, reinterpret_cast<ULONG *>(&g), sizeof d, &d,
                          nullptr, device, printer),
            nullptr);
  EXPECT_EQ(DrvEnablePDEV(nullptr, device, 0, nullptr, sizeof g, reinterpret_cast<ULONG *>(&g), sizeof d, &d,
                          reinterpret_cast<HDEV>(1), nullptr, printer),
            nullptr);
  EXPECT_EQ(DrvEnablePDEV(nullptr, device, 0, nullptr, sizeof g, reinterpret_cast<ULONG *>(&g), sizeof d, &d,
                          reinterpret_cast<HDEV>(1), device, nullptr),
            nullptr);
}

TEST_F(PdevTest, RasterGdiInfoDescribesTheThresholdMatrix) {
  GDIINFO gdi{};
  DEVINFO info{};
  PDEV *pdev = Enable(kModelB, nullptr, &gdi, &info);
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(gdi.ulVersion, 0x500u);
  EXPECT_EQ(gdi.ulTechnology, ULONG(DT_RASPRINTER));
  EXPECT_EQ(gdi.cBitsPixel, 24u);
  EXPECT_EQ(gdi.ulPrimaryOrder, ULONG(PRIMARY_ORDER_CBA));
  EXPECT_EQ(gdi.ulHTOutputFormat, ULONG(HT_FORMAT_24BPP));
  EXPECT_EQ(gdi.ulLogPixelsX, ULONG(pdev->resolution));
  EXPECT_EQ(info.flGraphicsCaps, 0x200430u);
  EXPECT_EQ(info.iDitherFormat, ULONG(BMF_24BPP));
  EXPECT_EQ(info.cxDither, pdev->threshold.width);
  EXPECT_EQ(info.cyDither, pdev->threshold.height);
  EXPECT_NE(info.hpalDefault, nullptr);
  struct {
    DWORD size;
    ULONG pattern;
  } const cases[] = {{8, HT_PATSIZE_8x8_M}, {10, HT_PATSIZE_SUPERCELL_M}, {12, HT_PATSIZE_12x12_M},
                     {16, HT_PATSIZE_16x16_M}, {24, HT_PATSIZE_USER}, {32, HT_PATSIZE_USER}};
  for (const auto &c : cases) {
    pdev->threshold.width = pdev->threshold.height = c.size;
    GDIINFO again{};
    FillRasterGdiInfo(pdev, sizeof again, reinterpret_cast<ULONG *>(&again));
    EXPECT_EQ(again.ulHTPatternSize, c.pattern) << c.size;
  }
  EXPECT_EQ(HT_PATSIZE_8x8_M, 7);
  EXPECT_EQ(HT_PATSIZE_SUPERCELL_M, 17);
  Disable(pdev);
}

TEST_F(PdevTest, TwoByTwoNupAt600DpiLeavesA16PixelGap) {
  qxpt::DriverDevMode in = DefaultRecord(kModelA);
  in.priv.nupChoice = 2;
  in.priv.pageLayoutMode = 0;
  for (WORD expansion : {0, 1}) {
    SCOPED_TRACE(expansion);
    in.priv.detailFlags = WORD((in.priv.detailFlags & ~1) | expansion);
    GDIINFO gdi{};
    PDEV *pdev = Enable(kModelA, &in.pub, &gdi);
    ASSERT_NE(pdev, nullptr);
    ASSERT_EQ(pdev->resolution, 600);
    ASSERT_EQ(pdev->nupState, 1u);
    INT pw = INT(pdev->printableArea[1]), ph = INT(pdev->printableArea[0]);
    INT naturalW = 600 * pdev->paper.portrait[0] / 300, naturalH = 600 * pdev->paper.portrait[1] / 300;
    INT cellW = (pw - 16) / 2, cellH = (ph - 16) / 2;
    INT ratio = std::min(cellW * 100 / naturalW, cellH * 100 / naturalH);
    // The unscaled page is fitted into the cell; with driver expansion the
    // engine draws at the natural size and the driver scales.
    EXPECT_EQ(pdev->unscaledWidth, naturalW * ratio / 100);
    EXPECT_EQ(pdev->unscaledHeight, naturalH * ratio / 100);
    EXPECT_LE(pdev->unscaledWidth, cellW);
    EXPECT_LE(pdev->unscaledHeight, cellH);
    EXPECT_EQ(gdi.ulHorzRes, ULONG(expansion ? naturalW : pdev->unscaledWidth));
    EXPECT_EQ(gdi.ulVertRes, ULONG(expansion ? naturalH : pdev->unscaledHeight));
    EXPECT_EQ(pdev->scale, expansion ? SHORT(std::min(pdev->unscaledWidth * 1000 / naturalW,
                                                       pdev->unscaledHeight * 1000 / naturalH))
                                     : SHORT(1000));
    Disable(pdev);
  }
}

TEST_F(PdevTest, VectorDevInfoWithPrinterFontsNamesTheDefaultFaces) {
  HANDLE printer = Printer(kModelA);
  const WCHAR face[] = TEXT("Arial");
  ASSERT_EQ(SetPrinterDataW(printer, const_cast<LPWSTR>(TEXT("DefaultFont")), REG_SZ,
                            reinterpret_cast<LPBYTE>(const_cast<WCHAR *>(face)), sizeof face),
            DWORD(ERROR_SUCCESS));
  qxpt::DriverDevMode in = DefaultRecord(kModelA);
  DEVINFO info{};
  PDEV *pdev = Enable(kModelA, &in.pub, nullptr, &info);
  ASSERT_NE(pdev, nullptr);
  // 10 points at 600 dpi; the printer's device fonts without the ten kept
  // for TrueType substitution.
  EXPECT_EQ(info.lfDefaultFont.lfHeight, 83);
  EXPECT_EQ(info.lfDefaultFont.lfWeight, 400);
  EXPECT_EQ(info.lfDefaultFont.lfPitchAndFamily, 0x31);
  EXPECT_EQ(info.lfDefaultFont.lfCharSet, DEFAULT_CHARSET);
  EXPECT_EQ(std::basic_string<WCHAR>(info.lfDefaultFont.lfFaceName), face);
  EXPECT_EQ(std::basic_string<WCHAR>(info.lfAnsiVarFont.lfFaceName), TEXT("Helvetica"));
  EXPECT_EQ(std::basic_string<WCHAR>(info.lfAnsiFixFont.lfFaceName), TEXT("Courier"));
  EXPECT_EQ(info.cFonts, 75u);
  EXPECT_EQ(info.iDitherFormat, ULONG(BMF_24BPP));
  EXPECT_EQ(info.flGraphicsCaps & ~ULONG(GCAPS_DONTJOURNAL), 0x2000011fu);
  Disable(pdev);
}

TEST_F(PdevTest, PrinterDataDefaultsAndLimits) {
  HANDLE printer = Printer(kModelB);
  auto set = [&](LPCWSTR name, DWORD value) {
    ASSERT_EQ(SetPrinterDataW(printer, const_cast<LPWSTR>(name), REG_DWORD, reinterpret_cast<BYTE *>(&value),
                              sizeof value),
              DWORD(ERROR_SUCCESS));
  };
  PDEV *pdev = Enable(kModelB, nullptr);
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(pdev->printerData.banding, 0u);
  EXPECT_EQ(pdev->printerData.division, 524288u);
  EXPECT_EQ(pdev->printerData.speed, 1u);
  EXPECT_EQ(pdev->defaultFont[0], 0);
  Disable(pdev);
  set(TEXT("Division"), 4096);
  set(TEXT("Banding"), 40);
  set(TEXT("Speed"), 7);
  set(TEXT("CharRotate"), 3);
  pdev = Enable(kModelB, nullptr);
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(pdev->printerData.division, 524288u);
  EXPECT_EQ(pdev->printerData.banding, 0u);
  EXPECT_EQ(pdev->printerData.speed, 1u);
  EXPECT_EQ(pdev->printerData.charRotate, 3u);
  Disable(pdev);
  set(TEXT("Division"), 65536);
  set(TEXT("Banding"), 31);
  pdev = Enable(kModelB, nullptr);
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(pdev->printerData.division, 65536u);
  EXPECT_EQ(pdev->printerData.banding, 31u);
  Disable(pdev);
}

TEST_F(PdevTest, BandShrinksUnderMemoryPressure) {
  PDEV *pdev = Enable(kModelB, nullptr);
  ASSERT_NE(pdev, nullptr);
  const SIZE_T page = SIZE_T(pdev->band.pageWidth) * SIZE_T(pdev->band.pageHeight) * 3;
  // A third of the page fits, half of it does not.
  PlatSetMemoryLimit(page / 3 + 3 * SIZE_T(pdev->band.pageWidth));
  pdev->band.count = 0;
  ASSERT_TRUE(AllocateBandMemory(pdev));
  EXPECT_EQ(pdev->band.count, 3);
  EXPECT_EQ(pdev->band.height, pdev->band.pageHeight / 3);
  EXPECT_EQ(pdev->band.width, pdev->band.pageWidth);
  GlobalFree(pdev->bandMemory);
  pdev->bandMemory = nullptr;

  // Nothing fits: eight tries, then no memory.
  PlatSetMemoryLimit(16);
  pdev->band.count = 0;
  EXPECT_FALSE(AllocateBandMemory(pdev));
  EXPECT_EQ(pdev->band.count, 8);
  EXPECT_EQ(pdev->bandMemory, nullptr);

  // With N-up on, one try only.
  pdev->nupState = kNupOn;
  pdev->devmode.priv.nupGridFirst = pdev->devmode.priv.nupGridSecond = 2;
  pdev->band.count = 5;
  EXPECT_FALSE(AllocateBandMemory(pdev));
  EXPECT_EQ(pdev->band.count, 1);
  PlatSetMemoryLimit(0);
  pdev->nupState = 0;
  Disable(pdev);
}

TEST_F(PdevTest, BandShrinkingStopsAtThinBands) {
  PDEV *pdev = Enable(kModelB, nullptr);
  ASSERT_NE(pdev, nullptr);
  pdev->band.pageWidth = 100;
  pdev->band.pageHeight = 20;  // the second try is 10 rows, the third 6
  PlatSetMemoryLimit(16);
  pdev->band.count = 0;
  EXPECT_FALSE(AllocateBandMemory(pdev));
  EXPECT_EQ(pdev->band.count, 3);
  PlatSetMemoryLimit(0);
  Disable(pdev);
}

TEST_F(PdevTest, DisableInTheMiddleOfAJobFreesItsBuffersOnce) {
  qxpt::DriverDevMode in = DefaultRecord(kModelA);
  PDEV *pdev = Enable(kModelA, &in.pub);
  ASSERT_NE(pdev, nullptr);
  SURFOBJ so{};
  so.dhpdev = reinterpret_cast<DHPDEV>(pdev);
  so.dhsurf = reinterpret_cast<DHSURF>(pdev);
  WCHAR doc[] = TEXT("Report");
  ASSERT_TRUE(DrvStartDoc(&so, doc, 1));
  ASSERT_NE(pdev->spool.base, nullptr);
  ASSERT_NE(pdev->documentName, nullptr);
  const void *blocks[] = {pdev->spool.base, pdev->documentName, pdev->block.base, pdev->rowBuffers[0],
                          pdev->rowBuffers[1], pdev};
  for (const void *b : blocks) ASSERT_NE(GlobalSize(HGLOBAL(b)), 0u);
  Disable(pdev);
  // Every block is gone (a second free would be reported by ASan).
  for (const void *b : blocks) EXPECT_EQ(GlobalSize(HGLOBAL(b)), 0u);
}

TEST_F(PdevTest, ResetMovesTheJobAndClearsItInTheOldPdev) {
  qxpt::DriverDevMode in = DefaultRecord(kModelA);
  PDEV *old = Enable(kModelA, &in.pub);
  ASSERT_NE(old, nullptr);
  SURFOBJ so{};
  so.dhpdev = reinterpret_cast<DHPDEV>(old);
  so.dhsurf = reinterpret_cast<DHSURF>(old);
  WCHAR doc[] = TEXT("Report");
  ASSERT_TRUE(DrvStartDoc(&so, doc, 1));
  old->pageCounter = 3;
  old->flags |= kPdevHeaderWritten;
  old->devmode.priv.jobPageCount = 17;
  in.pub.dmPaperSize = 9;
  PDEV *fresh = Enable(kModelA, &in.pub);
  ASSERT_NE(fresh, nullptr);
  ASSERT_TRUE(DrvResetPDEV(reinterpret_cast<DHPDEV>(old), reinterpret_cast<DHPDEV>(fresh)));
  EXPECT_EQ(old->documentName, nullptr);
  EXPECT_EQ(old->spool.base, nullptr);
  ASSERT_NE(fresh->documentName, nullptr);
  EXPECT_EQ(std::basic_string<WCHAR>(fresh->documentName), doc);
  EXPECT_EQ(fresh->pageCounter, 3u);
  EXPECT_EQ(fresh->flags & (kPdevJobOpen | kPdevHeaderWritten | kPdevFromReset),
            kPdevJobOpen | kPdevHeaderWritten | kPdevFromReset);
  EXPECT_EQ(fresh->devmode.priv.jobPageCount, 17);
  Disable(old);
  // The new PDEV finishes the job and frees what it holds.
  so.dhpdev = reinterpret_cast<DHPDEV>(fresh);
  so.dhsurf = reinterpret_cast<DHSURF>(fresh);
  EXPECT_TRUE(DrvEndDoc(&so, 0));
  EXPECT_EQ(fresh->documentName, nullptr);
  Disable(fresh);
}

TEST_F(PdevTest, EntriesRefuseAPdevWithoutBothSignatures) {
  PDEV *pdev = Enable(kModelB, nullptr);
  ASSERT_NE(pdev, nullptr);
  PDEV copy = *pdev;
  pdev->signature2 = 0;
  DrvCompletePDEV(reinterpret_cast<DHPDEV>(pdev), reinterpret_cast<HDEV>(0x99));
  EXPECT_EQ(DrvEnableSurface(reinterpret_cast<DHPDEV>(pdev)), nullptr);
  ULONG pattern[64] = {};
  EXPECT_EQ(DrvDitherColor(reinterpret_cast<DHPDEV>(pdev), DM_DEFAULT, 0, pattern), ULONG(DCR_SOLID));
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));  // does nothing
  EXPECT_EQ(pdev->engineDevice, copy.engineDevice);
  pdev->signature2 = kPdevSignature;
  DrvCompletePDEV(reinterpret_cast<DHPDEV>(pdev), reinterpret_cast<HDEV>(0x99));
  EXPECT_EQ(pdev->engineDevice, reinterpret_cast<HANDLE>(0x99));
  Disable(pdev);
}

} // namespace

namespace {

class PdevQualityTest : public qxtest::RendererTest {};

TEST_F(PdevQualityTest, UserPaperAsAnEnvelopeIs264WhereTheModelListsIt) {
  // The inch list of the fixture's locale with the envelope size 264 (row 17).
  InsertInSection("QXC3500C.INI", "PRINTERINFO", "PaperSize_inch=1,0,2,25,26,6,9,7,8,18,15,17,22\n");
  WriteCaches(kModelA);
  qxpt::DriverDevMode in = DefaultRecord(kModelA);
  in.pub.dmFields |= DM_PAPERSIZE;
  in.pub.dmPaperSize = 400;
  in.priv.customSizeEnvelope = 1;
  PDEV *pdev = Enable(kModelA, &in.pub);
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(pdev->devmode.pub.dmPaperSize, 264);
  Disable(pdev);
}

TEST_F(PdevQualityTest, JobsOfOneRendererEachKeepTheirOwnFinisherChoice) {
  // The A3 model's custom paper: up to 328 mm wide, 297 mm with the finisher.
  WriteCaches(qxtest::kModelC);
  qxpt::DriverDevMode with = DefaultRecord(qxtest::kModelC), without = with;
  for (qxpt::DriverDevMode *d : {&with, &without}) {
    d->pub.dmFields |= DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
    d->pub.dmPaperSize = 256;
    d->pub.dmPaperWidth = 3200;
    d->pub.dmPaperLength = 4000;
  }
  with.priv.installedOptions |= 1;
  without.priv.installedOptions &= ~1;
  GDIINFO gdi[3] = {};
  PDEV *first = Enable(qxtest::kModelC, &with.pub, &gdi[0]);
  PDEV *second = Enable(qxtest::kModelC, &without.pub, &gdi[1]);
  PDEV *third = Enable(qxtest::kModelC, &with.pub, &gdi[2]);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->devmode.pub.dmPaperWidth, 2970);
  EXPECT_EQ(second->devmode.pub.dmPaperWidth, 3200);
  EXPECT_EQ(third->devmode.pub.dmPaperWidth, 2970);
  EXPECT_EQ(std::memcmp(&gdi[0], &gdi[2], sizeof gdi[0]), 0);
  EXPECT_NE(std::memcmp(&gdi[0], &gdi[1], sizeof gdi[0]), 0);
  // Each keeps its own limits while the others live.
  const qxpt::SizeLimitRecord *finisher = PaperSizeLimitsWith(first->model, true);
  const qxpt::SizeLimitRecord *free = PaperSizeLimitsWith(first->model, false);
  ASSERT_NE(finisher, free);
  EXPECT_EQ(GetPaperSizeLimits(first->model), finisher);
  EXPECT_EQ(GetPaperSizeLimits(second->model), free);
  EXPECT_EQ(GetPaperSizeLimits(third->model), finisher);
  for (PDEV *p : {first, second, third}) Disable(p);
}

TEST_F(PdevQualityTest, QualityCodeFromTheSlotsQualityType) {
  InsertInSection("QXC3500C.INI", "PRINTERINFO", "QualityType=5,3,0,-1\nTrue1200=Yes\n");
  WriteCaches(kModelA);
  qxpt::DriverDevMode base = DefaultRecord(kModelA);
  struct Case {
    SHORT quality;
    SHORT screen;
    SHORT resolution;
    SHORT code;
  } const cases[] = {
      {-4, 0, 1200, 0},   // type 5: 1200 dpi, code 0
      {-3, 0, 600, 2},    // type 3: 600 dpi, code 2
      {-2, 0, 300, 16},   // type 0: 300 dpi, code 16
      {-3, 1, 600, 32},   // True1200 with the fine screen
      {600, 0, 600, 2},   // a dpi value resolves through its slot
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.quality << " screen " << c.screen);
    qxpt::DriverDevMode in = base;
    in.pub.dmFields |= DM_PRINTQUALITY;
    in.pub.dmPrintQuality = c.quality;
    in.priv.printQualityShown = c.quality < 0 ? c.quality : -3;
    // The fine screen comes from the black-finish word, as the merge resolves it.
    in.priv.blackFinishFlagWord = WORD(c.screen ? 0x100 : 0);
    PDEV *pdev = Enable(kModelA, &in.pub);
    ASSERT_NE(pdev, nullptr);
    EXPECT_EQ(pdev->resolution, c.resolution);
    EXPECT_EQ(pdev->qualityCode, c.code);
    EXPECT_EQ(pdev->true1200, 1u);
    Disable(pdev);
  }
}

} // namespace
