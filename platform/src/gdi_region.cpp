// Regions: y-banded span lists, boolean combination, polygon scan conversion
// and the region API.
#include "gdi_internal.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat::gdi {
namespace {
bool SameSpans(const std::vector<Span> &a, const std::vector<Span> &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].x0 != b[i].x0 || a[i].x1 != b[i].x1) return false;
  return true;
}

// Keeps a region in its one standard form: no empty bands, and touching bands with equal spans
// joined into one. Operator== and Complexity depend on this. Bands must be pushed from top to
// bottom, because only the last one is checked for joining.
void PushBand(std::vector<Band> &out, int y0, int y1, std::vector<Span> &&spans) {
  if (spans.empty() || y1 <= y0) return;
  if (!out.empty() && out.back().y1 == y0 && SameSpans(out.back().spans, spans)) {
    out.back().y1 = y1;
    return;
  }
  out.push_back(Band{y0, y1, std::move(spans)});
}

// Finds the first span that ends after x, so spans must be sorted and disjoint. Ends are
// exclusive: with 0..5 and 8..10, x = 5 reaches the second span, which starts later, and the
// answer is false.
bool InSpans(const std::vector<Span> &s, int x) {
  auto it = std::upper_bound(s.begin(), s.end(), x, [](int v, const Span &sp) { return v < sp.x1; });
  return it != s.end() && it->x0 <= x;
}

std::vector<Span> Combine1D(const std::vector<Span> &a, const std::vector<Span> &b, int mode) {
  // Membership can change only at a span edge, so it is enough to test the left edge of each
  // interval between neighbouring edges. XOR of 0..10 and 5..15 has edges 0, 5, 10, 15 and gives
  // 0..5 and 10..15.
  std::vector<int> xs;
  for (auto &s : a) { xs.push_back(s.x0); xs.push_back(s.x1); }
  for (auto &s : b) { xs.push_back(s.x0); xs.push_back(s.x1); }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::vector<Span> out;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    bool ia = InSpans(a, xs[i]), ib = InSpans(b, xs[i]);
    // Any mode other than AND, OR and XOR acts as RGN_DIFF, keeping what is in a but not in b.
    bool in = mode == RGN_AND ? (ia && ib) : mode == RGN_OR ? (ia || ib) : mode == RGN_XOR ? (ia != ib) : (ia && !ib);
    if (!in) continue;
    // Joins adjoining intervals, so OR of the same two spans gives the single span 0..15 and not
    // three pieces.
    if (!out.empty() && out.back().x1 == xs[i]) out.back().x1 = xs[i + 1];
    else out.push_back(Span{xs[i], xs[i + 1]});
  }
  return out;
}

// The returned reference points into r or to a shared empty list, and holds only as long as r is
// not changed.
const std::vector<Span> &SpansAt(const Rgn &r, int y) {
  static const std::vector<Span> none;
  const Band *b = r.BandAt(y);
  return b ? b->spans : none;
}
} // namespace

// Corners may come in either order. A rectangle without width or height gives a region with no
// bands.
Rgn Rgn::FromRect(int l, int t, int r, int b) {
  Rgn g;
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  if (l < r && t < b) g.bands.push_back(Band{t, b, {Span{l, r}}});
  return g;
}

Rgn Rgn::Combine(const Rgn &a, const Rgn &b, int mode) {
  if (mode == RGN_COPY) return a;
  // Cuts the plane into strips at every band edge of both regions. Within a strip neither region
  // changes, so one Combine1D at its top row serves all its rows. Strips that come out empty are
  // dropped by PushBand, and equal neighbours are joined again.
  std::vector<int> ys;
  for (auto &bd : a.bands) { ys.push_back(bd.y0); ys.push_back(bd.y1); }
  for (auto &bd : b.bands) { ys.push_back(bd.y0); ys.push_back(bd.y1); }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  Rgn out;
  for (size_t i = 0; i + 1 < ys.size(); ++i)
    PushBand(out.bands, ys[i], ys[i + 1], Combine1D(SpansAt(a, ys[i]), SpansAt(b, ys[i]), mode));
  return out;
}

// Entry i of rows describes row y0 + i. Its spans may be unsorted, overlapping or empty, as the
// scan converters leave them.
Rgn Rgn::FromRows(int y0, const std::vector<std::vector<Span>> &rows) {
  Rgn out;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Sort and merge the row's spans.
    std::vector<Span> s = rows[i];
    std::sort(s.begin(), s.end(), [](const Span &p, const Span &q) { return p.x0 < q.x0; });
    std::vector<Span> m;
    for (auto &sp : s) {
      if (sp.x1 <= sp.x0) continue;
      // Spans that merely touch are joined as well, since two lists covering the same pixels must
      // compare equal.
      if (!m.empty() && sp.x0 <= m.back().x1) m.back().x1 = std::max(m.back().x1, sp.x1);
      else m.push_back(sp);
    }
    PushBand(out.bands, y0 + int(i), y0 + int(i) + 1, std::move(m));
  }
  return out;
}

// Reads the first and last span of each band directly, which relies on bands never being stored
// without spans. Right and bottom are exclusive.
RECT Rgn::Box() const {
  if (bands.empty()) return RECT{0, 0, 0, 0};
  RECT r{INT32_MAX, bands.front().y0, INT32_MIN, bands.back().y1};
  for (auto &b : bands) {
    r.left = std::min(r.left, b.spans.front().x0);
    r.right = std::max(r.right, b.spans.back().x1);
  }
  return r;
}

// One band with one span is a rectangle. This holds however the region was built, because PushBand
// joins equal neighbouring bands.
int Rgn::Complexity() const {
  if (bands.empty()) return NULLREGION;
  return bands.size() == 1 && bands[0].spans.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Binary search for the first band ending below y; a y in a gap between bands lands on the next
// band and yields null. The pointer is good only until the bands change.
const Band *Rgn::BandAt(int y) const {
  auto it = std::upper_bound(bands.begin(), bands.end(), y, [](int v, const Band &b) { return v < b.y1; });
  if (it == bands.end() || it->y0 > y) return nullptr;
  return &*it;
}

bool Rgn::Contains(int x, int y) const {
  const Band *b = BandAt(y);
  return b && InSpans(b->spans, x);
}

// Shifting everything by the same amount keeps the order and the gaps, so nothing needs sorting or
// joining again.
void Rgn::Offset(int dx, int dy) {
  for (auto &b : bands) {
    b.y0 += dy;
    b.y1 += dy;
    for (auto &s : b.spans) { s.x0 += dx; s.x1 += dx; }
  }
}

std::vector<RECT> Rgn::Rects() const {
  std::vector<RECT> out;
  for (auto &b : bands)
    for (auto &s : b.spans) out.push_back(RECT{s.x0, b.y0, s.x1, b.y1});
  return out;
}

// Comparing the lists is enough, because equal pixel sets are stored as equal bands and spans.
bool Rgn::operator==(const Rgn &o) const {
  if (bands.size() != o.bands.size()) return false;
  for (size_t i = 0; i < bands.size(); ++i)
    if (bands[i].y0 != o.bands[i].y0 || bands[i].y1 != o.bands[i].y1 || !SameSpans(bands[i].spans, o.bands[i].spans))
      return false;
  return true;
}

Rgn PolygonRgn(const std::vector<std::vector<PointF>> &polys, int fillMode) {
  double ymin = 1e18, ymax = -1e18;
  for (auto &p : polys)
    for (auto &pt : p) { ymin = std::min(ymin, pt.y); ymax = std::max(ymax, pt.y); }
  if (ymin > ymax) return Rgn{};
  int y0 = (int)std::floor(ymin), y1 = (int)std::ceil(ymax);
  // Shapes taller than 1048576 rows give an empty region instead of allocating a list for each
  // row.
  if (y1 - y0 > 1 << 20) return Rgn{};
  std::vector<std::vector<Span>> rows(size_t(y1 - y0));
  struct Cross { double x; int dir; };
  std::vector<Cross> xs;
  for (int y = y0; y < y1; ++y) {
    double yc = y + 0.5;
    xs.clear();
    for (auto &p : polys) {
      size_t n = p.size();
      for (size_t i = 0; i < n; ++i) {
        const PointF &a = p[i], &b = p[(i + 1) % n];
        // Horizontal edges never cross a sample line, and the division below would be by zero for
        // them.
        if (a.y == b.y) continue;
        double lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
        // The upper end counts and the lower end does not, so a vertex exactly on the sample line
        // between two edges running the same way is counted once.
        if (yc < lo || yc >= hi) continue;
        xs.push_back(Cross{a.x + (yc - a.y) * (b.x - a.x) / (b.y - a.y), b.y > a.y ? 1 : -1});
      }
    }
    std::sort(xs.begin(), xs.end(), [](const Cross &p, const Cross &q) { return p.x < q.x; });
    auto emit = [&](double xa, double xb) {
      // A pixel belongs to the span when its centre lies in [xa, xb). From 2.3 to 4.5 this gives s
      // = 2 and e = 4, so pixels 2 and 3; shapes sharing an edge thus do not both claim a pixel.
      int s = (int)std::ceil(xa - 0.5), e = (int)std::ceil(xb - 0.5);
      if (e > s) rows[size_t(y - y0)].push_back(Span{s, e});
    };
    // Winding mode fills from where the direction sum leaves zero to where it returns to it, so
    // overlapping parts of the same direction stay filled. The other mode pairs crossings in turn,
    // leaving every second area open.
    if (fillMode == WINDING) {
      int w = 0;
      double start = 0;
      for (auto &c : xs) {
        int before = w;
        w += c.dir;
        if (before == 0 && w != 0) start = c.x;
        else if (before != 0 && w == 0) emit(start, c.x);
      }
    } else {
      for (size_t i = 0; i + 1 < xs.size(); i += 2) emit(xs[i].x, xs[i + 1].x);
    }
  }
  return Rgn::FromRows(y0, rows);
}

// Pixels whose centres lie in the ellipse inscribed in (l, t, r, b), with
// straight sides when the corner ellipse (cw x ch) is smaller than the box.
Rgn RoundShapeRgn(int l, int t, int r, int b, double cw, double ch) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  if (r - l <= 0 || b - t <= 0) return Rgn{};
  // Corner sizes larger than the box are cut to it, so a corner as large as the box turns the
  // shape into a full ellipse.
  cw = std::min<double>(std::abs(cw), r - l);
  ch = std::min<double>(std::abs(ch), b - t);
  double rx = cw / 2, ry = ch / 2;
  std::vector<std::vector<Span>> rows(size_t(b - t));
  for (int y = t; y < b; ++y) {
    double yc = y + 0.5;
    // Height of the row's centre within the top or bottom corner zone; it stays 0 on the straight
    // part, where the span takes the full width.
    double dy = 0;
    if (yc < t + ry) dy = t + ry - yc;
    else if (yc > b - ry) dy = yc - (b - ry);
    double half;
    if (dy == 0) half = rx;
    else if (ry <= 0 || dy > ry) continue;
    else half = rx * std::sqrt(1 - (dy / ry) * (dy / ry));
    double xa = l + rx - half, xb = r - rx + half;
    int s = (int)std::ceil(xa - 0.5), e = (int)std::ceil(xb - 0.5);
    if (e > s) rows[size_t(y - t)].push_back(Span{s, e});
  }
  return Rgn::FromRows(t, rows);
}

} // namespace plat::gdi

using namespace plat::gdi;

namespace {
HRGN NewRegion(Rgn r) {
  auto g = std::make_shared<Region>();
  g->rgn = std::move(r);
  return (HRGN)Register(g);
}
// Sets ERROR_INVALID_HANDLE when the lookup fails, so callers only return their failure value. The
// shared pointer keeps the region alive while a call works on it.
std::shared_ptr<Region> RegionFrom(HRGN h) {
  auto r = LookupAs<Region>(h, OBJ_REGION);
  if (!r) SetLastError(ERROR_INVALID_HANDLE);
  return r;
}
} // namespace

extern "C" {

HRGN WINAPI CreateRectRgn(INT left, INT top, INT right, INT bottom) {
  return NewRegion(Rgn::FromRect(left, top, right, bottom));
}

HRGN WINAPI CreateRectRgnIndirect(const RECT *rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN WINAPI CreateEllipticRgn(INT left, INT top, INT right, INT bottom) {
  // Passing the full width and height as the corner size leaves no straight sides.
  return NewRegion(RoundShapeRgn(left, top, right, bottom, std::abs(right - left), std::abs(bottom - top)));
}

HRGN WINAPI CreateRoundRectRgn(INT left, INT top, INT right, INT bottom, INT w, INT h) {
  return NewRegion(RoundShapeRgn(left, top, right, bottom, w, h));
}

HRGN WINAPI CreatePolyPolygonRgn(const POINT *pts, const INT *counts, INT polygons, INT fillMode) {
  if (!pts || !counts || polygons <= 0 || (fillMode != ALTERNATE && fillMode != WINDING)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<std::vector<PointF>> polys;
  // Runs on through all polygons, as their points lie one after another in pts; the array must
  // hold the sum of all counts.
  size_t k = 0;
  for (INT i = 0; i < polygons; ++i) {
    if (counts[i] < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    std::vector<PointF> p;
    for (INT j = 0; j < counts[i]; ++j, ++k) p.push_back(PointF{double(pts[k].x), double(pts[k].y)});
    polys.push_back(std::move(p));
  }
  return NewRegion(PolygonRgn(polys, fillMode));
}

HRGN WINAPI CreatePolygonRgn(const POINT *pts, INT count, INT fillMode) {
  return CreatePolyPolygonRgn(pts, &count, 1, fillMode);
}

INT WINAPI CombineRgn(HRGN dest, HRGN src1, HRGN src2, INT mode) {
  auto d = RegionFrom(dest), a = RegionFrom(src1);
  if (!d || !a || mode < RGN_AND || mode > RGN_COPY) return ERROR;
  // A copy is finished before src2 is looked up, so src2 may be null in this mode.
  if (mode == RGN_COPY) {
    d->rgn = a->rgn;
    return d->rgn.Complexity();
  }
  auto b = RegionFrom(src2);
  if (!b) return ERROR;
  // Combine builds a separate result before the assignment, so dest may be the same region as
  // either source.
  d->rgn = Rgn::Combine(a->rgn, b->rgn, mode);
  return d->rgn.Complexity();
}

BOOL WINAPI SetRectRgn(HRGN rgn, INT left, INT top, INT right, INT bottom) {
  auto r = RegionFrom(rgn);
  if (!r) return FALSE;
  // Replaces the contents of the existing object, so the handle stays the same.
  r->rgn = Rgn::FromRect(left, top, right, bottom);
  return TRUE;
}

INT WINAPI OffsetRgn(HRGN rgn, INT x, INT y) {
  auto r = RegionFrom(rgn);
  if (!r) return ERROR;
  r->rgn.Offset(x, y);
  return r->rgn.Complexity();
}

INT WINAPI GetRgnBox(HRGN rgn, LPRECT rect) {
  auto r = RegionFrom(rgn);
  if (!r || !rect) return ERROR;
  *rect = r->rgn.Box();
  return r->rgn.Complexity();
}

BOOL WINAPI PtInRegion(HRGN rgn, INT x, INT y) {
  auto r = RegionFrom(rgn);
  return r && r->rgn.Contains(x, y);
}

BOOL WINAPI RectInRegion(HRGN rgn, const RECT *rect) {
  auto r = RegionFrom(rgn);
  if (!r || !rect) return FALSE;
  // FromRect puts swapped edges in order first; a rectangle without area shares no pixel with the
  // region and gives FALSE.
  return !Rgn::Combine(r->rgn, Rgn::FromRect(rect->left, rect->top, rect->right, rect->bottom), RGN_AND).Empty();
}

BOOL WINAPI EqualRgn(HRGN a, HRGN b) {
  auto ra = RegionFrom(a), rb = RegionFrom(b);
  // ERROR is 0, so a bad handle reads as not equal.
  if (!ra || !rb) return ERROR;
  return ra->rgn == rb->rgn;
}

DWORD WINAPI GetRegionData(HRGN rgn, DWORD count, LPRGNDATA data) {
  auto r = RegionFrom(rgn);
  if (!r) return 0;
  auto rects = r->rgn.Rects();
  DWORD need = DWORD(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
  // A null buffer asks for the size in bytes, so a caller can allocate and call again. A buffer
  // that is too small returns 0 and is left unwritten.
  if (!data) return need;
  if (count < need) return 0;
  data->rdh.dwSize = sizeof(RGNDATAHEADER);
  data->rdh.iType = RDH_RECTANGLES;
  data->rdh.nCount = DWORD(rects.size());
  // Counts the rectangles alone, without the header, unlike the returned size.
  data->rdh.nRgnSize = DWORD(rects.size() * sizeof(RECT));
  data->rdh.rcBound = r->rgn.Box();
  std::memcpy(data->Buffer, rects.data(), rects.size() * sizeof(RECT));
  return need;
}

} // extern "C"
