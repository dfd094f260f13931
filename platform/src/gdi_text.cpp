// Text: measuring, glyph placement, drawing glyphs rendered by FreeType
// (also rotated and into paths), font enumeration and DrawTextW.
#include "gdi_font.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include FT_OUTLINE_H

namespace plat::gdi {
namespace {

// Text ready for measuring or drawing: glyphs and adv run in parallel, and width is the sum of
// adv.
struct Run {
  FontInst font;
  std::vector<UINT> glyphs;
  std::vector<int> adv;  // device pixels
  int width = 0;
};

bool FontFor(DC &dc, FontInst &f) {
  const LOGFONTW &lf = dc.st.font->lf;
  double h = lf.lfHeight, w = lf.lfWidth;
  if (dc.st.mapMode != MM_TEXT) {
    // The sign is kept because a negative lfHeight asks for a character height and a positive one
    // for a cell height. At 2 pixels per unit, -12 becomes -24.
    h = (h < 0 ? -1 : 1) * ScaleY(dc.st, std::abs(h));
    w = ScaleX(dc.st, std::abs(w));
  }
  return ResolveFont(lf, h, w, f);
}

// Resolves the DC's font, turns the text into glyphs and fixes their advances in whole device
// pixels, so measuring and drawing agree on positions. Fails when the font cannot be resolved.
bool MakeRun(DC &dc, const WCHAR *text, size_t n, bool glyphIndices, const INT *dx, bool pdy, Run &r) {
  if (!FontFor(dc, r.font)) return false;
  r.glyphs = GlyphsOf(r.font, text, n, glyphIndices);
  int extra = (int)std::lround(ScaleX(dc.st, dc.st.charExtra));
  for (size_t i = 0; i < r.glyphs.size(); ++i) {
    // Spacing from the caller replaces both the font's advance and the extra character spacing.
    // With pdy the array holds x, y pairs and the y values are skipped: {10, 0, 12, 0} gives
    // advances 10 and 12 in MM_TEXT.
    int a = dx ? (int)std::lround(ScaleX(dc.st, dx[pdy ? 2 * i : i])) : GlyphAdvance(r.font, r.glyphs[i]) + extra;
    r.adv.push_back(a);
    r.width += a;
  }
  return true;
}

// Divides by the device size of one logical unit and rounds halves away from zero: at 2 pixels per
// unit, 15 pixels become 8 units.
int ToLogicalX(const DC &dc, double v) { return (int)std::lround(dc.st.mapMode == MM_TEXT ? v : v / ScaleX(dc.st, 1)); }
int ToLogicalY(const DC &dc, double v) { return (int)std::lround(dc.st.mapMode == MM_TEXT ? v : v / ScaleY(dc.st, 1)); }

using Frame = TextFrame;

Frame Place(DC &dc, const Run &r, PointF ref) {
  return PlaceText(dc.st.align, r.font.lf.lfEscapement, r.width, r.font.metrics.tmAscent, r.font.metrics.tmDescent, ref);
}

PointF At(const Frame &f, double s, double t) { return f.At(s, t); }

// Leaves the glyph in the face's slot, as an outline or as a rendered bitmap, where the next load
// overwrites it. The caller must hold the font mutex until it has finished reading the slot. The
// result is placed relative to the whole pixel ix, iy.
void LoadGlyph(const Run &r, const Frame &f, UINT glyph, PointF pen, bool outline, bool mono, int &ix, int &iy) {
  FT_Face face = r.font.ft;
  // FreeType's y axis points up and the device's points down, hence the minus sign.
  double c = f.dir.x, s = -f.dir.y;
  FT_Matrix m;
  // 16.16 fixed point, where 65536 is 1. xScale is in the x column alone, so it stretches the
  // glyph along its baseline before the rotation.
  m.xx = (FT_Fixed)std::lround(c * r.font.xScale * 65536);
  m.xy = (FT_Fixed)std::lround(-s * 65536);
  m.yx = (FT_Fixed)std::lround(s * r.font.xScale * 65536);
  m.yy = (FT_Fixed)std::lround(c * 65536);
  ix = (int)std::floor(pen.x);
  iy = (int)std::floor(pen.y);
  // The fraction of the pen position in 1/64 pixel, with y flipped: a pen at (10.25, 5.5) gives ix
  // 10, iy 5 and a delta of (16, -32).
  FT_Vector delta{(FT_Pos)std::lround((pen.x - ix) * 64), (FT_Pos)std::lround(-(pen.y - iy) * 64)};
  // At 72 dpi a point is a pixel, so the em size in pixels can be passed as it is, in 1/64 units.
  FT_Set_Char_Size(face, 0, (FT_F26Dot6)std::lround(r.font.emPx * 64), 72, 72);
  FT_Set_Transform(face, &m, &delta);
  bool plain = s == 0 && c == 1 && r.font.xScale == 1;
  FT_Int32 flags = FT_LOAD_NO_BITMAP;
  // Hinting fits stems to the upright pixel grid, so it is left out for rotated or stretched
  // glyphs and for path outlines.
  if (outline || !plain) flags |= FT_LOAD_NO_HINTING;
  else flags |= mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL;
  if (FT_Load_Glyph(face, glyph, flags) == 0 && !outline)
    FT_Render_Glyph(face->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL);
  // The face keeps its transform, so it is cleared here lest the next load on this face inherit
  // it.
  FT_Set_Transform(face, nullptr, nullptr);
}

// Outline of a glyph as polygons, in device coordinates.
struct OutlineSink {
  std::vector<std::vector<PointF>> polys;
  double ox, oy;
  PointF last{0, 0};
  // Converts 1/64 pixels to device coordinates and flips y: with origin (10, 20), the point (96,
  // 32) becomes (11.5, 19.5).
  PointF Dev(const FT_Vector *v) const { return PointF{ox + v->x / 64.0, oy - v->y / 64.0}; }
};
// Starts a new polygon per contour. FreeType calls this before the line and curve callbacks of a
// contour, so polys.back() exists there. Returning 0 lets the decomposition go on.
int MoveTo(const FT_Vector *to, void *u) {
  auto *s = static_cast<OutlineSink *>(u);
  s->polys.emplace_back();
  s->last = s->Dev(to);
  s->polys.back().push_back(s->last);
  return 0;
}
int LineTo(const FT_Vector *to, void *u) {
  auto *s = static_cast<OutlineSink *>(u);
  s->last = s->Dev(to);
  s->polys.back().push_back(s->last);
  return 0;
}
int ConicTo(const FT_Vector *c, const FT_Vector *to, void *u) {
  auto *s = static_cast<OutlineSink *>(u);
  PointF p0 = s->last, p1 = s->Dev(c), p2 = s->Dev(to);
  // Eight straight pieces stand in for the curve. The loop starts at 1 because the start point is
  // already in the polygon; halfway, the weights are 1/4, 1/2 and 1/4.
  for (int i = 1; i <= 8; ++i) {
    double t = i / 8.0, v = 1 - t;
    s->polys.back().push_back(PointF{v * v * p0.x + 2 * v * t * p1.x + t * t * p2.x, v * v * p0.y + 2 * v * t * p1.y + t * t * p2.y});
  }
  s->last = p2;
  return 0;
}
int CubicTo(const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *to, void *u) {
  auto *s = static_cast<OutlineSink *>(u);
  PointF p0 = s->last, p1 = s->Dev(c1), p2 = s->Dev(c2), p3 = s->Dev(to);
  // As for the conic curve, with ten pieces and two control points; halfway, the weights are 1/8,
  // 3/8, 3/8 and 1/8.
  for (int i = 1; i <= 10; ++i) {
    double t = i / 10.0, v = 1 - t;
    s->polys.back().push_back(PointF{v * v * v * p0.x + 3 * v * v * t * p1.x + 3 * v * t * t * p2.x + t * t * t * p3.x,
                                     v * v * v * p0.y + 3 * v * v * t * p1.y + 3 * v * t * t * p2.y + t * t * t * p3.y});
  }
  // The next segment of the contour starts from this point.
  s->last = p3;
  return 0;
}

// Puts one text pixel at device position x, y. The clip is tested in device coordinates, and the
// canvas origin is added afterwards to reach the bitmap. cover runs from 0 for nothing to 255 for
// full text colour.
void BlendPixel(Canvas &c, const Rgn &clip, int x, int y, COLORREF text, uint32_t textValue, int cover) {
  if (cover <= 0 || !clip.Contains(x, y)) return;
  Bitmap &b = *c.bm;
  int bx = x + c.org.x, by = y + c.org.y;
  // Bitmaps of up to 8 bits per pixel are not blended: cover of 128 or more sets the text value
  // and less leaves the pixel alone.
  if (cover >= 255 || b.bpp <= 8) {
    if (cover >= 128) b.Set(bx, by, textValue);
    return;
  }
  COLORREF d = b.ToColor(b.Get(bx, by));
  // Adding 127 rounds the division to nearest: text 200 over background 100 at cover 64 gives
  // 32027 / 255 = 125.
  auto mix = [cover](int fg, int bg) { return (fg * cover + bg * (255 - cover) + 127) / 255; };
  b.Set(bx, by, b.FromColor(RGB(mix(GetRValue(text), GetRValue(d)), mix(GetGValue(text), GetGValue(d)),
                                 mix(GetBValue(text), GetBValue(d)))));
}

// Fills a rectangle given in the run's own axes: s along the baseline and t across it, negative
// above. It goes through a polygon so that rotated text gets rotated backgrounds and lines. v is
// already in the bitmap's pixel format and is written without blending.
void FillQuad(DC &dc, Canvas &c, const Rgn &clip, const Frame &f, double s0, double s1, double t0, double t1, uint32_t v) {
  Rgn q = PolygonRgn({{At(f, s0, t0), At(f, s1, t0), At(f, s1, t1), At(f, s0, t1)}}, ALTERNATE);
  ForEachPixel(c, Rgn::Combine(q, clip, RGN_AND), [&](int x, int y) { c.bm->Set(x + c.org.x, y + c.org.y, v); });
  (void)dc;
}

// Draws a run with its reference point in device coordinates. In an open path it adds outlines and
// touches no pixels; otherwise it paints background, glyphs, underline and strikeout in that
// order.
bool DrawRun(DC &dc, Run &r, PointF ref, UINT options, const RECT *devRect, PointF *end) {
  Frame f = Place(dc, r, ref);
  if (end) *end = At(f, r.width, 0);
  // Held to the end because LoadGlyph changes the face and leaves its result there.
  std::lock_guard<std::recursive_mutex> g(FontMutex());
  if (dc.inPath) {
    double pos = 0;
    for (size_t i = 0; i < r.glyphs.size(); ++i) {
      PointF pen = At(f, pos, 0);
      int ix, iy;
      LoadGlyph(r, f, r.glyphs[i], pen, true, false, ix, iy);
      OutlineSink sink;
      sink.ox = ix;
      sink.oy = iy;
      FT_Outline_Funcs fn{MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
      // A glyph without an outline adds no figure, but the pen still moves on by its advance.
      if (r.font.ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE) FT_Outline_Decompose(&r.font.ft->glyph->outline, &fn, &sink);
      for (auto &p : sink.polys) dc.path.push_back(PathFigure{std::move(p), true});
      pos += r.adv[i];
    }
    return true;
  }
  Canvas c = MakeCanvas(dc);
  if (!c.ok()) return false;
  Rgn clip = c.clip;
  if (devRect && (options & ETO_CLIPPED))
    clip = Rgn::Combine(clip, Rgn::FromRect(devRect->left, devRect->top, devRect->right, devRect->bottom), RGN_AND);
  const TEXTMETRICW &tm = r.font.metrics;
  // Painted before the glyphs, which it would otherwise cover. It spans the run's width from
  // ascent to descent, whatever rectangle the caller passed.
  if (dc.st.bkMode == OPAQUE)
    FillQuad(dc, c, clip, f, 0, r.width, -tm.tmAscent, tm.tmDescent, c.bm->FromColor(ResolveColor(dc, dc.st.bk)));
  COLORREF text = ResolveColor(dc, dc.st.text);
  uint32_t tv = c.bm->FromColor(text);
  BYTE q = r.font.lf.lfQuality;
  // Qualities other than these three get one-bit glyphs, whose cover is 0 or 255, so no mixed
  // colours appear.
  bool mono = !(q == ANTIALIASED_QUALITY || q == CLEARTYPE_QUALITY || q == 6);
  double pos = 0;
  for (size_t i = 0; i < r.glyphs.size(); ++i) {
    PointF pen = At(f, pos, 0);
    pos += r.adv[i];
    int ix, iy;
    LoadGlyph(r, f, r.glyphs[i], pen, false, mono, ix, iy);
    FT_GlyphSlot slot = r.font.ft->glyph;
    const FT_Bitmap &bm = slot->bitmap;
    // bitmap_top counts upwards from the glyph origin, so it is subtracted: origin row 20 with a
    // top of 10 puts the first row at 10.
    int left = ix + slot->bitmap_left, top = iy - slot->bitmap_top;
    for (unsigned yy = 0; yy < bm.rows; ++yy) {
      // A negative pitch means the rows are stored bottom up: with 3 rows and pitch -4, the top
      // row begins at byte 8.
      const unsigned char *row = bm.buffer + (bm.pitch >= 0 ? yy * bm.pitch : (bm.rows - 1 - yy) * -bm.pitch);
      for (unsigned xx = 0; xx < bm.width; ++xx) {
        // One-bit rows hold the leftmost pixel in the highest bit: column 10 is byte 1, shifted
        // right by 5.
        int cover = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (((row[xx >> 3] >> (7 - (xx & 7))) & 1) ? 255 : 0) : row[xx];
        BlendPixel(c, clip, left + int(xx), top + int(yy), text, tv, cover);
      }
    }
  }
  // Pixels per font unit, needed because the underline values of the face are in font units.
  double s = r.font.emPx / r.font.upem;
  double thick = std::max(1.0, std::round(r.font.ft->underline_thickness * s));
  if (r.font.lf.lfUnderline) {
    // The position is the middle of the line and negative below the baseline, so half the
    // thickness is taken off to get the top edge. Position -100 and thickness 50 in a 1000-unit
    // font at 40 pixels give t from 3 to 5. The line starts at least one pixel below the baseline.
    double t0 = std::max(1.0, std::round(-r.font.ft->underline_position * s - thick / 2));
    FillQuad(dc, c, clip, f, 0, r.width, t0, t0 + thick, tv);
  }
  if (r.font.lf.lfStrikeOut) {
    // A third of the ascent above the baseline: an ascent of 16 puts the top edge at -5.
    double t0 = -std::round(tm.tmAscent / 3.0);
    FillQuad(dc, c, clip, f, 0, r.width, t0, t0 + thick, tv);
  }
  return true;
}

// Text of a DC whose drawing goes to its device: glyphs and their baseline
// origins in device space.
bool SinkText(DC &dc, const Run &r, PointF ref, UINT options, const RECT *opaque, const WCHAR *text, UINT count) {
  DrawSink::Text t;
  // A rectangle may be passed for clipping alone, so the flag decides whether it is to be filled.
  t.opaque = opaque && (options & ETO_OPAQUE);
  if (opaque) t.opaqueRect = *opaque;
  t.lf = dc.st.font->lf;
  t.height = t.lf.lfHeight;
  t.width = t.lf.lfWidth;
  // The same scaling as in FontFor, so the sink is given the size the run was measured with.
  if (dc.st.mapMode != MM_TEXT) {
    t.height = (t.height < 0 ? -1 : 1) * ScaleY(dc.st, std::abs(t.height));
    t.width = ScaleX(dc.st, std::abs(t.width));
  }
  Frame f = Place(dc, r, ref);
  double along = 0;
  for (size_t i = 0; i < r.glyphs.size(); ++i) {
    t.glyphs.push_back(r.glyphs[i]);
    t.origins.push_back(At(f, along, 0));
    along += r.adv[i];
  }
  // With ETO_GLYPH_INDEX the text holds glyph numbers, so chars stays empty.
  if (!(options & ETO_GLYPH_INDEX) && text) t.chars.assign(text, text + count);
  t.box = FrameBox(f, r.width, r.font.metrics.tmAscent, r.font.metrics.tmDescent);
  // The box is the upright bounds; the cell adds the true corners and is empty unless the text is
  // slanted.
  t.cell = FrameCell(f, r.width, r.font.metrics.tmAscent, r.font.metrics.tmDescent);
  return dc.sink->DrawText(dc, t);
}

} // namespace

void TextAngle(LONG tenths, double &cosA, double &sinA) {
  // Brings the angle into 0 to 3599, so -900 is handled as 2700.
  LONG t = tenths % 3600;
  if (t < 0) t += 3600;
  // Quarter turns are given exactly. cos of 90 degrees computed in floating point is not quite 0,
  // and FrameCell compares the direction with 0.
  switch (t) {
  case 0: cosA = 1; sinA = 0; return;
  case 900: cosA = 0; sinA = 1; return;
  case 1800: cosA = -1; sinA = 0; return;
  case 2700: cosA = 0; sinA = -1; return;
  default: break;
  }
  double a = t / 10.0 * M_PI / 180.0;
  cosA = std::cos(a);
  sinA = std::sin(a);
}

// Finds where the baseline starts and which way it runs, from the alignment and the angle in
// tenths of a degree. dir points along the text and down across it, in a space where y grows
// downwards: at 900, dir is (0, -1) and down is (1, 0).
TextFrame PlaceText(UINT align, LONG escapement, double width, double ascent, double descent, PointF ref) {
  TextFrame f;
  double c, s;
  TextAngle(escapement, c, s);
  f.dir = PointF{c, -s};
  f.down = PointF{s, c};
  // TA_CENTER contains the TA_RIGHT bit, so the whole mask has to be tested first. A width of 100
  // shifts the start by -50 when centred and by -100 when right aligned.
  double along = (align & TA_CENTER) == TA_CENTER ? -width / 2.0 : (align & TA_RIGHT) ? -width : 0;
  // TA_BASELINE contains the TA_BOTTOM bit, hence the same order. With top alignment the baseline
  // lies one ascent below the reference point.
  double across = (align & TA_BASELINE) == TA_BASELINE ? 0 : (align & TA_BOTTOM) ? -descent : ascent;
  f.base = PointF{ref.x + along * f.dir.x + across * f.down.x, ref.y + along * f.dir.y + across * f.down.y};
  // Centring an odd width gives half pixels; rounding keeps horizontal glyphs on whole ones, since
  // the advances are whole too.
  if (f.Horizontal()) f.base = PointF{std::round(f.base.x), std::round(f.base.y)};
  return f;
}

RECT FrameBox(const TextFrame &f, double width, double ascent, double descent) {
  PointF corners[4] = {f.At(0, -ascent), f.At(width, -ascent), f.At(0, descent), f.At(width, descent)};
  double l = corners[0].x, tp = corners[0].y, rt = l, b = tp;
  for (auto &c : corners) {
    l = std::min(l, c.x);
    rt = std::max(rt, c.x);
    tp = std::min(tp, c.y);
    b = std::max(b, c.y);
  }
  // Rounded outwards, so the box also covers partly touched pixels at the edges.
  return RECT{LONG(std::floor(l)), LONG(std::floor(tp)), LONG(std::ceil(rt)), LONG(std::ceil(b))};
}

std::vector<PointF> FrameCell(const TextFrame &f, double width, double ascent, double descent) {
  // For text along an axis, FrameBox already describes the cell.
  if (f.dir.x == 0 || f.dir.y == 0) return {};
  return {f.At(0, -ascent), f.At(width, -ascent), f.At(width, descent), f.At(0, descent)};
}

} // namespace plat::gdi

using namespace plat::gdi;

extern "C" {

// Paints the opaque rectangle, offers the text to the DC's sink if there is one, and otherwise
// builds a run for SinkText or DrawRun. The current position moves after successful output.
BOOL WINAPI ExtTextOutW(HDC hdc, INT x, INT y, UINT options, const RECT *rect, LPCWSTR text, UINT count, const INT *dx) {
  auto dc = DCFrom(hdc);
  if (!dc || (!text && count)) return FALSE;
  dc->Record(Fmt("ExtTextOutW(%d,%d,%04X,\"%s\")", x, y, options,
                 (options & ETO_GLYPH_INDEX) ? "<glyphs>" : plat::ToUtf8(std::u16string_view(text ? text : u"", count)).c_str()));
  RECT devRect{};
  if (rect) devRect = ToDeviceRect(dc->st, rect->left, rect->top, rect->right, rect->bottom);
  // Comes before the text so that the glyphs end up on top, and before the test for an empty
  // count, because an empty string with ETO_OPAQUE is a way to fill a rectangle.
  if (rect && (options & ETO_OPAQUE) && !dc->inPath) {
    Canvas c = MakeCanvas(*dc);
    if (c.ok()) {
      uint32_t bk = c.bm->FromColor(ResolveColor(*dc, dc->st.bk));
      Rgn r = Rgn::FromRect(devRect.left, devRect.top, devRect.right, devRect.bottom);
      ForEachPixel(c, r, [&](int px, int py) { c.bm->Set(px + c.org.x, py + c.org.y, bk); });
    }
  }
  bool toSink = dc->sink && !dc->inPath;
  // The sink gets the raw text first. If it reports the call as handled, its result is returned
  // and the rest is skipped, including the move of the current position.
  if (toSink && count) {
    bool handled = false;
    POINT ref = (dc->st.align & TA_UPDATECP) ? dc->st.cur : POINT{x, y};
    BOOL done = dc->sink->DeviceText(*dc, ToDeviceF(dc->st, ref.x, ref.y), options, rect ? &devRect : nullptr, text,
                                     count, dx, handled);
    if (handled) return done;
  }
  if (count == 0) {
    // With no glyphs to carry it, the rectangle is sent to the sink as a text of its own.
    if (toSink && rect && (options & ETO_OPAQUE)) {
      DrawSink::Text t;
      t.opaque = true;
      t.opaqueRect = devRect;
      return dc->sink->DrawText(*dc, t);
    }
    return TRUE;
  }
  Run r;
  if (!MakeRun(*dc, text, count, options & ETO_GLYPH_INDEX, dx, options & ETO_PDY, r)) return FALSE;
  bool cp = dc->st.align & TA_UPDATECP;
  // With TA_UPDATECP the x and y arguments are ignored and the text starts at the current
  // position.
  POINT refL = cp ? dc->st.cur : POINT{x, y};
  PointF end{};
  if (toSink ? !SinkText(*dc, r, ToDeviceF(dc->st, refL.x, refL.y), options, rect ? &devRect : nullptr, text, count)
             : !DrawRun(*dc, r, ToDeviceF(dc->st, refL.x, refL.y), options, rect ? &devRect : nullptr, &end))
    return FALSE;
  if (cp) {
    UINT al = dc->st.align;
    // Centred text leaves the current position where it was.
    if ((al & TA_CENTER) != TA_CENTER) {
      PointF ref = ToDeviceF(dc->st, refL.x, refL.y);
      double sign = (al & TA_RIGHT) ? -1 : 1;
      double ang = r.font.lf.lfEscapement / 10.0 * M_PI / 180.0;
      // Left-aligned text moves on by its width and right-aligned text moves back: from x 100 with
      // width 30 to 130 or 70. At 900 tenths the move is 30 pixels up instead.
      PointF np{ref.x + sign * r.width * std::cos(ang), ref.y - sign * r.width * std::sin(ang)};
      dc->st.cur = ToLogical(dc->st, (int)std::lround(np.x), (int)std::lround(np.y));
    }
  }
  return TRUE;
}

BOOL WINAPI TextOutW(HDC hdc, INT x, INT y, LPCWSTR text, INT count) {
  // A negative count would turn into a huge one in the cast.
  if (count < 0) return FALSE;
  return ExtTextOutW(hdc, x, y, 0, nullptr, text, (UINT)count, nullptr);
}

// Measures the text as DrawRun would space it. dx receives running totals, not single widths, and
// size covers the whole text even when maxExtent is smaller. For advances 8, 8, 8 and a limit of
// 20 in MM_TEXT, dx is 8, 16, 24 and fit is 2.
BOOL WINAPI GetTextExtentExPointW(HDC hdc, LPCWSTR text, INT count, INT maxExtent, LPINT fit, LPINT dx, LPSIZE size) {
  auto dc = DCFrom(hdc);
  if (!dc || !size || count < 0 || (!text && count)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Run r;
  if (!MakeRun(*dc, text, (size_t)count, false, nullptr, false, r)) return FALSE;
  int acc = 0, n = 0;
  for (size_t i = 0; i < r.adv.size(); ++i) {
    acc += r.adv[i];
    // The running sum is converted rather than each advance, so rounding errors do not add up.
    int logical = ToLogicalX(*dc, acc);
    if (fit && (maxExtent < 0 || logical <= maxExtent)) n = int(i) + 1;
    if (dx) dx[i] = logical;
  }
  if (fit) *fit = n;
  size->cx = ToLogicalX(*dc, r.width);
  size->cy = ToLogicalY(*dc, r.font.metrics.tmHeight);
  return TRUE;
}

BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR text, INT count, LPSIZE size) {
  return GetTextExtentExPointW(hdc, text, count, -1, nullptr, nullptr, size);
}

BOOL WINAPI GetTextExtentPointW(HDC hdc, LPCWSTR text, INT count, LPSIZE size) {
  return GetTextExtentPoint32W(hdc, text, count, size);
}

BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW tm) {
  auto dc = DCFrom(hdc);
  FontInst f;
  if (!dc || !tm || !FontFor(*dc, f)) return FALSE;
  *tm = f.metrics;
  // Each value is rounded by itself, so the height may differ from ascent plus descent: at 2
  // pixels per unit, 13 and 3 become 7 and 2, while 16 becomes 8.
  if (dc->st.mapMode != MM_TEXT) {
    for (LONG *v : {&tm->tmHeight, &tm->tmAscent, &tm->tmDescent, &tm->tmInternalLeading, &tm->tmExternalLeading})
      *v = ToLogicalY(*dc, *v);
    for (LONG *v : {&tm->tmAveCharWidth, &tm->tmMaxCharWidth}) *v = ToLogicalX(*dc, *v);
  }
  return TRUE;
}

INT WINAPI GetTextFaceW(HDC hdc, INT count, LPWSTR face) {
  auto dc = DCFrom(hdc);
  FontInst f;
  if (!dc || !FontFor(*dc, f)) return 0;
  // Without a buffer the result is the size needed, terminator included. For a five-letter name
  // that is 6; a buffer of 4 gets three letters and a terminator and returns 4.
  if (!face) return (INT)f.face.size() + 1;
  if (count <= 0) return 0;
  INT n = std::min<INT>(count - 1, (INT)f.face.size());
  std::memcpy(face, f.face.data(), size_t(n) * sizeof(WCHAR));
  face[n] = 0;
  return n + 1;
}

BOOL WINAPI GetCharWidth32W(HDC hdc, UINT first, UINT last, LPINT widths) {
  auto dc = DCFrom(hdc);
  FontInst f;
  if (!dc || !widths || last < first || !FontFor(*dc, f)) return FALSE;
  // The range includes last, so widths needs last - first + 1 entries. The extra character spacing
  // used by MakeRun is not added.
  for (UINT c = first; c <= last; ++c) widths[c - first] = ToLogicalX(*dc, GlyphAdvance(f, GlyphIndex(f, c)));
  return TRUE;
}

DWORD WINAPI GetGlyphIndicesW(HDC hdc, LPCWSTR text, INT count, LPWORD indices, DWORD flags) {
  auto dc = DCFrom(hdc);
  FontInst f;
  if (!dc || !text || !indices || count < 0 || !FontFor(*dc, f)) return GDI_ERROR;
  for (INT i = 0; i < count; ++i) {
    UINT gi = GlyphIndex(f, text[i]);
    // A character the font lacks has glyph 0; with flag bit 1 it is reported as 0xFFFF instead.
    indices[i] = (WORD)(gi == 0 && (flags & 1) ? 0xFFFF : gi);
  }
  return (DWORD)count;
}

DWORD WINAPI GetCharacterPlacementW(HDC hdc, LPCWSTR text, INT count, INT maxExtent, LPGCP_RESULTSW res, DWORD flags) {
  auto dc = DCFrom(hdc);
  if (!dc || !text || count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Run r;
  if (!MakeRun(*dc, text, (size_t)count, false, nullptr, false, r)) return 0;
  int width = r.width;
  if (res) {
    // nGlyphs is the room in the caller's arrays on entry, with 0 taken as count, and the number
    // handled on return.
    UINT n = std::min<UINT>((UINT)count, res->nGlyphs ? res->nGlyphs : (UINT)count);
    // With no array to fill there is nothing to overrun, so the whole text is measured.
    if (!res->lpGlyphs && !res->lpDx && !res->lpOutString && !res->lpOrder && !res->lpCaretPos) n = (UINT)count;
    int acc = 0, fit = 0;
    for (UINT i = 0; i < n && i < r.glyphs.size(); ++i) {
      if (res->lpGlyphs) res->lpGlyphs[i] = (WCHAR)r.glyphs[i];
      if (res->lpDx) res->lpDx[i] = ToLogicalX(*dc, r.adv[i]);
      if (res->lpOrder) res->lpOrder[i] = i;
      // The caret stands before the character, so acc is stored before the advance is added:
      // advances 8 and 9 give carets 0 and 8.
      if (res->lpCaretPos) res->lpCaretPos[i] = ToLogicalX(*dc, acc);
      if (res->lpOutString) res->lpOutString[i] = text[i];
      acc += r.adv[i];
      if (!(flags & GCP_MAXEXTENT) || ToLogicalX(*dc, acc) <= maxExtent) fit = int(i) + 1;
    }
    res->nGlyphs = n;
    res->nMaxFit = fit;
    // With a maximum extent, the returned width is summed again over the glyphs that fit.
    if (flags & GCP_MAXEXTENT) width = 0;
    if (flags & GCP_MAXEXTENT)
      for (int i = 0; i < fit; ++i) width += r.adv[size_t(i)];
  }
  // Width goes in the low word and height in the high word, 16 bits each.
  return MAKELONG(ToLogicalX(*dc, width), ToLogicalY(*dc, r.font.metrics.tmHeight));
}

// ---- enumeration --------------------------------------------------------------
static INT EnumFamilies(HDC hdc, const std::u16string &family, BYTE charSet, FONTENUMPROCW proc, LPARAM lParam) {
  if (!proc || !DCFrom(hdc)) return 0;
  // Also the result when no family matches and the callback is never called.
  INT ret = 1;
  for (auto &e : EnumerableFamilies()) {
    if (!family.empty() && !SameFaceName(e.face, family)) continue;
    // DEFAULT_CHARSET accepts families of any character set.
    if (charSet != DEFAULT_CHARSET && charSet != e.charSet) continue;
    static const struct { LONG weight; BYTE italic; const char16_t *style; } kStyles[] = {
        {FW_NORMAL, 0, u"Regular"}, {FW_BOLD, 0, u"Bold"}, {FW_NORMAL, 1, u"Italic"}, {FW_BOLD, 1, u"Bold Italic"}};
    for (auto &st : kStyles) {
      ENUMLOGFONTEXW elf{};
      LOGFONTW &lf = elf.elfLogFont;
      lf.lfWeight = st.weight;
      lf.lfItalic = st.italic;
      lf.lfCharSet = e.charSet;
      lf.lfPitchAndFamily = e.pitchFamily;
      lf.lfOutPrecision = OUT_STROKE_PRECIS;
      lf.lfClipPrecision = CLIP_STROKE_PRECIS;
      lf.lfQuality = DRAFT_QUALITY;
      // elf starts zeroed and the copy stops one short of the array, so a long name is cut but
      // stays terminated.
      std::copy(e.face.begin(), e.face.begin() + std::min<size_t>(e.face.size(), LF_FACESIZE - 1), lf.lfFaceName);
      std::u16string full = e.face + (st.weight == FW_NORMAL && !st.italic ? u"" : u" " + std::u16string(st.style));
      std::copy(full.begin(), full.begin() + std::min<size_t>(full.size(), LF_FULLFACESIZE - 1), elf.elfFullName);
      std::u16string style(st.style);
      std::copy(style.begin(), style.end(), elf.elfStyle);
      NEWTEXTMETRICEXW ntm{};
      FontInst f;
      lf.lfHeight = -16;
      // Metrics are taken from a sample at -16; if it cannot be resolved they stay zero, and so do
      // the height and width set below.
      if (ResolveFont(lf, -16, 0, f)) {
        std::memcpy(&ntm.ntmTm, &f.metrics, sizeof(TEXTMETRICW));
        ntm.ntmTm.ntmSizeEM = (UINT)f.upem;
        ntm.ntmTm.ntmCellHeight = (UINT)f.upem;
        ntm.ntmTm.ntmAvgWidth = (UINT)f.metrics.tmAveCharWidth;
      }
      lf.lfHeight = ntm.ntmTm.tmHeight;
      lf.lfWidth = ntm.ntmTm.tmAveCharWidth;
      ntm.ntmTm.ntmFlags = (st.weight == FW_BOLD ? NTM_BOLD : 0) | (st.italic ? NTM_ITALIC : 0) |
                           (st.weight == FW_NORMAL && !st.italic ? NTM_REGULAR : 0);
      ret = proc(&lf, reinterpret_cast<const TEXTMETRICW *>(&ntm), e.fontType, lParam);
      // A zero from the callback ends the whole enumeration.
      if (ret == 0) return 0;
      // Regular comes first in kStyles, so that is the style reported when listing families; a
      // named family gets all four.
      if (family.empty()) break;  // one entry per family
    }
  }
  return ret;
}

INT WINAPI EnumFontFamiliesExW(HDC hdc, LPLOGFONTW font, FONTENUMPROCW proc, LPARAM lParam, DWORD flags) {
  (void)flags;
  if (!font) return 0;
  // The search is bounded because a name may fill the array without a terminator.
  std::u16string face(font->lfFaceName, std::find(font->lfFaceName, font->lfFaceName + LF_FACESIZE, u'\0'));
  return EnumFamilies(hdc, face, font->lfCharSet, proc, lParam);
}

INT WINAPI EnumFontFamiliesW(HDC hdc, LPCWSTR family, FONTENUMPROCW proc, LPARAM lParam) {
  return EnumFamilies(hdc, family ? std::u16string(family) : std::u16string(), DEFAULT_CHARSET, proc, lParam);
}

} // extern "C"
