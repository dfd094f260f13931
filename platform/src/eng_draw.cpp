// Graphics engine drawing services: block transfers, stretching, paths and
// painting in software into bitmap surfaces. On a driver's own device surface
// the engine copies the area out through DrvCopyBits, draws into the copy and
// copies it back.
#include "eng_internal.h"
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace plat::eng {

namespace {
const Palette &PalOf(SURFOBJ *so) {
  if (Surface *s = SurfaceOf(so)) return s->Pal();
  return DefaultPaletteFor(so->iBitmapFormat);
}

Device *DeviceOf(SURFOBJ *so) {
  if (Surface *s = SurfaceOf(so); s && s->dev) return s->dev;
  return DeviceFrom(so->hdev);
}

RECTL Normal(const RECTL &r) {
  return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
               std::max(r.top, r.bottom)};
}

// A bitmap of the device's format for the engine to draw into in place of
// the device surface.
std::unique_ptr<Surface> DeviceCopy(Device *d, SURFOBJ *dev, LONG w, LONG h) {
  auto tmp = MakeBitmapSurface(w, h, dev->iBitmapFormat, &d->Pal());
  if (!tmp) return nullptr;
  tmp->dev = d;
  tmp->so.hdev = HdevOf(d);
  tmp->so.dhpdev = d->dhpdev;
  return tmp;
}

// Copies box of the device surface out, lets draw work on the copy (its
// origin is box's top-left corner), and copies the touched pixels back.
bool ViaCopyBits(SURFOBJ *dev, const Rgn &touched, const std::function<bool(SURFOBJ *, LONG, LONG)> &draw) {
  Device *d = DeviceOf(dev);
  auto copy = d ? d->Fn<PFN_DrvCopyBits>(INDEX_DrvCopyBits) : nullptr;
  if (!copy) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  if (touched.Empty()) return true;
  RECT b = touched.Box();
  LONG w = b.right - b.left, h = b.bottom - b.top;
  auto tmp = DeviceCopy(d, dev, w, h);
  if (!tmp) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  RECTL whole{0, 0, w, h};
  POINTL from{b.left, b.top};
  // A device that cannot give its pixels back starts the copy white.
  if (!copy(&tmp->so, dev, nullptr, nullptr, &whole, &from)) EngEraseSurface(&tmp->so, &whole, 0xFFFFFFFF);
  if (!draw(&tmp->so, b.left, b.top)) return false;
  auto clip = MakeClip(&touched, dev->sizlBitmap);
  RECTL to{b.left, b.top, b.right, b.bottom};
  POINTL zero{0, 0};
  return copy(dev, &tmp->so, &clip->co, nullptr, &to, &zero) != FALSE;
}

// The source area of a device surface as a bitmap; pt is moved to match.
std::unique_ptr<Surface> SourceCopy(SURFOBJ *src, RECTL area, POINTL &pt) {
  Device *d = DeviceOf(src);
  auto copy = d ? d->Fn<PFN_DrvCopyBits>(INDEX_DrvCopyBits) : nullptr;
  LONG w = area.right - area.left, h = area.bottom - area.top;
  if (!copy || w <= 0 || h <= 0) return nullptr;
  auto tmp = DeviceCopy(d, src, w, h);
  if (!tmp) return nullptr;
  RECTL whole{0, 0, w, h};
  POINTL from{area.left, area.top};
  if (!copy(&tmp->so, src, nullptr, nullptr, &whole, &from)) EngEraseSurface(&tmp->so, &whole, 0xFFFFFFFF);
  pt = POINTL{pt.x - area.left, pt.y - area.top};
  return tmp;
}

template <class Fn> void EachPixel(const Rgn &area, Fn fn) {
  for (auto &b : area.bands)
    for (int y = b.y0; y < b.y1; ++y)
      for (auto &s : b.spans)
        for (int x = s.x0; x < s.x1; ++x) fn(x, y);
}

bool RopUses(uint8_t rop, int shift) {
  // shift 2: source, 4: pattern, 1: destination
  uint8_t m = shift == 4 ? 0xF0 : shift == 2 ? 0xCC : 0xAA;
  return ((rop & m) >> shift) != (rop & uint8_t(~m));
}

// The brush's value at a pixel: solid colour, or the engine's pattern.
bool BrushAt(BRUSHOBJ *pbo, int x, int y, POINTL org, uint32_t &v, bool &background) {
  background = false;
  if (!pbo) return false;
  if (Tracked(pbo, kBrush)) return reinterpret_cast<Brush *>(pbo)->Value(x, y, org, v, background);
  if (pbo->iSolidColor == 0xFFFFFFFF) return false;
  v = pbo->iSolidColor;
  return true;
}

struct Blt {
  SURFOBJ *trg, *src, *mask;
  CLIPOBJ *pco;
  XLATEOBJ *pxlo;
  RECTL dst;        // normalised target rectangle
  RECTL srcRect;    // source rectangle (stretch), may run backwards
  bool stretch;
  POINTL srcPt, maskPt, brushOrg;
  BRUSHOBJ *pbo;
  ROP4 rop4;
};

bool DoBlt(Blt b) {
  uint8_t fore = uint8_t(b.rop4), back = uint8_t(b.rop4 >> 8);
  bool needSrc = RopUses(fore, 2) || (b.mask && RopUses(back, 2));
  bool needPat = RopUses(fore, 4) || (b.mask && RopUses(back, 4));
  if (needSrc && !b.src) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  Rgn area = Rgn::Combine(Rgn::FromRect(b.dst.left, b.dst.top, b.dst.right, b.dst.bottom),
                          ClipArea(b.pco, b.trg->sizlBitmap), RGN_AND);
  if (b.trg->iType == STYPE_DEVICE) {
    return ViaCopyBits(b.trg, area, [&](SURFOBJ *tmp, LONG ox, LONG oy) {
      Blt c = b;
      c.trg = tmp;
      c.pco = nullptr;
      c.dst = RECTL{b.dst.left - ox, b.dst.top - oy, b.dst.right - ox, b.dst.bottom - oy};
      c.brushOrg = POINTL{b.brushOrg.x - ox, b.brushOrg.y - oy};
      Rgn moved = area;
      moved.Offset(-ox, -oy);
      auto inner = MakeClip(&moved, tmp->sizlBitmap);
      c.pco = &inner->co;
      return DoBlt(c);
    });
  }
  std::unique_ptr<Surface> srcCopy;
  if (needSrc && b.src->iType == STYPE_DEVICE) {
    RECTL need = b.stretch ? Normal(b.srcRect)
                           : RECTL{b.srcPt.x, b.srcPt.y, b.srcPt.x + (b.dst.right - b.dst.left),
                                   b.srcPt.y + (b.dst.bottom - b.dst.top)};
    need.left = std::max<LONG>(need.left, 0);
    need.top = std::max<LONG>(need.top, 0);
    need.right = std::min(need.right, b.src->sizlBitmap.cx);
    need.bottom = std::min(need.bottom, b.src->sizlBitmap.cy);
    POINTL moved = b.stretch ? POINTL{b.srcRect.left, b.srcRect.top} : b.srcPt;
    srcCopy = SourceCopy(b.src, need, moved);
    if (!srcCopy) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return false;
    }
    LONG dx = moved.x - (b.stretch ? b.srcRect.left : b.srcPt.x), dy = moved.y - (b.stretch ? b.srcRect.top : b.srcPt.y);
    b.srcPt = POINTL{b.srcPt.x + dx, b.srcPt.y + dy};
    b.srcRect = RECTL{b.srcRect.left + dx, b.srcRect.top + dy, b.srcRect.right + dx, b.srcRect.bottom + dy};
    b.src = &srcCopy->so;
  }
  Pixels d, s, m;
  if (!d.Init(b.trg)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (needSrc && !s.Init(b.src)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  bool haveMask = b.mask && m.Init(b.mask) && m.bpp == 1;
  std::unique_ptr<Xlate> own;
  XLATEOBJ *xl = b.pxlo;
  if (needSrc && !xl && !PalOf(b.src).SameFormat(PalOf(b.trg))) {
    own = MakeXlate(PalOf(b.src), PalOf(b.trg));
    xl = &own->xo;
  }
  LONG dw = b.dst.right - b.dst.left, dh = b.dst.bottom - b.dst.top;
  RECTL sr = Normal(b.srcRect);
  LONG sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  bool flipX = b.stretch && b.srcRect.right < b.srcRect.left, flipY = b.stretch && b.srcRect.bottom < b.srcRect.top;
  uint32_t vmask = d.Mask();
  EachPixel(area, [&](int x, int y) {
    LONG i = x - b.dst.left, j = y - b.dst.top;
    // Source-space offset of this pixel (stretching picks the nearest pixel).
    LONG u = i, v = j;
    if (b.stretch) {
      if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
      LONG ii = flipX ? dw - 1 - i : i, jj = flipY ? dh - 1 - j : j;
      u = LONG((2 * int64_t(ii) + 1) * sw / (2 * int64_t(dw)));
      v = LONG((2 * int64_t(jj) + 1) * sh / (2 * int64_t(dh)));
    }
    uint8_t idx = fore;
    if (b.mask) {
      LONG mx = b.maskPt.x + u, my = b.maskPt.y + v;
      bool bit = haveMask && mx >= 0 && my >= 0 && mx < m.w && my < m.h && m.Get(mx, my);
      idx = bit ? fore : back;
    }
    uint32_t S = 0, P = 0;
    if (RopUses(idx, 2)) {
      LONG sx = (b.stretch ? sr.left : b.srcPt.x) + u, sy = (b.stretch ? sr.top : b.srcPt.y) + v;
      if (sx < 0 || sy < 0 || sx >= s.w || sy >= s.h) return;
      S = XLATEOBJ_iXlate(xl, s.Get(sx, sy));
    }
    if (RopUses(idx, 4)) {
      bool bg;
      if (!BrushAt(b.pbo, x, y, b.brushOrg, P, bg)) return;
    }
    d.Set(x, y, gdi::Rop3(idx, P, S, d.Get(x, y)) & vmask);
  });
  (void)needPat;
  return true;
}

std::vector<std::vector<PointF>> ClosedPolys(PATHOBJ *ppo) { return FlattenAny(ppo); }

} // namespace

Rgn RgnOfPixels(const std::map<int, std::set<int>> &rows) {
  if (rows.empty()) return Rgn{};
  int y0 = rows.begin()->first;
  std::vector<std::vector<gdi::Span>> spans(size_t(rows.rbegin()->first - y0 + 1));
  for (auto &[y, xs] : rows) {
    auto &out = spans[size_t(y - y0)];
    for (int x : xs) {
      if (!out.empty() && out.back().x1 == x) out.back().x1 = x + 1;
      else out.push_back(gdi::Span{x, x + 1});
    }
  }
  return Rgn::FromRows(y0, spans);
}

// Pixels a stroke covers: one-pixel lines for cosmetic pens, the pen's width
// around the path for geometric ones.
Rgn StrokeRgn(PATHOBJ *ppo, XFORMOBJ *pxo, LINEATTRS *la) {
  std::vector<bool> closed;
  auto lines = FlattenAny(ppo, &closed);
  for (size_t i = 0; i < lines.size(); ++i)
    if (closed[i] && lines[i].size() > 1) lines[i].push_back(lines[i].front());
  if (la && (la->fl & LA_GEOMETRIC)) {
    double scale = 1;
    if (Tracked(pxo, kXform)) {
      auto *x = reinterpret_cast<Xform *>(pxo);
      scale = std::sqrt(std::fabs(x->m11 * x->m22 - x->m12 * x->m21));
    }
    int w = std::max(1, int(std::lround(la->elWidth.e * scale)));
    if (w > 1) return gdi::WideLineRgn(lines, w, false);
  }
  std::map<int, std::set<int>> rows;
  for (auto &l : lines)
    for (size_t i = 0; i + 1 < l.size(); ++i) {
      POINT a{LONG(std::lround(l[i].x)), LONG(std::lround(l[i].y))};
      POINT c{LONG(std::lround(l[i + 1].x)), LONG(std::lround(l[i + 1].y))};
      gdi::ThinLinePixels(a, c, [&](int x, int y) { rows[y].insert(x); });
    }
  return RgnOfPixels(rows);
}
uint8_t MixToRop3(ULONG mix) {
  static const uint8_t table[16] = {255, 0, 5, 10, 15, 80, 85, 90, 95, 160, 165, 170, 175, 240, 245, 250};
  return table[mix & 15];
}

bool PaintArea(SURFOBJ *pso, const Rgn &shape, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *org, MIX mix) {
  if (!pso) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  Rgn area = Rgn::Combine(shape, ClipArea(pco, pso->sizlBitmap), RGN_AND);
  POINTL o = org ? *org : POINTL{0, 0};
  if (pso->iType == STYPE_DEVICE) {
    return ViaCopyBits(pso, area, [&](SURFOBJ *tmp, LONG ox, LONG oy) {
      Rgn moved = area;
      moved.Offset(-ox, -oy);
      POINTL mo{o.x - ox, o.y - oy};
      return PaintArea(tmp, moved, nullptr, pbo, &mo, mix);
    });
  }
  Pixels d;
  if (!d.Init(pso)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  int fg = int(mix & 0xFF), bg = int((mix >> 8) & 0xFF);
  if (!bg) bg = fg;
  uint32_t vmask = d.Mask();
  EachPixel(area, [&](int x, int y) {
    uint32_t v = 0;
    bool back = false;
    if (!BrushAt(pbo, x, y, o, v, back)) return;
    int rop = back ? bg : fg;
    if (rop == R2_NOP) return;
    d.Set(x, y, gdi::Rop2(rop, v, d.Get(x, y)) & vmask);
  });
  return true;
}

} // namespace plat::eng

using namespace plat::eng;

extern "C" {

BOOL APIENTRY EngBitBlt(SURFOBJ *psoTrg, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo,
                        RECTL *prclTrg, POINTL *pptlSrc, POINTL *pptlMask, BRUSHOBJ *pbo, POINTL *pptlBrush,
                        ROP4 rop4) {
  if (!psoTrg || !prclTrg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Blt b{psoTrg, psoSrc, psoMask, pco, pxlo, Normal(*prclTrg), RECTL{}, false,
        pptlSrc ? *pptlSrc : POINTL{0, 0}, pptlMask ? *pptlMask : POINTL{0, 0},
        pptlBrush ? *pptlBrush : POINTL{0, 0}, pbo, rop4 & 0xFFFF};
  return DoBlt(b) ? TRUE : FALSE;
}

BOOL APIENTRY EngCopyBits(SURFOBJ *psoDest, SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclDest,
                          POINTL *pptlSrc) {
  // Copies between bitmaps only: a device surface is the driver's to copy.
  if (!psoDest || !psoSrc || !prclDest || !pptlSrc || psoDest->iType == STYPE_DEVICE ||
      psoSrc->iType == STYPE_DEVICE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return EngBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr, 0xCCCC);
}

BOOL APIENTRY EngStretchBltROP(SURFOBJ *psoDest, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo,
                               COLORADJUSTMENT *, POINTL *, RECTL *prclDest, RECTL *prclSrc, POINTL *pptlMask,
                               ULONG, BRUSHOBJ *pbo, DWORD rop4) {
  if (!psoDest || !prclDest || !prclSrc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Pixels are picked, not blended, whatever the mode asked for.
  RECTL d = *prclDest, s = *prclSrc;
  if (d.right < d.left) {
    std::swap(d.left, d.right);
    std::swap(s.left, s.right);
  }
  if (d.bottom < d.top) {
    std::swap(d.top, d.bottom);
    std::swap(s.top, s.bottom);
  }
  Blt b{psoDest, psoSrc, psoMask, pco, pxlo, d, s, true, POINTL{0, 0}, pptlMask ? *pptlMask : POINTL{0, 0},
        POINTL{0, 0}, pbo, rop4 & 0xFFFF};
  return DoBlt(b) ? TRUE : FALSE;
}

BOOL APIENTRY EngStretchBlt(SURFOBJ *psoDest, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo,
                            COLORADJUSTMENT *pca, POINTL *pptlHTOrg, RECTL *prclDest, RECTL *prclSrc,
                            POINTL *pptlMask, ULONG iMode) {
  // With a mask the source lands where the mask is 1; elsewhere the target stays.
  return EngStretchBltROP(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode,
                          nullptr, psoMask ? 0xAACC : 0xCCCC);
}

BOOL APIENTRY EngPaint(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg, MIX mix) {
  if (!pso) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return PaintArea(pso, ClipArea(pco, pso->sizlBitmap), nullptr, pbo, pptlBrushOrg, mix) ? TRUE : FALSE;
}

BOOL APIENTRY EngFillPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg, MIX mix,
                          FLONG flOptions) {
  if (!pso || !PathOf(ppo)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Rgn shape = plat::gdi::PolygonRgn(ClosedPolys(ppo), flOptions == FP_WINDINGMODE ? WINDING : ALTERNATE);
  return PaintArea(pso, shape, pco, pbo, pptlBrushOrg, mix) ? TRUE : FALSE;
}

BOOL APIENTRY EngStrokePath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pbo,
                            POINTL *pptlBrushOrg, LINEATTRS *plineattrs, MIX mix) {
  if (!pso || !PathOf(ppo)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return PaintArea(pso, StrokeRgn(ppo, pxo, plineattrs), pco, pbo, pptlBrushOrg, mix) ? TRUE : FALSE;
}

BOOL APIENTRY EngStrokeAndFillPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pboStroke,
                                   LINEATTRS *plineattrs, BRUSHOBJ *pboFill, POINTL *pptlBrushOrg, MIX mixFill,
                                   FLONG flOptions) {
  if (!EngFillPath(pso, ppo, pco, pboFill, pptlBrushOrg, mixFill, flOptions)) return FALSE;
  return EngStrokePath(pso, ppo, pco, pxo, pboStroke, pptlBrushOrg, plineattrs, mixFill);
}

} // extern "C"
