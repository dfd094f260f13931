// Graphics engine dispatch of drawing to a driver: a call the surface hooks
// goes to the driver's entry, any other stays in the engine; paths the driver
// refuses are drawn again as regions through DrvPaint, then DrvBitBlt, then
// the engine itself, so no drawing is lost.
#include "eng_dispatch.h"

namespace plat::eng {

namespace {
template <class F> F Hooked(SURFOBJ *so, FLONG hook, ULONG index) {
  Surface *s = SurfaceOf(so);
  if (!s || !s->dev || !(s->hooks & hook)) return nullptr;
  return s->dev->Fn<F>(index);
}
} // namespace

bool DispatchBitBlt(SURFOBJ *trg, SURFOBJ *src, SURFOBJ *mask, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *r, POINTL *ps,
                    POINTL *pm, BRUSHOBJ *pbo, POINTL *pb, ROP4 rop) {
  if (auto fn = Hooked<PFN_DrvBitBlt>(trg, HOOK_BITBLT, INDEX_DrvBitBlt))
    return fn(trg, src, mask, pco, pxlo, r, ps, pm, pbo, pb, rop) != FALSE;
  return EngBitBlt(trg, src, mask, pco, pxlo, r, ps, pm, pbo, pb, rop) != FALSE;
}

bool DispatchPaint(SURFOBJ *trg, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pb, MIX mix) {
  if (auto fn = Hooked<PFN_DrvPaint>(trg, HOOK_PAINT, INDEX_DrvPaint))
    if (fn(trg, pco, pbo, pb, mix)) return true;
  // The paint as a pattern block transfer over the clip's bounds.
  uint8_t fore = MixToRop3(mix & 0xFF), back = MixToRop3((mix >> 8) & 0xFF ? (mix >> 8) & 0xFF : mix & 0xFF);
  RECTL r = pco && pco->iDComplexity != DC_TRIVIAL ? pco->rclBounds : RECTL{0, 0, trg->sizlBitmap.cx, trg->sizlBitmap.cy};
  if (auto fn = Hooked<PFN_DrvBitBlt>(trg, HOOK_BITBLT, INDEX_DrvBitBlt))
    if (fn(trg, nullptr, nullptr, pco, nullptr, &r, nullptr, nullptr, pbo, pb, ROP4(fore | (back << 8)))) return true;
  return EngPaint(trg, pco, pbo, pb, mix) != FALSE;
}

namespace {
// Draws a region of the page (device coordinates) with the brush and mix.
bool PaintRegion(SURFOBJ *trg, const Rgn &shape, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pb, MIX mix) {
  Rgn area = Rgn::Combine(shape, ClipArea(pco, trg->sizlBitmap), RGN_AND);
  if (area.Empty()) return true;
  auto clip = MakeClip(&area, trg->sizlBitmap);
  return DispatchPaint(trg, &clip->co, pbo, pb, mix);
}
} // namespace

bool DispatchFillPath(SURFOBJ *trg, PATHOBJ *ppo, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pb, MIX mix, FLONG fl) {
  if (auto fn = Hooked<PFN_DrvFillPath>(trg, HOOK_FILLPATH, INDEX_DrvFillPath)) {
    if (fn(trg, ppo, pco, pbo, pb, mix, fl)) return true;
    // Refused: once more with the curves flattened, then as a region.
    Path *p = PathOf(ppo);
    if (p && (p->po.fl & PO_BEZIERS)) {
      Path flat;
      std::vector<bool> closed;
      auto polys = Flatten(*p, &closed);
      for (size_t i = 0; i < polys.size(); ++i) {
        Figure f;
        f.start = POINTFIX{ToFix(polys[i][0].x), ToFix(polys[i][0].y)};
        for (size_t k = 1; k < polys[i].size(); ++k)
          f.segs.push_back(Figure::Seg{false, {POINTFIX{ToFix(polys[i][k].x), ToFix(polys[i][k].y)}}});
        f.closed = true;
        flat.figs.push_back(f);
      }
      flat.Finish();
      if (fn(trg, &flat.po, pco, pbo, pb, mix, fl)) return true;
    }
    return PaintRegion(trg, gdi::PolygonRgn(FlattenAny(ppo), fl == FP_WINDINGMODE ? WINDING : ALTERNATE), pco, pbo,
                       pb, mix);
  }
  return EngFillPath(trg, ppo, pco, pbo, pb, mix, fl) != FALSE;
}

bool DispatchStrokePath(SURFOBJ *trg, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pbo, POINTL *pb,
                        LINEATTRS *la, MIX mix) {
  if (auto fn = Hooked<PFN_DrvStrokePath>(trg, HOOK_STROKEPATH, INDEX_DrvStrokePath)) {
    if (fn(trg, ppo, pco, pxo, pbo, pb, la, mix)) return true;
    return PaintRegion(trg, StrokeRgn(ppo, pxo, la), pco, pbo, pb, mix);
  }
  return EngStrokePath(trg, ppo, pco, pxo, pbo, pb, la, mix) != FALSE;
}

bool DispatchStrokeAndFillPath(SURFOBJ *trg, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *stroke,
                               LINEATTRS *la, BRUSHOBJ *fill, POINTL *pb, MIX mix, FLONG fl) {
  if (auto fn = Hooked<PFN_DrvStrokeAndFillPath>(trg, HOOK_STROKEANDFILLPATH, INDEX_DrvStrokeAndFillPath))
    if (fn(trg, ppo, pco, pxo, stroke, la, fill, pb, mix, fl)) return true;
  return DispatchFillPath(trg, ppo, pco, fill, pb, mix, fl) && DispatchStrokePath(trg, ppo, pco, pxo, stroke, pb, la, mix);
}

bool PlayPage(Device &d, const std::vector<PageOp> &ops) {
  Surface *s = SurfaceFrom(d.hsurf);
  if (!s) return false;
  SURFOBJ *so = &s->so;
  auto start = d.Fn<PFN_DrvStartBanding>(INDEX_DrvStartBanding);
  auto next = d.Fn<PFN_DrvNextBand>(INDEX_DrvNextBand);
  if (s->banding && start && next) {
    // Every band gets the whole page, moved by the band's origin; the driver
    // ends the page itself after the last band.
    POINTL org{0, 0};
    if (!start(so, &org)) return false;
    while (org.x != -1 || org.y != -1) {
      for (auto &op : ops)
        if (!op(so, org)) return false;
      if (!next(so, &org)) return false;
    }
    return true;
  }
  for (auto &op : ops)
    if (!op(so, POINTL{0, 0})) return false;
  auto send = d.Fn<PFN_DrvSendPage>(INDEX_DrvSendPage);
  return !send || send(so);
}

} // namespace plat::eng
