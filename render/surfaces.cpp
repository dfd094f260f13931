// Drawing surfaces of a PDEV (a device surface in vector mode, a 24-bit band
// in raster mode) and the hand-over of a running job at a reset.
#include <cstring>

#include "command_layer.h"
#include "job_framing.h"
#include "renderer.h"
#include "spool_buffer.h"

namespace {

constexpr FLONG kVectorHooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_PAINT | HOOK_STROKEPATH |
                               HOOK_FILLPATH | HOOK_STROKEANDFILLPATH | HOOK_COPYBITS | HOOK_STRETCHBLTROP;
constexpr FLONG kRasterHooks =
    HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_PAINT | HOOK_STROKEPATH | HOOK_COPYBITS;
// Pins the hook masks to their numeric values, so a changed hook list fails to compile until this
// line is changed too.
static_assert(kVectorHooks == 0x24FB && kRasterHooks == 0x43B);
constexpr int kMaxBands = 8;

// One N-up cell of the sheet in pixels.
void NupCell(const PDEV *pdev, INT *w, INT *h) {
  const auto &p = pdev->devmode.priv;
  // A grid count of zero or less is taken as 1, which also keeps the divisions below from dividing
  // by zero.
  INT cols = p.nupGridFirst > 0 ? p.nupGridFirst : 1, rows = p.nupGridSecond > 0 ? p.nupGridSecond : 1;
  if (pdev->landscape) {
    *w = INT(pdev->printableArea[0]) / rows;
    *h = INT(pdev->printableArea[1]) / cols;
  } else {
    *w = INT(pdev->printableArea[1]) / cols;
    *h = INT(pdev->printableArea[0]) / rows;
  }
}

void FreeBand(PDEV *pdev, HBITMAP bitmap) {
  // The lock goes first, then the bitmap, then the memory its pixels lie in. Each step copes with
  // a null, so RasterEnableSurface can call this from any point of a failed setup.
  if (pdev->bandSurface) EngUnlockSurface(pdev->bandSurface);
  pdev->bandSurface = nullptr;
  if (bitmap) EngDeleteSurface(HSURF(bitmap));
  if (pdev->bandMemory) GlobalFree(pdev->bandMemory);
  pdev->bandMemory = nullptr;
  pdev->surface = nullptr;
}

template <class T> void Move(T &to, T &from) {
  // Emptying the source leaves a single owner, so the old PDEV cannot release what the new one now
  // holds.
  to = from;
  from = T{};
}

// A block copied into a new allocation of the new PDEV.
template <class T> T *CopyBlock(const T *from, DWORD bytes) {
  // Null stands for an empty source as well as for a failed allocation. Callers derive the stored
  // size from the result, so a null block is always paired with size 0.
  if (!from || !bytes) return nullptr;
  void *to = GlobalAlloc(GPTR, bytes);
  if (to) std::memcpy(to, from, bytes);
  return static_cast<T *>(to);
}

} // namespace

HSURF VectorEnableSurface(PDEV *pdev) {
  if (!IsValidPdev(pdev)) return nullptr;
  const auto &p = pdev->devmode.priv;
  SIZEL size = {pdev->band.pageWidth, pdev->band.pageHeight};
  // With N-up the engine draws on one cell of the sheet instead of the whole page.
  if (pdev->nupState) {
    INT w = 0, h = 0;
    NupCell(pdev, &w, &h);
    size = {w, h};
  }
  if ((p.detailFlags & 1) && pdev->scale > 0) {
    // The scale is in thousandths, so a reduced page needs a larger drawing surface: at scale 500,
    // 4960 pixels become 4960 * 1000 / 500 + 1 = 9921. The + 1 makes up for the division rounding
    // down.
    size.cx = size.cx * 1000 / pdev->scale + 1;
    size.cy = size.cy * 1000 / pdev->scale + 1;
  }
  pdev->band.surfaceWidth = size.cx;
  pdev->band.surfaceHeight = size.cy;
  ResetLabelFontState(pdev);
  pdev->commands.labelMode = 4095;
  // The PDEV pointer serves as the surface's device handle; the surface has no pixel memory of its
  // own here.
  HSURF surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev), size, BMF_24BPP);
  if (!surface) return nullptr;
  if (!EngAssociateSurface(surface, reinterpret_cast<HDEV>(pdev->engineDevice), kVectorHooks)) {
    // A surface that could not be tied to the device is deleted at once, since pdev->surface does
    // not hold it yet.
    EngDeleteSurface(surface);
    return nullptr;
  }
  pdev->surface = surface;
  return surface;
}

// Sets the area and band sizes in pdev->band and gets the pixel memory, trying ever smaller bands
// when memory is short. RasterEnableSurface reads the sizes and the band count afterwards, so this
// has to run first.
BOOL AllocateBandMemory(PDEV *pdev) {
  const auto &p = pdev->devmode.priv;
  const bool nup = pdev->nupState != 0;
  const bool watermark = p.watermarkFlagWord != 0;
  BandGeometry &band = pdev->band;
  INT pageW = band.pageWidth, pageH = band.pageHeight;
  INT areaW = pageW, areaH = pageH;
  if (nup) {
    INT cols = p.nupGridFirst > 0 ? p.nupGridFirst : 1, rows = p.nupGridSecond > 0 ? p.nupGridSecond : 1;
    INT cellW = 0, cellH = 0;
    // The cells must be measured before printableArea is overwritten below, because NupCell
    // divides that very field.
    NupCell(pdev, &cellW, &cellH);
    INT across = pdev->landscape ? rows : cols, down = pdev->landscape ? cols : rows;
    // Built from whole cells, so the division remainder is left out: a side of 4961 in two cells
    // gives 2 * 2480 = 4960.
    areaW = cellW * across;
    areaH = cellH * down;
    pdev->printableArea[1] = DWORD(pageW * across);
    pdev->printableArea[0] = DWORD(pageH * down);
  }
  band.areaWidth = areaW;
  band.areaHeight = areaH;
  if (areaW <= 0 || areaH <= 0) return FALSE;

  // These sheets must fit in a single band: counting starts at 1, and the check at the end of the
  // loop allows no second try.
  if (nup || watermark) band.count = 0;
  for (;;) {
    ++band.count;
    INT w = areaW, h = areaH;
    // Landscape pages are cut into bands along their width, portrait pages along their height.
    if (pdev->landscape) w = areaW / band.count;
    else h = areaH / band.count;
    band.width = w;
    band.height = h;
    // A sheet handed over by RasterResetPDEV is used as it is, without a new allocation or
    // clearing. The flag is dropped so that it holds for one setup only.
    if ((pdev->flags & kPdevBandKept) && pdev->bandMemory) {
      pdev->flags &= ~kPdevBandKept;
    } else {
      if (pdev->bandMemory) GlobalFree(pdev->bandMemory);
      // The factors are widened before multiplying, and each pixel takes three bytes.
      pdev->bandMemory = static_cast<BYTE *>(GlobalAlloc(GPTR, SIZE_T(w) * SIZE_T(h) * 3));
      // An N-up sheet starts white all over, also beside and below its cells.
      if (pdev->bandMemory && nup) std::memset(pdev->bandMemory, 0xFF, SIZE_T(w) * SIZE_T(h) * 3);
    }
    if (pdev->bandMemory) return TRUE;
    // Gives up once the band is down to 32 pixels wide or 8 high, or after the eighth band count;
    // otherwise the next round tries one band more.
    if (!(w > 32 && h > 8) || nup || watermark || band.count >= kMaxBands) return FALSE;
  }
}

HSURF RasterEnableSurface(PDEV *pdev) {
  if (!IsValidPdev(pdev)) return nullptr;
  const auto &p = pdev->devmode.priv;
  const bool nup = pdev->nupState != 0;
  const bool watermark = p.watermarkFlagWord != 0;
  BandGeometry &band = pdev->band;
  const INT pageW = band.pageWidth, pageH = band.pageHeight;
  const INT cols = p.nupGridFirst > 0 ? p.nupGridFirst : 1, rows = p.nupGridSecond > 0 ? p.nupGridSecond : 1;
  if (!AllocateBandMemory(pdev)) return nullptr;

  if (pdev->landscape) {
    // Zero, or minus the pixels lost when the page was divided: a width of 6601 in two bands of
    // 3300 gives 6600 - 6601 = -1.
    band.originX = band.width * band.count - pageW;
    band.originY = band.height - pageH;
  } else {
    band.originX = band.width - pageW;
    band.originY = band.height * band.count - pageH;
  }
  if (nup) {
    band.originX = band.width - pageW * (pdev->landscape ? rows : cols);
    band.originY = band.height - pageH * (pdev->landscape ? cols : rows);
  }
  // With N-up the bitmap is one page; its pixels start at the first cell.
  SIZEL size = nup ? SIZEL{pageW, pageH} : SIZEL{band.width, band.height};
  BYTE *pixels = pdev->bandMemory;
  if (nup) {
    // Each cell of the raster sheet holds one page as the engine draws it.
    pdev->placement.cellSize = {pageW, pageH};
    LONG x = 0, y = 0;
    GetNupCellOrigin(pdev, 0, &x, &y);
    // Byte offset of the first cell in the sheet: at x 100, y 50 and a width of 4800 it is (50 *
    // 4800 + 100) * 3 = 720300. A cell origin outside the sheet leaves the bitmap at the sheet's
    // first pixel.
    if (x >= 0 && y >= 0 && x < band.width && y < band.height) pixels += (size_t(y) * band.width + x) * 3;
  }
  // The row stride is that of the whole band, not of the bitmap. That lets an N-up page lie inside
  // the wider sheet, each row starting below the one before.
  HBITMAP bitmap = EngCreateBitmap(size, band.width * 3, BMF_24BPP, BMF_TOPDOWN, pixels);
  if (!bitmap) {
    FreeBand(pdev, nullptr);
    return nullptr;
  }
  HSURF surface = HSURF(bitmap);
  if (!EngAssociateSurface(surface, reinterpret_cast<HDEV>(pdev->engineDevice), kRasterHooks)) {
    FreeBand(pdev, bitmap);
    return nullptr;
  }
  // The lock is held for the life of the surface and released by RasterDisableSurface, or by
  // FreeBand on failure.
  pdev->bandSurface = EngLockSurface(surface);
  if (!pdev->bandSurface) {
    FreeBand(pdev, bitmap);
    return nullptr;
  }
  pdev->bandSurface->dhpdev = reinterpret_cast<DHPDEV>(pdev);
  RECTL all = {0, 0, size.cx, size.cy};
  // Newly allocated memory is zero, which is black in 24-bit colour, so a plain page has to be
  // whitened before drawing.
  EngEraseSurface(pdev->bandSurface, &all, 0xFFFFFF);
  // Only plain pages are drawn band by band; N-up and watermark sheets were allocated in one
  // piece.
  if (!nup && !watermark) {
    if (!EngMarkBandingSurface(surface)) {
      FreeBand(pdev, bitmap);
      return nullptr;
    }
    pdev->flags |= kPdevBanding;
  } else {
    band.rowCount = INT(pdev->printableArea[0] / 8);
  }
  pdev->surface = surface;
  return surface;
}

void RasterDisableSurface(PDEV *pdev) {
  if (!IsValidPdev(pdev)) return;
  // The handle is read before unlocking, because the SURFOBJ must not be used after that.
  HSURF surface = pdev->bandSurface ? pdev->bandSurface->hsurf : static_cast<HSURF>(pdev->surface);
  if (pdev->bandSurface) EngUnlockSurface(pdev->bandSurface);
  pdev->bandSurface = nullptr;
  if (surface) EngDeleteSurface(surface);
  pdev->surface = nullptr;
  // With the flag set the pixel memory outlives the surface, so that a sheet passed on at a reset
  // is not freed here.
  if (!(pdev->flags & kPdevBandKept) && pdev->bandMemory) {
    GlobalFree(pdev->bandMemory);
    pdev->bandMemory = nullptr;
  }
}

void VectorDisableSurface(PDEV *pdev) {
  if (!IsValidPdev(pdev)) return;
  if (pdev->surface) EngDeleteSurface(static_cast<HSURF>(pdev->surface));
  pdev->surface = nullptr;
}

// Carries a running vector job from the old PDEV to the new one. Anything still to be written
// under the old settings goes into the old spool buffer and is flushed before that PDEV's job
// buffers are freed; after that, counters, caches, flags and stamp settings move over.
BOOL VectorResetPDEV(PDEV *oldPdev, PDEV *newPdev) {
  if (!IsValidPdev(oldPdev) || !IsValidPdev(newPdev)) return FALSE;
  auto &op = oldPdev->devmode.priv;
  auto &np = newPdev->devmode.priv;
  const DEVMODEW &opub = oldPdev->devmode.pub;
  const DEVMODEW &npub = newPdev->devmode.pub;
  if (oldPdev->flags & kPdevJobOpen) {
    // An old paper change still flagged is passed on, so two resets in a row do not lose it even
    // if the second keeps the size.
    if (opub.dmPaperSize != npub.dmPaperSize || (oldPdev->flags & kPdevNewPaper)) newPdev->flags |= kPdevNewPaper;
    if (opub.dmPrintQuality != npub.dmPrintQuality) newPdev->flags |= kPdevQualityChanged;
    Move(newPdev->documentName, oldPdev->documentName);
  }
  const bool nupOn = newPdev->nupState & kNupOn;
  if (oldPdev->sheetPosition && nupOn) {
    // A partly filled N-up sheet cannot go on under another quality, paper source or grid. A new
    // paper size ends it too, except in page layout mode 1.
    bool finish = (np.pageLayoutMode != 1 && opub.dmPaperSize != npub.dmPaperSize) ||
                  opub.dmPrintQuality != npub.dmPrintQuality || opub.dmDefaultSource != npub.dmDefaultSource ||
                  op.nupGridFirst != np.nupGridFirst || op.nupGridSecond != np.nupGridSecond;
    if (finish) {
      // The old sheet goes out with its sheet end before the new settings.
      oldPdev->sheetPosition = 0;
      oldPdev->pageCounter++;
      if (!WriteTransparencyInterleaf(oldPdev)) return FALSE;
    } else {
      // The sheet goes on, so the new PDEV takes over its position and page origin and places the
      // next page in the next cell.
      newPdev->savedPrintableArea[0] = oldPdev->savedPrintableArea[0];
      newPdev->savedPrintableArea[1] = oldPdev->savedPrintableArea[1];
      newPdev->band.pageOriginX = oldPdev->band.pageOriginX;
      newPdev->band.pageOriginY = oldPdev->band.pageOriginY;
      newPdev->sheetPosition = oldPdev->sheetPosition;
      if (opub.dmOrientation == npub.dmOrientation) newPdev->flags |= kPdevSheetRotationKnown;
    }
  }
  if (nupOn && (oldPdev->flags & kPdevHeaderWritten)) {
    np.landscapeDirectionFlag = op.landscapeDirectionFlag;
    np.portraitDirectionFlag = op.portraitDirectionFlag;
    np.nupPageOrder = op.nupPageOrder;
    // After a finished sheet this copies the 0 set above, so the new PDEV starts at the first
    // cell.
    newPdev->sheetPosition = oldPdev->sheetPosition;
    newPdev->firstPageOrientation = oldPdev->firstPageOrientation;
  }
  if ((oldPdev->nupState & kNupFirstLandscape) && nupOn) newPdev->nupState |= kNupFirstLandscape;
  // Must come after the sheet end above, which may still add output, and before FreeJobBuffers.
  if (!SpoolFlush(oldPdev)) return FALSE;

  newPdev->overlayCount = oldPdev->overlayCount;
  std::memcpy(newPdev->overlays, oldPdev->overlays, sizeof newPdev->overlays);
  // A name the new PDEV already has wins over the old one.
  if (!newPdev->jobName && oldPdev->jobName) {
    newPdev->jobName = CopyBlock(oldPdev->jobName, oldPdev->jobNameSize);
    newPdev->jobNameSize = newPdev->jobName ? oldPdev->jobNameSize : 0;
  }
  if (!newPdev->outputFile && oldPdev->outputFile) {
    newPdev->outputFile = CopyBlock(oldPdev->outputFile, oldPdev->outputFileSize);
    newPdev->outputFileSize = newPdev->outputFile ? oldPdev->outputFileSize : 0;
  }
  newPdev->caucpnt = CopyBlock(oldPdev->caucpnt, oldPdev->caucpntSize);
  newPdev->caucpntSize = newPdev->caucpnt ? oldPdev->caucpntSize : 0;
  newPdev->caucpnv = CopyBlock(oldPdev->caucpnv, oldPdev->caucpnvSize);
  newPdev->caucpnvSize = newPdev->caucpnv ? oldPdev->caucpnvSize : 0;

  // The command caches move; buffers they own belong to the new PDEV alone.
  FreeCommandCaches(newPdev);
  newPdev->commands = oldPdev->commands;
  // The assignment above copied the pointer. Without clearing it here, both PDEVs would hold the
  // same styleCopy buffer.
  oldPdev->commands.styleCopy = nullptr;
  oldPdev->commands.styleCopyCount = 0;
  FreeDownloadedFonts(newPdev);

  // The job's buffers end with the old PDEV's job.
  FreeJobBuffers(oldPdev);
  newPdev->pageCounter = oldPdev->pageCounter;
  newPdev->nextBrushId = oldPdev->nextBrushId;
  newPdev->lastEscapeFinal = oldPdev->lastEscapeFinal;
  // The flags are added to those of the new PDEV, so the paper and quality changes noted above
  // stay set.
  newPdev->flags |= (oldPdev->flags & (kPdevJobOpen | kPdevHeaderWritten)) | kPdevFromReset;
  // A write the open job lost stays lost in the new PDEV.
  if (oldPdev->flags & kPdevJobOpen) {
    newPdev->flags |= oldPdev->flags & kPdevAbort;
    newPdev->abortError = oldPdev->abortError;
  }
  // The job items of the escapes go with the job, and so do the stamp
  // settings they changed.
  MoveEscapePayloads(oldPdev, newPdev);
  np.stampFlags = op.stampFlags;
  // Copies the fields from watermarkFlagWord through stampCharSet as one block. This depends on
  // their order in DevModePrivate: a field inserted between them is carried over too, one moved
  // outside is not.
  const size_t stampFrom = offsetof(qxpt::DevModePrivate, watermarkFlagWord);
  const size_t stampTo = offsetof(qxpt::DevModePrivate, stampCharSet) + sizeof op.stampCharSet;
  std::memcpy(reinterpret_cast<BYTE *>(&np) + stampFrom, reinterpret_cast<const BYTE *>(&op) + stampFrom,
              stampTo - stampFrom);
  // Once the header is written, these settings stay those of the running job, whatever the new
  // DEVMODE says.
  if (oldPdev->flags & kPdevHeaderWritten) {
    np.jobPageCount = op.jobPageCount;
    np.manualDuplex = op.manualDuplex;
    np.outputBinCopy = op.outputBinCopy;
    std::memcpy(np.reserved196, op.reserved196, sizeof np.reserved196);
  }
  return TRUE;
}

// Raster counterpart of VectorResetPDEV. Here the state worth keeping is the pixel memory of an
// unfinished N-up sheet, and it passes on only if paper, orientation, quality, source and grid are
// all unchanged.
BOOL RasterResetPDEV(PDEV *oldPdev, PDEV *newPdev) {
  if (!IsValidPdev(oldPdev) || !IsValidPdev(newPdev)) return FALSE;
  const auto &op = oldPdev->devmode.priv;
  const auto &np = newPdev->devmode.priv;
  const DEVMODEW &opub = oldPdev->devmode.pub;
  const DEVMODEW &npub = newPdev->devmode.pub;
  if (oldPdev->flags & kPdevJobOpen) {
    if (oldPdev->sheetPosition && (newPdev->nupState & kNupOn)) {
      Move(newPdev->documentName, oldPdev->documentName);
      bool same = opub.dmPaperSize == npub.dmPaperSize && opub.dmOrientation == npub.dmOrientation &&
                  opub.dmPrintQuality == npub.dmPrintQuality && opub.dmDefaultSource == npub.dmDefaultSource &&
                  op.nupGridFirst == np.nupGridFirst && op.nupGridSecond == np.nupGridSecond;
      if (same) {
        // The partly filled sheet goes on in the new PDEV.
        if (newPdev->bandMemory) GlobalFree(newPdev->bandMemory);
        Move(newPdev->bandMemory, oldPdev->bandMemory);
        newPdev->sheetPosition = oldPdev->sheetPosition;
        // Tells AllocateBandMemory to use the moved memory. Its size still fits because the
        // settings that shape the sheet were found equal.
        newPdev->flags |= kPdevBandKept;
        oldPdev->flags |= kPdevBandKept;
      } else {
        oldPdev->pageCounter++;
      }
    }
    // Every open job is flushed, with or without N-up; a failure ends the reset before the job
    // buffers are freed.
    if (!SpoolFlush(oldPdev)) return FALSE;
    FreeJobBuffers(oldPdev);
    newPdev->pageCounter = oldPdev->pageCounter;
    // A write the job lost stays lost in the new PDEV.
    newPdev->flags |= kPdevFromReset | (oldPdev->flags & (kPdevJobOpen | kPdevHeaderWritten | kPdevAbort));
    newPdev->abortError = oldPdev->abortError;
  }
  if (oldPdev->flags & kPdevHeaderWritten) {
    auto &target = newPdev->devmode.priv;
    target.jobPageCount = op.jobPageCount;
    target.manualDuplex = op.manualDuplex;
    target.outputBinCopy = op.outputBinCopy;
    std::memcpy(target.reserved196, op.reserved196, sizeof target.reserved196);
  }
  return TRUE;
}
