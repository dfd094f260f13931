/*
 * Works out where and which way round each page lies on the sheet, and calls the overlay macros
 * that belong to it. InitNupOrder and InitBindingState turn the devmode settings into placement
 * state, and the former rewrites direction flags that the latter and GetPageOrientation read. The
 * per-page methods then derive the origin, orientation and N-up cell from that state. MapPagePoint
 * and ComputeImageShift apply scaling, rotation and image shift to coordinates. Nearly all results
 * are left in the shared PlacementState, so the order of calls matters.
 */
#include "page_placement.h"

#include <utility>

#include "command_layer.h"
#include "palettes.h"
#include "pcl_writer.h"

namespace {

constexpr DWORD kDetailPerMille = 0x1;

enum Layout { kNormal = 0, kBooklet = 1, kPoster = 2 };

bool Landscape(const PDEV *pdev) { return Pub(pdev).dmOrientation == DMORIENT_LANDSCAPE; }
// The sheet lies landscape: the document's orientation, turned for an N-up
// grid whose rows differ from its columns.
bool SheetLandscape(const PDEV *pdev) { return pdev->landscape != 0; }
bool Vector(const PDEV *pdev) { return Priv(pdev).outputMode == 0; }
bool TurnedBase(const PDEV *pdev) {
  return pdev->placement.sheetRotationBase == 90 || pdev->placement.sheetRotationBase == 270;
}
// A job of one page has no second side, so it is placed as if manual duplex were off.
bool ManualDuplex(const PDEV *pdev) { return Priv(pdev).manualDuplex != 0 && Priv(pdev).jobPageCount > 1; }
bool SourceIsOne(const PDEV *pdev) {
  return Pub(pdev).dmDefaultSource == 1 || Pub(pdev).dmDefaultSource == 259;
}

// The sheet's first page disagrees with the N-up state's landscape bit.
bool FirstPageDisagrees(const PDEV *pdev) {
  // True only for a first page of known orientation; any value other than portrait or landscape
  // counts as agreeing.
  bool landscapeBit = (pdev->nupState & kNupFirstLandscape) != 0;
  return (landscapeBit && pdev->firstPageOrientation == DMORIENT_PORTRAIT) ||
         (!landscapeBit && pdev->firstPageOrientation == DMORIENT_LANDSCAPE);
}

// Half a turn: 0 and 2 change places, as do 1 and 3.
INT Turn(INT orientation) { return (orientation + 2) % 4; }

// r(e; a, b, c, d).
INT ByEdge(INT edge, INT a, INT b, INT c, INT d) {
  // Picks the binding state for edges 1 to 4; any other edge gives 0, for which PlacementOrigin
  // returns {0, 0}.
  switch (edge) {
  case 1: return a;
  case 2: return b;
  case 3: return c;
  case 4: return d;
  default: return 0;
  }
}

void Place(PDEV *pdev, char kind) {
  PlacementState &p = pdev->placement;
  p.pageOrigin = PlacementOrigin(p.bindingState, kind, p.bindingMargin, p.bindingOffset);
}

INT PaperOffset(const PDEV *pdev) {
  return Landscape(pdev) && Vector(pdev) ? pdev->placement.paperOffsetTurned : pdev->placement.paperOffsetUpright;
}

// Placement of a manual-duplex page; 0 when the source has no rule.
char ManualDuplexPlacement(const PDEV *pdev, INT n) {
  INT count = Priv(pdev).jobPageCount;
  // The second half of the job. With 5 pages, count / 2 is 2, so pages 3 to 5 are late.
  bool late = n > count / 2;
  bool portraitFlag = Priv(pdev).portraitDirectionFlag != 0;
  bool vector = Vector(pdev), landscape = Landscape(pdev);
  bool v = vector && !landscape && portraitFlag;
  bool odd = n % 2 != 0;
  INT source = Pub(pdev).dmDefaultSource;
  if (Pub(pdev).dmDuplex == DMDUP_VERTICAL) {
    if (SourceIsOne(pdev)) return late ? (v ? 'Q' : 'P') : (v ? 'P' : 'Q');
    if (source == 4) {
      if (!vector) return 'P';
      // The last page of an odd job has no partner, so it takes 'P' rather than the placement of
      // the other odd pages.
      if (landscape) return odd && n != count ? 'Q' : 'P';
      if (!odd) return portraitFlag ? 'S' : 'P';
      return portraitFlag || n == count ? 'P' : 'S';
    }
  } else if (Pub(pdev).dmDuplex == DMDUP_HORIZONTAL) {
    if (SourceIsOne(pdev)) {
      if (!vector) return 'P';
      if (!landscape) return late ? (portraitFlag ? 'Q' : 'P') : (portraitFlag ? 'P' : 'Q');
      return late ? 'P' : 'Q';
    }
    if (source == 4) {
      if (v) return odd ? 'P' : 'Q';
      return !odd || n == count ? 'P' : 'Q';
    }
  }
  return 0;
}

} // namespace

// States 1 and 3 put the margin m on x, states 2 and 4 on y, and c goes on the other axis. With m
// = 100 and c = 10, state 1 gives {100, 10} for 'P' and {0, 10} for 'Q'; state 3 swaps the two.
// 'S' goes with 'Q' on x but with 'P' on y.
POINTL PlacementOrigin(INT state, char kind, INT m, INT c) {
  // Columns P, Q, S, T: whether the margin is on the page's own edge.
  bool marginFirst = kind == 'P' || kind == 'T';
  switch (state) {
  case 1: return marginFirst ? POINTL{m, c} : POINTL{0, c};
  case 2: return kind == 'P' || kind == 'S' ? POINTL{c, m} : POINTL{c, 0};
  case 3: return marginFirst ? POINTL{0, c} : POINTL{m, c};
  case 4: return kind == 'P' || kind == 'S' ? POINTL{c, 0} : POINTL{c, m};
  default: return POINTL{0, 0};
  }
}

BOOL InitNupOrder(PDEV *pdev) {
  qxpt::DevModePrivate &priv = pdev->devmode.priv;
  if (priv.pageLayoutMode == kBooklet || !(pdev->nupState & kNupOn)) return TRUE;
  // The low half of nupPageOrder holds the order for portrait, the high half the one for
  // landscape, each as a single bit.
  INT p = priv.nupPageOrder & 0xF;
  INT q = (priv.nupPageOrder >> 16) & 0xF;
  if (priv.nupGridFirst * priv.nupGridSecond == 2) {
    if (q == 1) q = 2;
    else if (q == 4) q = 8;
  }
  auto t = [](INT v) -> DWORD {
    switch (v) {
    case 1: return 8;
    case 2: return 16;
    case 4: return 2;
    case 8: return 64;
    default: return 0;
    }
  };
  PlacementState &s = pdev->placement;
  // The half that matches the document's orientation is kept and the other is derived from it.
  // Portrait order 1 is stored as 1 with 8 in the high half, 0x80001.
  if (Pub(pdev).dmOrientation == DMORIENT_PORTRAIT) {
    s.nupOrderValue = p;
    s.nupOrderKind = 1;
    priv.nupPageOrder = static_cast<DWORD>(p) | t(p) << 16;
  } else {
    s.nupOrderValue = q;
    s.nupOrderKind = 2;
    priv.nupPageOrder = t(q) | static_cast<DWORD>(q) << 16;
  }
  // The sheet's own direction flag is the given one and the other follows from it, either equal or
  // inverted depending on the order. Methods that read the flags must run after this.
  bool sideOrder = s.nupOrderValue == 2 || s.nupOrderValue == 4;
  if (pdev->landscape)
    priv.portraitDirectionFlag = static_cast<SHORT>(sideOrder ? 1 - priv.landscapeDirectionFlag : priv.landscapeDirectionFlag);
  else
    priv.landscapeDirectionFlag = static_cast<SHORT>(sideOrder ? priv.portraitDirectionFlag : 1 - priv.portraitDirectionFlag);
  return TRUE;
}

SHORT InitBindingState(PDEV *pdev) {
  const qxpt::DevModePrivate &priv = Priv(pdev);
  INT e = priv.bindingEdgeUse & 0xF;
  // True when sides come in the usual order: simplex, manual duplex, or duplex without the back
  // side first. When it is false, the direction flag works the other way round.
  bool k = Pub(pdev).dmDuplex == DMDUP_SIMPLEX || ManualDuplex(pdev) || !(priv.backSideFirst & 1);
  INT state;
  if (!Vector(pdev) || !Landscape(pdev)) {
    // Swapping moves the margin to the opposite edge: edge 1 gives state 3 instead of 1.
    bool swapped = priv.portraitDirectionFlag ? k : !k;
    state = swapped ? ByEdge(e, 3, 4, 1, 2) : ByEdge(e, 1, 2, 3, 4);
  } else {
    bool first = priv.landscapeDirectionFlag ? k : !k;
    state = first ? ByEdge(e, 2, 3, 4, 1) : ByEdge(e, 4, 1, 2, 3);
  }
  pdev->placement.bindingState = state;
  // The state is already stored here, so without bit 0x10 only the margin is zero.
  if (!(priv.bindingEdgeUse & 0x10)) return 0;
  // 254 tenths of a millimetre make an inch: a width of 50 at resolution 600 gives 118 pixels. The
  // caller receives the margin; it is not stored here.
  INT margin = priv.bindingWidthUse * pdev->resolution / 254;
  if (priv.pageLayoutMode == kBooklet) margin *= 2;
  return static_cast<SHORT>(margin);
}

BOOL SetPageOrigin(PDEV *pdev, INT n) {
  PlacementState &p = pdev->placement;
  bool nup = pdev->nupState & kNupOn;
  // Later cells of a sheet start from the state saved at the first cell, so the mirroring below is
  // not applied on top of an earlier cell's.
  if (nup) {
    if (pdev->sheetPosition == 0) p.savedBindingState = p.bindingState;
    else p.bindingState = p.savedBindingState;
  }
  if (FirstPageDisagrees(pdev)) {
    bool landscapeBit = pdev->nupState & kNupFirstLandscape;
    INT order = p.nupOrderValue;
    if ((landscapeBit && (order == 1 || order == 4)) || (!landscapeBit && (order == 2 || order == 8))) {
      // Exchanges opposite edges, 1 with 3 and 2 with 4; a state outside 1 to 4 is left alone.
      static const INT kMirror[] = {0, 3, 4, 1, 2};
      if (p.bindingState >= 1 && p.bindingState <= 4) p.bindingState = kMirror[p.bindingState];
    }
  }
  INT m = p.bindingMargin, c = p.bindingOffset;
  // Booklets take the bare margin and offset, without the paper offset or the N-up inset added
  // further down.
  if (Priv(pdev).pageLayoutMode == kBooklet) {
    bool marginAcross = pdev->landscape ? !TurnedBase(pdev) : TurnedBase(pdev);
    p.pageOrigin = marginAcross ? POINTL{m, c} : POINTL{c, m};
    return TRUE;
  }
  char kind = ManualDuplex(pdev) ? ManualDuplexPlacement(pdev, n) : 0;
  // A manual-duplex source without its own rule is placed as duplex is, so
  // the origin never keeps the last page's value with offsets added again.
  if (!kind) kind = Pub(pdev).dmDuplex != DMDUP_SIMPLEX && n % 2 == 0 ? 'Q' : 'P';
  Place(pdev, kind);
  p.pageOrigin.x += PaperOffset(pdev);
  if (nup) {
    // The inset scales with the resolution: 8 pixels at 600.
    p.pageOrigin.x += pdev->resolution / 75;
    p.pageOrigin.y += pdev->resolution / 75;
  }
  return TRUE;
}

// Sets pageOrigin afresh by its own rules, replacing whatever SetPageOrigin left there. A booklet
// returns early and leaves hpglOrigin unchanged.
BOOL SetHpglOrigin(PDEV *pdev, INT n) {
  PlacementState &p = pdev->placement;
  INT m = p.bindingMargin, c = p.bindingOffset;
  if (Priv(pdev).pageLayoutMode == kBooklet) {
    p.pageOrigin = pdev->landscape ? POINTL{m, c} : POINTL{c, m};
    return TRUE;
  }
  char kind = 'P';
  if (ManualDuplex(pdev)) {
    INT source = Pub(pdev).dmDefaultSource;
    bool s = Pub(pdev).dmDuplex == DMDUP_VERTICAL || (SourceIsOne(pdev) && n <= Priv(pdev).jobPageCount / 2) ||
             (source == 4 && n % 2 == 0);
    kind = s ? 'S' : 'T';
  } else if (Pub(pdev).dmDuplex != DMDUP_SIMPLEX) {
    kind = n % 2 ? 'P' : 'Q';
  }
  Place(pdev, kind);
  p.pageOrigin.x += PaperOffset(pdev);
  // HP-GL/2 points reach the page origin from the picture frame in force,
  // which an earlier page may have anchored elsewhere (user y runs upward).
  p.hpglOrigin = {p.pageOrigin.x - p.frameOrigin.x, p.frameOrigin.y - p.pageOrigin.y};
  return TRUE;
}

// The result is 0 or 2 for portrait and 1 or 3 for landscape, the second of each pair being the
// reverse. The cases are tested in order and the first match returns, so manual duplex takes
// precedence over booklet and poster layouts.
INT GetPageOrientation(PDEV *pdev, INT n) {
  const qxpt::DevModePrivate &priv = Priv(pdev);
  bool landscape = Landscape(pdev), vector = Vector(pdev);
  // N-up sheets and booklets take the orientation of the sheet, which their
  // grid may have turned against the document.
  bool sheetLandscape = pdev->nupState & kNupOn ? SheetLandscape(pdev) : landscape;
  bool landFlag = priv.landscapeDirectionFlag != 0, portFlag = priv.portraitDirectionFlag != 0;
  INT count = priv.jobPageCount;
  bool manual = priv.manualDuplex != 0 && count >= 2;
  if (manual && SourceIsOne(pdev) && Pub(pdev).dmDuplex == DMDUP_HORIZONTAL) {
    bool late = n > count / 2;
    if (landscape) return landFlag ? (late ? 1 : 3) : (late ? 3 : 1);
    return portFlag ? (late ? 2 : 0) : (late ? 0 : 2);
  }
  if (manual && Pub(pdev).dmDefaultSource == 4 && Pub(pdev).dmDuplex == DMDUP_VERTICAL) {
    // Odd pages are flipped except an unpaired last one: of 5 pages, 1 and 3 are flipped and 5 is
    // not.
    bool flip = n % 2 != 0 && n != count;
    if (landscape) {
      bool a = (landFlag && vector) || (!landFlag && !vector);
      // Yields 3 exactly when a and flip are equal; the portrait case below picks 2 the same way.
      return (a && flip) || (!a && !flip) ? 3 : 1;
    }
    bool a = (portFlag && !vector) || (!portFlag && vector);
    return (a && flip) || (!a && !flip) ? 2 : 0;
  }
  if (priv.pageLayoutMode == kBooklet) {
    // Printing the back side first shifts the page parity by one, so page 1 is then handled as an
    // even page.
    INT j = n + (priv.backSideFirst & 1);
    bool rightToLeft = priv.bookletNupFlags & 0x2;
    bool landBit = pdev->nupState & kNupFirstLandscape;
    if (j % 2) {
      if (rightToLeft) return sheetLandscape ? 3 : 2;
      if (landBit) return sheetLandscape ? 3 : 0;
      return sheetLandscape ? 1 : 2;
    }
    if (rightToLeft) return sheetLandscape ? 1 : 0;
    if (landBit) return sheetLandscape ? 1 : 2;
    return sheetLandscape ? 3 : 0;
  }
  if (priv.pageLayoutMode == kPoster) {
    bool tilesTurned = pdev->placement.posterState & 1;
    // A poster is portrait when the document and its tiles are both turned or both not turned.
    INT o = (landscape && tilesTurned) || (!landscape && !tilesTurned) ? (portFlag ? 2 : 0) : (landFlag ? 1 : 3);
    return Pub(pdev).dmPaperSize == 272 ? Turn(o) : o;
  }
  INT o = sheetLandscape ? (landFlag ? 1 : 3) : (portFlag ? 2 : 0);
  // This half turn and a later one for an envelope cancel each other out.
  if (FirstPageDisagrees(pdev)) o = Turn(o);
  DWORD flags = pdev->model ? pdev->model->flags : 0;
  SHORT paper = Pub(pdev).dmPaperSize;
  if (flags & qxpt::kFlagA3Printer) {
    if (paper == 272 || paper == 273) o = Turn(o);
  } else if ((pdev->paperRowFlags & 0x2) && (flags & qxpt::kFlagEnvRotate)) {
    switch (paper) {
    case 73: case 74: case 91: case 271: case 272: case 273: case 274: o = Turn(o); break;
    // Other papers on these models discard the orientation worked out above, including the
    // direction flags, and follow the document's orientation alone.
    default: o = landscape ? 3 : 2; break;
    }
  }
  return o;
}

// k counts cells from 0. The result is a multiple of cellSize, so that must be set first.
BOOL GetNupCellOrigin(PDEV *pdev, INT k, LONG *x, LONG *y) {
  const qxpt::DevModePrivate &priv = Priv(pdev);
  INT c = priv.nupGridFirst, r = priv.nupGridSecond;
  if (pdev->landscape) std::swap(c, r);
  // A zero or negative grid size counts as 1, since both values are used as divisors below.
  if (c <= 0) c = 1;
  if (r <= 0) r = 1;
  DWORD half = Landscape(pdev) ? (priv.nupPageOrder >> 16) & 0xF : priv.nupPageOrder & 0xF;
  // Finds the lowest set bit of the order, so 1, 2, 4 and 8 give rows 0 to 3 of the table; an
  // empty order uses row 0.
  INT i = 0;
  while (i < 4 && half && !(half & (1u << i))) ++i;
  if (!half || i >= 4) i = 0;
  static const INT kCodes[4][4] = {{0, 3, 2, 6}, {1, 5, 3, 7}, {2, 6, 0, 4}, {3, 7, 1, 5}};
  INT code = kCodes[i][priv.bandOrderWord & 3];
  // Code bit 0 fills down the columns first, bit 1 runs from right to left and bit 2 from bottom
  // to top. With 3 columns and 2 rows, code 2 puts k = 4 at column 1, row 1.
  INT col = 0, row = 0;
  switch (code) {
  case 0: col = k % c; row = k / c; break;
  case 1: col = k / r; row = k % r; break;
  case 2: col = c - 1 - k % c; row = k / c; break;
  case 3: col = c - 1 - k / r; row = k % r; break;
  case 4: col = k % c; row = r - 1 - k / c; break;
  case 5: col = k / r; row = r - 1 - k % r; break;
  case 6: col = c - 1 - k % c; row = r - 1 - k / c; break;
  case 7: col = c - 1 - k / r; row = r - 1 - k % r; break;
  }
  *x = col * pdev->placement.cellSize.cx;
  *y = row * pdev->placement.cellSize.cy;
  return TRUE;
}

// Scaling has to come before the turn, because the turn measures from the edges of pageSize.
BOOL MapPagePoint(PDEV *pdev, LONG *x, LONG *y) {
  if (Priv(pdev).detailFlags & kDetailPerMille) {
    *x = static_cast<LONG>(static_cast<LONGLONG>(*x) * pdev->scale / 1000);
    *y = static_cast<LONG>(static_cast<LONGLONG>(*y) * pdev->scale / 1000);
  }
  const PlacementState &p = pdev->placement;
  if (!p.sheetRotated) return TRUE;
  // Both inputs are copied first because the turn overwrites one before reading the other. On a
  // page of 4800 by 6600, the point (100, 200) becomes (200, 4700) at 90 degrees and (6400, 100)
  // at 270.
  LONG px = *x, py = *y;
  switch (p.pageRotation) {
  case 90: *x = py; *y = p.pageSize.cx - px; break;
  case 270: *x = p.pageSize.cy - py; *y = px; break;
  case 180: *x = p.pageSize.cx - px; *y = p.pageSize.cy - py; break;
  default: break;
  }
  return TRUE;
}

// Turns the wanted shift into page directions and finds how far the shifted cell passes the
// sheet's limits. cellOrigin, cellSize, sheetLimits and both orientation codes must be current
// before the call.
void ComputeImageShift(PDEV *pdev, BOOL ignoreRotation) {
  PlacementState &p = pdev->placement;
  if (p.imageShift.x == 0 && p.imageShift.y == 0) {
    p.turnedShift = p.shiftCompensation = p.shiftOverflow = POINTL{0, 0};
    return;
  }
  INT e = ignoreRotation ? 0 : p.pageRotation;
  LONG X = p.imageShift.x, Y = p.imageShift.y;
  LONG sx = X, sy = Y;
  // The difference from the first page's orientation gives the number of quarter turns, with
  // negative values wrapping round. One quarter turn makes (10, 20) into (-20, 10).
  switch (static_cast<INT>(p.currentOrientationCode) - static_cast<INT>(p.firstOrientationCode)) {
  case 1: case -3: sx = -Y; sy = X; break;
  case 2: case -2: sx = -X; sy = -Y; break;
  case 3: case -1: sx = Y; sy = -X; break;
  default: break;
  }
  // sx and sy stay in sheet directions for the edge tests, while m and l are turned further by the
  // page rotation.
  LONG m = sx, l = sy;
  switch (e) {
  case 90: m = -sy; l = sx; break;
  case 180: m = -sx; l = -sy; break;
  case 270: m = sy; l = -sx; break;
  default: break;
  }
  // Every second booklet page is shifted the opposite way; both forms of the shift must change
  // sign together.
  if (Priv(pdev).pageLayoutMode == kBooklet && pdev->pageCounter % 2) {
    m = -m;
    l = -l;
    sx = -sx;
    sy = -sy;
  }
  p.turnedShift = {m, l};
  const LONG X0 = p.cellOrigin.x, Y0 = p.cellOrigin.y, w = p.cellSize.cx, h = p.cellSize.cy;
  const LONG Bx = p.sheetLimits.cx, By = p.sheetLimits.cy;
  bool upright = e == 0 || !p.sheetRotated;
  LONG left, top, right, bottom;
  if (e != 0 && !p.sheetRotated) {
    left = X0 + m;
    top = Y0 + l;
    right = left + w;
    bottom = top + h;
  } else {
    left = X0 + sx;
    top = Y0 + sy;
    // At 90 and 270 degrees the cell's width runs along the sheet's height, so the two sizes
    // change places.
    bool across = e == 90 || e == 270;
    right = X0 + (across ? h : w) + sx;
    bottom = Y0 + (across ? w : h) + sy;
  }
  LONG ox = 0, oy = 0, cx = 0, cy = 0;
  // Of an edge beyond [0, limit]: how far, inwards (-) or outwards (+).
  auto beyond = [](LONG v, LONG limit) { return v < 0 ? v : v > limit ? v - limit : 0; };
  auto back = [](LONG v, LONG limit) { return v < 0 ? -v : v > limit ? limit - v : 0; };
  // Overflow looks at both edges, compensation only at the near one. With limit 4800, a cell at
  // 2400 that is 2400 wide and shifted by 100 has its right edge at 4900: ox is 100, but cx stays
  // 0 because the left edge, 2500, is inside.
  if (upright) {
    ox = left < 0 ? left : right > Bx ? right - Bx : 0;
    oy = top < 0 ? top : bottom > By ? bottom - By : 0;
    cx = beyond(left, Bx);
    cy = beyond(top, By);
  } else if (e == 90) {
    oy = left < 0 ? left : right > Bx ? right - Bx : 0;
    LONG edge = Y0 + w + sy;
    ox = edge > By ? By - edge : top < 0 ? -top : 0;
    cy = beyond(left, Bx);
    cx = back(top, By);
  } else if (e == 180) {
    LONG xEdge = X0 + w + sx, yEdge = Y0 + h + sy;
    ox = xEdge > Bx ? Bx - xEdge : left < 0 ? -left : 0;
    oy = yEdge > By ? By - yEdge : top < 0 ? -top : 0;
    cx = back(left, Bx);
    cy = back(top, By);
  } else {  // 270
    LONG xEdge = X0 + h + sx, yEdge = Y0 + w + sy;
    oy = xEdge > Bx ? Bx - xEdge : left < 0 ? -left : 0;
    ox = top < 0 ? top : yEdge > By ? yEdge - By : 0;
    cy = back(left, Bx);
    cx = back(top, By);
  }
  p.shiftOverflow = {ox, oy};
  p.shiftCompensation = {cx, cy};
}

// Pages count from 1. A selected page is bit n % 8 of byte n / 8, so page 10 is bit 2 of byte 1;
// pages beyond the map are not selected, nor is any page under an unknown mode.
BOOL OverlaySelectsPage(const qxpt::OverlayEntry &entry, INT n) {
  switch (entry.pageMode) {
  case qxpt::kOverlayEveryPage: return TRUE;
  case qxpt::kOverlayFirstPage: return n == 1;
  case qxpt::kOverlayOddPages: return n % 2 != 0;
  case qxpt::kOverlayEvenPages: return n % 2 == 0;
  case qxpt::kOverlaySelectedPages:
    return n >= 0 && n < static_cast<INT>(sizeof entry.pageMap * 8) && ((entry.pageMap[n / 8] >> (n % 8)) & 1);
  default: return FALSE;
  }
}

BOOL CallOverlays(PDEV *pdev) {
  // pageCounter is 0 on the first page, while the overlay rules count from 1.
  INT n = static_cast<INT>(pdev->pageCounter) + 1;
  bool called = false;
  DWORD count = pdev->overlayCount < 4 ? pdev->overlayCount : 4;
  for (DWORD i = 0; i < count; ++i) {
    const qxpt::OverlayEntry &entry = pdev->overlays[i];
    if (!OverlaySelectsPage(entry, n)) continue;
    for (SHORT form : entry.forms) {
      // -1 ends the list of forms; other negative entries are skipped without ending it.
      if (form == -1) break;
      if (form < 0) continue;
      // The macro call is a PCL command, so HP-GL/2 mode has to be left first.
      SetHpglMode(pdev, 0);
      PclNumber(pdev, "\x1b&f", 'y', form, FALSE);
      PclNumber(pdev, "\x1b&f", 'x', 3, TRUE);
      called = true;
    }
  }
  if (!called) return TRUE;
  // The macros may have changed the printer's state.
  CommandState &c = pdev->commands;
  // The cached font, label and palette state no longer describes the printer, so it is dropped and
  // later output selects everything again. Without a macro call the caches stay valid and this is
  // skipped.
  c.fontId = -1;
  ResetLabelFontState(pdev);
  c.labelMode = 4095;
  SetHpglMode(pdev, 0);
  PclNumber(pdev, "\x1b*c", 'f', 0, TRUE);
  ResetPaletteCaches(pdev);
  return InitColorPalettes(pdev);
}
