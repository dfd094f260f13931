// PCL set-up of each page of a vector job and the sheet end.
#include <cstring>

#include "command_layer.h"
#include "job_framing.h"
#include "job_header.h"
#include "job_paper_table.h"
#include "page_placement.h"
#include "pcl_writer.h"
#include "picture_frame.h"
#include "renderer_model.h"

namespace {

using qxpt::DevModePrivate;

constexpr INT kOptionalBinInverterOn = 18;
constexpr BYTE kOrientationSent = 0x80;
constexpr BYTE kOrientationUnknown = 0xFF;

INT PageIndex(const PDEV *pdev) { return static_cast<INT>(pdev->pageCounter); }
bool LongPaper(const PDEV *pdev) { return pdev->model && IsModelLongPaper(pdev->model, Pub(pdev).dmPaperSize); }
bool ManualDuplexJob(const PDEV *pdev) { return Priv(pdev).manualDuplex && Priv(pdev).jobPageCount > 1; }
bool ShortMenuModelOne(const PDEV *pdev) {
  return ModelHas(pdev, qxpt::kFlagShortMenu) && pdev->model->modelId == 1;
}

// The source number of a selection; envelope-mode envelopes always come from tray 4.
INT SourceNumber(const PDEV *pdev, const MediaSelection &selection) {
  return IsFrontTrayEnvelope(pdev) ? 4 : selection.pclSource;
}

// Esc/l#O after a source change; sets the page-size-pending flag.
void WriteFeedEdge(PDEV *pdev, INT source) {
  const DEVMODEW &pub = Pub(pdev);
  const DevModePrivate &priv = Priv(pdev);
  INT paper = pub.dmPaperSize;
  INT modelId = pdev->model ? pdev->model->modelId : -1;
  bool letterA4B5 = PaperIn(paper, {1, 9, 13});
  INT edge = -1;
  if (priv.outputBin == kOptionalBinInverterOn) {
    if (letterA4B5) {
      if (ShortMenuModelOne(pdev)) edge = 2;
      else if (priv.finishingWord & 0x7717F1) edge = (pdev->pageSetup.finishingEdge & 2) ? 2 : 1;
    } else if (ShortMenuModelOne(pdev)) {
      edge = 1;
    }
  } else if ((pub.dmFields & DM_DEFAULTSOURCE) && PaperIn(modelId, {1, 3, 4, 5})) {
    if (priv.coverPagePrinting && !IsCoverPage(pdev) && PaperIn(priv.pageLayoutMode, {1, 2})) {
      if (ShortMenuModelOne(pdev)) return;
      edge = 0;
    } else if (source == 2 || source == 4) {
      if (ModelHas(pdev, qxpt::kFlagEnvMode)) edge = (priv.envelopeFeed & 0x2) ? 2 : 1;
      else edge = (priv.paperCheckFlags & 0x2) && letterA4B5 ? 2 : 1;
    } else if (ShortMenuModelOne(pdev)) {
      if (letterA4B5) edge = 2;
      else if (PaperIn(paper, {260, 261, 262})) edge = 1;
    }
  }
  if (edge >= 0) PclNumber(pdev, "\x1b/l", 'o', edge, TRUE);
  pdev->flags |= kPdevNewPaper;
}

// The PCL orientation digit of logical orientation l after the envelope and
// finishing rules.
INT OrientationDigit(const PDEV *pdev, INT l) {
  INT paper = Pub(pdev).dmPaperSize;
  INT d = l;
  if (ModelHas(pdev, qxpt::kFlagEnvMode)) {
    bool feedBit = Priv(pdev).envelopeFeed & 0x2;
    bool wider = pdev->envelopeTurned != 0;
    if (PaperIn(paper, {73, 74, 91, 259, 271, 274})) d = (l + 3) % 4;
    else if (PaperIn(paper, {272, 273})) d = (l + 2) % 4;
    else if (paper == 263) {
      if (wider && feedBit) d = l % 2 ? 4 - l : l;
      else if (wider) d = l ^ 1;
      else if (feedBit) d = (l + 3) % 4;
    }
  }
  if (Priv(pdev).finishingWord && (pdev->pageSetup.finishingEdge & 1)) d ^= 2;
  return d;
}

// Esc&l-#Z: registration of an envelope fed in orientation digit d.
void WriteEnvelopeRegistration(PDEV *pdev, INT d) {
  if (!ModelHas(pdev, qxpt::kFlagEnvMode) || (d != 1 && d != 2)) return;
  INT paper = Pub(pdev).dmPaperSize;
  INT v = 0;
  if (PaperIn(paper, {73, 74, 91, 259, 271})) {
    INT w = pdev->paper.width;
    if (w < 1500) v = (1500 - w) * 72 / 30;
  } else if (paper == 274) {
    v = 226;
  }
  if (v) PclNumber(pdev, "\x1b&l", 'z', -v, TRUE);
}

// Esc&l#a of the job's paper; final unless more of the group follows.
void WritePageSize(PDEV *pdev, BOOL final) {
  INT paper = Pub(pdev).dmPaperSize;
  INT code = FindJobPaperRow(paper).pageSizeCode;
  if (ModelHas(pdev, qxpt::kFlagEnvMode) && PaperIn(paper, {73, 74, 91, 271})) code = 101;
  PclNumber(pdev, "\x1b&l", 'a', code, final);
  pdev->flags &= ~kPdevNewPaper;
}

void WriteSource(PDEV *pdev, INT source) {
  pdev->pageSetup.currentSource = source;
  SetHpglMode(pdev, 0);
  PclNumber(pdev, "\x1b&l", 'h', source, TRUE);
  if (Pub(pdev).dmDuplex != DMDUP_SIMPLEX) pdev->placement.currentOrientationCode = kOrientationUnknown;
  WriteFeedEdge(pdev, source);
}

void WriteMediaType(PDEV *pdev, const MediaSelection &selection) {
  pdev->pageSetup.currentMediaType = selection.mediaCode;
  SelectMediaType(pdev, IsFrontTrayEnvelope(pdev) ? "" : selection.paperTypeName);
}

// Esc&a#G on duplex jobs: 1 or 2 (back side first) on the first page, then 0.
void WriteDuplexSide(PDEV *pdev) {
  if (Pub(pdev).dmDuplex == DMDUP_SIMPLEX) return;
  INT side = PageIndex(pdev) > 0 ? 0 : (Priv(pdev).backSideFirst & 1) ? 2 : 1;
  PclNumber(pdev, "\x1b&a", 'g', side, TRUE);
}

void WriteHpglScaling(PDEV *pdev) {
  SetScalingPoints(pdev, 0, 0, 1016, 1016);
  SetHpglScale(pdev, pdev->resolution, pdev->resolution);
  SetHpglMode(pdev, 0);
}

void SetDirections(PDEV *pdev, INT degrees) {
  SetPrintDirection(pdev, degrees);
  SetHpglRotation(pdev, degrees);
  SetHpglMode(pdev, 0);
}

// The logical page origin set, the PCL cursor moved there without the page
// offset (and without the image shift unless asked for), the picture frame
// anchored at it.
void AnchorAtPageOrigin(PDEV *pdev, bool withImageShift) {
  PlacementState &place = pdev->placement;
  SetLogicalPageOrigin(pdev, TRUE);
  POINTL offset = place.pageOffset, shift = place.turnedShift;
  place.pageOffset = {0, 0};
  if (!withImageShift) place.turnedShift = {0, 0};
  MovePclCursor(pdev, POINTL{0, 0});
  place.pageOffset = offset;
  place.turnedShift = shift;
  PclNumber(pdev, "\x1b*c", 't', 0, TRUE);
  place.frameOrigin = place.logicalPageOrigin;
  place.hpglOrigin = {0, 0};
}

// Manual duplex: a new PJL section where the paper is turned over.
void StartManualDuplexSection(PDEV *pdev, const MediaSelection &selection) {
  INT page = PageIndex(pdev), count = Priv(pdev).jobPageCount;
  const char *side = nullptr;
  if ((selection.kind == 1 || selection.kind == 259) && page == (count + 1) / 2) side = "ON";
  else if (selection.kind == 4 && page % 2) side = "ON";
  else if (selection.kind == 4 && page >= 2) side = "OFF";
  if (side) {
    SetHpglMode(pdev, 0);
    WriteUel(pdev);
    PjlLine(pdev, "@PJL SET QELNOTIFYPAPERSIDE=", side);
    PjlLine(pdev, "@PJL ENTER LANGUAGE=PCL");
    PclEscape(pdev, "\x1b", 'e', nullptr, TRUE);
  }
  ResetPclJobState(pdev);
}

} // namespace

BOOL VectorPageSetup(PDEV *pdev) {
  const DEVMODEW &pub = Pub(pdev);
  const DevModePrivate &priv = Priv(pdev);
  PageSetupState &cache = pdev->pageSetup;
  PlacementState &place = pdev->placement;
  if ((pdev->nupState & kNupOn) || priv.manualDuplex || pub.dmDuplex == DMDUP_SIMPLEX || priv.pageLayoutMode == 2 ||
      (priv.fitToPaperFlags & 1) || LongPaper(pdev))
    return FullPageSetup(pdev);
  INT dpi = pdev->resolution;

  MediaSelection selection = PageMediaSelection(pdev);
  SetHpglMode(pdev, 0);
  INT source = SourceNumber(pdev, selection);
  if (source != cache.currentSource) WriteSource(pdev, source);
  SetPatternOpaque(pdev);
  SetSourceOpaque(pdev);
  if (IsFrontTrayEnvelope(pdev)) SelectMediaType(pdev, "");
  else if (selection.mediaCode != cache.currentMediaType) WriteMediaType(pdev, selection);
  if (pdev->flags & kPdevNewPaper) cache.orientationSent = 0;

  INT l = GetPageOrientation(pdev, PageIndex(pdev) + 1);
  bool rotated = false, oriented = false;
  INT digit = 0;
  if (cache.orientationSent && pdev->commands.forceResend) {
    // The orientation of this sheet side stays; the page is rotated instead.
    l = pub.dmOrientation == cache.previousOrientation ? (l % 2 ? 4 - l : l) : (l + 2) % 4;
    place.pageRotation = (place.sheetRotationBase + 90 * l) % 360;
    SetDirections(pdev, 0);
    place.sideRotation = place.pageRotation;
    rotated = true;
  } else if ((l | kOrientationSent) != place.currentOrientationCode) {
    digit = OrientationDigit(pdev, l);
    PclNumber(pdev, "\x1b&l", 'o', digit, FALSE);
    place.currentOrientationCode = static_cast<BYTE>(l | kOrientationSent);
    if (PageIndex(pdev) == 0) place.firstOrientationCode = place.currentOrientationCode;
    place.sheetRotationBase = 90 * l;
    cache.orientationSent = 1;
    oriented = true;
  } else {
    place.pageRotation = (place.sheetRotationBase + 90 * (l % 2 ? 4 - l : l)) % 360;
    SetDirections(pdev, 0);
  }
  cache.previousOrientation = pub.dmOrientation;
  if (pdev->flags & kPdevNewPaper) WritePageSize(pdev, !oriented);
  if (oriented) {
    PclNumber(pdev, "\x1b&l", 'd', 6, FALSE);
    PclNumber(pdev, "\x1b&l", 'e', 1, FALSE);
    PclNumber(pdev, "\x1b&l", 'f', FindJobPaperRow(pub.dmPaperSize).textLength, TRUE);
    WriteEnvelopeRegistration(pdev, digit);
  }

  SetHpglOrigin(pdev, PageIndex(pdev) + 1);
  place.pageOffset = {0, 0};
  place.pageExtent = place.pageSize;
  if (oriented) {
    // The page size already lies as the page does.
    WriteFrameSize(pdev, place.pageSize.cx + 1, place.pageSize.cy);
    AnchorAtPageOrigin(pdev, false);
  } else if (!rotated && (place.pageOrigin.x != place.frameOrigin.x || place.pageOrigin.y != place.frameOrigin.y)) {
    // A page placed elsewhere than the frame in force (the back of a binding
    // margin) gets its own anchor: the printer clips drawing to the frame.
    AnchorAtPageOrigin(pdev, false);
  }
  if (rotated) {
    bool landscape = pub.dmOrientation == DMORIENT_LANDSCAPE;
    place.logicalPageOrigin.x += landscape ? dpi * (place.pageRotation == 90 ? 55 : 50) / 300 : dpi / 6;
    place.logicalPageOrigin.y += dpi / 60;
    SetDirections(pdev, place.pageRotation);
  } else {
    SetDirections(pdev, 0);
  }
  WriteDuplexSide(pdev);
  WriteHpglScaling(pdev);
  return TRUE;
}

BOOL FullPageSetup(PDEV *pdev) {
  const DEVMODEW &pub = Pub(pdev);
  const DevModePrivate &priv = Priv(pdev);
  PageSetupState &cache = pdev->pageSetup;
  PlacementState &place = pdev->placement;
  bool longPaper = LongPaper(pdev);
  bool manual = ManualDuplexJob(pdev);

  MediaSelection selection = PageMediaSelection(pdev);
  if (manual) StartManualDuplexSection(pdev, selection);
  SetHpglMode(pdev, 0);
  INT source = SourceNumber(pdev, selection);
  if (source != cache.currentSource || manual) WriteSource(pdev, source);
  SetPatternOpaque(pdev);
  SetSourceOpaque(pdev);
  if (IsFrontTrayEnvelope(pdev)) SelectMediaType(pdev, "");
  else if (selection.mediaCode != cache.currentMediaType || manual) WriteMediaType(pdev, selection);

  INT l = GetPageOrientation(pdev, PageIndex(pdev) + 1);
  place.currentOrientationCode = static_cast<BYTE>(l | kOrientationSent);
  if (PageIndex(pdev) == 0) place.firstOrientationCode = place.currentOrientationCode;
  INT digit = OrientationDigit(pdev, l);
  INT base = 0;
  if (longPaper && digit % 2) {
    digit -= 1;
    base = 270;
  }
  place.sheetRotationBase = base;
  place.pageRotation = place.sideRotation = base;
  PclNumber(pdev, "\x1b&l", 'o', digit, FALSE);
  cache.orientationSent = 1;
  cache.previousOrientation = pub.dmOrientation;
  if (pdev->flags & kPdevNewPaper) WritePageSize(pdev, FALSE);
  PclNumber(pdev, "\x1b&l", 'd', 6, FALSE);
  PclNumber(pdev, "\x1b&l", 'e', longPaper ? 0 : 1, FALSE);
  PclNumber(pdev, "\x1b&l", 'f', FindJobPaperRow(pub.dmPaperSize).textLength, TRUE);
  WriteEnvelopeRegistration(pdev, digit);

  // Extent of the picture frame: the poster tile from the paper row, else
  // the printable area as the page lies.
  INT dpi = pdev->resolution;
  bool turned = l % 2;
  SIZEL extent;
  if (priv.pageLayoutMode == 2) {
    const SHORT *printable = turned ? pdev->paper.landscape : pdev->paper.portrait;
    extent = {printable[0] * dpi / 300, printable[1] * dpi / 300};
  } else {
    LONG w = static_cast<LONG>(pdev->printableArea[1]), h = static_cast<LONG>(pdev->printableArea[0]);
    extent = turned ? SIZEL{h, w} : SIZEL{w, h};
  }
  place.pageExtent = extent;
  bool landscape = pub.dmOrientation == DMORIENT_LANDSCAPE;
  if (longPaper && landscape) WriteFrameSize(pdev, extent.cx, extent.cy + 1);
  else WriteFrameSize(pdev, extent.cx + 1, extent.cy);

  SetPageOrigin(pdev, PageIndex(pdev) + 1);
  if (priv.pageLayoutMode == 2) {
    // The sheet shows its tile of the enlarged page: the page moves up and
    // left by the tiles before it, less the overlap.
    INT columns, rows, column, row;
    PosterTile(pdev, &columns, &rows, &column, &row);
    LONG overlap = place.overlap;
    place.pageOffset = {-column * (extent.cx - overlap), -row * (extent.cy - overlap)};
  }
  AnchorAtPageOrigin(pdev, true);

  cache.longPaperDirection = longPaper && landscape ? 270 : 0;
  SetDirections(pdev, cache.longPaperDirection);
  if (!manual) WriteDuplexSide(pdev);
  WriteHpglScaling(pdev);
  return TRUE;
}

BOOL WriteTransparencyInterleaf(PDEV *pdev) {
  DrawNupBorders(pdev);
  const DevModePrivate &priv = Priv(pdev);
  if (!priv.interleaveTransparenciesWithSheets) return TRUE;
  MediaSelection page = PageMediaSelection(pdev);
  if (std::strcmp(page.paperTypeName, "Transparency") != 0) return TRUE;
  MediaSelection leaf = MapMediaSelection(priv.sourceInterleafSheets, 0, priv.multiPurposeTrayManual != 0,
                                          ModelHas(pdev, qxpt::kFlagEnvMode));
  INT source = SourceNumber(pdev, leaf);
  pdev->pageSetup.currentMediaType = -1;
  pdev->pageSetup.currentSource = source;
  SetHpglMode(pdev, 0);
  PclNumber(pdev, "\x1b&l", 'h', source, TRUE);
  SelectMediaType(pdev, IsFrontTrayEnvelope(pdev) ? "" : leaf.paperTypeName);
  SpoolRaw(pdev, " ", 1);
  DrawNupBorders(pdev);
  return TRUE;
}
