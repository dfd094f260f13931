// The core's drawing as PostScript in device pixels: clip rectangles, paths
// (stroke, fill, both), solid and hatched brushes, bitmaps as image data and
// text as glyph outlines.
#include "ps_gr.h"
#include <algorithm>
#include <cmath>

namespace pshost {
namespace {

// FillWith compares this before it uses a realisation, because the pointer GDI returns for a brush
// may belong to a hook other than CoreRealizeBrush.
constexpr DWORD kBrushMagic = 0x48425250;  // "PRBH"
constexpr ULONG kPatternBrush = 6;         // past the six hatch styles
// The core's realisation of a brush that is not solid.
struct Realized {
  DWORD magic;
  ULONG hatch;  // HS_* or kPatternBrush for a pattern
  // Red is in the low byte, as Rgb reads it. back stays unset for a dithered colour, so it must
  // not be read when hatch is kPatternBrush.
  ULONG fore, back;
};


std::string Rgb(ULONG c) {
  // Each byte is scaled to 0..1 with red lowest: 0x0000FF gives "1 0 0 rg" and 0x000080 gives
  // "0.502 0 0 rg".
  return Num((c & 0xFF) / 255.0, 3) + " " + Num(((c >> 8) & 0xFF) / 255.0, 3) + " " + Num(((c >> 16) & 0xFF) / 255.0, 3) +
         " rg\n";
}

// The surface's PDEV when its page is being drawn.
Pdev *Drawing(SURFOBJ *so) {
  // Null covers two cases that callers separate with a second PdevOf call: a surface with no PDEV
  // makes the entry fail, while one between pages, or past the single EPS page, reports success
  // and writes nothing.
  Pdev *p = PdevOf(so);
  return p && p->inPage && p->pageOutput ? p : nullptr;
}

// "q" and the clip's rectangles as the clip path; empty when nothing of the
// call is visible.
bool Clip(CLIPOBJ *pco, std::string &s) {
  // The save goes in before any test. After true the caller owes the matching "Q"; after false it
  // must drop the whole string, or an unbalanced save would reach the page.
  s += "q\n";
  if (!pco || pco->iDComplexity == DC_TRIVIAL) return true;
  if (pco->iDComplexity == DC_RECT) {
    const RECTL &r = pco->rclBounds;
    if (r.right <= r.left || r.bottom <= r.top) return false;
    // The operands are x, y, width, height: a clip of (10,20)-(110,70) gives "n 10 20 100 50 re W
    // n". The last "n" is needed because PostScript's clip leaves the path current.
    s += "n " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + " " +
         std::to_string(r.bottom - r.top) + " re W n\n";
    return true;
  }
  // Laid out as GDI fills it: a count, then the rectangles, at most 32 per call. A more complex
  // region takes several rounds of the loop.
  struct {
    ULONG c;
    RECTL r[32];
  } e;
  CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
  std::string rects;
  bool more;
  do {
    // A FALSE return marks the last batch, which can still hold rectangles, so the batch is
    // processed before the loop tests the result.
    more = CLIPOBJ_bEnum(pco, sizeof e, reinterpret_cast<ULONG *>(&e)) != FALSE;
    for (ULONG i = 0; i < e.c && i < 32; ++i) {
      const RECTL &r = e.r[i];
      if (r.right > r.left && r.bottom > r.top)
        rects += std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + " " +
                 std::to_string(r.bottom - r.top) + " re\n";
    }
  } while (more);
  if (rects.empty()) return false;
  // All the rectangles go into one path with one clip, which gives their union. A "W" after each
  // would intersect them and leave nothing of disjoint ones.
  s += "n\n" + rects + "W n\n";
  return true;
}

// The path's figures, and its bounds in pixels.
std::string PathText(PATHOBJ *ppo, RECTL &bounds, LONG dx = 0, LONG dy = 0) {
  std::string s;
  // Starts inside out so that the first point sets all four sides. Bezier control points count
  // too, so the bounds can be larger than the curve but do not cut it.
  bounds = RECTL{0x7FFFFFFF, 0x7FFFFFFF, -0x7FFFFFFF, -0x7FFFFFFF};
  auto pt = [&](const POINTFIX &q) {
    // Path coordinates are 28.4 fixed point: 24 becomes 1.5 pixels. dx and dy are whole pixels,
    // used by CoreTextOut to move a glyph's outline to its place.
    double x = q.x / 16.0 + dx, y = q.y / 16.0 + dy;
    bounds.left = std::min(bounds.left, LONG(std::floor(x)));
    bounds.top = std::min(bounds.top, LONG(std::floor(y)));
    bounds.right = std::max(bounds.right, LONG(std::ceil(x)));
    bounds.bottom = std::max(bounds.bottom, LONG(std::ceil(y)));
    return Num(x) + " " + Num(y);
  };
  PATHOBJ_vEnumStart(ppo);
  PATHDATA pd;
  bool more;
  do {
    // Cleared each round, so that a call that fills nothing in adds no points.
    pd = PATHDATA{};
    more = PATHOBJ_bEnum(ppo, &pd) != FALSE;
    ULONG i = 0;
    // The first point is used up here only if the record starts a figure; a record that continues
    // one has its point 0 handled below as part of a line or curve. Four points with
    // PD_BEGINSUBPATH and PD_BEZIERS give one "m" and one "c".
    if ((pd.flags & PD_BEGINSUBPATH) && pd.count) s += pt(pd.pptfx[i++]) + " m\n";
    if (pd.flags & PD_BEZIERS) {
      for (; i + 2 < pd.count; i += 3)
        s += pt(pd.pptfx[i]) + " " + pt(pd.pptfx[i + 1]) + " " + pt(pd.pptfx[i + 2]) + " c\n";
    } else {
      for (; i < pd.count; ++i) s += pt(pd.pptfx[i]) + " l\n";
    }
    if (pd.flags & PD_CLOSEFIGURE) s += "h\n";
  } while (more);
  return s;
}

// Hatch lines across the bounds, every 8 pixels.
std::string HatchLines(ULONG hatch, const RECTL &b) {
  std::string s;
  LONG w = b.right - b.left, h = b.bottom - b.top;
  auto line = [&](double x0, double y0, double x1, double y1) {
    s += Num(x0) + " " + Num(y0) + " m " + Num(x1) + " " + Num(y1) + " l\n";
  };
  bool hor = hatch == HS_HORIZONTAL || hatch == HS_CROSS, ver = hatch == HS_VERTICAL || hatch == HS_CROSS;
  bool fd = hatch == HS_FDIAGONAL || hatch == HS_DIAGCROSS, bd = hatch == HS_BDIAGONAL || hatch == HS_DIAGCROSS;
  // Starting on a multiple of 8 ties these lines to the page rather than the shape, so hatches of
  // neighbouring shapes meet. With top 13 the first line is at y 8; the caller's clip removes what
  // lies outside.
  for (LONG y = b.top - b.top % 8; hor && y <= b.bottom; y += 8) line(b.left, y, b.right, y);
  for (LONG x = b.left - b.left % 8; ver && x <= b.right; x += 8) line(x, b.top, x, b.bottom);
  // Each diagonal spans the full height at 45 degrees, so it shifts right by h on the way.
  // Starting h to the left of the bounds covers the lower left corner: w 20 and h 10 run k from
  // -18 to 22.
  for (LONG k = -h - 8; (fd || bd) && k <= w + 8; k += 8) {
    if (fd) line(b.left + k, b.top, b.left + k + h, b.bottom);
    if (bd) line(b.left + k, b.bottom, b.left + k + h, b.top);
  }
  return s;
}

// Paints the current path (text in `path`) with the brush.
std::string FillWith(BRUSHOBJ *pbo, MIX mix, const std::string &path, const RECTL &bounds, bool evenOdd) {
  std::string fill = evenOdd ? "f*\n" : "f\n";
  if (!pbo) return {};
  // 0xFFFFFFFF in iSolidColor means the brush is not a single colour and needs its realisation.
  // BRUSHOBJ_pvGetRbrush has GDI call the driver's realize entry if the brush has none yet.
  if (pbo->iSolidColor != 0xFFFFFFFF) return Rgb(pbo->iSolidColor) + "n\n" + path + fill;
  auto *r = static_cast<Realized *>(BRUSHOBJ_pvGetRbrush(pbo));
  if (!r || r->magic != kBrushMagic) return "0.5 0.5 0.5 rg\nn\n" + path + fill;  // not realised by the core
  if (r->hatch >= kPatternBrush) return Rgb(r->fore) + "n\n" + path + fill;
  // The hatch is drawn as lines clipped to the shape. The inner q/Q confines that clip, so a
  // stroke that DrawPath adds afterwards is not cut to the inside of the path.
  std::string s = "q\nn\n" + path + (evenOdd ? "W* n\n" : "W n\n");
  // The second byte of the mix governs the gaps: R2_NOP leaves what is under them, anything else
  // paints them in the back colour. The path is written again because "W n" has emptied it.
  if (((mix >> 8) & 0xFF) != R2_NOP) s += Rgb(r->back) + "n\n" + path + fill;
  s += Rgb(r->fore) + "1 w\nn\n" + HatchLines(r->hatch, bounds) + "S\nQ\n";
  return s;
}

std::string StrokeWith(BRUSHOBJ *pbo, LINEATTRS *la, const std::string &path) {
  // A missing or non-solid brush strokes in black.
  ULONG c = pbo && pbo->iSolidColor != 0xFFFFFFFF ? pbo->iSolidColor : 0;
  double width = 1;
  int join = 0, cap = 0;
  // Only geometric lines carry a width, join and cap of their own; others stay one pixel wide. The
  // numbers are PostScript's codes: join 0 miter, 1 round, 2 bevel; cap 0 butt, 1 round, 2 square.
  if (la && (la->fl & LA_GEOMETRIC)) {
    width = la->elWidth.e > 0 ? la->elWidth.e : 1;
    join = la->iJoin == JOIN_ROUND ? 1 : la->iJoin == JOIN_BEVEL ? 2 : 0;
    cap = la->iEndCap == ENDCAP_ROUND ? 1 : la->iEndCap == ENDCAP_SQUARE ? 2 : 0;
  }
  return Rgb(c) + Num(width) + " w " + std::to_string(join) + " j " + std::to_string(cap) + " J\nn\n" + path + "S\n";
}

// Drawing of a job that lost a write is not written and fails.
BOOL Emit(Pdev &p, const std::string &s) {
  p.Write(s);
  return p.Outcome();
}

// Returns the raw value, a palette index or packed colour, which the caller translates. x and y
// are not checked here, so they must lie within the bitmap; Image clamps its rectangle first.
ULONG Pixel(const SURFOBJ *so, LONG x, LONG y) {
  // pvScan0 is the top row and lDelta is negative for a bottom-up bitmap, so the offset has to be
  // computed signed.
  const BYTE *row = static_cast<const BYTE *>(so->pvScan0) + ptrdiff_t(y) * so->lDelta;
  switch (so->iBitmapFormat) {
  // The leftmost pixel is the high bit: x 10 reads byte 1 shifted right by 5. At 4 bits the even
  // pixel is the high nibble.
  case BMF_1BPP: return (row[x / 8] >> (7 - x % 8)) & 1;
  case BMF_4BPP: return (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
  case BMF_8BPP: return row[x];
  case BMF_16BPP: return ULONG(row[2 * x] | (row[2 * x + 1] << 8));
  case BMF_24BPP: return ULONG(row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16));
  case BMF_32BPP: return ULONG(row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16));
  }
  return 0;
}

// A source rectangle drawn into a destination rectangle (either may be
// mirrored by its order) as colour image data.
BOOL Image(SURFOBJ *dst, SURFOBJ *src, CLIPOBJ *pco, XLATEOBJ *xlo, const RECTL &d, RECTL s) {
  Pdev *p = Drawing(dst);
  // Tested before the source, so a suppressed page succeeds whatever the source is.
  if (!p) return PdevOf(dst) ? TRUE : FALSE;
  // A surface without pvScan0 has no bits that Pixel could read.
  if (!src || !src->pvScan0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (s.left > s.right) std::swap(s.left, s.right);
  if (s.top > s.bottom) std::swap(s.top, s.bottom);
  s.left = std::max(s.left, LONG(0));
  s.top = std::max(s.top, LONG(0));
  s.right = std::min(s.right, src->sizlBitmap.cx);
  s.bottom = std::min(s.bottom, src->sizlBitmap.cy);
  LONG w = s.right - s.left, h = s.bottom - s.top;
  if (w <= 0 || h <= 0 || d.right == d.left || d.bottom == d.top) return TRUE;
  std::string out;
  if (!Clip(pco, out)) return TRUE;
  // Maps the unit square, where PostScript draws images, onto the destination. A right edge left
  // of the left edge gives a negative scale and so a mirrored picture.
  out += std::to_string(d.left) + " " + std::to_string(d.top) + " translate " + std::to_string(d.right - d.left) + " " +
         std::to_string(d.bottom - d.top) + " scale\n";
  std::string ws = std::to_string(w), hs = std::to_string(h);
  // The page's y axis already points down, so this matrix puts the first row at the top and the
  // rows are sent top first. The data follows in the stream itself and must be exactly w * h * 3
  // bytes as hex digits.
  out += ws + " " + hs + " 8 [" + ws + " 0 0 " + hs + " 0 0] currentfile /ASCIIHexDecode filter false 3 colorimage\n";
  static const char hex[] = "0123456789ABCDEF";
  size_t col = 0;
  for (LONG y = s.top; y < s.bottom; ++y)
    for (LONG x = s.left; x < s.right; ++x) {
      ULONG v = Pixel(src, x, y);
      ULONG c = xlo ? XLATEOBJ_iXlate(xlo, v) : v;
      for (int k = 0; k < 3; ++k) {
        // Low byte first gives the red, green, blue order colorimage expects: 0x0000FF is written
        // as FF0000.
        BYTE b = BYTE(c >> (8 * k));
        out += hex[b >> 4];
        out += hex[b & 15];
      }
      // 32 pixels make 192 digits, which keeps lines under the 255 characters the document
      // structuring conventions allow. The filter skips the line breaks.
      if (++col % 32 == 0) out += '\n';
    }
  // ">" ends the hex data; without it the filter would go on to read the following operators as
  // image data.
  out += ">\nQ\n";
  return Emit(*p, out);
}

// Fills the clip area with the brush (no source).
BOOL PaintClip(SURFOBJ *so, CLIPOBJ *pco, const RECTL *rect, BRUSHOBJ *pbo, MIX mix) {
  Pdev *p = Drawing(so);
  if (!p) return PdevOf(so) ? TRUE : FALSE;
  std::string s;
  if (!Clip(pco, s)) return TRUE;
  // Without a rectangle the area is the clip's bounds, or the whole surface when nothing is
  // clipped. The clip written above still trims it to the region's real shape.
  RECTL r = rect ? *rect : pco && pco->iDComplexity != DC_TRIVIAL ? pco->rclBounds : RECTL{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy};
  std::string path = std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right - r.left) +
                     " " + std::to_string(r.bottom - r.top) + " re\n";
  s += FillWith(pbo, mix, path, r, false) + "Q\n";
  return Emit(*p, s);
}

} // namespace

BOOL APIENTRY CoreRealizeBrush(BRUSHOBJ *pbo, SURFOBJ *, SURFOBJ *pattern, SURFOBJ *, XLATEOBJ *xlo, ULONG hatch) {
  CoreLog("DrvRealizeBrush");
  if (!pbo) return FALSE;
  // GDI owns this memory and keeps it with the brush, so nothing here frees it.
  auto *r = static_cast<Realized *>(BRUSHOBJ_pvAllocRbrush(pbo, sizeof(Realized)));
  if (!r) return FALSE;
  r->magic = kBrushMagic;
  // Styles 0 to 5 are kept and any higher value becomes kPatternBrush, which FillWith paints in
  // the fore colour alone.
  r->hatch = hatch < kPatternBrush ? hatch : kPatternBrush;
  if (hatch & 0x80000000) {  // a colour to dither: drawn solid
    r->hatch = kPatternBrush;
    r->fore = hatch & 0xFFFFFF;
    return TRUE;
  }
  // Hatches: index 0 the lines, 1 the gaps; a pattern: its first pixel.
  ULONG first = pattern && pattern->pvScan0 ? Pixel(pattern, 0, 0) : 0;
  // Without a translation a hatch given no pattern bitmap gets black lines, and its gaps are
  // white.
  r->fore = xlo ? XLATEOBJ_iXlate(xlo, r->hatch < kPatternBrush ? 0 : first) : first;
  r->back = xlo ? XLATEOBJ_iXlate(xlo, 1) : 0xFFFFFF;
  return TRUE;
}

namespace {
// A path filled with one brush and/or stroked with another.
BOOL DrawPath(SURFOBJ *so, PATHOBJ *ppo, CLIPOBJ *pco, BRUSHOBJ *fill, MIX mix, FLONG fl, BRUSHOBJ *stroke,
              LINEATTRS *la) {
  Pdev *p = Drawing(so);
  // A missing path is nothing to draw, which succeeds on a surface that has a PDEV.
  if (!p || !ppo) return p || PdevOf(so) ? TRUE : FALSE;
  std::string s;
  if (!Clip(pco, s)) return TRUE;
  RECTL b;
  std::string path = PathText(ppo, b);
  // The fill comes first so that the outline lies on top of it. Any mode other than FP_WINDINGMODE
  // fills even-odd.
  if (fill) s += FillWith(fill, mix, path, b, fl != FP_WINDINGMODE);
  if (stroke) s += StrokeWith(stroke, la, path);
  return Emit(*p, s + "Q\n");
}
} // namespace

BOOL APIENTRY CoreStrokePath(SURFOBJ *so, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *, BRUSHOBJ *pbo, POINTL *,
                             LINEATTRS *la, MIX) {
  CoreLog("DrvStrokePath");
  // DrawPath takes a null stroke brush as "no stroke", so a missing one is replaced by a zeroed
  // brush, whose solid colour 0 is black.
  BRUSHOBJ black{};
  return DrawPath(so, ppo, pco, nullptr, 0, 0, pbo ? pbo : &black, la);
}

BOOL APIENTRY CoreFillPath(SURFOBJ *so, PATHOBJ *ppo, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *, MIX mix, FLONG fl) {
  CoreLog("DrvFillPath");
  return DrawPath(so, ppo, pco, pbo, mix, fl, nullptr, nullptr);
}

BOOL APIENTRY CoreStrokeAndFillPath(SURFOBJ *so, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *, BRUSHOBJ *stroke,
                                    LINEATTRS *la, BRUSHOBJ *fill, POINTL *, MIX mix, FLONG fl) {
  CoreLog("DrvStrokeAndFillPath");
  BRUSHOBJ black{};
  return DrawPath(so, ppo, pco, fill, mix, fl, stroke ? stroke : &black, la);
}

BOOL APIENTRY CorePaint(SURFOBJ *so, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *, MIX mix) {
  CoreLog("DrvPaint");
  return PaintClip(so, pco, nullptr, pbo, mix);
}

BOOL APIENTRY CoreBitBlt(SURFOBJ *trg, SURFOBJ *src, SURFOBJ *, CLIPOBJ *pco, XLATEOBJ *xlo, RECTL *r, POINTL *ps,
                         POINTL *, BRUSHOBJ *pbo, POINTL *, ROP4 rop4) {
  CoreLog("DrvBitBlt");
  if (!r) return PdevOf(trg) ? TRUE : FALSE;
  BYTE rop3 = BYTE(rop4 & 0xFF);
  // A ROP3 is a truth table with the source as bit 1 of its index, so shifting by 2 compares the
  // results for source on and off. 0xCC gives 0x33, so the source matters; 0xF0 gives 0, so it
  // does not.
  bool usesSource = ((rop3 >> 2) ^ rop3) & 0x33;
  if (usesSource) {
    POINTL o = ps ? *ps : POINTL{0, 0};
    RECTL s{o.x, o.y, o.x + (r->right - r->left), o.y + (r->bottom - r->top)};
    return Image(trg, src, pco, xlo, *r, s);
  }
  // Without a source: black, white, or the brush.
  if (rop3 == 0x00 || rop3 == 0xFF) {
    BRUSHOBJ solid{};
    // White is 0xFFFFFF, not all ones, which would mark the brush as not solid.
    solid.iSolidColor = rop3 ? 0xFFFFFF : 0;
    return PaintClip(trg, pco, r, &solid, R2_COPYPEN | (R2_COPYPEN << 8));
  }
  if (rop3 == 0xAA) return TRUE;  // the destination as it is
  // The high byte of the ROP4 is the background's operation. 0xF0F0 has equal halves and paints a
  // hatch's gaps too; 0xAAF0 turns into R2_NOP and leaves them.
  return PaintClip(trg, pco, r, pbo, MIX(rop4 >> 8 == rop3 ? R2_COPYPEN | (R2_COPYPEN << 8) : R2_COPYPEN | (R2_NOP << 8)));
}

BOOL APIENTRY CoreCopyBits(SURFOBJ *dst, SURFOBJ *src, CLIPOBJ *pco, XLATEOBJ *xlo, RECTL *r, POINTL *ps) {
  CoreLog("DrvCopyBits");
  if (!r) return PdevOf(dst) ? TRUE : FALSE;
  POINTL o = ps ? *ps : POINTL{0, 0};
  // The source rectangle takes the destination's size, so the pixels map one to one.
  return Image(dst, src, pco, xlo, *r, RECTL{o.x, o.y, o.x + (r->right - r->left), o.y + (r->bottom - r->top)});
}

namespace {
BOOL Stretch(const char *entry, SURFOBJ *dst, SURFOBJ *src, CLIPOBJ *pco, XLATEOBJ *xlo, RECTL *rd, RECTL *rs) {
  CoreLog(entry);
  if (!rd || !rs) return PdevOf(dst) ? TRUE : FALSE;
  return Image(dst, src, pco, xlo, *rd, *rs);
}
} // namespace

BOOL APIENTRY CoreStretchBlt(SURFOBJ *dst, SURFOBJ *src, SURFOBJ *, CLIPOBJ *pco, XLATEOBJ *xlo, COLORADJUSTMENT *,
                             POINTL *, RECTL *rd, RECTL *rs, POINTL *, ULONG) {
  return Stretch("DrvStretchBlt", dst, src, pco, xlo, rd, rs);
}

BOOL APIENTRY CoreStretchBltROP(SURFOBJ *dst, SURFOBJ *src, SURFOBJ *, CLIPOBJ *pco, XLATEOBJ *xlo, COLORADJUSTMENT *,
                                POINTL *, RECTL *rd, RECTL *rs, POINTL *, ULONG, BRUSHOBJ *, DWORD) {
  return Stretch("DrvStretchBltROP", dst, src, pco, xlo, rd, rs);
}

// Opaque: the device has no transparency here.
BOOL APIENTRY CoreTransparentBlt(SURFOBJ *dst, SURFOBJ *src, CLIPOBJ *pco, XLATEOBJ *xlo, RECTL *rd, RECTL *rs, ULONG,
                                 ULONG) {
  return Stretch("DrvTransparentBlt", dst, src, pco, xlo, rd, rs);
}

BOOL APIENTRY CoreAlphaBlend(SURFOBJ *dst, SURFOBJ *src, CLIPOBJ *pco, XLATEOBJ *xlo, RECTL *rd, RECTL *rs, BLENDOBJ *) {
  return Stretch("DrvAlphaBlend", dst, src, pco, xlo, rd, rs);
}

BOOL APIENTRY CoreTextOut(SURFOBJ *so, STROBJ *str, FONTOBJ *fo, CLIPOBJ *pco, RECTL *, RECTL *opaque,
                          BRUSHOBJ *fore, BRUSHOBJ *back, POINTL *, MIX) {
  CoreLog("DrvTextOut");
  Pdev *p = Drawing(so);
  if (!p || !str || !fo) return p || PdevOf(so) ? TRUE : FALSE;
  std::string s;
  if (!Clip(pco, s)) return TRUE;
  // Written before the glyphs so that it lies behind them. A background brush that is not solid is
  // painted white.
  if (opaque && back)
    s += Rgb(back->iSolidColor != 0xFFFFFFFF ? back->iSolidColor : 0xFFFFFF) + "n " + std::to_string(opaque->left) +
         " " + std::to_string(opaque->top) + " " + std::to_string(opaque->right - opaque->left) + " " +
         std::to_string(opaque->bottom - opaque->top) + " re f\n";
  // Each glyph's outline at its position, filled in one go.
  std::string glyphs;
  STROBJ_vEnumStart(str);
  bool more;
  do {
    ULONG count = 0;
    GLYPHPOS *gp = nullptr;
    more = STROBJ_bEnum(str, &count, &gp) != FALSE;
    for (ULONG i = 0; gp && i < count; ++i) {
      HGLYPH hg = gp[i].hg;
      PVOID data = nullptr;
      // A glyph that yields no outline is skipped and the rest of the string is still drawn.
      if (FONTOBJ_cGetGlyphs(fo, FO_PATHOBJ, 1, &hg, &data) != 1 || !data) continue;
      auto *gd = static_cast<GLYPHDATA *>(data);
      if (!gd->gdf.ppo) continue;
      RECTL b;
      // The bounds are required by PathText but not used, since text is filled in a solid colour.
      glyphs += PathText(gd->gdf.ppo, b, gp[i].ptl.x, gp[i].ptl.y);
    }
  } while (more);
  ULONG c = fore && fore->iSolidColor != 0xFFFFFFFF ? fore->iSolidColor : 0;
  // One nonzero fill covers the whole string, so glyphs that overlap and run the same way stay
  // filled; even-odd would punch holes there.
  if (!glyphs.empty()) s += Rgb(c) + "n\n" + glyphs + "f\n";
  s += "Q\n";
  return Emit(*p, s);
}

} // namespace pshost
