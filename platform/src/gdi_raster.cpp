// Software rasteriser: binary and ternary raster operations, brush and pen
// colours in the target's pixel format, region filling, line stroking and the
// block transfers behind BitBlt, StretchBlt, PatBlt and MaskBlt.
#include "gdi_internal.h"
#include <algorithm>
#include <cmath>

namespace plat::gdi {

// The truth table sits in code - 1, one bit for each combination of p and d. R2_COPYPEN is 13, so
// t is 12, bits 4 and 8 are set and the result is p. The inversions also set bits above the pixel
// depth, so callers mask the result with ValueMask.
uint32_t Rop2(int code, uint32_t p, uint32_t d) {
  unsigned t = unsigned(code - 1) & 15;
  uint32_t r = 0;
  if (t & 1) r |= ~p & ~d;
  if (t & 2) r |= ~p & d;
  if (t & 4) r |= p & ~d;
  if (t & 8) r |= p & d;
  return r;
}

// Bit i of index gives the result where p, s and d hold bits 4, 2 and 1 of i. SRCCOPY carries
// index 0xCC, whose set bits 2, 3, 6 and 7 are those with s = 1, so the result is s.
uint32_t Rop3(uint8_t index, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  for (int i = 0; i < 8; ++i)
    if ((index >> i) & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  return r;
}

// Compares the table half for s = 1, shifted down by 2, with the half for s = 0; the source
// matters only if they differ. For 0xCC that is 0x33 against 0, for PATCOPY's 0xF0 it is 0x30
// against 0x30.
bool RopUsesSource(DWORD rop) {
  uint8_t i = uint8_t(rop >> 16);
  return ((i & 0xCC) >> 2) != (i & 0x33);
}
bool RopUsesPattern(DWORD rop) {
  uint8_t i = uint8_t(rop >> 16);
  return ((i & 0xF0) >> 4) != (i & 0x0F);
}

// A false result means the destination pixel must stay as it is, and v is then not written.
bool BrushSource::At(int x, int y, uint32_t &v) const {
  if (none) return false;
  if (pat.empty()) {
    v = solid;
    return true;
  }
  // The second modulo keeps the tile index non-negative left of or above the origin: with w = 8,
  // an offset of -3 gives -3, then 5, so tiling runs on without a seam.
  int px = ((x - org.x) % w + w) % w, py = ((y - org.y) % h + h) % h;
  size_t i = size_t(py) * size_t(w) + size_t(px);
  if (!paint[i]) return false;
  v = pat[i];
  return true;
}

// Rows of the six 8 x 8 hatch patterns, leftmost pixel in the high bit.
const uint8_t kHatch[6][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF},  // horizontal
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},  // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // forward diagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // backward diagonal
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0xFF},  // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // diagonal cross
};

BrushSource MakeBrushSource(DC &dc, const Brush *b, const Bitmap &t) {
  BrushSource s;
  s.org = dc.st.brushOrg;
  if (!b || b->style == BS_NULL) return s;
  s.none = false;
  // A brush flagged dcBrush has its colour read from the DC at each build, so later DC colour
  // changes take effect on the next fill.
  COLORREF color = ResolveColor(dc, b->dcBrush ? dc.st.dcBrush : b->color);
  if (b->style == BS_SOLID) {
    s.solid = t.FromColor(color);
    return s;
  }
  if (b->style == BS_HATCHED) {
    s.w = s.h = 8;
    uint32_t fg = t.FromColor(color), bg = t.FromColor(ResolveColor(dc, dc.st.bk));
    bool opaque = dc.st.bkMode == OPAQUE;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        bool on = (kHatch[b->hatch % 6][y] >> (7 - x)) & 1;
        s.pat.push_back(on ? fg : bg);
        // Gaps between hatch lines are painted only in OPAQUE mode; otherwise At returns false
        // there and the destination shows through.
        s.paint.push_back(on || opaque);
      }
    return s;
  }
  // Every style not handled above is treated as a pattern and must carry a bitmap, since the
  // pointer is followed unchecked.
  const Bitmap &p = *b->pattern;
  s.w = p.width;
  s.h = p.height;
  // A monochrome pattern takes the DC's text colour for 0 and background colour for 1.
  uint32_t text = t.FromColor(ResolveColor(dc, dc.st.text)), bk = t.FromColor(ResolveColor(dc, dc.st.bk));
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      uint32_t v = p.Get(x, y);
      // Values are converted to the target format here, once per pattern pixel, so At only has to
      // look them up while filling.
      s.pat.push_back(p.Mono() ? (v ? bk : text) : t.FromColor(p.ToColor(v)));
      s.paint.push_back(1);
    }
  return s;
}

uint32_t PenValue(DC &dc, const Bitmap &t) {
  const Pen &p = *dc.st.pen;
  return t.FromColor(ResolveColor(dc, p.dcPen ? dc.st.dcPen : p.color));
}

// Coordinates passed to fn are those of the region and clip; callers add c.org themselves to reach
// bitmap positions. Spans of a combined region do not overlap, so a pixel is visited once, in rows
// from the top and left to right.
void ForEachPixel(const Canvas &c, const Rgn &rgn, const std::function<void(int, int)> &fn) {
  Rgn r = Rgn::Combine(rgn, c.clip, RGN_AND);
  for (auto &b : r.bands)
    for (int y = b.y0; y < b.y1; ++y)
      for (auto &s : b.spans)
        for (int x = s.x0; x < s.x1; ++x) fn(x, y);
}

void FillRgnWith(DC &dc, Canvas &c, const Rgn &rgn, const Brush *brush, bool useRop2) {
  BrushSource bs = MakeBrushSource(dc, brush, *c.bm);
  if (bs.none) return;
  uint32_t mask = c.bm->ValueMask();
  // Without useRop2 the brush value replaces the destination whatever the DC's drawing mode is.
  int rop = useRop2 ? dc.st.rop2 : R2_COPYPEN;
  ForEachPixel(c, rgn, [&](int x, int y) {
    uint32_t v;
    if (!bs.At(x, y, v)) return;
    int bx = x + c.org.x, by = y + c.org.y;
    c.bm->Set(bx, by, Rop2(rop, v, c.bm->Get(bx, by)) & mask);
  });
}

// Applies the DC's drawing mode once per pixel of the region. Wide strokes go through here, so an
// inverting mode does not cancel itself where segments overlap.
void PaintRgnValue(DC &dc, Canvas &c, const Rgn &rgn, uint32_t value) {
  uint32_t mask = c.bm->ValueMask();
  ForEachPixel(c, rgn, [&](int x, int y) {
    int bx = x + c.org.x, by = y + c.org.y;
    c.bm->Set(bx, by, Rop2(dc.st.rop2, value, c.bm->Get(bx, by)) & mask);
  });
}

void ThinLinePixels(POINT a, POINT b, const std::function<void(int, int)> &fn) {
  int dx = b.x - a.x, dy = b.y - a.y;
  int n = std::max(std::abs(dx), std::abs(dy));
  // Stopping before n leaves out b, so joined segments do not draw their shared point twice; when
  // a equals b nothing is drawn.
  for (int i = 0; i < n; ++i) {
    // Round half up along the minor axis.
    int x, y;
    // The longer axis steps by one pixel and the other is computed from i each time, so no error
    // builds up. From (0,0) to (4,2) the y values are 0, 1, 1, 2; with dy = -2 they are 0, 0, -1,
    // -1, because floor also rounds halves upward below zero.
    if (std::abs(dx) >= std::abs(dy)) {
      x = a.x + (dx > 0 ? i : -i);
      y = a.y + int(std::floor((2.0 * i * dy / std::abs(dx) + 1) / 2));
    } else {
      y = a.y + (dy > 0 ? i : -i);
      x = a.x + int(std::floor((2.0 * i * dx / std::abs(dy) + 1) / 2));
    }
    fn(x, y);
  }
}

namespace {
// Squared distance from a point to a segment. Clamping t to 0..1 measures from the nearer end
// beyond the segment, which yields the round ends and joins. A zero-length segment keeps t at 0
// and becomes a disc around a.
double SegDist2(double px, double py, const PointF &a, const PointF &b) {
  double vx = b.x - a.x, vy = b.y - a.y;
  double len2 = vx * vx + vy * vy;
  double t = len2 > 0 ? ((px - a.x) * vx + (py - a.y) * vy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  double qx = a.x + t * vx - px, qy = a.y + t * vy - py;
  return qx * qx + qy * qy;
}
} // namespace

Rgn WideLineRgn(const std::vector<std::vector<PointF>> &lines, int w, bool closed) {
  // Wide pens: pixels whose centres lie within half the width of the path,
  // with round ends and joins; every pixel is painted once. A row tests the
  // segments that pass near it, across their reach only.
  double r = w / 2.0, off = (w % 2) ? 0.5 : 0.0;
  struct Segment {
    PointF a, b;
    double left, right, top, bottom;  // the reach: the bounds widened by r
  };
  std::vector<Segment> segments;
  double minx = 1e18, miny = 1e18, maxx = -1e18, maxy = -1e18;
  for (auto &l : lines) {
    size_t n = l.size();
    // A single point yields one segment from the point to itself, drawn as a dot. A closed figure
    // gets an extra segment back to its first point through the modulo below, and an empty line
    // adds none.
    size_t count = n == 1 ? 1 : closed ? n : (n ? n - 1 : 0);
    for (size_t i = 0; i < count; ++i) {
      const PointF &a = l[i], &b = l[(i + 1) % n];
      segments.push_back({a, b, std::min(a.x, b.x) - r, std::max(a.x, b.x) + r, std::min(a.y, b.y) - r,
                          std::max(a.y, b.y) + r});
    }
    for (auto &p : l) {
      minx = std::min(minx, p.x); maxx = std::max(maxx, p.x);
      miny = std::min(miny, p.y); maxy = std::max(maxy, p.y);
    }
  }
  // With no points the bounds keep their start values, which must not reach the int conversions
  // below.
  if (minx > maxx) return Rgn{};
  int y0 = (int)std::floor(miny - r - 1), y1 = (int)std::ceil(maxy + r + 1);
  int x0 = (int)std::floor(minx - r - 1), x1 = (int)std::ceil(maxx + r + 1);
  std::vector<std::vector<Span>> rows(size_t(y1 - y0));
  // Points into segments, which must therefore not grow once the rows are being scanned.
  std::vector<const Segment *> near;
  std::vector<Span> reach;
  for (int y = y0; y < y1; ++y) {
    const double cy = y + 0.5 - off;
    near.clear();
    reach.clear();
    for (const Segment &s : segments) {
      if (cy < s.top || cy > s.bottom) continue;
      near.push_back(&s);
      // Pixels whose centres lie in [left, right], one more either side.
      int from = std::max(x0, (int)std::floor(s.left + off - 0.5) - 1);
      int to = std::min(x1, (int)std::ceil(s.right + off - 0.5) + 2);
      if (from < to) reach.push_back(Span{from, to});
    }
    std::sort(reach.begin(), reach.end(), [](const Span &p, const Span &q) { return p.x0 < q.x0; });
    std::vector<Span> &row = rows[size_t(y - y0)];
    for (size_t k = 0; k < reach.size();) {
      // Overlapping or touching reaches are joined into one part, so pixels are not tested again
      // for each segment and a run is not cut where two segments meet.
      Span part = reach[k++];
      while (k < reach.size() && reach[k].x0 <= part.x1) part.x1 = std::max(part.x1, reach[k++].x1);
      int runStart = INT32_MIN;
      // The loop runs one step past the part with in left false, which closes a run that extends
      // to its right edge.
      for (int x = part.x0; x <= part.x1; ++x) {
        bool in = false;
        if (x < part.x1) {
          const double cx = x + 0.5 - off;
          for (size_t i = 0; i < near.size() && !in; ++i) in = SegDist2(cx, cy, near[i]->a, near[i]->b) <= r * r;
        }
        if (in && runStart == INT32_MIN) runStart = x;
        if (!in && runStart != INT32_MIN) {
          row.push_back(Span{runStart, x});
          runStart = INT32_MIN;
        }
      }
    }
  }
  return Rgn::FromRows(y0, rows);
}

namespace {
// Dash patterns of cosmetic pens, in pixels: on, off, on, off...
std::vector<int> DashPattern(UINT style) {
  switch (style) {
  case PS_DASH: return {18, 6};
  case PS_DOT: return {3, 3};
  case PS_DASHDOT: return {9, 6, 3, 6};
  case PS_DASHDOTDOT: return {9, 3, 3, 3, 3, 3};
  default: return {};
  }
}

// Tests the clip pixel by pixel and applies the drawing mode at once, so a pixel crossed by two
// thin segments is combined twice, unlike in a wide stroke.
void PlotThin(DC &dc, Canvas &c, int x, int y, uint32_t v) {
  if (!c.clip.Contains(x, y)) return;
  int bx = x + c.org.x, by = y + c.org.y;
  c.bm->Set(bx, by, Rop2(dc.st.rop2, v, c.bm->Get(bx, by)) & c.bm->ValueMask());
}

// One-pixel line from a to b; b itself is not drawn. pos carries the dash
// position from segment to segment.
void ThinLine(DC &dc, Canvas &c, POINT a, POINT b, uint32_t pen, uint32_t bk, const std::vector<int> &dash,
              long &pos) {
  long period = 0;
  for (int d : dash) period += d;
  ThinLinePixels(a, b, [&](int x, int y) {
    bool on = true;
    if (period) {
      // Finds the pattern entry holding p; even entries are drawn, odd ones are gaps. PS_DASHDOT
      // has a period of 24, and position 16 falls in the third entry (15 to 17), so it is on.
      long p = pos % period, acc = 0;
      for (size_t k = 0; k < dash.size(); ++k) {
        acc += dash[k];
        if (p < acc) {
          on = (k % 2) == 0;
          break;
        }
      }
      // Advances for clipped pixels too, since clipping happens later in PlotThin; the dashes
      // therefore do not shift when the clip changes.
      ++pos;
    }
    if (on) PlotThin(dc, c, x, y, pen);
    else if (dc.st.bkMode == OPAQUE) PlotThin(dc, c, x, y, bk);
  });
}

} // namespace

void StrokePolylines(DC &dc, Canvas &c, const std::vector<std::vector<PointF>> &lines, bool closed) {
  const Pen &pen = *dc.st.pen;
  if (pen.style == PS_NULL) return;
  uint32_t pv = PenValue(dc, *c.bm);
  // The width is taken after scaling, so the same pen may be stroked thin and dashed at one scale
  // and wide at another. Wide strokes ignore the dash style.
  int w = (int)std::lround(ScaleX(dc.st, pen.width));
  if (w <= 1) {
    uint32_t bk = c.bm->FromColor(ResolveColor(dc, dc.st.bk));
    auto dash = DashPattern(pen.style);
    // Shared by all polylines of the call, so the dash pattern runs on across corners and into the
    // next line.
    long pos = 0;
    for (auto &l : lines) {
      size_t n = l.size();
      // A lone point leaves no mark with a thin pen, whereas WideLineRgn turns it into a dot.
      if (n < 2) continue;
      size_t segs = closed ? n : n - 1;
      for (size_t i = 0; i < segs; ++i) {
        const PointF &a = l[i], &b = l[(i + 1) % n];
        ThinLine(dc, c, POINT{LONG(std::lround(a.x)), LONG(std::lround(a.y))},
                 POINT{LONG(std::lround(b.x)), LONG(std::lround(b.y))}, pv, bk, dash, pos);
      }
    }
    return;
  }
  PaintRgnValue(dc, c, WideLineRgn(lines, w, closed), pv);
}

bool RasterOp(DC &dc, int x, int y, int w, int h, const BltSource *src, const Bitmap *mask, int mx, int my,
              DWORD rop) {
  if (dc.sink) return dc.sink->Blt(dc, x, y, w, h, src, mask ? (rop & 0xFFFFFF) : rop);
  Canvas c = MakeCanvas(dc);
  if (!c.ok()) return false;
  // The foreground operation is in bits 16 to 23 and the background one in bits 24 to 31; the
  // latter counts only when there is a mask.
  uint8_t fore = uint8_t(rop >> 16), back = mask ? uint8_t(rop >> 24) : fore;
  bool needSrc = RopUsesSource(rop) || (mask && RopUsesSource(rop >> 8));
  bool needPat = RopUsesPattern(rop) || (mask && RopUsesPattern(rop >> 8));
  if (needSrc && (!src || !src->bm)) return false;
  bool flipX = w < 0, flipY = h < 0;
  // A negative extent covers the pixels before the start and mirrors the image: x = 50 with w =
  // -10 fills 40 to 49. A negative source extent toggles the flip again, so two negatives cancel
  // out.
  int dx0 = w < 0 ? x + w : x, dy0 = h < 0 ? y + h : y;
  int dw = std::abs(w), dh = std::abs(h);
  if (dw == 0 || dh == 0) return true;
  int sx0 = 0, sy0 = 0, sw = dw, sh = dh;
  if (src && src->bm) {
    if (src->w < 0) flipX = !flipX;
    if (src->h < 0) flipY = !flipY;
    sx0 = src->w < 0 ? src->x + src->w : src->x;
    sy0 = src->h < 0 ? src->y + src->h : src->y;
    sw = std::abs(src->w);
    sh = std::abs(src->h);
    if (needSrc && (sw == 0 || sh == 0)) return false;
  }
  BrushSource bs;
  if (needPat) bs = MakeBrushSource(dc, dc.st.brush.get(), *c.bm);
  Bitmap &d = *c.bm;
  uint32_t vmask = d.ValueMask();

  // Source pixel -> destination pixel value.
  std::function<uint32_t(uint32_t)> conv;
  // The order of the cases matters. One-bit to one-bit copies raw bits; a monochrome source picks
  // text colour for 0 and background for 1; a one-bit target gets 1 only where the source equals
  // its background colour. Equal depths above 8 bits are copied raw, and everything else goes
  // through a colour.
  if (needSrc) {
    const Bitmap &s = *src->bm;
    uint32_t text = d.FromColor(ResolveColor(dc, dc.st.text)), bk = d.FromColor(ResolveColor(dc, dc.st.bk));
    if (s.bpp == 1 && d.bpp == 1) conv = [](uint32_t v) { return v; };
    else if (s.Mono()) conv = [text, bk](uint32_t v) { return v ? bk : text; };
    else if (d.bpp == 1) {
      uint32_t key = s.FromColor(ResolveColor(dc, src->bk));
      conv = [key](uint32_t v) { return v == key ? 1u : 0u; };
    } else if (s.bpp == d.bpp && s.bpp > 8) conv = [](uint32_t v) { return v; };
    else conv = [&s, &d](uint32_t v) { return d.FromColor(s.ToColor(v)); };
  }
  int stretch = dc.st.stretch;
  auto sample = [&](int i, int j, uint32_t &out) -> bool {
    // Source pixel range for destination index (i, j).
    int ii = flipX ? dw - 1 - i : i, jj = flipY ? dh - 1 - j : j;
    // The range holds at least one pixel even when enlarging. Shrinking 4 source pixels to 2 maps
    // index 1 to pixels 2 and 3.
    long a0 = long(ii) * sw / dw, a1 = std::max(a0 + 1, long(ii + 1) * sw / dw);
    long b0 = long(jj) * sh / dh, b1 = std::max(b0 + 1, long(jj + 1) * sh / dh);
    bool combine = (stretch == BLACKONWHITE || stretch == WHITEONBLACK) && (sw > dw || sh > dh);
    if (!combine) {
      // Other modes take the one source pixel under the destination pixel's centre: shrinking 4 to
      // 2 picks pixels 1 and 3.
      a0 = long((ii + 0.5) * sw / dw);
      b0 = long((jj + 0.5) * sh / dh);
      a1 = a0 + 1;
      b1 = b0 + 1;
    }
    const Bitmap &s = *src->bm;
    bool any = false;
    uint32_t acc = 0;
    for (long v = b0; v < b1; ++v)
      for (long u = a0; u < a1; ++u) {
        long px = sx0 + u, py = sy0 + v;
        if (px < 0 || py < 0 || px >= s.width || py >= s.height) continue;
        uint32_t val = s.Get(int(px), int(py));
        // Pixels are merged as raw source values, AND for BLACKONWHITE and OR for WHITEONBLACK,
        // and converted only afterwards.
        if (!any) acc = val;
        else acc = stretch == BLACKONWHITE ? (acc & val) : (acc | val);
        any = true;
      }
    if (any) out = conv(acc);
    // False when the whole range lies outside the source bitmap; the destination pixel is then
    // left alone.
    return any;
  };

  Rgn area = Rgn::FromRect(dx0, dy0, dx0 + dw, dy0 + dh);
  ForEachPixel(c, area, [&](int px, int py) {
    int i = px - dx0, j = py - dy0;
    uint32_t S = 0, P = 0;
    uint8_t idx = fore;
    if (mask) {
      int mxp = mx + i, myp = my + j;
      // Positions outside the mask bitmap count as 0 and so take the background operation.
      bool m = mxp >= 0 && myp >= 0 && mxp < mask->width && myp < mask->height && mask->Get(mxp, myp);
      idx = m ? fore : back;
    }
    // Decided again for the operation chosen at this pixel. If it needs S or P, needSrc or needPat
    // was true above, so conv and bs have been set up.
    bool useS = ((idx & 0xCC) >> 2) != (idx & 0x33), useP = ((idx & 0xF0) >> 4) != (idx & 0x0F);
    if (useS && !sample(i, j, S)) return;
    if (useP && !bs.At(px, py, P)) return;
    int bx = px + c.org.x, by = py + c.org.y;
    d.Set(bx, by, Rop3(idx, P, S, d.Get(bx, by)) & vmask);
  });
  return true;
}

} // namespace plat::gdi
