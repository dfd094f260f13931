// Document, page and sheet control of a vector job: the job's buffers, the
// page and sheet counters, when a sheet is complete (N-up cells filled, a
// long-paper sheet holding its page count, otherwise every page), the abort
// handling, and the calls into the job framing at each boundary.
#include <algorithm>

#include "command_layer.h"
#include "entries.h"
#include "image_raster.h"
#include "job_control.h"
#include "job_framing.h"
#include "picture_frame.h"
#include "renderer.h"
#include "row_encoder.h"

namespace {

constexpr DWORD kBookletTurnShift = 0x40000000;

template <class T> void FreeBlock(T *&block) {
  if (block) GlobalFree(block);
  block = nullptr;
}

BYTE *Allocate(SIZE_T bytes) { return static_cast<BYTE *>(GlobalAlloc(GPTR, bytes)); }

bool NupOn(const PDEV *pdev) { return (pdev->nupState & kNupOn) != 0; }
bool Landscape(const PDEV *pdev) { return pdev->devmode.pub.dmOrientation == DMORIENT_LANDSCAPE; }

// Pages of one long-paper sheet by the paper's length along the feed axis
// (0.1 mm).
DWORD LongPaperPagesPerSheet(const PDEV *pdev) {
  const DEVMODEW &pub = pdev->devmode.pub;
  const INT length = Landscape(pdev) ? pub.dmPaperWidth : pub.dmPaperLength;
  if (length < 508) return 20;
  if (length < 1270) return 5;
  if (length < 2540) return 2;
  return 1;
}

// Print direction and HP-GL/2 rotation back to 0, as a long-paper sheet in
// landscape needs before its end.
void ResetLongPaperRotation(PDEV *pdev) {
  SetPrintDirection(pdev, 0);
  SetHpglRotation(pdev, 0);
  SetHpglMode(pdev, 0);
}

void ResetJobCounters(PDEV *pdev) {
  pdev->pageCounter = 0;
  pdev->sheetPosition = 0;
  pdev->jobSheetCount = 0;
  pdev->pagesOnLongPaperSheet = 0;
  pdev->placement.continuationCount = 0;
}

// The image shift of the job: none for a poster, else the image offsets.
void SetImageShift(PDEV *pdev) {
  const auto &p = pdev->devmode.priv;
  if (p.pageLayoutMode == 2) {
    pdev->placement.imageShift = {0, 0};
    return;
  }
  pdev->placement.imageShift = {p.imageOffsetX * pdev->resolution / 254, p.imageOffsetY * pdev->resolution / 254};
}

// The text caches that the printer's state after a new job leaves unknown.
void ResetTextCaches(PDEV *pdev) {
  CommandState &c = pdev->commands;
  c.fontId = -1;
  ResetLabelFontState(pdev);
  c.diRun = c.diRise = c.diRequest = 0;
  c.labelMode = 4095;
  pdev->lastEscapeFinal = 1;
}

// The sheet is done: counters and the sheet's placement state start again.
void StartNextSheet(PDEV *pdev) {
  pdev->sheetPosition = 0;
  pdev->placement.sheetRotated = 0;
  pdev->flags &= ~kPdevSheetRotationKnown;
  if (NupOn(pdev)) {
    const auto &p = pdev->devmode.priv;
    DWORD across = DWORD(std::max(p.nupGridFirst, 1)), down = DWORD(std::max(p.nupGridSecond, 1));
    if (Landscape(pdev)) std::swap(across, down);
    pdev->savedPrintableArea[1] = DWORD(pdev->placement.pageSize.cx) * across;
    pdev->savedPrintableArea[0] = DWORD(pdev->placement.pageSize.cy) * down;
    pdev->placement.sheetLimits = {LONG(pdev->savedPrintableArea[1]), LONG(pdev->savedPrintableArea[0])};
  }
  pdev->pagesOnLongPaperSheet = 0;
  pdev->placement.continuationCount = 0;
}

// A partly filled sheet at the end of the job.
BOOL EndPartSheet(PDEV *pdev) {
  SetPageOrigin(pdev, INT(pdev->pageCounter) + 1);
  ++pdev->pageCounter;
  ++pdev->jobSheetCount;
  BOOL ok = WriteTransparencyInterleaf(pdev);
  StartNextSheet(pdev);
  return ok;
}

} // namespace

DWORD NupCells(const PDEV *pdev) {
  const auto &p = pdev->devmode.priv;
  return DWORD(std::max(p.nupGridFirst, 1)) * DWORD(std::max(p.nupGridSecond, 1));
}

BOOL CopyDocumentName(PDEV *pdev, LPCWSTR docName) {
  FreeBlock(pdev->documentName);
  if (!docName) return TRUE;
  const int chars = lstrlenW(docName) + 1;
  pdev->documentName = static_cast<LPWSTR>(GlobalAlloc(GPTR, SIZE_T(chars) * sizeof(WCHAR)));
  if (!pdev->documentName) return FALSE;
  lstrcpyW(pdev->documentName, docName);
  return TRUE;
}

BOOL AllocVectorBuffers(PDEV *pdev) {
  const DWORD rowSize = 3 * std::max(pdev->printableArea[0], pdev->printableArea[1]);
  // The block buffer takes a row item of the page or of an image stripe
  // beyond the point where it is sent.
  const DWORD widestRow = std::max<DWORD>(rowSize, 3 * kImageStripePixels) + 1;
  FreeBlock(pdev->spool.base);
  FreeBlock(pdev->block.base);
  for (BYTE *&row : pdev->rowBuffers) FreeBlock(row);
  pdev->spool.base = Allocate(kSpoolBufferSize);
  pdev->block.base = Allocate(SIZE_T(kBlockFlushThreshold) + 2 * kRowItemHeader + widestRow);
  pdev->rowBuffers[0] = Allocate(SIZE_T(rowSize) + 1);
  pdev->rowBuffers[1] = Allocate(SIZE_T(rowSize) + 1);
  pdev->spool.cursor = pdev->spool.base;
  pdev->spool.count = 0;
  pdev->block.cursor = pdev->block.base;
  pdev->block.count = 0;
  return pdev->spool.base && pdev->block.base && pdev->rowBuffers[0] && pdev->rowBuffers[1];
}

BOOL DoStartDoc(PDEV *pdev, LPWSTR docName, DWORD jobId) {
  // A new document has lost no write; the job of a reset goes on with what
  // it lost.
  if (!(pdev->flags & (kPdevJobOpen | kPdevFromReset))) {
    pdev->flags &= ~kPdevAbort;
    pdev->abortError = 0;
  }
  LoadImageLibrary(pdev, RendererModule());
  if (!pdev->jobId) pdev->jobId = jobId;
  return IsRasterPdev(pdev) ? RasterStartDoc(pdev, docName) : VectorStartDoc(pdev, docName);
}

BOOL VectorStartDoc(PDEV *pdev, LPWSTR docName) {
  pdev->flags |= kPdevJobOpen;
  const bool fromReset = pdev->flags & kPdevFromReset;
  if (!fromReset) {
    ResetJobCounters(pdev);
    SetImageShift(pdev);
    ResetTextCaches(pdev);
    if (!CopyDocumentName(pdev, docName)) {
      FreeJobBuffers(pdev);
      return FALSE;
    }
  }
  if (!AllocVectorBuffers(pdev)) {
    FreeJobBuffers(pdev);
    return FALSE;
  }
  if (pdev->sheetPosition || !fromReset) {
    PlacementState &p = pdev->placement;
    INT sum = p.pageRotation + p.sheetRotationBase;
    p.sheetRotated = sum >= 360 ? sum - 360 : sum;
    return TRUE;
  }
  pdev->commands.forceResend = 1;
  return StartResolutionSection(pdev);
}

BOOL VectorStartPage(PDEV *pdev, SURFOBJ *so) {
  pdev->bandSurface = so;
  const auto &p = pdev->devmode.priv;
  const bool landscape = Landscape(pdev);
  if (pdev->pageCounter == 0 && !(pdev->flags & kPdevHeaderWritten)) {
    pdev->jobFlags |= kJobFirstPagePending;
    if (!WriteVectorJobHeader(pdev)) return FALSE;
    if (landscape) pdev->nupState |= kNupFirstLandscape;
    pdev->flags |= kPdevHeaderWritten | kPdevNewPaper;
    POINTL &shift = pdev->placement.imageShift;
    if (p.pageLayoutMode == 1 && (shift.x || shift.y)) {
      const bool turnBit = p.bookletNupFlags & kBookletTurnShift;
      if (!landscape && turnBit) shift = {shift.y, -shift.x};
      else if (landscape && !turnBit) shift = {-shift.y, shift.x};
    }
  }
  if (pdev->sheetPosition || pdev->pagesOnLongPaperSheet) {
    pdev->placement.continuationCount = INT(pdev->pagesOnLongPaperSheet);
    if (!SetPictureFrame(pdev)) return FALSE;
  } else {
    if (NupOn(pdev)) {
      if (landscape) pdev->nupState |= kNupFirstLandscape;
      else pdev->nupState &= ~kNupFirstLandscape;
      pdev->firstPageOrientation = pdev->devmode.pub.dmOrientation;
    } else {
      pdev->nupState = 0;
    }
    if (!VectorPageSetup(pdev)) return FALSE;
    pdev->commands.forceResend = 0;
    CallOverlays(pdev);
  }
  if (NupOn(pdev)) ++pdev->sheetPosition;
  if (pdev->longPaperJob) ++pdev->pagesOnLongPaperSheet;
  if (NupOn(pdev)) pdev->placement.bindingMargin = InitBindingState(pdev);
  pdev->placement.pageParity ^= 1;
  return TRUE;
}

BOOL VectorSendPage(PDEV *pdev, SURFOBJ *so) {
  FreeTextBitmap(pdev);
  if (NupOn(pdev)) {
    if (pdev->sheetPosition < NupCells(pdev)) return TRUE;
    SetPageOrigin(pdev, INT(pdev->pageCounter) + 1);
  }
  if (IsModelLongPaper(pdev->model, pdev->devmode.pub.dmPaperSize)) {
    if (Landscape(pdev)) ResetLongPaperRotation(pdev);
    if (pdev->pagesOnLongPaperSheet < LongPaperPagesPerSheet(pdev)) return TRUE;
  }
  BOOL result = TRUE;
  if (pdev->flags & kPdevAbort) {
    result = FALSE;
  } else if (EngCheckAbort(so)) {
    // The job was cancelled: the printer drops what it holds of the page.
    PclEscape(pdev, "\x1b", 'e', nullptr, TRUE);
    result = FALSE;
  }
  // The sheet ends in every case, so the job end that follows stays whole.
  WriteTransparencyInterleaf(pdev);
  ++pdev->pageCounter;
  ++pdev->jobSheetCount;
  if (!SpoolFlush(pdev)) result = FALSE;
  StartNextSheet(pdev);
  // A page that lost bytes reports the write that lost them.
  return JobWritesWhole(pdev) && result;
}

BOOL VectorEndDoc(PDEV *pdev, FLONG) {
  BOOL ok = TRUE;
  if (NupOn(pdev) && pdev->sheetPosition) ok = EndPartSheet(pdev) && ok;
  if (pdev->longPaperJob) {
    ResetLongPaperRotation(pdev);
    if (pdev->pagesOnLongPaperSheet) ok = EndPartSheet(pdev) && ok;
  }
  if (pdev->flags & kPdevHeaderWritten) {
    ok = WriteVectorJobEnd(pdev) && ok;
    ok = SpoolFlush(pdev) && ok;
  }
  // The job's buffers go whatever the end wrote.
  FreeJobBuffers(pdev);
  FreeDownloadedFonts(pdev);
  pdev->flags &= ~(kPdevJobOpen | kPdevHeaderWritten | kPdevFromReset);
  // A job that lost a write is not whole, whatever its end wrote.
  return JobWritesWhole(pdev) && ok;
}

void ReleaseImageLibrary(PDEV *pdev) {
  if (pdev->imageLibrary) FreeLibrary(pdev->imageLibrary);
  pdev->imageLibrary = nullptr;
  pdev->imageEntry = nullptr;
  FreeBlock(pdev->imageWork);
}
