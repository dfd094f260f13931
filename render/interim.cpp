// Interim bodies of the entries and helpers whose real code arrives with the
// job control, drawing, text and placement parts of the library. Each keeps
// the entry's contract (result, PDEV state) in its simplest form: vector
// drawing is refused, raster drawing goes to the engine, a job is framed in
// the spool buffer without PJL or PCL of its own.
#include "entries.h"
#include "renderer.h"
#include "spool_buffer.h"
#include "text_output.h"
#include "raster_framing.h"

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
