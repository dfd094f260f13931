// Strokes, fills and paints of vector pages.
#include <vector>

#include "brushes.h"
#include "clip_rects.h"
#include "command_layer.h"
#include "entries.h"
#include "palettes.h"
#include "vector_paths.h"
#include "renderer.h"

namespace {

// When set, this bit switches the thin rectangle shortcut off.
constexpr DWORD kDetailThinLines = 0x8;
constexpr ULONG kPatternBrush = 0xFFFFFFFF;

// Line points round up to whole pixels, Bezier points down.
POINTL LinePixel(const POINTFIX &p) { return {(p.x + 15) >> 4, (p.y + 15) >> 4}; }
// Coordinates have four fraction bits: 24 is 1.5 pixels, which becomes 2 as a line point and 1 as
// a Bezier point.
POINTL FloorPixel(const POINTFIX &p) { return {p.x >> 4, p.y >> 4}; }

DWORD &PathState(PDEV *pdev) { return pdev->commands.pathState; }

// Reads the next record; false once the path is exhausted.
struct PathWalk {
  PATHOBJ *path;
  // False once the record just handed out was the last, so callers can tell whether another record
  // follows.
  bool more = true;
  explicit PathWalk(PATHOBJ *p) : path(p) { PATHOBJ_vEnumStart(p); }
  bool Next(PATHDATA &pd) {
    if (!more) return false;
    pd = PATHDATA{};
    more = PATHOBJ_bEnum(path, &pd) != FALSE;
    // Records without points are skipped, so callers may read pptfx[0] without a test.
    return pd.count > 0 && pd.pptfx ? true : more && Next(pd);
  }
};

// A closed four-point record whose sides are axis-parallel, drawn with a
// thin solid cosmetic pen.
bool IsThinRectangle(PDEV *pdev, const PATHDATA &pd) {
  const CommandState &c = pdev->commands;
  if (pdev->devmode.priv.detailFlags & kDetailThinLines) return false;
  if (c.penWidthKind != 2 || c.penWidth > 1) return false;
  if (c.lineType || c.linePatternLength || c.lineTypeMode) return false;
  const FLONG needed = PD_BEGINSUBPATH | PD_CLOSEFIGURE;
  if (pd.count != 4 || (pd.flags & needed) != needed || (pd.flags & PD_BEZIERS)) return false;
  const POINTFIX *p = pd.pptfx;
  // Opposite corners with equal sums make a parallelogram; the next test then needs just one
  // horizontal and one vertical side at p[0]. Its two halves cover outlines that start
  // horizontally and vertically.
  if (p[1].x + p[3].x != p[0].x + p[2].x || p[1].y + p[3].y != p[0].y + p[2].y) return false;
  return (p[3].x == p[0].x && p[1].y == p[0].y) || (p[3].y == p[0].y && p[1].x == p[0].x);
}

void DrawRectangleSides(PDEV *pdev, const POINTFIX *p) {
  CommandState &c = pdev->commands;
  // Copied by value so that the previous fill type can be put back after the sides are drawn.
  const INT type = c.fillType, option1 = c.fillOption1, option2 = c.fillOption2;
  const bool swapFill = type != 0;
  if (swapFill) SetFillType(pdev, 0, 0, 0);
  for (int i = 0; i < 4; ++i) {
    const POINTFIX &a = p[i], &b = p[(i + 1) % 4];
    // Sorting the ends allows either direction, and the added pixel gives each side its thickness:
    // from (0,0) to (160,0) in fixed point it becomes 0,0,11,1.
    RECTL side{(a.x < b.x ? a.x : b.x) >> 4, (a.y < b.y ? a.y : b.y) >> 4, ((a.x > b.x ? a.x : b.x) >> 4) + 1,
               ((a.y > b.y ? a.y : b.y) >> 4) + 1};
    DrawRectangle(pdev, &side);
  }
  if (swapFill) SetFillType(pdev, type, option1, option2);
}

// Foreground and background ROPs of a fill, and what the fill needs.
struct FillRop {
  INT mergeControl;
  bool useMask;
  bool transparent;
};

bool FillRopOf(PDEV *pdev, MIX mix, ULONG colour, FillRop *out) {
  const INT f = ForegroundRop(mix), b = BackgroundRop(mix);
  // Equal ROPs need no transparency. The other cases have background 170, which leaves the
  // destination as it is, and three foregrounds are supported; for others the caller gives the
  // fill up.
  if (f == b) *out = {OverprintRop(pdev, f, colour), false, false};
  else if (b == 170 && f == 160) *out = {250, true, false};
  else if (b == 170 && f == 240) *out = {240, true, true};
  else if (b == 170 && f == 250) *out = {160, false, false};
  else return false;
  return true;
}

void WriteFill(PDEV *pdev, bool transparent, FLONG options) {
  if (transparent) SetTransparency(pdev, TRUE);
  FillPolygon(pdev, options == FP_WINDINGMODE);
  if (transparent) SetTransparency(pdev, FALSE);
}

void SolidPen(PDEV *pdev, ULONG colour) {
  SelectSolidColour(pdev, colour);
  SetScreenedVectors(pdev, 0, 0);
}

// Whether a transform that changes lengths rules the pen out.
bool PenNeedsUnitTransform(const LINEATTRS *line) {
  // A cosmetic line one pixel wide does not grow with the transform. Geometric lines are tested
  // first because their width is a float and must not be read as an integer.
  if (!line) return false;
  return (line->fl & LA_GEOMETRIC) || line->elWidth.l != 1;
}

bool Geometric(const LINEATTRS *line) { return line && (line->fl & LA_GEOMETRIC); }

} // namespace

INT OverprintRop(PDEV *pdev, INT rop3, ULONG colour) {
  // Applies to black only: ROP 240 becomes 168 for colour 0 and stays 240 for other colours.
  if ((pdev->devmode.priv.overprint & 2) && colour == 0 && (rop3 == 184 || rop3 == 252 || rop3 == 240)) return 168;
  return rop3;
}

BOOL EmitPathOutline(PDEV *pdev, PATHOBJ *path, BOOL *out, CLIPOBJ *, BOOL rectangleShortcut) {
  CommandState &c = pdev->commands;
  // At most one of kPathInPe and kPathInBz is set and names the HP-GL command still open. The
  // caller sets kPathPolygon when the outline is to go into the polygon buffer.
  DWORD &state = PathState(pdev);
  bool opened = false;
  POINTL start{};
  PATHDATA pd;
  PathWalk walk(path);
  while (walk.Next(pd)) {
    // Only the last record can take the shortcut. Fills turn it off because they need the outline
    // in the polygon buffer.
    if (rectangleShortcut && !walk.more && IsThinRectangle(pdev, pd)) {
      *out = TRUE;
      DrawRectangleSides(pdev, pd.pptfx);
      return TRUE;
    }
    const bool bezier = pd.flags & PD_BEZIERS;
    ULONG first = 0;
    if (pd.flags & PD_BEGINSUBPATH) {
      start = bezier ? FloorPixel(pd.pptfx[0]) : LinePixel(pd.pptfx[0]);
      PenUp(pdev, start.x, start.y);
      // The polygon is opened after the first pen move, since it starts at the current pen
      // position, and only once; later figures are separated by PM1.
      if ((state & kPathPolygon) && !opened) {
        BeginPolygon(pdev);
        opened = true;
      }
      if (bezier) {
        HpglPrintf(pdev, "PDBZ");
        state = (state & ~kPathInPe) | kPathInBz;
        c.bezierFirstPending = 1;
      } else {
        HpglPrintf(pdev, "PE");
        state = (state & ~kPathInBz) | kPathInPe;
      }
      first = 1;
    }
    // The start point is a move and not part of a curve, and curves take three points each: a
    // starting record of 7 points holds two. Any other remainder leaves polygon mode before
    // failing, so the printer is not left inside it.
    const ULONG remaining = pd.count - first;
    if (bezier && remaining % 3) {
      if (opened) {
        state &= ~kPathPolygon;
        ClosePolygon(pdev);
      }
      return FALSE;
    }
    if (remaining) *out = TRUE;
    for (ULONG i = first; i < pd.count; i += bezier ? 3 : 1) {
      if (bezier) {
        if (state & kPathInPe) {
          // PE has to be ended by a semicolon before another command starts. The opposite change
          // needs none, because the next mnemonic ends BZ.
          HpglPrintf(pdev, ";BZ");
          state = (state & ~kPathInPe) | kPathInBz;
          c.bezierFirstPending = 1;
        }
        const POINTL points[3] = {FloorPixel(pd.pptfx[i]), FloorPixel(pd.pptfx[i + 1]), FloorPixel(pd.pptfx[i + 2])};
        AppendBezierPoints(pdev, points);
      } else {
        if (state & kPathInBz) {
          HpglPrintf(pdev, "PE");
          state = (state & ~kPathInBz) | kPathInPe;
        }
        EncodeRelativePoint(pdev, LinePixel(pd.pptfx[i]));
      }
    }
    if (pd.flags & PD_CLOSEFIGURE) {
      if (state & kPathInBz) {
        HpglPrintf(pdev, "PE");
        state = (state & ~kPathInBz) | kPathInPe;
      }
      // The closing side is drawn explicitly back to the start point, in PE form even when the
      // figure ended with a curve.
      EncodeRelativePoint(pdev, start);
    }
    if (pd.flags & (PD_CLOSEFIGURE | PD_ENDSUBPATH)) {
      if (state & kPathInPe) HpglPrintf(pdev, ";");
      state &= ~(kPathInPe | kPathInBz);
      if (walk.more && (pd.flags & PD_ENDSUBPATH) && (state & kPathPolygon)) HpglPrintf(pdev, "PM1;");
    }
  }
  return TRUE;
}

BOOL BuildPolygonFromPath(PDEV *pdev, PATHOBJ *path, BOOL *out) {
  std::vector<POINTL> points;
  points.reserve(path->cCurves + 1);
  bool opened = false;
  PATHDATA pd;
  PathWalk walk(path);
  while (walk.Next(pd)) {
    // The points are retraced below, which works for straight lines only, so curves are refused.
    if (pd.flags & PD_BEZIERS) return FALSE;
    ULONG i = 0;
    if (pd.flags & PD_BEGINSUBPATH) {
      points.clear();
      POINTL p = FloorPixel(pd.pptfx[0]);
      PenUp(pdev, p.x, p.y);
      points.push_back(p);
      if ((PathState(pdev) & kPathPolygon) && !opened) {
        BeginPolygon(pdev);
        opened = true;
      }
      HpglPrintf(pdev, "PE");
      i = 1;
    }
    for (; i < pd.count; ++i) {
      *out = TRUE;
      POINTL p = FloorPixel(pd.pptfx[i]);
      EncodeRelativePoint(pdev, p);
      points.push_back(p);
    }
    if (pd.flags & (PD_ENDSUBPATH | PD_CLOSEFIGURE)) {
      // The figure is retraced to its start: after points 0 to 3 come 2, 1 and 0. The outline then
      // ends where it began, and the automatic closing of the polygon adds no line across it. A
      // single point adds nothing.
      for (size_t j = points.size() >= 2 ? points.size() - 1 : 0; j-- > 0;) EncodeRelativePoint(pdev, points[j]);
      HpglPrintf(pdev, ";");
      if (walk.more && (pd.flags & PD_ENDSUBPATH)) HpglPrintf(pdev, "PM1;");
    }
  }
  return TRUE;
}

BOOL DrawEllipsePath(PDEV *pdev, PATHOBJ *path) {
  LONG minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool any = false;
  PATHDATA pd;
  PathWalk walk(path);
  while (walk.Next(pd))
    for (ULONG i = 0; i < pd.count; ++i) {
      // Control points count as well as curve points, so the box encloses the whole ellipse.
      POINTL p = FloorPixel(pd.pptfx[i]);
      if (!any || p.x < minX) minX = p.x;
      if (!any || p.y < minY) minY = p.y;
      if (!any || p.x > maxX) maxX = p.x;
      if (!any || p.y > maxY) maxY = p.y;
      any = true;
    }
  const LONGLONG r = pdev->resolution > 0 ? pdev->resolution : 1;
  // HP-GL expects the lower left corner first, hence the largest y together with the smallest x.
  POINTL a = UserPoint(pdev, minX, maxY), b = UserPoint(pdev, maxX, minY);
  // HP-GL has 1016 plotter units per inch, so 600 dots at 600 dpi become 1016.
  SetScalingPoints(pdev, INT(a.x * 1016LL / r), INT(a.y * 1016LL / r), INT(b.x * 1016LL / r), INT(b.y * 1016LL / r));
  // The box is made 2 by 2 user units, which puts its centre at (1,1) and makes a circle of radius
  // 1 touch all four sides. The unequal scale turns that circle into the ellipse, so the user
  // scale has to be restored after the polygon is closed.
  SetHpglScale(pdev, 2, 2);
  // The PU below is written directly, so the remembered pen position is updated by hand.
  pdev->commands.penPosition = {1, 1};
  HpglPrintf(pdev, "PU%d,%d", 1, 1);
  if (PathState(pdev) & kPathPolygon) BeginPolygon(pdev);
  return HpglPrintf(pdev, "CI%d", 1);
}

void RestoreUserScale(PDEV *pdev) {
  // One inch, 1016 plotter units, is mapped to resolution user units, which makes a user unit one
  // dot again.
  SetScalingPoints(pdev, 0, 0, 1016, 1016);
  SetHpglScale(pdev, pdev->resolution, pdev->resolution);
}

BOOL IsUnitTransform(PDEV *, XFORMOBJ *xform) {
  XFORML m{};
  ULONG kind = XFORMOBJ_iGetXform(xform, &m);
  if (kind == GX_IDENTITY) return TRUE;
  if (m.eM11 != 1.0f || m.eM22 != 1.0f) return FALSE;
  // Translation does not matter. A quarter turn has already failed above because its eM11 is 0.
  return kind == GX_SCALE || (m.eM12 == 0.0f && m.eM21 == 0.0f);
}

BOOL VectorStrokePath(PDEV *pdev, SURFOBJ *, PATHOBJ *path, CLIPOBJ *clip, XFORMOBJ *xform, BRUSHOBJ *brush,
                      POINTL *, LINEATTRS *line, MIX mix) {
  if (!IsValidPdev(pdev) || !JobWritesWhole(pdev) || !path) return FALSE;
  const ULONG colour = brush ? brush->iSolidColor : 0;
  // These checks come before the first command is written, so a refused stroke leaves no output
  // behind.
  if (colour == kPatternBrush) return FALSE;
  enum { Outline, ClipRectangles, Ellipse } mode = Outline;
  if (clip && clip->iDComplexity == DC_COMPLEX) {
    if (Geometric(line)) return FALSE;
    mode = ClipRectangles;
  }
  if (Geometric(line) && line->cstyle) return FALSE;
  if (path->fl & PO_ELLIPSE) mode = Ellipse;
  if (xform && !IsUnitTransform(pdev, xform) && PenNeedsUnitTransform(line)) return FALSE;

  SetMergeControl(pdev, OverprintRop(pdev, ForegroundRop(mix), colour));
  SetSoftClipWindow(pdev, clip);
  SelectPclPalette(pdev, 5);
  if (!SetLineAttributes(pdev, line)) return FALSE;
  SolidPen(pdev, colour);

  DWORD &state = PathState(pdev);
  BOOL out = FALSE;
  if (mode == Ellipse) {
    state |= kPathPolygon;
    DrawEllipsePath(pdev, path);
    ClosePolygon(pdev);
    state &= ~kPathPolygon;
    RestoreUserScale(pdev);
    // The edge is drawn only after the user scale is back, so the pen is not used under the scale
    // of the ellipse.
    return HpglPrintf(pdev, "EP");
  }
  if (mode == ClipRectangles) {
    state |= kPathPolygon;
    BOOL built = BuildPolygonFromPath(pdev, path, &out);
    if (built) ClosePolygon(pdev);
    // The bit is cleared whether or not building succeeded; left set, it would make the next
    // outline open a polygon.
    state &= ~kPathPolygon;
    if (!built) return FALSE;
    // The polygon stays in the buffer, so the path is sent once and its edge drawn again for each
    // clip rectangle.
    ForEachClipRect(clip, [&](const RECTL &r) {
      SetClipWindow(pdev, &r);
      HpglPrintf(pdev, "EP");
      return true;
    });
    return TRUE;
  }
  return EmitPathOutline(pdev, path, &out, clip, TRUE);
}

BOOL VectorFillPath(PDEV *pdev, SURFOBJ *, PATHOBJ *path, CLIPOBJ *clip, BRUSHOBJ *brush, POINTL *, MIX mix,
                    FLONG options) {
  if (!IsValidPdev(pdev) || !JobWritesWhole(pdev)) return FALSE;
  RealizedBrush *rb = BrushRealization(brush);
  if (IsOversizedPattern(rb)) return FALSE;
  const bool complexClip = clip && clip->iDComplexity == DC_COMPLEX;
  if (!complexClip) SetSoftClipWindow(pdev, clip);
  SelectPclPalette(pdev, 5);

  DWORD &state = PathState(pdev);
  // Without a path nothing is built, and the fill applies to the polygon the buffer already holds.
  if (path) {
    state |= kPathPolygon;
    const bool ellipse = path->fl & PO_ELLIPSE;
    BOOL out = FALSE;
    BOOL ok = ellipse ? DrawEllipsePath(pdev, path) : EmitPathOutline(pdev, path, &out, clip, FALSE);
    if (!ok) {
      state &= ~kPathPolygon;
      return FALSE;
    }
    ClosePolygon(pdev);
    state &= ~kPathPolygon;
    if (ellipse) RestoreUserScale(pdev);
  }

  const ULONG colour = brush ? brush->iSolidColor : 0;
  FillRop rop;
  if (!FillRopOf(pdev, mix, colour, &rop)) return FALSE;
  SetMergeControl(pdev, rop.mergeControl);
  if (rb && rb->HasPattern()) {
    if (!DownloadBrushPattern(pdev, rb, rop.useMask, rop.transparent)) return FALSE;
    SetFillType(pdev, 22, kUserPatternId, 0);
  } else {
    SelectSolidColour(pdev, colour);
    SetFillType(pdev, 1, 0, 0);
  }
  if (!complexClip) {
    WriteFill(pdev, rop.transparent, options);
    return TRUE;
  }
  ForEachClipRect(clip, [&](const RECTL &r) {
    // Fill windows reach one unit further right and down than the clip rectangle: 0,0,10,10
    // becomes 0,0,11,11. Strokes pass the rectangle unchanged.
    RECTL window{r.left, r.top, r.right + 1, r.bottom + 1};
    SetClipWindow(pdev, &window);
    WriteFill(pdev, rop.transparent, options);
    return true;
  });
  return TRUE;
}

BOOL VectorStrokeAndFillPath(PDEV *pdev, SURFOBJ *so, PATHOBJ *path, CLIPOBJ *clip, XFORMOBJ *xform,
                             BRUSHOBJ *stroke, LINEATTRS *line, BRUSHOBJ *fill, POINTL *brushOrigin, MIX mix,
                             FLONG options) {
  const ULONG colour = stroke ? stroke->iSolidColor : 0;
  // Whatever rules out the stroke is checked before the fill, because a fill already sent could
  // not be taken back.
  if (colour == kPatternBrush || (clip && clip->iDComplexity == DC_COMPLEX)) return FALSE;
  if (Geometric(line) && line->cstyle) return FALSE;
  if (xform && !IsUnitTransform(pdev, xform) && PenNeedsUnitTransform(line)) return FALSE;
  if (!VectorFillPath(pdev, so, path, clip, fill, brushOrigin, mix, options)) return FALSE;
  // The fill has set its own ROP and colour, so both are set again for the pen. EP then edges the
  // polygon left by VectorFillPath, which saves sending the path twice.
  SetMergeControl(pdev, OverprintRop(pdev, ForegroundRop(mix), colour));
  if (!SetLineAttributes(pdev, line)) return FALSE;
  SolidPen(pdev, colour);
  return HpglPrintf(pdev, "EP");
}

BOOL VectorPaint(PDEV *, SURFOBJ *so, CLIPOBJ *clip, BRUSHOBJ *brush, POINTL *brushOrigin, MIX mix) {
  RECTL rect{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy};
  // Empty clip bounds are ignored and the whole surface is painted.
  if (clip && clip->rclBounds.left < clip->rclBounds.right && clip->rclBounds.top < clip->rclBounds.bottom)
    rect = clip->rclBounds;
  // The background ROP goes into the high byte: 170 with foreground 240 gives 0xAAF0, which the
  // blit code draws as a transparent pattern.
  const ROP4 rop = ROP4(BackgroundRop(mix)) << 8 | ForegroundRop(mix);
  return DoBitBlt(so, nullptr, nullptr, clip, nullptr, &rect, nullptr, nullptr, brush, brushOrigin, rop);
}
