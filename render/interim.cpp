// Interim bodies of the entries and helpers whose real code arrives with the
// job control, drawing, text and placement parts of the library. Each keeps
// the entry's contract (result, PDEV state) in its simplest form: vector
// drawing is refused, raster drawing goes to the engine, a job is framed in
// the spool buffer without PJL or PCL of its own.
#include "entries.h"
#include "job_framing.h"
#include "vector_paint.h"
#include "renderer.h"
#include "spool_buffer.h"
#include "text_output.h"

// ---- job and page control (vector half, escapes) ----

BOOL DoStartDoc(PDEV *pdev, LPWSTR docName, DWORD) {
  if (!(pdev->flags & kPdevFromReset)) pdev->pageCounter = 0;
  if (!pdev->spool.base) {
    pdev->spool.base = static_cast<BYTE *>(GlobalAlloc(GPTR, kSpoolBufferSize));
    if (!pdev->spool.base) return FALSE;
    pdev->spool.cursor = pdev->spool.base;
    pdev->spool.count = 0;
  }
  if (docName && !pdev->documentName) {
    int chars = lstrlenW(docName) + 1;
    pdev->documentName = static_cast<LPWSTR>(GlobalAlloc(GPTR, SIZE_T(chars) * sizeof(WCHAR)));
    if (pdev->documentName) lstrcpyW(pdev->documentName, docName);
  }
  pdev->flags |= kPdevJobOpen;
  return TRUE;
}

BOOL VectorStartPage(PDEV *pdev) { return (pdev->flags & kPdevAbort) ? FALSE : TRUE; }

BOOL VectorSendPage(PDEV *pdev) {
  if (pdev->flags & kPdevAbort) return FALSE;
  ++pdev->pageCounter;
  return TRUE;
}

void ReleaseImageLibrary(PDEV *pdev) {
  if (pdev->imageLibrary) FreeLibrary(pdev->imageLibrary);
  pdev->imageLibrary = nullptr;
  pdev->imageEntry = nullptr;
}

BOOL VectorEndDoc(PDEV *pdev, FLONG) {
  BOOL ok = SpoolFlush(pdev);
  FreeJobBuffers(pdev);
  pdev->flags &= ~(kPdevJobOpen | kPdevHeaderWritten);
  return ok;
}

ULONG DoEscape(SURFOBJ *, ULONG, ULONG, PVOID, ULONG, PVOID) { return 0; }
ULONG APIENTRY DrvDrawEscape(SURFOBJ *, ULONG, CLIPOBJ *, RECTL *, ULONG, PVOID) { return 0; }

// ---- vector job framing ----

BOOL WriteVectorJobHeader(PDEV *) { return TRUE; }
BOOL VectorPageSetup(PDEV *) { return TRUE; }
BOOL FullPageSetup(PDEV *) { return TRUE; }
BOOL WriteTransparencyInterleaf(PDEV *) { return TRUE; }
BOOL WriteVectorJobEnd(PDEV *) { return TRUE; }
BOOL StartResolutionSection(PDEV *) { return TRUE; }
void ResetPclJobState(PDEV *) {}

// ---- raster job control ----

BOOL RasterStartPage(PDEV *pdev) { return VectorStartPage(pdev); }
BOOL RasterSendPage(PDEV *pdev) { return VectorSendPage(pdev); }
BOOL RasterEndDoc(PDEV *pdev, FLONG flags) { return VectorEndDoc(pdev, flags); }

BOOL RasterStartBanding(PDEV *pdev, POINTL *origin) {
  if (origin) *origin = {0, 0};
  return (pdev->flags & kPdevAbort) ? FALSE : TRUE;
}

BOOL RasterNextBand(PDEV *, POINTL *origin) {
  if (origin) origin->x = -1;  // no further band
  return TRUE;
}

// ---- blits, brushes, paths and paint ----

BOOL DoBitBlt(SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip, XLATEOBJ *xlate, RECTL *targetRect,
              POINTL *sourcePoint, POINTL *maskPoint, BRUSHOBJ *brush, POINTL *brushOrigin, ROP4 rop) {
  PDEV *pdev = target ? PdevFrom(target->dhpdev) : nullptr;
  if (pdev && !IsRasterPdev(pdev)) return FALSE;
  return EngBitBlt(target, source, mask, clip, xlate, targetRect, sourcePoint, maskPoint, brush, brushOrigin, rop);
}

BOOL PrepareShiftedClip(PDEV *, CLIPOBJ **) { return TRUE; }

BOOL TiledStretchBlt(PDEV *, SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip, XLATEOBJ *xlate,
                     COLORADJUSTMENT *adjustment, POINTL *halftoneOrigin, RECTL *targetRect, RECTL *sourceRect,
                     POINTL *maskPoint, ULONG mode) {
  return EngStretchBlt(target, source, mask, clip, xlate, adjustment, halftoneOrigin, targetRect, sourceRect,
                       maskPoint, mode);
}

BOOL VectorStretchBlt(PDEV *, SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, COLORADJUSTMENT *, POINTL *,
                      RECTL *, RECTL *, POINTL *, ULONG) {
  return FALSE;
}

BOOL TiledStretchBltROP(PDEV *, SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip, XLATEOBJ *xlate,
                        COLORADJUSTMENT *adjustment, POINTL *halftoneOrigin, RECTL *targetRect, RECTL *sourceRect,
                        POINTL *maskPoint, ULONG mode, BRUSHOBJ *brush, DWORD rop) {
  return EngStretchBltROP(target, source, mask, clip, xlate, adjustment, halftoneOrigin, targetRect, sourceRect,
                          maskPoint, mode, brush, rop);
}

BOOL VectorStretchBltROP(PDEV *, SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, COLORADJUSTMENT *,
                         POINTL *, RECTL *, RECTL *, POINTL *, ULONG, BRUSHOBJ *, DWORD) {
  return FALSE;
}

ULONG_PTR DoRealizeBrush(BRUSHOBJ *, SURFOBJ *, SURFOBJ *, SURFOBJ *, XLATEOBJ *, ULONG, ULONG) { return 0; }

BOOL RasterCopyBits(PDEV *, SURFOBJ *target, SURFOBJ *source, CLIPOBJ *clip, XLATEOBJ *xlate, RECTL *targetRect,
                    POINTL *sourcePoint) {
  return EngCopyBits(target, source, clip, xlate, targetRect, sourcePoint);
}

BOOL VectorCopyBits(PDEV *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, POINTL *) { return FALSE; }

BOOL VectorStrokePath(PDEV *, SURFOBJ *, PATHOBJ *, CLIPOBJ *, XFORMOBJ *, BRUSHOBJ *, POINTL *, LINEATTRS *, MIX) {
  return FALSE;
}

BOOL VectorFillPath(PDEV *, SURFOBJ *, PATHOBJ *, CLIPOBJ *, BRUSHOBJ *, POINTL *, MIX, FLONG) { return FALSE; }

BOOL VectorStrokeAndFillPath(PDEV *, SURFOBJ *, PATHOBJ *, CLIPOBJ *, XFORMOBJ *, BRUSHOBJ *, LINEATTRS *,
                             BRUSHOBJ *, POINTL *, MIX, FLONG) {
  return FALSE;
}

BOOL VectorPaint(PDEV *, SURFOBJ *, CLIPOBJ *, BRUSHOBJ *, POINTL *, MIX) { return FALSE; }

BOOL VectorBitBlt(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, POINTL *, POINTL *,
                  BRUSHOBJ *, POINTL *, ROP4) {
  return FALSE;
}

// ---- text: soft-font download and bitmap text ----
// Interim: no string is downloaded or drawn as bitmaps yet. FALSE leaves the
// string to the engine's own drawing.

BOOL TrueTypeDownloadText(SURFOBJ *, STROBJ *, FONTOBJ *, CLIPOBJ *, RECTL *, RECTL *, BRUSHOBJ *, BRUSHOBJ *,
                          POINTL *, MIX, BYTE *) {
  return FALSE;
}

BOOL BitmapTextFallback(SURFOBJ *, STROBJ *, FONTOBJ *, CLIPOBJ *, RECTL *, RECTL *, BRUSHOBJ *, BRUSHOBJ *,
                        POINTL *, MIX, BYTE *) {
  return FALSE;
}
