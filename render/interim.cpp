// Interim bodies of the entries and helpers whose real code arrives with the
// job control, drawing, text and placement parts of the library. Each keeps
// the entry's contract (result, PDEV state) in its simplest form: vector
// drawing is refused, raster drawing goes to the engine, a job is framed in
// the spool buffer without PJL or PCL of its own.
#include "entries.h"
#include "renderer.h"
#include "spool_buffer.h"

// ---- raster job control ----

BOOL RasterStartDoc(PDEV *pdev, LPWSTR docName) {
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

BOOL RasterStartPage(PDEV *pdev) { return (pdev->flags & kPdevAbort) ? FALSE : TRUE; }

BOOL RasterSendPage(PDEV *pdev) {
  if (pdev->flags & kPdevAbort) return FALSE;
  ++pdev->pageCounter;
  return TRUE;
}

BOOL RasterEndDoc(PDEV *pdev, FLONG) {
  BOOL ok = SpoolFlush(pdev);
  FreeJobBuffers(pdev);
  pdev->flags &= ~(kPdevJobOpen | kPdevHeaderWritten);
  return ok;
}

BOOL RasterStartBanding(PDEV *pdev, POINTL *origin) {
  if (origin) *origin = {0, 0};
  return (pdev->flags & kPdevAbort) ? FALSE : TRUE;
}

BOOL RasterNextBand(PDEV *, POINTL *origin) {
  if (origin) origin->x = -1;  // no further band
  return TRUE;
}

// ---- fonts and text ----

BOOL LoadDeviceFonts(PDEV *pdev) {
  // An empty device-font list until the printer's resident fonts are read.
  pdev->deviceFontCount = 0;
  pdev->deviceFonts = nullptr;
  return TRUE;
}

void FreeDeviceFonts(PDEV *pdev) {
  pdev->deviceFontCount = 0;
  pdev->deviceFonts = nullptr;
}

BOOL DoTextOut(SURFOBJ *so, STROBJ *str, FONTOBJ *font, CLIPOBJ *clip, RECTL *extra, RECTL *opaque, BRUSHOBJ *fore,
               BRUSHOBJ *back, POINTL *brushOrigin, MIX mix) {
  PDEV *pdev = so ? PdevFrom(so->dhpdev) : nullptr;
  if (!pdev) return FALSE;
  if (!IsRasterPdev(pdev)) return FALSE;
  return EngTextOut(so, str, font, clip, extra, opaque, fore, back, brushOrigin, mix);
}

PIFIMETRICS APIENTRY DrvQueryFont(DHPDEV, ULONG_PTR, ULONG, ULONG_PTR *) { return nullptr; }
PVOID APIENTRY DrvQueryFontTree(DHPDEV, ULONG_PTR, ULONG, ULONG, ULONG_PTR *) { return nullptr; }
LONG APIENTRY DrvQueryFontData(DHPDEV, FONTOBJ *, ULONG, HGLYPH, GLYPHDATA *, PVOID, ULONG) {
  return LONG(FD_ERROR);
}
ULONG APIENTRY DrvGetGlyphMode(DHPDEV, FONTOBJ *) { return 0; }
BOOL APIENTRY DrvQueryAdvanceWidths(DHPDEV, FONTOBJ *, ULONG, HGLYPH *, PVOID, ULONG) { return FALSE; }

// ---- text bitmap ----

BOOL FreeTextBitmap(PDEV *) { return TRUE; }
