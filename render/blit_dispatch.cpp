// Blit dispatch: the clip of the shifted page that every blit prepares first,
// and the raster-mode halves, which leave the drawing to the engine in tiles
// of at most the Division pixel count.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "blits.h"
#include "entries.h"
#include "renderer.h"
#include "vector_paint.h"

namespace {

bool IsDeviceSurface(const SURFOBJ *so) { return so && so->iType == STYPE_DEVICE; }
bool ImageShiftIsSet(const PDEV *pdev) { return pdev->placement.imageShift.x || pdev->placement.imageShift.y; }

// The pixel limit the tile grids work to; a setting of 0 selects the default.
ULONG Division(const PDEV *pdev) {
  return pdev->printerData.division ? pdev->printerData.division : kDefaultDivision;
}

// Per-mille scaling, with the product formed in 64 bits and the quotient cut toward zero: 2001 at
// 500 becomes 1000, and ScaleUp turns that into 2000, not 2001.
LONG ScaleDown(LONG v, LONG s) { return LONG(LONGLONG(s) * v / 1000); }
// s must not be 0; PrepareShiftedClip puts 1000 in its place.
LONG ScaleUp(LONG v, LONG s) { return LONG(LONGLONG(v) * 1000 / s); }

// Callers pass their saved point as from, not the last tile's, so shifts do not add up from tile
// to tile.
void MovePoint(POINTL *p, const POINTL *from, LONG dx, LONG dy) {
  if (p && from) *p = {from->x + dx, from->y + dy};
}

// The brush origin of one raster tile: a dithered solid brush keeps its
// matrix fixed to the page, a pattern brush follows the band.
void TileBrushOrigin(PDEV *pdev, BRUSHOBJ *brush, const RECTL &tile, POINTL *origin) {
  // A brush that has not been realized leaves the origin as it is.
  if (!brush || !brush->pvRbrush || !origin) return;
  const auto *rb = static_cast<const RealizedBrush *>(brush->pvRbrush);
  const BandGeometry &band = pdev->band;
  if (!rb->pattern) {
    const LONG w = LONG(pdev->threshold.width), h = LONG(pdev->threshold.height);
    // Tile left 300 in a band at 1000 with a matrix 64 wide gives 1300 % 64 = 20, so neighbouring
    // tiles and bands continue one dither. The size test keeps the remainder from dividing by
    // zero.
    if (w > 0 && h > 0) *origin = {(tile.left + band.originX) % w, (tile.top + band.originY) % h};
  } else if (band.originY != 0) {
    // Changes the origin in place; RasterBitBlt restores it after each tile, or the band's offset
    // would be subtracted again.
    origin->x -= band.originX;
    origin->y -= band.originY;
  }
}

} // namespace

// Has two modes. With prepared null it cuts the clip's bounds, or the target rectangle's when
// there is no real clip, to what lands on the page, and returns the clip to use. With prepared set
// it undoes that call, so the same clip and save must be passed again. A null result of the first
// mode needs no undoing; outside tells a blit off the page from a missing rectangle or failed
// allocation.
CLIPOBJ *PrepareShiftedClip(PDEV *pdev, RECTL *targetRect, CLIPOBJ *clip, CLIPOBJ *prepared, RECTL *save,
                            bool *outside) {
  if (outside) *outside = false;
  if (prepared) {
    // A prepared clip that is not the caller's was allocated here and is freed; the caller's own
    // gets its saved bounds back.
    if (prepared != clip) GlobalFree(prepared);
    else clip->rclBounds = *save;
    return nullptr;
  }
  CLIPOBJ *work;
  bool own = false;
  if (clip && clip->iDComplexity != DC_TRIVIAL) {
    *save = clip->rclBounds;
    // The caller's clip is altered in place rather than copied, so until the undo call it carries
    // the reduced bounds.
    work = clip;
  } else {
    if (!targetRect) return nullptr;
    work = static_cast<CLIPOBJ *>(GlobalAlloc(GPTR, sizeof(CLIPOBJ)));
    if (!work) return nullptr;
    own = true;
    work->iDComplexity = DC_RECT;
    // Left and right are put in order because a mirrored target may have them swapped.
    work->rclBounds = {std::min(targetRect->left, targetRect->right), targetRect->top,
                       std::max(targetRect->left, targetRect->right), targetRect->bottom};
  }
  const PlacementState &p = pdev->placement;
  // Scale 0 counts as full size, which also keeps ScaleUp from dividing by zero.
  const LONG s = pdev->scale ? pdev->scale : 1000;
  RECTL &b = work->rclBounds;
  // Maps the bounds to the page: left 400 at scale 500 with page offset 100 and no turned shift
  // lands at 300.
  const LONG l = p.pageOffset.x + ScaleDown(b.left, s) + p.turnedShift.x;
  const LONG t = p.pageOffset.y + ScaleDown(b.top, s) + p.turnedShift.y;
  const LONG r = p.pageOffset.x + ScaleDown(b.right, s) + p.turnedShift.x;
  const LONG bt = p.pageOffset.y + ScaleDown(b.bottom, s) + p.turnedShift.y;
  if (l > p.pageExtent.cx || t > p.pageExtent.cy || r <= 0 || bt <= 0) {
    if (own) GlobalFree(work);
    if (outside) *outside = true;
    return nullptr;
  }
  // The overhang is measured on the page, so it is scaled back before it cuts the bounds: l of -50
  // at scale 500 moves the left edge by 100.
  if (l < 0) b.left += ScaleUp(-l, s);
  if (t < 0) b.top += ScaleUp(-t, s);
  const bool shifted = ImageShiftIsSet(pdev);
  // With an image shift set, the printable area is the right and bottom limit instead of the page
  // extent.
  const LONG x = shifted ? LONG(pdev->printableArea[1]) : p.pageExtent.cx;
  const LONG y = shifted ? LONG(pdev->printableArea[0]) : p.pageExtent.cy;
  // x - r is negative here, so the addition shrinks the bounds: limit 4800 and r 5000 at scale 500
  // take 400 off the right.
  if (x < r) b.right += ScaleUp(x - r, s);
  if (y < bt) b.bottom += ScaleUp(y - bt, s);
  return work;
}

// Cuts rect to clip and moves the source and mask points by what is lost at the left and top, so
// they still match the first remaining pixel; cuts at the right and bottom leave them alone. The
// points move even when the result is empty. out may be the same object as rect, since the work is
// done on a copy.
BOOL IntersectBltRect(RECTL *out, const RECTL *rect, const RECTL *clip, POINTL *sourcePoint, POINTL *maskPoint) {
  RECTL r = *rect;
  if (clip->left > r.left) {
    LONG d = clip->left - r.left;
    if (sourcePoint) sourcePoint->x += d;
    if (maskPoint) maskPoint->x += d;
    r.left = clip->left;
  }
  if (clip->top > r.top) {
    LONG d = clip->top - r.top;
    if (sourcePoint) sourcePoint->y += d;
    if (maskPoint) maskPoint->y += d;
    r.top = clip->top;
  }
  r.right = std::min(r.right, clip->right);
  r.bottom = std::min(r.bottom, clip->bottom);
  bool empty = false;
  // Rectangles that only touch are empty: 0 to 10 against a clip of 10 to 20 gives left and right
  // 10 and FALSE.
  if (r.left >= r.right) r.left = r.right, empty = true;
  if (r.top >= r.bottom) r.top = r.bottom, empty = true;
  *out = r;
  return empty ? FALSE : TRUE;
}

BOOL DoBitBlt(SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip, XLATEOBJ *xlate, RECTL *targetRect,
              POINTL *sourcePoint, POINTL *maskPoint, BRUSHOBJ *brush, POINTL *brushOrigin, ROP4 rop) {
  if (!IsDeviceSurface(target))
    return EngBitBlt(target, source, mask, clip, xlate, targetRect, sourcePoint, maskPoint, brush, brushOrigin, rop);
  PDEV *pdev = PdevFrom(target->dhpdev);
  if (!pdev || !targetRect) return FALSE;
  RECTL save{};
  bool outside = false;
  CLIPOBJ *prepared = PrepareShiftedClip(pdev, targetRect, clip, nullptr, &save, &outside);
  // Nothing was prepared, so there is nothing to undo before returning.
  if (!prepared) return UnpreparedBlit(pdev, outside);
  // The two halves take the clips in opposite order: RasterBitBlt the caller's first, VectorBitBlt
  // the prepared one first. Both have the same type, so the compiler would not catch a swap.
  BOOL result = IsRasterPdev(pdev) ? RasterBitBlt(pdev, target, source, mask, clip, prepared, xlate, targetRect,
                                                  sourcePoint, maskPoint, brush, brushOrigin, rop)
                                   : VectorBitBlt(target, source, mask, prepared, clip, xlate, targetRect,
                                                  sourcePoint, maskPoint, brush, brushOrigin, rop);
  // Undoes the preparation whatever the blit returned; without it the caller's clip would keep the
  // reduced bounds or the allocated one would leak.
  PrepareShiftedClip(pdev, targetRect, clip, prepared, &save);
  return result;
}

// Cuts the longer tile side again and again until a tile fits the limit. 4000 by 1000 with a limit
// of 1000000 goes through 2 and 3 columns and stops at 4 columns and 1 row.
void BltTileGrid(ULONG w, ULONG h, ULONG division, ULONG *cols, ULONG *rows) {
  *cols = *rows = 1;
  if (w == 0 || h == 0) return;
  while (ULONGLONG(w / *cols) * h / *rows > division) {
    if (h / *rows < w / *cols) ++*cols;
    else ++*rows;
  }
}

BOOL RasterBitBlt(PDEV *pdev, SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip, CLIPOBJ *prepared,
                  XLATEOBJ *xlate, RECTL *targetRect, POINTL *sourcePoint, POINTL *maskPoint, BRUSHOBJ *brush,
                  POINTL *brushOrigin, ROP4 rop) {
  RECTL work = *targetRect;
  if (prepared && prepared->iDComplexity != DC_TRIVIAL) {
    const RECTL &b = prepared->rclBounds;
    work = {std::max(work.left, b.left), std::max(work.top, b.top), std::min(work.right, b.right),
            std::min(work.bottom, b.bottom)};
  }
  ULONG cols = 1, rows = 1;
  // An empty or inverted work rectangle is one tile.
  if (work.right > work.left && work.bottom > work.top)
    BltTileGrid(ULONG(work.right - work.left), ULONG(work.bottom - work.top), Division(pdev), &cols, &rows);
  const ULONG W = ULONG(work.right - work.left), H = ULONG(work.bottom - work.top);
  // The tiles are passed to the engine through the caller's own rectangle and points, so their
  // values are kept here for the shifts and the final restore.
  const RECTL callerRect = *targetRect;
  const POINTL callerSource = sourcePoint ? *sourcePoint : POINTL{}, callerMask = maskPoint ? *maskPoint : POINTL{};
  const POINTL callerOrigin = brushOrigin ? *brushOrigin : POINTL{};
  BOOL result = TRUE;
  LONG top = work.top;
  for (ULONG r = 1; r <= rows && result; ++r) {
    // Edges are computed from the whole height, not by adding a rounded tile height, so tiles meet
    // without gaps: 10 rows in 3 tiles end at 3, 6 and 10.
    const LONG bottom = rows == 1 ? work.bottom : LONG(work.top + ULONGLONG(r) * H / rows);
    LONG left = work.left;
    for (ULONG c = 1; c <= cols; ++c) {
      const LONG right = cols == 1 ? work.right : LONG(work.left + ULONGLONG(c) * W / cols);
      const RECTL tile{left, top, right, bottom};
      // Shifts count from the caller's rectangle, not from work, because the source point belongs
      // to its corner: target left 100, tile left 120 and source x 5 give 25.
      MovePoint(sourcePoint, &callerSource, tile.left - callerRect.left, tile.top - callerRect.top);
      MovePoint(maskPoint, &callerMask, tile.left - callerRect.left, tile.top - callerRect.top);
      TileBrushOrigin(pdev, brush, tile, brushOrigin);
      *targetRect = tile;
      result = EngBitBlt(target, source, mask, clip, xlate, targetRect, sourcePoint, maskPoint, brush, brushOrigin,
                         rop);
      if (brushOrigin) *brushOrigin = callerOrigin;
      // Leaves only the inner loop; the outer one stops on result, so the caller's values below
      // are restored after a failure too.
      if (!result) break;
      left = right;
    }
    top = bottom;
  }
  *targetRect = callerRect;
  MovePoint(sourcePoint, &callerSource, 0, 0);
  MovePoint(maskPoint, &callerMask, 0, 0);
  return result;
}

BOOL RasterCopyBits(PDEV *pdev, SURFOBJ *target, SURFOBJ *source, CLIPOBJ *prepared, CLIPOBJ *clip,
                    XLATEOBJ *xlate, RECTL *targetRect, POINTL *sourcePoint) {
  SURFOBJ *band = pdev->bandSurface;
  if (!target || !targetRect) return FALSE;
  if (!IsDeviceSurface(target)) {
    // A bitmap target that carries a PDEV is copied from the given source; one without takes its
    // pixels from the band.
    if (PdevFrom(target->dhpdev)) return EngCopyBits(target, source, clip, xlate, targetRect, sourcePoint);
    return EngCopyBits(target, band, clip, xlate, targetRect, sourcePoint);
  }
  if (!band) return FALSE;
  // A device surface has no bitmap of its own to read here, so the band supplies the pixels.
  SURFOBJ *from = IsDeviceSurface(source) ? band : source;
  // A trivial translation is dropped, so the ink correction below treats it like none.
  XLATEOBJ *translation = xlate && (xlate->flXlate & XO_TRIVIAL) ? nullptr : xlate;
  if (!EngCopyBits(band, from, clip, translation, targetRect, sourcePoint)) return FALSE;
  if (!from || from->iBitmapFormat != BMF_1BPP || translation) return TRUE;

  // Ink correction: index 1 of a one-bit source prints as ink, index 0 as paper.
  RECTL area = *targetRect;
  if (prepared && prepared->iDComplexity != DC_TRIVIAL &&
      !IntersectBltRect(&area, targetRect, &prepared->rclBounds, nullptr, nullptr))
    return TRUE;
  // The loop writes straight into the band's memory, so the area must lie within the bitmap.
  area.left = std::max(area.left, LONG(0)), area.top = std::max(area.top, LONG(0));
  area.right = std::min(area.right, band->sizlBitmap.cx), area.bottom = std::min(area.bottom, band->sizlBitmap.cy);
  if (band->iBitmapFormat != BMF_24BPP || !band->pvScan0) return TRUE;
  for (LONG y = area.top; y < area.bottom; ++y) {
    BYTE *line = static_cast<BYTE *>(band->pvScan0) + LONGLONG(y) * band->lDelta;
    for (LONG x = area.left; x < area.right; ++x) {
      BYTE *pixel = line + 3 * SIZE_T(x);
      // A pixel with its low bit set becomes 0 and the others 255. Running this twice over the
      // same pixels would swap them back, so it may follow each copy only once.
      const BYTE v = (pixel[0] & 1) ? 0 : 255;
      pixel[0] = pixel[1] = pixel[2] = v;
    }
  }
  return TRUE;
}

void StretchTileGrid(const RECTL &dst, const RECTL &src, ULONG division, ULONG *cols, ULONG *rows) {
  const ULONG dW = ULONG(std::labs(LONGLONG(dst.right) - dst.left)), dH = ULONG(std::labs(LONGLONG(dst.bottom) - dst.top));
  *cols = *rows = 1;
  if (dW && dH)
    while (ULONGLONG(dH) * (dW / *cols) / *rows > division) {
      if (dH / *rows < dW / *cols) ++*cols;
      else ++*rows;
    }
  // With fewer source pixels than tiles some tiles would have no source, so that direction is left
  // uncut: 3 source columns for 4 tiles give 1 column. Tiles may then exceed the limit.
  if (*cols > 1 && std::labs(LONGLONG(src.right) - src.left) < LONGLONG(*cols)) *cols = 1;
  if (*rows > 1 && std::labs(LONGLONG(src.bottom) - src.top) < LONGLONG(*rows)) *rows = 1;
}

// Writes count + 1 edges per side. The side with the smaller extent is cut evenly and the other
// follows by proportion with rounding. Destination 0 to 10, source 0 to 100 and 3 tiles give
// destination edges 3, 6, 10 and source edges 30, 60, 100.
void StretchTileEdges(LONG dStart, LONG dEnd, LONG sStart, LONG sEnd, ULONG count, LONG *dEdges, LONG *sEdges) {
  const LONGLONG dExtent = LONGLONG(dEnd) - dStart, sExtent = LONGLONG(sEnd) - sStart;
  dEdges[0] = dStart, sEdges[0] = sStart;
  const bool cutDestination = std::llabs(sExtent) >= std::llabs(dExtent);
  for (ULONG k = 1; k <= count; ++k) {
    if (cutDestination) {
      dEdges[k] = LONG(dStart + LONGLONG(k) * dExtent / LONGLONG(count));
      const LONGLONG half = (dExtent + 1) / 2;
      // A destination without extent has no proportion to divide by, so its source edges stay at
      // the start.
      sEdges[k] = dExtent ? LONG(sStart + (half + (dEdges[k] - dStart) * sExtent) / dExtent) : sStart;
    } else {
      sEdges[k] = LONG(sStart + LONGLONG(k) * sExtent / LONGLONG(count));
      LONGLONG half = (std::llabs(sExtent) + 1) / 2;
      // With an ascending source, a mirrored destination makes the product negative, and the
      // rounding half has to share its sign because division cuts toward zero.
      if (dExtent < 0) half = -half;
      dEdges[k] = sExtent ? LONG(dStart + (half + (sEdges[k] - sStart) * dExtent) / sExtent) : dStart;
    }
    // Rounding must not carry an edge outside the caller's range; min and max make the limits hold
    // for mirrored ranges as well.
    dEdges[k] = std::clamp(dEdges[k], std::min(dStart, dEnd), std::max(dStart, dEnd));
    sEdges[k] = std::clamp(sEdges[k], std::min(sStart, sEnd), std::max(sStart, sEnd));
  }
}

namespace {

// The tiles of a stretch, each handed to call(dst, src, maskPoint); a
// failing tile ends its row. The last tile stays in the caller's rectangles.
template <class Call>
BOOL StretchInTiles(PDEV *pdev, RECTL *dst, RECTL *src, POINTL *maskPoint, Call call) {
  ULONG cols, rows;
  StretchTileGrid(*dst, *src, Division(pdev), &cols, &rows);
  // A single tile uses the caller's rectangles and mask point unchanged, and its result is
  // returned directly.
  if (cols == 1 && rows == 1) return call(dst, src, maskPoint);
  std::vector<LONG> dx(cols + 1), sx(cols + 1), dy(rows + 1), sy(rows + 1);
  StretchTileEdges(dst->left, dst->right, src->left, src->right, cols, dx.data(), sx.data());
  StretchTileEdges(dst->top, dst->bottom, src->top, src->bottom, rows, dy.data(), sy.data());
  const RECTL callerSource = *src;
  const POINTL callerMask = maskPoint ? *maskPoint : POINTL{};
  for (ULONG r = 0; r < rows; ++r)
    for (ULONG c = 0; c < cols; ++c) {
      *dst = {dx[c], dy[r], dx[c + 1], dy[r + 1]};
      *src = {sx[c], sy[r], sx[c + 1], sy[r + 1]};
      // The mask point follows the source tile, not the destination, since the mask is laid over
      // the source pixels.
      POINTL tileMask{callerMask.x + src->left - callerSource.left, callerMask.y + src->top - callerSource.top};
      if (!call(dst, src, maskPoint ? &tileMask : nullptr)) break;
    }
  return TRUE;
}

} // namespace

// The caller's stretch mode is ignored: each tile is stretched with COLORONCOLOR, which drops
// pixels instead of blending them.
BOOL TiledStretchBlt(PDEV *pdev, SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip, XLATEOBJ *xlate,
                     COLORADJUSTMENT *adjustment, POINTL *halftoneOrigin, RECTL *targetRect, RECTL *sourceRect,
                     POINTL *maskPoint, ULONG) {
  return StretchInTiles(pdev, targetRect, sourceRect, maskPoint, [&](RECTL *d, RECTL *s, POINTL *m) {
    return EngStretchBlt(target, source, mask, clip, xlate, adjustment, halftoneOrigin, d, s, m, COLORONCOLOR);
  });
}

BOOL TiledStretchBltROP(PDEV *pdev, SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip,
                        XLATEOBJ *xlate, COLORADJUSTMENT *adjustment, POINTL *halftoneOrigin, RECTL *targetRect,
                        RECTL *sourceRect, POINTL *maskPoint, ULONG, BRUSHOBJ *brush, DWORD rop) {
  return StretchInTiles(pdev, targetRect, sourceRect, maskPoint, [&](RECTL *d, RECTL *s, POINTL *m) {
    return EngStretchBltROP(target, source, mask, clip, xlate, adjustment, halftoneOrigin, d, s, m, COLORONCOLOR,
                            brush, rop);
  });
}
