// Bitmap text: glyphs that neither a printer face nor a soft font can print
// are composed one at a time into a 1-bpp text bitmap of the page's size and
// sent as PCL raster at their place (BitmapTextFallback, in text_output.h).
#pragma once
#include "pdev.h"

// Sends the rectangle of the page whose pixels start at source in the 1-bpp
// text surface as one raster area at the rectangle's place, under the merge
// control value. The part of the rectangle outside the text surface is left
// out. FALSE when the surface is not a 1-bpp bitmap, the job has no block
// buffer or the row buffers cannot be had, and FALSE with the error of the
// write that was lost once a spool write of the job failed.
BOOL SendBitmapAsRaster(SURFOBJ *so, SURFOBJ *text, const RECTL *rect, const POINTL *source, INT merge);

// ORs the part clipped (page pixels) of a glyph whose bitmap covers full into
// the 1-bpp target. FALSE, with nothing drawn, unless full has the glyph's
// size and clipped lies within both full and the target.
BOOL OrGlyphIntoBitmap(const GLYPHBITS *glyph, const RECTL *clipped, SURFOBJ *target, const RECTL *full);

// Zeroes every pixel of the rectangle (cut to the surface) of a 1-bpp surface.
BOOL ClearBitmapRect(SURFOBJ *surface, const RECTL *rect);
