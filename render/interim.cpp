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

// ---- text bitmap ----

BOOL FreeTextBitmap(PDEV *) { return TRUE; }
