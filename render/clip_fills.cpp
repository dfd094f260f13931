// Brush fills under a complex clip: the clip region as an HP-GL/2 polygon
// cut by the printer to the target, or its rectangles one by one.
#include "blits.h"
#include "clip_rects.h"
#include "command_layer.h"
#include "palettes.h"
#include "vector_paths.h"
#include "renderer.h"
#include "vector_paint.h"

namespace {

// Filled in by SetUpClipFill. ClipFillSequence reads maskPattern afterwards to know whether
// transparency has to be switched off again.
struct ClipFill {
  bool transparent = false;
  bool maskPattern = false;  // "TR" is open around the fill
};

// Merge control and fill type from the two table entries; false for a pair
// the printer cannot draw.
bool SetUpClipFill(PDEV *pdev, BRUSHOBJ *brush, RealizedBrush *rb, WORD indexes, ClipFill *out) {
  // The indexes are reduced modulo 16 before the lookup. A background entry of 170 (0xAA) is the
  // ROP3 that leaves the destination alone, so those pairs paint the foreground only.
  const INT f = PatternRopTable[(indexes & 0xFF) % 16], b = PatternRopTable[((indexes >> 8) & 0xFF) % 16];
  if (b == f) {
    SetMergeControl(pdev, f);
  } else if (b == 170 && f == 160) {
    SetMergeControl(pdev, 250);
    out->transparent = true;
  } else if (b == 170 && f == 240) {
    SetMergeControl(pdev, 240);
    if (rb && rb->mask) {
      // The mask download makes the unused pen white, and TR lets white pixels leave the page
      // untouched, so only the masked shape prints. The early return keeps the general code below
      // from downloading the pattern again without these settings.
      DownloadBrushPattern(pdev, rb, TRUE, TRUE);
      SetFillType(pdev, 22, kUserPatternId, 0);
      SetTransparency(pdev, TRUE);
      out->maskPattern = true;
      return true;
    }
    out->transparent = true;
  } else if (b == 170 && f == 250) {
    SetMergeControl(pdev, 160);
  } else {
    return false;
  }
  if (rb && rb->HasPattern()) {
    // The download comes before SetFillType because it clears the cached fill type; in the other
    // order the cache would no longer describe the printer.
    DownloadBrushPattern(pdev, rb, out->transparent, FALSE);
    SetFillType(pdev, 22, kUserPatternId, 0);
  } else {
    SelectSolidColour(pdev, brush ? brush->iSolidColor : 0);
    SetFillType(pdev, 1, 0, 0);
  }
  return true;
}

// Steps shared by both fills: the PDEV, the printer's clip window on the
// target and the vector palette. NULL when the fill cannot be drawn.
PDEV *StartClipFill(SURFOBJ *target, const RECTL *targetRect, CLIPOBJ *rectClip, RealizedBrush *rb) {
  PDEV *pdev = target ? PdevFrom(target->dhpdev) : nullptr;
  // Complex rectClips and oversized patterns are turned down before anything is sent, so a NULL
  // from here leaves the printer's state as it was.
  if (!pdev || !JobWritesWhole(pdev) || (rectClip && rectClip->iDComplexity == DC_COMPLEX) ||
      IsOversizedPattern(rb))
    return nullptr;
  SetClipWindow(pdev, targetRect);
  const INT mode = pdev->devmode.priv.colourPrintingOn;
  if (mode == 1 || mode == 8) SelectPclPalette(pdev, 5);
  return pdev;
}

bool Inside(const POINTL &p, const RECTL &r) {
  // All four edges count as inside, unlike the usual exclusive right and bottom, so vertices lying
  // on the border are kept.
  return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

// Whether the segment from p to c can matter inside r.
bool Crosses(const POINTL &p, const POINTL &c, const RECTL &r) {
  // Each axis is tested on its own, so a segment can be kept although it misses r. With r from 0
  // to 100 both ways, (-10,-10) to (50,-20) is kept for crossing the left edge's x, while
  // (-10,-10) to (-5,-5) is dropped.
  return (c.x >= r.right && p.x <= r.right) || (c.x >= r.left && p.x < r.left) || (c.x <= r.right && p.x > r.right) ||
         (c.y >= r.bottom && p.y < r.bottom) || (c.y <= r.top && p.y > r.top) || (c.x < r.left && p.x >= r.left);
}

} // namespace

INT PatternRopIndex(BYTE rop3) {
  for (INT i = 0; i < 17; ++i)
    if (PatternRopTable[i] == rop3) return i;
  return 13;
}

// Walks the path and writes line runs as PE and curves as BZ, with pathState telling which is
// open. On success the polygon is left open for the caller to close; on a malformed curve it is
// closed here and FALSE is returned.
BOOL SendClipPolygon(PDEV *pdev, PATHOBJ *clipPath, const RECTL *targetRect) {
  const LONG w = targetRect->right - targetRect->left, h = targetRect->bottom - targetRect->top;
  const RECTL R{targetRect->left, targetRect->top, targetRect->left + (w < 0 ? -w : w),
                targetRect->top + (h < 0 ? -h : h)};
  CommandState &c = pdev->commands;
  DWORD &state = c.pathState;
  bool wrotePm0 = false, figureOpen = false, previousSkipped = false;
  POINTL start{}, previous{}, penDown{};

  auto openRun = [&](bool bezier) {
    // PM0 is sent once per path and after the first PU, since the pen position on entering polygon
    // mode becomes the polygon's first vertex.
    if ((state & kPathPolygon) && !wrotePm0) {
      BeginPolygon(pdev);
      wrotePm0 = true;
    }
    HpglPrintf(pdev, bezier ? "PDBZ" : "PE");
  };
  auto drawLinePoint = [&](const POINTL &p) {
    if (!figureOpen) {
      // With the start inside, the pen goes straight to the second vertex and the start is drawn
      // on closing. A square (0,0), (10,0), (10,10), (0,10) begins at (10,0), runs to (0,10), then
      // closes through (0,0) back to (10,0).
      if (Inside(previous, R)) {
        PenUp(pdev, p.x, p.y);
        penDown = p;
      } else {
        PenUp(pdev, previous.x, previous.y);
        penDown = previous;
      }
      openRun(false);
      state = (state & ~kPathInBz) | kPathInPe;
      figureOpen = true;
      if (!Inside(previous, R)) {
        EncodeRelativePoint(pdev, previous);
        EncodeRelativePoint(pdev, p);
      }
      return;
    }
    if (!(state & kPathInPe)) {
      HpglPrintf(pdev, "PE");
      state = (state & ~kPathInBz) | kPathInPe;
    }
    // Of a run of dropped vertices the last one is restored, so that the line comes back into the
    // rectangle from its true direction.
    if (previousSkipped) EncodeRelativePoint(pdev, previous);
    EncodeRelativePoint(pdev, p);
  };

  PATHDATA pd;
  PATHOBJ_vEnumStart(clipPath);
  BOOL more = TRUE;
  while (more) {
    pd = PATHDATA{};
    more = PATHOBJ_bEnum(clipPath, &pd);
    if (!pd.count || !pd.pptfx) continue;
    const bool bezier = pd.flags & PD_BEZIERS;
    ULONG i = 0;
    if (pd.flags & PD_BEGINSUBPATH) {
      // Path points are 28.4 fixed point; the shift drops the fraction, so 40 (2.5 pixels) becomes
      // 2.
      start = previous = {pd.pptfx[0].x >> 4, pd.pptfx[0].y >> 4};
      previousSkipped = false;
      figureOpen = false;
      // A Bezier subpath opens its figure at its start point below.
      if (!bezier && Inside(start, R)) PenUp(pdev, start.x, start.y);
      i = 1;
    }
    if (bezier) {
      // Every curve needs three points after the current one. Any other count ends the polygon, if
      // one was begun, and clears kPathPolygon.
      if ((pd.count - i) % 3) {
        if (wrotePm0) ClosePolygon(pdev);
        state &= ~kPathPolygon;
        return FALSE;
      }
      if (!figureOpen) {
        PenUp(pdev, previous.x, previous.y);
        penDown = previous;
        openRun(true);
        state = (state & ~kPathInPe) | kPathInBz;
        c.bezierFirstPending = 1;
        figureOpen = true;
      }
      // Curves are sent whole, without the rectangle test used for line vertices.
      for (; i + 2 < pd.count; i += 3) {
        if (state & kPathInPe) {
          // The semicolon ends the PE data before BZ starts, and the pending flag makes the next
          // three points go out without a leading comma.
          HpglPrintf(pdev, ";BZ");
          state = (state & ~kPathInPe) | kPathInBz;
          c.bezierFirstPending = 1;
        }
        const POINTL points[3] = {{pd.pptfx[i].x >> 4, pd.pptfx[i].y >> 4},
                                  {pd.pptfx[i + 1].x >> 4, pd.pptfx[i + 1].y >> 4},
                                  {pd.pptfx[i + 2].x >> 4, pd.pptfx[i + 2].y >> 4}};
        AppendBezierPoints(pdev, points);
        previous = points[2];
        previousSkipped = false;
      }
    } else {
      for (; i < pd.count; ++i) {
        const POINTL p{pd.pptfx[i].x >> 4, pd.pptfx[i].y >> 4};
        if (Inside(p, R) || Crosses(previous, p, R)) {
          drawLinePoint(p);
          previousSkipped = false;
        } else {
          previousSkipped = true;
        }
        previous = p;
      }
    }
    if ((pd.flags & PD_CLOSEFIGURE) && figureOpen) {
      if (!(state & kPathInPe)) {
        HpglPrintf(pdev, "PE");
        state = (state & ~kPathInBz) | kPathInPe;
      }
      // The previous vertex may have been dropped, so it is restated first; if it was sent
      // already, this is a zero move. The figure then runs through its start to where the pen
      // first went down.
      EncodeRelativePoint(pdev, previous);
      EncodeRelativePoint(pdev, start);
      EncodeRelativePoint(pdev, penDown);
    }
    if ((pd.flags & (PD_ENDSUBPATH | PD_CLOSEFIGURE)) && figureOpen) {
      if (state & kPathInPe) HpglPrintf(pdev, ";");
      state &= ~(kPathInPe | kPathInBz);
      figureOpen = false;
      // PM1 closes this subpolygon but stays in polygon mode for the next one, so it is left out
      // after the last piece of the path.
      if (more && (pd.flags & PD_ENDSUBPATH)) HpglPrintf(pdev, "PM1;");
    }
  }
  return TRUE;
}

namespace {

// The fill sequence shared by both clip fills: the clip window and palette,
// the shape (FALSE ends the fill), merge control and fill type, the fill.
template <class Shape, class Fill>
BOOL ClipFillSequence(SURFOBJ *target, const RECTL *targetRect, CLIPOBJ *rectClip, BRUSHOBJ *brush, WORD ropIndexes,
                      Shape shape, Fill fill) {
  RealizedBrush *rb = BrushRealization(brush);
  PDEV *pdev = StartClipFill(target, targetRect, rectClip, rb);
  // The shape is sent before the merge control and fill type, which take effect at the final fill
  // command.
  if (!pdev || !shape(pdev)) return FALSE;
  ClipFill mode;
  if (!SetUpClipFill(pdev, brush, rb, ropIndexes, &mode)) return FALSE;
  fill(pdev);
  if (mode.maskPattern) SetTransparency(pdev, FALSE);
  return TRUE;
}

} // namespace

BOOL FillClipPolygon(SURFOBJ *target, const RECTL *targetRect, PATHOBJ *clipPath, CLIPOBJ *rectClip,
                     BRUSHOBJ *brush, WORD ropIndexes) {
  auto shape = [&](PDEV *pdev) -> bool {
    if (!clipPath) return true;
    DWORD &state = pdev->commands.pathState;
    // The flag must be set before the path is drawn, because SendClipPolygon sends PM0 only when
    // it sees it. It is cleared on success and failure alike, so later path drawing does not enter
    // polygon mode.
    state |= kPathPolygon;
    const bool ellipse = clipPath->fl & PO_ELLIPSE;
    BOOL ok = ellipse ? DrawEllipsePath(pdev, clipPath) : SendClipPolygon(pdev, clipPath, targetRect);
    if (ok) ClosePolygon(pdev);
    state &= ~kPathPolygon;
    if (ok && ellipse) RestoreUserScale(pdev);
    return ok;
  };
  // FALSE selects the even-odd rule, under which a subpolygon inside another one becomes a hole.
  return ClipFillSequence(target, targetRect, rectClip, brush, ropIndexes, shape,
                          [](PDEV *pdev) { FillPolygon(pdev, FALSE); });
}

BOOL FillClipRectangles(SURFOBJ *target, const RECTL *targetRect, CLIPOBJ *clip, CLIPOBJ *rectClip,
                        BRUSHOBJ *brush, WORD ropIndexes) {
  auto rectangles = [&](PDEV *pdev) {
    SetHpglRotation(pdev, pdev->commands.rectRotation);
    ForEachClipRect(clip, [&](const RECTL &r) {
      // The visitor returns true each time, so the walk covers the whole region. The rotation is
      // set once around the walk, not for each rectangle.
      DrawRectangle(pdev, &r);
      return true;
    });
    SetHpglRotation(pdev, pdev->commands.rectRotationRestore);
  };
  return ClipFillSequence(target, targetRect, rectClip, brush, ropIndexes, [](PDEV *) { return true; }, rectangles);
}
