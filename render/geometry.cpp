// Page geometry in device pixels, and the GDIINFO and DEVINFO the engine asks
// for, per output mode.
#include <algorithm>
#include <cstring>

#include "renderer.h"

using qxpt::DevModePrivate;

namespace {

// Turns the paper row, the DEVMODE and the layout settings into page sizes and into the records
// handed to the engine. SetupPageGeometry resolves the paper in 300-dpi dots, scales the printable
// area to the device resolution and lets TurnPageGeometry apply the orientation. The GDIINFO
// fillers read that result from the PDEV, so it has to run before them. FillGdiInfo computes the
// part raster and vector output share; the vector filler may then shrink the printable area for a
// binding margin and compute again. The DEVINFO fillers do not depend on the page size, but they
// replace the PDEV's palette.
constexpr ULONG kMaxGdiInfo = 320;
constexpr ULONG kMaxDevInfo = 312;

// Converts tenths of a millimetre to 300-dpi dots, cutting the fraction: 2100 gives 2480.
int MmToDots(int tenthsMm) { return tenthsMm * 300 / 254; }
// Converts 300-dpi dots to hundredths of a millimetre: 2480 gives 20997.
int DotsToHundredthsMm(int dots) { return dots * 254 / 30; }

// Sizes of paper 278 and custom-size rows come from the DEVMODE, less the
// row's margins on both sides; the differences to the row's printable size
// are kept for the page placement.
void ApplyDevModeSize(PDEV *pdev, PaperDescription *paper, PrintableSize *printable, bool keepDeltas) {
  const DEVMODEW &pub = pdev->devmode.pub;
  bool longPaper = paper->paperId == 278;
  bool custom = paper->rowFlags & 1;
  if (!longPaper && !custom) return;
  int width = MmToDots(pub.dmPaperWidth), length = MmToDots(pub.dmPaperLength);
  // portrait holds the printable width and length in [0] and [1] and the margin of one side in [2]
  // and [3], so a 2480-dot sheet with a margin of 50 prints 2380 dots.
  int printW = width - 2 * paper->portrait[2];
  int printableLength = length - 2 * paper->portrait[3];
  // The differences must be taken before portrait is overwritten below. SetupPageGeometry passes
  // false for the document's own paper, so that it does not replace those of the output sheet.
  if (keepDeltas) {
    pdev->longPaperDeltaWidth = printW - paper->portrait[0];
    pdev->longPaperDeltaLength = printableLength - paper->portrait[1];
  }
  paper->width = SHORT(width);
  paper->length = SHORT(length);
  paper->portrait[0] = SHORT(printW);
  paper->portrait[1] = SHORT(printableLength);
  paper->landscape[0] = SHORT(printableLength);
  paper->landscape[1] = SHORT(printW);
  printable->width = DotsToHundredthsMm(printW);
  printable->length = DotsToHundredthsMm(printableLength);
  if (longPaper) pdev->longPaperJob = 1;
  else if (pdev->envMode && length < width) pdev->envelopeTurned = 1;
}

// Swaps each width and length pair, margins included, for a sheet lying on its side. The counts
// and byte arrays stay as they are.
PaperDescription Turned(const PaperDescription &p) {
  PaperDescription t = p;
  std::swap(t.width, t.length);
  std::swap(t.portrait[0], t.portrait[1]);
  std::swap(t.portrait[2], t.portrait[3]);
  std::swap(t.landscape[0], t.landscape[1]);
  std::swap(t.landscape[2], t.landscape[3]);
  return t;
}

// Fits w x h into the box keeping its aspect (whole per cent), never larger.
void FitAspect(INT w, INT h, INT boxW, INT boxH, INT *outW, INT *outH) {
  // A zero side would divide by zero below, so an empty page fits as 0 x 0.
  if (w <= 0 || h <= 0) {
    *outW = *outH = 0;
    return;
  }
  // The tighter side decides. 2400 x 3200 in a box of 1596 x 2392 allows 66 and 74 per cent, so 66
  // is used and the result is 1584 x 2112.
  INT ratio = std::min(boxW * 100 / w, boxH * 100 / h);
  if (ratio > 100) ratio = 100;
  *outW = w * ratio / 100;
  *outH = h * ratio / 100;
}

// An orientation value without its DM_ORIENTATION bit is ignored, so such a document counts as
// portrait.
bool DocumentLandscape(const DEVMODEW &pub) { return (pub.dmFields & DM_ORIENTATION) && pub.dmOrientation == 2; }

// The PDEV owns the palette and info only carries its handle. Deleting the previous one first
// keeps repeated calls from leaking. Callers test pdev->palette to see whether the creation
// failed.
void NewPalette(PDEV *pdev, DEVINFO *info) {
  if (pdev->palette) EngDeletePalette(pdev->palette);
  pdev->palette = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  info->hpalDefault = pdev->palette;
}

// Cuts the name so that its terminator still fits in LF_FACESIZE; a null face gives an empty name.
void SetFontName(LOGFONTW *font, LPCWSTR face) {
  int i = 0;
  for (; face && face[i] && i < LF_FACESIZE - 1; ++i) font->lfFaceName[i] = face[i];
  font->lfFaceName[i] = 0;
}

} // namespace

// An unknown paper also returns TRUE and leaves both outputs untouched, so the caller has to
// preload them with usable values.
BOOL LookupPaperGeometry(LPCWSTR, const ModelRecord *record, int paperId, PaperDescription *paper,
                         PrintableSize *printable) {
  // 263 and 264 borrow row 256; their own id is put back further down.
  int id = paperId == 263 || paperId == 264 ? 256 : paperId;
  const PaperRow *row = RendererPaperRowAt(record, FindPaperRow(record, id));
  if (!row) return TRUE;
  PaperDescription d{};
  d.paperId = row->paperId;
  d.shortNameId = row->shortNameId;
  if ((record->flags & qxpt::kFlagShortMenu) && record->modelId == 1) {
    if (d.shortNameId == 300) d.shortNameId = 346;
    else if (d.shortNameId == 303) d.shortNameId = 348;
    else if (d.shortNameId == 305) d.shortNameId = 347;
  }
  d.rowFlags = row->flags;
  d.value136 = row->value4;
  d.width = row->width;
  d.length = row->length;
  std::memcpy(d.portrait, row->portrait, sizeof d.portrait);
  d.portraitCount = row->portraitCount;
  std::memcpy(d.portraitBytes, row->portraitBytes, sizeof d.portraitBytes);
  std::memcpy(d.landscape, row->landscape, sizeof d.landscape);
  d.landscapeCount = row->landscapeCount;
  std::memcpy(d.landscapeBytes, row->landscapeBytes, sizeof d.landscapeBytes);
  // Row 256 starts from the model's largest sheet, if limits exist. Both flag values set below
  // contain bit 1, which makes ApplyDevModeSize replace that size with the DEVMODE's; the
  // differences it keeps are therefore measured against the largest sheet.
  if (id == 256) {
    const qxpt::SizeLimitRecord *limits = GetPaperSizeLimits(record);
    if (limits) {
      d.width = limits->maxWidthDots;
      d.length = limits->maxLengthDots;
    }
    d.portrait[0] = SHORT(d.width - 2 * d.portrait[2]);
    d.portrait[1] = SHORT(d.length - 2 * d.portrait[3]);
    // This is a plain copy, not a turned pair; ApplyDevModeSize later writes the swapped printable
    // sizes.
    std::memcpy(d.landscape, d.portrait, sizeof d.landscape);
    d.landscapeCount = d.portraitCount;
    std::memcpy(d.landscapeBytes, d.portraitBytes, sizeof d.landscapeBytes);
    if (paperId == 263) {
      d.paperId = 263;
      d.rowFlags = 1;
    } else {
      // A request for 256 itself also comes out as 264.
      d.paperId = 264;
      d.rowFlags = 7;
    }
  }
  *paper = d;
  printable->paperId = d.paperId;
  printable->width = DotsToHundredthsMm(d.portrait[0]);
  printable->length = DotsToHundredthsMm(d.portrait[1]);
  return TRUE;
}

// Sizes stay in 300-dpi dots until they are stored, then scale by dpi / 300. The DEVMODE is
// changed on the way: it ends up naming the output sheet, and for some fit-to-paper sizes it also
// takes that sheet's dimensions.
BOOL SetupPageGeometry(PDEV *pdev) {
  DEVMODEW &pub = pdev->devmode.pub;
  DevModePrivate &p = pdev->devmode.priv;
  LPCWSTR model = p.modelName;
  int dpi = pdev->resolution;
  // ApplyDevModeSize only ever sets this flag, so without the reset a turned envelope would carry
  // over into the next setup.
  if (pdev->envMode) pdev->envelopeTurned = 0;

  bool fit = p.fitToPaperFlags & 1;
  int work = fit ? p.fitToPaperOutput : pub.dmPaperSize;
  if (fit && (work == 263 || work == 264 || (work >= 275 && work <= 277) || work == 279)) {
    pub.dmPaperWidth = p.fitToPaperWidth;
    pub.dmPaperLength = p.fitToPaperLength;
  }
  // The PDEV's current paper is the fallback when the lookup finds no row.
  PaperDescription paper = pdev->paper;
  PrintableSize size{};
  LookupPaperGeometry(model, pdev->model, work, &paper, &size);
  ApplyDevModeSize(pdev, &paper, &size, true);

  int printW = paper.portrait[0], printL = paper.portrait[1];
  if (p.pageLayoutMode == 2) {
    // Without an overlap setting neighbouring sheets still share one dot.
    int overlap = (p.posterFlags & 8) && p.overlapWidth ? MmToDots(p.overlapWidth) : 1;
    pdev->poster.overlap = overlap * dpi / 300;
    int totalW = printW, totalL = printL;
    // Neighbouring sheets share the overlap, so a row of n sheets loses it n - 1 times. Four
    // sheets of 2400 dots with an overlap of 118 are 2 * 2400 - 118 = 4682 dots wide, or 9364
    // pixels at 600 dpi. A count not listed keeps the size of one sheet.
    switch (p.posterSheetCount) {
    case -1: {
      int cols = p.customTilingColumns, rows = p.customTilingRows;
      if (p.posterFlags & 2) std::swap(cols, rows);
      totalW = cols * printW - overlap * (cols - 1);
      totalL = rows * printL - overlap * (rows - 1);
      break;
    }
    case 2:
      totalL = 2 * printL - overlap;
      break;
    case 4:
      totalW = 2 * printW - overlap;
      totalL = 2 * printL - overlap;
      break;
    case 9:
      totalW = 3 * printW - 2 * overlap;
      totalL = 3 * printL - 2 * overlap;
      break;
    }
    pdev->poster.totalWidth = totalW * dpi / 300;
    pdev->poster.totalHeight = totalL * dpi / 300;
  }

  // The document's own paper supplies the physical size reported to the engine, which differs from
  // the output sheet when fitting. Only pair is kept from this lookup; second is scratch.
  PaperDescription second = paper;
  PrintableSize pair = {SHORT(pub.dmPaperSize), pdev->printableWidthMm, pdev->printableLengthMm};
  LookupPaperGeometry(model, pdev->model, pub.dmPaperSize, &second, &pair);
  ApplyDevModeSize(pdev, &second, &pair, false);
  pdev->printablePaperId = pair.paperId;
  pdev->printableWidthMm = pair.width;
  pdev->printableLengthMm = pair.length;

  // This has to follow the lookup above, which still needs the document's paper id.
  pub.dmPaperSize = SHORT(work);
  pdev->landscape = DocumentLandscape(pub) ? 1 : 0;

  if (p.pageLayoutMode == 2) {
    bool portrait = !pdev->landscape;
    bool direction = p.posterFlags & 2;
    if (p.posterSheetCount == 2 || (p.posterSheetCount == -1 && portrait != direction)) pdev->poster.state |= 1;
  } else if (p.nupGridFirst != 1 || p.nupGridSecond != 1) {
    // An uneven grid turns the sheet: 1 x 2 flips landscape, 2 x 2 leaves it. From here on
    // pdev->landscape describes the sheet, while DocumentLandscape still answers for the document.
    pdev->nupState = p.nupGridSecond != p.nupGridFirst ? kNupOn | kNupTurned : kNupOn;
    if (pdev->nupState & kNupTurned) pdev->landscape ^= 1;
  }

  ComputeImageShift(pdev, FALSE);
  INT offX = 0, offY = 0;
  GetPaperOffsets(model, pub.dmOrientation, paper.paperId, &offX, &offY);
  pdev->paperOffsetX = offX * dpi / 300;
  pdev->paperOffsetY = offY * dpi / 300;
  pdev->placement.paperOffsetUpright = pdev->paperOffsetX;
  pdev->placement.paperOffsetTurned = pdev->paperOffsetY;
  pdev->placement.posterState = pdev->poster.state;
  pdev->placement.overlap = pdev->poster.overlap;
  pdev->paperRowFlags = paper.rowFlags;

  pdev->paper = paper;
  pdev->turnedPaper = Turned(paper);
  // TurnPageGeometry may rewrite paper and turnedPaper; this copy stays upright.
  pdev->savedPaper = paper;
  if (p.pageLayoutMode == 2) {
    // Index 1 is the width and index 0 the height. They stay upright on landscape pages too, and
    // FillGdiInfo exchanges them where it needs to.
    pdev->printableArea[1] = DWORD(pdev->poster.totalWidth);
    pdev->printableArea[0] = DWORD(pdev->poster.totalHeight);
  } else {
    pdev->printableArea[1] = DWORD(dpi * paper.portrait[0] / 300);
    pdev->printableArea[0] = DWORD(dpi * paper.portrait[1] / 300);
  }
  TurnPageGeometry(pdev);
  return TRUE;
}

// The printable sizes follow the sheet's orientation, the paper's outer size and the DEVMODE's
// follow the document's. The steps swap and toggle rather than set, so a second call without a
// fresh setup would undo part of the first.
void TurnPageGeometry(PDEV *pdev) {
  DEVMODEW &pub = pdev->devmode.pub;
  DevModePrivate &p = pdev->devmode.priv;
  PaperDescription upright = pdev->paper;
  if (IsRasterPdev(pdev) && (pdev->paper.rowFlags & 2) && !pdev->landscape) p.bandOrderWord ^= 3;
  if (pdev->landscape) {
    std::memcpy(pdev->paper.portrait, pdev->turnedPaper.portrait, sizeof pdev->paper.portrait);
    std::memcpy(pdev->paper.landscape, pdev->turnedPaper.landscape, sizeof pdev->paper.landscape);
  }
  if (DocumentLandscape(pub)) {
    std::swap(pdev->paper.width, pdev->paper.length);
    std::swap(pdev->turnedPaper.width, pdev->turnedPaper.length);
    std::swap(pub.dmPaperWidth, pub.dmPaperLength);
    std::swap(pdev->printableWidthMm, pdev->printableLengthMm);
  }
  // Unlike DocumentLandscape, this also holds when the DM_ORIENTATION bit is missing.
  if (!((pub.dmFields & DM_ORIENTATION) && pub.dmOrientation != 2)) {
    std::memcpy(pdev->turnedPaper.portrait, upright.portrait, sizeof upright.portrait);
    std::memcpy(pdev->turnedPaper.landscape, upright.landscape, sizeof upright.landscape);
  }
}

// With scaled set, the record gets the natural page size, otherwise the size the layout leaves for
// a page. The result is also stored in the PDEV's band and placement, so the last call decides
// what stays there.
void FillGdiInfo(PDEV *pdev, GDIINFO *gdi, const PaperDescription *paper, BOOL scaled) {
  const DEVMODEW &pub = pdev->devmode.pub;
  const DevModePrivate &p = pdev->devmode.priv;
  int dpi = pdev->resolution;
  int scale = pub.dmScale > 0 ? pub.dmScale : 100;
  gdi->ulVersion = 0x500;
  gdi->ulTechnology = DT_RASPRINTER;
  // The stored size is in hundredths of a millimetre, so dividing by a scale of 100 gives
  // millimetres: 20997 becomes 209. A scale of 50 reports a page about twice as large, 419.
  gdi->ulHorzSize = ULONG(pdev->printableWidthMm / scale);
  gdi->ulVertSize = ULONG(pdev->printableLengthMm / scale);

  // Natural size: the page's printable area as it stands.
  INT naturalW = dpi * paper->portrait[0] / 300;
  INT naturalH = dpi * paper->portrait[1] / 300;
  INT pw = INT(pdev->printableArea[1]), ph = INT(pdev->printableArea[0]);
  // An N-up page keeps the document's shape on a sheet the grid turned.
  if (pdev->nupState && (pdev->landscape != 0) != DocumentLandscape(pdev->devmode.pub)) std::swap(naturalW, naturalH);
  INT w = naturalW, h = naturalH;
  if (scaled) {
    // natural size as it is
  } else if (pdev->nupState) {
    bool booklet = p.pageLayoutMode == 1;
    // The gap is 8 pixels at 300 dpi and comes off each sheet dimension once, not once per cell.
    INT gap = booklet ? 0 : dpi * 2 / 75;
    INT cols = std::max(1, p.nupGridFirst), rows = std::max(1, p.nupGridSecond);
    INT cellW = (pw - gap) / cols, cellH = (ph - gap) / rows;
    // On a turned sheet the cell's width runs along the upright height. A portrait page on a 1 x 2
    // grid over 2400 x 3200 pixels at 300 dpi gets a cell of (3200 - 8) / 2 = 1596 by 2392.
    if (pdev->landscape) {
      cellW = (ph - gap) / rows;
      cellH = (pw - gap) / cols;
    }
    FitAspect(naturalW, naturalH, cellW, cellH, &w, &h);
    // The reported millimetres shrink by the same ratio as the pixels.
    if (booklet && (p.bookletNupFlags & 1) && naturalW > 0 && naturalH > 0) {
      gdi->ulHorzSize = ULONG(gdi->ulHorzSize * ULONG(w) / ULONG(naturalW));
      gdi->ulVertSize = ULONG(gdi->ulVertSize * ULONG(h) / ULONG(naturalH));
    }
  } else if (p.pageLayoutMode == 2) {
    w = pdev->landscape ? ph : pw;
    h = pdev->landscape ? pw : ph;
  } else {
    FitAspect(naturalW, naturalH, pdev->landscape ? ph : pw, pdev->landscape ? pw : ph, &w, &h);
  }
  gdi->ulHorzRes = ULONG(w);
  gdi->ulVertRes = ULONG(h);
  pdev->band.pageWidth = w;
  pdev->band.pageHeight = h;
  pdev->placement.pageSize = SIZEL{w, h};
  gdi->cBitsPixel = 24;
  gdi->cPlanes = 1;
  gdi->ulNumColors = 8;
  gdi->flRaster = 0;
  // Pixels per inch follow from the reported width: 2480 pixels over 20997 hundredths of a
  // millimetre give 300 at scale 100 and 150 at scale 50. The product is formed in 64 bits to
  // avoid overflow.
  ULONG logPixels = pdev->printableWidthMm > 0
                        ? ULONG(ULONGLONG(gdi->ulHorzRes) * scale * 254 / ULONG(pdev->printableWidthMm) / 10)
                        : ULONG(dpi);
  gdi->ulLogPixelsX = gdi->ulLogPixelsY = logPixels;
  gdi->ulDACRed = gdi->ulDACGreen = gdi->ulDACBlue = 0;
  gdi->ulAspectX = 500;
  gdi->ulAspectY = 500;
  // The diagonal of the 500 x 500 aspect, 500 times the square root of two.
  gdi->ulAspectXY = 707;
  gdi->xStyleStep = 1;
  gdi->yStyleStep = 1;
  gdi->denStyleStep = dpi / 25;
  // Paper offset and size in the drawable area's pixels.
  LONG divisor = paper->portrait[1] > 0 ? paper->portrait[1] : 1;
  // Both axes use the vertical ratio. With 3300 printable dots shown as 6600 pixels, a 50-dot
  // margin becomes 100.
  gdi->ptlPhysOffset.x = LONG(LONGLONG(paper->portrait[2]) * gdi->ulVertRes / divisor);
  gdi->ptlPhysOffset.y = LONG(LONGLONG(paper->portrait[3]) * gdi->ulVertRes / divisor);
  gdi->szlPhysSize.cx = LONG(LONGLONG(paper->width) * gdi->ulVertRes / divisor);
  gdi->szlPhysSize.cy = LONG(LONGLONG(paper->length) * gdi->ulVertRes / divisor);
  COLORINFO &c = gdi->ciDevice;
  // These values carry four implied decimals: 3127 means 0.3127, and a gamma of 12500 means 1.25.
  c.Red = {6380, 3350, 0};
  c.Green = {2345, 6075, 0};
  c.Blue = {1410, 932, 0};
  c.Cyan = {2000, 2450, 0};
  c.Magenta = {5210, 2100, 0};
  c.Yellow = {4750, 5100, 0};
  c.AlignmentWhite = {3127, 3290, 0};
  c.RedGamma = c.GreenGamma = c.BlueGamma = 12500;
  c.MagentaInCyanDye = 585;
  c.YellowInCyanDye = 120;
  c.CyanInMagentaDye = 0;
  c.YellowInMagentaDye = 0;
  c.CyanInYellowDye = 0;
  c.MagentaInYellowDye = 10000;
  gdi->ulDevicePelsDPI = 0;
}

void FillRasterGdiInfo(PDEV *pdev, ULONG size, ULONG *buffer) {
  GDIINFO gdi{};
  ULONG n = std::min<ULONG>({size, kMaxGdiInfo, ULONG(sizeof gdi)});
  // Starting from the engine's bytes preserves the fields not set here. A null buffer still
  // updates the PDEV, and no more than n bytes are read or written.
  if (buffer) std::memcpy(&gdi, buffer, n);
  FillGdiInfo(pdev, &gdi, &pdev->paper, FALSE);
  gdi.ulPrimaryOrder = PRIMARY_ORDER_CBA;
  switch (pdev->threshold.width) {
  case 8: gdi.ulHTPatternSize = HT_PATSIZE_8x8_M; break;
  case 12: gdi.ulHTPatternSize = HT_PATSIZE_12x12_M; break;
  case 16: gdi.ulHTPatternSize = HT_PATSIZE_16x16_M; break;
  case 24:
  case 32: gdi.ulHTPatternSize = HT_PATSIZE_USER; break;
  default: gdi.ulHTPatternSize = HT_PATSIZE_SUPERCELL_M; break;
  }
  gdi.ulHTOutputFormat = HT_FORMAT_24BPP;
  gdi.flHTFlags = 0;
  if (buffer) std::memcpy(buffer, &gdi, n);
}

// Builds two records: engine, which is returned, and unscaled, which holds the page as it will sit
// on the sheet. They differ only when expand lets the first report the natural size.
void FillVectorGdiInfo(PDEV *pdev, ULONG size, ULONG *buffer) {
  DevModePrivate &p = pdev->devmode.priv;
  GDIINFO engine{};
  ULONG n = std::min<ULONG>({size, kMaxGdiInfo, ULONG(sizeof engine)});
  if (buffer) std::memcpy(&engine, buffer, n);
  engine.flTextCaps = 0x1817;
  engine.ulPrimaryOrder = PRIMARY_ORDER_ABC;
  engine.ulHTPatternSize = HT_PATSIZE_6x6_M;
  engine.ulHTOutputFormat = HT_FORMAT_24BPP;
  engine.flHTFlags = HT_FLAG_HAS_BLACK_DYE;
  DWORD keptW = pdev->printableArea[1], keptH = pdev->printableArea[0];
  bool expand = p.detailFlags & 1;
  GDIINFO unscaled = engine;
  auto fill = [&] {
    FillGdiInfo(pdev, &engine, &pdev->paper, expand);
    // This call comes last so that the band's page size is the unscaled one.
    FillGdiInfo(pdev, &unscaled, &pdev->paper, FALSE);
  };
  fill();
  bool booklet = p.pageLayoutMode == 1;
  INT gap = 0;
  if (booklet && (p.bookletNupFlags & 0x20)) {
    gap = (INT(pdev->printableArea[1]) - 2 * INT(unscaled.ulVertRes)) / 2;
  } else if (booklet) {
    // The two halves divide the sheet's long side: across a landscape sheet,
    // down a portrait one.
    INT side = pdev->landscape ? INT(unscaled.ulHorzRes) : INT(unscaled.ulVertRes);
    gap = (INT(pdev->printableArea[0]) - 2 * side) / 2;
  }
  INT margin = InitBindingState(pdev);
  pdev->placement.bindingMargin = SHORT(margin);
  bool heightAxis = p.bindingEdgeUse & 1;
  INT axisSize = heightAxis ? INT(pdev->printableArea[0]) : INT(pdev->printableArea[1]);
  INT axisUnscaled = heightAxis ? INT(unscaled.ulVertRes) : INT(unscaled.ulHorzRes);
  // Pixels the page leaves free along the binding axis.
  INT room = axisSize - axisUnscaled;
  bool marginOn = p.bindingEdgeUse & 0x10;
  if (margin > 0 && ((booklet && 2 * gap < margin) || (!booklet && marginOn && room < margin))) {
    INT shrink;
    // A booklet gives up what its two gaps do not cover, an N-up sheet the whole margin, and a
    // plain page only what the free room lacks.
    if (pdev->nupState || booklet) shrink = booklet ? margin - 2 * gap : margin;
    else shrink = margin - room;
    if (shrink > 0 && shrink < axisSize) {
      INT other = heightAxis ? INT(pdev->printableArea[1]) : INT(pdev->printableArea[0]);
      INT newAxis = axisSize - shrink;
      // The other side shrinks in proportion. A margin of 100 on a full 2400 x 3200 page, bound
      // along the width, leaves 2300 x 3066; the refill then fits the page at 95 per cent, 2280 x
      // 3040.
      INT newOther = other * newAxis / axisSize;
      if (heightAxis) {
        pdev->printableArea[0] = DWORD(newAxis);
        pdev->printableArea[1] = DWORD(newOther);
      } else {
        pdev->printableArea[1] = DWORD(newAxis);
        pdev->printableArea[0] = DWORD(newOther);
      }
      fill();
    }
  }
  if (booklet) {
    // Half of the larger of gap and margin: a gap of 40 and a margin of 100 shift by 50.
    INT half = gap > margin ? gap / 2 : margin / 2;
    if (heightAxis) pdev->bookletOffsetY = half;
    else pdev->bookletOffsetX = half;
    pdev->placement.bookletOffsetFirst = half;
    pdev->placement.bookletOffsetOther = half;
  }
  // The engine scales by the ratio of the two records.
  if (engine.ulHorzRes && engine.ulVertRes) {
    ULONG sx = unscaled.ulHorzRes * 1000 / engine.ulHorzRes;
    ULONG sy = unscaled.ulVertRes * 1000 / engine.ulVertRes;
    // The scale is in thousandths, the smaller axis winning: 1584 of 2400 pixels gives 660, and
    // equal records give 1000.
    pdev->scale = SHORT(std::min(sx, sy));
  }
  pdev->unscaledWidth = INT(unscaled.ulHorzRes);
  pdev->unscaledHeight = INT(unscaled.ulVertRes);
  pdev->physicalPageWidth = pdev->envMode ? INT(unscaled.ulHorzRes) : 0;
  pdev->physicalPageHeight = pdev->envMode ? INT(unscaled.ulVertRes) : 0;
  pdev->bindingOffset = (booklet || marginOn) && margin ? std::max(0, room) / 2 : 0;
  pdev->sheetWidth = INT(pdev->printableArea[1]);
  pdev->sheetHeight = INT(pdev->printableArea[0]);
  pdev->placement.bindingOffset = pdev->bindingOffset;
  pdev->placement.pageSize = SIZEL{pdev->unscaledWidth, pdev->unscaledHeight};
  pdev->placement.sheetLimits = SIZEL{pdev->sheetWidth, pdev->sheetHeight};
  // The area from before any binding shrink, whereas sheetWidth and sheetHeight above hold the
  // reduced one.
  pdev->savedPrintableArea[1] = keptW;
  pdev->savedPrintableArea[0] = keptH;
  if (buffer) std::memcpy(buffer, &engine, n);
}

BOOL FillRasterDevInfo(PDEV *pdev, ULONG size, DEVINFO *buffer) {
  DEVINFO info{};
  info.flGraphicsCaps = GCAPS_DITHERONREALIZE | GCAPS_MONO_DITHER | GCAPS_COLOR_DITHER | GCAPS_HALFTONE;
  if (pdev->defaultFont[0]) {
    SetFontName(&info.lfDefaultFont, pdev->defaultFont);
    info.lfDefaultFont.lfCharSet = DEFAULT_CHARSET;
  }
  info.cFonts = 0;
  info.iDitherFormat = BMF_24BPP;
  info.cxDither = USHORT(pdev->threshold.width);
  info.cyDither = USHORT(pdev->threshold.height);
  NewPalette(pdev, &info);
  // On failure the caller's buffer is left untouched.
  if (!pdev->palette) return FALSE;
  if (buffer) std::memcpy(buffer, &info, std::min<ULONG>({size, kMaxDevInfo, ULONG(sizeof info)}));
  return TRUE;
}

BOOL FillVectorDevInfo(PDEV *pdev, ULONG size, DEVINFO *buffer) {
  const DevModePrivate &p = pdev->devmode.priv;
  DEVINFO info{};
  FLONG caps = 0x2000011f;
  // Booklets set the flag when they have a page count, and plain pages when none of the listed
  // features is on; other layouts leave it clear. A nonzero p.dontJournal also keeps the flag off.
  bool dontJournal = p.pageLayoutMode == 1 ? p.bookletPageCount != 0
                     : p.pageLayoutMode == 0
                         ? !(p.longPaperFlags & 1) && !p.dontJournal && !(p.watermarkFlagWord & 1) &&
                               !p.manualDuplex && !(p.detailFlags & 0x8000)
                         : false;
  if (dontJournal) caps |= GCAPS_DONTJOURNAL;
  info.flGraphicsCaps = caps;
  bool fonts = pdev->deviceFontCount > 0;
  LOGFONTW &def = info.lfDefaultFont;
  if (fonts) {
    // Ten points in device pixels, rounded to nearest: 42 at 300 dpi, 83 at 600.
    def.lfHeight = (pdev->resolution * 10 + 36) / 72;
    def.lfWeight = 400;
    def.lfPitchAndFamily = 0x31;
  }
  SetFontName(&def, pdev->defaultFont);
  def.lfCharSet = DEFAULT_CHARSET;
  if (fonts) {
    // Copying def carries its height and weight over, so only the name, pitch and character set
    // need replacing.
    info.lfAnsiVarFont = def;
    SetFontName(&info.lfAnsiVarFont, TEXT("Helvetica"));
    info.lfAnsiVarFont.lfPitchAndFamily = 0x22;
    info.lfAnsiVarFont.lfCharSet = 0;
    info.lfAnsiFixFont = def;
    SetFontName(&info.lfAnsiFixFont, TEXT("Courier"));
    info.lfAnsiFixFont.lfPitchAndFamily = 0x31;
    info.lfAnsiFixFont.lfCharSet = 0;
  }
  info.cFonts = pdev->deviceFontCount;
  info.iDitherFormat = BMF_24BPP;
  NewPalette(pdev, &info);
  if (!pdev->palette) return FALSE;
  if (buffer) std::memcpy(buffer, &info, std::min<ULONG>({size, kMaxDevInfo, ULONG(sizeof info)}));
  return TRUE;
}
