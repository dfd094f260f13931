// Document, page and band control of a raster job: the job's buffers and the
// colour library, the page and sheet counters, the bands of a page in either
// order, N-up sheets assembled in the band memory, each band row separated
// into cyan, magenta and yellow planes and compressed, and the calls into the
// raster framing at each boundary.
#include <algorithm>
#include <cstring>

#include "bitmap_pixels.h"
#include "command_layer.h"
#include "entries.h"
#include "job_control.h"
#include "raster_bands.h"
#include "raster_framing.h"
#include "renderer.h"
#include "row_encoder.h"
#include "spool_buffer.h"

namespace {

constexpr DWORD kBlockBufferSize = 16384;
constexpr DWORD kCloseRasterBytes = 9;  // Esc*r0C, with room for the largest value

template <class T> void FreeBlock(T *&block) {
  if (block) GlobalFree(block);
  block = nullptr;
}

BYTE *Allocate(SIZE_T bytes) { return static_cast<BYTE *>(GlobalAlloc(GPTR, bytes)); }

bool NupOn(const PDEV *pdev) { return (pdev->nupState & kNupOn) != 0; }

// The band order runs backwards along the band axis.
bool Reversed(const PDEV *pdev) { return (pdev->devmode.priv.bandOrderWord & (pdev->landscape ? 2 : 1)) != 0; }
// Pixel rows of the page and of one band along the band axis (columns in
// landscape).
LONG PageRows(const PDEV *pdev) { return pdev->landscape ? pdev->band.areaWidth : pdev->band.areaHeight; }
LONG BandRows(const PDEV *pdev) { return pdev->landscape ? pdev->band.width : pdev->band.height; }
LONG &AxisOrigin(PDEV *pdev) { return pdev->landscape ? pdev->raster.bandOrigin.x : pdev->raster.bandOrigin.y; }

void RestoreResolution(PDEV *pdev) {
  if (pdev->devmode.pub.dmYResolution != pdev->resolution) pdev->devmode.pub.dmYResolution = pdev->resolution;
}

BOOL FlushOrAbort(PDEV *pdev) {
  if (SpoolFlush(pdev)) return TRUE;
  pdev->flags |= kPdevAbort;
  return FALSE;
}

// The spool buffer, the block buffer (a full block, one plane item beyond
// the flush point and the closing escape), two plane rows of three planes,
// the border rows and the PackBits output of one plane.
BOOL AllocRasterBuffers(PDEV *pdev) {
  RasterJobState &r = pdev->raster;
  r.planeBytes = DWORD(std::max(pdev->band.width, 1) + 7) / 8;
  const SIZE_T blockSize = std::max<SIZE_T>(
      kBlockBufferSize, SIZE_T(kBlockFlushThreshold) + 2 * kRowItemHeader + r.planeBytes + kCloseRasterBytes);
  FreeBlock(pdev->spool.base);
  FreeBlock(pdev->block.base);
  for (BYTE *&row : pdev->rowBuffers) FreeBlock(row);
  FreeBlock(r.borderRows);
  FreeBlock(r.scratch);
  pdev->spool.base = Allocate(kSpoolBufferSize);
  pdev->block.base = Allocate(blockSize);
  pdev->rowBuffers[0] = Allocate(SIZE_T(r.planeBytes) * 3);
  pdev->rowBuffers[1] = Allocate(SIZE_T(r.planeBytes) * 3);
  r.borderRows = Allocate(SIZE_T(r.planeBytes) * 8);
  r.scratch = Allocate(r.planeBytes);
  pdev->spool.cursor = pdev->spool.base;
  pdev->spool.count = 0;
  pdev->block.cursor = pdev->block.base;
  pdev->block.count = 0;
  return pdev->spool.base && pdev->block.base && pdev->rowBuffers[0] && pdev->rowBuffers[1] && r.borderRows &&
         r.scratch;
}

// The rows of the band closed: pending repeats, the last block and the end
// of the raster area; the block buffer is left empty.
BOOL CloseBandRaster(PDEV *pdev) {
  FlushDuplicateRows(pdev);
  const BOOL flushed = FlushImageBlock(pdev);
  BufferRecord &block = pdev->block;
  AppendShortEscape(&block, "\x1b*r", 0, 'c', TRUE);
  DWORD written = 0;
  const BOOL ok = SpoolWrite(pdev, block.base, block.count, &written) && flushed;
  std::memset(block.base, 0, block.count);
  block.cursor = block.base;
  block.count = 0;
  return ok;
}

// Separates and encodes the band's rows; FALSE when the surface format has
// no separation.
BOOL SendBandRows(PDEV *pdev, SURFOBJ *so) {
  RasterJobState &r = pdev->raster;
  const BandGeometry &band = pdev->band;
  // The colour library separates 1, 4, 8, 16, 24 and 32 bits per pixel.
  const DWORD bpp = DWORD(so ? FormatBits(so->iBitmapFormat) : 24);
  if (!bpp) return FALSE;
  const DWORD pb = r.planeBytes;
  const LONG rows = std::min<LONG>(pdev->landscape ? band.height : LONG(r.rowsPending) * 8, band.height);
  const bool borders = NupOn(pdev) && pdev->devmode.priv.pageBorderKind != 0;
  pdev->rowEncoder.seedRowLength = pb;
  pdev->rowEncoder.scratchRow = r.scratch;
  INT current = 0;
  for (LONG y = 0; y < rows; ++y) {
    BYTE *planes = pdev->rowBuffers[current], *previous = pdev->rowBuffers[current ^ 1];
    if (borders && y % 8 == 0) {
      std::memset(r.borderRows, 0, SIZE_T(pb) * 8);
      DrawNupCellBorders(pdev, r.borderRows, INT(r.rowsDone) * 8 + INT(y), 8);
    }
    const BYTE *source = pdev->bandMemory + SIZE_T(y) * SIZE_T(band.width) * 3;
    r.color.makeDDBitmap(planes + 2 * pb, planes + pb, planes, 0, 0, 0, source, 0, DWORD(band.width), bpp, 1, 0,
                         r.color.work);
    // The borders print in all three colorants.
    if (borders) {
      const BYTE *line = r.borderRows + SIZE_T(y % 8) * pb;
      for (DWORD k = 0; k < 3; ++k)
        for (DWORD b = 0; b < pb; ++b) planes[k * pb + b] |= line[b];
    }
    // Each plane is encoded against the plane before it; a lost block ends
    // the band.
    if (!EncodeAdaptiveRow(planes, pb, previous + 2 * pb, pdev, TRUE, INT(bpp)) ||
        !EncodeAdaptiveRow(planes + pb, pb, planes, pdev, TRUE, INT(bpp)) ||
        !EncodeAdaptiveRow(planes + 2 * pb, pb, planes + pb, pdev, FALSE, INT(bpp)))
      break;
    current ^= 1;
  }
  // Blocks of rows go out while encoding: one that was lost fails the band.
  return JobWritesWhole(pdev);
}

// The whole band memory as one band: a non-banded page or an N-up sheet.
// The last page of a sheet was drawn in cell 0 behind the pages moved to
// cells 1 and on; the cells turn so that the pages lie in their order.
BOOL SendSheet(PDEV *pdev, SURFOBJ *so) {
  if (NupOn(pdev) && pdev->sheetPosition) {
    const DWORD cells = NupCells(pdev);
    RotateNupCells(pdev, INT(std::min(pdev->sheetPosition, cells - 1)));
  }
  RasterJobState &r = pdev->raster;
  r.rowsDone = 0;
  r.rowsPending = DWORD(std::max(BandRows(pdev), LONG(0)) / 8);
  const BOOL ok = CheckAbortAndSendBand(pdev, so);
  r.rowsPending = 0;
  return ok;
}

} // namespace

BOOL RasterStartDoc(PDEV *pdev, LPWSTR docName) {
  pdev->flags |= kPdevJobOpen | kPdevFirstBandPending;
  if (!(pdev->flags & kPdevFromReset)) {
    pdev->pageCounter = 0;
    pdev->sheetPosition = 0;
    pdev->jobSheetCount = 0;
    if (!CopyDocumentName(pdev, docName)) {
      FreeJobBuffers(pdev);
      return FALSE;
    }
  }
  if (!AllocRasterBuffers(pdev)) {
    FreeJobBuffers(pdev);
    return FALSE;
  }
  pdev->commands.repeatRows = 0;
  return LoadColorLibrary(pdev);
}

BOOL RasterStartPage(PDEV *pdev) {
  if (!JobWritesWhole(pdev)) return FALSE;
  ++pdev->sheetPosition;
  pdev->raster.rowsDone = 0;
  // Blits are cut to the page the engine draws into.
  pdev->placement.pageOffset = {0, 0};
  pdev->placement.pageExtent = {pdev->band.pageWidth, pdev->band.pageHeight};
  return TRUE;
}

BOOL RasterSendPage(PDEV *pdev, SURFOBJ *so) {
  const BandGeometry &band = pdev->band;
  if (NupOn(pdev) && pdev->sheetPosition < NupCells(pdev)) {
    POINTL first{}, target{};
    GetNupCellOrigin(pdev, 0, &first.x, &first.y);
    GetNupCellOrigin(pdev, INT(pdev->sheetPosition), &target.x, &target.y);
    MoveNupCell(pdev, target, first);
    return ClearNupRect(pdev, {first.x, first.y, first.x + band.pageWidth, first.y + band.pageHeight});
  }
  ++pdev->pageCounter;
  ++pdev->jobSheetCount;
  const BOOL sent = SendSheet(pdev, so);
  ClearNupRect(pdev, {0, 0, band.width, band.height});
  if (!FlushOrAbort(pdev)) return FALSE;
  RestoreResolution(pdev);
  pdev->sheetPosition = 0;
  return JobWritesWhole(pdev) && sent;
}

BOOL RasterEndDoc(PDEV *pdev, SURFOBJ *so, FLONG) {
  BOOL ok = TRUE;
  if (NupOn(pdev) && pdev->sheetPosition) {
    ++pdev->pageCounter;
    ++pdev->jobSheetCount;
    ok = SendSheet(pdev, so) && ok;
    ok = FlushOrAbort(pdev) && ok;
    pdev->sheetPosition = 0;
  }
  if (pdev->flags & kPdevHeaderWritten) {
    ok = WriteRasterJobEnd(pdev) && ok;
    ok = FlushOrAbort(pdev) && ok;
  }
  // The job's buffers and the colour library go whatever the end wrote.
  FreeJobBuffers(pdev);
  pdev->flags &= ~(kPdevJobOpen | kPdevHeaderWritten | kPdevFromReset);
  return JobWritesWhole(pdev) && ok;
}

BOOL RasterStartBanding(PDEV *pdev, SURFOBJ *, POINTL *origin) {
  if (!origin) return FALSE;
  RasterJobState &r = pdev->raster;
  ++pdev->pageCounter;
  r.bandOrigin = {0, 0};
  const LONG size = BandRows(pdev);
  if (pdev->band.count > 1 && Reversed(pdev)) {
    // The last band first; this pass is drawn but not sent.
    AxisOrigin(pdev) = ((pdev->band.count - 1) * size) & ~LONG(7);
    r.rowsPending = 0;
  } else {
    r.rowsPending = DWORD(std::max(size, LONG(0)) / 8);
  }
  r.rowsPending = std::min(r.rowsPending, DWORD(std::max(PageRows(pdev), LONG(0)) / 8));
  *origin = r.bandOrigin;
  return TRUE;
}

BOOL RasterNextBand(PDEV *pdev, SURFOBJ *so, POINTL *origin) {
  if (!origin) return FALSE;
  if (!CheckAbortAndSendBand(pdev, so)) return FALSE;
  RasterJobState &r = pdev->raster;
  const DWORD sent = r.rowsPending;
  r.rowsDone += sent;
  const LONG pageGroups = std::max(PageRows(pdev), LONG(0)) / 8, bandGroups = std::max(BandRows(pdev), LONG(0)) / 8;
  LONG &at = AxisOrigin(pdev);
  bool done = false;
  if (!sent) {
    // After a reversed start: the band from the origin to the page's end.
    r.rowsPending = DWORD(std::clamp(pageGroups - at / 8, LONG(0), bandGroups));
    done = r.rowsPending == 0;
  } else if (Reversed(pdev)) {
    const LONG previous = at;
    at = std::max(LONG(0), at - bandGroups * 8);
    r.rowsPending = DWORD((previous - at) / 8);
    done = previous == 0 || r.rowsPending == 0;
  } else {
    at += LONG(sent) * 8;
    r.rowsPending = DWORD(std::clamp(pageGroups - at / 8, LONG(0), bandGroups));
    done = r.rowsPending == 0;
  }
  BOOL ok = TRUE;
  if (done) {
    r.rowsPending = 0;
    *origin = {-1, -1};
    ok = WriteRasterPageEnd(pdev);
    RestoreResolution(pdev);
    if (!FlushOrAbort(pdev)) return FALSE;
  } else {
    *origin = r.bandOrigin;
  }
  RECTL all = {0, 0, so ? so->sizlBitmap.cx : 0, so ? so->sizlBitmap.cy : 0};
  const BOOL erased = so ? EngEraseSurface(so, &all, 0xFFFFFF) : FALSE;
  return JobWritesWhole(pdev) && ok && erased;
}

BOOL CheckAbortAndSendBand(PDEV *pdev, SURFOBJ *so) {
  if (so && EngCheckAbort(so)) {
    WriteAbortReset(pdev);
    return FALSE;
  }
  return pdev->raster.rowsPending ? SendBand(pdev, so) : TRUE;
}

BOOL SendBand(PDEV *pdev, SURFOBJ *so) {
  RasterJobState &r = pdev->raster;
  if (!pdev->rowBuffers[0] || !pdev->rowBuffers[1] || !pdev->block.base || !r.color.makeDDBitmap ||
      !pdev->bandMemory)
    return FALSE;
  for (BYTE *row : {pdev->rowBuffers[0], pdev->rowBuffers[1]}) std::memset(row, 0, SIZE_T(r.planeBytes) * 3);
  if (pdev->flags & kPdevFirstBandPending) {
    if (pdev->pageCounter == 1) {
      pdev->jobFlags |= kJobFirstPagePending;
      if (!WriteRasterJobStart(pdev)) return FALSE;
      pdev->flags |= kPdevHeaderWritten;
    }
    pdev->flags &= ~kPdevFirstBandPending;
  }
  if (r.rowsDone == 0 && !WriteRasterPageStart(pdev)) return FALSE;
  if (!WriteRasterBandStart(pdev)) return FALSE;
  const BOOL rows = SendBandRows(pdev, so);
  const BOOL closed = CloseBandRaster(pdev);
  if (pdev->flags & kPdevBanding) return rows && closed;
  return rows && closed ? WriteRasterPageEnd(pdev) : FALSE;
}
