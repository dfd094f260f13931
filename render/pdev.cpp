// The PDEV: created from the engine's DEVMODE, the printer's driver and the
// model cache; normalised for printing; freed with everything it owns.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "command_layer.h"
#include "device_fonts.h"
#include "image_raster.h"
#include "raster_bands.h"
#include "renderer.h"

using qxpt::DevModePrivate;

namespace {

// Quality codes of the built-in resolution table, by quality type.
constexpr SHORT kQualityCodes[] = {16, 0, 1, 2, 32, 0, 64, 2};

void FreeBlock(void *&block) {
  if (block) GlobalFree(block);
  block = nullptr;
}
template <class T> void FreeBlockAs(T *&block) {
  void *p = block;
  FreeBlock(p);
  block = nullptr;
}

} // namespace

PDEV *PdevFrom(DHPDEV dhpdev) {
  PDEV *pdev = reinterpret_cast<PDEV *>(dhpdev);
  return IsValidPdev(pdev) ? pdev : nullptr;
}

PDEV *DoEnablePDEV(DEVMODEW *devMode, LPWSTR, ULONG patternCount, HSURF *patterns, ULONG gdiInfoSize,
                   ULONG *gdiInfo, ULONG devInfoSize, DEVINFO *devInfo, HDEV hdev, LPWSTR device, HANDLE printer) {
  if (!printer || !device || !hdev) return nullptr;

  DWORD needed = 0;
  if (GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
      needed < sizeof(DRIVER_INFO_2W))
    return nullptr;
  auto *driver = static_cast<DRIVER_INFO_2W *>(LocalAlloc(LPTR, needed));
  if (!driver) return nullptr;
  WCHAR model[MAX_PATH + 1] = {};
  if (!GetPrinterDriverW(printer, nullptr, 2, reinterpret_cast<LPBYTE>(driver), needed, &needed) || !driver->pName) {
    LocalFree(driver);
    return nullptr;
  }
  if (driver->pDriverPath) SetRendererDriverPath(driver->pDriverPath);
  lstrcpynW(model, driver->pName, MAX_PATH);
  LocalFree(driver);

  if (!RefreshRendererModelCache(model) || !FindModelRecord(model)) return nullptr;

  auto *pdev = static_cast<PDEV *>(GlobalAlloc(GPTR, sizeof(PDEV)));
  if (!pdev) return nullptr;
  pdev->printer = printer;

  // The caller's record is read through a copy: paper 82 is printed with the
  // other orientation, and the caller's record stays as it was.
  DriverDevMode callers{};
  const DEVMODEW *input = nullptr;
  if (devMode) {
    size_t length = std::min<size_t>(size_t(devMode->dmSize) + devMode->dmDriverExtra, sizeof callers);
    std::memcpy(&callers, devMode, length);
    if (callers.pub.dmPaperSize == 82) callers.pub.dmOrientation = callers.pub.dmOrientation == 1 ? 2 : 1;
    input = &callers.pub;
  }
  if (!InitPdev(pdev, input, model)) {
    DisablePdevBody(pdev);
    return nullptr;
  }

  const DWORD flags = pdev->model->flags;
  pdev->a3Printer = (flags & qxpt::kFlagA3Printer) ? 1 : 0;
  pdev->true1200 = (flags & qxpt::kFlagTrue1200) ? 1 : 0;
  pdev->japan = (flags & qxpt::kFlagJapan) ? 1 : 0;
  pdev->envMode = (flags & qxpt::kFlagEnvMode) ? 1 : 0;

  bool ok = true;
  if (IsRasterPdev(pdev)) {
    pdev->ditherBlock = SelectDitherBlock(model, pdev->resolution, pdev->devmode.priv.halftoneSelectionWord);
    ok = PrepareThresholdMatrix(pdev);
    if (ok) {
      FillRasterGdiInfo(pdev, gdiInfoSize, gdiInfo);
      ReadRendererPrinterData(pdev);
      ok = FillRasterDevInfo(pdev, devInfoSize, devInfo);
    }
  } else {
    if (!LoadDeviceFonts(pdev) && (flags & qxpt::kFlagResidentFont)) ok = false;
    if (ok) {
      pdev->selfModule = LoadLibraryW(RendererDriverPath());
      ok = pdev->selfModule != nullptr;
    }
    if (ok && (pdev->devmode.priv.detailFlags & 2)) {
      pdev->ditherBlock = SelectDitherBlock(model, pdev->resolution, pdev->devmode.priv.halftoneSelectionWord);
      ok = PrepareThresholdMatrix(pdev);
    }
    if (ok) {
      FillVectorGdiInfo(pdev, gdiInfoSize, gdiInfo);
      ReadRendererPrinterData(pdev);
      ok = FillVectorDevInfo(pdev, devInfoSize, devInfo);
    }
  }
  if (!ok) {
    DisablePdevBody(pdev);
    return nullptr;
  }
  if (patterns)
    for (ULONG i = 0; i < patternCount; ++i) patterns[i] = nullptr;
  return pdev;
}

BOOL InitPdev(PDEV *pdev, const DEVMODEW *devMode, LPCWSTR model) {
  pdev->scale = 1000;
  pdev->nextBrushId = 256;
  pdev->signature1 = pdev->signature2 = kPdevSignature;
  pdev->documentName = nullptr;
  pdev->spool = {};
  pdev->block = {};
  std::fill(std::begin(pdev->rowBuffers), std::end(pdev->rowBuffers), nullptr);
  pdev->fontSubstitutions = nullptr;
  pdev->sheetPosition = 0;
  pdev->nupState = 0;
  pdev->overlayCount = 0;
  pdev->lastEscapeFinal = 1;

  const qxpt::ModelRecord *cached = FindModelRecord(model);
  if (!cached) return FALSE;
  EnterCriticalSection(RendererCacheLock());
  pdev->modelRecord = *cached;
  LeaveCriticalSection(RendererCacheLock());
  pdev->model = &pdev->modelRecord;
  pdev->scratch = static_cast<BYTE *>(GlobalAlloc(GPTR, 4));
  if (!pdev->scratch) return FALSE;
  ResetCommandCaches(pdev);
  pdev->flags = 0;
  pdev->jobFlags = 0;

  if (!BuildRendererDevMode(&pdev->devmode, model, pdev->printer)) return FALSE;
  if (devMode) MergeRendererDevMode(&pdev->devmode, devMode);
  DEVMODEW &pub = pdev->devmode.pub;
  DevModePrivate &p = pdev->devmode.priv;

  if (p.installedOptions & 1) pdev->model->finisherType = SHORT(pdev->model->finisherType | 0x8000);
  else pdev->model->finisherType = SHORT(pdev->model->finisherType & 0x7FFF);

  int quality = p.printQualityShown;
  pdev->resolution = SHORT(ResolveResolution(pdev->model, &quality));
  pub.dmPrintQuality = SHORT(quality);
  pdev->qualityCode = -1;
  if (quality >= -4 && quality <= -1) {
    int type = pdev->model->qualityTypes[quality + 4];
    if (pdev->true1200 || (pdev->model->flags & qxpt::kFlagTrue1200)) {
      if (quality == -3 && p.screenValue) pdev->qualityCode = 32;
    }
    if (pdev->qualityCode == -1 && type >= 0 && type < 8) pdev->qualityCode = kQualityCodes[type];
  }

  if (p.jobType == 1 && pub.dmCopies == 1) p.jobType = 0;
  if (p.colourPrintingOn == 0) p.colourPrintingOn = 8;

  if (p.pageLayoutMode == 2) {
    if (!(p.fitToPaperFlags & 1)) {
      p.fitToPaperFlags |= 1;
      p.fitToPaperOutput = pub.dmPaperSize;
      p.fitToPaperWidth = pub.dmPaperWidth;
      p.fitToPaperLength = pub.dmPaperLength;
    }
    p.bindingEdgeUse = SHORT(p.bindingEdgeUse & ~0x10);
    p.detailFlags |= 1;
    p.nupGridFirst = p.nupGridSecond = 1;
  } else if (p.pageLayoutMode == 1) {
    pub.dmDuplex = 2;
    p.nupGridSecond = 2;
    if (p.bookletNupFlags & 0x20) {
      p.pagesPerSheet = 4;
      p.nupGridFirst = 2;
    } else {
      p.pagesPerSheet = 2;
      p.nupGridFirst = 1;
    }
    p.pageBorderKind = 0;
    p.portraitDirectionFlag = 0;
    if (p.bookletNupFlags & 2) {
      p.landscapeDirectionFlag = 1;
      p.nupPageOrder = pub.dmOrientation == 2 ? 0x80004 : 0x20001;
    } else {
      p.nupPageOrder = 0x10001;
      p.landscapeDirectionFlag = 0;
    }
    if (p.bindingEdgeUse & 0x10) p.bindingEdgeUse = 18;
  }
  if ((p.fitToPaperFlags & 1) && (p.fitToPaperOutput > 355 || p.fitToPaperOutput == 256))
    p.fitToPaperOutput = (p.fitToPaperFlags & 0x10) ? 264 : 263;
  if (p.rendererScaling && pub.dmScale < 100) {
    pdev->scale = SHORT(pub.dmScale * 10);
    pub.dmScale = 100;
  }
  if (pub.dmPaperSize >= 617 && pub.dmPaperSize <= 655) pub.dmPaperSize = 278;
  else if (pub.dmPaperSize > 355 || pub.dmPaperSize == 256) pub.dmPaperSize = p.customSizeEnvelope ? 264 : 263;

  pub.dmYResolution = pdev->resolution;
  if (!SetupPageGeometry(pdev)) return FALSE;
  InitNupOrder(pdev);
  pdev->pageCounter = 0;
  pdev->jobSheetCount = 0;
  pdev->copies = DWORD(pub.dmCopies);
  return TRUE;
}

void FreeJobBuffers(PDEV *pdev) {
  FreeBlockAs(pdev->documentName);
  FreeBlockAs(pdev->spool.base);
  pdev->spool = {};
  FreeBlockAs(pdev->block.base);
  pdev->block = {};
  for (BYTE *&row : pdev->rowBuffers) FreeBlockAs(row);
  ReleaseImageRaster(pdev);
  FreeBlockAs(pdev->raster.borderRows);
  FreeBlockAs(pdev->raster.scratch);
  ReleaseColorLibrary(pdev);
}

void FreePdev(PDEV *pdev) {
  FreeDownloadedFonts(pdev);
  FreeCommandCaches(pdev);
  FreeBlock(pdev->fontSubstitutions);
  pdev->fontSubstitutionRows = 0;
  FreeBlockAs(pdev->jobName);
  pdev->jobNameSize = 0;
  FreeBlockAs(pdev->outputFile);
  pdev->outputFileSize = 0;
  pdev->jobFlags = 0;
  FreeBlockAs(pdev->caucpnt);
  FreeBlockAs(pdev->caucpnv);
  pdev->caucpntSize = pdev->caucpnvSize = 0;
  FreeEscapePayloads(pdev);
  FreeBlockAs(pdev->scratch);
  pdev->signature1 = pdev->signature2 = 0;
  GlobalFree(pdev);
}

void DisablePdevBody(PDEV *pdev) {
  FreeDeviceFonts(pdev);
  FreeThresholdMatrix(pdev);
  if (pdev->selfModule) FreeLibrary(pdev->selfModule);
  pdev->selfModule = nullptr;
  if (pdev->palette) EngDeletePalette(pdev->palette);
  pdev->palette = nullptr;
  // A job that never reached its end leaves its buffers here.
  FreeJobBuffers(pdev);
  FreeBlockAs(pdev->bandMemory);
  FreePdev(pdev);
}
