/*
 * Places a page on the sheet and finishes the sheet, by writing PCL cursor and frame escapes and
 * HP-GL/2 drawing commands from PDEV state. SetPictureFrame writes the frame size, has
 * SetLogicalPageOrigin choose an origin for N-up, booklet, long paper or a plain page, then moves
 * the cursor and anchors the frame there. The anchor takes the current cursor position, so the
 * move must come first. DrawNupBorders ends the sheet: it draws cell borders or poster marks over
 * the finished page and then sends the form feed. The drawing helpers change placement fields
 * temporarily and put them back before returning.
 */
#include "picture_frame.h"

#include <utility>

#include "command_layer.h"
#include "page_placement.h"
#include "palettes.h"
#include "pcl_writer.h"

namespace {

constexpr WORD kDetailPerMille = 0x1;
constexpr DWORD kRegistrationMarks = 0x4;
constexpr BYTE kFormFeed = 0x0C;

// Values of pageLayoutMode that are tested here. With N-up on, a mode other than kBooklet uses the
// plain grid of NupOrigin.
enum Layout { kBooklet = 1, kPoster = 2 };

// printableArea holds the height first and the width second, for upright paper, so callers that
// need the laid-out sheet go through LaidSheet.
LONG SheetWidth(const PDEV *pdev) { return static_cast<LONG>(pdev->printableArea[1]); }
LONG SheetHeight(const PDEV *pdev) { return static_cast<LONG>(pdev->printableArea[0]); }
// The printable area of an N-up sheet as the current orientation lays it.
SIZEL LaidSheet(const PDEV *pdev) {
  // Bit 0 alone tells a turned layout; bit 7 only records that the code was sent, so the whole
  // byte must not be compared.
  if (pdev->placement.currentOrientationCode & 1) return SIZEL{SheetHeight(pdev), SheetWidth(pdev)};
  return SIZEL{SheetWidth(pdev), SheetHeight(pdev)};
}

// Columns and rows of the N-up grid as the current orientation lays them.
void Grid(const PDEV *pdev, INT *columns, INT *rows) {
  // A zero or negative count becomes 1 below, because the callers divide the sheet by both
  // results.
  INT g = Priv(pdev).nupGridFirst, r = Priv(pdev).nupGridSecond;
  if (pdev->placement.currentOrientationCode & 1) std::swap(g, r);
  *columns = g > 0 ? g : 1;
  *rows = r > 0 ? r : 1;
}

// Picture frame anchored at the cursor, one user unit per device pixel.
void AnchorFrame(PDEV *pdev) {
  PclNumber(pdev, "\x1b*c", 't', 0, TRUE);
  // 1016 plotter units make one inch, and the scale then maps that inch to the resolution: at 600
  // dpi the square spans 600 user units, one per pixel.
  HpglPrintf(pdev, "IP0,0,1016,1016");
  SetHpglScale(pdev, pdev->resolution, pdev->resolution);
}

// Column and row of page k by an N-up order code.
void CellOfOrder(INT code, INT k, INT g, INT r, INT *col, INT *row) {
  // Codes 1 and 2 start at the top left, filling by rows and by columns; the others mirror the
  // columns, the rows or both. With g = 3, r = 2 and k = 3, code 1 gives column 0, row 1, while
  // code 2 gives column 1, row 1.
  switch (code) {
  case 2: *col = k / r; *row = k % r; break;
  case 4: *col = g - 1 - k % g; *row = k / g; break;
  case 8: *col = g - 1 - k / r; *row = k % r; break;
  case 16: *col = k % g; *row = r - 1 - k / g; break;
  case 32: *col = k / r; *row = r - 1 - k % r; break;
  case 48: *col = g - 1 - k % g; *row = r - 1 - k / g; break;
  case 64: *col = g - 1 - k / r; *row = r - 1 - k % r; break;
  default: *col = k % g; *row = k / g; break;
  }
}

// Whether page k is in the first column (m) and first row (l) of a booklet
// order.
void FirstOfOrder(INT code, INT k, INT g, INT r, bool *m, bool *l) {
  // Each case is CellOfOrder's formula solved for column 0 and row 0, so a change to a code there
  // must be repeated here.
  switch (code) {
  case 2: *m = k / r == 0; *l = k % r == 0; break;
  case 4: *m = k % g == g - 1; *l = k / g == 0; break;
  case 8: *m = k / r == g - 1; *l = k % r == 0; break;
  case 16: *m = k % g == 0; *l = k / g == r - 1; break;
  case 32: *m = k / r == 0; *l = k % r == r - 1; break;
  case 48: *m = k % g == g - 1; *l = k / g == r - 1; break;
  case 64: *m = k / r == g - 1; *l = k % r == r - 1; break;
  default: *m = k % g == 0; *l = k / g == 0; break;
  }
}

POINTL NupOrigin(PDEV *pdev) {
  INT g, r;
  Grid(pdev, &g, &r);
  const SIZEL sheet = LaidSheet(pdev);
  LONG w = sheet.cx / g, h = sheet.cy / r;
  bool landscapeBit = pdev->nupState & kNupFirstLandscape;
  DWORD order = Priv(pdev).nupPageOrder;
  // The order value packs two codes: bits 0-3 for a portrait first page and bits 16-19 for a
  // landscape one.
  INT code = static_cast<INT>(landscapeBit ? (order >> 16) & 0xF : order & 0xF);
  if (landscapeBit && pdev->firstPageOrientation == DMORIENT_PORTRAIT) {
    // When the state bit and the recorded first orientation disagree, the grid lies the other way,
    // so the code is exchanged for one that swaps row-wise and column-wise filling. Codes above 8
    // arise only here, since the mask leaves four bits.
    code = code == 1 ? 32 : code == 2 ? 16 : code == 4 ? 64 : code == 8 ? 48 : code;
  } else if (!landscapeBit && pdev->firstPageOrientation == DMORIENT_LANDSCAPE) {
    code = code == 1 ? 8 : code == 2 ? 4 : code == 4 ? 2 : code == 8 ? 1 : code;
  }
  INT k = static_cast<INT>(pdev->sheetPosition), col, row;
  CellOfOrder(code, k, g, r, &col, &row);
  const POINTL &o = pdev->placement.pageOrigin;
  // For a 4800 x 6400 sheet in a 2 x 2 grid, column 0 and row 1 give the page origin plus {0,
  // 3200}.
  return {w * col + o.x, h * row + o.y};
}

POINTL BookletOrigin(PDEV *pdev) {
  const qxpt::DevModePrivate &priv = Priv(pdev);
  INT g, r;
  Grid(pdev, &g, &r);
  const SIZEL sheet = LaidSheet(pdev);
  LONG c = sheet.cx / g, d = sheet.cy / r;
  bool twoUp = priv.bookletNupFlags & 0x20, rightToLeft = priv.bookletNupFlags & 0x2;
  DWORD code;
  if (twoUp) {
    if (pdev->nupState & kNupFirstLandscape) code = rightToLeft ? 0x20010 : 0x20004;
    else code = rightToLeft ? 0x200030 : 0x200001;
  } else {
    // Right to left starts in the last column (portrait) or the last row
    // (landscape) of the sheet.
    code = rightToLeft ? 0x200004 : 0x20001;
  }
  // Each constant holds the landscape code in bits 16-23 and the portrait code in the low byte.
  // 0x200004 gives 32 for landscape and 4 for portrait; in a 2 x 1 grid code 4 puts page 0 in the
  // right-hand column.
  code = pdev->firstPageOrientation == DMORIENT_LANDSCAPE ? (code >> 16) & 0xFF : code & 0xFF;
  bool m, l;
  FirstOfOrder(static_cast<INT>(code), static_cast<INT>(pdev->sheetPosition), g, r, &m, &l);
  const PlacementState &p = pdev->placement;
  LONG t = p.bookletOffsetFirst, u = p.bookletOffsetOther;
  LONG ox = p.pageOrigin.x, oy = p.pageOrigin.y, Wp = p.pageSize.cx, Hp = p.pageSize.cy;
  bool turned = p.sheetRotationBase == 90 || p.sheetRotationBase == 270;
  bool landscape = pdev->landscape != 0;
  // One page in each half: the first half's page ends t before the fold, the
  // other half's page starts u after it.
  auto half = [](bool first, LONG cell, LONG t, LONG u, LONG extent) {
    // With a cell of 2400, an extent of 2300 and t = u = 50, the first page starts at 50 and the
    // other at 2450. A page too long for its half is held at 0.
    LONG v = first ? cell - t - extent : cell + u;
    return v < 0 ? 0 : v;
  };
  LONG x, y;
  // Two-up pages take t or u along one axis and are centred in their cell along the other. The
  // first cell adds half the page origin and the second three halves: c = 2400, Hp = 2000 and ox =
  // 100 give x = 250 and x = 2750. A turned page exchanges the roles of Wp and Hp.
  if (twoUp) {
    if (landscape && turned) {
      y = l ? t : u;
      x = m ? ox / 2 + (c - Hp) / 2 : c + (c - Hp) / 2 + ox * 3 / 2;
    } else if (landscape) {
      x = m ? t : u;
      y = l ? oy / 2 + (d - Hp) / 2 : d + (d - Hp) / 2 + oy * 3 / 2;
    } else if (turned) {
      x = m ? t : u;
      y = l ? oy / 2 + (d - Wp) / 2 : d + (d - Wp) / 2 + oy * 3 / 2;
    } else {
      y = l ? t : u;
      x = m ? ox / 2 + (c - Wp) / 2 : c + (c - Wp) / 2 + ox * 3 / 2;
    }
  } else if (landscape) {
    if (turned) {
      y = half(l, d, t, u, Wp);
      x = (c - Hp) / 2 + ox;
    } else {
      x = half(m, c, t, u, Wp);
      y = (d - Hp) / 2 + oy;
    }
  } else if (turned) {
    x = half(m, c, t, u, Hp);
    y = (d - Wp) / 2 + oy;
  } else {
    y = half(l, d, t, u, Hp);
    x = (c - Wp) / 2 + ox;
  }
  return {x, y};
}

void DrawLine(PDEV *pdev, POINTL from, POINTL to) {
  // PE takes relative coordinates, so the pen must already stand at the start point; the semicolon
  // closes the PE before another command follows.
  PenUp(pdev, from.x, from.y);
  HpglPrintf(pdev, "PE");
  EncodeRelativePoint(pdev, to);
  HpglPrintf(pdev, ";");
}

// Thin solid lines for frames and marks, in the given colour.
void BeginSheetLines(PDEV *pdev, DWORD colour) {
  HpglPrintf(pdev, "LA1,4,2,4,3,32767PW0.08");
  pdev->commands.lineCap = 512;
  pdev->commands.lineJoin = 8192;
  // PW was written directly, past the cache. Kind 0 means no width sent, so the next pen width is
  // not mistaken for one already in force.
  pdev->commands.penWidthKind = 0;
  SelectSolidColour(pdev, colour);
  SetScreenedVectors(pdev, 0, 0);
}

void DrawCellBorders(PDEV *pdev) {
  PlacementState &p = pdev->placement;
  const SIZEL sheet = LaidSheet(pdev);
  const LONG W = sheet.cx, H = sheet.cy;
  SetMergeControl(pdev, 240);
  // The borders belong to the whole sheet, so the page's rotation and size are replaced by an
  // unrotated sheet-sized page until the lines are drawn.
  INT turned = p.sheetRotated;
  SIZEL pageSize = p.pageSize, extent = p.pageExtent;
  p.sheetRotated = 0;
  p.pageSize = p.pageExtent = SIZEL{W, H};

  SetHpglMode(pdev, 0);
  WriteFrameSize(pdev, W, H);
  ComputeImageShift(pdev, TRUE);
  MovePclCursor(pdev, POINTL{0, 0});
  AnchorFrame(pdev);
  SelectPclPalette(pdev, 5);
  if (pdev->devmode.pub.dmDuplex == DMDUP_SIMPLEX) SetSoftClipWindow(pdev, nullptr);
  BeginSheetLines(pdev, 0);
  switch (Priv(pdev).pageBorderKind) {
  // The pattern length is in 24.8 fixed point, so 5 * 256 is a length of 5.
  case 2: SetLineType(pdev, 2, 5 * 256, 1); break;
  case 3: SetLineType(pdev, 2, 2 * 256, 1); break;
  case 4: SetLineType(pdev, 5, 8 * 256, 1); break;
  case 5: SetLineType(pdev, 6, 10 * 256, 1); break;
  default: SetLineType(pdev, 0, 0, 0); break;
  }
  INT g, r;
  Grid(pdev, &g, &r);
  LONG w = W / g, h = H / r;
  for (INT i = 0; i <= g; ++i) {
    // The outer lines are pulled inside the frame so that its edge does not cut them: W = 4800 and
    // g = 2 give x = 1, 2400 and 4798.
    LONG x = i == 0 ? 1 : i == g ? g * w - 2 : i * w;
    DrawLine(pdev, {x, H - 1}, {x, 0});
  }
  for (INT i = 0; i <= r; ++i) {
    // Rows run from high y to low: H = 6400 and r = 2 give y = 6398, 3199 and 1.
    LONG y = i == 0 ? H - 2 : i == r ? 1 : H - 1 - i * h;
    DrawLine(pdev, {W - 1, y}, {0, y});
  }
  p.sheetRotated = turned;
  p.pageSize = pageSize;
  p.pageExtent = extent;
}

void DrawPosterMarks(PDEV *pdev) {
  const qxpt::DevModePrivate &priv = Priv(pdev);
  PlacementState &p = pdev->placement;
  // The marks are placed relative to the sheet, so the tile's page offset is taken out while they
  // are drawn.
  POINTL offset = p.pageOffset;
  p.pageOffset = {0, 0};
  SetMergeControl(pdev, 240);
  SelectPclPalette(pdev, 5);
  SetSoftClipWindow(pdev, nullptr);
  BeginSheetLines(pdev, priv.registrationColour);
  INT columns, rows, col, row;
  PosterTile(pdev, &columns, &rows, &col, &row);
  // Each arm is 3 mm long, 70 pixels at 600 dpi after truncation.
  LONG a = pdev->resolution * 30 / 254;
  LONG v = p.overlap;
  // Half the overlap puts each cross in the middle of the strip shared with the neighbouring
  // sheet.
  LONG X0 = p.pageWindowOrigin.x + v / 2, Y0 = p.pageWindowOrigin.y + v / 2;
  LONG X1 = p.pageExtent.cx - v / 2, Y1 = p.pageExtent.cy - v / 2;
  auto cross = [&](LONG x, LONG y) {
    DrawLine(pdev, {x, y - a}, {x, y + a});
    DrawLine(pdev, {x - a, y}, {x + a, y});
  };
  // The poster's own outer corners join no other sheet and get no cross. Tile (0, 0) of a 2 x 2
  // poster draws three, and a single-sheet poster draws none.
  if (!(col == 0 && row == 0)) cross(X0, Y0);
  if (!(col == 0 && row == rows - 1)) cross(X0, Y1);
  if (!(col == columns - 1 && row == 0)) cross(X1, Y0);
  if (!(col == columns - 1 && row == rows - 1)) cross(X1, Y1);
  p.pageOffset = offset;
}

} // namespace

void PosterTile(const PDEV *pdev, INT *columns, INT *rows, INT *column, INT *row) {
  const qxpt::DevModePrivate &priv = Priv(pdev);
  INT c = 1, r = 1;
  switch (priv.posterSheetCount) {
  case 2:
    r = pdev->landscape ? 1 : 2;
    c = pdev->landscape ? 2 : 1;
    break;
  case 4: r = c = 2; break;
  case 9: r = c = 3; break;
  case -1:
    r = priv.customTilingRows;
    c = priv.customTilingColumns;
    break;
  default: break;
  }
  // Custom counts may be zero or negative; falling back to one tile keeps the modulo below from
  // dividing by zero.
  if (r <= 0 || c <= 0) r = c = 1;
  // Tiles run row by row and start again after each full poster: in a 3 x 3 poster, a page counter
  // of 5 gives column 2, row 1.
  INT k = static_cast<INT>(pdev->pageCounter % static_cast<DWORD>(r * c));
  *columns = c;
  *rows = r;
  *column = k % c;
  *row = k / c;
}

void WriteFrameSize(PDEV *pdev, LONG width, LONG height) {
  INT resolution = pdev->resolution > 0 ? pdev->resolution : 1;
  char text[24];
  // The frame escapes take decipoints, 720 to the inch, computed here in tenths: 4800 pixels at
  // 600 dpi become 57600, that is 5760.0. The product is formed in 64 bits so that a long paper
  // cannot overflow it.
  FormatTenths(static_cast<INT>(static_cast<LONGLONG>(width) * 7200 / resolution), text, sizeof text);
  PclEscape(pdev, "\x1b*c", 'x', text, FALSE);
  FormatTenths(static_cast<INT>(static_cast<LONGLONG>(height) * 7200 / resolution), text, sizeof text);
  PclEscape(pdev, "\x1b*c", 'y', text, TRUE);
}

BOOL MovePclCursorUnscaled(PDEV *pdev, POINTL point) {
  // The pen position is kept before the shift and origin are added, as the command state expects.
  pdev->commands.penPosition = point;
  const PlacementState &p = pdev->placement;
  LONG sx = p.turnedShift.x, sy = p.turnedShift.y, x = point.x, y = point.y;
  // The shift is turned with the page: a shift of {10, 20} at 90 degrees adds 20 to x and takes 10
  // from y.
  switch (p.sheetRotated ? p.pageRotation : 0) {
  case 90: x += sy; y -= sx; break;
  case 180: x -= sx; y -= sy; break;
  case 270: x -= sy; y += sx; break;
  default: x += sx; y += sy; break;
  }
  x += p.logicalPageOrigin.x;
  y += p.logicalPageOrigin.y;
  SetHpglMode(pdev, 0);
  // PCL reads a signed cursor value as a relative move, so a negative position is held at 0.
  PclNumber(pdev, "\x1b*p", 'x', x < 0 ? 0 : x, FALSE);
  return PclNumber(pdev, "\x1b*p", 'y', y < 0 ? 0 : y, TRUE);
}

BOOL SetLogicalPageOrigin(PDEV *pdev, BOOL skipAnchor) {
  PlacementState &p = pdev->placement;
  bool nup = pdev->nupState & kNupOn;
  BOOL result = TRUE;
  POINTL origin;
  if (nup && Priv(pdev).pageLayoutMode != kBooklet) {
    origin = NupOrigin(pdev);
  } else if (nup) {
    origin = BookletOrigin(pdev);
  } else if (pdev->longPaperJob) {
    // Each continuation part lies one printable length plus the kept margin further along. The
    // margin is in 1/600 inch: at 600 dpi, a margin of 100, a height of 6400 and n = 2 give y =
    // 13000.
    LONG n = p.continuationCount;
    LONG e = static_cast<LONG>(static_cast<LONGLONG>(pdev->resolution) * Priv(pdev).keptMargin / 600);
    if (pdev->devmode.pub.dmOrientation == DMORIENT_LANDSCAPE) origin = {n * (e + SheetWidth(pdev)), 0};
    else origin = {0, n * (e + SheetHeight(pdev))};
  } else {
    origin = p.pageOrigin;
    // FALSE reports that the plain page origin was used, not that something failed.
    result = FALSE;
  }
  p.logicalPageOrigin = origin;
  ComputeImageShift(pdev, FALSE);
  if (nup && !skipAnchor) {
    MovePclCursorUnscaled(pdev, POINTL{0, 0});
    AnchorFrame(pdev);
  }
  return result;
}

BOOL SetPictureFrame(PDEV *pdev) {
  PlacementState &p = pdev->placement;
  // Long papers of the model are the long-paper jobs.
  bool longPaperModel = pdev->longPaperJob != 0;
  bool landscape = pdev->devmode.pub.dmOrientation == DMORIENT_LANDSCAPE;
  SetHpglMode(pdev, 0);
  p.pageWindowOrigin = {0, 0};
  p.pageExtent = p.pageSize;
  LONG Wp = p.pageSize.cx, Hp = p.pageSize.cy;
  // The frame is one pixel larger in one direction: in height for a rotated page or a landscape
  // long paper, otherwise in width.
  if (longPaperModel ? landscape : p.sheetRotated != 0) WriteFrameSize(pdev, Wp, Hp + 1);
  else WriteFrameSize(pdev, Wp + 1, Hp);
  SetPageOrigin(pdev, static_cast<INT>(pdev->pageCounter) + 1);
  SetLogicalPageOrigin(pdev, FALSE);
  // Later parts of a landscape long paper return before the cursor move and the anchoring.
  if (longPaperModel && landscape && p.continuationCount != 0) return TRUE;
  MovePclCursorUnscaled(pdev, POINTL{0, 0});
  AnchorFrame(pdev);
  return TRUE;
}

BOOL DrawNupBorders(PDEV *pdev) {
  WORD detail = pdev->devmode.priv.detailFlags;
  // The per-mille bit is off while the sheet's own lines are drawn, and the saved flags return
  // after the form feed.
  pdev->devmode.priv.detailFlags = static_cast<WORD>(detail & ~kDetailPerMille);
  if ((pdev->nupState & kNupOn) && Priv(pdev).pageBorderKind != 0) DrawCellBorders(pdev);
  else if (Priv(pdev).pageLayoutMode == kPoster && (Priv(pdev).posterFlags & kRegistrationMarks)) DrawPosterMarks(pdev);
  // The form feed is a PCL control code, so HP-GL/2 mode must be left first. It is sent even when
  // nothing was drawn, and it must follow the marks or they would land on the next sheet.
  SetHpglMode(pdev, 0);
  SpoolRaw(pdev, &kFormFeed, 1);
  pdev->devmode.priv.detailFlags = detail;
  return TRUE;
}
