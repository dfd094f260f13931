// Bit-block transfers: the clip of the shifted page, the raster-mode halves
// (tiles of at most the Division pixel count for the engine) and the vector
// halves (HP-GL/2 fills, clip polygons and PCL raster images).
#pragma once
#include "brushes.h"
#include "pdev.h"

// ROP4s with the same operation where the mask is 1 and 0.
enum : ROP4 { kRopSrcCopy = 0xCCCC, kRopSrcAnd = 0x8888, kRopSrcInvert = 0x6666, kRopSrcPaint = 0xEEEE };
// Pixels of one engine call when the printer data gives none.
inline constexpr ULONG kDefaultDivision = 524288;

// The intersection of rect and clip in out; when the left (top) edge moves
// inwards both points move right (down) as far. FALSE for an empty result,
// which is collapsed (left = right, top = bottom).
BOOL IntersectBltRect(RECTL *out, const RECTL *rect, const RECTL *clip, POINTL *sourcePoint, POINTL *maskPoint);

// Columns and rows of the tiles of a w x h area so that no tile covers more
// than division pixels (a tie adds a row).
void BltTileGrid(ULONG w, ULONG h, ULONG division, ULONG *cols, ULONG *rows);
// The same for a stretch; cols (rows) fall back to 1 when the source is
// narrower (lower) than that many pixels.
void StretchTileGrid(const RECTL &dst, const RECTL &src, ULONG division, ULONG *cols, ULONG *rows);
// Edges 0..count of one axis of a stretch cut into count parts: the longer of
// the two spans is cut evenly and the other derived from it, each derived
// edge kept inside its span.
void StretchTileEdges(LONG dStart, LONG dEnd, LONG sStart, LONG sEnd, ULONG count, LONG *dEdges, LONG *sEdges);

BOOL RasterBitBlt(PDEV *pdev, SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip, CLIPOBJ *prepared,
                  XLATEOBJ *xlate, RECTL *targetRect, POINTL *sourcePoint, POINTL *maskPoint, BRUSHOBJ *brush,
                  POINTL *brushOrigin, ROP4 rop);

// ---- vector halves ----
BOOL VectorSourceBlt(SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip, XLATEOBJ *xlate,
                     RECTL *targetRect, POINTL *sourcePoint, POINTL *maskPoint, BRUSHOBJ *brush, ROP4 rop);
BOOL VectorImageBlt(SURFOBJ *target, SURFOBJ *source, CLIPOBJ *clip, XLATEOBJ *xlate, RECTL *targetRect,
                    POINTL *sourcePoint, ROP4 rop, INT imageMode, LONG height, LONG width);
BOOL VectorImageBltROP(SURFOBJ *target, SURFOBJ *source, CLIPOBJ *clip, XLATEOBJ *xlate, RECTL *targetRect,
                       POINTL *sourcePoint, ROP4 rop, INT imageMode, LONG height, LONG width, BRUSHOBJ *brush);
BOOL FillRectRelative(SURFOBJ *target, const RECTL *rect, BOOL transparent);
BOOL FillRectSized(SURFOBJ *target, const RECTL *rect, LONG height, LONG width);
BOOL FillRectMapped(SURFOBJ *target, const RECTL *rect);

// Fills of a brush under a complex clip. ropIndexes: foreground index of
// PatternRopTable in the low byte, background index in the next.
BOOL FillClipPolygon(SURFOBJ *target, const RECTL *targetRect, PATHOBJ *clipPath, CLIPOBJ *rectClip,
                     BRUSHOBJ *brush, WORD ropIndexes);
BOOL FillClipRectangles(SURFOBJ *target, const RECTL *targetRect, CLIPOBJ *clip, CLIPOBJ *rectClip,
                        BRUSHOBJ *brush, WORD ropIndexes);
// The clip path as HP-GL/2 polygon data, dropping line vertices that cannot
// matter inside the target rectangle.
BOOL SendClipPolygon(PDEV *pdev, PATHOBJ *clipPath, const RECTL *targetRect);
// Index of a ROP3 in PatternRopTable (13, PATCOPY, when absent).
INT PatternRopIndex(BYTE rop3);
