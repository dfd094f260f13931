// Graphics engine objects handed to drivers: clip objects with their
// rectangle enumeration, paths with their record enumeration, brushes and
// their realization by the driver, colour translation and transforms.
#include "eng_internal.h"
#include <algorithm>
#include <cmath>

namespace plat::eng {

namespace {
// Gives a driver its view of the engine's clips, paths, brushes, colour translations and
// transforms. Constructors register an object's address with its kind and destructors remove it.
// The C callbacks look a pointer up there before casting the public record to the engine object
// around it, which works because the record is the first member. The Make functions fill the
// fields a driver reads directly, while enumeration keeps a cursor inside the object. Clip
// rectangles are listed by the start call, so it must precede CLIPOBJ_bEnum. A path needs Finish
// after its figures change, and a brush is realized on first request.
std::atomic<ULONG> g_clipUniq{1};
RECTL ToRectl(const RECT &r) { return RECTL{r.left, r.top, r.right, r.bottom}; }
} // namespace

// ---- clip objects ---------------------------------------------------------------
Clip::Clip() { Track(this, kClip); }
// The registry knows objects by address alone, so a stale entry would let a later allocation at
// the same address pass for a clip.
Clip::~Clip() { Untrack(this); }

std::unique_ptr<Clip> MakeClip(const Rgn *rgn, SIZEL surface) {
  auto c = std::make_unique<Clip>();
  c->co.iUniq = g_clipUniq++;
  c->co.iMode = TC_RECTANGLES;
  c->co.iFComplexity = FC_RECT;
  if (!rgn) {
    c->co.iDComplexity = DC_TRIVIAL;
    c->co.rclBounds = RECTL{0, 0, surface.cx, surface.cy};
    c->rgn = Rgn::FromRect(0, 0, surface.cx, surface.cy);
    return c;
  }
  // The clip keeps its own copy of the region, so the caller's may change or go away.
  c->rgn = *rgn;
  auto rects = rgn->Rects();
  c->co.rclBounds = rects.empty() ? RECTL{0, 0, 0, 0} : ToRectl(rgn->Box());
  // An empty region also counts as a rectangle, with zero bounds, so nothing is drawn. Two to four
  // rectangles give FC_RECT4 and five or more give FC_COMPLEX.
  if (rects.size() <= 1) {
    c->co.iDComplexity = DC_RECT;
  } else {
    c->co.iDComplexity = DC_COMPLEX;
    c->co.iFComplexity = rects.size() <= 4 ? FC_RECT4 : FC_COMPLEX;
  }
  return c;
}

// Narrows the full surface by the record's bounds first, then by the region when the record
// belongs to the engine. A driver's own complex record has no region behind it, so its bounds
// alone decide.
Rgn ClipArea(const CLIPOBJ *pco, SIZEL surface) {
  Rgn full = Rgn::FromRect(0, 0, surface.cx, surface.cy);
  if (!pco || pco->iDComplexity == DC_TRIVIAL) return full;
  const RECTL &b = pco->rclBounds;
  Rgn area = Rgn::Combine(full, Rgn::FromRect(b.left, b.top, b.right, b.bottom), RGN_AND);
  // Empty or inverted bounds mean that nothing may be drawn, whatever the combination above gave.
  if (b.left >= b.right || b.top >= b.bottom) return Rgn{};
  if (pco->iDComplexity == DC_COMPLEX && Tracked(pco, kClip))
    area = Rgn::Combine(area, reinterpret_cast<const Clip *>(pco)->rgn, RGN_AND);
  return area;
}

// ---- paths --------------------------------------------------------------------------
Path::Path() { Track(this, kPath); }
Path::~Path() { Untrack(this); }
Path *PathOf(PATHOBJ *ppo) { return Tracked(ppo, kPath) ? reinterpret_cast<Path *>(ppo) : nullptr; }

// Turns each figure into records, one per run of equal segment types. A figure with two lines and
// then one Bezier gives a record of three points (the start and both line ends) and a record of
// three Bezier points, with cCurves 3. Call it again after changing figs or ellipse, because
// enumeration and po.fl use what it built.
void Path::Finish() {
  recs.clear();
  pos = 0;
  bool bez = false, ints = true;
  ULONG curves = 0;
  // A 28.4 coordinate is a whole pixel when its low four bits are clear: 48 is 3, but 40 is 2.5.
  // Bezier control points count as well.
  auto note = [&](const POINTFIX &p) { ints = ints && (p.x & 15) == 0 && (p.y & 15) == 0; };
  for (auto &f : figs) {
    size_t first = recs.size();
    note(f.start);
    recs.push_back(Rec{PD_BEGINSUBPATH | PD_RESETSTYLE, {f.start}});
    for (size_t i = 0; i < f.segs.size(); ++i) {
      const auto &s = f.segs[i];
      bool sameRun = i > 0 && f.segs[i - 1].bezier == s.bezier;
      // A continued record starts without a point of its own; its first segment goes on from the
      // last point of the record before.
      if (i > 0 && !sameRun) recs.push_back(Rec{0, {}});
      Rec &r = recs.back();
      if (s.bezier) {
        r.flags |= PD_BEZIERS;
        bez = true;
        for (auto &p : s.p) { r.pts.push_back(p); note(p); }
      } else {
        r.pts.push_back(s.p[0]);
        note(s.p[0]);
      }
      ++curves;
    }
    // The closing flags belong on the figure's last record, which is also its first when the
    // figure has a single run or no segments.
    recs.back().flags |= PD_ENDSUBPATH | (f.closed ? PD_CLOSEFIGURE : 0);
    (void)first;
  }
  po.fl = (bez ? PO_BEZIERS : 0) | (ellipse ? PO_ELLIPSE : 0) | (ints ? PO_ALL_INTEGERS : 0);
  po.cCurves = curves;
}

namespace {
PointF F(const POINTFIX &p) { return PointF{p.x / 16.0, p.y / 16.0}; }
} // namespace

std::vector<std::vector<PointF>> Flatten(const Path &p, std::vector<bool> *closed) {
  std::vector<std::vector<PointF>> out;
  if (closed) closed->clear();
  for (auto &f : p.figs) {
    std::vector<PointF> line{F(f.start)};
    for (auto &s : f.segs) {
      // A curve begins at the last point already in the line, so the segments have to be walked in
      // order.
      if (s.bezier) gdi::AppendBezier(line, line.back(), F(s.p[0]), F(s.p[1]), F(s.p[2]));
      else line.push_back(F(s.p[0]));
    }
    out.push_back(std::move(line));
    if (closed) closed->push_back(f.closed);
  }
  return out;
}

std::vector<std::vector<PointF>> FlattenAny(PATHOBJ *ppo, std::vector<bool> *closed) {
  // A record that is not one of the engine's paths yields no polylines and an empty closed list.
  if (Path *p = PathOf(ppo)) return Flatten(*p, closed);
  if (closed) closed->clear();
  return {};
}

void OffsetPath(Path &p, LONG dx, LONG dy) {
  // Whole pixels become sixteenths, so a shift of 3 adds 48 and leaves the fraction of each
  // coordinate as it was.
  auto mv = [&](POINTFIX &q) { q.x += dx * 16; q.y += dy * 16; };
  for (auto &f : p.figs) {
    mv(f.start);
    // Line segments use just p[0]; moving their other two points does not show in the records.
    for (auto &s : f.segs)
      for (auto &q : s.p) mv(q);
  }
  // The records hold copies of the points and must be rebuilt. This also puts the enumeration back
  // at the first record.
  p.Finish();
}

// ---- brushes ---------------------------------------------------------------------
Brush::Brush() { Track(this, kBrush); }
Brush::~Brush() { Untrack(this); }

// Gives the brush's pixel at a device position in the target's format, with the pattern tiled from
// org. Returns false when the brush is neither solid nor has a pattern.
bool Brush::Value(int x, int y, POINTL org, uint32_t &v, bool &background) const {
  background = false;
  if (bo.iSolidColor != 0xFFFFFFFF) {
    v = bo.iSolidColor;
    return true;
  }
  // Leaving here also keeps the remainders below from dividing by a zero pattern size.
  if (pat.empty()) return false;
  // The remainder of a negative number is negative in C++, hence the second step: with width 8 and
  // x one left of the origin, -1 % 8 is -1, plus 8 is 7, the last column.
  int px = ((x - org.x) % pw + pw) % pw, py = ((y - org.y) % ph + ph) % ph;
  size_t i = size_t(py) * size_t(pw) + size_t(px);
  v = pat[i];
  background = back[i] != 0;
  return true;
}

std::unique_ptr<Brush> MakeSolidBrush(COLORREF rgb, const Palette &pal) {
  auto b = std::make_unique<Brush>();
  b->rgb = rgb & 0xFFFFFF;
  b->bo.iSolidColor = pal.Index(b->rgb);
  return b;
}

namespace {
ULONG FormatOfBpp(int bpp) {
  switch (bpp) {
  case 1: return BMF_1BPP;
  case 4: return BMF_4BPP;
  case 8: return BMF_8BPP;
  case 16: return BMF_16BPP;
  case 24: return BMF_24BPP;
  default: return BMF_32BPP;
  }
}

// Builds the pattern twice from the same source. The bitmap surface keeps the pattern's own
// indices for the driver to realize, while pat holds pixels already converted to pal for the
// engine's drawing. Returns null when the size is one MakeBitmapSurface refuses.
std::unique_ptr<Brush> PatternFrom(int w, int h, ULONG format, const Palette &patPal,
                                   const std::function<uint32_t(int, int)> &at, const Palette &pal, bool mono) {
  auto b = std::make_unique<Brush>();
  // This value marks the brush as not solid; Value and the brush callbacks test for it.
  b->bo.iSolidColor = 0xFFFFFFFF;
  b->rgb = 0xFFFFFFFF;
  b->pattern = MakeBitmapSurface(w, h, format, &patPal);
  if (!b->pattern) return nullptr;
  Pixels px;
  px.Init(&b->pattern->so);
  b->pw = w;
  b->ph = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t v = at(x, y);
      px.Set(x, y, v);
      b->pat.push_back(pal.Index(patPal.Color(v)));
      // Only index 1 of a mono pattern is background; colour patterns have none.
      b->back.push_back(mono && v == 1);
    }
  // The driver receives unconverted pattern indices, so it needs this translation to reach target
  // pixels.
  b->patXlate = MakeXlate(patPal, pal);
  return b;
}
} // namespace

std::unique_ptr<Brush> MakePatternBrush(const gdi::Bitmap &bm, COLORREF fg, COLORREF bg, const Palette &pal) {
  Palette pp;
  bool mono = bm.Mono();
  if (mono) {
    pp.mode = PAL_INDEXED;
    pp.entries = {fg & 0xFFFFFF, bg & 0xFFFFFF};
  } else if (bm.bpp <= 8) {
    pp.mode = PAL_INDEXED;
    for (auto &q : bm.colors) pp.entries.push_back(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
  } else {
    // Above 8 bits the pixels carry colour themselves, so the format's default palette tells how
    // to read them.
    pp = DefaultPaletteFor(FormatOfBpp(bm.bpp));
  }
  auto b = PatternFrom(bm.width, bm.height, FormatOfBpp(bm.bpp), pp, [&](int x, int y) { return bm.Get(x, y); }, pal,
                       mono);
  if (b) b->hatch = HS_DDI_MAX;
  return b;
}

// Draws the hatch as an 8 by 8 mono pattern. Bit 7 of a row is its leftmost pixel: x = 0 shifts by
// 7 and x = 7 by 0. The remainder by 6 keeps the hatch number inside the table of rows.
std::unique_ptr<Brush> MakeHatchBrush(ULONG hatch, COLORREF fg, COLORREF bg, const Palette &pal) {
  Palette pp;
  pp.mode = PAL_INDEXED;
  pp.entries = {fg & 0xFFFFFF, bg & 0xFFFFFF};
  // Index 0 (foreground) on the hatch lines, 1 (background) between them.
  auto b = PatternFrom(8, 8, BMF_1BPP, pp,
                       [&](int x, int y) { return ((gdi::kHatch[hatch % 6][y] >> (7 - x)) & 1) ? 0u : 1u; }, pal, true);
  if (b) {
    b->hatch = hatch % 6;
    b->rgb = fg & 0xFFFFFF;
  }
  return b;
}

// ---- colour translation -----------------------------------------------------------
Xlate::Xlate() { Track(this, kXlate); }
Xlate::~Xlate() { Untrack(this); }

// Equal formats pass through, indexed sources use the table, and the rest go through RGB. An index
// past the table gives 0.
ULONG Xlate::Map(ULONG v) const {
  if (xo.flXlate & XO_TRIVIAL) return v;
  if (xo.flXlate & XO_TABLE) return v < table.size() ? table[v] : 0;
  return dst.Index(src.Color(v));
}

std::unique_ptr<Xlate> MakeXlate(const Palette &src, const Palette &dst) {
  auto x = std::make_unique<Xlate>();
  x->src = src;
  x->dst = dst;
  x->xo.iSrcType = USHORT(src.mode);
  x->xo.iDstType = USHORT(dst.mode);
  if (dst.mode == PAL_INDEXED && dst.entries.size() == 2) x->xo.flXlate |= XO_TO_MONO;
  if (src.SameFormat(dst)) {
    x->xo.flXlate |= XO_TRIVIAL;
  } else if (src.mode == PAL_INDEXED) {
    // One entry per source index, so a pixel needs a lookup instead of a colour search each time.
    for (ULONG i = 0; i < src.entries.size(); ++i) x->table.push_back(dst.Index(src.Color(i)));
    x->xo.flXlate |= XO_TABLE;
    x->xo.cEntries = ULONG(x->table.size());
    // Taken after the last push_back, because a growing vector moves its storage.
    x->xo.pulXlate = x->table.data();
  }
  return x;
}

// ---- transforms ---------------------------------------------------------------------
Xform::Xform() { Track(this, kXform); }
Xform::~Xform() { Untrack(this); }

std::unique_ptr<Xform> MakeXform(double m11, double m12, double m21, double m22, double dx, double dy) {
  auto x = std::make_unique<Xform>();
  x->m11 = m11;
  x->m12 = m12;
  x->m21 = m21;
  x->m22 = m22;
  x->dx = dx;
  x->dy = dy;
  return x;
}

} // namespace plat::eng

using namespace plat::eng;

extern "C" {

// Lists and sorts the rectangles and puts the cursor at the start; CLIPOBJ_bEnum then hands them
// out in portions. Calling it again starts over with a new list.
ULONG APIENTRY CLIPOBJ_cEnumStart(CLIPOBJ *pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit) {
  (void)bAll;
  if (!Tracked(pco, kClip) || iType != CT_RECTANGLES) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0xFFFFFFFF;
  }
  Clip *c = reinterpret_cast<Clip *>(pco);
  c->list.clear();
  c->pos = 0;
  const RECTL &b = pco->rclBounds;
  if (pco->iDComplexity != DC_COMPLEX) {
    if (b.left < b.right && b.top < b.bottom) c->list.push_back(b);
  } else {
    // Intersecting with the record's present bounds makes a narrowed rclBounds narrow the list
    // too.
    Rgn area = Rgn::Combine(c->rgn, Rgn::FromRect(b.left, b.top, b.right, b.bottom), RGN_AND);
    for (auto &r : area.Rects()) c->list.push_back(ToRectl(r));
  }
  bool left = iDirection != CD_ANY && (iDirection & CD_LEFTWARDS);
  bool up = iDirection != CD_ANY && (iDirection & CD_UPWARDS);
  // Rows come first and columns second. Of rectangles with tops 0 and 10, an upward direction
  // gives 10 first; equal tops are then ordered by their left edges.
  std::stable_sort(c->list.begin(), c->list.end(), [&](const RECTL &p, const RECTL &q) {
    if (p.top != q.top) return up ? p.top > q.top : p.top < q.top;
    return left ? p.left > q.left : p.left < q.left;
  });
  ULONG n = ULONG(c->list.size());
  // A count above the limit is reported as 0xFFFFFFFF, but the list stays ready and can still be
  // enumerated.
  return n <= cLimit ? n : 0xFFFFFFFF;
}

BOOL APIENTRY CLIPOBJ_bEnum(CLIPOBJ *pco, ULONG cj, ULONG *pul) {
  if (!Tracked(pco, kClip) || !pul || cj < sizeof(ULONG)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Clip *c = reinterpret_cast<Clip *>(pco);
  auto *e = reinterpret_cast<ENUMRECTS *>(pul);
  // The buffer holds a count followed by rectangles: 68 bytes leave (68 - 4) / 16 = 4 of them.
  size_t room = (cj - sizeof(ULONG)) / sizeof(RECTL);
  size_t n = std::min(room, c->list.size() - c->pos);
  for (size_t i = 0; i < n; ++i) e->arcl[i] = c->list[c->pos + i];
  e->c = ULONG(n);
  c->pos += n;
  // TRUE means more rectangles remain. A buffer without room for one returns FALSE, so a driver
  // looping on the result ends. FALSE can still come with rectangles in the buffer.
  return c->pos < c->list.size() && n > 0 ? TRUE : FALSE;
}

// Makes a new path with one closed figure per clip rectangle. The caller owns it and frees it with
// EngDeletePath. An empty clip gives a path without figures.
PATHOBJ *APIENTRY CLIPOBJ_ppoGetPath(CLIPOBJ *pco) {
  if (!pco) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<RECTL> rects;
  const RECTL &b = pco->rclBounds;
  if (pco->iDComplexity == DC_COMPLEX && Tracked(pco, kClip)) {
    Rgn area = Rgn::Combine(reinterpret_cast<Clip *>(pco)->rgn, Rgn::FromRect(b.left, b.top, b.right, b.bottom),
                            RGN_AND);
    for (auto &r : area.Rects()) rects.push_back(ToRectl(r));
  } else if (b.left < b.right && b.top < b.bottom) {
    rects.push_back(b);
  }
  auto *p = new Path;
  for (auto &r : rects) {
    Figure f;
    f.start = POINTFIX{r.left * 16, r.top * 16};
    f.segs.push_back(Figure::Seg{false, {POINTFIX{r.right * 16, r.top * 16}}});
    f.segs.push_back(Figure::Seg{false, {POINTFIX{r.right * 16, r.bottom * 16}}});
    f.segs.push_back(Figure::Seg{false, {POINTFIX{r.left * 16, r.bottom * 16}}});
    // Closing the figure supplies the left side, so three segments are enough.
    f.closed = true;
    p->figs.push_back(f);
  }
  p->Finish();
  return &p->po;
}

// A pointer that is not a tracked path becomes null here, and deleting null does nothing.
void APIENTRY EngDeletePath(PATHOBJ *ppo) { delete PathOf(ppo); }

void APIENTRY PATHOBJ_vEnumStart(PATHOBJ *ppo) {
  if (Path *p = PathOf(ppo)) p->pos = 0;
}

BOOL APIENTRY PATHOBJ_bEnum(PATHOBJ *ppo, PATHDATA *ppd) {
  Path *p = PathOf(ppo);
  if (!p || !ppd) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (p->pos >= p->recs.size()) {
    *ppd = PATHDATA{0, 0, nullptr};
    return FALSE;
  }
  auto &r = p->recs[p->pos++];
  ppd->flags = r.flags;
  ppd->count = ULONG(r.pts.size());
  // Points into the path's own record, so it is valid until Finish runs again or the path is
  // deleted.
  ppd->pptfx = r.pts.data();
  // FALSE comes together with the last record, so the caller must use the data before it tests the
  // result.
  return p->pos < p->recs.size() ? TRUE : FALSE;
}

// Returns the driver's realization, asking for it on the first call. The driver's realize function
// is expected to call BRUSHOBJ_pvAllocRbrush on the same brush, which sets pvRbrush; that pointer
// is returned afterwards.
PVOID APIENTRY BRUSHOBJ_pvGetRbrush(BRUSHOBJ *pbo) {
  if (!Tracked(pbo, kBrush)) return pbo ? pbo->pvRbrush : nullptr;
  Brush *b = reinterpret_cast<Brush *>(pbo);
  if (b->bo.pvRbrush || b->realizeTried) return b->bo.pvRbrush;
  // Set before the call, so a request from within the realize function does not recurse and a
  // failed realization is not repeated.
  b->realizeTried = true;
  if (b->test.realize) {
    if (!b->test.realize(pbo, b->target, b->test.pattern, b->test.mask, b->test.xlate, b->hatch)) {
      b->rbrush.clear();
      b->bo.pvRbrush = nullptr;
    }
    return b->bo.pvRbrush;
  }
  auto fn = b->dev ? b->dev->Fn<PFN_DrvRealizeBrush>(INDEX_DrvRealizeBrush) : nullptr;
  if (!fn) return nullptr;
  const ULONG kDitherColor = 0x80000000;
  BOOL ok;
  // A brush without a pattern passes its RGB colour in the hatch argument, marked by the top bit,
  // in place of the surfaces.
  if (b->pattern)
    ok = fn(pbo, b->target, &b->pattern->so, b->mask ? &b->mask->so : nullptr, b->patXlate ? &b->patXlate->xo : nullptr,
            b->hatch);
  else
    ok = fn(pbo, b->target, nullptr, nullptr, nullptr, kDitherColor | b->rgb);
  if (!ok) {
    // Drops whatever the driver allocated before it failed, so that no half-filled realization is
    // used.
    b->rbrush.clear();
    b->bo.pvRbrush = nullptr;
  }
  return b->bo.pvRbrush;
}

PVOID APIENTRY BRUSHOBJ_pvAllocRbrush(BRUSHOBJ *pbo, ULONG cj) {
  if (!Tracked(pbo, kBrush) || cj == 0 || cj > (1u << 28)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Brush *b = reinterpret_cast<Brush *>(pbo);
  // A second allocation replaces the first, and pointers to the earlier memory become invalid. The
  // new memory is zeroed.
  b->rbrush.assign(cj, 0);
  b->bo.pvRbrush = b->rbrush.data();
  return b->bo.pvRbrush;
}

ULONG APIENTRY BRUSHOBJ_ulGetBrushColor(BRUSHOBJ *pbo) {
  if (!pbo || pbo->iSolidColor == 0xFFFFFFFF) return 0xFFFFFFFF;
  // Gives the RGB colour, not the target's pixel value that iSolidColor holds.
  if (Tracked(pbo, kBrush)) return reinterpret_cast<Brush *>(pbo)->rgb;
  return 0xFFFFFFFF;
}

ULONG APIENTRY XLATEOBJ_iXlate(XLATEOBJ *pxlo, ULONG iColor) {
  if (!pxlo) return iColor;
  if (Tracked(pxlo, kXlate)) return reinterpret_cast<Xlate *>(pxlo)->Map(iColor);
  // A translation record that is not the engine's can only be read through its public table.
  if ((pxlo->flXlate & XO_TABLE) && pxlo->pulXlate) return iColor < pxlo->cEntries ? pxlo->pulXlate[iColor] : 0;
  return iColor;
}

// Copies a palette or three colour masks. With a null pPal it returns just the count, so a driver
// can size its buffer first.
ULONG APIENTRY XLATEOBJ_cGetPalette(XLATEOBJ *pxlo, ULONG iPal, ULONG cPal, ULONG *pPal) {
  if (!Tracked(pxlo, kXlate)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Xlate *x = reinterpret_cast<Xlate *>(pxlo);
  const Palette *p = nullptr;
  bool fields = false;
  switch (iPal) {
  case XO_SRCPALETTE: p = &x->src; break;
  case XO_DESTPALETTE:
  case XO_DESTDCPALETTE: p = &x->dst; break;
  case XO_SRCBITFIELDS: p = &x->src; fields = true; break;
  case XO_DESTBITFIELDS: p = &x->dst; fields = true; break;
  default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
  if (fields) {
    ULONG m[3];
    if (p->mode == PAL_BITFIELDS) std::copy(p->masks, p->masks + 3, m);
    else if (p->mode == PAL_BGR) { m[0] = 0xFF0000; m[1] = 0xFF00; m[2] = 0xFF; }
    else if (p->mode == PAL_RGB) { m[0] = 0xFF; m[1] = 0xFF00; m[2] = 0xFF0000; }
    else return 0;
    if (!pPal) return 3;
    // Masks come as a full set of three or not at all, unlike palette entries, which are cut to
    // the room given.
    if (cPal < 3) return 0;
    std::copy(m, m + 3, pPal);
    return 3;
  }
  if (p->mode != PAL_INDEXED) return 0;
  ULONG n = ULONG(p->entries.size());
  if (!pPal) return n;
  n = std::min(n, cPal);
  std::copy(p->entries.begin(), p->entries.begin() + n, pPal);
  return n;
}

ULONG APIENTRY XFORMOBJ_iGetXform(XFORMOBJ *pxo, XFORML *pxform) {
  if (!Tracked(pxo, kXform)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return DDI_ERROR;
  }
  Xform *x = reinterpret_cast<Xform *>(pxo);
  if (pxform) *pxform = XFORML{FLOATL(x->m11), FLOATL(x->m12), FLOATL(x->m21), FLOATL(x->m22), FLOATL(x->dx), FLOATL(x->dy)};
  // Exact comparison: a matrix that is nearly unit counts as a scale or as general.
  bool unit = x->m11 == 1 && x->m22 == 1 && x->m12 == 0 && x->m21 == 0;
  if (unit) return (x->dx == 0 && x->dy == 0) ? GX_IDENTITY : GX_OFFSET;
  return (x->m12 == 0 && x->m21 == 0) ? GX_SCALE : GX_GENERAL;
}

// Maps points by x' = x*m11 + y*m21 + dx and y' = x*m12 + y*m22 + dy, or by the inverse. With m11
// = 2 and dx = 10, x = 5 gives 20, or 320 in fixed point.
BOOL APIENTRY XFORMOBJ_bApplyXform(XFORMOBJ *pxo, ULONG iMode, ULONG cPoints, PVOID pvIn, PVOID pvOut) {
  if (!Tracked(pxo, kXform) || (!pvIn && cPoints) || (!pvOut && cPoints) || iMode > XF_INV_FXTOL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Xform *x = reinterpret_cast<Xform *>(pxo);
  const LONG *in = static_cast<const LONG *>(pvIn);
  LONG *out = static_cast<LONG *>(pvOut);
  bool inverse = iMode == XF_INV_LTOL || iMode == XF_INV_FXTOL;
  double a = x->m11, b = x->m12, c = x->m21, d = x->m22, ex = x->dx, ey = x->dy;
  if (inverse) {
    double det = a * d - b * c;
    // A matrix that flattens the plane has no inverse, so the call fails before any point is
    // written.
    if (det == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    // The inverse offset is the old one sent through the inverse matrix and negated: scale 2 with
    // offset 10 gives 0.5 and -5, which takes 20 back to 5.
    double iex = -(ex * ia + ey * ic), iey = -(ex * ib + ey * id);
    a = ia; b = ib; c = ic; d = id; ex = iex; ey = iey;
  }
  double inScale = iMode == XF_INV_FXTOL ? 1.0 / 16 : 1.0, outScale = iMode == XF_LTOFX ? 16.0 : 1.0;
  for (ULONG i = 0; i < cPoints; ++i) {
    // Both coordinates are read before either is written, so the input and output arrays may be
    // the same.
    double px = in[2 * i] * inScale, py = in[2 * i + 1] * inScale;
    double qx = px * a + py * c + ex, qy = px * b + py * d + ey;
    out[2 * i] = LONG(std::lround(qx * outScale));
    out[2 * i + 1] = LONG(std::lround(qy * outScale));
  }
  return TRUE;
}

} // extern "C"
