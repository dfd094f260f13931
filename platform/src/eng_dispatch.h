// Graphics engine: drawing calls sent to a driver by its hooks, with the
// engine's fallbacks, and the playing of a page (banded or whole).
#pragma once
#include "eng_internal.h"

namespace plat::eng {

bool DispatchBitBlt(SURFOBJ *trg, SURFOBJ *src, SURFOBJ *mask, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *r, POINTL *ps,
                    POINTL *pm, BRUSHOBJ *pbo, POINTL *pb, ROP4 rop);
bool DispatchPaint(SURFOBJ *trg, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pb, MIX mix);
bool DispatchFillPath(SURFOBJ *trg, PATHOBJ *ppo, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pb, MIX mix, FLONG fl);
bool DispatchStrokePath(SURFOBJ *trg, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pbo, POINTL *pb,
                        LINEATTRS *la, MIX mix);
bool DispatchStrokeAndFillPath(SURFOBJ *trg, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *stroke,
                               LINEATTRS *la, BRUSHOBJ *fill, POINTL *pb, MIX mix, FLONG fl);

// One drawing of a page: draws on the surface with coordinates moved by
// minus the band origin.
using PageOp = std::function<bool(SURFOBJ *, POINTL)>;
// Plays the page's drawing: once per band on a banding surface
// (DrvStartBanding, DrvNextBand until (-1, -1)), else once, then DrvSendPage.
bool PlayPage(Device &d, const std::vector<PageOp> &ops);

} // namespace plat::eng
