// Blits of vector pages: a merge control, a palette or fill type, and then
// rectangles, a polygon of the clip region or a PCL raster image; what the
// printer cannot express goes back to the engine.
#include <algorithm>
#include <vector>

#include "bitmap_pixels.h"
#include "blits.h"
#include "clip_rects.h"
#include "command_layer.h"
#include "entries.h"
#include "image_raster.h"
#include "page_placement.h"
#include "palettes.h"
#include "renderer.h"
#include "vector_paint.h"

namespace {

// Bit of detailFlags that turns on scaling by pdev->scale, in thousandths; without it sizes are
// used unscaled.
constexpr WORD kDetailPerMille = 0x1;
constexpr ULONG kWhite = 0xFFFFFF;

PDEV *TargetPdev(SURFOBJ *target) { return target ? PdevFrom(target->dhpdev) : nullptr; }
bool Complex(const CLIPOBJ *clip) { return clip && clip->iDComplexity == DC_COMPLEX; }
// A missing clip counts as trivial, so code that has ruled out Trivial may read the clip without a
// null test.
bool Trivial(const CLIPOBJ *clip) { return !clip || clip->iDComplexity == DC_TRIVIAL; }
INT ColourMode(const PDEV *pdev) { return pdev->devmode.priv.colourPrintingOn; }

bool GreySource(const PDEV *pdev, int bpp) { return bpp >= 16 && ColourMode(pdev) == 8; }

// Has to run before ProgramSourcePalette, because PCL programs the entries of whichever palette is
// active.
void SelectSourcePalette(PDEV *pdev, int bpp) {
  if (bpp == 1) SelectPclPalette(pdev, 2);
  else if (bpp <= 8) SelectPclPalette(pdev, 4);
  else if (ColourMode(pdev) == 8) SetPclGreyPalette(pdev);
  else SelectPclPalette(pdev, 1);
}

// Palette entries of an indexed source programmed with their translations.
void ProgramSourcePalette(PDEV *pdev, XLATEOBJ *xlate, int bpp) {
  if (!xlate || bpp > 8) return;
  // Bounded by the table and by the pixel depth: a 4-bit source with a 256-entry table programs 16
  // entries.
  const ULONG count = std::min<ULONG>(xlate->cEntries, 1u << bpp);
  for (ULONG i = 0; i < count; ++i) SetPclPaletteEntry(pdev, XLATEOBJ_iXlate(xlate, i), INT(i), TRUE);
  if (bpp == 8 && count) pdev->palettes.imagePalette = 1;
}

// Chooses the drawing call in DrawPieces: a raster image, a mapped rectangle, or a rectangle
// relative to the pen.
enum class FillMode { Image, Solid, Pattern };

// The fill of a blit without source: a brush pattern through pattern 256, a
// pattern brush without pattern size through a solid fill type, or a solid
// colour per rectangle. FALSE when there is nothing to fill with.
bool SetUpBrushFill(PDEV *pdev, BRUSHOBJ *brush, RealizedBrush *rb, bool transparent, FillMode *mode) {
  const ULONG colour = brush ? brush->iSolidColor : 0;
  if (rb && rb->pattern) {
    *mode = FillMode::Pattern;
    SelectPclPalette(pdev, 5);
    if (rb->HasPattern()) {
      DownloadBrushPattern(pdev, rb, transparent, FALSE);
      SetFillType(pdev, 22, kUserPatternId, 0);
    } else {
      SelectSolidColour(pdev, colour);
      SetFillType(pdev, 1, 0, 0);
    }
    return true;
  }
  *mode = FillMode::Solid;
  SelectPclPalette(pdev, 5);
  ULONG solid = colour;
  // GDI puts 0xFFFFFFFF in iSolidColor when a brush is not one solid colour, so it must not be
  // sent as a colour. A realization without a pattern is filled white; with no realization there
  // is nothing to draw, and the callers report that as success.
  if (solid == 0xFFFFFFFF) {
    if (!rb) return false;
    solid = kWhite;
  }
  SelectSolidColour(pdev, solid);
  SetFillType(pdev, 1, 0, 0);
  return true;
}

// One rectangle to draw, with the source and mask points that belong to its top left corner.
// Cutting the rectangle has to move both points by the same amount, or the image would shift
// inside its clip.
struct Piece {
  RECTL rect;
  POINTL source;
  POINTL mask;
};

// The pieces of a blit: the target, the target cut to a rectangular clip
// (unless cutRect is false), or one piece per clip rectangle.
std::vector<Piece> Pieces(CLIPOBJ *clip, const RECTL &rect, const POINTL *sourcePoint, const POINTL *maskPoint,
                          bool cutRect) {
  // Missing source or mask points start at (0,0), which is harmless for fills because they do not
  // read them.
  const Piece whole{rect, sourcePoint ? *sourcePoint : POINTL{}, maskPoint ? *maskPoint : POINTL{}};
  std::vector<Piece> pieces;
  if (Trivial(clip) || (clip->iDComplexity == DC_RECT && !cutRect)) {
    pieces.push_back(whole);
  } else if (clip->iDComplexity != DC_COMPLEX) {
    Piece p = whole;
    IntersectBltRect(&p.rect, &rect, &clip->rclBounds, &p.source, &p.mask);
    pieces.push_back(p);
  } else {
    const RECTL bounds = clip->rclBounds;
    ForEachClipRect(clip, [&](const RECTL &r) {
      // Clip rectangles are first held to the clip bounds. Those left empty are dropped here, so
      // IntersectBltRect is not asked to cut the target to an empty area.
      RECTL clamped{std::max(r.left, bounds.left), std::max(r.top, bounds.top), std::min(r.right, bounds.right),
                    std::min(r.bottom, bounds.bottom)};
      if (clamped.left >= clamped.right || clamped.top >= clamped.bottom) return true;
      Piece p = whole;
      IntersectBltRect(&p.rect, &rect, &clamped, &p.source, &p.mask);
      pieces.push_back(p);
      return true;
    });
  }
  return pieces;
}

// The part of the source the pieces read, for the image-processing library.
void SetImageBox(PDEV *pdev, const std::vector<Piece> &pieces) {
  if (ColourMode(pdev) != 1 || !pdev->devmode.priv.superColourSetting || pieces.empty()) return;
  RECTL box{};
  bool first = true;
  for (const Piece &p : pieces) {
    // The box assumes one source pixel per target pixel, so a piece's size is also the size of the
    // source area it reads.
    RECTL s{p.source.x, p.source.y, p.source.x + (p.rect.right - p.rect.left),
            p.source.y + (p.rect.bottom - p.rect.top)};
    // The first piece replaces the zeroed box; merged with it instead, the left and top edges
    // would be pulled to 0. Pieces of 5 by 5 at source points (10,10) and (30,12) give the box
    // 10,10,35,17.
    if (first) box = s;
    box = {std::min(box.left, s.left), std::min(box.top, s.top), std::max(box.right, s.right),
           std::max(box.bottom, s.bottom)};
    first = false;
  }
  pdev->image.box = box;
}

// Settings shared by the pieces of one blit. Height and width take effect only in Pattern mode and
// only when both are nonzero.
struct PieceFill {
  FillMode mode;
  bool transparent;
  LONG height, width;  // destination size of sized rectangles, or 0
  INT imageMode;
};

BOOL DrawPieces(SURFOBJ *target, SURFOBJ *source, XLATEOBJ *xlate, std::vector<Piece> &pieces, const PieceFill &f) {
  // The first failure ends the loop, but pieces already sent stay on the page, so FALSE does not
  // mean that nothing was drawn.
  for (Piece &p : pieces) {
    BOOL ok;
    switch (f.mode) {
    case FillMode::Pattern:
      ok = f.height && f.width ? FillRectSized(target, &p.rect, f.height, f.width)
                               : FillRectRelative(target, &p.rect, f.transparent);
      break;
    case FillMode::Solid: ok = FillRectMapped(target, &p.rect); break;
    default: ok = SendImageRaster(target, source, xlate, &p.rect, &p.source, f.imageMode); break;
    }
    if (!ok) return FALSE;
  }
  return TRUE;
}

// The black brush of a blit without source and brush.
BRUSHOBJ g_blackBrush{0, nullptr, 0};

BOOL PolygonPath(PDEV *, SURFOBJ *target, CLIPOBJ *clip, RECTL *rect, BRUSHOBJ *brush, ROP4 rop) {
  auto *rectClip = static_cast<CLIPOBJ *>(GlobalAlloc(GPTR, sizeof(CLIPOBJ)));
  if (!rectClip) return FALSE;
  rectClip->iDComplexity = DC_RECT;
  rectClip->rclBounds = *rect;
  // Both ROP halves are turned into PatternRopTable indexes, foreground in the low byte and
  // background in the high byte: 0xF0F0 becomes 0x0D0D, since 240 is entry 13.
  const WORD indexes = WORD(PatternRopIndex(BYTE(rop)) | PatternRopIndex(BYTE(rop >> 8)) << 8);
  BOOL result;
  // A target under 16 pixels in either direction is filled by clip rectangles; larger ones use the
  // outline of the clip as one polygon.
  if (rect->right - rect->left < 16 || rect->bottom - rect->top < 16) {
    result = FillClipRectangles(target, rect, clip, rectClip, brush, indexes);
  } else {
    PATHOBJ *path = CLIPOBJ_ppoGetPath(clip);
    result = path ? FillClipPolygon(target, rect, path, rectClip, brush, indexes) : FALSE;
    // The path from CLIPOBJ_ppoGetPath belongs to the caller and has to be deleted here.
    if (path) EngDeletePath(path);
  }
  GlobalFree(rectClip);
  return result;
}

} // namespace

BOOL VectorBitBlt(SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *preparedClip, CLIPOBJ *callerClip,
                  XLATEOBJ *xlate, RECTL *targetRect, POINTL *sourcePoint, POINTL *maskPoint, BRUSHOBJ *brush,
                  POINTL *brushOrigin, ROP4 rop) {
  PDEV *pdev = TargetPdev(target);
  if (!pdev || !targetRect) return FALSE;
  rop &= 0xFFFF;
  // The low byte is the foreground ROP3, the high byte the background ROP3. When they differ, only
  // three pairs with background 0xAA, which keeps the destination, are handled here. Other pairs
  // go to the engine with the caller's own clip.
  if ((rop & 0xFF) != (rop >> 8) && rop != 0xAAA0 && rop != 0xAAF0 && rop != 0xAAFA)
    return EngBitBlt(target, source, mask, callerClip, xlate, targetRect, sourcePoint, maskPoint, brush, brushOrigin,
                     rop);
  if (!brush && !source) {
    if (rop != 0) {
      // The ROP is set before the engine takes over, and engineFallback keeps ImageBlt from
      // replacing it if the engine comes back with a plain copy. The flag must return to 0
      // afterwards, or later copies would keep this ROP.
      SetMergeControl(pdev, INT(rop & 0xFF));
      pdev->blits.engineFallback = 1;
      BOOL result = EngBitBlt(target, nullptr, mask, callerClip, xlate, targetRect, sourcePoint, maskPoint, nullptr,
                              brushOrigin, rop);
      pdev->blits.engineFallback = 0;
      return result;
    }
    brush = &g_blackBrush;
  }
  if (!JobWritesWhole(pdev)) return FALSE;
  // The black brush is known by its address, so no realization is looked up for it.
  RealizedBrush *rb = brush == &g_blackBrush ? nullptr : BrushRealization(brush);

  ROP4 use = rop;
  if (!mask && source) {
    const POINTL &last = pdev->blits.lastInvertOrigin;
    // After an AND has blackened the image area, XOR and OR give the same result there, so the
    // pair is drawn with OR. A sequence of XOR, AND, XOR at one place needs a real XOR as its last
    // step; the origin kept from the first XOR recognises it and leaves the ROP alone.
    if (rop == kRopSrcInvert && pdev->blits.lastRop == kRopSrcAnd &&
        !(targetRect->left == last.x && targetRect->top == last.y))
      use = kRopSrcPaint;
  } else if (!mask && Complex(preparedClip) && !IsOversizedPattern(rb)) {
    return PolygonPath(pdev, target, preparedClip, targetRect, brush, rop);
  }
  pdev->image.destinationHeight = targetRect->bottom - targetRect->top;
  pdev->image.destinationWidth = targetRect->right - targetRect->left;
  BOOL result =
      VectorSourceBlt(target, source, mask, preparedClip, xlate, targetRect, sourcePoint, maskPoint, brush, use);
  // The requested ROP is recorded, not the substituted one, because the test above compares with
  // what the caller asked for in the previous blit.
  if (rop == kRopSrcInvert) pdev->blits.lastInvertOrigin = {targetRect->left, targetRect->top};
  pdev->blits.lastRop = rop;
  return result;
}

BOOL VectorSourceBlt(SURFOBJ *target, SURFOBJ *source, SURFOBJ *, CLIPOBJ *clip, XLATEOBJ *xlate,
                     RECTL *targetRect, POINTL *sourcePoint, POINTL *maskPoint, BRUSHOBJ *brush, ROP4 rop) {
  PDEV *pdev = TargetPdev(target);
  if (!pdev || !JobWritesWhole(pdev)) return FALSE;
  // The state is set in this order before the pieces are drawn: ROP, clip window, palette, then
  // colour or pattern. The pieces themselves send no colours.
  SetMergeControl(pdev, INT(rop & 0xFF));
  const bool transparent = rop == 0xAAF0;
  // No clip window is requested, because Pieces applies the clip by cutting the target.
  SetSoftClipWindow(pdev, nullptr);
  RealizedBrush *rb = brush == &g_blackBrush ? nullptr : BrushRealization(brush);
  PieceFill fill{FillMode::Image, transparent, 0, 0, kImageActualSize};
  if (source) {
    const int bpp = FormatBits(source->iBitmapFormat);
    if (!bpp) return FALSE;
    SelectSourcePalette(pdev, bpp);
    // A pattern brush takes part in the image through the downloaded pattern, otherwise its solid
    // colour does. Without a brush the colour is white, except for a grey source, where neither
    // colour nor pattern is selected.
    if (rb && rb->HasPattern()) {
      DownloadBrushPattern(pdev, rb, FALSE, FALSE);
      SelectPclPattern(pdev, 4);
    } else if (brush || !GreySource(pdev, bpp)) {
      SelectSolidColour(pdev, brush ? brush->iSolidColor : kWhite, TRUE);
      SelectPclPattern(pdev, 0);
    }
    ProgramSourcePalette(pdev, xlate, bpp);
  } else if (!SetUpBrushFill(pdev, brush, rb, transparent, &fill.mode)) {
    return TRUE;
  }
  std::vector<Piece> pieces = Pieces(clip, *targetRect, sourcePoint, maskPoint, true);
  if (source && sourcePoint) SetImageBox(pdev, pieces);
  return DrawPieces(target, source, xlate, pieces, fill);
}

namespace {

// CopyBits and StretchBlt worker; withRop: the ROP variant with a brush.
BOOL ImageBlt(SURFOBJ *target, SURFOBJ *source, CLIPOBJ *clip, XLATEOBJ *xlate, RECTL *targetRect,
              POINTL *sourcePoint, ROP4 rop, INT imageMode, LONG height, LONG width, bool withRop, BRUSHOBJ *brush) {
  PDEV *pdev = TargetPdev(target);
  if (!pdev || !JobWritesWhole(pdev)) return FALSE;
  // During an engine fallback VectorBitBlt has already set the ROP, and a plain copy must not
  // overwrite it. The ROP variant brings its own and sets it in either case.
  if (withRop || !pdev->blits.engineFallback) SetMergeControl(pdev, INT(rop & 0xFF));
  SetSoftClipWindow(pdev, nullptr);
  const bool transparent = withRop && (rop & 0xFFFF) == 0xAAF0;
  PieceFill fill{FillMode::Image, transparent, height, width, imageMode};
  RealizedBrush *rb = BrushRealization(brush);
  if (source) {
    const int bpp = FormatBits(source->iBitmapFormat);
    if (!bpp) return FALSE;
    SelectSourcePalette(pdev, bpp);
    if (withRop && rb && rb->HasPattern()) {
      DownloadBrushPattern(pdev, rb, FALSE, FALSE);
      SelectPclPattern(pdev, 4);
    } else if (withRop || !GreySource(pdev, bpp)) {
      SelectSolidColour(pdev, withRop && brush ? brush->iSolidColor : kWhite, TRUE);
      SelectPclPattern(pdev, 0);
    }
    // A one-bit source whose two colours are equal looks the same whatever its bits are, so the
    // image data need not be sent. The ROP variant is left out because its result also depends on
    // the brush.
    const bool sameColours = !withRop && bpp == 1 && xlate && xlate->cEntries >= 2 &&
                             XLATEOBJ_iXlate(xlate, 0) == XLATEOBJ_iXlate(xlate, 1);
    if (sameColours) {
      // One colour only: filled as rectangles, not sent as an image.
      SetMergeControl(pdev, 240);
      const ULONG colour = XLATEOBJ_iXlate(xlate, 0);
      SetPclPaletteEntry(pdev, colour, 0, TRUE);
      SetPclPaletteEntry(pdev, colour, 1, TRUE);
      // Pattern mode is used here because it is the one that can take the destination size of a
      // scaled image.
      fill = {FillMode::Pattern, false, height, width, imageMode};
    } else {
      ProgramSourcePalette(pdev, xlate, bpp);
    }
  } else if (!SetUpBrushFill(pdev, brush, rb, transparent, &fill.mode)) {
    return TRUE;
  }
  // The sizes are cleared for the other modes; an image gets its scaled size from the command
  // ScaledImage has already sent.
  if (fill.mode != FillMode::Pattern || !(height && width)) fill.height = fill.width = 0;
  // A scaled image arrives with a source-sized rectangle, already cut to the clip by ScaledImage.
  // Cutting it again with a clip in page dots would mix the two units.
  const bool cutRect = !withRop && imageMode != kImageScaled;
  std::vector<Piece> pieces = Pieces(clip, *targetRect, sourcePoint, nullptr, cutRect);
  if (source && sourcePoint) SetImageBox(pdev, pieces);
  return DrawPieces(target, source, xlate, pieces, fill);
}

bool PrinterCanScale(const SURFOBJ *source, const SURFOBJ *mask, const CLIPOBJ *clip, const RECTL &d, const RECTL &s) {
  if (!source || mask || Complex(clip)) return false;
  if (d.right < d.left || d.bottom < d.top || s.right < s.left || s.bottom < s.top) return false;
  const bool oneBit = source->iBitmapFormat == BMF_1BPP;
  // Each axis must keep or enlarge its size, unless the source has one bit per pixel. From 100x100
  // to 200x50 a 24-bit source is refused and a one-bit source accepted. Mirrored rectangles were
  // refused above.
  return (d.right - d.left >= s.right - s.left || oneBit) && (d.bottom - d.top >= s.bottom - s.top || oneBit);
}

// The printer scales the image: Esc*t destination size and the source sent
// at its own size over a source-sized rectangle.
template <class Send>
BOOL ScaledImage(PDEV *pdev, SURFOBJ *source, CLIPOBJ *prepared, RECTL *dst, RECTL *sourceRect, Send send) {
  if (!JobWritesWhole(pdev)) return FALSE;
  RECTL D = *dst;
  if (!Trivial(prepared)) {
    const RECTL &b = prepared->rclBounds;
    D = {std::max(D.left, b.left), std::max(D.top, b.top), std::min(D.right, b.right), std::min(D.bottom, b.bottom)};
  }
  const LONGLONG s = (pdev->devmode.priv.detailFlags & kDetailPerMille) ? pdev->scale : 1000;
  const LONGLONG r = pdev->resolution > 0 ? pdev->resolution : 600;
  // Each edge is scaled before subtracting, so two images that share an edge also share it after
  // rounding. The result is in 1/7200 inch: 600 dots at 600 dpi and scale 1000 give 7200.
  const LONGLONG Hd = (s * D.bottom / 1000 - s * D.top / 1000) * 7200 / r;
  const LONGLONG Wd = (s * D.right / 1000 - s * D.left / 1000) * 7200 / r;

  const LONG cx = source->sizlBitmap.cx, cy = source->sizlBitmap.cy;
  RECTL src = *sourceRect;
  if (src.left < 0) src.left = 0;
  if (src.top < 0) src.top = 0;
  if (src.right - src.left > cx) src.right = src.left + cx;
  if (src.bottom - src.top > cy) src.bottom = src.top + cy;
  // The ratio uses the whole target, not the part left by the clip; otherwise clipping would
  // change the magnification.
  const LONGLONG dw = dst->right - dst->left, dh = dst->bottom - dst->top;
  const LONGLONG sw = src.right - src.left, sh = src.bottom - src.top;
  pdev->image.destinationHeight = LONG(dh);
  pdev->image.destinationWidth = LONG(dw);
  // An empty target counts as drawn. Leaving here also protects the divisions by dw and dh below.
  if (dw <= 0 || dh <= 0 || Hd == 0 || Wd == 0) return TRUE;

  // The rectangle keeps its place on the page but is sized in source pixels. With a source 100
  // wide on a target 1200 wide, of which 600 remain after clipping, it becomes (60000 + 600) /
  // 1200 = 50 wide.
  RECTL virt{D.left, D.top, LONG(D.left + (sw * (D.right - D.left) + dw / 2) / dw),
             LONG(D.top + (dh / 2 + LONGLONG(D.bottom - D.top) * sh) / dh)};
  // A very thin remainder may round to 0 source pixels; at least one is sent.
  virt.right = std::max(virt.right, D.left + 1);
  virt.bottom = std::max(virt.bottom, D.top + 1);
  // Distance from the uncut corner in source pixels times dw or dh. With the same sizes and 310
  // dots cut off at the left, xn is 31000: quotient 25, remainder 1000, which is more than 600, so
  // the start becomes 26.
  const LONGLONG xn = sw * (D.left - dst->left), yn = LONGLONG(D.top - dst->top) * sh;
  POINTL start{LONG(src.left + xn / dw), LONG(src.top + yn / dh)};
  if (xn % dw > dw / 2 && start.x < cx - 1) ++start.x;
  if (yn % dh > dh / 2 && start.y < cy - 1) ++start.y;
  // Start and size are rounded separately and can together pass the edge of the bitmap by a pixel,
  // which is taken back here.
  if (start.x + (virt.right - virt.left) > cx) --virt.right;
  if (start.y + (virt.bottom - virt.top) > cy) --virt.bottom;

  SetDestinationSize(pdev, INT(Hd), INT(Wd));
  // The size is converted back to dots for the one-colour case, which draws a rectangle instead of
  // an image. The height is negative because HP-GL counts y upwards.
  return send(&virt, &start, LONG(-(Hd * r / 7200)), LONG(Wd * r / 7200));
}

} // namespace

BOOL VectorImageBlt(SURFOBJ *target, SURFOBJ *source, CLIPOBJ *clip, XLATEOBJ *xlate, RECTL *targetRect,
                    POINTL *sourcePoint, ROP4 rop, INT imageMode, LONG height, LONG width) {
  return ImageBlt(target, source, clip, xlate, targetRect, sourcePoint, rop, imageMode, height, width, false, nullptr);
}

BOOL VectorImageBltROP(SURFOBJ *target, SURFOBJ *source, CLIPOBJ *clip, XLATEOBJ *xlate, RECTL *targetRect,
                       POINTL *sourcePoint, ROP4 rop, INT imageMode, LONG height, LONG width, BRUSHOBJ *brush) {
  return ImageBlt(target, source, clip, xlate, targetRect, sourcePoint, rop, imageMode, height, width, true, brush);
}

BOOL VectorCopyBits(PDEV *pdev, SURFOBJ *target, SURFOBJ *source, CLIPOBJ *prepared, CLIPOBJ *clip,
                    XLATEOBJ *xlate, RECTL *targetRect, POINTL *sourcePoint) {
  if (target && target->iType == STYPE_DEVICE) {
    if (!JobWritesWhole(pdev)) return FALSE;
    pdev->image.destinationHeight = targetRect->bottom - targetRect->top;
    pdev->image.destinationWidth = targetRect->right - targetRect->left;
    return VectorImageBlt(target, source, prepared, xlate, targetRect, sourcePoint, 0xCC, kImageActualSize, 0, 0);
  }
  // A copy out of the page: the page holds no pixels, so the bitmap becomes
  // a mask of what was black in it.
  if (!target || target->iBitmapFormat != BMF_24BPP || !Trivial(clip) || !target->pvScan0) return FALSE;
  // The area is held to the bitmap; if nothing remains, the loops do not run and the copy still
  // succeeds.
  const LONG left = std::max(targetRect->left, LONG(0)), top = std::max(targetRect->top, LONG(0));
  const LONG right = std::min(targetRect->right, target->sizlBitmap.cx);
  const LONG bottom = std::min(targetRect->bottom, target->sizlBitmap.cy);
  for (LONG y = top; y < bottom; ++y) {
    // pvScan0 is the top scan line and lDelta may be negative, so this works for bottom-up bitmaps
    // too.
    BYTE *line = static_cast<BYTE *>(target->pvScan0) + LONGLONG(y) * target->lDelta;
    for (LONG x = left; x < right; ++x) {
      BYTE *pixel = line + 3 * SIZE_T(x);
      const BYTE v = pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0 ? 255 : 0;
      pixel[0] = pixel[1] = pixel[2] = v;
    }
  }
  return TRUE;
}

BOOL VectorStretchBlt(PDEV *pdev, SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *prepared, CLIPOBJ *clip,
                      XLATEOBJ *xlate, COLORADJUSTMENT *adjustment, POINTL *halftoneOrigin, RECTL *targetRect,
                      RECTL *sourceRect, POINTL *maskPoint, ULONG mode) {
  // The tiled path gets the caller's own clip, while the scaled path works with the prepared one.
  if (!PrinterCanScale(source, mask, prepared, *targetRect, *sourceRect))
    return TiledStretchBlt(pdev, target, source, mask, clip, xlate, adjustment, halftoneOrigin, targetRect,
                           sourceRect, maskPoint, mode);
  return ScaledImage(pdev, source, prepared, targetRect, sourceRect, [&](RECTL *virt, POINTL *start, LONG h, LONG w) {
    return VectorImageBlt(target, source, prepared, xlate, virt, start, 0xCC, kImageScaled, h, w);
  });
}

BOOL VectorStretchBltROP(PDEV *pdev, SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *prepared,
                         CLIPOBJ *clip, XLATEOBJ *xlate, COLORADJUSTMENT *adjustment, POINTL *halftoneOrigin,
                         RECTL *targetRect, RECTL *sourceRect, POINTL *maskPoint, ULONG mode, BRUSHOBJ *brush,
                         DWORD rop) {
  if (!PrinterCanScale(source, mask, prepared, *targetRect, *sourceRect))
    return TiledStretchBltROP(pdev, target, source, mask, clip, xlate, adjustment, halftoneOrigin, targetRect,
                              sourceRect, maskPoint, mode, brush, rop);
  return ScaledImage(pdev, source, prepared, targetRect, sourceRect, [&](RECTL *virt, POINTL *start, LONG h, LONG w) {
    return VectorImageBltROP(target, source, prepared, xlate, virt, start, rop, kImageScaled, h, w, brush);
  });
}

BOOL FillRectRelative(SURFOBJ *target, const RECTL *rect, BOOL transparent) {
  PDEV *pdev = TargetPdev(target);
  if (!pdev) return FALSE;
  CommandState &c = pdev->commands;
  PenUp(pdev, rect->left, rect->top);
  SetHpglRotation(pdev, c.rectRotation);
  // The height is top minus bottom because HP-GL y grows upwards: a rectangle 10 dots tall gives
  // -10.
  LONGLONG w = rect->right - rect->left, h = rect->top - rect->bottom;
  if (pdev->devmode.priv.detailFlags & kDetailPerMille) {
    auto scaled = [&](LONGLONG v) {
      LONGLONG r = v * pdev->scale / 1000;
      // A thin rectangle must not vanish by scaling: at scale 950 an extent of 1 would become 0,
      // so it is kept at 1, or at -1 for a negative extent.
      return r != 0 ? r : (v < 0 ? -1 : 1);
    };
    w = scaled(w), h = scaled(h);
  }
  // Transparency is switched on around this one rectangle only, so later drawing does not inherit
  // it.
  if (transparent) SetTransparency(pdev, TRUE);
  RelativeRectangle(pdev, INT(w), INT(h));
  if (transparent) SetTransparency(pdev, FALSE);
  return SetHpglRotation(pdev, c.rectRotationRestore);
}

BOOL FillRectSized(SURFOBJ *target, const RECTL *rect, LONG height, LONG width) {
  PDEV *pdev = TargetPdev(target);
  if (!pdev) return FALSE;
  PenUp(pdev, rect->left, rect->top);
  SetHpglRotation(pdev, pdev->commands.rectRotation);
  // Only the top left corner of rect is used. The sizes come from ScaledImage already scaled and
  // with the height negative, so neither step is repeated here.
  RelativeRectangle(pdev, INT(width), INT(height));
  return SetHpglRotation(pdev, pdev->commands.rectRotationRestore);
}

BOOL FillRectMapped(SURFOBJ *target, const RECTL *rect) {
  PDEV *pdev = TargetPdev(target);
  if (!pdev) return FALSE;
  return DrawRectangle(pdev, rect);
}
